// World commands on the game thread while the real server thread runs its
// passes: every line takes the hand-over before it touches an object, so
// under the thread sanitizer (PRESET=tsan) a missing one shows as a race.
#include "app/app_state.h"
#include "console/console.h"
#include "console/named_values.h"
#include "console/world_commands.h"
#include "objects/ai.h"
#include "objects/think_routines.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "platform/thread.h"
#include "script/records.h"
#include "session/game_state.h"
#include "session/message_queue.h"
#include "session/server_objects.h"
#include "session/server_thread.h"
#include "tests/objects/drifting_think.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>

namespace {

using threadtest::Drift;

TEST(WorldCommandThreads, ScriptLinesDuringServerPasses)
{
    std::deque<script::Role> roles;
    // Roles live in a deque because emplace_back on a deque keeps references to earlier elements
    // valid, and each returned reference is filed into the global role table.
    auto role = [&](const char* name, int32_t aiType) -> script::Role& {
        script::Role& r = roles.emplace_back();
        r.identifier = name;
        r.aiType = aiType;
        r.character.emplace();
        r.character->strength = 10;
        r.character->weapon = 2147483647;
        r.character->hearingRangeSquared = 1e6f;
        RoleTable::Global().File(r);
        return r;
    };
    // Empty the global role table first so roles filed by earlier tests cannot answer to these
    // names.
    RoleTable::Global().Clear();
    role("walker", 1);
    role("pile", 16);
    role("gun", 16);

    // AI type 1 is the walker's type, so spawned walkers think with Drift, whose counter is
    // checked after the server stops.
    Ai::SetRoutine(1, &Drift);
    Server::InstallObjectHooks();
    ServerToClientQueue.Clear();
    TextConsole::Create();
    SetAppState(AppState::Playing);
    WorldCommands::difficulty = 2;
    ASSERT_TRUE(Server::Start(nullptr));
    {
        // The server thread is already running here, so the tables are rebuilt only while holding
        // the hand-over.
        GameState::Hold hold;
        TeamTable::Build(4, 1, 0);
        Server::ResetObjectTables();
        AiPlayerSlots::Add(2); // the side spawned walkers join thinks on the server
    }
    Server::BeginLevel();

    // Baseline for the wait below.
    const uint64_t startPasses = Server::PassCount();
    for (int i = 0; i < 200; ++i) {
        Server::Wake();
        TextConsole::ExecuteLine("SPAWN walker 1 0 1");
        TextConsole::ExecuteLine("ADD pile 0 0 0");
        // Targets cycle through 1 to 40; for example i = 45 gives 45 % 40 + 1 = 6.
        TextConsole::ExecuteLine(("SPEAK " + std::to_string(i % 40 + 1) + " hello").c_str());
        TextConsole::ExecuteLine("HEAP pile gun pile");
        TextConsole::ExecuteLine("GIVE CONTROL res 3");
        TextConsole::ExecuteLine("AI res 16");
        TextConsole::ExecuteLine("HUNTER res");
        // Runs on i = 9, 19, …, 199, so the final round always ends with a team 3 deletion.
        if (i % 10 == 9)
            TextConsole::ExecuteLine("DELETE TEAM 3");
        // Pops until an empty message comes back, so the queue is emptied every round.
        while (!ServerToClientQueue.Pop().IsEmpty()) {
        }
        platform::YieldThread();
    }
    // Counts from the baseline, so if the loop already saw 20 passes this exits at once.
    while (Server::PassCount() < startPasses + 20) {
        Server::Wake();
        platform::YieldThread();
    }
    size_t onThree = 0;
    {
        // Side lists are read under the hand-over because the server thread may still be changing
        // them.
        GameState::Hold hold;
        onThree = SideLists::Global().Side(3).size();
        for (GameObject* object : SideLists::Global().Side(2))
            EXPECT_EQ(object->Side(), 2);
    }
    Server::EndLevel();
    Server::Stop();

    EXPECT_GT(threadtest::g_driftThinks.load(), 0);
    EXPECT_EQ(onThree, 0u) << "the last DELETE TEAM took every unit given to team 3";
    // Expects EndLevel and Stop to have removed every registered object.
    EXPECT_EQ(ObjectRegistry::Global().Count(), 0u);
    // Put the global state back so later tests start clean; InstallRoutines replaces Drift.
    TextConsole::Shutdown();
    SetAppState(AppState::None);
    WorldCommands::difficulty = 0;
    Ai::InstallRoutines();
    Server::SetHooks({});
    ServerLink::Install({});
    TeamTable::Clear();
    AiPlayerSlots::Clear();
    RoleTable::Global().Clear();
}

} // namespace
