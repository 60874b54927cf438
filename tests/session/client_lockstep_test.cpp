// The lockstep harness with its client half: every drained message goes
// through the client's application, the replicas are updated once per pass,
// and after each pass every live server object has a replica under its id
// within a position tolerance.
#include "tests/session/lockstep_harness.h"

#include "../objects/client_fixture.h"
#include "objects/actor.h"
#include "objects/object_registry.h"
#include "objects/server_classes.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "session/actor_requests.h"
#include "session/client_apply.h"
#include "session/game_message.h"
#include "session/projectile_launch.h"
#include "session/request_table.h"
#include "session/server_objects.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace {

constexpr float kTolerance = 0.5f;

class ClientLockstep : public ClientWorld {
protected:
    void TearDown() override
    {
        if (actorRequests_) {
            UninstallActorClasses();
        }
        ClientWorld::TearDown();
    }

    // The scenario's steps with the client half attached; with `actors` the
    // server's actors take their requests.
    void Load(Lockstep& run, const char* scenario, bool actors = false)
    {
        if (actors) {
            actorRequests_ = true;
            Server::InstallActorRequests();
            run.onRequest = [](std::span<const uint8_t> bytes) {
                RequestTable::Apply(GameMessage(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
            };
        }
        std::string error;
        ASSERT_TRUE(run.LoadScenario(std::filesystem::path(TREVOK_FIXTURES_DIR) / "scenarios" / scenario, error))
            << error;
        run.onLevelObject = [&run](GameObject& object) {
            if (RoleTable::Global().Count() == 0) {
                for (script::Role& role : run.Roles())
                    RoleTable::Global().File(role);
            }
            WorldObject::CreateFromMessage(object.Side(), object.GetRole(), object.Position(), object.Orientation(),
                                           object.GetId());
        };
        run.onDrained = [this](std::span<const std::vector<uint8_t>> drained, uint64_t now, float seconds) {
            for (const std::vector<uint8_t>& m : drained) {
                const Client::Applied result = Client::ApplyServerMessage(m);
                refused += result == Client::Applied::kRefused;
                applied += result == Client::Applied::kApplied;
            }
            WorldObjectTable::UpdateAll(now, seconds);
            if (afterPass)
                afterPass();
        };
        run.invariants.push_back([] {
            for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
                if (object->IsRemoved())
                    continue;
                WorldObject* replica = WorldObjectTable::FindById(object->GetId());
                if (!replica)
                    return "no replica of " + std::to_string(object->GetId());
                const float apart = (replica->Position() - object->Position()).Length();
                if (!(apart <= kTolerance))
                    return "replica " + std::to_string(object->GetId()) + " is " + std::to_string(apart) + " m off";
            }
            return std::string();
        });
    }

    size_t refused = 0, applied = 0;
    std::function<void()> afterPass;

private:
    bool actorRequests_ = false;
};

TEST_F(ClientLockstep, ReplicasFollowTheServerOnTheBarrelYard)
{
    Lockstep run;
    Load(run, "barrel_yard.scn");
    run.Run();
    EXPECT_TRUE(run.Broken().empty()) << run.Broken().front();
    EXPECT_GT(applied, 0u);
    EXPECT_EQ(refused, 0u);
}

// A squad member ordered across many floor squares walks them all, and its
// replica reports walking while it goes and stops with it.
TEST_F(ClientLockstep, AWalkAcrossManySquaresReachesTheClickedSquare)
{
    Lockstep run;
    Load(run, "long_walk.scn", true);
    // Every pass the server actor walks on, its replica reports walking.
    bool wasWalking = false;
    std::vector<std::string> lagging;
    afterPass = [&] {
        auto* actor = dynamic_cast<Actor*>(ObjectRegistry::Global().Find(1));
        WorldObject* replica = WorldObjectTable::FindById(1);
        if (!actor || !replica)
            return;
        if (wasWalking && actor->IsWalking() && !replica->IsWalking())
            lagging.push_back(std::to_string(actor->Position().x) + "," + std::to_string(actor->Position().z));
        wasWalking = actor->IsWalking();
    };
    run.Run();
    EXPECT_TRUE(run.Broken().empty()) << run.Broken().front();
    EXPECT_EQ(refused, 0u);
    EXPECT_TRUE(lagging.empty()) << "the replica stood still at " << lagging.front();
    auto* actor = dynamic_cast<Actor*>(ObjectRegistry::Global().Find(1));
    ASSERT_NE(actor, nullptr);
    // A leg ends within a measure of 0.2 of its point: on the last square.
    EXPECT_NEAR(actor->Position().x, 1.5f, 0.45f);
    EXPECT_NEAR(actor->Position().z, 4.5f, 0.45f);
    EXPECT_FALSE(actor->IsWalking());
    EXPECT_FALSE(WorldObjectTable::FindById(1)->IsWalking()) << "the replica stops with the server";
}

// A capture scores 10, once, wherever the score is kept: on the host the
// server's copy and the game thread's view each take it once, and a joined
// client, which only hears the server's messages, shows 10 and its flag
// back home, where the next frame draws it.
TEST_F(ClientLockstep, AFlagCaptureScoresTenOnceOnTheHostAndOnAJoinedClient)
{
    struct Restore {
        std::function<VeObject*()> loader = TeamFlag::ShapeLoader();
        ~Restore()
        {
            TeamFlag::ShapeLoader() = loader;
            WorldObjectTable::DrawHook() = nullptr;
        }
    } restore;
    TeamFlag::ShapeLoader() = [] {
        auto* shape = new VeShape;
        VeObject* object = VeObject::FromShape(shape, false);
        shape->Release();
        return object;
    };
    WorldObjectTable::DrawHook() = [](const ClientDraw&) {};
    struct Pass {
        std::vector<std::vector<uint8_t>> messages;
        uint64_t now;
        float seconds;
    };
    struct Made {
        int32_t side;
        script::Role* role;
        Vec3 at;
        uint32_t id;
    };
    std::vector<Pass> heard;
    std::vector<Made> made;
    const auto flagDrawnAt = [] {
        const TeamFlag* flag = TeamTable::Find(2)->flag.get();
        return flag && flag->Object() ? flag->Object()->placement_.Position() : Vec3{-1, -1, -1};
    };

    Lockstep run;
    Load(run, "items_and_flag.scn", true);
    TeamTable::Build(4, kOwnSide, 5);  // capture the flag: standing flags are drawn
    const auto makeReplica = run.onLevelObject;
    run.onLevelObject = [&](GameObject& object) {
        made.push_back({object.Side(), object.GetRole(), object.Position(), object.GetId()});
        makeReplica(object);
    };
    const auto apply = run.onDrained;
    run.onDrained = [&](std::span<const std::vector<uint8_t>> drained, uint64_t now, float seconds) {
        heard.push_back({{drained.begin(), drained.end()}, now, seconds});
        apply(drained, now, seconds);
        WorldObjectTable::DrawAll();  // a frame after each pass
    };
    run.Run();
    ASSERT_TRUE(run.Broken().empty()) << run.Broken().front();
    const Vec3 home = TeamTable::Find(2)->flagHome;
    EXPECT_EQ(TeamTable::Find(kOwnSide)->server.score, 10) << "the host's server";
    EXPECT_EQ(TeamTable::Find(kOwnSide)->score, 10) << "the host's own view";
    EXPECT_EQ(flagDrawnAt(), home);

    // The joined client: the same level without a server, the same messages.
    ObjectRegistry::Global().ReleaseAll();
    WorldObjectTable::DestroyAll();
    TeamTable::Build(4, kOwnSide, 5);
    for (int32_t side : {1, 2}) {
        TeamRecord* record = TeamTable::Find(side);
        record->flagHome = side == 1 ? Vec3{2.5f, 0, 2.5f} : home;
        record->flag = std::make_unique<TeamFlag>(record->flagHome.x, record->flagHome.y, record->flagHome.z, 0);
    }
    for (const Made& m : made)
        WorldObject::CreateFromMessage(m.side, m.role, m.at, Quaternion::Identity(), m.id);
    for (const Pass& pass : heard) {
        for (const std::vector<uint8_t>& m : pass.messages)
            Client::ApplyServerMessage(m);
        WorldObjectTable::UpdateAll(pass.now, pass.seconds);
        WorldObjectTable::DrawAll();
    }
    EXPECT_EQ(TeamTable::Find(kOwnSide)->score, 10) << "the joined client's view";
    EXPECT_EQ(TeamTable::Find(kOwnSide)->server.score, 0) << "no server here";
    EXPECT_EQ(flagDrawnAt(), home) << "the captured flag is drawn at its home";
}

} // namespace
