// The upgrade screen's key opens and closes the panel the way the wheel and
// the panel's EXIT do: edge scrolling goes off while it shows and comes back
// as it was, the open and close sounds play, and the open wheel keeps it shut.
#include "../ui/ui_fixture.h"

#include "app/app_state.h"
#include "shell/input.h"
#include "ui/camera_controller.h"
#include "ui/client_objects.h"
#include "ui/key_config.h"
#include "session/level_session.h"
#include "session/save_slots.h"
#include "ui/menu_screen.h"
#include "ui/mouse.h"
#include "ui/picking.h"
#include "ui/screen_toggles.h"

namespace {

class UpgradeKey : public uitest::GameViewTest {
protected:
    void SetUp() override
    {
        GameViewTest::SetUp();
        KeyBindings::Init();
        SetAppState(AppState::Playing);
        auto& s = GameView::GetScreens();
        s.upgradeOpen = [this] { return open_; };
        s.upgradeShow = [this](WorldObject& u) {
            shown_.push_back(ClientObjects::RoleName(u));
            open_ = true;
        };
        s.upgradeClose = [this] { open_ = false; };
    }
    void TearDown() override
    {
        SetAppState(AppState::None);
        GameViewTest::TearDown();
    }
    static void Press(uint32_t key) { Game::OnKey(InputEvent{kMsgKeyDown, key, 0, 0, key, 0}); }
    static void PressU() { Press(KeyBindings::Key(KeyBindings::kUpgradeScreen)); }
    bool open_ = false;
    std::vector<std::string> shown_;
};

TEST_F(UpgradeKey, OpensAndClosesAsTheOtherWaysDo)
{
    CameraController::SetEdgeScrollEnabled(true);
    Selection::Add(trevok_);
    PressU();
    EXPECT_EQ(shown_, std::vector<std::string>{ClientObjects::RoleName(*trevok_)});
    EXPECT_EQ(MouseMode::Get(), MouseMode::kUpgrade);
    EXPECT_FALSE(CameraController::EdgeScrollEnabled()) << "the camera scrolled behind the panel";
    EXPECT_EQ(view_.sounds, std::vector<int>{ScreenToggles::kUpgradeOpenSound});

    PressU();
    EXPECT_FALSE(open_);
    EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);
    EXPECT_TRUE(CameraController::EdgeScrollEnabled()) << "edge scrolling stayed off";
    EXPECT_EQ(view_.sounds.back(), ScreenToggles::kUpgradeCloseSound);
    Selection::RemoveAll();
}

// The end of a mission waits for one of its own choices: the upgrade key
// and Escape leave it standing. An in-game menu opened over it (the way back
// from its save choice) closes on Escape, and the end's screen stays.
TEST_F(UpgradeKey, TheEndOfAMissionStaysUnderEscapeAndTheUpgradeKey)
{
    MenuScreen::InstallHooks();
    MenuScreen::OpenFromServer();
    MenuScreen* end = MenuScreen::Slot(MenuScreen::kEndOfMission);
    ASSERT_NE(end, nullptr);
    Selection::Add(trevok_);
    PressU();
    EXPECT_TRUE(shown_.empty()) << "the panel opened over the mission's end";
    Press(kKeyEscape); // empties the selection first
    EXPECT_EQ(Selection::Count(), 0);
    Press(kKeyEscape);
    EXPECT_FALSE(end->Closing()) << "Escape dismissed the mission's end";
    EXPECT_FALSE(MenuScreen::IsInGameMenuOpen());
    EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);

    MenuScreen::OpenInGameMenu();
    Press(kKeyEscape);
    ASSERT_TRUE(MenuScreen::IsInGameMenuOpen());
    EXPECT_TRUE(MenuScreen::Slot(MenuScreen::kInGameMenu)->Closing()) << "the menu over it stayed";
    EXPECT_FALSE(end->Closing());
    EXPECT_EQ(MenuScreen::Slot(MenuScreen::kEndOfMission), end);

    MenuScreen::ReleaseAll();
    Picking::SetScreenLookup(nullptr);
    Session::Hooks().releasePause = nullptr;
    SaveScreen::GetHooks() = {};
}

} // namespace
