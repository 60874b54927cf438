/*
 * Reads the keyboard, mouse and selected game controller through platform devices, turns their
 * buffered records into InputEvents and routes each one according to the application state.
 * ReadKeyboard, ReadMouse and ReadController pass events through Emit into PreFilter. PreFilter
 * holds a left or right press briefly so that both buttons pressed together become one middle
 * press, then hands events to Dispatch, which sends them to the start screens, game view, main
 * menu, high scores, video or briefing. The readers share a modifier word (Ctrl, Shift, mouse
 * buttons), which rides in every event's flags, and a cursor position in display-mode pixels.
 * Startup must run before any read, and Shutdown releases the devices and the mode-change hook.
 */
#include "shell/input.h"

#include "app/app_state.h"
#include "app/directories.h"
#include "shell/application.h"
#include "app/app_time.h"
#include "app/demo.h"
#include "app/display_mode.h"
#include "shell/engine_calls.h"
#include "shell/screen.h"
#include "shell/trace.h"
#include "app/string_table.h"
#include "console/console.h"
#include "effects/shadows.h"
#include "media/video_texture.h"
#include "platform/input.h"
#include "platform/input_controller.h"
#include "platform/window.h"
#include "session/save_slots.h"
#include "ui/key_config.h"
#include "ui/menu_screen.h"
#include "ui/briefing.h"
#include "ui/front_end.h"
#include "ui/hiscore_screen.h"
#include "ui/mouse.h"
#include "ui/still_screens.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Input {

// A click above the console's lower edge closes it.
float PointerFraction(int y)
{
    // The result is y over the mode height: y=120 at height 480 gives 0.25. A zero height gives
    // 1.0, the bottom edge.
    const int h = App::CurrentMode().height;
    return h > 0 ? float(y) / float(h) : 1.0f;
}

namespace {

// Record counts: each device's buffer size at creation, and the room ReadRecords gives its array.
constexpr uint32_t kKeyboardBuffer = 32;
constexpr uint32_t kMouseBuffer = 30;
// Compared against the difference between two left presses' record timestamps.
constexpr uint32_t kDoublePressMs = 200;

std::unique_ptr<platform::InputDevice> g_keyboard;
std::unique_ptr<platform::InputDevice> g_mouse;
std::vector<std::unique_ptr<platform::GameController>> g_controllers;
int g_selectedController = -1;
// Button bits from the last ReadController, XORed with the new ones to find which buttons changed.
uint32_t g_controllerButtons = 0; // last buttons read, for the press and release edges
uint32_t g_modifiers = 0;
// Cursor in display-mode pixels, packed into each mouse event's lparam.
int g_cursorX = 320, g_cursorY = 240;
// The system pointer's last screen position, kept when GetCursorPos fails.
int g_lastScreenX = 320, g_lastScreenY = 240;
int32_t g_wheel = 0;
// Raw axis deltas summed since the last TakePointerMotion.
int32_t g_motionX = 0, g_motionY = 0; // movement not yet taken
uint32_t g_lastLeftPress = 0;
// No double-press flag can be set until one left press has been seen.
bool g_hadLeftPress = false;
DispatchObserver g_observer = nullptr;

// held is a left or right press kept back for up to an eighth of a second to see whether the other
// button follows. chord counts the buttons of a chord still down, and a middle release goes out
// when it reaches 0.
struct Filter {
    InputEvent held{};
    bool holding = false;
    uint32_t heldAt = 0;
    int chord = 0;
} g_filter;

// x goes in the low 16 bits and y in the high 16, each masked: (320,240) packs to 0x00F00140.
// GameView and the menus unpack it with the same mask and shift.
uint32_t PackPoint(int x, int y) { return (uint32_t(x) & 0xFFFFu) | ((uint32_t(y) & 0xFFFFu) << 16); }

void Emit(uint32_t message, uint32_t wparam, uint32_t lparam, int32_t delta, uint32_t scan, uint32_t flags)
{
    const InputEvent e{message, wparam, lparam, delta, scan, flags};
    // Every emitted event goes through PreFilter rather than straight to Dispatch, so button
    // chords can be caught.
    PreFilter(&e);
}

// The system pointer in display-mode pixels (the last known place when the
// system has none).
void CursorFromSystem()
{
    // Starts from the last known place, so a failed system query leaves the cursor where it was.
    int sx = g_lastScreenX, sy = g_lastScreenY;
    if (platform::GetCursorPos(sx, sy)) {
        g_lastScreenX = sx;
        g_lastScreenY = sy;
    }
    Screen::ToModePixels(sx, sy, g_cursorX, g_cursorY);
}

bool IsPress(uint32_t m) { return m == kMsgLeftDown || m == kMsgRightDown || m == kMsgMiddleDown; }

void GameViewKey(const InputEvent& e)
{
    // A closing save screen takes no keys: Ctrl+F4 right after a save opens the load screen.
    const bool nameRecord = SaveScreen::HasNameRecord();
    const bool listRecord = SaveScreen::HasListRecord();
    // While either save-screen record exists, key-downs go only to the save screen, and the return
    // below stops them there.
    if (e.message == kMsgKeyDown && (nameRecord || listRecord))
        SaveScreen::OnKey(e);
    // The load screen takes a typed name as the save screen does: its keys
    // going on to the game as well would act twice (Escape reopening the
    // menu the name field just opened, letters giving orders).
    if (nameRecord || listRecord)
        return;
    // The open console takes every key first. The menu is offered only key-downs, and anything
    // else reaches Game::OnKey, key-ups included.
    if (TextConsole::IsOpen())
        TextConsole::HandleKey(e);
    else if (e.message != kMsgKeyDown || !MenuScreen::OnMenuKey(e.scanCode))
        Game::OnKey(e);
}

// A left click, or Space while no text is being typed, ends a script's
// wait for one; that press does nothing else.
bool EndsAClickWait(const InputEvent& e)
{
    // Space counts as a click only when no name or console line is being typed, or a typed space
    // would end the wait.
    const bool typing = TextConsole::IsOpen() || SaveScreen::HasNameRecord() || MenuScreen::TakesTypedName();
    const bool press = e.message == kMsgLeftDown || (e.message == kMsgKeyDown && e.scanCode == kKeySpace && !typing);
    // NotifyClick is asked only for a press, and its answer decides whether that press is spent.
    return press && CommandScript::NotifyClick();
}

void GameView(const InputEvent& e)
{
    // Also while the player's controls are off: a scripted scene waits so.
    if (EndsAClickWait(e))
        return;
    // With controls off, only Escape and the next-squad-member key-downs get through; mouse moves
    // and clicks are dropped.
    if (PlayerControlsOff) {
        if (e.message != kMsgKeyDown)
            return;
        if (e.scanCode != kKeyEscape && e.scanCode != KeyBindings::Key(KeyBindings::kNextSquadMember))
            return;
    }
    // The reader already put the pointer in display-mode pixels.
    const int x = static_cast<int>(e.lparam & 0xFFFF);
    const int y = static_cast<int>(e.lparam >> 16);
    // Snapshots taken before handling, compared afterwards for the trace lines below.
    const bool typing = MenuScreen::TakesTypedName();
    const std::string typed = SaveScreen::Name().Text();
    switch (e.message) {
    case kMsgNcMouseMove:
    // Moves use the cursor read from the system, not the event's packed point.
    case kMsgMouseMove: Mouse::OnMove(g_cursorX, g_cursorY, e.flags); break;
    case kMsgKeyDown:
    case kMsgKeyUp: GameViewKey(e); break;
    case kMsgLeftDown:
        // While the console is slid out at all, a click within its strip only closes it.
        if (TextConsole::Get().slidePosition > -1.0f && TextConsole::CloseOnClick(PointerFraction(y)))
            break;
        Mouse::OnLeftDown(x, y, e.flags);
        break;
    case kMsgLeftUp: Mouse::OnLeftUp(x, y, e.flags); break;
    case kMsgLeftDoubleClick: Mouse::OnLeftDoubleClick(x, y, e.flags); break;
    case kMsgRightDown: Mouse::OnRightDown(x, y, e.flags); break;
    case kMsgRightUp: Mouse::OnRightUp(x, y, e.flags); break;
    case kMsgMiddleDown: Mouse::OnMiddleDown(x, y, e.flags); break;
    case kMsgMiddleUp: Mouse::OnMiddleUp(x, y, e.flags); break;
    case kMsgWheel: Mouse::OnWheel(e.wheelDelta); break;
    default: break;
    }
    // Each step a player from outside can wait for before the next key or
    // click: a name field opening or closing, a name typed or chosen.
    if (MenuScreen::TakesTypedName() != typing)
        Trace("screen: %s", typing ? "name closed" : "name open");
    else if (typing && SaveScreen::Name().Text() != typed)
        Trace("screen: name \"%s\"", SaveScreen::Name().Text().c_str());
}

} // namespace

// Each start screen leads to the next: Logo, Splash, then the intro video or Title, then the
// training reminder, then the front end. Other states do nothing.
void AdvanceStartScreen()
{
    switch (CurrentAppState()) {
    case AppState::Logo: LogoScreen::Leave(); SplashScreen::Enter(); break;
    case AppState::Splash:
        SplashScreen::Leave();
        // The intro video comes before the title screen; without one the
        // title screen follows at once.
        if (!IntroVideo::Start())
            TitleScreen::Enter();
        break;
    case AppState::Title: TitleScreen::Leave(); TrainingReminder::Enter(); break;
    case AppState::PleaseTrain: TrainingReminder::Leave(); FrontEnd::Enter(); break;
    default: break;
    }
}

uint32_t& ModifierWord() { return g_modifiers; }
int& CursorX() { return g_cursorX; }
// Hands over the raw motion summed since the last call and zeroes it, so each movement is taken
// once.
void TakePointerMotion(float& dx, float& dy)
{
    dx = float(g_motionX);
    dy = float(g_motionY);
    g_motionX = g_motionY = 0;
}
int& CursorY() { return g_cursorY; }
void SetDispatchObserver(DispatchObserver observer) { g_observer = observer; }

// Drops a held press without dispatching it and clears the chord count.
void ResetFilter() { g_filter = Filter{}; }

void RunKeyMacrosFor(uint32_t key)
{
    // A copy: a bound line may itself BIND and change the list.
    const auto macros = TextConsole::Get().macros;
    // Runs every macro bound to this key, in list order.
    for (const auto& macro : macros) {
        if (macro.key == key)
            TextConsole::ExecuteAtFullAccess(macro.line.c_str(), {LineSource::KeyBinding, {}, 0});
    }
}

// The keyboard is required. The mouse may fail to be created, and controllers are only listed;
// none is acquired until SelectController.
bool Startup(platform::Window* window, bool exclusiveMouse)
{
    g_modifiers = 0;
    g_wheel = 0;
    g_hadLeftPress = false;
    g_keyboard = platform::InputDevice::Create(platform::InputDevice::Kind::Keyboard, window, kKeyboardBuffer, false);
    if (!g_keyboard)
        return false;
    g_keyboard->Acquire();
    g_controllers = platform::GameController::EnumerateAttached(platform::kMaxControllers);
    g_selectedController = -1;
    g_controllerButtons = 0;
    g_mouse = platform::InputDevice::Create(platform::InputDevice::Kind::Mouse, window, kMouseBuffer, exclusiveMouse);
    if (g_mouse)
        g_mouse->Acquire();
    // After a display-mode change the cursor is mapped again into the new mode's pixels.
    App::ModeHooks().modeChanged = FollowDisplayChange;
    return true;
}

void Shutdown()
{
    // The selected controller is released before the list holding it is cleared.
    if (g_selectedController >= 0)
        g_controllers[size_t(g_selectedController)]->Unacquire();
    if (g_keyboard)
        g_keyboard->Unacquire();
    if (g_mouse)
        g_mouse->Unacquire();
    g_keyboard.reset();
    g_mouse.reset();
    g_controllers.clear();
    g_selectedController = -1;
    App::ModeHooks().modeChanged = nullptr;
}

void FollowDisplayChange()
{
    CursorFromSystem();
    EngineCalls::SetPreviewScreenPosition(g_cursorX, g_cursorY);
}

int ControllerCount() { return static_cast<int>(g_controllers.size()); }

bool SelectController(int index)
{
    // An index out of range leaves the current selection as it was.
    if (index < 0 || index >= ControllerCount())
        return false;
    if (g_selectedController >= 0)
        g_controllers[size_t(g_selectedController)]->Unacquire();
    g_selectedController = index;
    // With the remembered buttons cleared, buttons already held on the new controller send
    // key-downs on its first read.
    g_controllerButtons = 0;
    g_controllers[size_t(index)]->Acquire();
    return true;
}

platform::ControllerState ReadController()
{
    platform::ControllerState state;
    if (g_selectedController < 0)
        return state;
    // A controller that is gone reads as centred and releases what it held.
    g_controllers[size_t(g_selectedController)]->Poll(state);
    // Old 0b0101 and new 0b0110 give changed 0b0011: button 0 sends a key-up and button 1 a
    // key-down.
    const uint32_t changed = state.buttons ^ g_controllerButtons;
    for (uint32_t b = 0; b < uint32_t(platform::kControllerButtons); ++b) {
        if (!(changed & (1u << b)))
            continue;
        // Each button becomes a key code past kControllerButtonKey, carried as both wparam and
        // scan code.
        const uint32_t key = kControllerButtonKey + b;
        Emit((state.buttons & (1u << b)) ? kMsgKeyDown : kMsgKeyUp, key, 0, 0, key, g_modifiers);
    }
    g_controllerButtons = state.buttons;
    return state;
}

namespace {
// A device's buffered records: none without the device or where the read
// fails (`ok` false).
template <uint32_t Room> struct DeviceRecords {
    platform::DeviceRecord records[Room];
    uint32_t count = 0;
    bool ok = false;
    // begin and end cover only the count read, so a range-for skips the unused room.
    const platform::DeviceRecord* begin() const { return records; }
    const platform::DeviceRecord* end() const { return records + count; }
};

// With `reacquire`, a device lost to another window is acquired again and
// read once more.
template <uint32_t Room> DeviceRecords<Room> ReadRecords(platform::InputDevice* device, bool reacquire)
{
    DeviceRecords<Room> read;
    if (!device)
        return read;
    // count goes in as the room and comes back as the number of records read, so it is reset
    // before the retry.
    uint32_t count = Room;
    platform::DeviceResult result = device->GetData(read.records, count);
    if (reacquire && result == platform::DeviceResult::InputLost) {
        device->Acquire();
        count = Room;
        result = device->GetData(read.records, count);
    }
    read.ok = result == platform::DeviceResult::Ok;
    // A failed read yields no records, and loops over it do nothing.
    read.count = read.ok ? count : 0;
    return read;
}
} // namespace

// Reads without reacquiring. Any press other than Escape returns true at once, and records after
// it in the same read go unhandled. Releases go through PreFilter so that keys do not stay down in
// the game.
bool PollKeyPress()
{
    for (const platform::DeviceRecord& record : ReadRecords<kKeyboardBuffer>(g_keyboard.get(), false)) {
        const uint32_t key = record.offset;
        if (record.data & platform::kKeyPressed) {
            if (key != kEscapeKey)
                return true;
            continue;
        }
        const InputEvent up{kMsgKeyUp, key, 0, 0, key, g_modifiers};
        PreFilter(&up);
    }
    return false;
}

namespace {
// The wait's keys pressed since they were last asked for.
bool g_cancelPressed = false, g_goOnPressed = false;

// Pumps platform events first so the keyboard buffer is filled; the flags stay set until a Poll
// function takes them.
void PollWaitKeys()
{
    platform::PumpEvents();
    for (const platform::DeviceRecord& record : ReadRecords<kKeyboardBuffer>(g_keyboard.get(), false)) {
        if (!(record.data & platform::kKeyPressed))
            continue;
        g_cancelPressed = g_cancelPressed || record.offset == kEscapeKey;
        g_goOnPressed = g_goOnPressed || record.offset == kKeySpace;
    }
}
} // namespace

bool PollCancelKey()
{
    PollWaitKeys();
    // Returns the flag and clears it, so one press answers one poll.
    return std::exchange(g_cancelPressed, false);
}

bool PollGoOnKey()
{
    PollWaitKeys();
    return std::exchange(g_goOnPressed, false);
}

void AcquireMouse()
{
    // Clears every modifier bit, mouse buttons included, before the mouse is taken again.
    g_modifiers = 0;
    if (g_mouse)
        g_mouse->Acquire();
}

void AcquireKeyboard()
{
    if (g_keyboard)
        g_keyboard->Acquire();
}

void UnacquireMouse()
{
    if (g_mouse)
        g_mouse->Unacquire();
}

// Stores the given screen point as the last known one, reads the wheel's position from the device
// state, then maps the cursor, preferring the system pointer.
void ReadMouseState(int x, int y)
{
    g_lastScreenX = x;
    g_lastScreenY = y;
    if (g_mouse)
        g_wheel = g_mouse->GetMouseState().z;
    CursorFromSystem();
}


void ReadKeyboard()
{
    // A wait's keys count only within that wait.
    g_cancelPressed = g_goOnPressed = false;
    for (const platform::DeviceRecord& record : ReadRecords<kKeyboardBuffer>(g_keyboard.get(), true)) {
        const uint32_t key = record.offset;
        const bool down = (record.data & platform::kKeyPressed) != 0;
        // Ctrl and Shift only change the modifier word and never become events. Left and right
        // share one flag, so releasing either one clears it.
        if (key == 29 || key == 157) { // Ctrl
            g_modifiers = down ? (g_modifiers | kFlagCtrl) : (g_modifiers & ~kFlagCtrl);
            continue;
        }
        if (key == 42 || key == 54) { // Shift
            g_modifiers = down ? (g_modifiers | kFlagShift) : (g_modifiers & ~kFlagShift);
            continue;
        }
        if (key == 183) { // SysRq: a screenshot on release, into the dumps folder
            if (!down)
                EngineCalls::SaveScreenshot(Application::DataFolder(app::kDumpsDirectory));
            continue;
        }
        // The modifier word at this record travels in the event's flags.
        Emit(down ? kMsgKeyDown : kMsgKeyUp, key, 0, 0, key, g_modifiers);
    }
}

void ReadMouse()
{
    // A failed read returns before the preview position is updated.
    const auto read = ReadRecords<kMouseBuffer>(g_mouse.get(), true);
    if (!read.ok)
        return;
    for (const platform::DeviceRecord& r : read) {
        const bool down = (r.data & platform::kKeyPressed) != 0;
        switch (r.offset) {
        case platform::kMouseAxisX:
        case platform::kMouseAxisY:
            (r.offset == platform::kMouseAxisX ? g_motionX : g_motionY) += static_cast<int32_t>(r.data);
            CursorFromSystem();
            Emit(kMsgMouseMove, 0, PackPoint(g_cursorX, g_cursorY), 0, 0, g_modifiers);
            break;
        case platform::kMouseAxisZ: {
            const int32_t delta = static_cast<int32_t>(r.data);
            g_wheel += delta;
            // The delta is sent twice: in the high 16 bits of wparam and in the wheelDelta field.
            Emit(kMsgWheel, uint32_t(delta) << 16, PackPoint(g_cursorX, g_cursorY), delta, 0, g_modifiers);
            break;
        }
        case platform::kMouseButton0: {
            if (down) {
                g_modifiers |= kFlagLeftButton;
                uint32_t flags = g_modifiers;
                // Unsigned difference of timestamps: presses at 1000 and 1150 differ by 150, under
                // 200, so the second is flagged. The first press ever is never flagged.
                if (g_hadLeftPress && r.timeStamp - g_lastLeftPress < kDoublePressMs)
                    flags |= kFlagDoublePress;
                // The double-press flag goes only on this event, never into the modifier word.
                g_hadLeftPress = true;
                g_lastLeftPress = r.timeStamp;
                Emit(kMsgLeftDown, 0, PackPoint(g_cursorX, g_cursorY), 0, 0, flags);
            } else {
                g_modifiers &= ~kFlagLeftButton;
                Emit(kMsgLeftUp, 0, PackPoint(g_cursorX, g_cursorY), 0, 0, g_modifiers);
            }
            break;
        }
        case platform::kMouseButton1:
            g_modifiers = down ? (g_modifiers | kFlagRightButton) : (g_modifiers & ~kFlagRightButton);
            Emit(down ? kMsgRightDown : kMsgRightUp, 0, PackPoint(g_cursorX, g_cursorY), 0, 0, g_modifiers);
            break;
        case platform::kMouseButton2:
            g_modifiers = down ? (g_modifiers | kFlagMiddleButton) : (g_modifiers & ~kFlagMiddleButton);
            Emit(down ? kMsgMiddleDown : kMsgMiddleUp, 0, PackPoint(g_cursorX, g_cursorY), 0, 0, g_modifiers);
            break;
        default:
            break;
        }
    }
    // Updated once after the whole batch rather than per record.
    EngineCalls::SetPreviewScreenPosition(g_cursorX, g_cursorY);
}

// A held press older than TicksPerSecond/8 is always sent out first. A null event only does that
// timing out and brings the chord count back in line with the buttons still down.
void PreFilter(const InputEvent* event)
{
    Filter& f = g_filter;
    const auto now = static_cast<uint32_t>(AppTime::RealNow());
    // Unsigned 32-bit subtraction keeps the age right when the clock wraps.
    if (f.holding && int64_t(uint32_t(now - f.heldAt)) > AppTime::TicksPerSecond() / 8) {
        f.holding = false;
        Dispatch(f.held);
    }
    if (!event) {
        if (f.chord != 0) {
            f.chord = ((g_modifiers & kFlagLeftButton) ? 1 : 0) + ((g_modifiers & kFlagRightButton) ? 1 : 0);
        }
        return;
    }
    const uint32_t m = event->message;
    if (m == kMsgLeftDown || m == kMsgRightDown) {
        // Chord 1 means one chord button is still down; pressing the other again restores the
        // chord without any event.
        if (f.chord == 1) {
            f.chord = 2;
            return;
        }
        f.chord = 0;
        if (f.holding) {
            // The same button pressed again while held: the earlier press is sent and the new one
            // held.
            if (f.held.message == m) {
                const InputEvent previous = f.held;
                f.held = *event;
                f.heldAt = now;
                Dispatch(previous);
            } else {
                // Left held, then right within the window, gives one middle press. Chord 2 means
                // two releases are expected.
                InputEvent middle = *event;
                middle.message = kMsgMiddleDown;
                f.holding = false;
                f.chord = 2;
                Dispatch(middle);
            }
            return;
        }
        f.held = *event;
        f.holding = true;
        f.heldAt = now;
        return;
    }
    if (m == kMsgLeftUp || m == kMsgRightUp) {
        if (f.chord != 0) {
            // Releasing left takes the chord to 1 and sends nothing; releasing right then takes it
            // to 0 and sends the middle release.
            if (--f.chord == 0) {
                InputEvent middle = *event;
                middle.message = kMsgMiddleUp;
                Dispatch(middle);
            }
            return;
        }
        // A release before the timeout sends the held press first, so the down always precedes its
        // up.
        if (f.holding) {
            f.holding = false;
            Dispatch(f.held);
        }
        Dispatch(*event);
        return;
    }
    // Moves, keys, wheel and middle-button events pass straight through.
    Dispatch(*event);
}

void Dispatch(const InputEvent& e)
{
    // The observer sees every event before any state handles it.
    if (g_observer)
        g_observer(e);
    switch (CurrentAppState()) {
    case AppState::Title:
    case AppState::Splash:
    case AppState::PleaseTrain:
    case AppState::Logo:
        // Enter, Space or any mouse press advances a start screen one step.
        if ((e.message == kMsgKeyDown && (e.scanCode == kKeyEnter || e.scanCode == kKeySpace)) || IsPress(e.message))
            AdvanceStartScreen();
        break;
    case AppState::Recording:
        // When the demo buffer is full, recording stops, but the event is still handled by the
        // game view.
        if (!Demo::Record(Demo::Global(), e, AppTime::GameSeconds())) {
            SetAppState(AppState::Playing);
            TextConsole::Print("Recording stopped. Buffer full.");
        }
        GameView(e);
        break;
    case AppState::Playing:
    case AppState::Playback:
        GameView(e);
        break;
    case AppState::MainMenu: {
        const FrontEnd::State& state = FrontEnd::CurrentState();
        // The values are copied because state is a reference and shows the menu after the input
        // has been handled.
        const int screen = state.screen, highlight = state.highlight;
        const bool capturing = state.capturing;
        const uint32_t shadowMode = ShadowMode;
        if (TextConsole::IsOpen())
            TextConsole::HandleKey(e);
        else
            MainMenu::OnInput(e);
        FrontEnd::ResetIdleTimer();
        // Once the input has left the menu, nothing is traced.
        if (CurrentAppState() != AppState::MainMenu)
            break;
        // Each step a player from outside can wait for before the next key.
        if (state.screen != screen)
            Trace("menu: screen %d", state.screen);
        else if (state.highlight != highlight && !state.followPointer)
            Trace("menu: highlight %d", state.highlight);
        if (state.capturing != capturing)
            Trace("menu: %s", state.capturing ? "waiting for a key" : "key taken");
        if (ShadowMode != shadowMode)
            Trace("menu: shadow mode %u", static_cast<unsigned>(ShadowMode));
        break;
    }
    case AppState::HighScores:
        if (TextConsole::IsOpen())
            TextConsole::HandleKey(e);
        else
            HighScores::OnInput(e);
        break;
    case AppState::Video:
        Video::OnInput(e);
        break;
    case AppState::Briefing:
        if (e.message == kMsgKeyDown || IsPress(e.message))
            Briefing::Skip();
        break;
    default:
        break;
    }
}

} // namespace Input

namespace MainMenu {

void OnInput(const InputEvent& e)
{
    if (e.message == kMsgKeyDown) {
        const uint32_t key = e.scanCode;
        // Escape is handled first, even while a key is being captured; the capture takes every
        // other key, Enter included.
        if (key == kKeyEscape)
            FrontEnd::OnEscape();
        else if (FrontEnd::IsCapturingKey())
            FrontEnd::OnKey(key, e.flags);
        else if (key == kKeyEnter)
            FrontEnd::Choose();
        else if (key == KeyBindings::Key(KeyBindings::kUp))
            FrontEnd::HighlightPrevious();
        else if (key == KeyBindings::Key(KeyBindings::kDown))
            FrontEnd::HighlightNext();
        else if (key == TextConsole::Get().consoleKey && (e.flags & kFlagShift))
            TextConsole::Toggle();
        else
            Input::RunKeyMacrosFor(key);
    } else if (e.message == kMsgLeftDown || e.message == kMsgRightDown || e.message == kMsgMiddleDown) {
        // While a message shows, only a click on its strip is spent closing it.
        if (!(TextConsole::Get().slidePosition > -1.0f &&
              TextConsole::CloseOnClick(Input::PointerFraction(int(e.lparam >> 16)))))
            FrontEnd::Choose();
    } else if (e.message == kMsgWheel) {
        // A downward wheel turn moves like the down key, and any other turn like the up key.
        if (e.wheelDelta < 0)
            FrontEnd::OnDownKey();
        else
            FrontEnd::OnUpKey();
    }
}

} // namespace MainMenu

namespace HighScores {

void OnInput(const InputEvent& e)
{
    const bool press = e.message == kMsgLeftDown || e.message == kMsgRightDown || e.message == kMsgMiddleDown;
    // A press that closes the console's message does nothing else.
    if (press && TextConsole::Get().slidePosition > -1.0f &&
        TextConsole::CloseOnClick(Input::PointerFraction(int(e.lparam >> 16))))
        return;
    // Enter, Space or any mouse press leaves the high scores for the front end.
    if ((e.message == kMsgKeyDown && (e.scanCode == kKeyEnter || e.scanCode == kKeySpace)) || press) {
        HiscoreScreen::Leave();
        FrontEnd::Enter();
    } else if (e.message == kMsgKeyDown) {
        if (e.scanCode == TextConsole::Get().consoleKey && (e.flags & kFlagShift))
            TextConsole::Toggle();
        else
            Input::RunKeyMacrosFor(e.scanCode);
    }
}

} // namespace HighScores

namespace Video {

void OnInput(const InputEvent& e)
{
    const bool press = e.message == kMsgLeftDown || e.message == kMsgRightDown || e.message == kMsgMiddleDown;
    // Enter, Space or any mouse press cuts the intro video and goes to the title screen.
    if ((e.message == kMsgKeyDown && (e.scanCode == kKeyEnter || e.scanCode == kKeySpace)) || press) {
        IntroVideo::Stop();
        TitleScreen::Enter();
    }
}

} // namespace Video
