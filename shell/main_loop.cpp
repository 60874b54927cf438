#include "shell/application.h"

#include "app/app_state.h"
#include "app/app_time.h"
#include "app/demo.h"
#include "app/display_mode.h"
#include "app/directories.h"
#include "app/main_camera.h"
#include "app/string_table.h"
#include "shell/input.h"
#include "shell/engine_calls.h"
#include "shell/trace.h"
#include "console/command_file_queue.h"
#include "console/command_script.h"
#include "console/console.h"
#include "effects/ballistic_objects.h"
#include "effects/effect_kinds.h"
#include "effects/effect_list.h"
#include "effects/frame_pass.h"
#include "effects/particle_presets.h"
#include "console/developer_commands.h"
#include "console/screen_message.h"
#include "console/text_console.h"
#include "media/cutscene.h"
#include "media/cd_player.h"
#include "media/music_player.h"
#include "media/video_texture.h"
#include "media/sound_system.h"
#include "objects/moving_object.h"
#include "objects/typed_objects.h"
#include "objects/world_object.h"
#include "objects/orders.h"
#include "platform/data_path.h"
#include "platform/window.h"
#include "session/server_objects.h"
#include "session/client.h"
#include "session/level_session.h"
#include "session/network.h"
#include "session/session_observers.h"
#include "ui/camera_controller.h"
#include "ui/briefing.h"
#include "ui/camera_commands.h"
#include "ui/front_end.h"
#include "ui/network_screens.h"
#include "ui/game_cursor.h"
#include "ui/hiscore_screen.h"
#include "ui/hud.h"
#include "ui/menu_screen.h"
#include "ui/player_input.h"
#include "ui/recon_view.h"
#include "ui/status_window.h"
#include "ui/still_screens.h"
#include "ui/unit_keys.h"
#include "ui/upgrade_screen.h"
#include "ui/wheel.h"
#include "world/fog_of_war.h"
#include "world/level.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace MainLoop {
namespace {

// The console, and a trace line when it comes to rest open for typing or
// fully in: until then typed keys miss it, and a press in its part of the
// screen closes it instead of reaching what is below. Timed lines showing
// with the console not open are neither.
enum class ConsoleRest { Neither, Open, In };
ConsoleRest g_consoleRest = ConsoleRest::In;
// What a player would hear as the level starts: each environmental sound
// and whether its looping voice plays.
void TraceEnvironmentalSounds()
{
    const SoundSystem* sound = SoundSystem::Global();
    for (const EnvironmentalSound& e : EnvironmentalSounds::List()) {
        const SoundRecord* record = sound ? sound->Sound(e.sound) : nullptr;
        const Voice* voice = sound && e.handle > 0 ? sound->VoiceAt(e.handle) : nullptr;
        Trace("sound: environmental \"%s\" %s", record ? record->name.c_str() : "?",
              voice && voice->Active() && voice->sound == e.sound ? "playing" : "silent");
    }
}

void DrawConsole()
{
    const float before = TextConsole::Get().slidePosition;
    TextConsole::Draw(AppTime::RealNow());
    const float after = TextConsole::Get().slidePosition;
    ConsoleRest rest = ConsoleRest::Neither;
    if (after == before)
        rest = TextConsole::IsOpen() ? ConsoleRest::Open : after <= -1.0f ? ConsoleRest::In : ConsoleRest::Neither;
    if (rest != g_consoleRest && rest != ConsoleRest::Neither)
        Trace(rest == ConsoleRest::Open ? "text console: open" : "text console: closed");
    g_consoleRest = rest;
}

// A player from outside waits for a squad member to crouch or stand before
// judging its pose: each change of the own side's units is traced.
std::unordered_map<uint32_t, bool> g_crouched;

void TraceCrouching()
{
    if (!TraceOn())
        return;
    const int32_t ownSide = ClientServices::Get().OwnSide();
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        const auto* unit = dynamic_cast<const MovingObject*>(object);
        if (!unit || unit->Side() != ownSide)
            continue;
        const auto [seen, added] = g_crouched.try_emplace(unit->GetId(), unit->IsCrouched());
        if (!added && seen->second != unit->IsCrouched()) {
            seen->second = unit->IsCrouched();
            Trace("unit %u: %s", unit->GetId(), seen->second ? "crouched" : "standing");
        }
    }
}

// A player from outside judges a fight and a capture by what this machine
// shows: every shot as it leaves its unit, each unit's hit points as they
// change, a unit gone, and each screen message as it comes and goes.
std::unordered_map<uint32_t, int32_t> g_unitPoints;
std::unordered_set<uint32_t> g_shotsSeen;
// The messages shown, by place and start (a freed one's place may be taken
// again), with their texts.
std::map<std::pair<const ScreenMessage*, int64_t>, std::string> g_messagesSeen;

void TraceFightsAndNotices()
{
    if (!TraceOn())
        return;
    std::unordered_set<uint32_t> present;
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        if (const auto* shot = dynamic_cast<const WorldProjectile*>(object)) {
            if (g_shotsSeen.insert(shot->GetId()).second)
                Trace("unit %u: fired", shot->ShooterId());
            continue;
        }
        if (!object->GetCharacter())
            continue;
        present.insert(object->GetId());
        const auto [seen, added] = g_unitPoints.try_emplace(object->GetId(), object->HitPoints());
        if (!added && seen->second != object->HitPoints()) {
            seen->second = object->HitPoints();
            Trace("unit %u: %d hit points", object->GetId(), seen->second);
        }
    }
    std::erase_if(g_unitPoints, [&](const auto& unit) {
        if (present.count(unit.first))
            return false;
        Trace("unit %u: gone", unit.first);
        return true;
    });
    std::erase_if(g_shotsSeen, [](uint32_t id) { return !WorldObjectTable::FindById(id); });
    std::map<std::pair<const ScreenMessage*, int64_t>, std::string> shown;
    for (const auto& message : ScreenMessages::All()) {
        const auto key = std::make_pair(message.get(), message->start);
        if (shown.emplace(key, message->text).second && !g_messagesSeen.count(key))
            Trace("screen message: %s", message->text.c_str());
    }
    for (const auto& [key, text] : g_messagesSeen)
        if (!shown.count(key))
            Trace("screen message over: %s", text.c_str());
    g_messagesSeen = std::move(shown);
}

constexpr int kMaxDemoFiles = 10; // "tvdemo0.dem" .. "tvdemo9.dem"
int64_t g_lastGameTime = 0;
// Frames the briefing has drawn since it began; players from outside wait
// for the first before they look at it.
uint32_t g_briefingFrames = 0;

// Demos live in the data root.
std::filesystem::path StartDirectory()
{
    const auto& root = Application::DataRoot();
    return root.empty() ? std::filesystem::path(".") : root;
}

void Prologue()
{
    EngineCalls::BeginFramePrologue();
    EngineCalls::FollowMainCameraFocus();
    if (SoundSystem* sound = SoundSystem::Global())
        sound->UpdateListener();
    if (VolumeFader* fader = VolumeFader::Global())
        VolumeFader::Update(fader);
}

void StartScreenFrame()
{
    Prologue();
    const AppState state = CurrentAppState();
    switch (state) {
    case AppState::Logo: LogoScreen::Draw(); break;
    case AppState::Splash: SplashScreen::Draw(); break;
    case AppState::Title: TitleScreen::Draw(); break;
    case AppState::PleaseTrain: TrainingReminder::Draw(); break;
    default: break;
    }
    if (AppTime::RealNow() > Screens::Deadline())
        Input::AdvanceStartScreen();
    EndFrame();
}

// Attract mode: a random recorded demo plays after the menu's idle time.
void AttractMode()
{
    const int count = CountDemoFiles();
    if (count == 0) {
        // Nothing to play: wait another idle period rather than searching
        // the disk every frame.
        FrontEnd::ResetIdleTimer();
        return;
    }
    const int pick = static_cast<int>(SharedRandom::Next() % static_cast<uint32_t>(count));
    const std::string name = "tvdemo" + std::to_string(pick) + ".dem";
    const auto path = platform::ResolveDataPath(StartDirectory(), name);
    if (!path || !Demo::LoadFile(path->c_str())) {
        FrontEnd::ResetIdleTimer();
        return;
    }
    // The demo leaves the menu as play does: the key file is written there.
    FrontEnd::Leave();
    StartSession(true);
    Trace("demo: %s in %s %s", name.c_str(), Session::Names().script.c_str(),
          Session::IsLevelLoaded() ? "loaded" : "not loaded");
    Command_Playback();
}

void TraceMenuRows()
{
    if (!TraceOn())
        return;
    static std::string traced;
    std::string rows;
    const ScreenState& screen = FrontEnd::ScreenAt(FrontEnd::CurrentState().screen);
    for (int32_t i = 0; i < screen.items.Count(); ++i) {
        const MenuItem* item = screen.items.At(i);
        rows += (i ? " | " : "") + std::string(item->text.View());
        if (!item->ValueText().empty())
            rows += " = " + std::string(item->ValueText());
    }
    rows = "screen " + std::to_string(FrontEnd::CurrentState().screen) + ": " + rows;
    if (rows != traced)
        Trace("menu: rows %s", rows.c_str());
    traced = rows;
}

void MainMenuFrame()
{
    Prologue();
    DrawConsole();
    const DisplayModeSettings& mode = App::CurrentMode();
    FrontEnd::SetPointer(float(Input::CursorX()) / float(std::max(1, mode.width)),
                         float(Input::CursorY()) / float(std::max(1, mode.height)));
    const int screen = FrontEnd::CurrentState().screen;
    FrontEnd::Frame();
    // A screen the frame itself left (an unconfirmed display mode reverted).
    if (FrontEnd::CurrentState().screen != screen)
        Trace("menu: screen %d", FrontEnd::CurrentState().screen);
    EndFrame();
    // Players from outside wait for this before their first key, and for
    // the rows a screen fills as it goes (games found, players come).
    if (FrontEnd::CurrentState().framesShown == 1)
        Trace("menu: ready");
    TraceMenuRows();
    FrontEnd::CheckLobbyStart();
    if (CurrentAppState() == AppState::MainMenu && AppTime::RealNow() > FrontEnd::IdleDeadline())
        AttractMode();
}

// A player from outside judges a cut-scene's frames and a screen fade by
// these: each is traced once its first frame is drawn, and when it goes.
void TraceSceneAndFade()
{
    static bool playing = false, fading = false;
    if ((trevok::CutScene::Current() != nullptr) != playing) {
        playing = !playing;
        Trace("cut-scene: %s", playing ? "playing" : "over");
    }
    if ((Effects::FindFirst(Effects::LateList(), EffectKind::ScreenFade) != nullptr) != fading) {
        fading = !fading;
        Trace("screen fade: %s", fading ? "on" : "off");
    }
}

void InGameFrame()
{
    Prologue();
    // The server's own command files, or on a joined client those the host
    // named (message 70): one a frame either way.
    RunQueuedCommandFile();
    // The console's switches, read by the server pass.
    ServerFlags::GodMode() = DeveloperFlags::godMode;
    ServerFlags::UnlimitedAmmo() = DeveloperFlags::infiniteAmmo;
    ServerFlags::Paused() = Game::IsPaused();
    // A scripted camera sequence holds the units: the server stops them and runs no AI.
    Server::SetUnitsHeld(CameraController::Get().scriptMode);
    ServerFlags::CutScenePlaying() = trevok::CutScene::Current() != nullptr;
    // The server's refusals (equip, use) are printed here, on the game thread.
    for (int32_t id : ServerOutbox::Global().TakeTexts()) {
        const char* text = id >= 0 ? StringTable::Global().Find(static_cast<uint32_t>(id)) : nullptr;
        TextConsole::Print(text ? text : std::to_string(id).c_str());
    }
    // The sounds and bursts the server's objects set off (decoys, devices).
    for (const ServerCue& cue : ServerOutbox::Global().TakeCues()) {
        if (SoundSystem* sound = SoundSystem::Global(); sound && cue.sound != 0)
            sound->Play(cue.sound, "d", {&cue.at});
        if (cue.explosion)
            ParticleEffects::SpawnExplosion(cue.at);
    }
    if (FreeCameraFlag) {
        CameraController::UpdateEdgeScroll(Input::CursorX(), Input::CursorY());
        CameraController::Update();
    } else {
        ReconView::Update();
    }
    EngineCalls::PlaceMainCamera();
    const int64_t now = AppTime::GameNow();
    EngineCalls::ParticlesUpdate(now - g_lastGameTime);
    g_lastGameTime = now;
    if (Client::IsRunning()) {
        const bool held = Client::ReceiveServerMessages();
        FrontEnd::TellPlayersLeft(Client::TakePlayersLeft());
        // A joined game whose host went away ends here, for the main menu.
        if (!held && FrontEnd::LeaveLostGame())
            return;
        TraceCrouching();
        TraceFightsAndNotices();
        if (FogOfWar* fog = FogOfWar::Global())
            FogOfWar::Update(fog);
    }
    EngineCalls::BeginScene();
    PointerRecord::Current().Set(Input::CursorX(), Input::CursorY());
    PlayerInput::UpdateFrame();
    BallisticObjects::UpdateAll(now);
    bool hudDue = false;
    if (!UpgradeScreen::IsOpen() || CommandWheel::IsOpen()) {
        Effects::UpdateAndDrawAll(now);
        if (Level* level = Level::Current())
            Level::Draw(level);
        if (Client::IsRunning())
            WorldObjectTable::UpdateLights();
        hudDue = true;
    } else {
        UpgradeScreen::UpdateAndDraw();
    }
    // The world is drawn before the interface, which lies over it: the
    // queued objects, the particles and the frame pass (shadows, late
    // effects, overlays). The HUD, the menus and the wheel draw their own
    // quads or queue them through the screen camera for the frame's end.
    EngineCalls::DrawScene(Effects::FramePass());
    const bool consoleDue = (WidescreenBorderFlags & 3u) != 3u;
    if (hudDue)
        Hud::DrawUnitInfoAndOrders();
    MenuScreen::SetPointer(float(Input::CursorX()) / float(std::max(1, App::CurrentMode().width)),
                           float(Input::CursorY()) / float(std::max(1, App::CurrentMode().height)));
    MenuScreen::DrawAll(AppTime::RealNow());
    // A player from outside waits for a menu's choices before clicking one,
    // and for the last menu to go before opening another.
    static int choosing = -1;
    static bool anyOpen = false;
    if (const int kind = MenuScreen::ChoosingKind(); kind != choosing) {
        if (kind >= 0)
            Trace("screen: %d ready", kind);
        choosing = kind;
    }
    if (MenuScreen::AnyOpen() != anyOpen) {
        anyOpen = !anyOpen;
        if (!anyOpen)
            Trace("screen: all closed");
    }
    if (consoleDue) {
        DrawConsole();
        if (StatusWindowFlag)
            StatusWindow::Draw();
    }
    EndFrame();
    GameCursor::Update();
    TraceSceneAndFade();

    const int64_t gameNow = AppTime::GameNow();
    if (gameNow > Music().nextCheck) {
        Music().nextCheck = gameNow + static_cast<int64_t>(0.5 * double(AppTime::TicksPerSecond()));
        if (!Game::MusicEnabled())
            return; // the end-of-game check waits for the next frame too
        UpdateMusic(gameNow, Game::IsBattleUnderway());
    }
    if (EndOfGameRequest == 1) {
        // A network game has no campaign to debrief: its players go back to
        // the multiplayer screens to host or join the next one.
        const bool networked = Network::IsActive();
        EndSession();
        if (networked) {
            FrontEnd::Enter();
            FrontEnd::NetworkScreens::Open();
        } else {
            Briefing::ScriptName() = "gameover.brf";
            Briefing::GameOver() = true;
            Briefing::Enter(true);
        }
    } else if (EndOfGameRequest == 2) {
        EndSession();
        StartSession(true);
    }
}

} // namespace

MusicSwitch& Music()
{
    static MusicSwitch music;
    return music;
}

void UpdateMusic(int64_t gameNow, bool battle)
{
    MusicSwitch& m = Music();
    if (!MusicPlayer::Global())
        MusicPlayer::Create();
    if (battle) {
        if (!m.battleMusic)
            MusicPlayer::Play(MusicPlayer::Global(), "sound\\music\\battle01.bik");
        m.battleMusic = true;
        m.battleUnderway = true;
        return;
    }
    if (m.battleMusic && m.battleUnderway) {
        m.battleUnderway = false;
        m.battleEnd = gameNow + 5 * AppTime::TicksPerSecond();
    }
    if (gameNow > m.battleEnd) {
        MusicPlayer::Play(MusicPlayer::Global(), "sound\\music\\track1.bik");
        m.battleEnd = INT64_MAX;
        m.battleMusic = false;
    }
}

int CountDemoFiles()
{
    int count = 0;
    while (count < kMaxDemoFiles) {
        const std::string name = "tvdemo" + std::to_string(count) + ".dem";
        if (!platform::ResolveDataPath(StartDirectory(), name))
            break;
        ++count;
    }
    return count;
}

FrameRecords& FrameState()
{
    static FrameRecords records;
    return records;
}

void EndFrame(void (*overlay)())
{
    FrameRecords& frame = FrameState();
    frame.lightCount = 0;
    if (Level* level = Level::Current())
        Level::CopyGlobalLightValues(level);
    frame.rendererReference = {};
    frame.lightDistances.fill(std::numeric_limits<float>::max());
    EngineCalls::EndFrame(overlay);
    if (CommandScript::IsPending())
        CommandScript::Step();
}

void Frame()
{
    if (CurrentAppState() != AppState::Briefing)
        g_briefingFrames = 0;
    switch (CurrentAppState()) {
    case AppState::Title:
    case AppState::Splash:
    case AppState::PleaseTrain:
    case AppState::Logo:
        StartScreenFrame();
        break;
    case AppState::Playing:
    case AppState::Recording:
    case AppState::Playback:
        InGameFrame();
        break;
    case AppState::MainMenu:
        MainMenuFrame();
        break;
    case AppState::HighScores:
        Prologue();
        DrawConsole();
        HiscoreScreen::Draw();
        if (AppTime::RealNow() > FrontEnd::IdleDeadline()) {
            HiscoreScreen::Leave();
            FrontEnd::Enter();
        }
        EndFrame();
        break;
    case AppState::Video:
        EngineCalls::BeginFramePrologue();
        EngineCalls::PlaceMainCamera();
        if (SoundSystem* sound = SoundSystem::Global())
            sound->UpdateListener();
        if (VolumeFader* fader = VolumeFader::Global())
            VolumeFader::Update(fader);
        if (!IntroVideo::Update()) {
            IntroVideo::Stop();
            TitleScreen::Enter();
        }
        EndFrame();
        break;
    case AppState::Briefing: {
        // A debriefing that leads on to the next briefing stays in this
        // state: each script counts its own frames.
        static std::string shown;
        if (Briefing::ScriptName() != shown)
            g_briefingFrames = 0;
        shown = Briefing::ScriptName();
        Prologue();
        DrawConsole();
        Briefing::Draw();
        EndFrame();
        if (++g_briefingFrames == 1)
            Trace("briefing: shown %s", shown.c_str());
        // Its script has run to its end: the screen waits for the player.
        static bool waiting = false;
        if (g_briefingFrames == 1)
            waiting = false;
        if (!waiting && !CommandScript::IsPending() && !CommandScript::IsWaiting()) {
            waiting = true;
            Trace("briefing: waiting %s", shown.c_str());
        }
        break;
    }
    case AppState::LevelStarted:
        // Ids start again with each level.
        g_crouched.clear();
        g_unitPoints.clear();
        g_shotsSeen.clear();
        Trace("level: %s %s", Session::Names().script.c_str(), Session::IsLevelLoaded() ? "loaded" : "not loaded");
        TraceEnvironmentalSounds();
        SetAppState(AppState::Playing); // no frame in this pass
        break;
    default:
        break;
    }
}

bool Pass(int& exitCode)
{
    // Input: the recording, or the devices.
    if (CurrentAppState() == AppState::Playback) {
        Demo::Buffers& demo = Demo::Global();
        const float t = AppTime::GameSeconds();
        while (demo.playbackPosition < demo.count && demo.times[demo.playbackPosition] < t) {
            const InputEvent e = demo.events[demo.playbackPosition++];
            if (e.message == kMsgMouseMove) {
                Input::CursorX() = static_cast<int>(e.lparam & 0xFFFF);
                Input::CursorY() = static_cast<int>(e.lparam >> 16);
                EngineCalls::SetPreviewScreenPosition(Input::CursorX(), Input::CursorY());
            }
            Input::Dispatch(e);
            if (CurrentAppState() != AppState::Playback)
                break; // the replayed input left the level
        }
        if (demo.playbackPosition >= demo.count && CurrentAppState() == AppState::Playback)
            SetAppState(AppState::Playing);
    } else {
        Input::ReadKeyboard();
        Input::ReadMouse();
    }
    // One window message, and no frame in this pass.
    if (platform::PeekMessage()) {
        platform::Message message;
        if (!platform::GetMessage(message)) {
            exitCode = static_cast<int>(static_cast<int64_t>(message.wparam));
            return false;
        }
        platform::DispatchMessage(message);
        return true;
    }
    // A held click whose time is up.
    Input::PreFilter(nullptr);
    // Inactive: rest instead of drawing (a short sleep, not a spin).
    if (!Application::IsActive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }
    // The state's frame.
    Frame();
    return true;
}

int Run()
{
    int code = 0;
    while (Pass(code)) {
    }
    return code;
}

} // namespace MainLoop
