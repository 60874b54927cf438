#include "ui/menu_screen.h"

#include "../support/string_texts.h"
#include "app/app_time.h"
#include "app/input_event.h"
#include "app/string_table.h"
#include "platform/data_path.h"
#include "console/text_console.h"
#include "session/game_state.h"
#include "session/network.h"
#include "session/save_slots.h"
#include "session/level_session.h"
#include "session/session_observers.h"
#include "ui/game_view.h"
#include "ui/hud_view.h"
#include "ui/key_config.h"
#include "ui/mouse.h"
#include "ui/picking.h"
#include "ui/saved_game_header.h"
#include "ui/screen_toggles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr int64_t kTicksPerSecond = 1000;

struct FakeView : HudView {
    int64_t now = 0;
    float width = 640, height = 480;
    int cursorMode = 3;
    int64_t RealNow() override { return now; }
    int64_t TicksPerSecond() override { return kTicksPerSecond; }
    float ScreenWidth() override { return width; }
    float ScreenHeight() override { return height; }
    int CursorMode() override { return cursorMode; }
    void SetCursorMode(int mode) override { cursorMode = mode; }
};

class InGameScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HudView::Install(&view_);
        // A private saves folder ($XDG_DATA_HOME/trevok/saves).
        char name[] = "/tmp/trevok-saves-XXXXXX";
        home_ = mkdtemp(name);
        dir_ = home_ / "trevok" / "saves";
        std::filesystem::create_directories(dir_);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            savedHome_ = old;
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        Write("mission one.sav");
        Write("a saved game named long.sav"); // 27 characters
        Write("notes.txt");
        platform::ClearDataPathCache();
        AppTime::SetGameSpeed(1.0f);
        EndOfGameRequest = 0;
    }
    void TearDown() override
    {
        MenuScreen::ReleaseAll();
        HudView::Install(nullptr);
        if (savedHome_)
            setenv("XDG_DATA_HOME", savedHome_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(home_);
        AppTime::SetGameSpeed(1.0f);
        EndOfGameRequest = 0;
    }
    void Write(const std::string& file)
    {
        std::ofstream out(dir_ / file, std::ios::binary);
        const char head[] = "\x0c\0\0\0level05.dbf\0\x0c\0\0\0level05.cmd\0\x01\0\0\0";
        out.write(head, sizeof head - 1);
    }
    // Runs frames until every opening and closing has ended.
    void Settle()
    {
        for (int i = 0; i < 4; ++i) {
            view_.now += kTicksPerSecond * 6 / 10;
            MenuScreen::DrawAll(view_.now);
        }
    }
    // Points at (u, v) of the open save or load screen's quad and runs it.
    void PointAndRun(int kind, float u, float v)
    {
        MenuScreen* screen = MenuScreen::Slot(kind);
        ASSERT_NE(screen, nullptr);
        MenuScreen::SetPointer(screen->Left() + u * screen->QuadWidth(), screen->Top() + v * screen->QuadHeight());
        screen->Run();
    }

    FakeView view_;
    std::filesystem::path home_, dir_;
    std::optional<std::string> savedHome_;
};

// Leaving the game from the menu: the menu's pause parked the server, and
// the session ends under it. The hold is given up, so the next session's
// hand-overs park its server again and closing the menu releases nothing twice.
TEST_F(InGameScreensTest, EndingTheSessionUnderTheMenuGivesUpItsHold)
{
    MenuScreen::InstallHooks();
    ASSERT_TRUE(StartSession(false));
    MenuScreen::OpenInGameMenu();
    EXPECT_EQ(GameState::Depth(), 1) << "the menu holds the hand-over";
    EXPECT_TRUE(EndSession());
    EXPECT_EQ(GameState::Depth(), 0);
    MenuScreen::Slot(0)->BeginClose();
    Settle();
    EXPECT_FALSE(MenuScreen::AnyOpen());
    EXPECT_EQ(GameState::Depth(), 0);
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f) << "the speed comes back as the menu closes";

    ASSERT_TRUE(StartSession(false));
    {
        GameState::Hold hold;
        EXPECT_EQ(GameState::Depth(), 1) << "a fresh hold, not nested in a stale one";
    }
    EXPECT_TRUE(EndSession());
    // What the hooks gave the save screen (closing it after a delete, say)
    // is not the other tests' setting.
    Session::Hooks().releasePause = nullptr;
    SaveScreen::GetHooks() = {};
    GameView::GetScreens() = {};
}

TEST_F(InGameScreensTest, PauseHoldsAcrossMenuSaveScreenAndBack)
{
    AppTime::SetGameSpeed(0.5f);
    MenuScreen::OpenInGameMenu();
    EXPECT_TRUE(MenuScreen::IsInGameMenuOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
    ASSERT_EQ(MenuScreen::List(0).rows.size(), 5u);
    Settle();
    ASSERT_TRUE(MenuScreen::Slot(0)->OpenComplete());

    MenuScreen::List(0).highlight = 1; // save
    MenuScreen::Slot(0)->Run();
    EXPECT_TRUE(MenuScreen::Slot(0)->Closing());
    ASSERT_NE(MenuScreen::Slot(MenuScreen::kSaveScreen), nullptr);
    EXPECT_EQ(MenuScreen::CurrentList(), MenuScreen::kSaveScreen);
    Settle();
    EXPECT_FALSE(MenuScreen::IsInGameMenuOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
    // Only the saved games are listed, each with its head.
    ASSERT_EQ(MenuScreen::List(1).rows.size(), 2u);
    EXPECT_EQ(MenuScreen::List(1).rows[1].commandFile, "level05.cmd");
    EXPECT_EQ(MenuScreen::List(1).rows[1].levelStart, 1u);

    PointAndRun(MenuScreen::kSaveScreen, 0.8f, 0.1f); // back
    EXPECT_TRUE(MenuScreen::IsInGameMenuOpen());
    Settle();
    EXPECT_EQ(MenuScreen::Slot(MenuScreen::kSaveScreen), nullptr);
    EXPECT_EQ(AppTime::GameSpeed(), 0.0f);

    MenuScreen::Slot(0)->BeginClose();
    Settle();
    EXPECT_FALSE(MenuScreen::AnyOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 0.5f);
}

// The save and load keys open their screens straight from play: the game
// stops behind them as behind the in-game menu, the pause holds while the
// player goes back to the menu, and the speed in force before comes back
// once the last screen has gone (not one an earlier menu remembered).
TEST_F(InGameScreensTest, TheSaveAndLoadKeysPauseTheGameUntilTheLastScreenGoes)
{
    AppTime::SetGameSpeed(2.0f);
    MenuScreen::OpenInGameMenu();
    MenuScreen::Slot(0)->BeginClose();
    Settle();
    AppTime::SetGameSpeed(0.5f);

    const struct {
        const char* key;
        bool (*open)();
        int kind;
    } keys[] = {{"save", MenuScreen::OnSaveKey, MenuScreen::kSaveScreen},
                {"load", MenuScreen::OnLoadKey, MenuScreen::kLoadScreen}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        ASSERT_TRUE(k.open());
        EXPECT_FALSE(k.open()); // already open
        EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
        EXPECT_EQ(GameState::Depth(), 1) << "the server thread is parked behind the screen";
        Settle();
        EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
        PointAndRun(k.kind, 0.8f, 0.1f); // back to the in-game menu
        Settle();
        ASSERT_TRUE(MenuScreen::IsInGameMenuOpen());
        EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
        MenuScreen::Slot(0)->BeginClose();
        Settle();
        EXPECT_FALSE(MenuScreen::AnyOpen());
        EXPECT_EQ(AppTime::GameSpeed(), 0.5f);
        EXPECT_EQ(GameState::Depth(), 0);
    }
}

TEST(SaveScreenHitTest, ButtonsAndRows)
{
    struct Case {
        float u, v;
        size_t rows;
        int expected;
    } cases[] = {
        {0.05f, 0.1f, 8, MenuScreen::kNone},   // left of the buttons
        {0.95f, 0.1f, 8, MenuScreen::kNone},   // right of them
        {0.1f, 0.1f, 8, MenuScreen::kLoad},
        {0.4f, 0.1f, 8, MenuScreen::kSave},
        {0.6f, 0.1f, 8, MenuScreen::kDelete},
        {0.8f, 0.1f, 8, MenuScreen::kBack},
        {0.5f, 0.2f, 8, MenuScreen::kNone},    // between the buttons and the rows
        {0.5f, 0.25f, 8, 0},
        {0.5f, 0.34f, 8, 1},
        {0.5f, 0.9f, 8, 7},
        {0.5f, 0.9f, 3, MenuScreen::kNone},    // past the listed files
        {0.5f, 0.25f, 0, MenuScreen::kNone},
        {0.5f, 0.95f, 8, MenuScreen::kNone},
        {NAN, 0.25f, 8, MenuScreen::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuScreen::HitTestSaveScreen(c.u, c.v, c.rows), c.expected) << c.u << "," << c.v << " rows " << c.rows;
}

TEST_F(InGameScreensTest, ChosenRowFillsTheNameField)
{
    ASSERT_TRUE(MenuScreen::OnLoadKey());
    Settle();
    struct Case {
        float v;
        const char* name;
    } cases[] = {
        {0.25f, "a saved game named "}, // cut to 19; its ".sav" was past the cut
        {0.34f, "mission one"},
    };
    for (const Case& c : cases) {
        PointAndRun(MenuScreen::kLoadScreen, 0.5f, c.v);
        EXPECT_EQ(SaveScreen::Name().Text(), c.name);
    }
    // A row past the list highlights nothing and keeps the name.
    PointAndRun(MenuScreen::kLoadScreen, 0.5f, 0.9f);
    EXPECT_EQ(MenuScreen::List(MenuScreen::kLoadScreen).highlight, MenuScreen::kNone);
    EXPECT_EQ(SaveScreen::Name().Text(), "mission one");
}

TEST_F(InGameScreensTest, SaveDetailsNameTheLevelAndWhenItWasSaved)
{
    LoadGlobalStringTable({{7069, "Level"}, {7070, "Saved"}});
    const std::optional<std::string> savedZone =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    const sys_seconds when = sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6};
    std::filesystem::last_write_time(dir_ / "mission one.sav", file_clock::from_sys(when));
    std::ofstream(dir_ / "damaged.sav") << "xx"; // no head to read

    ASSERT_TRUE(MenuScreen::OnLoadKey());
    const MenuSlotList& list = MenuScreen::List(MenuScreen::kLoadScreen);
    ASSERT_EQ(list.rows.size(), 3u);
    const struct {
        size_t row;
        std::array<std::string, 2> lines;
    } rows[] = {
        {1, {"Level", "Saved"}}, // "damaged.sav": only its time
        {2, {"Level level05.dbf", "Saved 2026-03-04 05:06"}},
    };
    for (const auto& r : rows) {
        std::array<std::string, 2> lines = MenuScreen::SaveDetails(list.rows[r.row]);
        if (r.row == 1) // its time is whenever the test wrote it
            lines[1] = lines[1].substr(0, 5);
        EXPECT_EQ(lines, r.lines) << list.rows[r.row].text;
    }
    // A row without any of it shows the bare labels.
    EXPECT_EQ(MenuScreen::SaveDetails(MenuSlotRow{}), (std::array<std::string, 2>{"Level", "Saved"}));

    if (savedZone)
        setenv("TZ", savedZone->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    StringTable::Global().Free();
}

TEST_F(InGameScreensTest, DeleteRemovesOnlyTheNamedSaveInTheSavesFolder)
{
    ASSERT_TRUE(MenuScreen::OnSaveKey());
    Settle();
    SaveScreen::Name().Set("../outside");
    PointAndRun(MenuScreen::kSaveScreen, 0.6f, 0.1f);
    SaveScreen::Name().Set("mission one");
    PointAndRun(MenuScreen::kSaveScreen, 0.6f, 0.1f);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mission one.sav"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "a saved game named long.sav"));
}

TEST_F(InGameScreensTest, MenuChoicesSetTheLevelPhase)
{
    struct Case {
        int highlight;
        uint32_t request;
    } cases[] = {{3, 2}, {4, 1}};
    for (const Case& c : cases) {
        EndOfGameRequest = 0;
        MenuScreen::OpenInGameMenu();
        Settle();
        MenuScreen::List(0).highlight = c.highlight;
        MenuScreen::Slot(0)->Run();
        EXPECT_EQ(EndOfGameRequest, c.request);
        MenuScreen::ReleaseAll();
    }
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f);
}

std::vector<std::string> g_printed;

// The restart choices of the in-game menu and the end-of-mission screen: in
// a network game the level is never restarted, the console says why, and
// the menu does not pause the game; leaving works either way.
TEST_F(InGameScreensTest, RestartIsRefusedInANetworkGame)
{
    LoadGlobalStringTable({{227, "Cannot restart a network game"}});
    TextConsole::SetPrintObserver([](const char* text) { g_printed.push_back(text); });
    const struct {
        bool networked;
        int kind, highlight;
        uint32_t request;
        bool refused;
    } cases[] = {
        {false, MenuScreen::kInGameMenu, 3, 2, false},   {true, MenuScreen::kInGameMenu, 3, 0, true},
        {true, MenuScreen::kInGameMenu, 4, 1, false},    {false, MenuScreen::kEndOfMission, 1, 2, false},
        {true, MenuScreen::kEndOfMission, 1, 0, true},   {true, MenuScreen::kEndOfMission, 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " item " + std::to_string(c.highlight) +
                     (c.networked ? " networked" : " alone"));
        if (c.networked)
            Network::Create();
        EndOfGameRequest = 0;
        g_printed.clear();
        if (c.kind == MenuScreen::kInGameMenu)
            MenuScreen::OpenInGameMenu();
        else
            MenuScreen::OpenFromServer();
        EXPECT_EQ(AppTime::GameSpeed(), c.networked || c.kind != MenuScreen::kInGameMenu ? 1.0f : 0.0f);
        Settle();
        MenuScreen::List(c.kind).highlight = c.highlight;
        ASSERT_NE(MenuScreen::Slot(c.kind), nullptr);
        MenuScreen::Slot(c.kind)->Run();
        EXPECT_EQ(EndOfGameRequest, c.request);
        EXPECT_EQ(g_printed == std::vector<std::string>{"Cannot restart a network game"}, c.refused);
        MenuScreen::ReleaseAll();
        Network::Shutdown();
    }
    TextConsole::SetPrintObserver(nullptr);
    StringTable::Global().Free();
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f);
}

// Saved games belong to single play: in a network game neither the menus'
// rows nor the keys open the save or load screen, the console says why and
// the player stays in the match; alone every way opens its screen.
TEST_F(InGameScreensTest, SavingAndLoadingAreRefusedInANetworkGame)
{
    LoadGlobalStringTable({{235, "No saving in a network game"}, {236, "No loading in a network game"}});
    TextConsole::SetPrintObserver([](const char* text) { g_printed.push_back(text); });
    const auto row = [this](int kind, int highlight) {
        return [this, kind, highlight] {
            kind == MenuScreen::kInGameMenu ? MenuScreen::OpenInGameMenu() : MenuScreen::OpenFromServer();
            Settle();
            MenuScreen::List(kind).highlight = highlight;
            MenuScreen::Slot(kind)->Run();
        };
    };
    const struct {
        const char* way;
        std::function<void()> open;
        int kind;
        const char* refusal;
    } ways[] = {
        {"the in-game menu's save row", row(MenuScreen::kInGameMenu, 1), MenuScreen::kSaveScreen,
         "No saving in a network game"},
        {"the in-game menu's load row", row(MenuScreen::kInGameMenu, 2), MenuScreen::kLoadScreen,
         "No loading in a network game"},
        {"the end-of-mission screen's save row", row(MenuScreen::kEndOfMission, 0), MenuScreen::kSaveScreen,
         "No saving in a network game"},
        {"the save key", [] { MenuScreen::OnSaveKey(); }, MenuScreen::kSaveScreen, "No saving in a network game"},
        {"the load key", [] { MenuScreen::OnLoadKey(); }, MenuScreen::kLoadScreen, "No loading in a network game"},
    };
    for (const bool networked : {false, true}) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(w.way) + (networked ? ", networked" : ", alone"));
            if (networked)
                Network::Create();
            g_printed.clear();
            w.open();
            EXPECT_EQ(MenuScreen::Slot(w.kind) != nullptr, !networked);
            EXPECT_EQ(g_printed, networked ? std::vector<std::string>{w.refusal} : std::vector<std::string>{});
            EXPECT_EQ(Network::IsActive(), networked) << "the player stays in the match";
            MenuScreen::ReleaseAll();
            Network::Shutdown();
        }
    }
    TextConsole::SetPrintObserver(nullptr);
    StringTable::Global().Free();
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f);
}

TEST_F(InGameScreensTest, ZeroScreenSizeKeepsAFiniteQuad)
{
    view_.width = 0;
    view_.height = 0;
    ASSERT_TRUE(MenuScreen::OnLoadKey());
    MenuScreen::DrawAll(view_.now);
    MenuScreen* screen = MenuScreen::Slot(MenuScreen::kLoadScreen);
    EXPECT_TRUE(std::isfinite(screen->QuadWidth()));
    EXPECT_LE(screen->QuadWidth(), 1.0f);
    EXPECT_GT(screen->QuadWidth(), 0.0f);
}

} // namespace

namespace {

TEST_F(InGameScreensTest, EscapeOpensAndClosesThePausingMenu)
{
    GameView::GetScreens() = {};
    MenuScreen::InstallHooks();
    AppTime::SetGameSpeed(0.75f);
    ScreenToggles::ToggleInGameMenu();
    EXPECT_TRUE(MenuScreen::IsInGameMenuOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
    Settle();
    ScreenToggles::ToggleInGameMenu();
    EXPECT_TRUE(MenuScreen::Slot(0)->Closing());
    Settle();
    EXPECT_FALSE(MenuScreen::AnyOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 0.75f);
    GameView::GetScreens() = {};
}

} // namespace

// Typed keys go to the save or load screen's name only while it is open:
// once it closes, the game's keys (Ctrl+F4 right after a save) reach the game.
TEST_F(InGameScreensTest, OnlyAnOpenSaveOrLoadScreenTakesTheTypedName)
{
    const struct {
        int kind;
        bool takes;
    } cases[] = {
        {MenuScreen::kSaveScreen, true},
        {MenuScreen::kLoadScreen, true},
        {MenuScreen::kInGameMenu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.kind == MenuScreen::kSaveScreen)
            MenuScreen::OpenSaveScreen();
        else if (c.kind == MenuScreen::kLoadScreen)
            MenuScreen::OpenLoadScreen();
        else
            MenuScreen::OpenInGameMenu();
        ASSERT_NE(MenuScreen::Slot(c.kind), nullptr);
        EXPECT_EQ(MenuScreen::TakesTypedName(), c.takes);
        MenuScreen::Slot(c.kind)->BeginClose();
        EXPECT_FALSE(MenuScreen::TakesTypedName()) << "a closing screen takes no keys";
        Settle();
        EXPECT_EQ(MenuScreen::Slot(c.kind), nullptr);
    }
}

namespace {

// Clicks reach the menus the way the game's mouse gives them: a press and a
// release through the mouse map, which finds the screen under the pointer.
class MenuClicks : public InGameScreensTest {
protected:
    void SetUp() override
    {
        InGameScreensTest::SetUp();
        LoadGlobalStringTable({{7077, "Back to the game"}, {7065, "Save game"}, {7066, "Load game"},
                               {7067, "Restart level"}, {7068, "Leave level"}});
        KeyBindings::Init(); // the arrows move the highlight
        GameView::GetScreens() = {};
        MenuScreen::InstallHooks();
        MouseActionMap::Build(false);
    }
    void TearDown() override
    {
        Mouse::DropAll();
        MouseMode::Set(MouseMode::kStandard);
        Picking::SetScreenLookup(nullptr);
        GameView::GetScreens() = {};
        Session::Hooks().releasePause = nullptr;
        SaveScreen::GetHooks() = {};
        StringTable::Global().Free();
        InGameScreensTest::TearDown();
    }
    // A left click at (x, y), screen fractions of the 640 x 480 view.
    static void Click(float x, float y)
    {
        const int px = int(x * 640), py = int(y * 480);
        Mouse::OnLeftDown(px, py, 0);
        Mouse::OnLeftUp(px, py, 0);
    }
    // The middle of row `row` of the in-game menu: rows centred, one line of
    // 16 pixels apart from 0.08 below the menu's top at 0.2.
    static void ClickRow(int row) { Click(0.5f, 0.28f + (float(row) + 0.5f) * 16.0f / 480.0f); }
};

TEST_F(MenuClicks, AClickOnAMenuRowActsOnIt)
{
    const struct {
        int row;
        uint32_t request;       // the level phase the row sets
        int openAfter;          // the slot open once the row acted, or -1
    } cases[] = {
        {0, 0, -1},                         // back to the game
        {1, 0, MenuScreen::kSaveScreen},
        {2, 0, MenuScreen::kLoadScreen},
        {3, 2, MenuScreen::kInGameMenu},    // restart
        {4, 1, MenuScreen::kInGameMenu},    // leave
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EndOfGameRequest = 0;
        ScreenToggles::ToggleInGameMenu();
        ASSERT_EQ(MouseMode::Get(), MouseMode::kMenu);
        ClickRow(c.row); // before it has opened fully: nothing
        EXPECT_FALSE(MenuScreen::Slot(0)->Closing());
        Settle();
        ClickRow(c.row);
        EXPECT_EQ(EndOfGameRequest, c.request);
        Settle();
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ(MenuScreen::Slot(kind) != nullptr, kind == c.openAfter) << kind;
        MenuScreen::ReleaseAll();
        MouseMode::Set(MouseMode::kStandard);
    }
    // Outside the rows a click chooses nothing, and gives no order behind
    // the menu either: the menu takes every click while it is open.
    EndOfGameRequest = 0;
    ScreenToggles::ToggleInGameMenu();
    Settle();
    Click(0.05f, 0.9f);
    EXPECT_TRUE(MenuScreen::IsInGameMenuOpen());
    EXPECT_FALSE(MenuScreen::Slot(0)->Closing());
    EXPECT_EQ(EndOfGameRequest, 0u);
}

TEST_F(MenuClicks, ReturnRunsTheRowTheKeysHighlight)
{
    MenuScreen::OpenInGameMenu();
    Settle();
    const uint32_t down = KeyBindings::Key(KeyBindings::kDown), up = KeyBindings::Key(KeyBindings::kUp);
    // Up from nothing comes to the last row, Leave level; down wraps to the first.
    EXPECT_TRUE(MenuScreen::OnMenuKey(up));
    EXPECT_EQ(MenuScreen::List(0).highlight, 4);
    EXPECT_TRUE(MenuScreen::OnMenuKey(down));
    EXPECT_EQ(MenuScreen::List(0).highlight, 0);
    EXPECT_TRUE(MenuScreen::OnMenuKey(down));
    EXPECT_TRUE(MenuScreen::OnMenuKey(kKeyEnter)); // Save game
    EXPECT_NE(MenuScreen::Slot(MenuScreen::kSaveScreen), nullptr);
    // Once the save screen takes the keys, the menu's are its name's.
    Settle();
    EXPECT_FALSE(MenuScreen::OnMenuKey(kKeyEnter));
    EXPECT_TRUE(SaveScreen::HasNameRecord());
    EXPECT_FALSE(SaveScreen::HasListRecord());
}

TEST_F(MenuClicks, TheLoadScreensRowsAndButtonsTakeClicks)
{
    ASSERT_TRUE(MenuScreen::OnLoadKey());
    EXPECT_TRUE(SaveScreen::HasListRecord());
    EXPECT_FALSE(SaveScreen::HasNameRecord());
    Settle();
    MenuScreen* screen = MenuScreen::Slot(MenuScreen::kLoadScreen);
    const auto at = [&](float u, float v) {
        Click(screen->Left() + u * screen->QuadWidth(), screen->Top() + v * screen->QuadHeight());
    };
    at(0.5f, 0.34f); // the second row
    EXPECT_EQ(SaveScreen::Name().Text(), "mission one");
    at(0.8f, 0.1f);  // back
    EXPECT_TRUE(MenuScreen::IsInGameMenuOpen());
    Settle();
    EXPECT_FALSE(SaveScreen::HasListRecord()) << "gone with its screen";
}

// The save screen opened from the in-game menu, a name typed and a button
// clicked: the screen closes and the pointer is the game's again, its clicks
// no longer the menus'.
TEST_F(MenuClicks, TheSaveScreensButtonsGiveThePointerBackToTheGame)
{
    const struct {
        const char* button;
        float u;
    } cases[] = {{"SAVE", 0.4f}, {"DELETE", 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ScreenToggles::ToggleInGameMenu();
        Settle();
        ClickRow(1); // Save game
        Settle();
        MenuScreen* screen = MenuScreen::Slot(MenuScreen::kSaveScreen);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(MouseMode::Get(), MouseMode::kMenu);
        SaveScreen::Name().Set("mission one");
        Click(screen->Left() + c.u * screen->QuadWidth(), screen->Top() + 0.1f * screen->QuadHeight());
        EXPECT_TRUE(screen->Closing());
        EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);
        Settle();
        EXPECT_FALSE(MenuScreen::AnyOpen());
    }
}

// LEAVE LEVEL and every other way out of a level stop it under an open menu:
// the menu goes with the level instead of coming back over the next one.
TEST_F(MenuClicks, AMenuLeftOpenGoesWithItsLevel)
{
    MenuScreen::OpenInGameMenu();
    ASSERT_TRUE(MenuScreen::AnyOpen());
    GameView::LevelStopping();
    EXPECT_FALSE(MenuScreen::AnyOpen());
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f) << "its pause ends with it";
}

} // namespace

// Return on the save or load screen's name gives the pointer back to the
// game's standard mouse mode, whatever the name held.
TEST_F(InGameScreensTest, ReturnOnTheTypedNameResetsTheMouseMode)
{
    MenuScreen::InstallHooks();
    const struct {
        const char* name;
        bool save;
        const char* typed;
    } cases[] = {
        {"empty name on the save screen", true, ""},
        {"a missing save on the load screen", false, "nothing here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.save ? MenuScreen::OpenSaveScreen() : MenuScreen::OpenLoadScreen();
        SaveScreen::Name().Set(c.typed);
        MouseMode::Set(MouseMode::kMenu);
        SaveScreen::OnKey(InputEvent{kMsgKeyDown, 0, 0, 0, 28, 0});
        EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);
        MenuScreen::ReleaseAll();
    }
    Session::Hooks().releasePause = nullptr;
    SaveScreen::GetHooks() = {};
    GameView::GetScreens() = {};
}
