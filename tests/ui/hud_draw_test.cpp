// The HUD on a real display: countdown lines and the order-list notice in
// the colours and places the player sees them. The fonts' glyph cells are
// solid, so each character draws as a box of the text colour.
#include "../Veapi/camera_fixture.h"

#include "console/console.h"
#include "console/console_draw.h"
#include "fake_view.h"
#include "golden_frame.h"
#include "tests/console/solid_fonts.h"
#include "ui/hud.h"
#include "ui/mouse.h"
#include "ui/camera_commands.h"
#include "ui/camera_controller.h"
#include "ui/recon_view.h"
#include "ui/squad_bar.h"
#include "ui/status_window.h"
#include "ui/upgrade_screen.h"
#include "ui/vision_cones.h"
#include "ui/wheel.h"
#include "Veapi/camera.h"
#include "Veapi/font.h"
#include "Veapi/texture_loader.h"

#include <algorithm>
#include <fstream>

namespace ui_test {
namespace {

constexpr uint32_t kBlue = 0x000080;
constexpr int kGlyph = 6, kThirdFontGlyph = 9; // font pixels

class HudScene : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        const auto fonts = dir_.Path() / "fonts", graphics = dir_.Path() / "graphics";
        // The third font's glyphs are wider, so text in it shows by its width.
        fonttest::WriteSolidFonts(dir_.Path(), kGlyph, kThirdFontGlyph);
        TextureManager::SetGraphicsDirectory(graphics);
        TextureManager::SetLoader(scenetest::FilledTextureLoader(0xFFFFFFFFu));
        Display::Hooks().flushText = [] { Font::FlushAll(); };
        StartScene(320, 240);
        std::string error;
        ASSERT_TRUE(TextConsole::Init(fonts, graphics, error)) << error;
        TextureManager::LoadPending();
        Hud::Reset();
    }
    void TearDown() override
    {
        TextConsole::Shutdown();
        SceneTest::TearDown();
    }
    void Frame()
    {
        BeginFrame(kBlue);
        Hud::DrawUnitInfoAndOrders();
        EndFrame();
    }
    bool Near(int x, int y, int r, int g, int b)
    {
        const scenetest::Rgb p = Pixel(x, y);
        return std::abs(p.r - r) <= 10 && std::abs(p.g - g) <= 10 && std::abs(p.b - b) <= 10;
    }
    displaytest::TempDir dir_;
    ReplicaWorld world_;
    FakeView view_;
};

TEST_F(HudScene, CountdownAndOrderNotice)
{
    Unit* timer = world_.MakeUnit(3, 1, "timer");
    timer->SetProgress(0, AppTime::GameSeconds() + 4.0f);
    view_.objects = {timer};
    view_.selected = {world_.MakeUnit(1, 1, "trevok"), world_.MakeUnit(2, 1, "vell")};
    view_.modifiers = kModifierCtrl;
    Frame();
    // The bottom line at x 0.01: 60 % red, 40 % green.
    const float lh = ConsoleFonts::Get(ConsoleFonts::kSmall)->LineHeight();
    const int countdownY = int((1.0f - lh) * 240.0f) + 4;
    EXPECT_TRUE(Near(6, countdownY, 153, 102, 0)) << Pixel(6, countdownY).r << "," << Pixel(6, countdownY).g;
    // The notice in green one line from the top.
    const int noticeY = int(lh * 240.0f) + 4;
    EXPECT_TRUE(Near(6, noticeY, 0, 255, 0)) << Pixel(6, noticeY).g;
    // The middle of the screen is left alone.
    EXPECT_TRUE(Near(160, 120, 0, 0, 0x80));
    // Without Ctrl no notice.
    view_.modifiers = 0;
    Frame();
    EXPECT_TRUE(Near(6, noticeY, 0, 0, 0x80));
}

// The whole HUD of a paused game as the player sees it, against its golden
// frame: a lone selected character's order list (Ctrl held), a countdown
// in the bottom corner and the pause banner in its visible second.
TEST_F(HudScene, GoldenOrdersCountdownAndPause)
{
    Unit* timer = world_.MakeUnit(3, 1, "timer");
    timer->SetProgress(0, AppTime::GameSeconds() + 4.0f);
    Unit* trevok = world_.MakeUnit(1, 1, "trevok");
    ReplicaWorld::SetOrders(*trevok, {4, 1, 2});
    view_.objects = {timer, trevok};
    view_.selected = {trevok};
    view_.modifiers = kModifierCtrl;
    view_.paused = true;
    view_.now = 5000;
    Frame();
    uitest::KeepFrame("hud");
    // The banner's first character, white, one and a half lines up.
    const float lh = ConsoleFonts::Get(ConsoleFonts::kSmall)->LineHeight();
    EXPECT_TRUE(Near(int(0.03f * 320) + 2, int((1.0f - 1.5f * lh) * 240.0f) + 4, 255, 255, 255));
    const uitest::SmallFrame frame =
        uitest::Shrink([this](int x, int y) { return ScreenPixel(x, y); }, 0, 0, 320, 240, 8);
    EXPECT_TRUE(uitest::MatchesGolden(frame, "hud", 40, 4));
}

// The box of a selection drag, and the route of a lone selected character
// while Ctrl shows its orders: lines through the main camera from the
// character to each waypoint in turn, each waypoint labelled "[n]".
TEST_F(HudScene, SelectionBoxAndWaypointRoute)
{
    view_.width = 320;
    view_.height = 240;
    MainCamera& main = MainCamera::Get();
    main.SetViewSize(2.0f * 320 / 240, 2.0f);
    main.SetNearFar(1.0f, 100.0f);
    main.SetPosition({0, 0, 0});
    // Straight ahead at 10 m is the middle; 2.5 m to the side at that
    // distance is 30 pixels from it (the view is 2.67 wide at 1 m), and
    // y grows down the screen.
    Unit* trevok = world_.MakeUnit(1, 1, "trevok", {0, 0, 10});
    LocalOrder a, b;
    a.kind = b.kind = LocalOrder::kWaypoint;
    a.position = {2.5f, 0, 10};
    b.position = {2.5f, 2.5f, 10};
    trevok->AppendOrder(a);
    trevok->AppendOrder(b);
    view_.selected = {trevok};
    view_.modifiers = kModifierCtrl;
    MouseActionMap::Build(false);
    Mouse::OnLeftDown(20, 150, 0);
    Mouse::OnMove(100, 220, 0);
    ASSERT_TRUE(MouseAction::SelectionBox().shown);
    Frame();
    uitest::KeepFrame("hud_box_and_route");
    const struct {
        const char* what;
        int x, y;
        int r, g, b;
    } rows[] = {
        {"box top", 60, 150, 0, 199, 0},         {"box left", 20, 190, 0, 199, 0},
        {"box inside", 60, 190, 0, 0, 0x80},     {"first leg", 175, 120, 255, 255, 255},
        {"second leg", 190, 140, 255, 255, 255}, {"off the route", 175, 135, 0, 0, 0x80},
        // "[n]" at each waypoint: solid glyphs from its pixel down and right.
        {"first label", 200, 123, 255, 255, 255}, {"second label", 200, 153, 255, 255, 255},
    };
    for (const auto& r : rows)
        EXPECT_TRUE(Near(r.x, r.y, r.r, r.g, r.b))
            << r.what << ": " << Pixel(r.x, r.y).r << "," << Pixel(r.x, r.y).g << "," << Pixel(r.x, r.y).b;
    Mouse::OnLeftUp(100, 220, 0);
    EXPECT_FALSE(MouseAction::SelectionBox().shown);
    Frame();
    EXPECT_TRUE(Near(60, 150, 0, 0, 0x80)) << "the box goes with the drag";
    // Without Ctrl no route.
    view_.modifiers = 0;
    Frame();
    EXPECT_TRUE(Near(175, 120, 0, 0, 0x80));
}

// The recon view's panel is written in the third font: the first selected
// unit's name, at the bracket's corner plus 0.03 of the screen, is as wide
// as that font makes it.
TEST_F(HudScene, TheReconPanelIsWrittenInTheThirdFont)
{
    view_.width = 320;
    view_.height = 240;
    Unit* lead = world_.MakeUnit(1, 1, "Trevok");
    view_.objects = {lead};
    view_.selected = {lead};
    ReconView::Toggle(true);
    Frame();
    ReconView::Toggle(false);
    uitest::KeepFrame("hud_recon_panel");
    const int x0 = int((0.125f + 0.03f) * 320) + 1, y = int((0.125f + 0.03f) * 240) + 4;
    int x = x0;
    while (x < 320 && Near(x, y, 0, 199, 0))
        ++x;
    // Six glyphs of the third font (drawn a little reduced), far wider than
    // six of the small font.
    const int width = x - x0;
    EXPECT_GT(width, 7 * kGlyph) << "six glyphs of the small font";
    EXPECT_LE(width, 6 * kThirdFontGlyph + 1);
    // The centre square (a sixteenth of the width) shows as four alike
    // corner marks: each corner is green, the middle of each side is not.
    const int half = 320 / 32, cx = 160, cy = 120;
    const auto greenAround = [&](int px, int py) { // lines may end a pixel short
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Near(px + dx, py + dy, 0, 199, 0))
                    return true;
        return false;
    };
    for (const int sx : {-1, 1})
        for (const int sy : {-1, 1}) {
            EXPECT_TRUE(greenAround(cx + sx * half, cy + sy * half)) << sx << "," << sy;
            EXPECT_TRUE(Near(cx, cy + sy * half, 0, 0, 0x80)) << "side " << sy;
            EXPECT_TRUE(Near(cx + sx * half, cy, 0, 0, 0x80)) << "side " << sx;
        }
}

// The vision cones: a squad mover's fan lies on the floor ahead of it while
// the VISION switch is on in the free view, and nowhere else.
TEST_F(HudScene, AVisionConeLiesAheadOfASquadMoverWhileTheSwitchIsOn)
{
    view_.width = 320;
    view_.height = 240;
    script::Role& role = world_.NewRole("Trevok");
    role.character->sightAngle = 300;
    role.character->sightRange = 3;
    Unit* unit = world_.Make<Unit>(1, ReplicaWorld::kOwnSide, role, {0, 0, 0});
    view_.objects = {unit};
    // The main camera straight above the unit, 10 m up, the play view.
    CameraController::Reset();
    MainCamera& camera = MainCamera::Get();
    camera.focus_ = {0, 0, 0};
    camera.distance_ = 10;
    camera.requestedWidth_ = CameraController::kPlayViewWidth;
    camera.requestedHeight_ = CameraController::kPlayViewHeight;
    CameraController::SetHeading(0);
    CameraController::SetPitch(1024);
    camera.Place();
    // A record without the cone flag shows it purple, opaque.
    const auto purple = [this] {
        int count = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                count += Near(x, y, int(0.7f * 255), int(0.1f * 255), int(0.6f * 255));
        return count;
    };
    const struct {
        const char* what;
        bool vision, recon;
        bool shown;
    } rows[] = {
        {"switch off", false, false, false},
        {"switch on", true, false, true},
        {"recon view", true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        view_.selected = {unit};
        if (row.recon)
            ReconView::Toggle(true);
        CameraCommands::visionCones = row.vision;
        camera.Place();
        Frame();
        if (row.shown)
            uitest::KeepFrame("hud_vision_cone");
        const int count = purple();
        ReconView::Toggle(false);
        if (row.shown)
            EXPECT_GT(count, 200);
        else
            EXPECT_EQ(count, 0);
    }
    CameraCommands::visionCones = false;
    VisionCones::Release();
}

// The upgrade screen's description box shows its text from the line the
// scroll buttons reached: after one step down, the short second line stands
// at the box's top, and the box holds three lines of the wrapped text.
TEST_F(HudScene, TheDescriptionBoxDrawsFromItsFirstShownLine)
{
    view_.width = 320;
    view_.height = 240;
    UpgradeScreen::SetText("IIIIIIIIII\nII\nIIIIIIIIII\nIIIIIIIIII\nIIIIIIIIII");
    ASSERT_EQ(UpgradeScreen::TextLines(), 5) << "measured as the box draws it";
    view_.now = 10000; // all of it revealed
    const int left = int(0.1f * 320), top = int(0.775f * 240);
    const auto frame = [this] {
        BeginFrame(kBlue);
        UpgradeScreen::UpdateAndDraw();
        EndFrame();
    };
    frame();
    EXPECT_TRUE(Near(left + 30, top + 2, 255, 255, 255)) << "the long first line";
    ASSERT_TRUE(UpgradeScreen::CanScrollDown());
    UpgradeScreen::ScrollDown();
    frame();
    uitest::KeepFrame("upgrade_box_scrolled");
    EXPECT_TRUE(Near(left + 2, top + 2, 255, 255, 255)) << "the second line at the top";
    EXPECT_TRUE(Near(left + 30, top + 2, 0, 0, 0x80)) << "which is short";
    UpgradeScreen::SetText(nullptr);
}

// The HUD's frame shows the squad bar: a dark window with one plate per
// squad character in squad order, the selected character's plate bright.
TEST_F(HudScene, TheSquadBarShowsAPlatePerCharacterTheSelectedOneBright)
{
    view_.width = 320;
    view_.height = 240;
    Unit* first = world_.MakeUnit(1, ReplicaWorld::kOwnSide, "Trevok");
    Unit* second = world_.MakeUnit(2, ReplicaWorld::kOwnSide, "Vell");
    view_.objects = {first, second};
    view_.selected = {second};
    StatusWindow::Setup(); // the plate atlas's material
    SquadBar::Reset();
    Frame();
    uitest::KeepFrame("hud_squad_bar");
    const UiElement& w = SquadBar::Window();
    const auto at = [&](float fx, float fy) {
        return Pixel(int((w.left + fx * w.width) * 320), int((w.top + fy * w.height) * 240));
    };
    const scenetest::Rgb strip = at(0.5f, 0.08f), firstPlate = at(0.3f, 0.5f), secondPlate = at(0.6f, 0.5f);
    EXPECT_NEAR(strip.r, 0x40, 12) << "the window";
    EXPECT_NEAR(firstPlate.r, 0x8C, 12) << "Trevok, not selected";
    EXPECT_GT(secondPlate.r, 0xF0) << "Vell, selected";
    StatusWindow::Release();
}


// The command wheel's label is the small font at its own size, a pixel for
// every texel, as wide as the wheel measures it when it centres the label:
// solid letters, not shrunk into smeared ones half a glyph high.
TEST_F(HudScene, TheWheelsLabelIsTheSmallFontAtItsOwnSize)
{
    TextConsole::Get().textColour = 0xFFFF0000u;
    const WheelServices& wheel = WheelEnvironment();
    EXPECT_FLOAT_EQ(wheel.measure("II"), 2.0f * kGlyph / HudView::Current().ScreenWidth());
    BeginFrame(kBlue);
    wheel.drawLabel("II", 2, 0.5f, 0.5f);
    EndFrame();
    int x0 = 320, y0 = 240, x1 = -1, y1 = -1, smeared = 0;
    for (int y = 100; y < 140; ++y) {
        for (int x = 140; x < 200; ++x) {
            const scenetest::Rgb p = Pixel(x, y);
            if (p.r > 230 && p.g < 20 && p.b < 20) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            } else if (p.r > 30) {
                ++smeared;
            }
        }
    }
    // Two glyph boxes of 7 x 9 pixels, the second one advance (6) along.
    EXPECT_EQ(x1 - x0 + 1, kGlyph + 1 + kGlyph);
    EXPECT_EQ(y1 - y0 + 1, 9);
    EXPECT_EQ(x0, 160);
    EXPECT_EQ(smeared, 0) << "pixels between the letters' red and the background";
}
} // namespace
} // namespace ui_test
