// The world and unit commands run through the dispatcher against a server
// world: what each line spawns, changes and sends (byte by byte), what it
// prints, and the guards that keep bad arguments from doing anything.
#include "console/world_commands.h"

#include "app/app_state.h"
#include "app/clock.h"
#include "console/command_script.h"
#include "console/console.h"
#include "console/developer_commands.h"
#include "console/named_values.h"
#include "console/script_messages.h"
#include "objects/actor.h"
#include "objects/inventory.h"
#include "objects/path_mover.h"
#include "objects/role_table.h"
#include "objects/server_kinds.h"
#include "objects/unit_actor.h"
#include "objects/world_object.h"
#include "session/message_sizes.h"
#include "session/saved_game.h"
#include "session/server_thread.h"
#include "tests/objects/server_fixture.h"
#include "world/level.h"
#include "tests/console/console_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// Read by the console clocks that SetUp installs; each test starts it at 0.
int64_t g_now = 0;
// Returned by the runs-server hook; setting it false makes the commands behave as off the server.
bool g_server = true;
// Points at the fixture's sent list so the capture-free sink lambda can append each block with its
// guaranteed flag.
std::vector<SentMessage>* g_sent = nullptr;

// An object that records what the commands ask of items.
class ItemProbe : public GameObject {
public:
    // Answers true only for kind 10 and records the role value, script, run-once flag and required
    // role that commands hand it.
    ItemProbe(script::Role* role, uint32_t id) : GameObject(0, role, {0, 0, 0}, Quaternion::Identity(), 0, id) {}
    bool IsKind(int32_t kind) const override { return kind == 10; }
    void ApplyRoleValue(int32_t value) override { state = value; }
    void Associate(const char* name, bool once) override
    {
        // A null name is stored as "(none)", so a cleared link can be told apart from no call at
        // all, which leaves the string empty.
        script = name ? name : "(none)";
        runOnce = once;
    }
    void SetRequiredRole(const char* name) override { required = name ? name : "(none)"; }

    // Stays -1 until ApplyRoleValue is called.
    int32_t state = -1;
    std::string script, required;
    bool runOnce = false;
};

// A server world with a fresh role table, four teams, the console on fixed clocks in the playing
// state, and every outgoing block captured into sent. The WorldCommands globals, the client hooks,
// PlayerControlsOff and the server random are reset so no test sees another's state.
class WorldCommandsTest : public ServerWorld {
protected:
    void SetUp() override
    {
        ServerWorld::SetUp();
        RoleTable::Global().Clear();
        RoleTable::Global().ResetIds();
        TeamTable::Build(4, 1, 0); // 0 neutral, 1 the squad, 2 and 3 others
        g_now = 0;
        // The first two clocks read g_now and the third always returns 1000.
        TextConsole::SetClocks({[] { return g_now; }, [] { return g_now; }, [] { return int64_t{1000}; }});
        TextConsole::Create();
        TextConsole::Get().lines.clear();
        SetAppState(AppState::Playing);
        g_server = true;
        g_sent = &sent;
        ScriptMessages::SetRunsServer([] { return g_server; });
        ScriptMessages::SetSink([](std::span<const uint8_t> block, bool guaranteed) {
            g_sent->push_back({std::vector<uint8_t>(block.begin(), block.end()), guaranteed});
            return true;
        });
        // Clears the console unit, difficulty and client hooks, then makes the client hook report
        // a running client.
        WorldCommands::Unit() = {};
        WorldCommands::difficulty = 0;
        WorldCommands::Client() = {};
        WorldCommands::Client().runsClient = [] { return true; };
        PlayerControlsOff = false;
        ServerRandom::Get().Reset();
    }
    // The current level: one 10 m square floor at height 0 from the origin.
    void StandOnAFloor()
    {
        // The quad's normal points along negative y, and its 10 m span is split by a 4 x 1 x 4
        // cell grid for the ground lookups.
        floor_.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
        floor_.quads.push_back({{0, 1, 2, 3}, Vec3(0, -1, 0), 0});
        floorLevel_ = std::make_unique<Level>(nullptr, Vec3(0, 0, 0), &floor_);
        floorLevel_->BuildCellGrid(4, 1, 4);
        // TearDown releases the level and clears Level::Current, so this pointer never outlives
        // the fixture.
        Level::Current() = floorLevel_.get();
    }
    void TearDown() override
    {
        floorLevel_.reset();
        Level::Current() = nullptr;
        ScriptMessages::SetSink(nullptr);
        ScriptMessages::SetRunsServer(nullptr);
        WorldCommands::Client() = {};
        PlayerControlsOff = false;
        TextConsole::Shutdown();
        TextConsole::SetClocks({});
        SetAppState(AppState::None);
        ServerWorld::TearDown();
        RoleTable::Global().Clear();
    }

    // The role is filed in the global table so commands can find it by name; passing false drops
    // its character record.
    script::Role& Named(const char* name, int32_t aiType = 0, bool character = true)
    {
        script::Role& role = NewRole();
        role.identifier = name;
        role.aiType = aiType;
        if (!character)
            role.character.reset();
        RoleTable::Global().File(role);
        return role;
    }
    UnitActor* Unit(script::Role& role, int32_t side, const Vec3& at, const char* token = nullptr)
    {
        // Each unit takes the next registry id, joins its side list and is activated, so side
        // commands and lookups find it.
        auto* unit = new UnitActor(side, &role, at, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
        SideLists::Global().Add(*unit);
        unit->Activate(now, 0);
        // With a token, a named value holding the unit's id lets command lines name the unit by
        // that token.
        if (token)
            NamedValueList::Global().Set(token, float(unit->GetId()));
        return unit;
    }
    template <class T> T* Token(T* object, const char* token)
    {
        NamedValueList::Global().Set(token, float(object->GetId()));
        return object;
    }
    // Runs at full access, so no line is refused for its access level.
    static void Run(const char* line) { TextConsole::ExecuteAtFullAccess(line); }
    static std::string Last() { return console_test::LastConsoleLine(); }
    static float Res()
    {
        // The sentinel -12345 stays when "res" has never been set.
        float v = -12345.0f;
        NamedValueList::Global().Get("res", v);
        return v;
    }
    // Clears captured blocks, console lines and pending console text so each case checks only its
    // own output.
    void Forget()
    {
        sent.clear();
        TextConsole::Get().lines.clear();
        TextConsole::Get().pending.clear();
    }

    CollisionSource floor_;
    std::unique_ptr<Level> floorLevel_;
};

TEST_F(WorldCommandsTest, SpawningBySideTeamAndDifficulty)
{
    Named("grunt");
    Named("crate", 10);
    struct Case {
        const char* line;
        int32_t difficulty;
        bool server;
        size_t spawned;
        int32_t side;     // of the last one
        float x;
        bool resIsLastId; // else res as given
        float res;
        std::string printed;
    };
    // SPAWN spawns one more unit per difficulty step, 2 at difficulty 1 and 3 at 2, and none at 5;
    // ADD spawns one whatever the difficulty. Without a team, grunt lands on side 2 and crate,
    // with aiType 10, on side 0. Team 4 is refused because Build made teams 0 to 3.
    const Case cases[] = {
        {"ADD grunt 1 2 3", 0, true, 1, 2, 1, true, 0, ""},
        {"add crate 1 2 3", 0, true, 1, 0, 1, true, 0, ""},
        {"SPAWN grunt 1 2 3", 1, true, 2, 2, 1, true, 0, ""},
        {"SPAWN grunt 1 2 3", 2, true, 3, 2, 1, true, 0, ""},
        {"SPAWN grunt 1 2 3", 5, true, 0, 0, 0, false, 0, ""},
        {"ADD TEAM 3 grunt 1 2 3", 0, true, 1, 3, 1, true, 0, ""},
        {"ADDTEAM 0 grunt 1 2 3", 0, true, 1, 0, 1, true, 0, ""},
        {"SPAWN TEAM 1 grunt 7 0 0", 1, true, 2, 1, 7, true, 0, ""},
        {"ADD TEAM 4 grunt 1 2 3", 0, true, 0, 0, 0, false, 0, "No team of that number."},
        {"SPAWNTEAM -1 grunt 1 2 3", 0, true, 0, 0, 0, false, 0, "No team of that number."},
        {"ADD nosuch 1 2 3", 0, true, 0, 0, 0, false, 0, "No role of that name."},
        {"ADD grunt", 0, true, 0, 0, 0, false, 0, "The cursor is not over the ground."},
        {"ADD grunt 1 2 3", 0, false, 0, 0, 0, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The tables and teams are rebuilt for every case so ids and spawn counts start from the
        // same point.
        EmptyTables();
        TeamTable::Build(4, 1, 0);
        Forget();
        NamedValueList::Global().Set("res", 0.0f);
        WorldCommands::difficulty = c.difficulty;
        g_server = c.server;
        Run(c.line);
        const auto announced = Sent(ObjectMessage::kSpawned);
        ASSERT_EQ(announced.size(), c.spawned);
        if (c.spawned) {
            // Word 3 of the spawn block holds the side and float 4 the x coordinate.
            EXPECT_EQ(int32_t(announced.back().Word(3)), c.side);
            EXPECT_EQ(announced.back().Float(4), c.x);
        }
        // res receives the id in word 1 of the last spawn; off the server res is -1 and nothing is
        // sent.
        EXPECT_EQ(Res(), c.resIsLastId ? float(announced.back().Word(1)) : c.res);
        EXPECT_EQ(Last(), c.printed);
    }
}

TEST_F(WorldCommandsTest, DifficultyPrefixesRunTheirLineOnlyAtTheirLevel)
{
    const struct {
        const char* line;
        int32_t difficulty;
        float flag;
    } cases[] = {
        {"EASY SET flag 1", 0, 1}, {"EASY SET flag 1", 1, 0}, {"MEDIUM   SET flag 2", 1, 2},
        {"HARD SET flag 3", 1, 0}, {"hard SET flag 3", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // @TOKEN leaves flag at 0 each time, so a prefixed line that does not run shows 0 even
        // after an earlier case set it.
        Run("@TOKEN flag");
        // Difficulty 0 runs EASY lines, 1 MEDIUM and 2 HARD; the prefix is matched in any case and
        // with extra spaces after it.
        WorldCommands::difficulty = c.difficulty;
        Run(c.line);
        float v = -1;
        NamedValueList::Global().Get("flag", v);
        EXPECT_EQ(v, c.flag);
    }
}

// Every message a line sends: its bytes as the clients read them, and its
// delivery as the size table gives it.
TEST_F(WorldCommandsTest, MessagesGoOutFieldByField)
{
    script::Role& grunt = Named("grunt");
    // The unit starts on side 1, so the first GIVE CONTROL to side 2 sends and the repeat does
    // not.
    UnitActor* hero = Unit(grunt, 1, {0, 0, 0}, "hero");
    const uint32_t id = hero->GetId();
    struct Case {
        const char* line;
        std::vector<uint32_t> words; // empty: nothing sent
        bool guaranteed;
    };
    const Case cases[] = {
        {"BOARD 7", {114, 7}, true},
        {"BOARD -1", {}, false},
        {"DEFOGGER 7", {116, 7}, true},
        {"FOGGER 7", {117, 7}, true},
        {"REMOVEBB 9", {120, 9}, true},
        {"ANIM 7", {119, 7, 3}, false},
        {"ANIM 7 12", {119, 7, 12}, false},
        {"ANIM -2 12", {}, false},
        {"PLAYER SELECT hero", {128, id}, true},
        {"PLAYER SELECT nobody", {}, false},
        {"SHADOW hero", {129, id}, false},
        {"GIVE CONTROL hero 2", {57, id, 2}, true},
        {"GIVE CONTROL hero 2", {}, false}, // already on side 2
        {"GIVE CONTROL hero 4", {}, false}, // no such team
        {"GIVE CONTROL hero -1", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sent.clear();
        Run(c.line);
        if (c.words.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // Every field is one 4-byte word, so the block's length is four times the word count.
        EXPECT_EQ(sent[0].bytes.size(), c.words.size() * 4);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(sent[0].Word(i), c.words[i]) << "word " << i;
        EXPECT_EQ(sent[0].guaranteed, c.guaranteed);
        // Each sent block must also match the size the table lists for messages to the client.
        EXPECT_TRUE(MessageSizes::Fits(MessageSizes::Direction::kToClient, sent[0].bytes));
    }
    // GIVE CONTROL moved the unit between the side lists.
    EXPECT_EQ(hero->Side(), 2);
    EXPECT_TRUE(SideLists::Global().Side(1).empty());
    EXPECT_EQ(SideLists::Global().Side(2), std::vector<GameObject*>{hero});
}

TEST_F(WorldCommandsTest, NotTheServerSendsNothing)
{
    // With the server hook false, none of these lines sends a block.
    script::Role& grunt = Named("grunt");
    Unit(grunt, 1, {0, 0, 0}, "hero");
    g_server = false;
    sent.clear();
    for (const char* line : {"BOARD 7", "DEFOGGER 7", "ANIM 7", "PLAYER SELECT hero", "SHADOW hero",
                             "GIVE CONTROL hero 2", "SET TRACK 1 0 0 0 1 1 1 2 2 2 3 3 3 ON", "HUNTER hero"}) {
        SCOPED_TRACE(line);
        Run(line);
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(WorldCommandsTest, TrackObjectsTakeTracksSpeedsAndLoops)
{
    script::Role& liftRole = Named("lift", Kind8Object::kAiType, false);
    script::Role& grunt = Named("grunt");
    GameObject* lifts[3];
    for (int i = 0; i < 3; ++i) {
        lifts[i] = Kind8Object::Make(0, &liftRole, {0, 0, 0}, Quaternion::Identity(),
                                     ObjectRegistry::Global().TakeNextId());
        Token(lifts[i], ("lift" + std::to_string(i + 1)).c_str());
    }
    Unit(grunt, 2, {0, 0, 0}, "guard");
    const uint32_t first = lifts[0]->GetId();

    Run(("SET TRACK " + std::to_string(first) + " 0 0 0 1 1 1 2 2 2 3 4 5 ON").c_str());
    ASSERT_EQ(sent.size(), 1u);
    const SentMessage& track = sent[0];
    // 73 bytes: two words, twelve point coordinates, four orientation floats and one loop byte,
    // that is 8 + 48 + 16 + 1.
    ASSERT_EQ(track.bytes.size(), 73u);
    EXPECT_EQ(track.Word(0), 102u);
    EXPECT_EQ(track.Word(1), first);
    // Floats start at word 2, so 2 + 9 and 2 + 11 are the first and last coordinates of the fourth
    // point, 3 and 5.
    EXPECT_EQ(track.Float(2 + 9), 3.0f);
    EXPECT_EQ(track.Float(2 + 11), 5.0f);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(track.Float(14 + i), i == 3 ? 1.0f : 0.0f) << "the identity orientation";
    // The trailing byte is 1 because the line ended in ON.
    EXPECT_EQ(track.bytes[72], 1);
    EXPECT_TRUE(track.guaranteed);
    EXPECT_TRUE(static_cast<Kind8Object*>(lifts[0])->PathSet());

    sent.clear();
    // A point that cannot be read ends the command: nothing unset goes out.
    Run(("SET TRACK " + std::to_string(first) + " 0 0 0 1 1 1 nowhere 3 3 3 OFF").c_str());
    EXPECT_TRUE(sent.empty());

    // The guard is skipped, the lifts after it still count.
    Run("SET SPEED 2 lift1 lift2 guard lift3");
    // The unit named guard is skipped and the three lifts each get one block of 12 bytes carrying
    // the given speed 2.
    ASSERT_EQ(Sent(104).size(), 3u);
    for (const SentMessage& m : Sent(104)) {
        EXPECT_EQ(m.bytes.size(), 12u);
        EXPECT_EQ(m.Float(2), 2.0f);
    }
    // Each lift stores a tenth of the speed given, so 2 becomes 0.2.
    for (GameObject* lift : lifts)
        EXPECT_FLOAT_EQ(static_cast<Kind8Object*>(lift)->Speed(), 0.2f);

    sent.clear();
    // A speed of 0 is refused: nothing is sent and the lift keeps 0.2.
    Run("SET SPEED 0 lift1");
    EXPECT_TRUE(sent.empty()) << "a stopped track would never arrive";
    EXPECT_FLOAT_EQ(static_cast<Kind8Object*>(lifts[0])->Speed(), 0.2f);

    // 1e8 seconds of a million ticks each: far past what an interval holds.
    Run("SET LOOP TIME 100000000 lift1");
    ASSERT_EQ(Sent(105).size(), 1u);
    // The block carries the loop time as given, 1e8, while the object's own interval is held
    // within range and still loops.
    EXPECT_EQ(Sent(105)[0].Float(2), 1e8f);
    EXPECT_TRUE(static_cast<Kind8Object*>(lifts[0])->Loops()) << "the huge interval is clamped, not wrapped";
}

TEST_F(WorldCommandsTest, GuardsAndRefusalsPrintTheirTexts)
{
    script::Role& grunt = Named("grunt");
    // An armour this long prints only its first five digits, as the case list shows in "Armour
    // value: 12345".
    grunt.armour = 1234567890;
    struct Case {
        const char* line;
        AppState state;
        std::string printed;
    };
    const Case cases[] = {
        {"DELETE 1", AppState::None, "Only in a game."},
        {"SELECT 1", AppState::MainMenu, "Only in a game."},
        {"DELETE 99", AppState::Playing, "No object with that id."},
        {"DELETE -4", AppState::Playing, "No object with that id."},
        {"ADD WAYPOINT 1 2 3", AppState::Playing, "No console unit: SELECT or WATCH one first."},
        {"SET ACTIVITY STOP", AppState::Playing, "No console unit: SELECT or WATCH one first."},
        {"GOTO 1 2 3", AppState::Playing, ""},
        {"SPEAK", AppState::Playing, "No id given, or a negative one."},
        {"SPEAK 99 hello", AppState::Playing, "No object with that id."},
        {"HEAP -5 grunt", AppState::Playing, "No id given, or a negative one."},
        {"HEAP 99 grunt", AppState::Playing, "No object with that id."},
        {"VULNERABILITY -1 grunt 0 SHUTDOWN", AppState::Playing, "No id given, or a negative one."},
        {"SELECT", AppState::Playing, "Nothing under the cursor."},
        {"GET ACTOR NAME", AppState::Playing, "Nothing under the cursor."},
        {"CONTROLS", AppState::Playing, "Controls are currently on"},
        {"GET ROLE ARMOUR", AppState::Playing, "No role ID specified."},
        {"GET ROLE ARMOUR nosuch", AppState::Playing, "No such role."},
        {"GET ROLE ARMOUR grunt", AppState::Playing, "Armour value: 12345"},
        {"SET ROLE ARMOUR -3 grunt", AppState::Playing, "New armour value missing or negative."},
        {"SET ROLE ARMOUR 7 nosuch", AppState::Playing, "No such role."},
        {"TELEPORT AND ORIENTATE nowhere", AppState::Playing, "Position or orientation missing."},
        {"PRESIDENT", AppState::Playing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Forget();
        SetAppState(c.state);
        Run(c.line);
        EXPECT_EQ(Last(), c.printed);
        // No guard or refusal in the table may send a block.
        EXPECT_TRUE(sent.empty());
    }
    SetAppState(AppState::Playing);
    // A valid line does take effect: the role's armour becomes 7.
    Run("SET ROLE ARMOUR 7 grunt");
    EXPECT_EQ(grunt.armour, 7);
}

TEST_F(WorldCommandsTest, ControlsSwitchTheBlockAndEdgeScrolling)
{
    // A static, so the capture-free hook can set it.
    static bool scrolling = true;
    WorldCommands::Client().edgeScrolling = [](bool on) { scrolling = on; };
    // CONTROLS OFF prints nothing, sets PlayerControlsOff and turns edge scrolling off; a word
    // other than ON or OFF only reports the current state.
    Run("CONTROLS OFF");
    EXPECT_EQ(Last(), "");
    EXPECT_TRUE(PlayerControlsOff);
    EXPECT_FALSE(scrolling);
    Run("CONTROLS maybe");
    EXPECT_EQ(Last(), "Controls are currently off");
    Run("controls on");
    EXPECT_FALSE(PlayerControlsOff);
    EXPECT_TRUE(scrolling);
}

TEST_F(WorldCommandsTest, TheConsoleUnitComesFromSelectWatchAndTheCursor)
{
    // Statics so the capture-free hooks can read and set them; their values carry from case to
    // case.
    static int32_t underCursor = -1;
    static int32_t watched = -2;
    underCursor = -1;
    WorldCommands::Client().objectUnderCursor = [] { return underCursor; };
    WorldCommands::Client().watch = [](int32_t id) { watched = id; };
    struct Case {
        const char* line;
        int32_t cursor;
        int32_t unit;
        bool none;
        int32_t watched;
    };
    // SELECT with nothing under the cursor marks the unit as none; WATCH without an id clears that
    // mark and watches 0; an id or the cursor's object becomes the console unit, and WATCH also
    // passes its id to the watch hook.
    const Case cases[] = {
        {"SELECT", -1, 0, true, -2},
        {"WATCH", -1, 0, false, 0}, // clears the flag even after string 6077
        {"SELECT 12", -1, 12, false, 0},
        {"SELECT", 31, 31, false, 0},
        {"WATCH 5", -1, 5, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        underCursor = c.cursor;
        Run(c.line);
        EXPECT_EQ(WorldCommands::Unit().id, c.unit);
        EXPECT_EQ(WorldCommands::Unit().none, c.none);
        EXPECT_EQ(watched, c.watched);
    }
}

TEST_F(WorldCommandsTest, GetSelectedMakesTheSelectedUnitTheConsoleUnit)
{
    // The hook answers 17, which both res and the console unit take.
    WorldCommands::Client().selectedUnit = [] { return int32_t{17}; };
    Run("GET SELECTED");
    EXPECT_EQ(Res(), 17.0f);
    EXPECT_EQ(WorldCommands::Unit().id, 17);
    EXPECT_FALSE(WorldCommands::Unit().none);
    const auto& lines = TextConsole::Get().lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Unit 17 is now the console unit.");
}

TEST_F(WorldCommandsTest, OrdersReachTheConsoleUnit)
{
    script::Role& grunt = Named("grunt");
    UnitActor* hero = Unit(grunt, 1, {0, 0, 0});
    Run(("SELECT " + std::to_string(hero->GetId())).c_str());
    // The unit was made the console unit by the SELECT above, so both orders reach it.
    Run("ADD WAYPOINT 1 2 3");
    Run("ADD PP 4 5 6");
    // Both points join the route to be walked once; the patrol point also
    // joins the patrol list, kept.
    ASSERT_EQ(hero->Waypoints().size(), 2u);
    EXPECT_EQ(hero->Waypoints()[0].keep, 0);
    EXPECT_EQ(hero->Waypoints()[1].point, (Vec3{4, 5, 6}));
    EXPECT_EQ(hero->Waypoints()[1].keep, 0);
    ASSERT_EQ(hero->SparePoints().size(), 1u);
    EXPECT_EQ(hero->SparePoints()[0].point, (Vec3{4, 5, 6}));
    EXPECT_EQ(hero->SparePoints()[0].keep, 1);
    // PATROL and GOTO put aiState_ at 8 and STOP at 3; an unknown activity word leaves the state
    // as it was.
    Run("SET ACTIVITY PATROL");
    EXPECT_EQ(hero->aiState_, 8);
    Run("SET ACTIVITY stop");
    EXPECT_EQ(hero->aiState_, 3);
    Run("SET ACTIVITY dance");
    EXPECT_EQ(hero->aiState_, 3);
    Run("GOTO 7 0 7");
    EXPECT_EQ(hero->aiState_, 8);
}

TEST_F(WorldCommandsTest, TeleportLandsOnThePolygonCentreOrNowhere)
{
    StandOnAFloor();
    script::Role& grunt = Named("grunt");
    UnitActor* hero = Unit(grunt, 1, {1, 0, 1});
    Run(("SELECT " + std::to_string(hero->GetId())).c_str());

    // (50, 0, 50) lies off the 10 m floor, so there is no ground there and no block 76 is sent.
    Run("TELEPORT 50 0 50");
    EXPECT_EQ(hero->Position(), (Vec3{1, 0, 1})) << "no ground there: the unit stays";
    EXPECT_TRUE(Sent(76).empty());

    // Any point on the floor lands the unit on the centre of the single quad, (5, 0, 5).
    Run("TELEPORT 2 0 3");
    EXPECT_EQ(hero->Position(), (Vec3{5, 0, 5}));
    const auto placed = Sent(76);
    ASSERT_EQ(placed.size(), 1u);
    // 40 bytes: two words, one float, three position floats and four orientation floats, so float
    // 3 is x and float 9 is the orientation's w.
    EXPECT_EQ(placed[0].bytes.size(), 40u);
    EXPECT_TRUE(placed[0].guaranteed);
    EXPECT_EQ(placed[0].Word(1), hero->GetId());
    EXPECT_EQ(placed[0].Float(3), 5.0f);
    EXPECT_EQ(placed[0].Float(9), 1.0f) << "w of the orientation";

    // Off the server TELEPORT moves nothing, and the unit stays at (5, 0, 5).
    g_server = false;
    Run("TELEPORT 1 0 1");
    EXPECT_EQ(hero->Position(), (Vec3{5, 0, 5}));
}

TEST_F(WorldCommandsTest, SpeakIsSentOnlyWhenSomeoneHears)
{
    script::Role& deaf = Named("deaf");
    script::Role& listener = Named("listener");
    // A squared range of 100 lets a listener hear up to 10 m away; the deaf role keeps a range of
    // zero.
    listener.character->hearingRangeSquared = 100.0f;
    UnitActor* speaker = Unit(deaf, 2, {0, 0, 0});
    const std::string id = std::to_string(speaker->GetId());
    Run(("SPEAK " + id + " hello there").c_str());
    EXPECT_TRUE(sent.empty()) << "a zero hearing range and nobody else";

    UnitActor* far = Unit(listener, 2, {20, 0, 0});
    Run(("SPEAK " + id + " hello there").c_str());
    EXPECT_TRUE(sent.empty());
    // Moved from 20 m to 9 m, which is inside the listener's 10 m, so each SPEAK now sends one
    // block.
    far->SetPositionQuiet({9, 0, 0});
    const struct {
        std::string line;
        std::string text;
    } cases[] = {
        {"SPEAK " + id + " hello there", "hello there"},
        {"SPEAK " + id + " 0", "Welcome to the training ground."},
        {"SPEAK " + id + " 2147483647", ""}, // past the last string id, no wrap
        {"SPEAK " + id + " -2147483647", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sent.clear();
        Run(c.line.c_str());
        ASSERT_EQ(sent.size(), 1u);
        const SentMessage& m = sent[0];
        EXPECT_EQ(m.Word(0), 112u);
        EXPECT_EQ(m.Word(1), speaker->GetId());
        // Eight bytes of header, then the text and its terminating zero; a number picks a stored
        // string, and ids outside the table give empty text.
        ASSERT_EQ(m.bytes.size(), 8 + c.text.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.bytes.data() + 8)), c.text);
        EXPECT_FALSE(m.guaranteed);
    }
}

TEST_F(WorldCommandsTest, HeapDrawsAmongTheTargetRoleAndItsList)
{
    script::Role& pile = Named("pile");
    script::Role& gun = Named("gun");
    script::Role& ammo = Named("ammo");
    std::vector<GameObject*> piles;
    for (int i = 0; i < 4; ++i)
        piles.push_back(Make(&pile, 0, {float(i), 0, 0}));
    // A second generator started from the server's start words replays the draws HEAP makes.
    LockedRandom oracle(ServerRandom::kStartWords);
    script::Role* candidates[] = {&pile, &gun, &ammo};
    Run("HEAP pile gun ammo");
    const auto told = Sent(118);
    ASSERT_EQ(told.size(), 4u);
    size_t i = 0;
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        // Objects are checked in registry snapshot order, each taking candidates[(Next() / 2) % 3]
        // from pile, gun and ammo; word 2 of its block 118 holds that role's id.
        const script::Role* expected = candidates[(oracle.Next() / 2u) % 3u];
        EXPECT_EQ(object->replacementRole_, expected) << "object " << object->GetId();
        EXPECT_EQ(int32_t(told[i++].Word(2)), expected->id);
    }
    sent.clear();
    // The role list stops at nosuch, so gun is never reached, yet all four piles are still told.
    Run("HEAP pile nosuch gun");
    EXPECT_EQ(Sent(118).size(), 4u) << "the list ends at the first word that names no role";
}

TEST_F(WorldCommandsTest, HeapOntoAnItemSetsItsStateOnlyFromACharacter)
{
    script::Role& crate = Named("crate", 10);
    script::Role& gun = Named("gun", 10);
    gun.character->aggression = 0.75f;
    Named("rock", 10, false);
    auto* item = new ItemProbe(&crate, ObjectRegistry::Global().TakeNextId());
    const std::string id = std::to_string(item->GetId());
    Run(("HEAP " + id + " rock").c_str());
    EXPECT_EQ(item->state, -1) << "no character record: the state stays";
    Run(("HEAP " + id + " gun").c_str());
    EXPECT_EQ(item->state, 7) << "7.5 rounds down";
}

// The item commands reach a real pick-up or switch: its command file, run
// once flag, required role, item kind and role, and message 92 for every
// script given to it. State carries from row to row.
TEST_F(WorldCommandsTest, ItemCommandsSetThePickUpsOwnState)
{
    script::Role& crate = Named("crate", 10);
    crate.character->aggression = 0.25f;  // item kind 2: no bugs
    script::Role& gun = Named("gun", 10);
    gun.character->aggression = 0.7f;
    script::Role& mine = Named("mine", 10);
    mine.character->aggression = -0.35f;
    script::Role& heavy = Named("heavy", 10);
    heavy.character->aggression = 1e30f;
    Named("rock", 10, false);
    auto* item = Token(new Kind10Object(0, &crate, {0, 0, 0}, Quaternion::Identity(),
                                        ObjectRegistry::Global().TakeNextId()),
                       "button");
    GameObjectRef hold(item);
    const std::string id = std::to_string(item->GetId());
    ASSERT_EQ(item->ItemKind(), 2);
    const struct {
        std::string line;
        const char* file;  // null: none
        bool once;
        const char* required;  // null: none
        int32_t kind;
        const script::Role* role;  // the role it turns into; null: unchecked
        size_t linked;  // messages 92
    } rows[] = {
        {"ASSOCIATE button open gate.tcs", "open gate.tcs", true, nullptr, 2, nullptr, 1},
        {"LINK button alarm.tcs", "alarm.tcs", false, nullptr, 2, nullptr, 1},
        {"LINK button", nullptr, false, nullptr, 2, nullptr, 1},
        {"ASSOCIATE button ../up.tcs", nullptr, false, nullptr, 2, nullptr, 0},
        {"REQUIRES button key_1", nullptr, false, "key_1", 2, nullptr, 0},
        {"REQUIRES button", nullptr, false, nullptr, 2, nullptr, 0},
        {"HEAP " + id + " gun", nullptr, false, nullptr, 6, &gun, 0},
        {"HEAP " + id + " rock", nullptr, false, nullptr, 6, nullptr, 0},
        {"HEAP " + id + " mine", nullptr, false, nullptr, -4, &mine, 0},
        {"HEAP " + id + " heavy", nullptr, false, nullptr, INT32_MAX, &heavy, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        Forget();
        Run(row.line.c_str());
        // A refused name leaves no file, and LINK with no name clears the one set before it.
        EXPECT_EQ(item->CommandFile().value_or("(none)"), row.file ? row.file : "(none)");
        if (row.file) {
            EXPECT_EQ(item->RunOnce(), row.once);
        }
        EXPECT_EQ(item->RequiredRole().value_or("(none)"), row.required ? row.required : "(none)");
        EXPECT_EQ(item->ItemKind(), row.kind);
        if (row.role) {
            EXPECT_EQ(item->replacementRole_, row.role) << "the role it turns into";
        }
        const auto linked = Sent(92);
        // Message 92 goes out once for each ASSOCIATE or LINK that is taken, including a LINK with
        // no name, and never for a refused name or for REQUIRES.
        ASSERT_EQ(linked.size(), row.linked);
        for (const SentMessage& m : linked) {
            EXPECT_EQ(m.bytes.size(), 8u);
            EXPECT_EQ(m.Word(1), item->GetId());
            EXPECT_TRUE(m.guaranteed);
        }
    }
}

TEST_F(WorldCommandsTest, ScriptNamesStayInsideTheScriptsFolder)
{
    script::Role& crate = Named("crate", 10);
    auto* item = Token(new ItemProbe(&crate, ObjectRegistry::Global().TakeNextId()), "button");
    const struct {
        const char* line;
        std::string script;
        bool once;
        bool refused;
    } cases[] = {
        {"ASSOCIATE button open gate.tcs", "open gate.tcs", true, false},
        {"LINK button alarm.tcs", "alarm.tcs", false, false},
        {"LINK button", "(none)", false, false},
        {"ASSOCIATE button ../../etc/passwd", "", false, true},
        {"LINK button /tmp/evil.tcs", "", false, true},
        {"LINK button sub\\other.tcs", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The script is cleared before each case, so an empty string shows that the line never
        // reached Associate.
        item->script.clear();
        Forget();
        Run(c.line);
        EXPECT_EQ(item->script, c.script);
        if (!c.refused) {
            EXPECT_EQ(item->runOnce, c.once);
        }
        // Each refusal names the scripts folder in its text; here a name with a subfolder is
        // refused too.
        EXPECT_EQ(Last().find("scripts folder") != std::string::npos, c.refused);
    }
    Run("REQUIRES button key_1");
    EXPECT_EQ(item->required, "key_1");
}

TEST_F(WorldCommandsTest, VulnerabilitiesJoinTheRoleOrTheObject)
{
    script::Role& grunt = Named("grunt");
    script::Role& rocket = Named("rocket");
    script::Role& sniper = Named("sniper");
    UnitActor* a = Unit(grunt, 2, {0, 0, 0});
    UnitActor* b = Unit(grunt, 2, {1, 0, 0});
    UnitActor* other = Unit(sniper, 2, {2, 0, 0}, "other");

    // By role name the entry joins the role and every existing unit of that role, a and b, but not
    // the unit of another role.
    Run("VULNERABILITY grunt rocket 5 SCRIPT boom.tcs sniper");
    ASSERT_EQ(grunt.vulnerabilities.size(), 1u);
    const auto& entry = grunt.vulnerabilities[0];
    EXPECT_EQ(entry.attacker, &rocket);
    EXPECT_EQ(entry.projectile, &sniper);
    EXPECT_EQ(entry.kind, script::VulnerabilityEntry::kRunCommand);
    EXPECT_EQ(entry.command, "boom.tcs");
    EXPECT_EQ(entry.seconds, 5);
    for (UnitActor* unit : {a, b}) {
        ASSERT_EQ(unit->vulnerabilities_.size(), 1u);
        EXPECT_EQ(unit->vulnerabilities_[0].command, "boom.tcs");
    }
    EXPECT_TRUE(other->vulnerabilities_.empty());

    // By object id the entry joins that object only; DESTROY gives kind 2 with no projectile role.
    Run(("VULNERABILITY " + std::to_string(other->GetId()) + " rocket 2 DESTROY").c_str());
    ASSERT_EQ(other->vulnerabilities_.size(), 1u);
    EXPECT_EQ(other->vulnerabilities_[0].kind, 2);
    EXPECT_EQ(other->vulnerabilities_[0].projectile, nullptr);

    for (const char* line : {"VULNERABILITY grunt rocket 5 SCRIPT ../up.tcs", "VULNERABILITY grunt nosuch 5 DESTROY"})
        Run(line);
    EXPECT_EQ(grunt.vulnerabilities.size(), 1u) << "refused lines add nothing";
}

TEST_F(WorldCommandsTest, GiveSpawnsTheItemIntoTheInventory)
{
    script::Role& grunt = Named("grunt");
    script::Role& medkit = Named("medkit", 10);
    medkit.character->weapon = -1; // a healing item
    Named("rock", 0);
    UnitActor* hero = Unit(grunt, 1, {3, 0, 4}, "hero");
    ASSERT_NE(hero->GetInventory(), nullptr);
    struct Case {
        const char* line;
        uint32_t given; // 81 or 82; 0: nothing
        uint32_t used;  // 85 or 86; 0: not used
    };
    // SAY selects block 81 instead of 82, and EQUIP adds 86, or 85 with SAY. A role of aiType 0,
    // an unknown unit or a missing item sends nothing.
    const Case cases[] = {
        {"GIVE hero medkit", 82, 0},
        {"GIVE AND SAY hero medkit", 81, 0},
        {"GIVE AND EQUIP hero medkit", 82, 86},
        {"GIVE AND EQUIP AND SAY hero medkit", 81, 85},
        {"GIVE hero rock", 0, 0},
        {"GIVE nobody medkit", 0, 0},
        {"GIVE hero", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sent.clear();
        Run(c.line);
        EXPECT_EQ(Sent(81).size() + Sent(82).size(), c.given ? 1u : 0u);
        if (c.given) {
            const SentMessage m = Sent(c.given)[0];
            // Each give block is 20 bytes, with the receiver's id in word 1 and the item role's id
            // in word 3.
            EXPECT_EQ(m.bytes.size(), 20u);
            EXPECT_EQ(m.Word(1), hero->GetId());
            EXPECT_EQ(int32_t(m.Word(3)), medkit.id);
        }
        EXPECT_EQ(Sent(85).size() + Sent(86).size(), c.used ? 1u : 0u);
        if (c.used) {
            EXPECT_EQ(Sent(c.used).size(), 1u);
        }
    }
}

TEST_F(WorldCommandsTest, AiTypesOutsideTheTableAreRefused)
{
    script::Role& grunt = Named("grunt");
    UnitActor* hero = Unit(grunt, 2, {0, 0, 0}, "hero");
    const struct {
        const char* line;
        int32_t type;
    } cases[] = {{"AI hero 16", 16}, {"AI hero 18", 16}, {"AI hero -1", 16}, {"AI hero 6", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_EQ(hero->aiType_, c.type);
        // After each command the unit is listed on side 2 once only.
        EXPECT_EQ(SideLists::Global().Side(2), std::vector<GameObject*>{hero}) << "listed again";
    }
}

TEST_F(WorldCommandsTest, FlagsFragAndDeleteTeam)
{
    script::Role& grunt = Named("grunt");
    UnitActor* hero = Unit(grunt, 2, {0, 0, 0}, "hero");
    Unit(grunt, 3, {0, 0, 0});
    Run("HUNTER hero");
    Run("FLARE FIRER hero");
    // HUNTER and FLARE FIRER together set both bits of 0x60.
    EXPECT_EQ(hero->flags_ & 0x60u, 0x60u);
    // Teams 4 and -1 do not exist, so both objects stay; team 3 loses its one unit.
    Run("DELETE TEAM 4");
    Run("DELETE TEAM -1");
    EXPECT_EQ(ObjectRegistry::Global().Count(), 2u) << "no such team: nothing goes";
    Run("DELETE TEAM 3");
    EXPECT_EQ(ObjectRegistry::Global().Count(), 1u);
    Run(("DELETE " + std::to_string(hero->GetId())).c_str());
    EXPECT_EQ(ObjectRegistry::Global().Count(), 0u);
    EXPECT_EQ(Last(), "");
}

TEST_F(WorldCommandsTest, PresidentStandsBetweenItsDummiesInGameTypeThree)
{
    CollisionSource floor;
    Level stage(nullptr, Vec3{0, 0, 0}, &floor);
    // The dummy names match in any case; the president is placed between the A and B dummies.
    stage.dummies_.push_back({"DUMPRESA", {10, 0, 20}});
    stage.dummies_.push_back({"dumpresb", {0, 4, 0}});
    Level::Current() = &stage;
    Run("PRESIDENT");
    // With game type 0 from SetUp no president is made.
    EXPECT_TRUE(Sent(ObjectMessage::kSpawned).empty()) << "game type 0";
    TeamTable::Build(4, 1, 3);
    Run("PRESIDENT");
    EXPECT_EQ(Last(), "No president role found");
    Named("president");
    ServerRandom::Get().Reset();
    // The generator is reset and replayed so the three fractions are the ones PRESIDENT draws.
    LockedRandom oracle(ServerRandom::kStartWords);
    const float rx = oracle.NextFraction(), ry = oracle.NextFraction(), rz = oracle.NextFraction();
    Run("PRESIDENT");
    const auto made = Sent(ObjectMessage::kSpawned);
    ASSERT_EQ(made.size(), 1u);
    // Each axis is B + (A - B) times its fraction: x from 0 to 10, y from 4 down to 0, z from 0 to
    // 20, on side 0.
    EXPECT_FLOAT_EQ(made[0].Float(4), 10 * rx);
    EXPECT_FLOAT_EQ(made[0].Float(5), 4 - 4 * ry);
    EXPECT_FLOAT_EQ(made[0].Float(6), 20 * rz);
    EXPECT_EQ(made[0].Word(3), 0u);
}

TEST_F(WorldCommandsTest, IfCarryingRunsItsLineForASquadUnitWithTheItem)
{
    script::Role& grunt = Named("grunt");
    script::Role& key = Named("key", 10);
    Named("map", 10);
    UnitActor* hero = Unit(grunt, 1, {0, 0, 0});
    ASSERT_NE(hero->GetInventory(), nullptr);
    CarriedItem carried;
    carried.roleId = key.id;
    carried.id = 5;
    hero->GetInventory()->Add(carried);
    // Only a squad unit on the server carrying the item runs the line; a role not carried, an
    // unknown role, or being off the server leaves flag at 0.
    const struct {
        const char* line;
        bool server;
        float flag;
    } cases[] = {
        {"IF CARRYING key SET flag 1", true, 1},
        {"IF CARRYING map SET flag 1", true, 0},
        {"IF CARRYING nosuch SET flag 1", true, 0},
        {"IF CARRYING key SET flag 1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run("@TOKEN flag");
        g_server = c.server;
        Run(c.line);
        float v = -1;
        NamedValueList::Global().Get("flag", v);
        EXPECT_EQ(v, c.flag);
    }
}

TEST_F(WorldCommandsTest, BoundsAreKept)
{
    Run("SET UPPER LEFT BOUND 1 2 3");
    Run("SET LOWER RIGHT BOUND 4 5 6");
    // An unreadable point leaves the bound set before it.
    Run("SET LOWER RIGHT BOUND nowhere");
    EXPECT_EQ(WorldCommands::Bounds().upperLeft, (Vec3{1, 2, 3}));
    EXPECT_EQ(WorldCommands::Bounds().lowerRight, (Vec3{4, 5, 6}));
}

} // namespace

namespace {

TEST_F(WorldCommandsTest, LeaveGameEndsTheSessionAndShowsTheTitle)
{
    static int titles = 0;
    titles = 0;
    // Counts the title being shown; cleared at the end since it is a global hook.
    ConsoleHooks::showTitle = [] { ++titles; };
    LevelStateBlock::Live().levelPhase = 5;
    SetAppState(AppState::MainMenu);
    // Outside a game the line is refused and neither the title nor levelPhase changes; in a game
    // levelPhase becomes 1 and the title shows once.
    Run("LEAVE GAME");
    EXPECT_EQ(Last(), "Only in a game.");
    EXPECT_EQ(titles, 0);
    EXPECT_EQ(LevelStateBlock::Live().levelPhase, 5u);
    SetAppState(AppState::Playing);
    Run("leave game");
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(LevelStateBlock::Live().levelPhase, 1u);
    ConsoleHooks::showTitle = nullptr;
}

} // namespace

namespace {

// Decodes each block by the layout the clients read, independently of the
// sender: one line per block, "BAD" where its length is not the layout's.
const char* const kDecoder = R"PY(
import struct, sys
layouts = {57: '<III', 76: '<IIf3f4f', 102: '<II12f4fB', 104: '<IIf', 105: '<IIf', 114: '<II',
           116: '<II', 117: '<II', 119: '<IIi', 120: '<II', 128: '<II', 129: '<II'}
for line in sys.stdin.read().split():
    b = bytes.fromhex(line)
    t = struct.unpack_from('<I', b)[0]
    if t == 112:
        text = b[8:]
        ok = len(text) > 0 and text.index(b'\0') == len(text) - 1
        print('112 %d %s' % (struct.unpack_from('<I', b, 4)[0], text[:-1].decode()) if ok else 'BAD')
        continue
    f = layouts.get(t)
    if f is None or struct.calcsize(f) != len(b):
        print('BAD')
        continue
    print(' '.join('%g' % v for v in struct.unpack(f, b)))
)PY";

TEST_F(WorldCommandsTest, SentBlocksDecodeByTheClientLayouts)
{
    StandOnAFloor();
    script::Role& grunt = Named("grunt");
    grunt.character->hearingRangeSquared = 100.0f;
    script::Role& liftRole = Named("lift", Kind8Object::kAiType, false);
    // With fresh tables the unit takes id 1 and the lift id 2, the ids written in the expected
    // text.
    UnitActor* hero = Unit(grunt, 1, {1, 0, 1}, "hero"); // id 1
    Token(Kind8Object::Make(0, &liftRole, {0, 0, 0}, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId()),
          "lift"); // id 2
    ASSERT_EQ(hero->GetId(), 1u);
    const struct {
        const char* line;
        const char* decoded;
    } cases[] = {
        {"GIVE CONTROL hero 3", "57 1 3"},
        {"SELECT 1", nullptr},
        {"TELEPORT 2 0 3", "76 1 0 5 0 5 0 0 0 1"},
        {"SET TRACK 2 0 0 0 1 1 1 2 2 2 3 4 5.5 TRUE", "102 2 0 0 0 1 1 1 2 2 2 3 4 5.5 0 0 0 1 1"},
        {"SET SPEED 2.5 lift", "104 2 2.5"},
        {"SET LOOP TIME 7 lift", "105 2 7"},
        {"SPEAK 1 Move out!", "112 1 Move out!"},
        {"BOARD 2", "114 2"},
        {"DEFOGGER 1", "116 1"},
        {"FOGGER 1", "117 1"},
        {"ANIM 1 -4", "119 1 -4"},
        {"REMOVEBB 2", "120 2"},
        {"PLAYER SELECT hero", "128 1"},
        {"SHADOW hero", "129 1"},
    };
    std::string input, expected;
    for (const auto& c : cases) {
        sent.clear();
        Run(c.line);
        if (!c.decoded)
            continue;
        const auto blocks = Sent(uint32_t(std::stoul(c.decoded)));
        ASSERT_EQ(blocks.size(), 1u) << c.line;
        // Each block becomes one line of lower-case hex, which the decoder reads back with
        // bytes.fromhex.
        for (uint8_t byte : blocks[0].bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            input += hex;
        }
        input += "\n";
        expected += std::string(c.decoded) + "\n";
    }
    // A folder named by the process id keeps concurrent runs apart; it is removed after the
    // decoder runs.
    const auto folder = std::filesystem::temp_directory_path() / ("world-decoder-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "decode.py") << kDecoder;
    std::ofstream(folder / "blocks.txt") << input;
    std::string got;
    const std::string command = "python3 " + (folder / "decode.py").string() + " < " + (folder / "blocks.txt").string();
    // If python3 cannot be started, got stays empty and the comparison below fails.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p))
            got += buffer;
        pclose(p);
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(got, expected);
}

} // namespace

namespace {

TEST_F(WorldCommandsTest, ListsNameEveryClientObjectOrOneTeam)
{
    script::Role& grunt = Named("grunt", 16);
    script::Role& nameless = Named("", 16);
    // Client objects on sides 1 and 2; the role with an empty name lists as "(no name)".
    WorldObject* a = WorldObject::CreateByRole(1, &grunt, {0, 0, 0}, Quaternion::Identity());
    WorldObject* b = WorldObject::CreateByRole(2, &nameless, {0, 0, 0}, Quaternion::Identity());
    ASSERT_TRUE(a && b);
    const std::string lineA = "Unit " + std::to_string(a->GetId()) + ": grunt";
    const std::string lineB = "Unit " + std::to_string(b->GetId()) + ": (no name)";
    const struct {
        const char* line;
        bool client;
        std::vector<std::string> printed;
    } cases[] = {
        {"LIST UNITS", true, {lineA, lineB}},
        {"LIST TEAM 2", true, {lineB}},
        {"LIST TEAM 3", true, {}},
        {"LIST UNITS", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Forget();
        // A static so the capture-free hook can read each case's value; without a client nothing
        // is listed.
        static bool client = true;
        client = c.client;
        WorldCommands::Client().runsClient = [] { return client; };
        Run(c.line);
        std::vector<std::string> printed;
        for (const auto& l : TextConsole::Get().lines)
            printed.push_back(l.text);
        // Sorted so the check does not depend on the order of printing.
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(printed, c.printed);
    }
    // Client objects and their ids are cleared so later tests start from id 1.
    WorldObjectTable::DestroyAll();
    WorldObjectTable::ResetIds();
}

} // namespace

namespace {

// The raw clock source returns this value and it is never advanced, so the timers keep their set
// ticks.
uint64_t g_raw = 0;

TEST_F(WorldCommandsTest, ResetTimeTakesTheServerTimeAtSpeedOne)
{
    Clock clock(ClockSource{[](void*) { return g_raw; }, [](void*) { return uint32_t(g_raw); }, [](void*) {}, nullptr});
    Timer server(&clock), game(&clock);
    // Server at 5000 ticks and speed 0.5, game at 100 ticks and speed 2; RESET TIME must bring the
    // game to the server's 5000 and set both speeds to 1.
    server.SetTicks(5000);
    game.SetTicks(100);
    game.SetSpeed(2.0f);
    server.SetSpeed(0.5f);
    Server::SetClocks(&server, &game, nullptr);
    Run("RESET TIME");
    EXPECT_EQ(game.Now64(), server.Now64());
    EXPECT_EQ(game.Now64(), 5000u);
    EXPECT_EQ(game.Speed(), 1.0f);
    EXPECT_EQ(server.Speed(), 1.0f);
    // Clears the server clocks so no later test reaches these local timers.
    Server::SetClocks(nullptr, nullptr, nullptr);
}

} // namespace
