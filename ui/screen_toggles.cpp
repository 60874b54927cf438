/*
 * Opens and closes the upgrade screen and the in-game menu over the game view. Each toggle first
 * asks the screens' menuRefuses hook. Opening saves the edge-scroll setting and turns edge
 * scrolling off, ends the recon view and sets the mouse mode. Closing restores edge scrolling and
 * puts the mouse back to standard. The hooks in GameView::Screens are called when installed, with
 * UpgradeScreen and ReconView as the fallbacks.
 */
#include "ui/screen_toggles.h"

#include "objects/world_object.h"
#include "ui/client_objects.h"
#include "ui/camera_controller.h"
#include "ui/game_view.h"
#include "ui/mouse.h"
#include "ui/recon_view.h"
#include "ui/selection.h"
#include "ui/upgrade_screen.h"

namespace ScreenToggles {
namespace {

// True only when a menuRefuses hook is installed and answers true; without the hook both toggles
// go ahead.
bool Refuses()
{
    const GameView::Screens& s = GameView::GetScreens();
    return s.menuRefuses && s.menuRefuses();
}

// Opening a screen over the recon view ends the recon view first, so the
// mode it set is not left behind.
void LeaveReconView()
{
    if (!GameView::ReconViewOn())
        return;
    if (GameView::GetScreens().reconViewToggle)
        GameView::GetScreens().reconViewToggle();
    else
        ReconView::Toggle(false);
}

// The command unit comes first; otherwise the first character among the members, in Members'
// bucket order; null when there is neither.
WorldObject* UpgradeCharacter()
{
    if (WorldObject* unit = Selection::CommandUnit())
        return unit;
    for (WorldObject* unit : Selection::Members())
        if (ClientObjects::IsCharacter(*unit))
            return unit;
    return nullptr;
}

} // namespace

void CloseUpgradeScreen()
{
    // Edge scrolling comes back and the close sound plays even when no hook is installed and the
    // screen was not open.
    CameraController::RestoreEdgeScroll();
    GameView::PlaySound(kUpgradeCloseSound);
    if (GameView::GetScreens().upgradeClose)
        GameView::GetScreens().upgradeClose();
    else if (UpgradeScreen::IsOpen())
        UpgradeScreen::Toggle();
    MouseMode::Set(MouseMode::kStandard);
}

void ToggleUpgradeScreen()
{
    if (Refuses())
        return;
    if (GameView::UpgradeOpen()) {
        CloseUpgradeScreen();
        return;
    }
    WorldObject* character = UpgradeCharacter();
    // Without a character the screen stays shut, but the mouse mode is still reset to standard.
    if (!character) {
        MouseMode::Set(MouseMode::kStandard);
    } else {
        LeaveReconView();
        // The setting is saved before it is turned off, so a later RestoreEdgeScroll brings back
        // the player's own choice.
        CameraController::SaveEdgeScroll();
        CameraController::SetEdgeScrollEnabled(false);
        MouseMode::Set(MouseMode::kUpgrade);
        GameView::PlaySound(kUpgradeOpenSound);
        if (GameView::GetScreens().upgradeShow)
            GameView::GetScreens().upgradeShow(*character);
        else
            UpgradeScreen::Open(*character);
    }
    // Runs on both branches, so the command unit's reference is dropped whether or not the screen
    // opened.
    Selection::ReleaseCommandUnit();
}

void ToggleInGameMenu()
{
    // Nothing toggles while the upgrade screen or the wheel is open, or while the menu refuses.
    if (GameView::UpgradeOpen() || Refuses() || GameView::WheelOpen())
        return;
    GameView::Screens& screens = GameView::GetScreens();
    // A missing menuOpen hook counts as closed, so the call opens the menu. An open menu is only
    // asked to begin closing.
    if (screens.menuOpen && screens.menuOpen()) {
        CameraController::RestoreEdgeScroll();
        if (screens.menuBeginClose)
            screens.menuBeginClose();
        MouseMode::Set(MouseMode::kStandard);
        return;
    }
    LeaveReconView();
    CameraController::SaveEdgeScroll();
    CameraController::SetEdgeScrollEnabled(false);
    MouseMode::Set(MouseMode::kMenu);
    if (screens.openInGameMenu)
        screens.openInGameMenu();
}

} // namespace ScreenToggles
