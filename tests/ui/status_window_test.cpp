/*
 * Exercises the status window through its console command, its line builder and the interface
 * light sets, with strings loaded from a resource library built in memory or from the sample data.
 * The fixture creates the text console and puts the window in its off mode before each test, and
 * afterwards releases it, clears the server probe, shuts the console and frees the global string
 * table. Watch mode reads a watched object from a fake view over replicas, with server state
 * supplied by a probe callback. The final test swaps the probe for the real running server thread.
 */
#include "ui/status_window.h"

#include "app/string_table.h"
#include "console/console.h"
#include "fake_view.h"
#include "platform/resources.h"
#include "ui/hud.h"
#include "ui/unit_keys.h"
#include "ui/wheel.h"
#include "Veapi/light_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace ui_test {
namespace {

class StatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TextConsole::Create();
        TextConsole::Get().lines.clear();
        // Setup builds the row the command needs, and the off mode gives every test the same
        // starting state.
        StatusWindow::Setup();
        StatusWindow::SetMode(StatusWindow::kOff);
    }
    void TearDown() override
    {
        StatusWindow::Release();
        StatusWindow::SetMode(StatusWindow::kOff);
        // The probe may capture a test's locals by reference, so it is cleared before those locals
        // are gone.
        StatusWindow::SetServerProbe({});
        TextConsole::Shutdown();
        // The string table is global, so each test must start without the previous test's texts.
        StringTable::Global().Free();
    }
    static void LoadStrings(const std::map<uint32_t, std::string>& texts)
    {
        // Packs the id-to-text map into library bytes, then loads ids 7000 to 7100, the range that
        // holds every id in kTexts.
        const std::vector<uint8_t> bytes = platform::BuildStringTableLibrary(texts);
        auto library = platform::ResourceLibrary::FromBytes(bytes.data(), bytes.size(), nullptr);
        ASSERT_TRUE(library);
        // Freeing first makes the table hold only the given texts, which MissingStringsNeverMatch
        // depends on.
        StringTable::Global().Free();
        StringTable::Global().Load(*library, 7000, 7100);
    }
    static std::string Typed(const char* line)
    {
        // Runs the line at full access as typed input and returns the newest console line, or an
        // empty string if nothing was printed.
        TextConsole::ExecuteAtFullAccess(line, {LineSource::Typed, {}, 0});
        const auto& s = TextConsole::Get();
        return s.lines.empty() ? std::string() : s.lines.back().text;
    }
};

// The mode words the command matches against and the labels BuildLines prints, keyed by string id.
const std::map<uint32_t, std::string> kTexts = {
    {7008, "off"}, {7040, "WATCH"}, {7041, "GENERAL"}, {7042, "STATUS"}, {7043, "Frame rate"},
    {7044, "Watching: "}, {7045, "Selected: "}, {7046, "Team"}, {7047, "Id"}, {7048, "(nameless)"},
    {7035, "(unnamed)"},
};

TEST_F(StatusWindowTest, CommandRepliesAndModes)
{
    LoadStrings(kTexts);
    struct Case {
        const char* line;
        const char* reply;
        StatusWindow::Mode mode;
    };
    // Each case depends on the mode the previous case left. A word that matches no mode text, such
    // as ON, only reports the current mode. Matching ignores case, as with "watch" and "General".
    const Case cases[] = {
        {"STATUS WINDOW", "Status window mode is currently off", StatusWindow::kOff},
        {"STATUS WINDOW watch", "Status window set to WATCH mode.", StatusWindow::kWatch},
        {"STATUS WINDOW ON", "Status window mode is currently WATCH", StatusWindow::kWatch},
        {"STATUS WINDOW General", "Status window set to GENERAL mode.", StatusWindow::kGeneral},
        {"STATUS WINDOW", "Status window mode is currently GENERAL", StatusWindow::kGeneral},
        {"STATUS WINDOW OFF", "Status window turned off.", StatusWindow::kOff},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Typed(c.line), c.reply) << c.line;
        EXPECT_EQ(StatusWindow::CurrentMode(), c.mode) << c.line;
        // The global flag is set exactly when the mode is not off.
        EXPECT_EQ(StatusWindowFlag, c.mode != StatusWindow::kOff);
    }
}

TEST_F(StatusWindowTest, MissingStringsNeverMatch)
{
    // Only "off" has a text: an empty word must not match the missing
    // WATCH and GENERAL texts.
    LoadStrings({{7008, "off"}});
    EXPECT_EQ(Typed("STATUS WINDOW"), "Status window mode is currently off");
    EXPECT_EQ(StatusWindow::CurrentMode(), StatusWindow::kOff);
    // Without a WATCH text the word matches nothing, so the command only reports the mode.
    EXPECT_EQ(Typed("STATUS WINDOW WATCH"), "Status window mode is currently off");
    EXPECT_EQ(StatusWindow::CurrentMode(), StatusWindow::kOff);
}

TEST_F(StatusWindowTest, BeforeSetupTheRowIsNotBuilt)
{
    // Releasing undoes the fixture's Setup, so the command refuses instead of changing mode.
    StatusWindow::Release();
    EXPECT_EQ(Typed("STATUS WINDOW WATCH"), "STATUS WINDOW: this command is not available here.");
}

TEST_F(StatusWindowTest, LightSetColours)
{
    struct Case {
        InterfaceLights::Which which;
        float r, g, b, a;
    };
    // Expected emissive red, green and blue and diffuse alpha for each light set.
    const Case cases[] = {
        {InterfaceLights::kWhite, 1, 1, 1, 0.6f},        {InterfaceLights::kNormal, 0, 0.9f, 0, 0.8f},
        {InterfaceLights::kPressed, 0, 0.5f, 0, 0.5f},   {InterfaceLights::kBlue, 0.1f, 0.1f, 0.9f, 0.25f},
        {InterfaceLights::kGreen, 0.1f, 0.9f, 0.1f, 0.25f}, {InterfaceLights::kHighlighted, 0.9f, 0.1f, 0.1f, 0.25f},
    };
    for (const Case& c : cases) {
        LightSet* set = InterfaceLights::Get(c.which);
        ASSERT_NE(set, nullptr);
        const auto& m = set->Material();
        EXPECT_FLOAT_EQ(m.emissive.r, c.r);
        EXPECT_FLOAT_EQ(m.emissive.g, c.g);
        EXPECT_FLOAT_EQ(m.emissive.b, c.b);
        EXPECT_FLOAT_EQ(m.diffuse.a, c.a);
    }
    // kCount lies past the last set and yields null.
    EXPECT_EQ(InterfaceLights::Get(InterfaceLights::kCount), nullptr);
}

// Drops line positions so that whole line lists compare as strings.
std::vector<std::string> Texts(const std::vector<Hud::Line>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.text);
    return out;
}

TEST_F(StatusWindowTest, WatchMode)
{
    LoadStrings(kTexts);
    ReplicaWorld world;
    FakeView view;
    // An empty role name prints as "(unnamed)". With the target at {1,2,5}, the distance squared
    // from {1,2,3} is 0 + 0 + 2² = 4, the last plain line.
    Unit* watched = world.Make<Unit>(5, 2, world.NewRole(""), {1, 2, 3});
    Unit* other = world.MakeUnit(6, 2, "other", {1, 2, 5});
    watched->AttackTarget(other, 0, false, false);
    // An object without a role (the client makes such for debris).
    WorldObject* roleless = new WorldObject(0, nullptr, {0, 0, 0}, Quaternion::Identity(), 0, 7);
    view.objects = {watched, other, roleless};
    StatusWindow::SetMode(StatusWindow::kWatch);

    StatusWindow::SetWatched(99); // nobody
    EXPECT_TRUE(StatusWindow::BuildLines(16).empty());
    StatusWindow::SetWatched(7);
    EXPECT_TRUE(StatusWindow::BuildLines(16).empty());

    StatusWindow::SetWatched(5);
    const std::vector<std::string> plain{"Watching: (unnamed)", "Armed", "Position", "1", "2", "3",
                                         "Distance squared from target", "4"};
    EXPECT_EQ(Texts(StatusWindow::BuildLines(16)), plain);

    struct Case {
        StatusWindow::ServerReadout server;
        std::vector<std::string> more;
    };
    // Each server readout appends its lines after the plain replica lines. A first field of false
    // gives "Dead" alone.
    const Case cases[] = {
        {{false}, {"Dead"}},
        {{true, true, false, false, "Sentry"}, {"Attacking Sentry"}},
        {{true, false, false, false, nullptr, 8}, {"Pathfinding"}},
        {{true, false, true}, {"Fleeing"}},
        {{true, false, false, true}, {"Walking"}},
        {{true, false, false, false, nullptr, 0, true, 1234567890123}, {"Time until next decision", "1234567890123",
                                                                       "Standing around aimlessly"}},
    };
    for (const Case& c : cases) {
        // Answers only for id 5, copying the case's readout. Since it captures c by reference, it
        // is reinstalled on every iteration.
        StatusWindow::SetServerProbe([&](uint32_t id, StatusWindow::ServerReadout& out) {
            out = c.server;
            return id == 5;
        });
        std::vector<std::string> expected = plain;
        expected.insert(expected.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(Texts(StatusWindow::BuildLines(16)), expected);
    }
}

TEST_F(StatusWindowTest, GeneralMode)
{
    LoadStrings(kTexts);
    ReplicaWorld world;
    FakeView view;
    view.selected = {world.Make(42, 2, world.NewRole(""))};
    StatusWindow::SetMode(StatusWindow::kGeneral);
    // The argument is the frame time in milliseconds, and 1000 / 16 = 62.5 prints as 62.
    const auto lines = StatusWindow::BuildLines(16); // 1000 / 16 ticks
    const std::vector<std::string> expected{"STATUS", "-",    "-", "-",  "Frame rate",
                                            "62",     "Selected: (nameless)", "Team", "2", "Id", "42"};
    EXPECT_EQ(Texts(lines), expected);
    EXPECT_FLOAT_EQ(lines[0].x, 0.04f);
    EXPECT_FLOAT_EQ(lines[0].y, 0.5f);
    // A zero frame time prints 1 rather than dividing by zero.
    EXPECT_EQ(Texts(StatusWindow::BuildLines(0))[5], "1");
}

} // namespace
} // namespace ui_test

namespace ui_test {
namespace {

// The generated sample's string table answers the status words and labels.
TEST_F(StatusWindowTest, SampleStrings)
{
    // The test needs the sample data directory in this environment variable and fails at once
    // without it.
    const char* data = std::getenv("TREVOK_SAMPLE_DATA");
    ASSERT_NE(data, nullptr);
    auto library = platform::ResourceLibrary::Open(std::filesystem::path(data) / "tvres.dll", nullptr);
    ASSERT_TRUE(library);
    StringTable::Global().Load(*library, StringTable::kFirstId, StringTable::kLastId);
    EXPECT_EQ(Typed("STATUS WINDOW general"), "Status window set to GENERAL mode.");
    EXPECT_EQ(Typed("STATUS WINDOW"), "Status window mode is currently GENERAL");
    // Every command wheel label id must resolve to non-empty text in the sample table.
    for (int id : CommandWheel::kMainLabels)
        EXPECT_STRNE(TextConsole::Text(uint32_t(id)), "") << id;
    for (int id : CommandWheel::kStandingLabels)
        EXPECT_STRNE(TextConsole::Text(uint32_t(id)), "") << id;
    for (uint32_t id : {Selection::kNoAmmoText, Selection::kNoWeaponText, 7035u, 7042u, 7048u})
        EXPECT_STRNE(TextConsole::Text(id), "") << id;
}

} // namespace
} // namespace ui_test

#include "objects/ai.h"
#include "objects/object_registry.h"
#include "objects/server_link.h"
#include "objects/think_routines.h"
#include "platform/thread.h"
#include "session/game_state.h"
#include "session/message_queue.h"
#include "session/server_objects.h"
#include "session/server_thread.h"

#include <algorithm>
#include <deque>

namespace ui_test {
namespace {

// A walker that thinks every pass and shuffles along x.
int32_t Shuffle(GameObject& object, uint64_t now)
{
    // Thinking again one tick later makes it run on every pass. The step along x is
    // AiRandom::Next() % 3 − 1, that is −1, 0 or 1.
    object.nextThink_ = now + 1;
    object.SetPosition(object.Position() + Vec3{static_cast<float>(AiRandom::Next() % 3) - 1.0f, 0, 0});
    return 0;
}

// WATCH mode beside the running server thread: every frame reads the
// watched server object through the hand-over while passes move it. Run
// under the thread sanitizer (PRESET=tsan), a read outside the hand-over
// shows as a race; here every frame must show the server's state line.
TEST_F(StatusWindowTest, WatchModeReadsTheRunningServer)
{
    LoadStrings(kTexts);
    ReplicaWorld world;
    FakeView view;
    StatusWindow::SetServerProbe({});
    // A deque keeps the reference from emplace_back valid if more roles are added.
    std::deque<script::Role> roles;
    script::Role& walker = roles.emplace_back();
    walker.aiType = 1;
    walker.identifier = "walker";
    walker.character.emplace();
    walker.character->strength = 10;
    walker.character->weapon = ReplicaWorld::kNoWeapon;

    // Role aiType 1 selects this routine.
    Ai::SetRoutine(1, &Shuffle);
    Server::InstallObjectHooks();
    ServerToClientQueue.Clear();
    ASSERT_TRUE(Server::Start(nullptr));
    int32_t id = 0;
    {
        // Holding the game state keeps the server thread out while tables are reset and the object
        // is created.
        GameState::Hold hold;
        Server::ResetObjectTables();
        AiPlayerSlots::Add(2);
        id = Server::CreateLevelObject(2, &walker, {0, 0, 0}, Quaternion::Identity());
    }
    ASSERT_GT(id, 0);
    Server::BeginLevel();
    // The client replica takes the server object's id so that watch mode finds it in the view.
    view.objects = {world.Make<Unit>(uint32_t(id), 2, world.NewRole("walker"))};
    StatusWindow::SetMode(StatusWindow::kWatch);
    StatusWindow::SetWatched(uint32_t(id));

    const uint64_t start = Server::PassCount();
    int frames = 0, stateLines = 0, decisionLines = 0;
    // Frames are built until the server has run 20 more passes, each requested by Wake.
    while (Server::PassCount() < start + 20) {
        Server::Wake();
        for (const std::string& text : Texts(StatusWindow::BuildLines(16))) {
            stateLines += text == "Standing around aimlessly" || text == "Walking";
            decisionLines += text == "Time until next decision";
        }
        ++frames;
        // Drains the server's outgoing messages so they do not pile up between frames.
        while (!ServerToClientQueue.Pop().IsEmpty()) {
        }
        platform::YieldThread();
    }
    Server::EndLevel();
    Server::Stop();
    // Every frame must have read a state line from the server, never a gap.
    EXPECT_EQ(stateLines, frames);
    EXPECT_GT(decisionLines, 0);
    // With the server gone there is nothing to read.
    const std::vector<std::string> after = Texts(StatusWindow::BuildLines(16));
    EXPECT_EQ(std::count(after.begin(), after.end(), "Standing around aimlessly"), 0);

    // Puts back the global routines, hooks, slots and queues that later tests rely on.
    Ai::InstallRoutines();
    Server::SetHooks({});
    ServerLink::Install({});
    AiPlayerSlots::Clear();
    ServerToClientQueue.Clear();
    ClientToServerQueue.Clear();
}

} // namespace
} // namespace ui_test
