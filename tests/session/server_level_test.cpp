// The generated training level built with the server's level services: its
// level objects become server objects with the ids their client replicas
// get, typed and listed; and capture-the-flag flags stand at its dummies.
#include "session/server_objects.h"

#include "Veapi/ve_object.h"
#include "app/directories.h"
#include "objects/ai.h"
#include "objects/object_registry.h"
#include "objects/teams.h"
#include "objects/unit_actor.h"
#include "script/directory_list.h"
#include "script/records.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ServerLevelTest, TheTrainingLevelsObjectsAndFlags)
{
    const fs::path root = TREVOK_SAMPLE_DATA_DIR;
    const fs::path script = root / "scripts" / "training_level.tvs";
    if (!fs::exists(root / "rifs" / "training_level.rif") || !fs::exists(script))
        GTEST_SKIP() << "sample data not generated";
    const fs::path dir = fs::temp_directory_path() / ("server_level_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "rifs");
    fs::copy_file(root / "rifs" / "training_level.rif", dir / "rifs" / "training_level.rif");

    LevelServices* built = BuildLevelScript(dir, script, std::make_unique<Server::ServerLevelServices>());
    ASSERT_NE(built, nullptr);
    ASSERT_NE(Level::Current(), nullptr);
    ASSERT_EQ(built->serverObjects.size(), 14u);
    ASSERT_EQ(ObjectRegistry::Global().Count(), 14u);
    for (size_t i = 0; i < built->serverObjects.size(); ++i) {
        SCOPED_TRACE(i);
        GameObject* object = ObjectRegistry::Global().Find(static_cast<uint32_t>(i + 1));
        ASSERT_NE(object, nullptr) << "server ids run like the client's";
        EXPECT_EQ(object->GetRole(), built->serverObjects[i].role);
        EXPECT_EQ(object->Side(), built->serverObjects[i].team);
        EXPECT_EQ(object->aiState_, AiState::kInitial) << "typed at time 0";
        EXPECT_EQ(object->Position(), built->serverObjects[i].position);
    }

    // A squad robot walks as a player expects: 6 m in under 5 s of game
    // time (the walk factor of its model times its walking speed), and
    // turns round on the spot rather than in a wide arc.
    script::Role* trevokRole = nullptr;
    for (const auto& placed : built->serverObjects)
        if (placed.role && placed.role->identifier == "trevok")
            trevokRole = const_cast<script::Role*>(placed.role);
    ASSERT_NE(trevokRole, nullptr);
    auto* trevok = new UnitActor(1, trevokRole, {4, 0, 4}, Quaternion::Identity(),
                                 ObjectRegistry::Global().TakeNextId());
    SideLists::Global().Add(*trevok);
    trevok->Activate(0, 0);
    EXPECT_LT(trevok->TurningCircleSquared(), 0.25f * 0.25f);
    const Vec3 start = trevok->Position(), goal = start + Vec3{0, 0, 6};
    trevok->WalkTo(goal);
    constexpr float kTick = 0.05f;
    for (int tick = 0; tick < int(5.0f / kTick) && trevok->IsWalking(); ++tick)
        trevok->WalkStep(kTick);
    // A walk ends within its leg's end of the goal.
    EXPECT_FALSE(trevok->IsWalking());
    EXPECT_LT((trevok->Position() - goal).Length(), 0.5f)
        << "5 s on, TREVOK has walked " << (trevok->Position() - start).Length() << " m of 6 (" 
        << trevokRole->character->MetresPerSpeedUnit() << " m a unit of walking speed)";
    // Not so fast that a click's walk is over before a player sees it.
    trevok->WalkTo(start);
    trevok->WalkStep(1.0f);
    EXPECT_GE((trevok->Position() - goal).Length(), 1.5f);
    EXPECT_LE((trevok->Position() - goal).Length(), 2.5f);
    SideLists::Global().Clear();
    trevok->Release();

    // Capture the flag on this level: side 1 has its dummies, side 3 none.
    ASSERT_TRUE(script::LoadDataDirectories(root));
    TeamTable::Build(4, 1, 5);
    TeamFlags::Setup(0);
    const Level& level = *Level::Current();
    const auto dummy = [&](const char* name) {
        for (const LevelDummy& d : level.dummies_)
            if (d.name == name)
                return d.position;
        ADD_FAILURE() << "no dummy " << name;
        return Vec3{0, 0, 0};
    };
    const TeamRecord& one = *TeamTable::Find(1);
    EXPECT_EQ(one.flagHome, dummy("Flag_1"));
    EXPECT_EQ(one.capturePoint, dummy("Capture_1"));
    ASSERT_NE(one.flag, nullptr);
    ASSERT_NE(one.flag->Object(), nullptr) << "the shared flag model loads from rifs\\objects";
    EXPECT_TRUE(one.flag->Object()->HasBounds());
    EXPECT_EQ(TeamTable::Find(3)->flagHome, (Vec3{3, 0, 3}));

    TeamTable::Clear();
    ObjectRegistry::Global().ReleaseAll();
    SideLists::Global().Clear();
    Server::ResetObjectTables();
    delete Level::Current();
    Level::Current() = nullptr;
    script::RecordTables::Global().Clear();
    script::RecordTables::Global().SetServices(nullptr);
    fs::remove_all(dir);
}

} // namespace
