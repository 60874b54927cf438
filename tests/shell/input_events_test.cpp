// Input events from the devices to the handlers: the chord filter, routing
// by game state, the pointer scaled once, the wheel counted once, recording
// into the demo buffers and replaying them.
#include "app/app_state.h"
#include "app/app_time.h"
#include "app/clock.h"
#include "app/demo.h"
#include "app/directories.h"
#include "app/fatal.h"
#include "shell/application.h"
#include "shell/input.h"
#include "app/display_mode.h"
#include "shell/screen.h"
#include "shell/window_proc.h"
#include "console/console.h"
#include "console/named_values.h"
#include "platform/input.h"
#include "platform/input_controller.h"
#include "platform/window.h"
#include "session/level_session.h"
#include "app/string_table.h"
#include "support/string_texts.h"
#include "ui/menu_screen.h"
#include "session/network.h"
#include "ui/key_config.h"
#include "ui/briefing.h"
#include "ui/front_end.h"
#include "ui/mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Every event the dispatch observer passes on, in order. SetUp and each looping case clear it, so
// a check sees only the events of its own case.
std::vector<InputEvent> g_dispatched;
void Capture(const InputEvent& e) { g_dispatched.push_back(e); }

// Carries the code handed to the fatal exit handler. Throwing it in place of ending the process
// lets a test catch the code and compare it. Any ExitCalled left uncaught fails the test that
// raised it.
struct ExitCalled {
    int code;
};
void ThrowExit(int code) { throw ExitCalled{code}; }

// Each test starts with an empty chord filter, no modifier flags, a console, fresh key bindings
// and a 640x480 windowed mode. The client area has the same size, so pointer numbers pass through
// at a scale of one unless a test sets another client area.
class InputEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_dispatched.clear();
        Input::ResetFilter();
        Input::SetDispatchObserver(Capture);
        // Cleared so that a Shift or Ctrl held in an earlier test adds no flags to this test's
        // events.
        Input::ModifierWord() = 0;
        SetFatalExitHandler(ThrowExit);
        TextConsole::Create();
        // Some tests switch the player's controls off. Clearing the flag here keeps a failed test
        // from leaving input blocked for the next one.
        PlayerControlsOff = false;
        KeyBindings::Init();
        // Mode and client area are both 640x480, so a pointer at client (x, y) reads as mode pixel
        // (x, y).
        App::CurrentMode() = {640, 480, 16, kModeWindowed};
        Screen::OnClientArea(0, 0, 640, 480);
    }
    // The observer and the exit handler are global hooks and are removed here. Shutdown undoes the
    // Input::Startup that several tests call.
    void TearDown() override
    {
        Input::SetDispatchObserver(nullptr);
        SetFatalExitHandler(nullptr);
        Input::Shutdown();
    }
    // The scan code goes into the second field and into the fifth, the same way the keyboard
    // reader's events carry it (see KeyboardReaderKeepsModifiersAndSkipsTheirEvents). That lets
    // events built here compare equal to read ones.
    static InputEvent Key(uint32_t message, uint32_t scan, uint32_t flags = 0)
    {
        return InputEvent{message, scan, 0, 0, scan, flags};
    }
    static InputEvent Button(uint32_t message) { return InputEvent{message, 0, 0, 0, 0, 0}; }
    // Only the message kinds, in dispatch order, for tests that check which events came out and
    // not their positions or flags.
    static std::vector<uint32_t> Messages()
    {
        std::vector<uint32_t> m;
        for (const InputEvent& e : g_dispatched)
            m.push_back(e.message);
        return m;
    }
};

TEST_F(InputEvents, ChordFilter)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> in;
        std::vector<uint32_t> out;
    };
    // Left and right held together fold into one middle click, whichever goes down first. A second
    // press of a button already down is dropped. Key and move messages are never held back.
    const Case cases[] = {
        {"click", {kMsgLeftDown, kMsgLeftUp}, {kMsgLeftDown, kMsgLeftUp}},
        {"right click", {kMsgRightDown, kMsgRightUp}, {kMsgRightDown, kMsgRightUp}},
        {"left then right: one middle click", {kMsgLeftDown, kMsgRightDown, kMsgLeftUp, kMsgRightUp},
         {kMsgMiddleDown, kMsgMiddleUp}},
        {"right then left", {kMsgRightDown, kMsgLeftDown, kMsgRightUp, kMsgLeftUp}, {kMsgMiddleDown, kMsgMiddleUp}},
        {"second press of the same button", {kMsgLeftDown, kMsgLeftDown}, {kMsgLeftDown}},
        {"keys pass at once", {kMsgKeyDown, kMsgMouseMove}, {kMsgKeyDown, kMsgMouseMove}},
    };
    // Input is routed by game state, so play is set first for the events to reach the filter's
    // handlers.
    SetAppState(AppState::Playing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_dispatched.clear();
        // A press left waiting by the previous case would otherwise pair with this case's first
        // press.
        Input::ResetFilter();
        for (uint32_t m : c.in)
            Input::PreFilter(m == kMsgKeyDown ? &(const InputEvent&)Key(m, 30) : &(const InputEvent&)Button(m));
        EXPECT_EQ(Messages(), c.out);
    }
}

// A lone press is held while a second button could still join it to make a chord. A PreFilter call
// with no event is a poll that delivers the held press once its time has passed.
TEST_F(InputEvents, AHeldPressIsDeliveredAfterAnEighthOfASecond)
{
    SetAppState(AppState::Playing);
    Input::PreFilter(&static_cast<const InputEvent&>(Button(kMsgLeftDown)));
    Input::PreFilter(nullptr);
    EXPECT_TRUE(g_dispatched.empty()) << "held while a chord may still come";
    // The real clock is moved one tick past an eighth of a second, the first reading at which the
    // held press is due.
    RealTime.SetTicks(RealTime.Now64() + uint64_t(AppTime::TicksPerSecond() / 8 + 1));
    Input::PreFilter(nullptr);
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{kMsgLeftDown}));
    Input::PreFilter(&static_cast<const InputEvent&>(Button(kMsgLeftUp)));
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{kMsgLeftDown, kMsgLeftUp}));
}

// Two quick clicks are read in one pass. The first press carries only the left button flag and the
// release carries no flags. The second press also carries the double-press flag.
TEST_F(InputEvents, QuickSecondLeftPressIsMarkedDouble)
{
    Input::Startup(nullptr, false);
    SetAppState(AppState::Playing);
    for (int i = 0; i < 2; ++i) {
        platform::SimulateMouseButton(0, true);
        platform::SimulateMouseButton(0, false);
    }
    Input::ReadMouse();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{kMsgLeftDown, kMsgLeftUp, kMsgLeftDown, kMsgLeftUp}));
    EXPECT_EQ(g_dispatched[0].flags, kFlagLeftButton);
    EXPECT_EQ(g_dispatched[1].flags, 0u);
    EXPECT_EQ(g_dispatched[2].flags, kFlagLeftButton | kFlagDoublePress);
}

// Buttons come as key presses and releases; a controller unplugged while a
// button is held and the stick pushed reads centred and lets the button go.
TEST_F(InputEvents, ControllerButtonsAndUnplugging)
{
    // The virtual pad must be attached before Startup, so that Startup finds exactly one
    // controller.
    platform::VirtualController pad;
    ASSERT_TRUE(pad.IsAttached());
    Input::Startup(nullptr, false);
    SetAppState(AppState::MainMenu);
    ASSERT_EQ(Input::ControllerCount(), 1);
    // Indexes outside 0 to count-1 are refused. Index 0, the only pad, is then selected for
    // ReadController.
    EXPECT_FALSE(Input::SelectController(1));
    EXPECT_FALSE(Input::SelectController(-1));
    ASSERT_TRUE(Input::SelectController(0));

    struct Step {
        const char* name;
        int x, y, button; // button -1: none held
        bool unplug;
        platform::ControllerState expected;
        std::vector<std::pair<uint32_t, uint32_t>> events; // message, key
    };
    // Controller button n arrives as key kControllerButtonKey + n. With these two keys, button 0
    // and button 2 can be told apart in the events.
    const uint32_t b0 = Input::kControllerButtonKey, b2 = Input::kControllerButtonKey + 2;
    // A full stick push reads as 1000 in either direction, and the third field is a bit mask of
    // the held buttons. Going from button 2 to button 0 gives both a press and a release.
    // Unplugging reads as all zero and releases the held button.
    const Step steps[] = {
        {"centred, nothing held", 0, 0, -1, false, {}, {}},
        {"button 2 pressed, stick pushed", 32767, 0, 2, false, {1000, 0, 1u << 2}, {{kMsgKeyDown, b2}}},
        {"still held: no repeat", 32767, 0, 2, false, {1000, 0, 1u << 2}, {}},
        {"button 0 instead", 0, -32767, 0, false, {0, -1000, 1u}, {{kMsgKeyDown, b0}, {kMsgKeyUp, b2}}},
        {"unplugged while held", 32767, 32767, 0, true, {}, {{kMsgKeyUp, b0}}},
        {"stays centred", 0, 0, -1, false, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        g_dispatched.clear();
        pad.SetStick(step.x, step.y);
        // All three buttons are set on every step, so exactly step.button is held and -1 leaves
        // none held.
        for (int b = 0; b < 3; ++b)
            pad.SetButton(b, b == step.button);
        if (step.unplug)
            pad.Unplug();
        EXPECT_EQ(Input::ReadController(), step.expected);
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        for (const InputEvent& e : g_dispatched)
            seen.emplace_back(e.message, e.scanCode);
        // Both lists are sorted, because one read may send its press and release in either order.
        std::sort(seen.begin(), seen.end());
        auto expected = step.events;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
}

// PollKeyPress reports whether a press other than Escape was waiting. Presses are not dispatched.
// Releases, Escape's included, pass on as key-up events.
TEST_F(InputEvents, PollKeyPressSkipsEscapeAndPassesReleasesOn)
{
    Input::Startup(nullptr, false);
    SetAppState(AppState::MainMenu);
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, bool>> keys; // scan code, down
        bool pressed;
        std::vector<uint32_t> released;
    };
    const Case cases[] = {
        {"nothing waiting", {}, false, {}},
        {"Escape alone is no press", {{1, true}, {1, false}}, false, {1}},
        {"a release, then a press", {{30, false}, {57, true}}, true, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_dispatched.clear();
        for (const auto& [key, down] : c.keys)
            platform::SimulateKey(key, down);
        EXPECT_EQ(Input::PollKeyPress(), c.pressed);
        std::vector<uint32_t> released;
        for (const InputEvent& e : g_dispatched) {
            EXPECT_EQ(e.message, kMsgKeyUp);
            released.push_back(e.scanCode);
        }
        EXPECT_EQ(released, c.released);
    }
}

TEST_F(InputEvents, PauseKeyStopsAndRestoresGameTime)
{
    SetAppState(AppState::Playing);
    AppTime::SetGameSpeed(0.5f);
    // The same key-down pauses the game and, sent again, unpauses it. The speed before the pause
    // (0.5) comes back, not the default of 1.
    Input::Dispatch(Key(kMsgKeyDown, 197));
    EXPECT_TRUE(Game::IsPaused());
    EXPECT_EQ(AppTime::GameSpeed(), 0.0f);
    Input::Dispatch(Key(kMsgKeyDown, 197));
    EXPECT_FALSE(Game::IsPaused());
    EXPECT_EQ(AppTime::GameSpeed(), 0.5f);
    // Game speed is global, so the default is put back for later tests.
    AppTime::SetGameSpeed(1.0f);
}

std::vector<std::string> g_printed;

// In a network game the game goes on for the other players: the pause key
// and the save and load keys change nothing, open nothing and say why, and
// the player stays in the match.
TEST_F(InputEvents, InANetworkGameThePauseSaveAndLoadKeysSayWhyTheyRefuse)
{
    // The refusal texts come from these string ids, so the test can compare the console's printed
    // lines as plain text.
    LoadGlobalStringTable({{234, "No pause"}, {235, "No save"}, {236, "No load"}});
    TextConsole::SetPrintObserver([](const char* text) { g_printed.push_back(text); });
    SetAppState(AppState::Playing);
    Network::Create();
    constexpr uint32_t kPause = 197, kF4 = 62, kF5 = 63, kF6 = 64, kF9 = 67;
    const struct {
        const char* key;
        uint32_t scan, flags;
        const char* said;
    } keys[] = {
        {"pause", kPause, 0, "No pause"},          {"Ctrl+F5, the save screen", kF5, kFlagCtrl, "No save"},
        {"Ctrl+F4, the load screen", kF4, kFlagCtrl, "No load"}, {"Ctrl+F6, the quick save", kF6, kFlagCtrl, "No save"},
        {"Ctrl+F9, the quick load", kF9, kFlagCtrl, "No load"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // The speed is set again for each row, so a key that paused or changed it shows up as a
        // speed other than 0.5.
        AppTime::SetGameSpeed(0.5f);
        g_printed.clear();
        Input::Dispatch(Key(kMsgKeyDown, k.scan, k.flags));
        // Each key must print exactly one line, its refusal, and nothing else.
        EXPECT_EQ(g_printed, std::vector<std::string>{k.said});
        EXPECT_FALSE(Game::IsPaused());
        EXPECT_EQ(AppTime::GameSpeed(), 0.5f);
        EXPECT_FALSE(MenuScreen::AnyOpen());
        EXPECT_TRUE(Network::IsActive());
    }
    // Network, print observer, string table and speed are global, and each is undone here for
    // later tests.
    Network::Shutdown();
    TextConsole::SetPrintObserver(nullptr);
    StringTable::Global().Free();
    AppTime::SetGameSpeed(1.0f);
}

// Enter or Space key-down, a left press or a middle press each move a start screen on by one
// state. A key-up, any other key or a button release leaves the state where it was.
TEST_F(InputEvents, StartScreensLeaveOnEnterSpaceOrAPress)
{
    struct Case {
        AppState from;
        InputEvent event;
        AppState to;
    };
    const Case cases[] = {
        {AppState::Logo, Key(kMsgKeyDown, kKeyEnter), AppState::Splash},
        {AppState::Splash, Key(kMsgKeyDown, kKeySpace), AppState::Title},
        {AppState::Title, Button(kMsgLeftDown), AppState::PleaseTrain},
        {AppState::PleaseTrain, Button(kMsgMiddleDown), AppState::MainMenu},
        {AppState::Logo, Key(kMsgKeyUp, kKeyEnter), AppState::Logo},
        {AppState::Logo, Key(kMsgKeyDown, 30), AppState::Logo},
        {AppState::Logo, Button(kMsgLeftUp), AppState::Logo},
    };
    for (const Case& c : cases) {
        // The state is set per case, because an earlier case may have moved it on.
        SetAppState(c.from);
        Input::Dispatch(c.event);
        EXPECT_EQ(CurrentAppState(), c.to) << "from " << int(c.from) << " message " << c.event.message;
    }
}

TEST_F(InputEvents, APressEndsTheBriefingForWhatFollowsIt)
{
    // mkdtemp makes the folder and fills in the Xs. Each script holds a long wait, so a briefing
    // stays active until input ends it.
    char name[] = "/tmp/trevok-briefing-XXXXXX";
    const std::filesystem::path root = mkdtemp(name);
    std::filesystem::create_directories(root / "scripts");
    for (const char* script : {"m.brf", "m.dbf", "gameover.brf"})
        std::ofstream(root / "scripts" / script) << "WAIT 100\n";
    // The start directory is saved before it is pointed at the temporary root, and it is restored
    // when the test ends.
    auto& dirs = app::DataDirectories::Global();
    const auto savedStart = dirs.StartDirectory();
    dirs.SetStartDirectory(root);
    dirs.SetPath(app::kScriptsDirectory, "scripts");
    Session::Names().script = "m.tvs";
    std::string called;
    // The two hooks record which follow-on ran: "session" for the first, "title" for the second.
    Briefing::GetHooks() = {[&] { called += "session"; }, [&] { called += "title"; }};
    struct Case {
        bool gameOver, briefing;
        InputEvent event;
        const char* called;
        bool stillActive;
    };
    // A press in a briefing starts the session. A game-over briefing goes to the title instead. A
    // press in a debriefing ends only the debriefing, so the briefing is then active and calls no
    // hook. A key-up does nothing.
    const Case cases[] = {
        {false, true, Key(kMsgKeyDown, kKeySpace), "session", false},
        {false, false, Button(kMsgLeftDown), "", true}, // the briefing follows its debriefing
        {true, true, Button(kMsgRightDown), "title", false},
        {false, true, Key(kMsgKeyUp, kKeySpace), "", true},
    };
    for (const Case& c : cases) {
        called.clear();
        Briefing::GameOver() = c.gameOver;
        Briefing::Enter(c.briefing);
        ASSERT_EQ(CurrentAppState(), AppState::Briefing);
        Input::Dispatch(c.event);
        EXPECT_EQ(called, c.called);
        EXPECT_EQ(Briefing::IsActive(), c.stillActive);
        // A briefing still open is left here, so the next case's Enter starts from none.
        if (Briefing::IsActive()) {
            EXPECT_FALSE(Briefing::IsDebriefing());
            Briefing::Leave(true);
        }
    }
    Briefing::GetHooks() = {};
    Session::Names() = {};
    dirs.SetPath(app::kScriptsDirectory, nullptr);
    dirs.SetStartDirectory(savedStart);
    std::filesystem::remove_all(root);
}

TEST_F(InputEvents, KeysThatEndTheProgram)
{
    struct Case {
        const char* name;
        AppState state;
        InputEvent event;
        int code; // 0: the program goes on
    };
    // Shift+Q in play ends with code 2 and Escape on the main menu ends with code 4. The same keys
    // without Shift, or on release, leave the program running.
    const Case cases[] = {
        {"Shift+Q in play", AppState::Playing, Key(kMsgKeyDown, 16, kFlagShift), 2},
        {"Q alone", AppState::Playing, Key(kMsgKeyDown, 16), 0},
        {"Escape on the main menu", AppState::MainMenu, Key(kMsgKeyDown, kKeyEscape), 4},
        {"Escape released on the main menu", AppState::MainMenu, Key(kMsgKeyUp, kKeyEscape), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAppState(c.state);
        int code = 0;
        try {
            Input::Dispatch(c.event);
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code);
    }
}

// REAL WAIT OR CLICK holds the script until a left click or Space in the
// game view, also with the player's controls off; Space typed into the
// open console is text, not a click.
TEST_F(InputEvents, AClickOrSpaceEndsAScriptsWaitForOne)
{
    SetAppState(AppState::Playing);
    const struct {
        const char* name;
        InputEvent press;
        bool controlsOff, consoleOpen, ends;
    } cases[] = {
        {"left click", InputEvent{kMsgLeftDown, 0, (50u << 16) | 60u, 0, 0, kFlagLeftButton}, false, false, true},
        {"space", Key(kMsgKeyDown, kKeySpace), false, false, true},
        {"space, controls off", Key(kMsgKeyDown, kKeySpace), true, false, true},
        {"left click, controls off", InputEvent{kMsgLeftDown, 0, 0, 0, 0, kFlagLeftButton}, true, false, true},
        {"space typed into the console", Key(kMsgKeyDown, kKeySpace), false, true, false},
        {"another key", Key(kMsgKeyDown, 30), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script and the named values are both cleared, so GONE can only come from this case's
        // script.
        CommandScript::Clear();
        NamedValueList::Global().Clear();
        // GONE appears only once the second line runs. Its presence after the input is what shows
        // that the wait ended.
        CommandScript::QueueLine("REAL WAIT OR CLICK 100");
        CommandScript::QueueLine("TOKEN GONE ON");
        // The first step starts the wait. The second proves the wait holds with no input, and the
        // assert below checks this.
        CommandScript::Step();  // the wait
        CommandScript::Step();  // held
        float unused = 0;
        ASSERT_FALSE(NamedValueList::Global().Get("GONE", unused));
        PlayerControlsOff = c.controlsOff;
        // The console is opened for the dispatch and closed again straight after, so later cases
        // start with it shut.
        if (c.consoleOpen)
            TextConsole::Toggle();
        Input::Dispatch(c.press);
        if (c.consoleOpen)
            TextConsole::Toggle();
        PlayerControlsOff = false;
        // The script only notices the ended wait on its next step.
        CommandScript::Step();
        EXPECT_EQ(NamedValueList::Global().Get("GONE", unused), c.ends);
    }
    CommandScript::Clear();
    SetAppState(AppState::None);
}

TEST_F(InputEvents, ControlsSwitchedOffKeepInputFromTheGameView)
{
    SetAppState(AppState::Playing);
    // The pointer is placed at (1, 1) first. The held-back move to (60, 50) would then show as a
    // changed x.
    Mouse::OnMove(1, 1, 0);
    PlayerControlsOff = true;
    // lparam carries y in its high 16 bits and x in its low 16 bits, so this is the point x 60, y
    // 50.
    Input::Dispatch(InputEvent{kMsgMouseMove, 0, (50u << 16) | 60u, 0, 0, 0});
    Input::Dispatch(InputEvent{kMsgLeftDown, 0, (50u << 16) | 60u, 0, 0, kFlagLeftButton});
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    EXPECT_EQ(x, 1) << "pointer input is held back";
    EXPECT_NO_THROW(Input::Dispatch(Key(kMsgKeyDown, 16, kFlagShift))) << "Shift+Q does not pass";
    PlayerControlsOff = false;
    // The same Shift+Q reaches the exit handler once the controls are back on. This shows it was
    // the switch that stopped it before.
    EXPECT_THROW(Input::Dispatch(Key(kMsgKeyDown, 16, kFlagShift)), ExitCalled);
}

TEST_F(InputEvents, PointerIsScaledOnceIntoModePixels)
{
    // A framed window twice the mode's size, 100 pixels from the corner.
    Screen::OnClientArea(100, 50, 1280, 960);
    // The window's real client rectangle replaces the made-up one below, so the pointer's client
    // position matches the window's.
    auto window = platform::Window::Create({"t", false, 1280, 960, false}, WindowProc);
    Input::Startup(window.get(), false);
    SetAppState(AppState::Playing);
    // The first read takes up the starting motion and its events are discarded, so the checks see
    // only the move that follows.
    platform::SimulateMouseMotion(0, 0); // sets the device's origin
    Input::ReadMouse();
    g_dispatched.clear();
    // The system pointer at client (640, 480) + the window's origin.
    int left = 0, top = 0, w = 0, h = 0;
    window->ClientRect(left, top, w, h);
    Screen::OnClientArea(left, top, 1280, 960);
    platform::SimulateMouseMotion(640, 480);
    platform::SimulateMouseButton(0, true);
    platform::SimulateMouseButton(0, false);
    Input::ReadMouse();
    ASSERT_FALSE(g_dispatched.empty());
    const InputEvent& move = g_dispatched.front();
    EXPECT_EQ(move.message, kMsgMouseMove);
    // Client 640 of 1280 wide gives 640 * 640 / 1280 = 320. Client 480 of 960 high gives 480 * 480
    // / 960 = 240.
    EXPECT_EQ(move.lparam & 0xFFFF, 320u);
    EXPECT_EQ(move.lparam >> 16, 240u);
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240) << "the game view must not scale the event again";
}

// A display mode changed under a still pointer: the cursor stands at once
// where the pointer is in the new mode's pixels, not where the old mode's
// numbers would put it, so the cursor is drawn under the pointer and the
// menus hit-test there before the mouse moves again.
TEST_F(InputEvents, TheCursorFollowsAModeChangeUnderAStillPointer)
{
    // Full screen: the mode is scaled into a 1280 x 960 window.
    App::CurrentMode() = {640, 480, 16, 0};
    // A flag of 0, not kModeWindowed, gives the full-screen case, in which the 640x480 mode is
    // scaled into the 1280x960 window.
    auto window = platform::Window::Create({"t", false, 1280, 960, false}, WindowProc);
    Input::Startup(window.get(), false);
    int left = 0, top = 0, w = 0, h = 0;
    window->ClientRect(left, top, w, h);
    Screen::OnClientArea(left, top, 1280, 960);
    platform::SimulateMouseMotion(0, 0);
    Input::ReadMouse();
    platform::SimulateMouseMotion(640, 480);
    Input::ReadMouse();
    // The pointer at client (640, 480) in a 1280x960 window is (320, 240) in 640x480 mode pixels.
    ASSERT_EQ(Input::CursorX(), 320);
    ASSERT_EQ(Input::CursorY(), 240);
    const struct {
        int width, height, x, y;
    } modes[] = {{1280, 960, 640, 480}, {800, 600, 400, 300}, {640, 480, 320, 240}};
    for (const auto& m : modes) {
        // SetDisplayMode returns a positive value on success. The cursor must already sit at the
        // new position with no further mouse read.
        ASSERT_GT(App::SetDisplayMode(m.width, m.height, 16, 0), 0);
        EXPECT_EQ(Input::CursorX(), m.x) << m.width;
        EXPECT_EQ(Input::CursorY(), m.y) << m.width;
    }
}

TEST_F(InputEvents, OneWheelNotchIsOneEvent)
{
    auto window = platform::Window::Create({"t", false, 640, 480, false}, WindowProc);
    Input::Startup(window.get(), false);
    SetAppState(AppState::MainMenu);
    platform::SimulateWheel(1);
    // A whole pass: the devices, then every waiting window message.
    Input::ReadKeyboard();
    Input::ReadMouse();
    // PeekMessage checks that a message waits before GetMessage takes it. A false GetMessage ends
    // the drain.
    while (platform::PeekMessage()) {
        platform::Message m;
        if (!platform::GetMessage(m))
            break;
        platform::DispatchMessage(m);
    }
    const auto wheels = std::count_if(g_dispatched.begin(), g_dispatched.end(),
                                      [](const InputEvent& e) { return e.message == kMsgWheel; });
    // The wheel can be seen both by the mouse reader and as a window message. Only one of the two
    // paths may send the notch on.
    ASSERT_EQ(wheels, 1);
    const InputEvent& e = *std::find_if(g_dispatched.begin(), g_dispatched.end(),
                                        [](const InputEvent& ev) { return ev.message == kMsgWheel; });
    // One notch is 120. It is carried both in wheelDelta and in the high 16 bits of wparam.
    EXPECT_EQ(e.wheelDelta, 120);
    EXPECT_EQ(e.wparam >> 16, 120u);
}

TEST_F(InputEvents, KeyboardReaderKeepsModifiersAndSkipsTheirEvents)
{
    Input::Startup(nullptr, false);
    SetAppState(AppState::Playing);
    platform::SimulateKey(42, true);  // left Shift
    platform::SimulateKey(29, true);  // left Ctrl
    platform::SimulateKey(30, true);  // A
    platform::SimulateKey(29, false);
    platform::SimulateKey(30, false);
    Input::ReadKeyboard();
    // Shift and Ctrl produce no events of their own but set flags on the other keys. A's release
    // comes after Ctrl's release, so it carries only Shift.
    ASSERT_EQ(g_dispatched.size(), 2u);
    EXPECT_EQ(g_dispatched[0], (InputEvent{kMsgKeyDown, 30, 0, 0, 30, kFlagShift | kFlagCtrl}));
    EXPECT_EQ(g_dispatched[1], (InputEvent{kMsgKeyUp, 30, 0, 0, 30, kFlagShift}));
}

TEST_F(InputEvents, RecordingStopsWhenTheBufferIsFull)
{
    Demo::Buffers& demo = Demo::Global();
    // Two places are left, so the two events below fill the buffer exactly.
    demo.count = Demo::kCapacity - 2;
    SetAppState(AppState::Recording);
    Input::Dispatch(Key(kMsgKeyDown, 31));
    // After the first event one place is still free, so recording goes on.
    EXPECT_EQ(CurrentAppState(), AppState::Recording);
    Input::Dispatch(Key(kMsgKeyUp, 31));
    EXPECT_EQ(demo.count, Demo::kCapacity);
    EXPECT_EQ(demo.events[Demo::kCapacity - 1], Key(kMsgKeyUp, 31)) << "the last place is still used";
    // Filling the last place ends recording and returns to play, with a console line that says
    // why.
    EXPECT_EQ(CurrentAppState(), AppState::Playing);
    const auto& lines = TextConsole::Get().lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Recording stopped. Buffer full.");
    // Recording has stopped, so this press is not stored and the count stays at capacity.
    Input::Dispatch(Key(kMsgKeyDown, 32));
    EXPECT_EQ(demo.count, Demo::kCapacity);
}

TEST_F(InputEvents, RecordedInputReplaysTheSameEventsAtTheirTimes)
{
    Demo::Buffers& demo = Demo::Global();
    demo.count = 0;
    SetAppState(AppState::Recording);
    const std::vector<InputEvent> input = {
        Key(kMsgKeyDown, 31), Key(kMsgKeyUp, 31), InputEvent{kMsgMouseMove, 0, (100u << 16) | 200u, 0, 0, 0},
        InputEvent{kMsgWheel, 120u << 16, 0, 120, 0, 0}, Key(kMsgKeyDown, 199, kFlagCtrl),
    };
    // Game time held still, one game second apart.
    const int64_t tps = AppTime::TicksPerSecond();
    // At speed zero, game time moves only through SetGameTime. The events are stamped at exactly 1
    // to 5 game seconds.
    AppTime::SetGameSpeed(0.0f);
    std::vector<float> times;
    for (size_t i = 0; i < input.size(); ++i) {
        AppTime::SetGameTime(int64_t(i + 1) * tps);
        times.push_back(AppTime::GameSeconds());
        Input::Dispatch(input[i]);
    }
    ASSERT_EQ(demo.count, input.size());
    // Times are compared as bit patterns, so the float stamps must match exactly and not merely be
    // close.
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(demo.times[i]), std::bit_cast<uint32_t>(times[i])) << i;

    // The process id keeps the names of test runs that happen at the same time apart.
    const std::string path = "/tmp/tvdemo-replay-" + std::to_string(getpid()) + ".dem";
    std::string error;
    ASSERT_TRUE(Demo::SaveFrom(demo, {"training_level.tvs", ""}, path, error)) << error;
    demo.count = 0;
    SetAppState(AppState::Playing);
    ASSERT_TRUE(Demo::LoadFile(path.c_str()));
    std::filesystem::remove(path);
    EXPECT_EQ(CurrentAppState(), AppState::Playback);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(demo.times[i]), std::bit_cast<uint32_t>(times[i]));

    // Game time just past the third event: the first three replay, in
    // order; the rest wait for their time.
    g_dispatched.clear();
    int code = 0;
    // times[2] is 3 s, so game time is set to 3.5 s. The events at 1, 2 and 3 s are due, and those
    // at 4 and 5 s are not.
    AppTime::SetGameTime(int64_t(double(times[2] + 0.5f) * double(tps)));
    ASSERT_TRUE(MainLoop::Pass(code));
    EXPECT_EQ(g_dispatched, std::vector<InputEvent>(input.begin(), input.begin() + 3));
    EXPECT_EQ(CurrentAppState(), AppState::Playback);
    // The replayed move's lparam is (100 << 16) | 200, so x is 200 and y is 100.
    EXPECT_EQ(Input::CursorX(), 200);
    EXPECT_EQ(Input::CursorY(), 100) << "a replayed move places the cursor";

    // At 100 s every stamp has passed. All five events replay, and playback hands back to play.
    AppTime::SetGameTime(100 * tps);
    ASSERT_TRUE(MainLoop::Pass(code));
    EXPECT_EQ(g_dispatched, input);
    EXPECT_EQ(CurrentAppState(), AppState::Playing) << "playback ends in play";
    AppTime::SetGameSpeed(1.0f);
}

} // namespace

namespace {

TEST_F(InputEvents, AClickClosesTheConsoleOnlyAboveItsLowerEdge)
{
    SetAppState(AppState::Playing);
    struct Case {
        // With the lower edge halfway down a 480-pixel mode, the edge sits at y 240. 239 is the
        // last row that closes the console, and 240 is the first that leaves it open.
        uint32_t y;     // mode pixels of 480
        int modeAfter;  // 1 closed, 0 still open
    } cases[] = {{100, 1}, {239, 1}, {240, 0}, {400, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        TextConsole::Get().displayMode = 0;
        TextConsole::Get().slidePosition = -0.5f; // the lower edge halfway down
        Input::Dispatch(InputEvent{kMsgLeftDown, 0, (c.y << 16) | 60u, 0, 0, kFlagLeftButton});
        EXPECT_EQ(TextConsole::Get().displayMode, c.modeAfter);
    }
}

// On the menus a press chooses the highlighted row unless it closes the
// console: while a message shows, a click on its strip closes it and a
// click on a row below chooses the row at once.
TEST_F(InputEvents, AMenuRowClickedBelowAConsoleMessageIsChosen)
{
    LoadGlobalStringTable({{228, "Single player"}, {229, "Multiplayer"}, {230, "Options"}, {231, "Quit"}});
    FrontEnd::BuildScreens();
    const struct {
        uint32_t y;     // mode pixels of 480
        int screen;     // the front end's screen after the click
        int modeAfter;  // 1 the console closed, 2 its message still shows
    } cases[] = {{100, FrontEnd::kMain, 1}, {400, FrontEnd::kOptions, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        FrontEnd::Enter();
        // Row 2 is the one that opens the options screen when chosen.
        FrontEnd::CurrentState().highlight = 2; // options
        TextConsole::Get().displayMode = 2; // a printed message, shown for a while
        TextConsole::Get().slidePosition = -0.5f; // the strip's lower edge halfway down
        Input::Dispatch(InputEvent{kMsgLeftDown, 0, (c.y << 16) | 60u, 0, 0, kFlagLeftButton});
        EXPECT_EQ(FrontEnd::CurrentState().screen, c.screen);
        EXPECT_EQ(TextConsole::Get().displayMode, c.modeAfter);
    }
    FrontEnd::Shutdown();
    SetAppState(AppState::None);
    StringTable::Global().Free();
}

} // namespace
