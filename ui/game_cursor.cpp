/*
 * Loads the cursor's shapes, one hierarchy per part name, from the model file's chunks. It shows
 * the one that fits what lies under the pointer, through the object preview or the calls put into
 * PreviewCalls. Each Update, Pick chooses a shape and a looped sequence, and Show sends only what
 * changed. ShowOnce plays a one-shot sequence and clears g_onceDone, and Update then waits until
 * the preview sets it again. Load or LoadFrom comes before any shape shows; Release drops the
 * shapes and the cursor's light.
 */
#include "ui/game_cursor.h"

#include "Veapi/light_set.h"
#include "Veapi/object_preview.h"
#include "app/directories.h"
#include "app/display_mode.h"
#include "loaders/environment_loader.h"
#include "loaders/hierarchy_loader.h"
#include "objects/world_object.h"
#include "session/level_session.h"
#include "ui/client_objects.h"
#include "ui/game_view.h"
#include "ui/mouse.h"
#include "ui/picking.h"
#include "ui/selection.h"
#include "ui/wheel.h"

#include <array>

namespace GameCursor {

// Indexed in Shape order; LoadFrom looks up each chunk by these names, so reordering them swaps
// the shapes.
const char* const kPartNames[kShapeCount] = {"unselected", "standard", "attack", "attack ground", "pick up",
                                             "activate",   "drop",     "pass",   "cameralock"};

namespace {

// An entry stays empty when its part was not in the file; Loaded reports that.
std::array<HierarchyPtr, kShapeCount> g_shapes;
Shape g_shown = kStandard;
int32_t g_looped = 0;
// False after each load or release, so the next Show sends its hierarchy even when the shape
// equals g_shown.
bool g_anyShown = false;
// Set by the preview when a one-shot sequence ends; the rules wait for it.
uint8_t g_onceDone = 1;
Preview g_preview;
// The cursor's own light: the scene's sets darken in play, and the cursor
// must show alike over the menus, a lit floor and the black beyond it. A
// warm yellow stands out from the grey floor and the blue menus.
LightSet* g_lights = nullptr;

// The light set is made once and kept until Release; each load hands it to the preview again.
void LightTheCursor()
{
    if (!g_lights) {
        g_lights = new LightSet;
        Colour glow;
        glow.Set(1.0f, 0.85f, 0.2f, 1.0f);
        g_lights->SetEmissive(glow);
    }
    ObjectPreview::SetLighting(g_lights, nullptr);
}

void SendHierarchy(Shape shape)
{
    Hierarchy* h = g_shapes[shape].get();
    if (g_preview.setHierarchy)
        g_preview.setHierarchy(h);
    else
        ObjectPreview::SetHierarchy(h);
}

void SendLooped(int32_t sequence)
{
    if (g_preview.playLooped)
        g_preview.playLooped(sequence);
    else
        ObjectPreview::PlayLooped(sequence);
}

void SendOnce(int32_t sequence)
{
    // Cleared before the call, so only the preview's write at the sequence's end lets Update run
    // again.
    g_onceDone = 0;
    if (g_preview.playOnce)
        g_preview.playOnce(sequence, &g_onceDone);
    else
        ObjectPreview::PlayOnce(sequence, &g_onceDone);
}

// A character takes items passed to it when it carries an inventory.
bool AcceptsItems(WorldObject& character)
{
    return character.IsMobile() && character.GetInventory() != nullptr;
}

// With kAttack and 1 shown, Show(kAttack, 1) sends nothing, while Show(kAttack, 0) sends only the
// looped sequence.
void Show(Shape shape, int32_t sequence)
{
    if (!g_anyShown || shape != g_shown) {
        g_shown = shape;
        g_looped = sequence;
        g_anyShown = true;
        SendHierarchy(shape);
        SendLooped(sequence);
    } else if (sequence != g_looped) {
        g_looped = sequence;
        SendLooped(sequence);
    }
}

} // namespace

Preview& PreviewCalls() { return g_preview; }

bool LoadFrom(const std::filesystem::path& folder, std::string* error)
{
    // Releasing first means a failed load leaves no shapes from the earlier one.
    Release();
    auto record = trevok::LoadEnvironmentFile(folder, kModelFile, error);
    if (!record)
        return false;
    std::string missing;
    for (int i = 0; i < kShapeCount; ++i) {
        g_shapes[i] = trevok::LoadHierarchyFromChunks(kPartNames[i], *record);
        if (!g_shapes[i])
            missing += std::string(missing.empty() ? "" : ", ") + "\"" + kPartNames[i] + "\"";
    }
    // A missing part makes the result false, but the load goes on with the shapes it found.
    const bool all = missing.empty();
    if (!all && error)
        *error = (folder / kModelFile).string() + ": no cursor shape " + missing;
    record.reset();
    // The shapes' textures load now, with the loading screen's progress,
    // as a level's do: the cursor shows from the first frame.
    trevok::LoadLevelTextures([](float done) { LoadingScreen::SetProgress(int(done * 100.0f)); });
    // Reset so the Show below sends the standard shape to the preview.
    g_anyShown = false;
    g_onceDone = 1;
    LightTheCursor();
    Show(kStandard, 0);
    ObjectPreview::SetOrientation(Quaternion::Identity());
    // The model takes the system cursor's place, so that cursor is hidden.
    if (GameView::GetHooks().showSystemCursor)
        GameView::GetHooks().showSystemCursor(false);
    return all;
}

bool Load(std::string* error)
{
    // The cursor model lies with the other chunk files, in the rifs folder.
    const auto folder = app::DataDirectories::Global().Folder(app::kRifsDirectory);
    if (!folder) {
        if (error)
            *error = std::string(kModelFile) + ": no rifs folder to find it in";
        return false;
    }
    return LoadFrom(*folder, error);
}

void Release()
{
    if (g_preview.setHierarchy)
        g_preview.setHierarchy(nullptr);
    else
        ObjectPreview::SetHierarchy(nullptr);
    for (HierarchyPtr& shape : g_shapes)
        shape.reset();
    if (g_lights) {
        ObjectPreview::SetLighting(nullptr, nullptr);
        g_lights->Release();
        g_lights = nullptr;
    }
    g_anyShown = false;
    g_onceDone = 1; // nothing plays without a shape
}

// Defaults to the standard shape with sequence 0. With a selection, a living object of another
// side gives attack unless it is neutral; if it is a visible item, it gives activate or pick up
// (sequence 2) instead. Without a selection, the cursor is unselected, and its sequence is 1 over
// a selectable object.
void Pick(Shape& s, int32_t& l)
{
    s = kStandard;
    l = 0;
    const int mode = MouseMode::Get();
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    switch (mode) {
    case MouseMode::kStandard: {
        const PickResult under = Picking::At(x, y);
        const WorldObject* o = under.object;
        if (Selection::Count() > 0) {
            if (o && o->IsAlive() && o->Side() != GameView::LocalTeam()) {
                if (!ClientObjects::IsItem(*o) || ClientObjects::HiddenByFog(*o)) {
                    if (!GameView::IsNeutralTeam(o->Side()))
                        s = kAttack, l = 1;
                } else {
                    switch (ClientObjects::ItemUseOf(*o)) {
                    case ClientObjects::ItemUse::kActivate: s = kActivate, l = 1; break;
                    case ClientObjects::ItemUse::kNone: break;
                    case ClientObjects::ItemUse::kPickUp: s = kPickUp, l = 2; break;
                    }
                }
            }
        } else {
            s = kUnselected;
            if (o && o->IsSelectable())
                l = 1;
        }
        break;
    }
    case MouseMode::kAttack:
        if (GameView::PendingWheelAction() != WheelAction::kUpgradeScreen)
            s = kAttackGround;
        break;
    // Only while the upgrade screen carries an item. A character element other than the owner that
    // accepts items, or element kind 32 with two or more in the squad, gives pass; element kind 31
    // or the screen's edge gives drop.
    case MouseMode::kUpgrade: {
        GameView::Screens& screens = GameView::GetScreens();
        if (!screens.upgradeCarriesItem || !screens.upgradeCarriesItem())
            break;
        const PickResult under = Picking::At(x, y);
        const UiElement* e = under.element;
        WorldObject* owner = screens.upgradeOwner ? screens.upgradeOwner() : nullptr;
        // The max with 1 keeps a zero mode size from dividing by zero. On a 1024-wide mode, x = 50
        // gives 0.049, below 0.06, so the cursor shows drop.
        const float fx = float(x) / float(std::max(App::CurrentMode().width, 1));
        const float fy = float(y) / float(std::max(App::CurrentMode().height, 1));
        if (e && e->kind == 5) {
            if (e->character && e->character != owner && AcceptsItems(*e->character))
                s = kPass, l = 1;
        } else if (e && e->kind == 32 && ClientObjects::Squad().size() >= 2) {
            s = kPass, l = 1;
        } else if (fx < 0.06f || fx > 0.95f || fy < 0.06f || fy > 0.95f || (e && e->kind == 31)) {
            s = kDrop, l = 1;
        }
        break;
    }
    default: break;
    }
}

void Update()
{
    // Nothing changes while a one-shot sequence plays, or in cutscene mode.
    if (!g_onceDone || MouseMode::Get() == MouseMode::kCutscene)
        return;
    Shape s;
    int32_t l;
    Pick(s, l);
    Show(s, l);
}

// Unlike Show, this leaves g_looped as it was.
void ShowOnce(Shape shape, int32_t sequence)
{
    if (!g_anyShown || shape != g_shown) {
        g_shown = shape;
        g_anyShown = true;
        SendHierarchy(shape);
    }
    SendOnce(sequence);
}

Shape Shown() { return g_shown; }
int32_t LoopedSequence() { return g_looped; }
// True only for parts the last load found.
bool Loaded(Shape shape) { return g_shapes[shape] != nullptr; }

} // namespace GameCursor
