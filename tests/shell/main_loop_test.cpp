// The main loop's own decisions: which demo files exist, the attract mode,
// the state that draws no frame, the start screens' deadlines, the quit
// code and the battle-music switch.
#include "app/app_state.h"
#include "app/app_time.h"
#include "app/demo.h"
#include "app/main_camera.h"
#include "shell/application.h"
#include "shell/input.h"
#include "console/console.h"
#include "console/named_values.h"
#include "app/directories.h"
#include "media/music_player.h"
#include "media/video_texture.h"
#include "sample/media_writer.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "session/client.h"
#include "session/game_message.h"
#include "session/level_session.h"
#include "session/message_queue.h"
#include "session/server_objects.h"
#include "session/server_thread.h"
#include "ui/camera_controller.h"
#include "ui/front_end.h"
#include "ui/network_screens.h"
#include "ui/briefing.h"
#include "session/session_observers.h"
#include "session/network.h"
#include "ui/still_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

namespace {

// Each test runs with a fresh temporary directory as the working directory, so relative file
// lookups such as the demo probe see only the files the test writes. TearDown restores the
// previous directory before removing the temporary one.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/trevok-loop-XXXXXX";
        dir_ = mkdtemp(name);
        previous_ = fs::current_path();
        fs::current_path(dir_);
        // Tests read the console's last line, so a console must exist before any frame runs.
        TextConsole::Create();
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
    // Writes a well-formed demo that names the training level and holds a single input event at
    // 0.25 s.
    void WriteDemo(const std::string& name)
    {
        Demo::File file;
        file.levelScript = "training_level.tvs";
        file.events = {InputEvent{256, 57, 0, 0, 57, 0}};
        file.times = {0.25f};
        const auto bytes = Demo::Serialize(file);
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    fs::path dir_, previous_;
};

TEST_F(InFolder, DemoFilesAreCountedFromDigitZeroToNine)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int count;
    };
    // Counting stops at the first missing digit, so a gap ends the run. The names with ':' and ';'
    // use the characters that follow '9' in ASCII, so a probe that went on past 9 would count 12
    // files instead of 10.
    const Case cases[] = {
        {"none", {}, 0},
        {"digit 1 without digit 0", {"tvdemo1.dem"}, 0},
        {"a run with a gap", {"tvdemo0.dem", "tvdemo1.dem", "tvdemo3.dem"}, 2},
        {"letter case of the disk", {"TVDEMO0.DEM"}, 1},
        {"past digit 9 is never probed",
         {"tvdemo0.dem", "tvdemo1.dem", "tvdemo2.dem", "tvdemo3.dem", "tvdemo4.dem", "tvdemo5.dem",
          "tvdemo6.dem", "tvdemo7.dem", "tvdemo8.dem", "tvdemo9.dem", "tvdemo:.dem", "tvdemo;.dem"},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the directory between cases so each case sees only its own files.
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove(entry.path());
        for (const std::string& f : c.files)
            Touch(f);
        EXPECT_EQ(MainLoop::CountDemoFiles(), c.count);
    }
}

TEST_F(InFolder, AttractModeWithoutDemosWaitsAnotherIdlePeriod)
{
    FrontEnd::Enter();
    // A deadline one tick in the past makes this frame handle the idle timeout.
    FrontEnd::IdleDeadline() = AppTime::RealNow() - 1;
    MainLoop::Frame();
    EXPECT_EQ(CurrentAppState(), AppState::MainMenu);
    EXPECT_GT(FrontEnd::IdleDeadline(), AppTime::RealNow()) << "re-armed, so the disk is not searched every frame";
}

TEST_F(InFolder, AttractModePlaysADemoAndRefusesADamagedOne)
{
    // A file that does not parse as a demo; the frame must stay on the menu and print a console
    // line naming it.
    std::ofstream(dir_ / "tvdemo0.dem", std::ios::binary) << "\x05\x00\x00\x00oops";
    FrontEnd::Enter();
    FrontEnd::IdleDeadline() = AppTime::RealNow() - 1;
    MainLoop::Frame();
    EXPECT_EQ(CurrentAppState(), AppState::MainMenu) << "a damaged demo is never replayed";
    ASSERT_FALSE(TextConsole::Get().lines.empty());
    EXPECT_NE(TextConsole::Get().lines.back().text.find("tvdemo0.dem"), std::string::npos);

    WriteDemo("tvdemo0.dem");
    Session::Names() = {};  // a fresh start: no level played yet
    int keyFiles = 0;
    // Counts key-file writes instead of touching the disk; ResetServices puts the real service
    // back before the assertions run.
    FrontEnd::GetServices().writeKeyFile = [&keyFiles] { return ++keyFiles, true; };
    FrontEnd::IdleDeadline() = AppTime::RealNow() - 1;
    MainLoop::Frame();
    FrontEnd::ResetServices();
    EXPECT_EQ(keyFiles, 1) << "the demo leaves the menu as play does, keys written";
    EXPECT_EQ(CurrentAppState(), AppState::Playback);
    EXPECT_EQ(Demo::Global().count, 1u);
    EXPECT_EQ(Session::Names().script, "training_level.tvs") << "the session started for the demo names its level";
    Session::Names() = {};
}

TEST(MainLoopFrames, LevelStartedBecomesPlayingWithoutAFrame)
{
    SetAppState(AppState::LevelStarted);
    MainLoop::Frame();
    EXPECT_EQ(CurrentAppState(), AppState::Playing);
}

// Each start screen holds while its deadline is an hour ahead and moves on once the deadline is
// one tick past.
TEST(MainLoopFrames, StartScreensFollowTheirDeadlines)
{
    struct Case {
        AppState from;
        AppState to;
    };
    const Case order[] = {{AppState::Logo, AppState::Splash},
                          {AppState::Splash, AppState::Title},
                          {AppState::Title, AppState::PleaseTrain},
                          {AppState::PleaseTrain, AppState::MainMenu}};
    for (const Case& c : order) {
        SetAppState(c.from);
        Screens::Deadline() = AppTime::RealNow() + 3600 * AppTime::TicksPerSecond();
        MainLoop::Frame();
        EXPECT_EQ(CurrentAppState(), c.from) << "before the deadline";
        Screens::Deadline() = AppTime::RealNow() - 1;
        MainLoop::Frame();
        EXPECT_EQ(CurrentAppState(), c.to);
    }
}

// After the splash screen the intro video plays when the movie folder has
// one; its end brings the title screen.
TEST_F(InFolder, TheIntroVideoPlaysBetweenTheSplashAndTheTitleScreen)
{
    // Without a display, SDL's offscreen driver lets gfx::Open work headless.
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(gfx::Open(nullptr)); // the video's texture
    auto& dirs = app::DataDirectories::Global();
    // Keeps the start directory and the movie path so they can be restored at the end; the copy in
    // keep outlives any change to the stored path.
    const fs::path savedStart = dirs.StartDirectory();
    const char* savedPath = dirs.Path(app::kFmvsDirectory);
    const std::string keep = savedPath ? savedPath : "";
    dirs.SetStartDirectory(dir_);
    fs::create_directories(dir_ / "fmvs");
    dirs.SetPath(app::kFmvsDirectory, "fmvs");
    // A three-picture 16 by 16 Y4M stream stored under the intro's file name.
    test_media::WriteY4m(dir_ / "fmvs" / "dz.bik", 16, 16, {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}});

    SetAppState(AppState::Splash);
    Screens::Deadline() = AppTime::RealNow() - 1;
    MainLoop::Frame();
    EXPECT_EQ(CurrentAppState(), AppState::Video);
    ASSERT_NE(IntroVideo::Current(), nullptr);
    double now = 0;
    // A test-driven clock that advances 1/25 s per frame makes the frame count exact.
    IntroVideo::Current()->SetClock([&] { return now; });
    int frames = 0;
    for (; frames < 20 && CurrentAppState() == AppState::Video; ++frames) {
        MainLoop::Frame();
        now += 1.0 / 25;
    }
    // Three frames show the three pictures and the fourth finds the stream's end, so the loop
    // leaves Video after 4 frames.
    EXPECT_EQ(frames, 4) << "three pictures, then the frame that finds the end";
    EXPECT_EQ(CurrentAppState(), AppState::Title);
    EXPECT_EQ(IntroVideo::Current(), nullptr);

    dirs.SetPath(app::kFmvsDirectory, savedPath ? keep.c_str() : nullptr);
    dirs.SetStartDirectory(savedStart);
    SetAppState(AppState::None);
    gfx::Close();
}

// An in-game frame records the cursor's pixel centre for picking; the close
// of every frame forgets what the renderer kept for that one frame.
struct Held : RefCounted {
    // Counts destructions, so the test can see the renderer's reference released exactly once.
    static inline int destroyed = 0;
    ~Held() override { ++destroyed; }
};

// Runs an in-game state and a menu state; both must clear the frame records, but only Playing
// records the pointer.
TEST(MainLoopFrames, InGameFrameSetsThePointerAndEveryFrameClearsItsRecords)
{
    for (const AppState state : {AppState::Playing, AppState::MainMenu}) {
        SCOPED_TRACE(static_cast<int>(state));
        SetAppState(state);
        PointerRecord::Current() = {};
        Input::CursorX() = 17;
        Input::CursorY() = 300;
        MainLoop::FrameRecords& frame = MainLoop::FrameState();
        frame.lightCount = 5;
        // The frame state holds the only reference, so clearing it destroys the Held.
        frame.rendererReference = RefPtr<RefCounted>::Adopt(new Held);
        frame.lightDistances.fill(2.0f);
        Held::destroyed = 0;
        MainLoop::Frame();
        if (state == AppState::Playing) {
            EXPECT_TRUE(PointerRecord::Current().valid);
            // The cursor's integer pixel 17, 300 is recorded at its centre, 17.5, 300.5.
            EXPECT_EQ(PointerRecord::Current().x, 17.5f);
            EXPECT_EQ(PointerRecord::Current().y, 300.5f);
        } else {
            EXPECT_FALSE(PointerRecord::Current().valid) << "only the in-game frame picks";
        }
        EXPECT_EQ(frame.lightCount, 0);
        EXPECT_FALSE(frame.rendererReference);
        EXPECT_EQ(Held::destroyed, 1);
        // Every distance is reset to the largest float, so values from the last frame cannot carry
        // over.
        for (float d : frame.lightDistances)
            EXPECT_EQ(d, std::numeric_limits<float>::max());
    }
    SetAppState(AppState::None);
}

// The server stops the units and runs no AI exactly while a scripted
// camera sequence runs; each in-game frame tells it.
TEST(MainLoopFrames, TheCameraScriptModeHoldsTheServersUnits)
{
    SetAppState(AppState::Playing);
    for (const bool script : {true, false}) {
        SCOPED_TRACE(script);
        CameraController::Get().scriptMode = script;
        MainLoop::Frame();
        EXPECT_EQ(Server::UnitsHeld(), script);
    }
    CameraController::Reset();
    Server::SetUnitsHeld(false);
    SetAppState(AppState::None);
}

// A joined client runs the command files the host names (message 70): the
// drain queues the name and a later frame runs the file's lines, one a frame.
TEST_F(InFolder, AClientWithoutTheServerRunsTheCommandFileTheHostNames)
{
    // The path under test is a client without a local server, so a server left running would
    // invalidate the test.
    ASSERT_FALSE(Server::IsRunning());
    fs::create_directories(dir_ / "scripts");
    std::ofstream(dir_ / "scripts" / "joined.tcs") << "TOKEN JOINED\nSET JOINED 7\n";
    app::DataDirectories& folders = app::DataDirectories::Global();
    const fs::path savedStart = folders.StartDirectory();
    folders.SetStartDirectory(dir_);
    folders.SetPath(app::kScriptsDirectory, "scripts");
    ASSERT_TRUE(Client::Start());
    const char name[] = "joined.tcs";
    // The block is a 4-byte message type followed by the name and its terminating NUL: 4 + 11 = 15
    // bytes.
    std::vector<uint8_t> block(4 + sizeof name);
    StoreU32(block.data(), MessageType::kRunCommandFile);
    std::memcpy(block.data() + 4, name, sizeof name);
    ServerToClientQueue.Push(block.data(), uint32_t(block.size()));
    SetAppState(AppState::Playing);
    // The first frame's drain queues the file name, and later frames run one line each; the file's
    // two lines need three of the four frames.
    for (int frame = 0; frame < 4; ++frame)
        MainLoop::Frame();
    float joined = 0;
    EXPECT_TRUE(NamedValueList::Global().Get("JOINED", joined)) << "the file's lines did not run";
    EXPECT_EQ(joined, 7.0f);
    SetAppState(AppState::None);
    Client::Stop();
    ServerToClientQueue.Clear();
    CommandFileQueue.Clear();
    folders.Clear();
    folders.SetStartDirectory(savedStart);
}

// Leaving a level (the menus' "Leave level") ends single play with the
// campaign's game-over lines; a network game has no campaign to debrief and
// ends on the multiplayer screens, where the next game is hosted or joined.
TEST(MainLoopFrames, LeavingANetworkGameGoesToTheMultiplayerScreens)
{
    // Returns default settings so entering the multiplayer screens loads nothing from disk.
    FrontEnd::GetNetworkServices().loadSettings = [] { return FrontEnd::NetworkSettings{}; };
    for (const bool networked : {false, true}) {
        SCOPED_TRACE(networked ? "networked" : "alone");
        if (networked)
            Network::Create();
        Briefing::ScriptName().clear();
        SetAppState(AppState::Playing);
        // Asks the next frame to leave the level, as the menus' leave command does.
        EndOfGameRequest = 1;
        MainLoop::Frame();
        EXPECT_EQ(Briefing::ScriptName() == "gameover.brf", !networked);
        EXPECT_EQ(CurrentAppState() == AppState::MainMenu &&
                      FrontEnd::CurrentState().screen == FrontEnd::kConnections,
                  networked);
        EndOfGameRequest = 0;
        Briefing::GameOver() = false;
        Network::Shutdown();
    }
    FrontEnd::ResetNetworkServices();
    SetAppState(AppState::None);
}

TEST(MainLoopFrames, QuitMessageEndsTheLoopWithItsCode)
{
    // A posted quit makes Pass return false and hand back the posted code.
    platform::PostQuitMessage(7);
    int code = 0;
    EXPECT_FALSE(MainLoop::Pass(code));
    EXPECT_EQ(code, 7);
}

TEST(MainLoopFrames, BattleMusicStartsAndReturnsFiveGameSecondsAfter)
{
    // Step times are given in seconds and turned into ticks below, so 6.5 s is 6.5 * s ticks.
    const int64_t s = AppTime::TicksPerSecond();
    MainLoop::Music() = {};
    MusicPlayer::Destroy();
    // both tracks exist (as short wave files), so each switch really opens its file
    const std::filesystem::path saved = app::DataDirectories::Global().StartDirectory();
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "main_loop_music_test";
    std::filesystem::create_directories(root / "sound" / "music");
    for (const char* name : {"battle01.bik", "track1.bik"})
        test_media::WriteWave(root / "sound" / "music" / name, 8000, 1, 800, [](uint32_t f, int) {
            return int16_t(f * 40);
        });
    app::DataDirectories::Global().SetStartDirectory(root);
    struct Step {
        double second;
        bool battle;
        const char* playing;
    };
    const Step steps[] = {
        {0.0, false, ""},                                  // no player yet: one is made, nothing plays
        {0.5, true, "sound\\music\\battle01.bik"},
        {1.0, true, "sound\\music\\battle01.bik"},
        {1.5, false, "sound\\music\\battle01.bik"},        // the battle ended: 5 s from here
        {6.5, false, "sound\\music\\battle01.bik"},        // exactly 5 s: not yet
        {7.0, false, "sound\\music\\track1.bik"},
        {7.5, false, "sound\\music\\track1.bik"},
    };
    for (const Step& step : steps) {
        // The first call only creates the player; the battle flag then switches to the battle
        // track, and after the battle ends the normal track returns only once more than 5 s have
        // passed since the end at 1.5 s.
        MainLoop::UpdateMusic(static_cast<int64_t>(step.second * double(s)), step.battle);
        ASSERT_NE(MusicPlayer::Global(), nullptr);
        EXPECT_EQ(MusicPlayer::Global()->track, step.playing) << "at " << step.second;
        // The play thread runs exactly when a track is named, so the first step, with an empty
        // track, has no thread.
        EXPECT_EQ(MusicPlayer::Global()->ThreadRunning(), *step.playing != 0) << "at " << step.second;
    }
    MusicPlayer::Destroy();
    app::DataDirectories::Global().SetStartDirectory(saved);
    std::filesystem::remove_all(root);
}

} // namespace
