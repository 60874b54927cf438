/*
 * Runs the game's front-end menu: a set of fixed screens of menu rows with a ring of scroll and
 * back buttons, drawn over a background image with the menu models and music. Enter builds the
 * screens once, fills the mission, key and display lists and loads resources; Frame then hit-tests
 * the pointer, steps glows and reveals, draws, and reverts an unconfirmed display mode; Choose,
 * the key handlers and GoToScreen move between screens; Leave writes the key file and applies
 * display changes that were put off. The state lives in file-scope globals (g_state, g_screens,
 * the mode and device lists), and each outside effect goes through the replaceable g_services
 * table, whose members are each checked for presence before use.
 */
#include "ui/front_end.h"

#include "Veapi/render_queue.h"
#include "Veapi/VertBuff.h"
#include "Veapi/ve3d.h"
#include "app/app_state.h"
#include "app/input_event.h"
#include "app/log_file.h"
#include "app/app_time.h"
#include "app/directories.h"
#include "app/display_mode.h"
#include "app/string_table.h"
#include "console/command_table.h"
#include "console/console_draw.h"
#include "console/text_console.h"
#include "effects/shadows.h"
#include "media/music_player.h"
#include "media/screen_quads.h"
#include "media/sound_system.h"
#include "objects/teams.h"
#include "platform/gfx.h"
#include "platform/input.h"
#include "session/level_session.h"
#include "session/item_snapshot.h"
#include "session/level_start.h"
#include "session/network.h"
#include "session/save_slots.h"
#include "session/saved_game.h"
#include "ui/front_end_models.h"
#include "ui/camera_controller.h"
#include "ui/key_config.h"
#include "ui/menu_screen.h"
#include "ui/mission_list.h"
#include "ui/network_screens.h"
#include "ui/scene_lighting.h"
#include "ui/screen_camera.h"
#include "ui/sprite_batch.h"
#include "ui/briefing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace FrontEnd {
namespace {

static_assert(MenuList::kNoItem == kNothing, "the list's no-item is the front end's nothing highlighted");

// The ring is an ellipse around (0.25, 0.5) in screen fractions; points strictly between the inner
// and outer radius can hit a ring button.
constexpr float kRingCentreX = 0.25f, kRingCentreY = 0.5f;
constexpr float kRingInner = 0.18f, kRingOuter = 0.24f;
// Angles are measured in 4096 steps per full turn, so a quarter turn is 1024 steps.
constexpr float kStepsPerTurn = 4096.0f;

struct Sector {
    float from, to;
    int button;
};
// Angle ranges for the ring buttons: straight up from the centre comes to 3072 steps (scroll up),
// straight down to 1024 (scroll down), and straight left to 2048 (back).
constexpr Sector kSectors[] = {
    {2621.44f, 3522.56f, kScrollUp},
    {573.44f, 1474.56f, kScrollDown},
    {1597.44f, 2498.56f, kBack},
};

constexpr uint32_t kMarkColour = 0xFFF20000u, kRowColour = 0xFF00E500u, kDisabledColour = 0xFF606060u;
constexpr uint32_t kFlashColours[10] = {0xFFFFFFFFu, 0xFFFFF0A0u, 0xFFFFE070u, 0xFFFFD040u, 0xFFFFC020u,
                                        0xFFFFB000u, 0xFFFFC020u, 0xFFFFD040u, 0xFFFFE070u, 0xFFFFF0A0u};
// Where the screen's title is drawn and how large it is, in screen fractions.
constexpr float kTitleScale = 0.9f, kTitleX = 0.15f, kTitleY = 0.25f;

// Value text ids for each option setting, indexed by the setting's current word.
constexpr uint32_t kShadowChoices[] = {7008, 7078, 7072, 7079, 7080};
constexpr uint32_t kTextureChoices[] = {7079, 7072, 7078, 7083};
constexpr uint32_t kDepthChoices[] = {7062, 7063, 7064};
constexpr uint32_t kMouseChoices[] = {7085, 7084};
constexpr uint32_t kSpeedChoices[] = {7071, 7072, 7073};

constexpr const char* kShadowWarning =
    "This option (including landscape shadows) is currently unoptimised. It should only be used on high end PCs "
    "with hardware T&L cards, such as NVidia's GeForce. Esp. not optimised for higher resolutions";
constexpr const char* kBackground = "bitmaps\\Main Menu 01.rim";
constexpr const char* kMusic = "sound\\music\\track1.bik";

// The menus' fixed tables live for the whole run; the shell's exit
// handlers reach them, so they sit at namespace scope.
std::array<ScreenState, kScreenCount> g_screens;
// The menu's whole shared state: the current screen, the highlight, the pointer, key capture and
// text editing, mode revert data and pending display work.
State g_state;
Services RealServices();
// Every outside effect goes through this table, so GetServices lets a caller swap any member and
// ResetServices puts the real ones back.
Services g_services = RealServices();
// Time at which the menu counts as idle; ResetIdleTimer moves it kIdleSeconds ahead on pointer
// moves, keyboard steps and choices.
int64_t g_idleDeadline = 0;
// The usable display modes, in the same order as the display-mode screen's rows, so a row index
// indexes this list.
std::vector<ModeRow> g_modeRows;
std::vector<std::string> g_devices;
std::string g_displayDevice = "DEFAULT";
std::unique_ptr<ScreenImage> g_background;
bool g_modelsLoaded = false;
bool g_built = false;

int64_t Now() { return AppTime::RealNow(); }
// Converts seconds into AppTime ticks; for example 15 seconds at 1000 ticks per second gives
// 15000.
int64_t Ticks(double seconds) { return int64_t(seconds * double(AppTime::TicksPerSecond())); }

const char* Text(uint32_t id) { return StringTable::Global().Find(id); }

void Play(int sound)
{
    if (g_services.playSound)
        g_services.playSound(sound);
}

KeyConfig::DisplaySettings& Settings() { return KeyConfig::DisplaySettingsInUse(); }
// The settings record's words are shown and stepped by the option items.
int32_t* SettingWord(KeyConfig::DisplaySetting s) { return reinterpret_cast<int32_t*>(&Settings()[size_t(s)]); }

ScreenState& Current() { return g_screens[size_t(g_state.screen)]; }
bool IsNetworkScreen(int screen) { return screen >= kConnections && screen <= kPlayers; }
int CurrentCount() { return Current().items.Count(); }

void ReleaseBackground()
{
    // When nothing is loaded, the render queue is left untouched.
    if (!g_background && !g_modelsLoaded)
        return;
    // Its tiles and the buttons may stand in this frame's render queue still.
    RenderQueue::Clear();
    g_background.reset();
    FrontEndModels::Release();
    g_modelsLoaded = false;
}

void EnterResources()
{
    ReleaseBackground();
    if (auto folder = app::DataDirectories::Global().Folder(app::kGraphicsDirectory)) {
        bool ok = false;
        // The image is kept only when it loaded; a failed load leaves the menu without a
        // background, and Draw skips it.
        auto image = std::make_unique<ScreenImage>(*folder, kBackground, ok);
        if (ok)
            g_background = std::move(image);
    }
    FrontEndModels::Load();
    g_modelsLoaded = true;
    MusicPlayer* music = MusicPlayer::Global();
    // The menu music is started only when a different track is playing, so re-entering the menu
    // does not restart it.
    if (music && music->track != kMusic)
        MusicPlayer::Play(music, kMusic);
}

std::vector<ModeOffer> RealModes()
{
    std::vector<ModeOffer> offers;
    for (const gfx::DisplayMode& m : gfx::EnumerateDisplayModes())
        offers.push_back({m.width, m.height, m.depth});
    return offers;
}

std::vector<std::string> RealDevices()
{
    std::vector<std::string> names;
    for (const gfx::DisplayDevice& d : gfx::EnumerateDisplayDevices())
        names.push_back(d.description);
    return names;
}

bool ReopenDisplay(const std::string& device)
{
    // Everything is closed and then reopened in order: the DirectDraw object, the mode, then the
    // 3-D device. Any failing step returns false, and ChooseDevice then ends the program.
    Display::SelectionName() = device;
    Display::ReleaseDeviceObjects();
    Display::CloseDevice();
    Display::CloseDirectDraw();
    const DisplayModeSettings mode = App::CurrentMode();
    if (!Display::OpenDirectDraw(mode.flags & kModeWindowed))
        return false;
    if (App::SetDisplayMode(mode.width, mode.height, mode.depth, mode.flags) <= 0)
        return false;
    // The 3-D device was closed with the rest: without it nothing draws.
    if (!Display::OpenDevice())
        return false;
    Display::RestoreDeviceObjects();
    // The key file names the device the game now draws on.
    KeyConfig::DeviceInUse() = Display::DeviceId();
    return true;
}

void ApplyShadowMode()
{
    // The setting's word becomes the global shadow mode, and the options record whether level
    // shadows came out on.
    ShadowMode = Settings()[KeyConfig::kShadowMode];
    Shadows::ApplyMode();
    KeyConfig::CurrentOptions().shadowFlag = Shadows::LevelShadows() ? 1 : 0;
}

bool LoadSaved(const std::string& name)
{
    // A session is started before the load because the load works inside one.
    StartSession(false);
    std::string error;
    if (LoadSavedGame(name.c_str(), &error))
        return true;
    // A load that ended the session has said why; one refused before it
    // changed anything says it here.
    if (Session::IsStarted()) {
        EndSession();
        LogFile::Report(error);
        TextConsole::Print(error.c_str());
    }
    return false;
}

std::vector<std::string> ListSaves()
{
    SavedGames::List("*.sav");
    return SavedGames::Entries();
}

Services RealServices()
{
    Services s;
    s.displayModes = RealModes;
    s.displayDevices = RealDevices;
    // Only the total is used; UsableModes compares each mode's size against it.
    s.videoMemory = [] { return gfx::QueryVideoMemory(0x4000).total; };
    s.supportsDepth = [](int index) {
        // Depth index 0, 1 and 2 stand for 16, 24 and 32 bits; index 2 is supported when any
        // display mode offers 32 bits.
        const int bits = 16 + 8 * index;
        return std::ranges::any_of(gfx::EnumerateDisplayModes(), [bits](const gfx::DisplayMode& m) { return m.depth == bits; });
    };
    s.setMode = App::SetDisplayMode;
    s.reopenDisplay = ReopenDisplay;
    // The GL device offers it everywhere.
    s.deviceCapable = [] { return true; };
    s.applyShadowMode = ApplyShadowMode;
    s.shadowFlag = [] { return Shadows::LevelShadows(); };
    s.recompileMaterials = [] { RenderMaterial::CompileAll(); };
    s.reloadTextures = [] {
        Display::ReleaseDeviceObjects();
        Display::RestoreDeviceObjects();
    };
    s.playSound = [](int sound) {
        if (SoundSystem* system = SoundSystem::Global())
            system->Play(sound, "");
    };
    s.exitProgram = [](int code) { ExitProgram(code); };
    s.startMission = [] { Briefing::Enter(true); };
    s.loadSavedGame = LoadSaved;
    s.savedGames = ListSaves;
    s.enterResources = EnterResources;
    s.leaveResources = ReleaseBackground;
    s.writeKeyFile = KeyConfig::Write;
    s.lobbyLevelStart = [](std::string& level, std::string& companion) {
        if (!Network::IsActive() || !Client::ReceiveLevelStart())
            return false;
        level = LevelStart::Current().level;
        companion = LevelStart::Current().companion;
        return true;
    };
    return s;
}

// ---- Screens -----------------------------------------------------------------

void FillKeyBindings()
{
    // One row per binding, in binding order, so row i is binding i; CaptureKey relies on this.
    MenuItemList& list = g_screens[kKeyBindings].items;
    list.Clear();
    for (int i = 0; i < KeyBindings::kCount; ++i)
        list.Append(MenuItem::MakeTextWithValue(MenuText::Owned(KeyBindings::Name(i)),
                                                MenuText::Owned(KeyName(KeyBindings::Key(i))), i,
                                                MenuItem::kTextWithValue));
}

void Reveal(ScreenState& screen, int64_t now)
{
    for (int32_t i = 0; i < screen.items.Count(); ++i)
        screen.items.At(i)->RestartReveal(now);
}

void QuietGlow(ScreenState& screen)
{
    for (int32_t i = 0; i < screen.items.Count(); ++i)
        screen.items.At(i)->glow = 0;
}

// The program ends from the menu: the background goes while the display is
// still open.
void ExitFromMenu(int code)
{
    ReleaseResources();
    g_services.exitProgram(code);
}

// True while rows remain below the shown window; for example, 10 items scrolled by 2 leave 8, more
// than kVisibleRows when that is 7.
bool CanScrollDown(const ScreenState& s) { return s.items.Count() - s.scroll > ScreenState::kVisibleRows; }

// ---- Choosing ------------------------------------------------------------------

void ScrollUp()
{
    ScreenState& s = Current();
    // At the top the scroll-up button is gone, so a highlight on it is dropped.
    if (s.scroll == 0) {
        g_state.highlight = kNothing;
        return;
    }
    --s.scroll;
    if (s.scroll == 0)
        g_state.highlight = kNothing;
    // The row that scrolls into view at the top starts its reveal again.
    if (MenuItem* top = s.items.At(s.scroll))
        top->RestartReveal(Now());
}

void ScrollDown()
{
    ScreenState& s = Current();
    if (!CanScrollDown(s)) {
        g_state.highlight = kNothing;
        return;
    }
    ++s.scroll;
    if (!CanScrollDown(s))
        g_state.highlight = kNothing;
    // The row that scrolls into view at the bottom starts its reveal again.
    if (MenuItem* bottom = s.items.At(s.scroll + ScreenState::kVisibleRows - 1))
        bottom->RestartReveal(Now());
}

void StartPlay()
{
    // The team table is rebuilt and the menu left before any mission or saved game starts.
    TeamTable::Build(3, 1, 0);
    Leave();
}

void ChooseMode(int index)
{
    if (index < 0 || size_t(index) >= g_modeRows.size())
        return;
    const ModeRow row = g_modeRows[size_t(index)];
    const DisplayModeSettings before = App::CurrentMode();
    // The depth setting picks the bits for this mode, falling back to what the mode offers.
    const int bits = BitsFor(row, int(Settings()[KeyConfig::kColourDepthIndex]));
    const bool set = g_services.setMode && g_services.setMode(row.width, row.height, bits, before.flags) > 0;
    // The list is rebuilt whether or not the mode changed, so the marked row shows the mode now in
    // use.
    BuildDisplayModeList();
    if (!set)
        return; // the old mode stands; nothing to confirm
    // The previous mode is kept so RevertModeWhenLate can restore it if the confirm screen is not
    // answered in time.
    g_state.revertWidth = before.width;
    g_state.revertHeight = before.height;
    g_state.revertDepth = before.depth;
    g_state.revertFlags = before.flags;
    if (g_services.applyShadowMode)
        g_services.applyShadowMode();
    GoToScreen(kConfirmMode, false);
    g_state.confirmDeadline = Now() + Ticks(kConfirmSeconds);
    // GoToScreen set a fresh scroll on the confirm screen; resetting every screen also clears
    // scroll positions and glows drawn for the old mode.
    ResetScreens();
}

void ReadDeviceCapability() { g_state.deviceCapable = !g_services.deviceCapable || g_services.deviceCapable(); }

void ChooseDevice(int index)
{
    if (index < 0 || size_t(index) >= g_devices.size())
        return;
    // The device name is cut to 255 characters before it is passed on to reopen the display.
    g_displayDevice = g_devices[size_t(index)].substr(0, 255);
    // A device that will not open leaves nothing to draw with, so the program exits with
    // kExitDeviceFailed.
    if (!g_services.reopenDisplay || !g_services.reopenDisplay(g_displayDevice)) {
        ExitFromMenu(kExitDeviceFailed);
        return;
    }
    ReadDeviceCapability();
    BuildDisplayModeList();
}

void ChooseSavedGame(int index)
{
    const MenuItem* item = Current().items.At(index);
    if (!item)
        return;
    // Rows show save names without their extension; ".sav" is added back here.
    const std::string name = std::string(item->text.View()) + ".sav";
    StartPlay();
    // When the load fails or no loader is set, the menu is entered again, since StartPlay had
    // already left it.
    if (!g_services.loadSavedGame || !g_services.loadSavedGame(name))
        Enter();
}

void ListSavedGames()
{
    ScreenState& saves = g_screens[kSavedGames];
    saves.ClearItems();
    if (!g_services.savedGames)
        return;
    // Only names longer than four characters are listed, each with its last four characters (the
    // extension) dropped.
    for (const std::string& file : g_services.savedGames())
        if (file.size() > 4)
            saves.items.AddOwnedText(file.substr(0, file.size() - 4));
    Reveal(saves, Now());
}

// Steps a word through 0 .. count - 1, whatever a damaged file left in it.
void Step(int32_t& value, int32_t count) { value = (value >= 0 && value < count - 1) ? value + 1 : 0; }

void ChooseGameOption(int index)
{
    KeyConfig::Options& o = KeyConfig::CurrentOptions();
    switch (index) {
    case 0: o.option6090 = o.option6090 ? 0 : 1; break;
    case 1: o.mouseButtons = o.mouseButtons ? 0 : 1; break;
    case 2: o.option281 = o.option281 ? 0 : 1; break;
    case 3: Step(o.option277, 3); Play(kSoundStep); break;
    default: break;
    }
    // The camera controller gets the options after every change, including an index that changed
    // nothing.
    CameraController::TakeOptions(o);
}

void Switch(KeyConfig::DisplaySetting s)
{
    int32_t& w = *SettingWord(s);
    w = w ? 0 : 1;
}

void ChooseThreeDOption(int index)
{
    if (MenuItem* item = Current().items.At(index))
        item->Flash(Now());
    switch (index) {
    case 0:
        Switch(KeyConfig::kSwitch1);
        if (g_services.recompileMaterials)
            g_services.recompileMaterials();
        break;
    case 1:
        Switch(KeyConfig::kSwitch2);
        if (!g_state.deviceCapable)
            *SettingWord(KeyConfig::kSwitch2) = 0;
        if (g_services.recompileMaterials)
            g_services.recompileMaterials();
        break;
    case 2: Switch(KeyConfig::kSwitch3); break;
    case 3: Switch(KeyConfig::kSwitch4); break;
    case 4:
        Step(*SettingWord(KeyConfig::kShadowMode), 5);
        if (g_services.applyShadowMode)
            g_services.applyShadowMode();
        Play(kSoundStep);
        // The shadow mode takes full effect when the menu is left, through Leave's pending display
        // change.
        g_state.displayChangePending = true;
        if (g_services.shadowFlag && g_services.shadowFlag())
            TextConsole::Print(kShadowWarning);
        break;
    case 5:
        Step(*SettingWord(KeyConfig::kTextureSetting), 4);
        // New textures are loaded when the menu is left, not on every step.
        g_state.textureReloadPending = true;
        Play(kSoundStep);
        break;
    case 6: {
        int32_t& depth = *SettingWord(KeyConfig::kColourDepthIndex);
        // At most one round: index 0 (16 bits) stands when nothing else does.
        for (int tries = 0; tries < 3; ++tries) {
            Step(depth, 3);
            if (!g_services.supportsDepth || g_services.supportsDepth(depth))
                break;
        }
        g_state.displayChangePending = true;
        Play(kSoundChoose);
        break;
    }
    default: break;
    }
}

void ChooseItem(int index)
{
    switch (g_state.screen) {
    case kMain:
        // Main rows: 0 single player, 1 network, 2 options, 3 quit.
        if (index == 0)
            GoToScreen(kSinglePlayer, true);
        else if (index == 1)
            NetworkScreens::Open();
        else if (index == 2)
            GoToScreen(kOptions, true);
        else if (index == 3)
            ExitFromMenu(kExitOnQuit);
        break;
    case kOptions: {
        static constexpr int kTargets[] = {kDisplayModes, kDisplayDevices, kKeyBindings, kGameOptions, kThreeDOptions};
        if (index >= 0 && index < int(std::size(kTargets)))
            GoToScreen(kTargets[index], true);
        break;
    }
    case kDisplayModes: ChooseMode(index); break;
    case kDisplayDevices: ChooseDevice(index); break;
    case kKeyBindings:
        if (index >= 0 && index < KeyBindings::kCount)
            g_state.capturing = true;
        break;
    case kMissions:
        if (MissionList::MakeCurrent(index))
            GoToScreen(kStart, true);
        break;
    case kGameOptions: ChooseGameOption(index); break;
    case kSinglePlayer:
        // With only one mission, either row goes to the mission list.
        if (MissionList::Count() == 1)
            index = 1;
        if (index == 0) {
            GoToScreen(kSavedGames, true);
            ListSavedGames();
        } else if (index == 1) {
            GoToScreen(kMissions, true);
        }
        break;
    case kSavedGames: ChooseSavedGame(index); break;
    case kStart:
        if (index != 0)
            break;
        // Only row 0 starts the level, so the difficulty recorded is always 0.
        g_state.difficulty = index;
        StartPlay();
        if (g_services.startMission)
            g_services.startMission();
        break;
    case kThreeDOptions: ChooseThreeDOption(index); break;
    // Choosing on the confirm screen keeps the new mode; the deadline no longer applies once the
    // screen is left.
    case kConfirmMode: GoToScreen(kDisplayModes, false); break;
    default:
        if (IsNetworkScreen(g_state.screen))
            NetworkScreens::Choose(g_state.screen, index);
        break;
    }
}

void FillMissions()
{
    ScreenState& missions = g_screens[kMissions];
    missions.ClearItems();
    for (int i = 0; i < MissionList::Count(); ++i)
        missions.items.AddOwnedText(MissionList::At(i)->name);
}

// ---- Drawing ---------------------------------------------------------------------

uint32_t FlashColour(int64_t now)
{
    // The colour changes every tenth of a second and repeats each second; for example, at 1000
    // ticks per second, time 12345 gives step 123 and colour 3.
    const int64_t step = now * 10 / std::max<int64_t>(1, AppTime::TicksPerSecond());
    return kFlashColours[size_t(step % 10)];
}

// The button's part of the menu model in its look; a glyph where the model
// lacks the part.
void DrawButton(const RingButtonDraw& b, int64_t now)
{
    static constexpr struct {
        int button;
        FrontEndModels::Button part;
        const char* glyph;
        float x, y;
    } kButtons[] = {{kScrollUp, FrontEndModels::kScrollUpButton, "^", 0.25f, 0.5f - 0.28f},
                    {kScrollDown, FrontEndModels::kScrollDownButton, "v", 0.25f, 0.5f + 0.25f},
                    {kBack, FrontEndModels::kBackButton, "<", 0.25f - 0.21f, 0.5f}};
    for (const auto& g : kButtons) {
        if (g.button != b.button)
            continue;
        const auto look = FrontEndModels::Look(b.look);
        if (FrontEndModels::HasButton(g.part)) {
            FrontEndModels::DrawButton(g.part, look);
            continue;
        }
        const uint32_t colour = look == FrontEndModels::kDisabled      ? kDisabledColour
                                : look == FrontEndModels::kHighlighted ? FlashColour(now)
                                                                        : kRowColour;
        Text::DrawSmall(g.glyph, g.x, g.y, colour);
    }
}

void Draw(int64_t now)
{
    // The background is drawn first so the title, buttons and rows are drawn over it.
    if (g_background)
        g_background->Draw(ScreenCamera::Get());
    ScreenState& s = Current();
    if (const char* title = Text(s.titleId))
        Text::DrawSmallScaled(title, int(std::string_view(title).size()), kTitleX, kTitleY, kTitleScale, kRowColour);
    for (const RingButtonDraw& b : RingButtons(g_state.screen, s.items.Count(), s.scroll, g_state.highlight))
        DrawButton(b, now);
    // Rows are numbered from 1 on screen, and drawing stops at the first index with no item.
    for (int row = 1; row <= ScreenState::kVisibleRows; ++row) {
        const int index = s.scroll + row - 1;
        const MenuItem* item = s.items.At(index);
        if (!item)
            break;
        // The highlight's flash comes before the mark; on the display-mode screen the mark shows
        // the mode in use.
        const uint32_t colour = index == g_state.highlight ? FlashColour(now) : item->marked ? kMarkColour : kRowColour;
        FrontEndModels::DrawRowBars(row, *item);
        item->Draw(row, colour);
    }
}

void HitTest()
{
    ScreenState& s = Current();
    // Ring buttons are tested before rows, so the ring wins where the two overlap.
    const int button = RingButtonAt(g_state.pointerX, g_state.pointerY, g_state.screen, s.items.Count(), s.scroll);
    if (button != kNothing) {
        g_state.highlight = button;
        return;
    }
    // The menu lists' own hit test: the shown rows, the pointer lowered by
    // a row step for every row scrolled past. Rows are measured again first:
    // the text's height follows the display mode, which may have changed
    // since the list was built (a mode chosen, or reverted).
    std::vector<MenuList::Item> rows;
    // Rows above the scroll are laid out too, because the list's hit test counts the rows scrolled
    // past.
    for (int i = 0; i < s.scroll + ScreenState::kVisibleRows; ++i) {
        MenuItem* item = s.items.At(i);
        if (!item)
            break;
        item->Layout();
        const MenuRect& r = item->Rect();
        rows.push_back({i, {r.left, r.right, r.top, r.bottom}});
    }
    const int hit = MenuList::HitTest(rows, s.scroll, ScreenState::kVisibleRows, g_state.pointerX, g_state.pointerY,
                                      s.scroll);
    g_state.highlight = hit == MenuList::kNoItem ? kNothing : hit;
}

void RevertModeWhenLate(int64_t now)
{
    // Only the confirm screen has a deadline; once it has passed, the earlier mode is set again.
    if (g_state.screen != kConfirmMode || now <= g_state.confirmDeadline)
        return;
    if (g_services.setMode)
        g_services.setMode(g_state.revertWidth, g_state.revertHeight, g_state.revertDepth, g_state.revertFlags);
    BuildDisplayModeList();
    if (g_services.applyShadowMode)
        g_services.applyShadowMode();
    GoToScreen(kDisplayModes, false);
}

void EndCapture() { g_state.capturing = false; }

void CaptureKey(uint32_t code)
{
    // On the key-bindings screen the highlighted row is the binding index.
    const int binding = g_state.highlight;
    MenuItem* item = Current().items.At(binding);
    // Capture ends before any check, so a refused key still ends it.
    EndCapture();
    if (!item || binding >= KeyBindings::kCount)
        return;
    // A key already bound elsewhere is refused with a message, leaving both bindings as they were.
    for (int other = 0; other < KeyBindings::kCount; ++other) {
        if (other != binding && KeyBindings::Key(other) == code) {
            TextConsole::Print(Text(kTextDuplicateKey));
            return;
        }
    }
    if (!KeyBindings::SetKey(binding, code))
        return; // no key the file could keep
    item->valueText = MenuText::Owned(KeyName(code));
    item->Flash(Now());
}

// The row being typed into shows `text` as its value.
void ShowTyped(const std::string& text)
{
    if (MenuItem* item = Current().items.At(g_state.highlight)) {
        item->valueText = MenuText::Owned(text);
        item->Layout();
    }
}

void EndEdit(bool keep)
{
    if (g_state.editDestination) {
        if (!keep)
            *g_state.editDestination = g_state.editBefore;
        ShowTyped(*g_state.editDestination);
    }
    g_state.editDestination = nullptr;
    g_state.capturing = false;
}

void EnterText(uint32_t code, uint32_t flags)
{
    constexpr uint32_t kEscape = 1, kReturn = 28, kBackspace = 14, kClearModifier = 2;
    // Return keeps the typed text and Escape restores what was there when editing began.
    if (code == kEscape || code == kReturn) {
        EndEdit(code == kReturn);
        return;
    }
    if (code == kBackspace) {
        // With the clear modifier, backspace empties the whole field.
        if (flags & kClearModifier)
            g_state.edit.Clear();
        else
            g_state.edit.DeleteLast();
    } else {
        // Shift gives capitals and the shifted signs (":" before a port).
        const std::string typed = KeyNames::ScanCodeName(code, (flags & kFlagShift) != 0);
        // Only keys that type exactly one character are added, and only while the text is shorter
        // than the limit.
        if (typed.size() == 1 && g_state.edit.Text().size() < g_state.editLimit)
            g_state.edit.Append(typed[0]);
    }
    if (!g_state.editDestination)
        return;
    *g_state.editDestination = g_state.edit.Text();
    ShowTyped(g_state.edit.Text());
}

} // namespace

Services& GetServices() { return g_services; }
void ResetServices() { g_services = RealServices(); }
State& CurrentState() { return g_state; }
// Out-of-range screen numbers are clamped to the first or last screen.
ScreenState& ScreenAt(int screen) { return g_screens[size_t(std::clamp(screen, 0, kScreenCount - 1))]; }
int64_t& IdleDeadline() { return g_idleDeadline; }
void ResetIdleTimer() { g_idleDeadline = Now() + kIdleSeconds * AppTime::TicksPerSecond(); }
bool IsCapturingKey() { return g_state.capturing; }
void SetPointer(float x, float y)
{
    // The first reading is where the pointer is, not a move.
    const bool known = g_state.pointerX >= 0 && g_state.pointerY >= 0;
    if (known && (x != g_state.pointerX || y != g_state.pointerY)) {
        // A real move hands the highlight back to the pointer, which Frame's hit test then
        // follows.
        g_state.followPointer = true;
        ResetIdleTimer();
    }
    g_state.pointerX = x;
    g_state.pointerY = y;
}

int RingButtonAt(float x, float y, int screen, int count, int scroll)
{
    const float dx = x - kRingCentreX, dy = y - kRingCentreY;
    // Weighting dy by 0.5625 (0.75 squared) makes the ring an ellipse; the scroll-up glyph at dy
    // -0.28 gives a radius of 0.75 x 0.28 = 0.21, inside the ring.
    const float radius = std::sqrt(dx * dx + 0.5625f * dy * dy);
    if (!(radius > kRingInner && radius < kRingOuter))
        return kNothing;
    // The vertical offset is scaled by 0.75 here too, and negative angles are wrapped into 0 to
    // 4096 steps.
    float angle = std::atan2(0.75f * dy, dx) * kStepsPerTurn / (2.0f * std::numbers::pi_v<float>);
    if (angle < 0)
        angle += kStepsPerTurn;
    for (const Sector& s : kSectors) {
        if (!(angle > s.from && angle < s.to))
            continue;
        // A button that is not shown is not hit, so the pointer there highlights nothing.
        const bool shown = (s.button == kScrollUp && scroll != 0) ||
                           (s.button == kScrollDown && count - scroll >= 7) || (s.button == kBack && screen != kMain);
        return shown ? s.button : kNothing;
    }
    return kNothing;
}

std::vector<RingButtonDraw> RingButtons(int screen, int count, int scroll, int highlight)
{
    std::vector<RingButtonDraw> drawn;
    auto add = [&](int button, bool enabled) {
        drawn.push_back({button, int(FrontEndModels::LookFor(enabled, enabled && highlight == button))});
    };
    // Both scroll buttons are drawn when either applies, and the one that cannot scroll is drawn
    // disabled.
    const bool up = scroll > 0, down = count - scroll > ScreenState::kVisibleRows;
    if (up || down) {
        add(kScrollUp, up);
        add(kScrollDown, down);
    }
    if (screen != kMain)
        add(kBack, true);
    return drawn;
}

// The keyboard's order of stops: scroll up, the shown rows, scroll down, then back. For example,
// 10 items scrolled by 2 give scroll up, rows 2 through 1 + kVisibleRows, scroll down if rows
// remain below, and back on any screen but the main one.
std::vector<int> HighlightRing(int screen, int count, int scroll)
{
    std::vector<int> ring;
    if (scroll > 0)
        ring.push_back(kScrollUp);
    const int visible = std::clamp(count - scroll, 0, ScreenState::kVisibleRows);
    for (int i = scroll; i < scroll + visible; ++i)
        ring.push_back(i);
    if (count - scroll > ScreenState::kVisibleRows)
        ring.push_back(kScrollDown);
    if (screen != kMain)
        ring.push_back(kBack);
    return ring;
}

std::vector<ModeRow> UsableModes(const std::vector<ModeOffer>& offers, uint64_t videoMemory)
{
    std::vector<ModeRow> rows;
    for (const ModeOffer& m : offers) {
        // Modes below 640 x 480 are dropped, as are those needing more than 6 bytes a pixel of
        // video memory; for example, 1024 x 768 needs 4718592 bytes.
        if (m.width < 640 || m.height < 480 || uint64_t(m.width) * uint64_t(m.height) * 6 > videoMemory)
            continue;
        // Offers of the same size at different depths are merged into one row that records whether
        // 24 and 32 bits are offered.
        auto row = std::ranges::find_if(rows, [&](const ModeRow& r) { return r.width == m.width && r.height == m.height; });
        if (row == rows.end())
            row = rows.insert(rows.end(), ModeRow{m.width, m.height});
        row->offers24 = row->offers24 || m.depth == 24;
        row->offers32 = row->offers32 || m.depth == 32;
    }
    return rows;
}

int BitsFor(const ModeRow& row, int depthIndex)
{
    // Index 2 asks for 32 bits; a row offering only 24 gives 24, and one offering neither gives
    // 16.
    const int wanted = 16 + 8 * depthIndex;
    if (wanted >= 32 && row.offers32)
        return 32;
    if (wanted >= 24 && row.offers24)
        return 24;
    return 16;
}

std::string KeyName(uint32_t code)
{
    static constexpr struct {
        uint32_t code, textId;
    } kNamed[] = {{57, kTextSpace}, {200, 7000}, {208, 7001}, {203, 7002},
                  {205, 7003},      {15, 7004},  {14, 7005},  {41, 7006}};
    // The game's own text is used first for a few keys (space, arrows, tab, backspace, the key
    // with code 41); empty text falls through.
    for (const auto& k : kNamed)
        if (k.code == code)
            if (const char* text = Text(k.textId); text && *text)
                return text;
    std::string typed = KeyNames::ScanCodeName(code, false);
    if (!typed.empty() && typed != " ")
        return typed;
    // Keys that type nothing and have no text of the game's (Return, Pause,
    // the function keys) show the name on the key.
    if (code <= 0xFF)
        if (std::string name = platform::KeyName(uint8_t(code)); !name.empty())
            return name;
    // The last fallback shows the code itself, for example "#300" for a code above 0xFF that types
    // nothing.
    return "#" + std::to_string(code);
}

void BuildScreens()
{
    // Every screen is cleared first, so rebuilding leaves no old rows behind.
    for (ScreenState& s : g_screens)
        s.ClearItems();
    g_screens[kMain].Init(228, 4, 251);
    g_screens[kOptions].Init(238, 5, 252);
    g_screens[kDisplayModes].Init(0, 0, 253);
    g_screens[kDisplayDevices].Init(0, 0, 254);
    g_screens[kKeyBindings].Init(0, 0, 256);
    g_screens[kMissions].Init(0, 0, 255);
    ScreenState& game = g_screens[kGameOptions];
    game.Init(0, 0, 257);
    KeyConfig::Options& o = KeyConfig::CurrentOptions();
    // The option rows point at the options' words; ChooseGameOption changes the same words in the
    // same row order.
    game.items.AddToggle(MenuText::Borrowed(Text(6090)), &o.option6090);
    game.items.AddChoice(MenuText::Borrowed(Text(290)), &o.mouseButtons, kMouseChoices);
    game.items.AddToggle(MenuText::Borrowed(Text(281)), &o.option281);
    game.items.AddChoice(MenuText::Borrowed(Text(277)), &o.option277, kSpeedChoices);
    g_screens[kSinglePlayer].Init(232, 2, 258);
    g_screens[kSavedGames].Init(0, 0, 280);
    g_screens[kStart].Init(244, 1, 243); // one item: the level starts
    static constexpr uint32_t kNetworkTitles[] = {259, 260, 261, 262, 255, 264, 208};
    // The network screens take the seven slots from 10 up, and NetworkScreens fills their rows.
    for (size_t i = 0; i < std::size(kNetworkTitles); ++i)
        g_screens[10 + i].Init(0, 0, kNetworkTitles[i]);
    NetworkScreens::Build();
    ScreenState& three = g_screens[kThreeDOptions];
    three.Init(0, 0, 265);
    three.items.AddToggle(MenuText::Borrowed(Text(247)), SettingWord(KeyConfig::kSwitch1));
    three.items.AddToggle(MenuText::Borrowed(Text(248)), SettingWord(KeyConfig::kSwitch2));
    three.items.AddToggle(MenuText::Borrowed(Text(249)), SettingWord(KeyConfig::kSwitch3));
    three.items.AddToggle(MenuText::Borrowed(Text(250)), SettingWord(KeyConfig::kSwitch4));
    three.items.AddChoice(MenuText::Borrowed(Text(6085)), SettingWord(KeyConfig::kShadowMode), kShadowChoices);
    three.items.AddChoice(MenuText::Borrowed(Text(6086)), SettingWord(KeyConfig::kTextureSetting), kTextureChoices);
    three.items.AddChoice(MenuText::Borrowed(Text(6087)), SettingWord(KeyConfig::kColourDepthIndex), kDepthChoices);
    g_screens[kConfirmMode].Init(276, 1, 275);
    // The console gets commands to add missions and advance the level; two spellings reach the
    // same handler.
    CommandTable::Provide("ADD MISSION", MissionList::AddMissionCommand);
    CommandTable::Provide("ADDMISSION", MissionList::AddMissionCommand);
    CommandTable::Provide("NEXT LEVEL", MissionList::NextLevelCommand);
    MenuScreen::ResetLists(true);
    g_built = true;
}

void BuildDisplayModeList()
{
    g_screens[kDisplayModes].ClearItems();
    g_screens[kDisplayDevices].ClearItems();
    // With no memory service the memory is 0, and every mode is then dropped as too large.
    const uint64_t memory = g_services.videoMemory ? g_services.videoMemory() : 0;
    g_modeRows = UsableModes(g_services.displayModes ? g_services.displayModes() : std::vector<ModeOffer>{}, memory);
    const DisplayModeSettings& current = App::CurrentMode();
    for (const ModeRow& row : g_modeRows) {
        MenuItem& item = g_screens[kDisplayModes].items.AddOwnedText(std::to_string(row.width) + " x " +
                                                                      std::to_string(row.height));
        item.marked = row.width == current.width && row.height == current.height;
    }
    // Device rows follow the order of g_devices, which ChooseDevice indexes.
    g_devices = g_services.displayDevices ? g_services.displayDevices() : std::vector<std::string>{};
    for (const std::string& name : g_devices)
        g_screens[kDisplayDevices].items.AddOwnedText(name);
}

void Enter()
{
    // The fixed screens are built once; later entries only refill the lists that change.
    if (!g_built)
        BuildScreens();
    SetAppState(AppState::MainMenu);
    // The squad's items go with the campaign that carried them: a mission
    // started from here begins with its own.
    InventorySnapshot::Global().Clear();
    ResetIdleTimer();
    g_state.highlight = kNothing;
    g_state.capturing = false;
    ReadDeviceCapability();
    BuildDisplayModeList();
    // Empty names take default text, so the network screens always have one to show.
    if (g_state.playerName.empty())
        g_state.playerName = Text(kTextPlayerName);
    if (g_state.sessionName.empty())
        g_state.sessionName = Text(kTextSessionName);
    // An empty mission list gets two built-in missions and makes the first current.
    if (MissionList::Count() == 0) {
        MissionList::Add(Text(kTextFirstMission), "training_level.tvs", "training_level.tcs");
        MissionList::Add(Text(kTextSecondMission), "level05.tvs", "level05.tcs");
        MissionList::MakeCurrent(0);
    }
    FillMissions();
    FillKeyBindings();
    if (g_services.enterResources)
        g_services.enterResources();
    g_state.lastFrame = Now();
    g_state.framesShown = 0;
    const int old = g_state.screen;
    g_state.screen = kMain;
    // The screen shown before the menu is kept as the previous one.
    g_state.previous = old;
    Reveal(g_screens[kMain], Now());
}

void Leave()
{
    if (g_services.leaveResources)
        g_services.leaveResources();
    // What comes next (a level, a demo) lights its own scene from nothing.
    SceneLighting::Clear();
    if (g_services.writeKeyFile)
        g_services.writeKeyFile();
    Play(kSoundLeave);
    // A pending display change clears the texture flag too, so only one of the two branches runs.
    if (g_state.displayChangePending) {
        g_state.displayChangePending = g_state.textureReloadPending = false;
        const DisplayModeSettings mode = App::CurrentMode();
        // The mode is set again at the same size with the depth chosen on the options screen (16 +
        // 8 x index).
        if (g_services.setMode)
            g_services.setMode(mode.width, mode.height, 16 + 8 * int(Settings()[KeyConfig::kColourDepthIndex]),
                               mode.flags);
        if (g_services.applyShadowMode)
            g_services.applyShadowMode();
    } else if (g_state.textureReloadPending) {
        g_state.textureReloadPending = false;
        if (g_services.reloadTextures)
            g_services.reloadTextures();
        // Materials hold the textures they were compiled with.
        if (g_services.recompileMaterials)
            g_services.recompileMaterials();
    }
    ResetScreens();
}

void ResetScreens()
{
    for (ScreenState& s : g_screens) {
        s.scroll = 0;
        s.cursor = 0;
        QuietGlow(s);
    }
}

void Frame()
{
    const int64_t now = Now();
    // Elapsed seconds since the last frame; a backwards clock is clamped to zero when glows are
    // stepped.
    const float seconds = float(double(now - g_state.lastFrame) / double(AppTime::TicksPerSecond()));
    g_state.lastFrame = now;
    NetworkScreens::Frame(now);
    // After a keyboard step the highlight stays where the keys put it until the pointer moves
    // again; while capturing it does not move at all.
    if (g_state.followPointer && !g_state.capturing)
        HitTest();
    ScreenState& s = Current();
    for (int32_t i = 0; i < s.items.Count(); ++i) {
        MenuItem* item = s.items.At(i);
        item->StepGlow(i == g_state.highlight, std::max(0.0f, seconds));
        // Only the shown rows are revealed, and every row steps its glow.
        if (i >= s.scroll && i < s.scroll + ScreenState::kVisibleRows)
            item->Reveal(now);
    }
    Draw(now);
    ++g_state.framesShown;
    // The revert check runs after drawing, so the confirm screen is drawn up to its deadline.
    RevertModeWhenLate(now);
}

void CheckLobbyStart()
{
    const bool lobby = g_state.screen == kHostLobby || g_state.screen == kPlayers;
    // The level start is only polled in the main-menu state and on the host lobby or players
    // screen.
    if (CurrentAppState() != AppState::MainMenu || !lobby || !g_services.lobbyLevelStart)
        return;
    std::string level, companion;
    // A start with an empty level name is ignored.
    if (!g_services.lobbyLevelStart(level, companion) || level.empty())
        return;
    // The session takes the level and companion names before Leave and the mission start run.
    Session::Names() = {level, companion};
    // The sides came with the level start; the key file is written and the
    // menu left as for a mission.
    Leave();
    if (g_services.startMission)
        g_services.startMission();
}

void ReleaseResources()
{
    if (g_services.leaveResources)
        g_services.leaveResources();
}

void Shutdown()
{
    // A game the network screens opened ends with the program.
    NetworkScreens::LeaveGame();
    // At exit the display is closed already: an image still held (the
    // shell releases it before the window closes) is left to the system.
    (void)g_background.release();
    // Clearing screens and missions and resetting g_built makes the next Enter build everything
    // again.
    for (ScreenState& s : g_screens)
        s.ClearItems();
    MenuScreen::ResetLists(false);
    MissionList::Clear();
    g_built = false;
}

void Choose()
{
    ResetIdleTimer();
    const int choice = g_state.highlight;
    // With nothing highlighted a choice does nothing, not even a sound.
    if (choice == kNothing)
        return;
    Play(kSoundChoose);
    // Ring buttons are dealt with before rows, since their values lie outside the row indexes.
    switch (choice) {
    case kScrollUp: ScrollUp(); return;
    case kScrollDown: ScrollDown(); return;
    case kBack:
        if (IsNetworkScreen(g_state.screen))
            NetworkScreens::Back(g_state.screen);
        else
            GoToScreen(Current().backTarget, false);
        return;
    default:
        // Return on a row being typed into keeps what was typed.
        if (g_state.capturing && g_state.editDestination) {
            EndEdit(true);
            return;
        }
        ChooseItem(choice);
        return;
    }
}

void GoToScreen(int screen, bool remember)
{
    if (screen < 0 || screen >= kScreenCount)
        return;
    ScreenState& old = Current();
    // The screen being left forgets its scroll and glow, and any capture or edit ends with it.
    old.scroll = 0;
    QuietGlow(old);
    g_state.highlight = kNothing;
    g_state.capturing = false;
    g_state.editDestination = nullptr;
    g_state.previous = g_state.screen;
    ScreenState& next = g_screens[size_t(screen)];
    next.scroll = 0;
    Reveal(next, Now());
    // The back target is set from the screen being left, before g_state.screen changes.
    if (remember)
        next.backTarget = g_state.screen;
    g_state.screen = screen;
}

namespace {
// One step round the highlight ring; from outside it, to its last item going
// back or its first going forward.
void StepHighlight(bool forward)
{
    g_state.followPointer = false;
    ResetIdleTimer();
    const std::vector<int> ring = HighlightRing(g_state.screen, CurrentCount(), Current().scroll);
    if (ring.empty()) {
        g_state.highlight = kNothing;
        return;
    }
    // A highlight not on the ring (nothing, or a row that has scrolled away) starts from the
    // ring's ends; both directions wrap around.
    const auto at = std::ranges::find(ring, g_state.highlight);
    if (forward)
        g_state.highlight = at == ring.end() || at + 1 == ring.end() ? ring.front() : *(at + 1);
    else
        g_state.highlight = at == ring.end() || at == ring.begin() ? ring.back() : *(at - 1);
}
} // namespace

void HighlightPrevious() { StepHighlight(false); }
void HighlightNext() { StepHighlight(true); }

void OnUpKey()
{
    // When scrolled, the up key scrolls instead of moving the highlight, and its highlight stays
    // on scroll up.
    if (Current().scroll != 0) {
        g_state.highlight = kScrollUp;
        Choose();
    } else {
        HighlightPrevious();
    }
}

void OnDownKey()
{
    // When rows remain below, the down key scrolls instead of moving the highlight.
    if (CanScrollDown(Current())) {
        g_state.highlight = kScrollDown;
        Choose();
    } else {
        HighlightNext();
    }
}

void OnKey(uint32_t scanCode, uint32_t flags)
{
    // Keys only matter while capturing, either a key binding or text for a row being edited.
    if (!g_state.capturing)
        return;
    if (g_state.screen == kKeyBindings)
        CaptureKey(scanCode);
    else
        EnterText(scanCode, flags);
}

void OnEscape()
{
    const int s = g_state.screen;
    if (g_state.capturing && g_state.editDestination) {
        // Code 1 is the escape code EnterText knows, so the edit ends and restores the old text.
        OnKey(1, 0);
        return;
    }
    Play(kSoundChoose);
    // Escape on the main menu ends the program with kExitOnEscape.
    if (s == kMain) {
        ExitFromMenu(kExitOnEscape);
        return;
    }
    // On the network screens Escape is the way back, as the back button.
    if (IsNetworkScreen(s)) {
        NetworkScreens::Back(s);
        return;
    }
    // Elsewhere, Escape goes straight to the main menu rather than to the back target.
    GoToScreen(kMain, false);
}

void EditRow(std::string& destination, size_t limit)
{
    g_state.capturing = true;
    g_state.editDestination = &destination;
    // The text is kept so Escape can restore it; the field starts as the destination cut to the
    // limit, which is itself at most EditBuffer::kLongest.
    g_state.editBefore = destination;
    g_state.editLimit = std::min(limit, EditBuffer::kLongest);
    g_state.edit.Set(std::string_view(destination).substr(0, g_state.editLimit));
}

} // namespace FrontEnd
