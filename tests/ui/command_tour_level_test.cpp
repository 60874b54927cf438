// The sample levels run with the real server thread and client. The command
// tour as the training level's companion, at each difficulty: the client
// drains what the server sent for a few frames; no line may print an error,
// and every block the client takes must keep its row of the message-size
// table. The levels' placed objects: every object kind arrives as a replica
// with a model, and PRESIDENT finds its role and corners; a blast keeps the
// lift, whose role has no destructibility record.
#include "app/app_state.h"
#include "app/app_time.h"
#include "app/log_file.h"
#include "app/directories.h"
#include "console/command_file_queue.h"
#include "console/command_script.h"
#include "console/command_table.h"
#include "console/line_source.h"
#include "console/named_values.h"
#include "console/screen_message.h"
#include "console/script_messages.h"
#include "console/console.h"
#include "console/text_console.h"
#include "console/world_commands.h"
#include "effects/client_effect_hooks.h"
#include "media/device_sound_system.h"
#include "media/sound_system.h"
#include "effects/effect_commands.h"
#include "effects/effect_kinds.h"
#include "effects/effect_list.h"
#include "media/cutscene.h"
#include "media/recording_sound_system.h"
#include "objects/shape_cache.h"
#include "objects/actor.h"
#include "objects/game_object.h"
#include "objects/inventory.h"
#include "objects/moving_object.h"
#include "objects/unit.h"
#include "objects/unit_actor.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "Veapi/hierarchy.h"
#include "Veapi/light_set.h"
#include "Veapi/object_preview.h"
#include "Veapi/particles.h"
#include "Veapi/ve_object.h"
#include "world/map_build.h"
#include "platform/data_path.h"
#include "platform/thread.h"
#include "script/compiler.h"
#include "script/directory_list.h"
#include "script/records.h"
#include "session/client.h"
#include "session/game_message.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/save_slots.h"
#include "session/saved_game.h"
#include "app/input_event.h"
#include "support/generated_set.h"
#include "session/message_queue.h"
#include "session/message_sizes.h"
#include "session/network.h"
#include "ui/camera_commands.h"
#include "ui/menu_screen.h"
#include "ui/picking.h"
#include "ui/camera_track.h"
#include "ui/camera_controller.h"
#include "ui/game_view.h"
#include "ui/particle_tester.h"
#include "ui/script_commands.h"
#include "ui/selection.h"
#include "ui/client_objects.h"
#include "ui/status_window.h"
#include "ui/upgrade_screen.h"
#include "world/level.h"
#include "support/headless_game.h"
#include "sample_level_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Printed lines in order, with the file line that printed each; the
// observer is a plain function.
struct PrintedLine {
    std::string origin, text;
};
std::vector<PrintedLine> g_printed;
void Printed(const char* text) { g_printed.push_back({TextConsole::CurrentOrigin().Describe(), text ? text : ""}); }

// Every block the client took, by type; and those the size table refuses.
// The objects that damage, destruction and removal messages named, by type.
std::map<uint32_t, int> g_received;
std::vector<std::string> g_refused;
std::map<uint32_t, std::set<uint32_t>> g_named;
void Received(std::span<const uint8_t> block)
{
    const uint32_t type = block.size() >= 4 ? LoadU32(block.data()) : ~0u;
    ++g_received[type];
    if ((type == 38 || type == 39 || type == 52 || type == 74) && block.size() >= 8)
        g_named[type].insert(LoadU32(block.data() + 4));
    if (!MessageSizes::Fits(MessageSizes::Direction::kToClient, block))
        g_refused.push_back("type " + std::to_string(type) + ", " + std::to_string(block.size()) + " bytes");
}

// What a command prints when it refuses or fails: string-table texts, and
// the few fixed ones.
constexpr uint32_t kErrorTexts[] = {6049, 6053, 6055, 6056, 6057, 6058, 6059, 6072, 6073, 6074, 6076, 6077};
constexpr const char* kErrorFragments[] = {
    "not available here", "Unrecognised command", "Invalid particle type", "Invalid dummy object", "out of range",
    "missing", "No role ID", "No such role", "No president", "cannot be", "must lie in",
};

std::string ErrorIn(const std::string& line)
{
    for (uint32_t id : kErrorTexts) {
        const std::string text = TextConsole::Text(id);
        if (!text.empty() && line.rfind(text, 0) == 0)
            return std::to_string(id);
    }
    for (const char* fault : kErrorFragments)
        if (line.find(fault) != std::string::npos)
            return fault;
    return {};
}

void ExpectNoErrorPrintedNorBlockRefused()
{
    std::vector<std::string> errors;
    for (const PrintedLine& line : g_printed)
        if (!ErrorIn(line.text).empty())
            errors.push_back(line.origin + ": " + line.text);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_TRUE(g_refused.empty()) << ::testing::PrintToString(g_refused);
}

struct Difficulty {
    const char* name;
    int32_t level;
};

using sampletest::FramesUntil;
using sampletest::NamedReplica;
using sampletest::SampleLevelRun;

class SampleLevels : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_printed.clear();
        g_received.clear();
        g_refused.clear();
        g_named.clear();
        run_ = std::make_unique<SampleLevelRun>();
        if (!run_->Prepare("command_tour_level", Printed, Received))
            GTEST_SKIP() << "sample data not generated";
    }
    void TearDown() override { run_.reset(); }
    static void Frames(int count) { SampleLevelRun::Frames(count); }

    std::unique_ptr<SampleLevelRun> run_;
};

// Adds definitions to the copied training script, after a character that
// neither walks nor turns nor sees far ("still_body") for their roles.
void AddToTrainingScript(const std::string& definitions)
{
    std::ofstream(Session::DataRoot() / "scripts" / "training_level.tvs", std::ios::app)
        << "\ncharacter still_body { walking speed 0 turning speed 0 strength 1 aim 0 sight angle 0\n"
           "    sight range 3 hearing range 0 aggression 0 }\n"
        << definitions;
}

class CommandTourInLevel : public SampleLevels, public ::testing::WithParamInterface<Difficulty> {};

TEST_P(CommandTourInLevel, RunsWithoutAnErrorAndSendsOnlyWellSizedBlocks)
{
    const uint64_t refusedBefore = ScriptMessages::Refused();
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "command_tour.tcs", GetParam().level))
        << Session::LastError();
    ASSERT_NE(Level::Current(), nullptr);
    EXPECT_EQ(ScriptMessages::Refused(), refusedBefore) << "a command built a block the size table refuses";
    // The squad leader, three ADD lines, and three SPAWN lines of one more
    // unit per step of difficulty.
    size_t leaders = 0;
    {
        // The server's objects are read inside the hand-over, as the game does.
        GameState::Hold hold;
        for (GameObject* object : ObjectRegistry::Global().Snapshot())
            leaders += object->GetRole() && object->GetRole()->identifier == "trevok";
    }
    EXPECT_EQ(leaders, size_t(1 + 3 + 3 * (GetParam().level + 1)));
    Frames(20);

    // SET SCALE reached the replica of the unit under the pointer.
    float leader = -1;
    ASSERT_TRUE(NamedValueList::Global().Get("TREVOK", leader));
    const WorldObject* replica = WorldObjectTable::FindById(uint32_t(leader));
    ASSERT_NE(replica, nullptr);
    ASSERT_NE(replica->Shape(), nullptr);
    EXPECT_EQ(replica->Shape()->placement_.Scale().x, 1.5f);

    ExpectNoErrorPrintedNorBlockRefused();
    std::string seen;
    for (const auto& [type, count] : g_received)
        seen += " " + std::to_string(type) + "x" + std::to_string(count);
    // The messages the tour's lines send all reached the client; the lift's
    // path, start, speed, loop time, pause and resume among them.
    for (uint32_t type : {102u, 103u, 104u, 105u, 106u, 109u, 110u, 112u, 113u, 114u, 116u, 117u, 118u, 119u, 120u,
                          125u, 126u, 127u, 128u, 129u, 130u})
        EXPECT_GT(g_received[type], 0) << "no message " << type << " arrived; received:" << seen;
}

void PrintTo(const Difficulty& d, std::ostream* os) { *os << d.name; }

INSTANTIATE_TEST_SUITE_P(Difficulties, CommandTourInLevel,
                         ::testing::Values(Difficulty{"Easy", 0}, Difficulty{"Medium", 1}, Difficulty{"Hard", 2}),
                         [](const auto& row) { return std::string(row.param.name); });

// The second mission places one object of every kind the client makes from a
// role; each arrives as a replica of its kind with a model to draw.
TEST_F(SampleLevels, EveryObjectKindArrivesAsAReplicaWithAModel)
{
    ASSERT_TRUE(SampleLevelRun::Start("level05.tvs", "level05.tcs")) << Session::LastError();
    Frames(20);
    struct Row {
        const char* name;
        int32_t kind;
    };
    const Row rows[] = {{"FOOTPRINT", 5}, {"CART", 8},     {"PEBBLE", 9}, {"PARCEL", 10}, {"CRITTER", 11},
                        {"CHAIN", 12},    {"SEGMENT", 13}, {"NODE", 14},  {"POPUP", 16},  {"VIP", 17}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WorldObject* replica = NamedReplica(row.name);
        ASSERT_NE(replica, nullptr) << "no replica";
        EXPECT_TRUE(replica->IsKind(row.kind)) << "not of kind " << row.kind;
        ASSERT_NE(replica->Shape(), nullptr) << "no model";
        EXPECT_NE(replica->Shape()->Root(), nullptr) << "a model without a shape";
    }
    ExpectNoErrorPrintedNorBlockRefused();
}

// A healthy start of each mission writes no script warning to the log: the
// sample's definitions give every field they use its value.
TEST_F(SampleLevels, EachMissionStartsWithoutAScriptWarningInTheLog)
{
    LogFile::SetFolder(Session::DataRoot().string());
    LogFile::Reset();
    for (const char* script : {"training_level.tvs", "level05.tvs"}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(SampleLevelRun::Start(script, "")) << Session::LastError();
        EndSession();
    }
    const std::string path = LogFile::Path();
    LogFile::SetFolder("");
    std::ifstream log(path);
    std::vector<std::string> warnings;
    for (std::string line; std::getline(log, line);)
        if (line.find("warning") != std::string::npos)
            warnings.push_back(line);
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// The training level's lift and track cart are path movers on both sides,
// its crates pick-ups with a model; in the escort game PRESIDENT puts its
// role between the level's two president markers, and the client makes the
// president's replica.
TEST_F(SampleLevels, TrainingLevelHasItsMoversPickUpsAndAPresidentBetweenItsMarkers)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    const std::pair<const char*, int32_t> placed[] = {{"LIFT", 8}, {"TRACK", 8}, {"CRATE1", 10}, {"CRATE2", 10}};
    for (const auto& [name, kind] : placed) {
        SCOPED_TRACE(name);
        const WorldObject* replica = NamedReplica(name);
        ASSERT_NE(replica, nullptr);
        EXPECT_TRUE(replica->IsKind(kind));
        EXPECT_NE(replica->Shape(), nullptr);
    }

    const auto presidents = [] {
        GameState::Hold hold;
        std::vector<Vec3> at;
        for (GameObject* object : ObjectRegistry::Global().Snapshot())
            if (object->GetRole() && object->GetRole()->identifier == "president")
                at.push_back(object->Position());
        return at;
    };
    TextConsole::ExecuteAtFullAccess("PRESIDENT");
    EXPECT_TRUE(presidents().empty()) << "only the escort game has a president";
    {
        // The game rebuilds the table only at a level start, where no pass
        // runs; here the level runs, so the rebuild takes the hand-over.
        GameState::Hold hold;
        TeamTable::Build(TeamTable::Count(), TeamTable::OwnSide(), 3);
    }
    TextConsole::ExecuteAtFullAccess("PRESIDENT");
    const std::vector<Vec3> made = presidents();
    ASSERT_EQ(made.size(), 1u);
    // Between the markers "dumpresa" (14, 0, 2) and "dumpresb" (18, 0, 4).
    EXPECT_GE(made[0].x, 14.0f);
    EXPECT_LE(made[0].x, 18.0f);
    EXPECT_FLOAT_EQ(made[0].y, 0.0f);
    EXPECT_GE(made[0].z, 2.0f);
    EXPECT_LE(made[0].z, 4.0f);
    Frames(5);
    bool arrived = false;
    for (const WorldObject* replica : WorldObjectTable::Snapshot())
        arrived = arrived || (replica->GetRole() && replica->GetRole()->identifier == "president" && replica->IsKind(17));
    EXPECT_TRUE(arrived) << "no president replica";
}

// The status window's GENERAL mode shows the training level's figures once
// its start has finished: collision polygons, meshes (the level's own and
// its doors' and lifts') and movers, where "-" stood before.
TEST_F(SampleLevels, TheStatusWindowShowsTheReadyLevelsFigures)
{
    StatusWindow::Setup();
    StatusWindow::SetMode(StatusWindow::kGeneral);
    const auto figures = [] {
        std::vector<std::string> texts;
        for (const Hud::Line& line : StatusWindow::BuildLines(1))
            if (line.y > StatusWindow::kOriginY + 0.02f && line.y < StatusWindow::kOriginY + 0.04f)
                texts.push_back(line.text);
        return texts;
    };
    EXPECT_EQ(figures(), (std::vector<std::string>{"-", "-", "-"})) << "no level";
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(2);
    ASSERT_NE(Level::Current(), nullptr);
    EXPECT_TRUE(Level::Current()->ready_);
    const Level::StatusFigures expected = Level::Current()->Figures();
    EXPECT_GT(expected.polygons, 0u);
    EXPECT_GT(expected.meshes, 1u) << "the level and its movers' geometry";
    EXPECT_GT(expected.movers, 0u) << "the lift and the track cart";
    EXPECT_EQ(figures(), (std::vector<std::string>{"polygons " + std::to_string(expected.polygons),
                                                   "meshes " + std::to_string(expected.meshes),
                                                   "movers " + std::to_string(expected.movers)}));
    StatusWindow::SetMode(StatusWindow::kOff);
    StatusWindow::Release();
}

// A position argument names a level dummy (any case, sound markers left out)
// or, left out, takes the ground under the cursor; every command that reads
// one finds the same place.
TEST_F(SampleLevels, PositionsNameTheLevelsDummiesOrTakeTheGroundUnderTheCursor)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    const Level* level = Level::Current();
    ASSERT_NE(level, nullptr);
    Vec3 crate{0, 0, 0};
    bool found = false;
    for (const LevelDummy& dummy : level->dummies_) {
        if (dummy.name == "crate_01") {
            crate = dummy.position;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_GT(crate.x * crate.x + crate.z * crate.z, 1.0f) << "a marker away from the origin";

    g_printed.clear();
    float id = -1;
    {
        // The server thread's passes move the unit off the crate's marker:
        // it stays parked from the spawn to the read of where it was put.
        GameState::Hold hold;
        TextConsole::ExecuteAtFullAccess("SPAWN trevok CRATE_01");
        ASSERT_TRUE(NamedValueList::Global().Get("res", id));
        const GameObject* spawned = ObjectRegistry::Global().Find(uint32_t(id));
        ASSERT_NE(spawned, nullptr) << (g_printed.empty() ? "" : g_printed.back().text);
        EXPECT_EQ(spawned->Position().x, crate.x);
        EXPECT_EQ(spawned->Position().z, crate.z);
    }

    TextConsole::ExecuteAtFullAccess("SET CAMERA crate_01");
    EXPECT_EQ(CameraController::Get().focus.x, crate.x);
    EXPECT_EQ(CameraController::Get().focus.z, crate.z);

    // The ground under the cursor stands in for a position left out.
    Picking::SetOverride([](int, int) {
        PickResult pick;
        pick.hasGround = true;
        pick.ground = {3, 0, 5};
        return pick;
    });
    TextConsole::ExecuteAtFullAccess("SET CAMERA");
    Picking::SetOverride(nullptr);
    EXPECT_EQ(CameraController::Get().focus.x, 3.0f);
    EXPECT_EQ(CameraController::Get().focus.z, 5.0f);

    // A sound emitter's marker is no place to put things.
    g_printed.clear();
    NamedValueList::Global().SetResult(-5.0f);
    TextConsole::ExecuteAtFullAccess("SPAWN trevok lift_hum_source");
    ASSERT_FALSE(g_printed.empty());
    EXPECT_EQ(g_printed.back().text, "Invalid dummy object specified.");
    ASSERT_TRUE(NamedValueList::Global().Get("res", id));
    EXPECT_EQ(id, -5.0f) << "nothing spawned";
}

// The level's door trigger works its lift once a squad unit stands at its
// point; a switch request naming the lift (37) is freed and moves nothing.
TEST_F(SampleLevels, ADoorTriggerWorksTheLiftAndASwitchRequestDoesNot)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    TextConsole::ExecuteAtFullAccess("SET TRACK LIFT 16 0 6 16 -0.7 6 16 -1.3 6 16 -2 6 ON");
    float lift = -1;
    ASSERT_TRUE(NamedValueList::Global().Get("LIFT", lift));
    auto runs = [] { return g_received[106] + g_received[107]; };
    g_received.clear();
    const uint32_t request[] = {37, uint32_t(lift), 1};
    ASSERT_TRUE(Client::SendToServer(request, sizeof request, true));
    Frames(20);
    EXPECT_EQ(runs(), 0) << "request 37 ran the lift";

    // TREVOK stands on its start marker (4, 0, 4).
    TextConsole::ExecuteAtFullAccess("ADD TRIGGER DOOR 4 0 4 3 LIFT");
    for (int frame = 0; frame < 400 && runs() == 0; ++frame) {
        Frames(1);
        platform::SleepMilliseconds(5);
    }
    EXPECT_GT(runs(), 0) << "the door trigger never ran the lift";
    ExpectNoErrorPrintedNorBlockRefused();
}

// A unit's spoken line shows on the screen and the interface's sound 1
// plays as it appears.
TEST_F(SampleLevels, ASpokenLineShowsWithTheInterfaceSound)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    auto owned = std::make_unique<RecordingSoundSystem>();
    RecordingSoundSystem* sound = owned.get();
    SoundSystem::Install(std::move(owned));
    ASSERT_EQ(sound->AddSound(1, "message"), 1);
    ScreenMessages::Clear();
    TextConsole::ExecuteAtFullAccess("SPEAK TREVOK 5");
    Frames(5);
    EXPECT_EQ(ScreenMessages::All().size(), 1u) << "no screen message";
    size_t plays = 0;
    for (const RecordingSoundSystem::Start& start : sound->starts)
        plays += start.sound == 1;
    EXPECT_EQ(plays, 1u);
    ScreenMessages::Clear();
    SoundSystem::Shutdown();
}

// The training level played with sound (a loopback device): the map's hum
// and the console's PLAY ENVIRONMENTAL SOUND share the sound system's one
// environmental list, which the session's end frees with their voices; the
// squad's model, kept in the cache from one level to the next, plays the
// sounds loaded for the level it is in.
TEST_F(SampleLevels, EnvironmentalAndSequenceSoundsBelongToTheLevel)
{
    SoundDevice device;
    device.loopbackRate = 22050;
    SoundSystem::Install(std::make_unique<DirectSoundSystem>(device));
    SoundSystem& sound = *SoundSystem::Global();
    ASSERT_EQ(sound.State(), SoundSystem::kActive);
    // The names of the sounds the squad leader's model plays, in every part.
    const auto sequenceSounds = [&sound] {
        std::vector<std::string> heard;
        std::function<void(const Hierarchy&)> walk = [&](const Hierarchy& node) {
            if (node.sequences_)
                for (const auto& sequence : node.sequences_->entries_)
                    for (const trevok::SequenceSound& s : sequence ? sequence->sounds_ : std::vector<trevok::SequenceSound>{})
                        heard.push_back(sound.Sound(s.soundId_) && sound.Sound(s.soundId_)->Loaded()
                                            ? sound.Sound(s.soundId_)->name
                                            : "no sound " + std::to_string(s.soundId_));
            for (const Hierarchy* child : node.children_)
                walk(*child);
        };
        for (size_t i = 0; i < script::RecordTables::Global().RoleCount(); ++i) {
            const script::Role* role = script::RecordTables::Global().RoleAt(i);
            if (const Hierarchy* tree = role && role->identifier == "trevok" ? RoleHierarchy(role->shape) : nullptr) {
                walk(*tree);
                break;
            }
        }
        std::sort(heard.begin(), heard.end());
        heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
        return heard;
    };

    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "second load, the model from the cache");
        ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
        EXPECT_EQ(sequenceSounds(), (std::vector<std::string>{"footstep", "shot"}));
        ASSERT_EQ(EnvironmentalSounds::List().size(), 1u) << "the map's hum";
        const int32_t hum = EnvironmentalSounds::List().front().sound;
        for (int i = 0; i < 12; ++i)
            TextConsole::ExecuteAtFullAccess(("PLAY ENVIRONMENTAL SOUND " + std::to_string(hum)).c_str());
        ASSERT_EQ(EnvironmentalSounds::List().size(), 13u);
        std::vector<int32_t> voices;
        for (const EnvironmentalSound& e : EnvironmentalSounds::List()) {
            ASSERT_GT(e.handle, 0);
            EXPECT_TRUE(sound.VoiceAt(e.handle)->Active());
            voices.push_back(e.handle);
        }
        EXPECT_TRUE(EndSession());
        EXPECT_TRUE(EnvironmentalSounds::List().empty());
        for (int32_t voice : voices)
            EXPECT_FALSE(sound.VoiceAt(voice)->Active()) << "voice " << voice;
    }
    SoundSystem::Shutdown();
}

// Both trees make their objects by one class table: spawned on the training
// level, a role of type 2 and a role of an unlisted type whose character
// carries no weapon are actors on the server and moving objects on the
// client, never units; a role of an unlisted type with only a projectile
// makes nothing on either side.
TEST_F(SampleLevels, SpawnedObjectsFollowTheClassTableOnBothSides)
{
    AddToTrainingScript(
        "role watcher_role { character still_body shape crate_shape light none projectile none\n"
        "    identifier \"watcher\" alpha fogging no per vertex fogging no destructibility none ai 7 }\n"
        "role dart_role { character none shape crate_shape light none projectile bolt\n"
        "    identifier \"dart\" alpha fogging no per vertex fogging no destructibility none ai 7 }\n");
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    const uint32_t before = [] {
        GameState::Hold hold;
        return ObjectRegistry::Global().PeekNextId();
    }();
    for (const char* line : {"SPAWN mine 4 0 4", "SPAWN watcher 5 0 4", "SPAWN dart 6 0 4", "SPAWN vell 7 0 4"})
        TextConsole::ExecuteAtFullAccess(line);
    Frames(5);
    const struct {
        const char* role;
        bool made, unit;
    } rows[] = {{"mine", true, false}, {"watcher", true, false}, {"dart", false, false}, {"vell", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.role);
        GameState::Hold hold;
        const GameObject* object = nullptr;
        for (GameObject* o : ObjectRegistry::Global().Snapshot())
            if (o->GetId() >= before && o->GetRole() && o->GetRole()->identifier == row.role)
                object = o;
        const WorldObject* replica = nullptr;
        for (const WorldObject* r : WorldObjectTable::Snapshot())
            if (r->GetId() >= before && r->GetRole() && r->GetRole()->identifier == row.role)
                replica = r;
        ASSERT_EQ(object != nullptr, row.made);
        ASSERT_EQ(replica != nullptr, row.made);
        if (!row.made)
            continue;
        EXPECT_EQ(replica->GetId(), object->GetId());
        EXPECT_NE(dynamic_cast<const Actor*>(object), nullptr);
        EXPECT_EQ(dynamic_cast<const UnitActor*>(object) != nullptr, row.unit);
        EXPECT_NE(dynamic_cast<const MovingObject*>(replica), nullptr);
        EXPECT_EQ(dynamic_cast<const Unit*>(replica) != nullptr, row.unit);
    }
}

// A blast in the running training level: a barrel put beside the lift is
// blown up from the console (FRAG), its blast reaching the lift and a
// hostile unit on the lift's other side. The lift's role has no
// destructibility record: it stays on both sides, at 0 hit points. The
// unit's role has one: it dies and goes.
TEST_F(SampleLevels, ABlastKeepsTheLiftAndKillsAHostileUnitWithARecord)
{
    AddToTrainingScript(
        "frag data barrel_blast { role crate_pieces_role  scale 1  blast damage 50  blast range 3 }\n"
        "role barrel_role { character none shape crate_shape light none projectile none\n"
        "    identifier \"barrel\" alpha fogging no per vertex fogging no destructibility barrel_blast ai 6 }\n"
        "role target_role { character still_body shape crate_shape light none projectile none\n"
        "    identifier \"target\" alpha fogging no per vertex fogging no destructibility blows_up ai 7 }\n");
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    float liftValue = -1;
    ASSERT_TRUE(NamedValueList::Global().Get("LIFT", liftValue));
    const uint32_t lift = uint32_t(liftValue);
    Vec3 at{0, 0, 0};
    {
        GameState::Hold hold;
        const GameObject* object = ObjectRegistry::Global().Find(lift);
        ASSERT_NE(object, nullptr);
        ASSERT_FALSE(object->GetRole()->destruction.has_value()) << "the lift's role has a record";
        at = object->Position();
    }
    const auto add = [](const char* role, const Vec3& p) {
        NamedValueList::Global().SetResult(-1.0f);
        TextConsole::ExecuteAtFullAccess((std::string("ADD ") + role + " " + std::to_string(p.x) + " " +
                                          std::to_string(p.y) + " " + std::to_string(p.z))
                                             .c_str());
        float id = -1;
        return NamedValueList::Global().Get("res", id) && id > 0 ? uint32_t(id) : 0u;
    };
    const uint32_t target = add("target", at - Vec3{1, 0, 0});
    const uint32_t barrel = add("barrel", at + Vec3{1, 0, 0});
    ASSERT_NE(target, 0u);
    ASSERT_NE(barrel, 0u);
    Frames(5);

    TextConsole::ExecuteAtFullAccess("FRAG res");  // the barrel, the last object added
    const auto named = [](uint32_t type, uint32_t id) { return g_named[type].count(id) != 0; };
    for (int frame = 0; frame < 400 && !(named(52, target) && named(52, barrel)); ++frame) {
        Frames(1);
        platform::SleepMilliseconds(5);
    }
    Frames(5);
    EXPECT_TRUE(named(74, barrel)) << "the barrel did not blow up";
    EXPECT_TRUE(named(38, lift)) << "the blast missed the lift";
    EXPECT_TRUE(named(38, target)) << "the blast missed the unit";
    EXPECT_TRUE(named(74, target)) << "the unit was not destroyed";
    EXPECT_TRUE(named(52, target)) << "the unit stayed";
    EXPECT_FALSE(named(74, lift)) << "the lift was destroyed";
    EXPECT_FALSE(named(52, lift)) << "the lift was removed";
    {
        GameState::Hold hold;
        const GameObject* object = ObjectRegistry::Global().Find(lift);
        ASSERT_NE(object, nullptr) << "the server lost the lift";
        EXPECT_TRUE(object->IsAlive());
        EXPECT_EQ(object->HitPoints(), 0);
        EXPECT_EQ(ObjectRegistry::Global().Find(target), nullptr);
    }
    const WorldObject* replica = WorldObjectTable::FindById(lift);
    ASSERT_NE(replica, nullptr) << "the client lost the lift";
    EXPECT_TRUE(replica->IsAlive());
    EXPECT_EQ(WorldObjectTable::FindById(target), nullptr);
    ExpectNoErrorPrintedNorBlockRefused();
}

// The level left from the console (LEAVE LEVEL) with its in-game menu open
// and the cursor its script hid: the menu goes with the level, its pause
// ends, and the cursor shows again, on the way out and in the next mission.
TEST_F(SampleLevels, LeavingALevelTakesItsMenuAndGivesBackTheCursor)
{
    MenuScreen::InstallHooks();
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    SetAppState(AppState::Playing);
    Frames(5);
    const int32_t suspended = ObjectPreview::SuspendCount();
    TextConsole::ExecuteAtFullAccess("CURSOR OFF");
    ASSERT_EQ(ObjectPreview::SuspendCount(), suspended + 1);
    MenuScreen::OpenInGameMenu();
    ASSERT_TRUE(MenuScreen::IsInGameMenuOpen());
    ASSERT_EQ(AppTime::GameSpeed(), 0.0f);

    TextConsole::ExecuteAtFullAccess(TextConsole::Text(9002));
    EXPECT_FALSE(Session::IsLevelLoaded());
    EXPECT_FALSE(MenuScreen::AnyOpen()) << "the menu outlived its level";
    EXPECT_EQ(AppTime::GameSpeed(), 1.0f) << "its pause ends with it";
    EXPECT_EQ(ObjectPreview::SuspendCount(), suspended) << "the menus would have no cursor";
    EXPECT_TRUE(CameraCommands::cursorShown);

    ASSERT_TRUE(SampleLevelRun::Start("level05.tvs", "level05.tcs")) << Session::LastError();
    Frames(5);
    EXPECT_FALSE(MenuScreen::AnyOpen()) << "the menu came back over the next mission";
    EXPECT_EQ(ObjectPreview::SuspendCount(), suspended);

    Session::Hooks().releasePause = nullptr;
    Picking::SetScreenLookup(nullptr);
    GameView::GetScreens() = {};
    SaveScreen::GetHooks() = {};
}


// The particle system started as the game starts it, for one test.
struct ParticlesStarted {
    ParticlesStarted() { Particles::Startup(); }
    ~ParticlesStarted() { Particles::Shutdown(); }
};

// Typed in the running training level, RAIN and SNOW fall over the level's
// own plan, from its top down to the floor, LIGHTNING strikes from its top
// within that plan, and a RAY comes down from above its top.
TEST_F(SampleLevels, WeatherFallsOverTheLevelsOwnArea)
{
    ParticlesStarted particles;
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    SetAppState(AppState::Playing);
    const Level& level = *Level::Current();
    ASSERT_LT(level.minimum_.y, Particles::FloorHeight()) << "the level's top lies above its floor";
    const auto inPlan = [&level](const Vec3& p, float slack) {
        return p.x >= level.minimum_.x - slack && p.x <= level.maximum_.x + slack &&
               p.z >= level.minimum_.z - slack && p.z <= level.maximum_.z + slack;
    };
    const struct {
        const char* on;
        int group;
    } rows[] = {{"RAIN ON", 11}, {"SNOW ON", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.on);
        Particles::Reset();
        TextConsole::ExecuteAtFullAccess(row.on);
        // A quarter of a second of frames.
        for (int frame = 0; frame < 10; ++frame)
            Particles::Update(uint32_t(Particles::TickRate() / 40));
        std::vector<Vec3> falling;
        for (ParticleEmitter* e = Particles::Group(row.group).emitters; e; e = e->Next())
            for (const Particle* p = e->Particles(); p; p = p->next)
                falling.push_back(p->position);
        ASSERT_GE(falling.size(), 3u) << "nothing falls";
        float west = falling[0].x, east = falling[0].x;
        for (const Vec3& p : falling) {
            // The air's turbulence may carry a particle a little way.
            EXPECT_TRUE(inPlan(p, 1.0f)) << p.x << ", " << p.z;
            EXPECT_GE(p.y, level.minimum_.y - 1.0f) << "above the level's top";
            EXPECT_LE(p.y, Particles::FloorHeight()) << "below the floor";
            west = std::min(west, p.x);
            east = std::max(east, p.x);
        }
        EXPECT_GT(east - west, 1.0f) << "all from one place";
    }

    TextConsole::ExecuteAtFullAccess("LIGHTNING ON");
    const EffectRecord* bolt = Effects::FindFirst(Effects::WorldList(), EffectKind::Electricity);
    ASSERT_NE(bolt, nullptr);
    ASSERT_GE(bolt->points.size(), 14u);
    const Vec3 start = bolt->points[7]; // the base line's first point
    EXPECT_TRUE(inPlan(start, 0.0f)) << start.x << ", " << start.z;
    EXPECT_FLOAT_EQ(start.y, level.minimum_.y) << "the bolt starts at the level's top";


    // A light ray reaches from 50 above the level's top down to its point,
    // its five lights spread up the lower four fifths.
    struct RayLights {
        RayLights() { LightSet::CreateGlobals(new LightSet); }
        ~RayLights()
        {
            Effects::ClearAll();
            LightSet::DestroyGlobals();
        }
    } rayLights;
    TextConsole::ExecuteAtFullAccess("RAY 10 0 10");
    const EffectRecord* ray = Effects::FindFirst(Effects::WorldList(), EffectKind::LightRay);
    ASSERT_NE(ray, nullptr);
    float highest = 0;
    for (Light* light : ray->lights)
        highest = std::min(highest, light->Description().position.y);
    EXPECT_NEAR(highest, 0.8f * (level.minimum_.y - 50.0f), 1e-3f);
}

// The training level's intro played as the level plays it: PLAY CUTSCENE,
// then the camera's frames. Its fade event fades the screen in from black
// over three seconds, and its stop event stops the walk of the robot it
// loaded for the scene.
TEST_F(SampleLevels, TheIntroTrackFadesTheScreenAndStopsItsRobot)
{
    static int64_t now = 1000000;
    struct RealClock {
        RealClock() { GameView::SetRealClock([] { return now; }, 1000); }
        ~RealClock() { GameView::SetRealClock(nullptr, 0); }
    } clock;
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    SetAppState(AppState::Playing);
    Effects::ClearAll();
    TextConsole::ExecuteAtFullAccess("PLAY CUTSCENE intro");
    auto* track = dynamic_cast<CameraTrack*>(trevok::CutScene::Current());
    ASSERT_NE(track, nullptr) << "the intro is not playing";
    const int64_t start = now;
    const auto frameAt = [start](double seconds) {
        now = start + int64_t(seconds * 1000);
        CameraController::UpdateAt(now);
    };

    frameAt(0.05);
    const EffectRecord* fade = Effects::FindFirst(Effects::LateList(), EffectKind::ScreenFade);
    ASSERT_NE(fade, nullptr) << "no screen fade";
    EXPECT_FLOAT_EQ(fade->colourA.alpha, 1.0f) << "from opaque black";
    EXPECT_FLOAT_EQ(fade->colourB.alpha, 0.0f) << "to clear";
    EXPECT_EQ(int64_t(fade->timeB - fade->timeA), Effects::SecondsToTicks(3.0));
    VeObject* robot = track->CastMember(-1);
    ASSERT_NE(robot, nullptr) << "the scene's robot was not loaded";
    EXPECT_TRUE(robot->IsPlayingSequence(1) || robot->IsPlayingLayeredSequence(1)) << "the robot does not walk";

    frameAt(5.0);
    ASSERT_EQ(trevok::CutScene::Current(), track) << "the scene ended early";
    EXPECT_TRUE(robot->Players().IsEmpty()) << "the robot still plays a sequence";

    frameAt(7.0);
    EXPECT_EQ(trevok::CutScene::Current(), nullptr) << "the scene did not end";
}

} // namespace

// The training level's furniture as a player uses it: a squad robot sent
// into the room behind the shut door stops at the doorway, which opens for
// it, and sent again walks on into the room; one sent onto the lift's deck
// while it rests at the platform's height stands on it and rides it down to
// the pit floor.
TEST_F(SampleLevels, TheTrainingDoorOpensForTheSquadAndItsLiftCarriesThemDown)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    Frames(5);
    const auto object = [](const char* name) {
        float id = -1;
        return NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
    };
    const auto position = [&](const char* name) {
        GameState::Hold hold;
        GameObject* found = object(name);
        return found ? found->Position() : Vec3{0, 1e9f, 0};
    };
    // A robot of the squad's side beside the doorway, and one on the platform.
    const auto robot = [&](const char* at, const char* name) {
        TextConsole::ExecuteAtFullAccess((std::string("ADD TEAM 1 trevok ") + at + " 0 0 0").c_str());
        float id = -1;
        ASSERT_TRUE(NamedValueList::Global().Get("RES", id) && id > 0);
        NamedValueList::Global().Set(name, id);
    };
    // The level's file has set the door and the lift up; what it has left
    // (a wait for the player) would hold the door's file.
    CommandScript::Clear();
    robot("17.25 0 12.25", "DOORMAN");
    robot("29.25 -2 2.25", "RIDER");
    Frames(5);
    const auto send = [](const char* name, const char* to) {
        TextConsole::ExecuteAtFullAccess((std::string("SELECT ") + name).c_str());
        TextConsole::ExecuteAtFullAccess((std::string("GOTO ") + to).c_str());
    };
    send("DOORMAN", "27.25 0 12.25");
    EXPECT_TRUE(FramesUntil(10, [&] { return position("DOORMAN").x > 19; }));
    EXPECT_LT(position("DOORMAN").x, 20) << "through the shut door";
    EXPECT_TRUE(FramesUntil(10, [&] { return position("DOORLEAF").y > 3; })) << "the door's leaf sinks into the floor";
    send("DOORMAN", "27.25 0 12.25");
    EXPECT_TRUE(FramesUntil(10, [&] { return position("DOORMAN").x > 27; })) << "it stands at " << position("DOORMAN").x;

    const auto liftAtTop = [&] {
        GameState::Hold hold;
        const GameObject* lift = object("LIFT");
        return lift && !lift->IsMoving() && std::fabs(lift->Position().y + 2) < 0.01f;
    };
    ASSERT_TRUE(FramesUntil(30, liftAtTop));
    send("RIDER", "31.25 -2 2.25");
    EXPECT_TRUE(FramesUntil(30, [&] { return position("RIDER").y > 2.9f; })) << "it stands at height " << -position("RIDER").y;
    const Vec3 rode = position("RIDER");
    EXPECT_NEAR(rode.x, 31.25f, 0.3f);
    EXPECT_NEAR(rode.z, 2.25f, 0.3f);
    ExpectNoErrorPrintedNorBlockRefused();
}

namespace {

bool g_nextLevel = false;
void NextLevelAsked() { g_nextLevel = true; }

} // namespace

// Each mission played through as a player's clicks order it: TREVOK, sent
// at the mission's hostile robot, shoots it until it blows up and is gone;
// sent onto the repair kit, he picks it up and carries it; sent onto the
// mission's goal, its trigger asks for the next level.
TEST_F(SampleLevels, EachMissionIsFoughtPickedUpAndFinished)
{
    const struct {
        const char* script;
        const char* companion;
        const char* enemy;
        Vec3 goal;
    } rows[] = {
        {"training_level.tvs", "training_level.tcs", "SENTRY1", {4, 0, 6}},
        {"level05.tvs", "level05.tcs", "DRONE1", {28, 0, 12.5f}},
    };
    const CommandHandler before = CommandTable::Provided("NEXT LEVEL");
    CommandTable::Provide("NEXT LEVEL", NextLevelAsked);
    const auto serverObject = [](const char* name) -> GameObject* {
        float id = -1;
        return NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
    };
    const auto replica = [](const char* name) { return const_cast<WorldObject*>(NamedReplica(name)); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        g_nextLevel = false;
        ASSERT_TRUE(SampleLevelRun::Start(row.script, row.companion)) << Session::LastError();
        ASSERT_TRUE(FramesUntil(5, [&] { return replica("TREVOK") && replica(row.enemy) && replica("REPAIRKIT"); }));
        WorldObject* trevok = replica("TREVOK");
        Selection::Clear();
        Selection::Add(trevok);

        Selection::OrderAttackTarget(*replica(row.enemy), 0);
        EXPECT_TRUE(FramesUntil(60, [&] {
            GameState::Hold hold;
            return serverObject(row.enemy) == nullptr;
        })) << row.enemy << " still stands";

        const uint32_t kit = replica("REPAIRKIT")->GetId();
        Selection::OrderMove(replica("REPAIRKIT")->Position(), kit, 0);
        EXPECT_TRUE(FramesUntil(30, [&] {
            GameState::Hold hold;
            const GameObject* leader = serverObject("TREVOK");
            Inventory* carried = leader ? const_cast<GameObject*>(leader)->GetInventory() : nullptr;
            return carried && carried->CountOfRole("repair kit") > 0;
        })) << "TREVOK carries no repair kit";

        // A shut door on the way stops him where it opens: sent again, he
        // walks on.
        for (int order = 0; order < 3 && !g_nextLevel; ++order) {
            Selection::OrderMove(row.goal, 0, 0);
            FramesUntil(15, [] { return g_nextLevel; });
        }
        EXPECT_TRUE(g_nextLevel) << "the goal's trigger did not end the mission";
        EndSession();
    }
    CommandTable::Provide("NEXT LEVEL", before);
    Selection::Clear();
}

// The second mission leaves the first move to the player: its drones patrol
// the yard's far side, out of the squad's sight and theirs, and nothing hurts
// the squad while it stands at its start.
TEST_F(SampleLevels, MissionTwosDronesPatrolAndLeaveTheStandingSquadUnhurt)
{
    ASSERT_TRUE(SampleLevelRun::Start("level05.tvs", "level05.tcs")) << Session::LastError();
    const auto serverObject = [](const char* name) -> GameObject* {
        float id = -1;
        return NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
    };
    const char* const squad[] = {"TREVOK", "VELL"};
    const char* const drones[] = {"DRONE1", "DRONE2"};
    // Hit points, armour and shields: a shot wears the shields first.
    const auto wholeness = [](const GameObject& unit) {
        return unit.HitPoints() + unit.GetArmour() + unit.GetShield();
    };
    std::map<std::string, int32_t> health;
    std::map<std::string, Vec3> start;
    std::map<std::string, float> farthest;
    {
        GameState::Hold hold;
        for (const char* name : squad) {
            ASSERT_NE(serverObject(name), nullptr) << name;
            health[name] = wholeness(*serverObject(name));
        }
        for (const char* name : drones) {
            ASSERT_NE(serverObject(name), nullptr) << name;
            start[name] = serverObject(name)->Position();
        }
    }
    // Several seconds of play in which the player does nothing.
    FramesUntil(8, [&] {
        GameState::Hold hold;
        for (const char* name : drones)
            if (const GameObject* drone = serverObject(name))
                farthest[name] = std::max(farthest[name], (drone->Position() - start[name]).Length());
        return false;
    });
    GameState::Hold hold;
    for (const char* name : squad) {
        SCOPED_TRACE(name);
        const GameObject* unit = serverObject(name);
        ASSERT_NE(unit, nullptr) << "destroyed";
        EXPECT_EQ(wholeness(*unit), health[name]) << "hurt before the player moved";
    }
    for (const char* name : drones)
        EXPECT_GT(farthest[name], 2.0f) << name << " does not patrol";
}


// The training is TREVOK's to finish: once he is destroyed its objective
// fails and, with VELL stood down, the game ends the mission as lost.
TEST_F(SampleLevels, TrainingIsLostWithTrevok)
{
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    ASSERT_TRUE(FramesUntil(5, [] { return NamedReplica("TREVOK") && NamedReplica("VELL"); }));
    // The player selects him, as the level's file waits for.
    Selection::Clear();
    Selection::Add(const_cast<WorldObject*>(NamedReplica("TREVOK")));
    const auto objective = [] {
        const TeamRecord* own = TeamTable::Find(TeamTable::OwnSide());
        return own && !own->objectives.empty() ? own->objectives.front().stepsLeft : 99;
    };
    ASSERT_TRUE(FramesUntil(5, [&] { return objective() == 1; })) << "no open objective";
    TextConsole::ExecuteAtFullAccess("FRAG TREVOK");
    EXPECT_TRUE(FramesUntil(5, [&] { return objective() == -1; })) << "the objective did not fail";
    EXPECT_TRUE(FramesUntil(10, [] { return g_received[95] > 0; })) << "the mission did not end as lost";
    Selection::Clear();
}

namespace {

// The upgrade screen's hot spots measured one metre to 1000 pixels, the
// layout's origin at (500, 375), so a test clicks its parts by their
// rectangles without a display.
bool BoardPixels(const Vec3& p, float& x, float& y)
{
    x = (p.x - UpgradeScreen::kPlaceX) * 1000 + 500;
    y = (p.y - UpgradeScreen::kPlaceY) * 1000 + 375;
    return true;
}

// A click on the upgrade screen's part, as the mouse map gives it.
void ClickPart(const std::string& name)
{
    for (const UpgradeScreen::Part& part : UpgradeScreen::Parts()) {
        if (part.name != name || !part.hotSpot)
            continue;
        const UpgradeHotSpot::Rect& r = part.hotSpot->rect;
        const UiElement* element = UpgradeScreen::ElementAt(int((r.x0 + r.x1) / 2), int((r.y0 + r.y1) / 2));
        ASSERT_NE(element, nullptr) << name;
        UpgradeScreen::ClickElement(*element, 0);
        return;
    }
    ADD_FAILURE() << "no part " << name;
}

// The slot part ("w1" to "m3") showing the shown inventory's item made
// from the role of that name; empty when none shows it.
std::string SlotShowing(const char* roleName)
{
    const script::Role* role = RoleTable::Global().FindByName(roleName);
    for (size_t i = 0; role && i < InventoryPanel::Slots().size(); ++i)
        if (const CarriedItem* item = InventoryPanel::Slots()[i].item; item && item->roleId == role->id)
            return std::string(1, "wam"[i % 3]) + char('1' + i / 3);
    return {};
}

// How many items of the role the server's object of that name carries.
int32_t ServerCarries(const char* name, const char* roleName)
{
    GameState::Hold hold;
    float id = -1;
    GameObject* object = NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
    Inventory* inventory = object ? object->GetInventory() : nullptr;
    return inventory ? inventory->CountOfRole(roleName) : -1;
}

int32_t ReplicaCarries(const char* name, const char* roleName)
{
    WorldObject* replica = const_cast<WorldObject*>(NamedReplica(name));
    Inventory* inventory = replica ? replica->GetInventory() : nullptr;
    return inventory ? inventory->CountOfRole(roleName) : -1;
}

} // namespace

// Every carried item has an id of its own, whoever got it: TREVOK passes his
// plasma pistol to VELL on the upgrade screen, VELL picks up the repair kit;
// VELL's screen shows the kit, and DROP with the kit picked drops the kit,
// not the pistol.
TEST_F(SampleLevels, APassedItemAndOnePickedUpAfterItAreTwoItems)
{
    struct Board {
        Board() { UpgradeScreen::SetProjection(BoardPixels); }
        ~Board() { UpgradeScreen::SetProjection({}); }
    } board;
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    ASSERT_TRUE(FramesUntil(10, [] {
        return NamedReplica("VELL") && NamedReplica("REPAIRKIT") && ReplicaCarries("TREVOK", "plasma pistol") == 1;
    }));
    WorldObject* trevok = const_cast<WorldObject*>(NamedReplica("TREVOK"));
    WorldObject* vell = const_cast<WorldObject*>(NamedReplica("VELL"));

    UpgradeScreen::Open(*trevok);
    ClickPart(SlotShowing("plasma pistol"));
    ClickPart("pass");
    ASSERT_TRUE(UpgradeScreen::PassMode());
    ASSERT_TRUE(GameView::GetScreens().giveHeldItem(*vell)) << "VELL's portrait clicked";
    UpgradeScreen::Close();
    EXPECT_TRUE(FramesUntil(15, [] { return ReplicaCarries("VELL", "plasma pistol") == 1; }))
        << "TREVOK did not pass the pistol";

    const WorldObject* kit = NamedReplica("REPAIRKIT");
    Selection::Clear();
    Selection::Add(vell);
    Selection::OrderMove(kit->Position(), kit->GetId(), 0);
    EXPECT_TRUE(FramesUntil(15, [] { return ServerCarries("VELL", "repair kit") == 1; })) << "VELL took no kit";
    EXPECT_TRUE(FramesUntil(2, [] { return ReplicaCarries("VELL", "repair kit") == 1; }))
        << "VELL's own machine never heard of the kit";

    UpgradeScreen::Open(*vell);
    const std::string kitSlot = SlotShowing("repair kit");
    EXPECT_FALSE(kitSlot.empty()) << "VELL's screen does not show the kit";
    if (!kitSlot.empty()) {
        ClickPart(kitSlot);
        ClickPart("drop");
    }
    UpgradeScreen::Close();
    EXPECT_TRUE(FramesUntil(10, [] { return ServerCarries("VELL", "repair kit") == 0; })) << "the kit was not dropped";
    EXPECT_EQ(ServerCarries("VELL", "plasma pistol"), 1) << "VELL lost the pistol";
    Selection::Clear();
}

namespace {

// A networked game hosted on loopback with this machine's one player, so the
// level's sides are the game type's, not the lone player's.
struct HostedAlone {
    HostedAlone(uint32_t sides, uint32_t gameType)
    {
        hosted = Network::Create() && (Network::SetPort(0), Network::HostSession("Skirmish")) &&
                 Network::CreateLocalPlayer("host") == Network::Step::kDone;
        TeamTable::Build(sides, 1, gameType);
    }
    ~HostedAlone()
    {
        EndSession();
        Network::Shutdown();
        TeamTable::Build(3, 1, 0);
    }
    bool hosted = false;
};

// What a map's script, or the kit the maps share, warned of or refused, a
// line each (the campaign's files they include answer for themselves).
std::vector<std::string> CompilerMessages(const fs::path& script)
{
    std::vector<std::string> lines;
    const script::CompileResult compiled = script::CompileScriptFile(script, script::kLevelScriptMode);
    for (const auto& m : compiled.messages) {
        const std::string line = FormatMessage(m);
        if (line.find(script.filename().string()) != std::string::npos || line.rfind("skirmish_kit.tvs", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The server's object of a named value, inside the hand-over.
GameObject* NamedServerObject(const char* name)
{
    float id = -1;
    return NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
}

// The rounds of the stacks of ammunition the named unit carries.
uint32_t LaserRounds(const char* name)
{
    GameState::Hold hold;
    GameObject* object = NamedServerObject(name);
    Inventory* carried = object ? object->GetInventory() : nullptr;
    uint32_t rounds = 0;
    for (const CarriedItem& item : carried ? carried->Items() : std::list<CarriedItem>{})
        rounds += item.roleId < 0 ? item.count : 0;  // stacks: minus their ammunition type
    return rounds;
}

// The ammunition types TREVOK's upgrade screen shows on its ammunition row,
// in order.
std::vector<int32_t> TrevoksAmmunitionRow()
{
    std::vector<int32_t> row;
    WorldObject* trevok = const_cast<WorldObject*>(NamedReplica("TREVOK"));
    if (!trevok)
        return row;
    UpgradeScreen::Open(*trevok);
    for (int position = 0; position < 3; ++position)
        if (const CarriedItem* item = InventoryPanel::Slots()[size_t(1 + 3 * position)].item)
            row.push_back(item->subtype);
    UpgradeScreen::Close();
    return row;
}

// Return on the save or load screen's name, as the keyboard gives it.
void TypeNameAndReturn(const char* name)
{
    SaveScreen::Name().Set(name);
    SaveScreen::OnKey(InputEvent{kMsgKeyDown, 0, 0, 0, kKeyEnter, 0});
}

} // namespace

// Every multiplayer map started as its game type, hosted for two players:
// the script and the kit the maps share compile without a word, the command
// file prints nothing to the players and arms every robot in play.
TEST_F(SampleLevels, EachMultiplayerMapStartsQuietlyWithItsRobotsArmed)
{
    const struct {
        const char* stem;
        uint32_t gameType, sides;
        std::vector<const char*> robots;
    } rows[] = {
        {"mplay_tf_oilrig01", 5, 4, {"RED", "GREEN"}},
        {"maze", 2, 4, {"RED", "GREEN"}},
        {"prison_mplay", 4, 3, {"WEST1", "WEST2", "EAST1", "EAST2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stem);
        const std::string script = std::string(row.stem) + ".tvs", companion = std::string(row.stem) + ".tcs";
        EXPECT_EQ(CompilerMessages(Session::DataRoot() / "scripts" / script), std::vector<std::string>{});
        HostedAlone game(row.sides, row.gameType);
        ASSERT_TRUE(game.hosted);
        g_printed.clear();
        // As the game runs a level's start: its command file runs in play.
        SetAppState(AppState::LevelStarted);
        ASSERT_TRUE(SampleLevelRun::Start(script.c_str(), companion.c_str())) << Session::LastError();
        SetAppState(AppState::Playing);
        for (const char* robot : row.robots)
            EXPECT_TRUE(FramesUntil(5, [&] { return LaserRounds(robot) > 0; })) << robot << " carries no laser cells";
        std::vector<std::string> printed;
        for (const PrintedLine& line : g_printed)
            if (line.origin.find(companion) != std::string::npos)
                printed.push_back(line.origin + ": " + line.text);
        EXPECT_EQ(printed, std::vector<std::string>{}) << "the command file printed to the players";
    }
}

// The maps' robots fight as the campaign's do: one of the prison's west
// block, sent at an east robot (the level's other side when played alone),
// walks to it past the cell walls and hits it; the east robot shoots back,
// and the fight ends with one of them blown up and gone on both trees.
TEST_F(SampleLevels, AMultiplayerMapsRobotsFightUntilOneIsGone)
{
    SetAppState(AppState::LevelStarted);
    ASSERT_TRUE(SampleLevelRun::Start("prison_mplay.tvs", "prison_mplay.tcs")) << Session::LastError();
    SetAppState(AppState::Playing);
    const auto replica = [](const char* name) { return const_cast<WorldObject*>(NamedReplica(name)); };
    ASSERT_TRUE(FramesUntil(5, [&] { return replica("WEST1") && replica("EAST1") && LaserRounds("WEST1") > 0; }));
    const uint32_t west = replica("WEST1")->GetId(), east = replica("EAST1")->GetId();
    Selection::Clear();
    Selection::Add(replica("WEST1"));
    Selection::OrderAttackTarget(*replica("EAST1"), 0);
    // Each one's hit points as last seen: a hit lowers them, and they stay
    // as they were once it is gone.
    std::map<std::string, int32_t> points;
    const int32_t full = [] {
        GameState::Hold hold;
        return NamedServerObject("WEST1")->HitPoints();
    }();
    const auto standing = [&points](const char* name) {
        GameState::Hold hold;
        const GameObject* object = NamedServerObject(name);
        if (object)
            points[name] = object->HitPoints();
        return object != nullptr;
    };
    EXPECT_TRUE(FramesUntil(60, [&] { return !standing("WEST1") | !standing("EAST1"); })) << "both still stand";
    Frames(5);
    const uint32_t gone = standing("WEST1") ? east : west;
    EXPECT_TRUE(gone == east || points["EAST1"] < full) << "WEST1 never hit EAST1";
    EXPECT_TRUE(g_named[74].count(gone)) << gone << " did not blow up";
    EXPECT_EQ(WorldObjectTable::FindById(gone), nullptr) << "the replica stays";
    ExpectNoErrorPrintedNorBlockRefused();
    Selection::Clear();
}

// A game saved on the save screen (Ctrl+F5) and loaded on the load screen
// (Ctrl+F4) gives the squad its items back in the order they were carried:
// TREVOK's ammunition row shows its two stacks as before.
TEST_F(SampleLevels, ALoadedGameShowsTheAmmunitionRowInItsOrder)
{
    struct SavesFolder {
        fs::path home = fs::temp_directory_path() / ("ammunition_row_" + std::to_string(::getpid()));
        std::optional<std::string> kept =
            std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
        SavesFolder() { setenv("XDG_DATA_HOME", home.c_str(), 1); }
        ~SavesFolder()
        {
            kept ? setenv("XDG_DATA_HOME", kept->c_str(), 1) : unsetenv("XDG_DATA_HOME");
            fs::remove_all(home);
        }
    } folder;
    MenuScreen::InstallHooks();
    SavedGame::InstallLevelSections();
    ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
    ASSERT_TRUE(FramesUntil(10, [] { return TrevoksAmmunitionRow().size() == 2; })) << "the cells and the flares";
    const std::vector<int32_t> before = TrevoksAmmunitionRow();

    ASSERT_TRUE(MenuScreen::OnSaveKey());
    TypeNameAndReturn("rows");
    ASSERT_TRUE(fs::exists(SavedGames::PathOf("rows.sav")));
    ASSERT_TRUE(MenuScreen::OnLoadKey());
    TypeNameAndReturn("rows");
    EXPECT_TRUE(FramesUntil(5, [] { return NamedReplica("TREVOK") != nullptr; }));
    EXPECT_EQ(TrevoksAmmunitionRow(), before);

    MenuScreen::ReleaseAll();
    SavedGame::GetHooks() = {};
    SaveScreen::GetHooks() = {};
    GameView::GetScreens() = {};
}
