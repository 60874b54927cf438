/*
 * Registers the CENTRE console command and fills the client-side callbacks that the world and unit
 * commands and the console call. The cursor callbacks take the mouse's last point and pick through
 * Picking::At. That finds an object only where the last frame's probe stood. Object ids go out as
 * int32, with -1 for none.
 */
#include "ui/script_commands.h"

#include "Veapi/ve_object.h"
#include "app/app_state.h"
#include "console/command_script.h"
#include "console/command_table.h"
#include "console/developer_commands.h"
#include "console/readers.h"
#include "console/text_console.h"
#include "console/world_commands.h"
#include "objects/world_object.h"
#include "session/client.h"
#include "ui/camera_controller.h"
#include "ui/mouse.h"
#include "ui/picking.h"
#include "ui/repeat_text.h"
#include "ui/selection.h"
#include "ui/status_window.h"
#include "ui/still_screens.h"

#include <cmath>
#include <string>

namespace ScriptCommands {
namespace {

int32_t ObjectUnderCursor()
{
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    const WorldObject* unit = Picking::At(x, y).object;
    // -1 when the last frame's probe found nothing at this pixel.
    return unit ? int32_t(unit->GetId()) : -1;
}

// The ground point under the game cursor, for a position argument left out.
bool CursorGround(Vec3& position)
{
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    const PickResult pick = Picking::At(x, y);
    if (!pick.hasGround)
        return false;
    position = pick.ground;
    return true;
}

int32_t SelectedUnit()
{
    // Stepping forward and then back from the first member lands on that member again when it is
    // selectable. For squad [A, B, C] with selection {B, C}, the selection ends as {B} alone and
    // B's id is returned.
    Selection::SelectNext();
    const WorldObject* unit = Selection::SelectPrevious();
    return unit ? int32_t(unit->GetId()) : -1;
}

void Watch(int32_t id)
{
    // A negative id keeps the unit already watched but still switches the window to watch mode.
    if (id >= 0)
        StatusWindow::SetWatched(uint32_t(id));
    StatusWindow::SetMode(StatusWindow::kWatch);
}

// SET SCALE: the drawn object takes the scale on all three axes; nothing
// is sent. A scale that is not a finite number changes nothing.
void SetScale(int32_t id, float scale)
{
    WorldObject* object = WorldObjectTable::FindById(uint32_t(id));
    // Objects without a drawn shape are skipped.
    if (!object || !object->Shape() || !std::isfinite(scale))
        return;
    object->Shape()->placement_.SetScale({scale, scale, scale});
}

} // namespace

void Centre()
{
    // The checks run in order: game state, then the id argument, then a running client. The last
    // one returns with nothing printed.
    if (!IsInGameState(CurrentAppState())) {
        TextConsole::Print(TextConsole::Text(6056));
        return;
    }
    const int32_t id = TextConsole::ReadInt(-1);
    // A negative id, including the default given to ReadInt, prints a console text instead of
    // moving the camera.
    if (id < 0) {
        TextConsole::Print(TextConsole::Text(6074));
        return;
    }
    if (!Client::IsRunning())
        return;
    const WorldObject* object = WorldObjectTable::FindById(uint32_t(id));
    if (!object) {
        TextConsole::Print(TextConsole::Text(6073));
        return;
    }
    const Vec3& at = object->Position();
    CameraController::SetFocus(at.x, at.y, at.z);
}

void Install()
{
    CommandTable::Provide("CENTRE", Centre);
    RepeatText::Install();
    auto& client = WorldCommands::Client();
    client.objectUnderCursor = ObjectUnderCursor;
    // This callback sits in the console's position table rather than the world commands' client
    // table.
    TextConsole::Positions().cursorGround = CursorGround;
    client.selectedUnit = SelectedUnit;
    client.watch = Watch;
    client.edgeScrolling = CameraController::SetEdgeScrollEnabled;
    client.setScale = SetScale;
    // The title-screen hook is a lambda, so TitleScreen::Enter is looked up only when the console
    // asks for it.
    ConsoleHooks::showTitle = [] { TitleScreen::Enter(); };
}

} // namespace ScriptCommands
