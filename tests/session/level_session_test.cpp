// Sessions and levels: starting twice, ending with none, a level script that
// does not compile, the sample level loaded and stopped with nothing left
// behind, and the loading bar's layout.
#include "session/level_session.h"

#include "app/app_state.h"
#include "app/clock.h"
#include "app/directories.h"
#include "app/log_file.h"
#include "media/device_sound_system.h"
#include "media/sound_system.h"
#include "Veapi/object_preview.h"
#include "Veapi/texture_manager.h"
#include "objects/ai.h"
#include "objects/level_triggers.h"
#include "objects/object_registry.h"
#include "objects/path_search.h"
#include "objects/shape_cache.h"
#include "objects/world_object.h"
#include "script/records.h"
#include "script/directory_list.h"
#include "session/client.h"
#include "session/doors.h"
#include "session/game_state.h"
#include "session/network.h"
#include "session/server_thread.h"
#include "support/chunk_bytes.h"
#include "support/generated_set.h"
#include "support/level_session_end.h"
#include "world/fog_of_war.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class LevelSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SessionHooks hooks;
        hooks.registerCommands = [this] { ++registered; };
        hooks.removeCommands = [this] { ++removed; };
        hooks.levelStopped = [this] { ++stopped; };
        hooks.print = [this](const std::string& text) { printed.push_back(text); };
        hooks.setVariable = [this](const std::string& name, float value) { variables.emplace_back(name, value); };
        hooks.drawLoading = [this](const std::string& text, float progress) {
            frames.emplace_back(text, progress);
            // The model files the definitions have read so far, one entry a file.
            filesWhileLoading = std::max(filesWhileLoading, ChunkFileCache::Count());
            if (ChunkFileCache::Table::ChainNode* props = ChunkFileCache::Find(ChunkFileCacheEntry{"PROPS.rif", nullptr}))
                propsLoaded = propsLoaded || props->element->record != nullptr;
        };
        Session::SetHooks(std::move(hooks));
        Session::Names() = {};
    }
    void TearDown() override
    {
        support::EndLevelSession();
        Session::SetHooks({});
        Session::Names() = {};
        Session::DataRoot().clear();
        SetAppState(AppState::None);
    }
    int registered = 0, removed = 0, stopped = 0;
    size_t filesWhileLoading = 0;
    bool propsLoaded = false;
    std::vector<std::string> printed;
    std::vector<std::pair<std::string, float>> frames, variables;
};

TEST_F(LevelSessionTest, EndWithoutASessionDoesNothing)
{
    EXPECT_TRUE(EndSession());
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(Server::IsRunning());
}

TEST_F(LevelSessionTest, ASecondStartKeepsTheServerAndCommands)
{
    ASSERT_TRUE(StartSession(true)); // no level named: the session runs without one
    EXPECT_TRUE(Server::IsRunning());
    SetAppState(AppState::Playing);
    ASSERT_TRUE(StartSession(true));
    EXPECT_EQ(CurrentAppState(), AppState::LevelStarted);
    EXPECT_EQ(registered, 1);
    EXPECT_TRUE(EndSession());
    EXPECT_FALSE(Server::IsRunning());
    EXPECT_FALSE(Session::IsStarted());
    EXPECT_EQ(removed, 1);
}

TEST_F(LevelSessionTest, EndingANetworkedSessionClosesTheNetwork)
{
    Network::Create();
    ASSERT_TRUE(StartSession(false));
    EXPECT_TRUE(EndSession());
    EXPECT_FALSE(Network::IsActive()) << "the next game alone would count as networked";
    EXPECT_FALSE(Server::IsRunning());
    EXPECT_FALSE(Client::IsRunning());
}

TEST_F(LevelSessionTest, AScriptThatDoesNotCompileEndsTheSessionCleanly)
{
    const fs::path root = fs::temp_directory_path() / ("level_session_test_" + std::to_string(::getpid()));
    fs::create_directories(root / "scripts");
    std::ofstream(root / "scripts" / "broken.tvs") << "map broken {\n  this is not a definition\n";
    app::DataDirectories::Global().Clear();
    app::DataDirectories::Global().SetPath(app::kScriptsDirectory, "scripts");
    Session::DataRoot() = root;
    Session::Names() = {"broken.tvs", "broken.tcs"};
    EXPECT_FALSE(StartSession(true));
    EXPECT_NE(Session::LastError().find("broken.tvs"), std::string::npos) << Session::LastError();
    EXPECT_NE(Session::LastError().find("broken.tvs(2)"), std::string::npos) << "file and line: " << Session::LastError();
    EXPECT_FALSE(Session::IsStarted());
    EXPECT_FALSE(Server::IsRunning());
    EXPECT_EQ(Level::Current(), nullptr);
    EXPECT_EQ(FogOfWar::Global(), nullptr);
    EXPECT_EQ(ObjectPreview::SuspendCount(), 0) << "a failed load resumes the preview";
    app::DataDirectories::Global().Clear();
    fs::remove_all(root);
}

// A script that compiles but makes no level: the failure's first line is
// the reason that stopped the level (the model named with its fault), then
// the script that made no level, then the rest of the build's warnings. The
// console shows the first two; the log holds the whole report once, reason
// first, and nothing of the build before it.
TEST_F(LevelSessionTest, ALevelThatIsNotMadeSaysWhyFirst)
{
    using chunkbytes::MakeChunk;
    using chunkbytes::PlainFile;
    const fs::path root = fs::temp_directory_path() / ("level_session_no_level_" + std::to_string(::getpid()));
    const std::string map =
        "map m { name \"m\" file \"rifs\\Level.rif\" bitmap none camera plane none max camera distance 10 }\n";
    const auto runsPast = PlainFile({MakeChunk("RBOBJECT", MakeChunk("ZZCHILD", std::vector<uint8_t>(4, 0), 5000))});
    const struct {
        const char* name;
        std::string script;
        std::vector<uint8_t> model;  // none when empty
        std::vector<std::string> first;  // in the first line, in order
    } cases[] = {
        {"model whose chunk runs past its parent", map, runsPast,
         {"map: cannot load rifs\\Level.rif: ", "level.rif: offset 24: ZZCHILD: chunk size 5000 runs past"}},
        {"model cut short", map, std::vector<uint8_t>(runsPast.begin(), runsPast.begin() + 20),
         {"map: cannot load rifs\\Level.rif: ", "level.rif: stored size 40 differs from the file's length 20"}},
        {"model missing", map, {}, {"map: cannot load rifs\\Level.rif: rifs\\Level.rif: no such file in"}},
        {"model without the level object", map, PlainFile({MakeChunk("RIFVERIN", {0, 0, 0, 0})}),
         {"map: no level object 'm' in rifs\\Level.rif"}},
        {"no map", "light l (red 1 green 1 blue 1 specular red 0 specular green 0 specular blue 0 range 1)\n", {},
         {"made.tvs: the level script holds no map"}},
    };
    app::DataDirectories::Global().Clear();
    app::DataDirectories::Global().SetPath(app::kScriptsDirectory, "scripts");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root / "scripts");
        fs::create_directories(root / "rifs");
        std::ofstream(root / "scripts" / "made.tvs") << c.script;
        if (!c.model.empty())
            chunkbytes::WriteBytes(root / "rifs" / "level.rif", c.model);
        Session::DataRoot() = root;
        Session::Names() = {"made.tvs", "made.tcs"};
        LogFile::SetFolder(root.string());
        LogFile::Reset();
        printed.clear();
        EXPECT_FALSE(StartSession(true));
        const std::string& error = Session::LastError();
        std::stringstream logged;
        logged << std::ifstream(root / LogFile::kName).rdbuf();
        EXPECT_EQ(logged.str(), error + "\n") << "the log holds the report once";
        const size_t second = error.find('\n') + 1;
        EXPECT_EQ(printed, (std::vector<std::string>{error.substr(0, second - 1),
                                                     error.substr(second, error.find('\n', second) - second)}))
            << "the console shows the reason and the script";
        const std::string first = error.substr(0, error.find('\n'));
        std::size_t at = 0;
        for (const std::string& part : c.first) {
            at = first.find(part, at);
            ASSERT_NE(at, std::string::npos) << "\"" << part << "\" not in the first line of\n" << error;
        }
        EXPECT_EQ(error.substr(second, error.find('\n', second) - second),
                  (root / "scripts" / "made.tvs").string() + ": the level script made no level")
            << error;
        EXPECT_EQ(error.find(first, 1), std::string::npos) << "the reason is told once:\n" << error;
        EXPECT_EQ(Level::Current(), nullptr);
    }
    LogFile::SetFolder("");
    LogFile::Reset();
    app::DataDirectories::Global().Clear();
    fs::remove_all(root);
}

// A copy of the sample data: the level builds its caches afresh beside it.
struct SampleCopy {
    fs::path root;
    bool Make(const char* name)
    {
        const fs::path sample = TREVOK_SAMPLE_DATA_DIR;
        if (!fs::exists(sample / "scripts" / "training_level.tvs"))
            return false;
        root = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        return support::CopyGeneratedSet(sample, root);
    }
    ~SampleCopy()
    {
        if (!root.empty())
            fs::remove_all(root);
    }
};

TEST_F(LevelSessionTest, TheSampleLevelLoadsAndStopsLeavingNothing)
{
    SampleCopy copy;
    if (!copy.Make("level_session_sample"))
        GTEST_SKIP() << "sample data not generated";
    const fs::path root = copy.root;
    Clock::CalibrateGlobal(0);  // as the game's start-up does
    ASSERT_GT(Clock::GlobalTicksPerSecondInt(), 200000);
    ASSERT_TRUE(script::LoadDataDirectories(root));
    Session::DataRoot() = root;
    Session::Names() = {"training_level.tvs", "training_level.tcs"};
    // A texture entry nothing uses any more, as an earlier level leaves one.
    constexpr const char* kLeftBehind = "bitmaps\\left_behind.bmp";
    TextureManager::Unuse(TextureManager::Find(kLeftBehind));
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    ASSERT_NE(Level::Current(), nullptr);
    EXPECT_TRUE(Session::IsLevelLoaded());
    EXPECT_GT(ObjectRegistry::Global().Count(), 0u);
    const std::vector<TextureEntry*> textures = TextureManager::InRecentOrder();
    EXPECT_TRUE(std::none_of(textures.begin(), textures.end(),
                             [](const TextureEntry* e) { return e->Name() == kLeftBehind; }))
        << "the level's texture load left an unused entry";
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().second, 1.0f) << "the last frame shows a full bar";
    const auto steps = [this] {
        std::vector<std::string> texts;
        for (const auto& [text, progress] : frames)
            if (texts.empty() || texts.back() != text)
                texts.push_back(text);
        return texts;
    };
    // Without a level cache the level is cut from its chunk file behind
    // text 6099, the bar at a third, two thirds and full as it goes.
    EXPECT_EQ(steps(), (std::vector<std::string>{"6093", "6094", "6095", "6099", "6096"})) << "the load's steps in order";
    std::vector<int> cutting;
    for (const auto& [text, progress] : frames)
        if (text == "6099" && (cutting.empty() || cutting.back() != int(std::lround(progress * 100))))
            cutting.push_back(int(std::lround(progress * 100)));
    ASSERT_GE(cutting.size(), 4u);
    EXPECT_EQ(std::vector<int>(cutting.begin(), cutting.begin() + 4), (std::vector<int>{0, 33, 66, 99}));
    EXPECT_EQ(AiPlayerSlots::All(), std::vector<int32_t>{2}) << "alone, the level's own side thinks";
    EXPECT_EQ(ObjectPreview::SuspendCount(), 0) << "resumed once the level runs";
    EXPECT_TRUE(propsLoaded) << "the props' model file is filed under its name in any letter case";
    EXPECT_GT(filesWhileLoading, 0u);
    EXPECT_EQ(ChunkFileCache::Count(), 0u) << "the model files the definitions read are freed";
    EXPECT_GT(HierarchyCache::Count(), 0u) << "the squad's model is kept for the next level";
    // Plans per server pass, from the clock's rate when the navigation was prepared.
    EXPECT_EQ(ServerCounters::LevelPlanBudget(), PathBudgets::ForClockRate(Clock::GlobalTicksPerSecondInt()).plans);
    EXPECT_EQ(ServerCounters::LevelPlanBudget(), 2);
    // The use clauses name the placed squad, crates and path movers; each has
    // its replica under its id.
    std::vector<std::string> names;
    std::vector<uint32_t> squad;
    for (const auto& [name, value] : variables) {
        names.push_back(name);
        const GameObject* object = ObjectRegistry::Global().Find(uint32_t(value));
        ASSERT_NE(object, nullptr) << name;
        const WorldObject* replica = WorldObjectTable::FindById(uint32_t(value));
        ASSERT_NE(replica, nullptr) << name;
        EXPECT_EQ(replica->Side(), object->Side()) << name;
        if (name == "TREVOK" || name == "VELL")
            squad.push_back(uint32_t(value));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TREVOK", "VELL", "CRATE1", "CRATE2", "LIFT", "DOORLEAF", "SENTRY1", "SENTRY2",
                                                   "CELLS", "REPAIRKIT", "MODULE", "ARMOUR", "BOLTS", "TRACK"}));
    // The squad's robots joined side 1: the AI hears each of them move.
    {
        GameState::Hold hold;
        std::vector<uint32_t> followed;
        for (const NoiseRecord& noise : ObjectTrackers::All())
            if (noise.followed)
                followed.push_back(noise.followed->GetId());
        std::sort(followed.begin(), followed.end());
        EXPECT_EQ(followed, squad);
    }

    // What the level's scripts would have added.
    const Vec3 positions[4] = {};
    {
        GameState::Hold hold;
        LevelTriggers::Add(uint32_t(TriggerKind::Location), positions, 3, {}, "x.tcs");
    }
    Doors::All().push_back({1, {}, false});

    EXPECT_TRUE(StopLevel());
    EXPECT_EQ(Level::Current(), nullptr);
    EXPECT_EQ(ObjectRegistry::Global().Count(), 0u);
    EXPECT_TRUE(LevelTriggers::All().IsEmpty());
    EXPECT_TRUE(Doors::All().empty());
    EXPECT_EQ(FogOfWar::Global(), nullptr);
    EXPECT_TRUE(AiPlayerSlots::All().empty());
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(StopLevel()) << "a second stop has nothing to do";
    EXPECT_EQ(stopped, 1);

    // The second load reads the level from its cache.
    frames.clear();
    ASSERT_TRUE(LoadLevel(true)) << Session::LastError();
    EXPECT_EQ(steps(), (std::vector<std::string>{"6093", "6094", "6095", "6096"}));
    EXPECT_TRUE(StopLevel());
    app::DataDirectories::Global().Clear();
}

// The training level played with sound, from a copy whose script has grown
// an error and an object for a side not in play: the level builds all the
// same with the error in the log, the stray object stays out, the map's hum
// plays from its marker, and times in seconds count the game clock's ticks.
TEST_F(LevelSessionTest, TheSampleLevelWithAnErrorBuildsAndHums)
{
    SampleCopy copy;
    if (!copy.Make("level_session_hum"))
        GTEST_SKIP() << "sample data not generated";
    const fs::path script = copy.root / "scripts" / "training_level.tvs";
    std::stringstream read;
    read << std::ifstream(script).rdbuf();
    std::string text = read.str();
    const std::string last = "as \"TRACK\"";
    ASSERT_NE(text.find(last), std::string::npos);
    text.insert(text.find(last) + last.size(), "\n    use crate_role in team 5 for \"lift_hum_source\" as \"STRAY\"");
    text.insert(text.find("map training_map"), "role broken_role : crate_role { identifier \"broken\" light missing_lamp }\n");
    std::ofstream(script) << text;

    Clock::CalibrateGlobal(0);  // as the game's start-up does
    ASSERT_TRUE(script::LoadDataDirectories(copy.root));
    LogFile::SetFolder(copy.root.string());
    LogFile::Reset();
    SoundDevice device;
    device.loopbackRate = 22050;
    SoundSystem::Install(std::make_unique<DirectSoundSystem>(device));
    ASSERT_EQ(SoundSystem::Global()->State(), SoundSystem::kActive);
    Session::DataRoot() = copy.root;
    Session::Names() = {"training_level.tvs", "training_level.tcs"};

    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    ASSERT_NE(Level::Current(), nullptr);
    std::stringstream log;
    log << std::ifstream(LogFile::Path()).rdbuf();
    EXPECT_NE(log.str().find("training_level.tvs("), std::string::npos) << "file and line: " << log.str();
    EXPECT_NE(log.str().find("missing_lamp"), std::string::npos) << log.str();
    LogFile::SetFolder("");  // the copy goes; later lines go where they went before
    LogFile::Reset();
    std::vector<std::string> names;
    for (const auto& [name, value] : variables)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"TREVOK", "VELL", "CRATE1", "CRATE2", "LIFT", "DOORLEAF", "SENTRY1", "SENTRY2",
                                                   "CELLS", "REPAIRKIT", "MODULE", "ARMOUR", "BOLTS", "TRACK"}))
        << "side 5 is not in play alone";

    // "lift_hum_source" names the hum at 80 % and two semitones up; its
    // distances are the sound's own.
    SoundSystem& sound = *SoundSystem::Global();
    ASSERT_EQ(EnvironmentalSounds::List().size(), 1u);
    const EnvironmentalSound& hum = EnvironmentalSounds::List().front();
    const SoundRecord* record = sound.Sound(hum.sound);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name, "lift_hum");
    EXPECT_EQ(hum.volume, 80);
    EXPECT_FLOAT_EQ(hum.octaves, 2.0f / 12);
    EXPECT_EQ(hum.inner, record->inner);
    EXPECT_EQ(hum.outer, record->outer);
    EXPECT_EQ(hum.outer, 30.0f);
    ASSERT_GT(hum.handle, 0) << "the level's load starts it";
    const Voice* voice = sound.VoiceAt(hum.handle);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->Active());
    EXPECT_EQ(voice->sound, hum.sound);
    EXPECT_TRUE(voice->flags & Voice::kLoop);
    const int32_t playing = hum.handle;

    // The bolt's streak particles live "particle TTL 0.25" seconds of the game clock.
    const script::Role* bolt = nullptr;
    for (size_t i = 0; i < script::RecordTables::Global().RoleCount(); ++i)
        if (const script::Role* role = script::RecordTables::Global().RoleAt(i); role && role->identifier == "bolt")
            bolt = role;
    ASSERT_NE(bolt, nullptr);
    ASSERT_TRUE(bolt->emitter);
    EXPECT_NEAR(double(bolt->emitter->timeToLive), 0.25 * Clock::GlobalTicksPerSecond(), 2.0);
    EXPECT_GT(Clock::GlobalTicksPerSecond(), 0.0f);

    EXPECT_TRUE(EndSession());
    EXPECT_TRUE(EnvironmentalSounds::List().empty()) << "the level's stop frees its sounds";
    EXPECT_FALSE(sound.VoiceAt(playing)->Active());
    SoundSystem::Shutdown();
    app::DataDirectories::Global().Clear();
}

// The layers above take part in a fixed order: the interface and effects
// let go of the level's objects before those go, and a session's end first
// starts a paused clock again and gives up a pausing screen's hold before the
// level and the server stop.
TEST_F(LevelSessionTest, StartAndEndCallTheLayersAboveInOrder)
{
    const fs::path root = TREVOK_SAMPLE_DATA_DIR;
    if (!fs::exists(root / "scripts" / "training_level.tvs"))
        GTEST_SKIP() << "sample data not generated";
    ASSERT_TRUE(script::LoadDataDirectories(root));
    std::vector<std::string> calls;
    SessionHooks& hooks = Session::Hooks();
    const auto note = [&calls](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    hooks.registerCommands = note("commands");
    hooks.removeCommands = note("remove commands");
    hooks.interfaceLoading = note("interface loading");
    hooks.cameraStarted = note("camera");
    hooks.effectsStarted = note("effects");
    hooks.runQueued = note("companion");
    hooks.resumePaused = note("resume pause");
    hooks.releasePause = note("release hold");
    hooks.interfaceStopped = note("interface stopped");
    hooks.effectsStopped = note("effects stopped");
    hooks.levelStopped = note("level stopped");
    Session::DataRoot() = root;
    Session::Names() = {"training_level.tvs", "training_level.tcs"};
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    EXPECT_EQ(calls, (std::vector<std::string>{"commands", "interface loading", "camera", "effects", "companion"}));
    calls.clear();
    EXPECT_TRUE(EndSession());
    EXPECT_EQ(calls, (std::vector<std::string>{"resume pause", "release hold", "interface stopped", "effects stopped",
                                               "level stopped", "release hold", "remove commands"}));
    calls.clear();
    EXPECT_TRUE(EndSession());
    EXPECT_TRUE(calls.empty()) << "no session, nothing to end";
    app::DataDirectories::Global().Clear();
}

TEST(LoadingScreen, BarRunsAlongTheBottom)
{
    const struct {
        int width, height;
        float progress;
        LoadingScreen::Bar bar;
    } cases[] = {
        {640, 480, 0.0f, {168, 470, 456, 9, 168, 25, 25}},
        {640, 480, 1.0f, {168, 470, 456, 9, 471, 25, 235}},
        {1024, 768, 0.5f, {270, 752, 729, 14, 511, 25, 130}},
        {640, 480, 7.0f, {168, 470, 456, 9, 471, 25, 235}}, // clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.progress));
        const LoadingScreen::Bar bar = LoadingScreen::Layout(c.width, c.height, c.progress);
        EXPECT_EQ(bar.left, c.bar.left);
        EXPECT_EQ(bar.right, c.bar.right);
        EXPECT_EQ(bar.top, c.bar.top);
        EXPECT_EQ(bar.height, c.bar.height);
        EXPECT_EQ(bar.fillRight, c.bar.fillRight);
        EXPECT_EQ(bar.endRed, c.bar.endRed);
    }
}

} // namespace

namespace {

TEST_F(LevelSessionTest, LevelNamesStayInsideTheScriptsFolder)
{
    const fs::path root = fs::temp_directory_path() / ("level_session_names_" + std::to_string(::getpid()));
    fs::create_directories(root / "scripts");
    std::ofstream(root / "outside.tvs") << "";
    app::DataDirectories::Global().Clear();
    app::DataDirectories::Global().SetPath(app::kScriptsDirectory, "scripts");
    Session::DataRoot() = root;
    for (const char* name : {"..\\outside.tvs", "/etc/passwd", "missing.tvs"}) {
        SCOPED_TRACE(name);
        Session::Names() = {name, ""};
        EXPECT_FALSE(StartSession(true));
        EXPECT_NE(Session::LastError().find("no such level script"), std::string::npos) << Session::LastError();
        EXPECT_FALSE(Session::IsStarted());
    }
    app::DataDirectories::Global().Clear();
    fs::remove_all(root);
}

} // namespace

namespace {

// Each load shows the next hint of the string table, back to the first past
// the last; a table without hints shows none.
TEST_F(LevelSessionTest, EachLoadShowsTheNextHint)
{
    const struct {
        std::vector<std::string> hints;  // the string table's texts from 1001
        std::vector<std::string> shown;  // by four loads in a row
    } cases[] = {
        {{"first", "second"}, {"first", "second", "first", "second"}},
        {{"only"}, {"only", "only", "only", "only"}},
        {{}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hints.size());
        Session::Hooks().text = [&c](uint32_t id) {
            const size_t index = id - 1001;
            return id >= 1001 && index < c.hints.size() ? c.hints[index] : std::string();
        };
        std::vector<std::string> shown;
        Session::Names() = {"missing.tvs", ""};
        for (int load = 0; load < 4; ++load) {
            EXPECT_FALSE(StartSession(true));
            shown.push_back(LoadingScreen::Hint());
        }
        // The next table starts where the last one left off: bring it back to its first.
        Session::Hooks().text = [](uint32_t) { return std::string(); };
        StartSession(true);
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
