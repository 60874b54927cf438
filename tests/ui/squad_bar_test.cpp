// The squad bar under the mouse as the game view meets it: the element
// lookup the session installs finds its portraits and the bar, a click on a
// portrait selects that character, a right click opens the command wheel
// for it, and a left drag on the bar moves it or, from its bottom-right
// corner, resizes it.
#include "ui/squad_bar.h"

#include "ui/upgrade_screen.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

class SquadBarTest : public GameViewTest {
protected:
    void SetUp() override
    {
        GameViewTest::SetUp();
        SquadBar::Reset();
        Picking::SetOverride(nullptr); // the game's own pick
        UpgradeScreen::InstallHooks();
    }
    void TearDown() override
    {
        Picking::SetElementLookup(nullptr);
        SquadBar::Reset();
        GameViewTest::TearDown();
    }
    // Pixels of a point of the window given as fractions of it (640 x 480).
    static void At(float fx, float fy, int& x, int& y)
    {
        const UiElement& w = SquadBar::Window();
        x = int((w.left + fx * w.width) * 640);
        y = int((w.top + fy * w.height) * 480);
    }
    static void Click(int x, int y, uint32_t flags = 0)
    {
        Mouse::OnLeftDown(x, y, flags);
        Mouse::OnLeftUp(x, y, flags);
    }
    static void Drag(int fromX, int fromY, int x, int y)
    {
        Mouse::OnLeftDown(fromX, fromY, 0);
        Mouse::OnMove((fromX + x) / 2, (fromY + y) / 2, 0x100);
        Mouse::OnMove(x, y, 0x100);
        Mouse::OnLeftUp(x, y, 0);
    }
};

TEST_F(SquadBarTest, APortraitClickSelectsItsCharacterInSquadOrder)
{
    // Three characters share the window's width but its grip strip.
    const struct {
        float at;
        WorldObject* expected;
    } rows[] = {{0.15f, trevok_}, {0.45f, vell_}, {0.75f, tovan_}};
    for (const auto& r : rows) {
        int x = 0, y = 0;
        At(r.at, 0.6f, x, y);
        Click(x, y);
        EXPECT_EQ(Selection::Members(), std::vector<WorldObject*>{r.expected}) << r.at;
    }
    // Ctrl adds.
    int x = 0, y = 0;
    At(0.15f, 0.6f, x, y);
    Click(x, y, 2);
    EXPECT_EQ(Selection::Count(), 2);
    EXPECT_TRUE(Selection::Contains(trevok_));
}

TEST_F(SquadBarTest, ARightClickOnAPortraitOpensTheWheelForItsCharacter)
{
    int x = 0, y = 0;
    At(0.45f, 0.6f, x, y);
    Mouse::OnRightDown(x, y, 0);
    Mouse::OnRightUp(x, y, 0);
    EXPECT_EQ(MouseMode::Get(), MouseMode::kWheel);
    EXPECT_EQ(Selection::CommandUnit(), vell_);
    EXPECT_TRUE(Selection::Contains(vell_));
}

TEST_F(SquadBarTest, DraggingTheBarMovesItAndItsCornerResizesIt)
{
    const UiElement before = SquadBar::Window();
    // From its top strip, 64 pixels left and 48 up (a tenth of the screen):
    // the window's centre goes where the pointer ends.
    int x = 0, y = 0;
    At(0.2f, 0.1f, x, y);
    Drag(x, y, x - 64, y - 48);
    const UiElement& moved = SquadBar::Window();
    EXPECT_NEAR(moved.left, before.left + 0.2f * before.width - 0.1f - before.width / 2, 0.005f);
    EXPECT_NEAR(moved.top, before.top + 0.1f * before.height - 0.1f - before.height / 2, 0.005f);
    EXPECT_FLOAT_EQ(moved.width, before.width);
    EXPECT_TRUE(Selection::Members().empty()) << "a drag selects nobody";
    // From the grip at its bottom-right corner: wider and taller, within
    // the limits a window keeps.
    At(0.97f, 0.95f, x, y);
    Drag(x, y, x + 64, y + 200);
    const UiElement& resized = SquadBar::Window();
    EXPECT_NEAR(resized.left, moved.left, 1e-6f);
    EXPECT_NEAR(resized.width, 0.97f * before.width + 0.1f, 0.01f);
    EXPECT_FLOAT_EQ(resized.height, 0.4f);
    // The portraits follow the window.
    At(0.45f, 0.6f, x, y);
    Click(x, y);
    EXPECT_EQ(Selection::Members(), std::vector<WorldObject*>{vell_});
}

TEST_F(SquadBarTest, NothingOutsideTheBarOrWithoutASquad)
{
    EXPECT_EQ(SquadBar::ElementAt(5, 5), nullptr);
    int x = 0, y = 0;
    At(0.5f, 0.6f, x, y);
    ASSERT_NE(SquadBar::ElementAt(x, y), nullptr);
    EXPECT_EQ(SquadBar::ElementAt(x, y)->kind, SquadBar::kPortraitKind);
    At(0.5f, 0.1f, x, y);
    EXPECT_EQ(SquadBar::ElementAt(x, y)->kind, SquadBar::kBarKind);
    world_.reset(); // the squad goes with its replicas
    EXPECT_EQ(SquadBar::ElementAt(x, y), nullptr);
}

} // namespace
} // namespace uitest
