// The two-thread mode under the real server thread: while passes run and
// requests flow, the game thread presses F-keys, spawns and deletes objects
// through the hand-over. Run under the thread sanitizer (PRESET=tsan), a missing hand-
// over shows as a race; here every object must still be filed consistently.
#include "objects/ai.h"
#include "objects/level_triggers.h"
#include "objects/unit_actor.h"
#include "objects/think_routines.h"
#include "objects/object_registry.h"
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

#include <algorithm>
#include <atomic>
#include <deque>

namespace {

using threadtest::Drift;

TEST(ServerObjectsThreads, KeysSpawnsAndDeletesDuringPasses)
{
    // A deque keeps references to its elements valid when more are emplaced at the end, so walker
    // stays usable after decoy is added; the roles are passed by address below.
    std::deque<script::Role> roles;
    script::Role& walker = roles.emplace_back();
    // aiType 1 is the type the Drift routine is installed for below, so every walker runs it; the
    // final check on g_driftThinks shows that it ran.
    walker.aiType = 1;
    walker.character.emplace();
    walker.character->strength = 10;
    walker.character->weapon = 2147483647;
    script::Role& decoy = roles.emplace_back();
    decoy.aiType = 2;
    decoy.character.emplace();
    decoy.character->weapon = DeviceKind::kDecoy;

    // Set before the server starts. The default routines are put back with Ai::InstallRoutines at
    // the end so later tests do not inherit Drift.
    Ai::SetRoutine(1, &Drift);
    Server::InstallObjectHooks();
    ServerToClientQueue.Clear();
    ASSERT_TRUE(Server::Start(nullptr));
    {
        // The hold spans only this block. The teams, tables and twenty level objects are built
        // while the server thread is parked, and it is let go before BeginLevel lets passes run.
        GameState::Hold hold;
        TeamTable::Build(4, 1, 0);
        Server::ResetObjectTables();
        // Side 2 is the side every walker is created on, including the ones spawned later.
        AiPlayerSlots::Add(2);
        for (int i = 0; i < 10; ++i)
            Server::CreateLevelObject(2, &walker, {static_cast<float>(i), 0, 0}, Quaternion::Identity());
        for (int i = 0; i < 10; ++i) {
            const int32_t id = Server::CreateLevelObject(1, &decoy, {0, 0, static_cast<float>(i)},
                                                         Quaternion::Identity());
            // Dereferenced without a check, so this relies on the returned id being found in the
            // registry at once.
            GameObject* device = ObjectRegistry::Global().Find(static_cast<uint32_t>(id));
            // The callback runs here on the game thread inside the hold, so no server pass can
            // touch the decoy while it runs.
            device->eventCallback_(*device, 0);
        }
    }
    Server::BeginLevel();

    // Read after BeginLevel, so it counts only passes of this level; it sets the lower bound of
    // the final wait.
    const uint64_t startPasses = Server::PassCount();
    uint32_t deleted = 0;
    // Each of the 300 rounds wakes the server once and queues three requests. Every third round
    // also answers an alert, every fifth spawns and every seventh deletes, all from this thread
    // while passes run.
    for (int i = 0; i < 300; ++i) {
        Server::Wake();
        if (i % 3 == 0)
            AlertTable::Answer(59 + static_cast<uint32_t>(i % 10), i % 10);
        // Requests flow on the client road while the game thread spawns:
        // the server thread looks their objects up in the same registry.
        const uint32_t target = 1 + static_cast<uint32_t>(i % 40);
        // Targets cycle through ids 1 to 40 (round 45 names id 6), so over the run they name live
        // objects, deleted ones and ids that may never have been made.
        const uint32_t requests[][2] = {{31, target}, {33, target}, {23, target}};
        for (const auto& r : requests) {
            uint8_t block[12] = {};
            StoreU32(block, r[0]);
            StoreU32(block + 4, r[1]);
            // The third word goes out only with type 23. The other two requests are sent as 8
            // bytes, so only their first two words reach the queue.
            StoreU32(block + 8, 5);
            Client::SendToServer(block, r[0] == 23 ? 12 : 8, true);
        }
        // Rounds 0, 5, …, 295 give 60 spawns, each on side 2 at z = 5.
        if (i % 5 == 0)
            Server::SpawnObject(2, &walker, {0, 0, 5}, Quaternion::Identity());
        // Round i deletes id 1 + i / 7, so rounds 0, 7, …, 294 try ids 1 to 43 in turn; only
        // deletes that report success are counted.
        if (i % 7 == 0 && Server::DeleteObject(static_cast<uint32_t>(1 + i / 7)))
            ++deleted;
        // Emptying the outgoing queue each round keeps it from growing over the run; Pop returns
        // an empty message once nothing is left.
        while (!ServerToClientQueue.Pop().IsEmpty()) {
        }
        platform::YieldThread();
    }
    // Two more whole passes: the second began after the last request was
    // queued, so it drained them all.
    const uint64_t lastRequestPass = std::max(Server::PassCount(), startPasses + 18);
    while (Server::PassCount() < lastRequestPass + 2) {
        Server::Wake();
        platform::YieldThread();
    }
    // Ending the level before stopping is what the registry and RemoteDeviceTable checks below
    // rely on to find everything released.
    Server::EndLevel();
    Server::Stop();

    EXPECT_EQ(ClientToServerQueue.Count(), 0u) << "every request was drained";
    EXPECT_GT(deleted, 0u);
    EXPECT_GT(threadtest::g_driftThinks.load(), 0);
    EXPECT_EQ(ObjectRegistry::Global().Count(), 0u) << "the level's end released everything";
    for (int slot = 0; slot < RemoteDeviceTable::kSlots; ++slot)
        EXPECT_EQ(RemoteDeviceTable::At(slot), nullptr);
    // Routines, hooks, link, teams and AI slots are global, so they are put back for the next
    // test.
    Ai::InstallRoutines();
    Server::SetHooks({});
    ServerLink::Install({});
    TeamTable::Clear();
    AiPlayerSlots::Clear();
}

// Every fourth pass the level's triggers run first, then any live actor of
// another team standing strictly within 2 m of a flag at rest takes it: the
// enemy's own units as well as the squads.
TEST(ServerObjectsThreads, TheFourthPassRunsTheTriggersThenHandsFlagsWithinTwoMetres)
{
    std::deque<script::Role> roles;
    script::Role& soldier = roles.emplace_back();
    soldier.character.emplace();
    soldier.character->strength = 10;
    // Each row puts the flag of flagTeam at its own spot and a unit of side at distance metres
    // straight along z from it. The 2.0 row pins the boundary as excluded, and 1.9 lies just
    // inside.
    const struct {
        const char* name;
        int32_t flagTeam, side;
        float distance;
        bool taken;
    } rows[] = {
        {"the enemy side's unit", 1, 2, 1.5f, true},
        {"a squad's unit at exactly 2 m", 3, 1, 2.0f, false},
        {"a squad's unit within 2 m", 2, 3, 1.9f, true},
    };
    Server::InstallObjectHooks();
    ServerToClientQueue.Clear();
    CommandFileQueue.Clear();
    ASSERT_TRUE(Server::Start(nullptr));
    std::vector<UnitActor*> units;
    {
        GameState::Hold hold;
        TeamTable::Build(4, 1, 5);
        Server::ResetObjectTables();
        for (size_t i = 0; i < std::size(rows); ++i) {
            // Flags sit 100 m apart along x (100, 200, 300), so each unit is about 98 m or more
            // from every flag but its own row's and can take only that one.
            const Vec3 flag{100.0f * static_cast<float>(i + 1), 0, 0};
            TeamRecord* team = TeamTable::Find(rows[i].flagTeam);
            // The flag rests on its home point, which is also recorded as flagHome.
            team->server.flag = FlagPlace{flag};
            team->flagHome = flag;
            const int32_t id = Server::CreateLevelObject(rows[i].side, &soldier, flag + Vec3{0, 0, rows[i].distance},
                                                         Quaternion::Identity());
            // The cast assumes a level object made from this role is a UnitActor; the null check
            // only proves it was registered.
            units.push_back(static_cast<UnitActor*>(ObjectRegistry::Global().Find(static_cast<uint32_t>(id))));
            ASSERT_NE(units.back(), nullptr);
        }
        const Vec3 nowhere[4] = {};
        // A time trigger whose command file is due.tcs. The first fourth pass is expected to run
        // it and send its command-file message.
        ASSERT_NE(LevelTriggers::Add(uint32_t(TriggerKind::Time), nowhere, 0.0f, {}, "due.tcs"), nullptr);
    }
    Server::BeginLevel();
    // The every-fourth-pass work runs in the pass that starts with the count at 3, so once the
    // count reaches 4 that pass has finished.
    while (Server::PassCount() < 4) {
        Server::Wake();
        platform::YieldThread();
    }
    {
        // Holding parks the server, so the queue, units and flags are read without a pass changing
        // them.
        GameState::Hold hold;
        std::vector<uint32_t> types;
        for (GameMessage m = ServerToClientQueue.Pop(); !m.IsEmpty(); m = ServerToClientQueue.Pop()) {
            uint32_t type = 0;
            // Word 0 of each message is its type.
            m.ReadWord(0, type);
            types.push_back(type);
        }
        // Gives the index of the first message of that type, or types.size() when there is none,
        // so a missing command-file message makes the next check fail.
        const auto at = [&](uint32_t type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
        EXPECT_LT(at(70), at(59)) << "the trigger's command file goes out before the flag is taken";
        // Exactly two of the three rows take a flag.
        EXPECT_EQ(std::count(types.begin(), types.end(), 59u), 2);
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            // The unit reports the team whose flag it carries, or 0 when it carries none.
            EXPECT_EQ(units[i]->GetCarriedFlag(), rows[i].taken ? rows[i].flagTeam : 0);
            EXPECT_EQ(TeamTable::Find(rows[i].flagTeam)->server.flag->carried, rows[i].taken);
        }
    }
    Server::EndLevel();
    Server::Stop();
    Server::SetHooks({});
    ServerLink::Install({});
    TeamTable::Clear();
    CommandFileQueue.Clear();
}

} // namespace
