// The recon view's key through the game's input: V rides the camera behind
// the first selected unit and gives the free camera back; the in-game menu
// and an emptied selection end it too.
#include "../ui/ui_fixture.h"

#include "app/app_state.h"
#include "shell/input.h"
#include "effects/frame_pass.h"
#include "session/session_observers.h"
#include "ui/camera_commands.h"
#include "ui/camera_controller.h"
#include "ui/mouse.h"
#include "ui/recon_view.h"
#include "ui/selection.h"

namespace {

constexpr uint32_t kKeyV = 47;

class ReconKey : public uitest::GameViewTest {
protected:
    void SetUp() override
    {
        GameViewTest::SetUp();
        SetAppState(AppState::Playing);
        GameView::InstallSessionHooks(nullptr);
        SessionObservers::Set(nullptr, nullptr);
        CameraCommands::visionCones = true;
    }
    void TearDown() override
    {
        ReconView::Toggle(false);
        CameraCommands::visionCones = false;
        Effects::SetNormalViewSource(nullptr);
        SetAppState(AppState::None);
        GameViewTest::TearDown();
    }
    static void Key(uint32_t scanCode, uint32_t flags = 0)
    {
        Input::Dispatch(InputEvent{kMsgKeyDown, scanCode, 0, 0, scanCode, flags});
        Input::Dispatch(InputEvent{kMsgKeyUp, scanCode, 0, 0, scanCode, flags});
    }
    // The view as the frame reads it: the shell's view flag, the effects'
    // overlay switch, the cursor mode and the vision cones.
    static void ExpectRecon(bool on, const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(ReconView::IsActive(), on);
        EXPECT_EQ(FreeCameraFlag, !on);
        EXPECT_EQ(GameView::ReconViewOn(), on);
        EXPECT_EQ(Effects::NormalView(), !on);
        EXPECT_EQ(CameraCommands::visionCones, !on);
    }
};

TEST_F(ReconKey, VEntersAndLeavesBehindTheLeadUnit)
{
    Key(kKeyV);
    ExpectRecon(false, "nothing selected: no view to ride");
    Selection::Add(trevok_);
    Drain();
    Key(kKeyV);
    ExpectRecon(true, "first V");
    EXPECT_EQ(MouseMode::Get(), MouseMode::kRecon);
    EXPECT_EQ(Selection::ViewUnit(), trevok_);
    EXPECT_TRUE(trevok_->StateFlags() & WorldObject::kDirectControl);
    // Ctrl+V is not the key.
    Key(kKeyV, kFlagCtrl);
    ExpectRecon(true, "Ctrl+V");
    Key(kKeyV);
    ExpectRecon(false, "second V");
    EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);
    EXPECT_EQ(Selection::ViewUnit(), nullptr);
    EXPECT_FALSE(trevok_->StateFlags() & WorldObject::kDirectControl);
    // The unit's motion state goes to the server as control ends.
    EXPECT_EQ(Drain().substr(0, 9), " 2a000000");
}

// The recon view leaves the vision cones as the player had them.
TEST_F(ReconKey, TheVisionSwitchComesBackAsItWas)
{
    Selection::Add(trevok_);
    CameraCommands::visionCones = false;
    Key(kKeyV);
    EXPECT_FALSE(CameraCommands::visionCones);
    Key(kKeyV);
    EXPECT_FALSE(CameraCommands::visionCones);
}

TEST_F(ReconKey, TheInGameMenuAndAnEmptySelectionEndIt)
{
    bool menu = false;
    GameView::GetScreens().openInGameMenu = [&] { menu = true; };
    ASSERT_TRUE(GameView::GetScreens().reconViewToggle) << "screens end the view through the session's toggle";
    Selection::Add(trevok_);
    Key(kKeyV);
    ASSERT_TRUE(ReconView::IsActive());
    // Escape first empties the selection: the next frame's update ends the view.
    Key(kKeyEscape);
    EXPECT_EQ(Selection::Count(), 0);
    ReconView::Update();
    ExpectRecon(false, "selection emptied");
    EXPECT_FALSE(menu);

    // The in-game menu opened over the view ends it and keeps its own mode.
    Selection::Add(trevok_);
    Key(kKeyV);
    ASSERT_TRUE(ReconView::IsActive());
    Selection::RemoveAll();
    Key(kKeyEscape);
    EXPECT_TRUE(menu);
    ExpectRecon(false, "in-game menu");
    EXPECT_EQ(MouseMode::Get(), MouseMode::kMenu);
}

// In the recon view a left click fires the lead character's power shot
// (cursor mode 5); in the free view the same click fires nothing.
TEST_F(ReconKey, ALeftClickInTheViewFiresThePowerShot)
{
    script::Role& role = world_->NewRole("trevok", 0, ui_test::ReplicaWorld::kArmed);
    role.shields = 90;
    Unit* unit = world_->Make<Unit>(120, 1, role); // fully charged
    ASSERT_NE(unit, nullptr);
    CameraCommands::epwEnabled = true;
    Selection::Add(unit);
    const auto click = [] {
        const uint32_t at = 200u | (150u << 16);
        Input::Dispatch(InputEvent{kMsgLeftDown, 0, at, 0, 0, kFlagLeftButton});
        Input::Dispatch(InputEvent{kMsgLeftUp, 0, at, 0, 0, 0});
    };
    Drain();
    click();
    EXPECT_EQ(Drain().find(" 24000000"), std::string::npos) << "free view";
    Key(kKeyV);
    ASSERT_TRUE(ReconView::IsActive());
    Drain();
    click();
    EXPECT_EQ(Drain().rfind(" 24000000", 0), 0u) << "request 36";
    EXPECT_EQ(unit->Shield(), 61.0f);
}

} // namespace
