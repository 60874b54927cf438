// Orders given on the training level as a player gives them, by clicks
// through the pointer's order path (the pick itself stands in for the
// frame's ray), to the server's walkers and back: moves whose spot a wall
// or a unit keeps the walker from, Ctrl-queued moves behind them, corners
// of the floor, walkers meeting, attacks from out of range and past a shut
// door, and a move onto the lift's deck while it is away.
#include "sample_level_run.h"

#include "objects/actor.h"
#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/orders.h"
#include "session/game_state.h"
#include "session/game_message.h"
#include "ui/mouse.h"
#include "ui/picking.h"
#include "ui/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace {

using sampletest::FramesUntil;
using sampletest::NamedReplica;
using sampletest::SampleLevelRun;

// The shots the client was told of: who fired each, and what each struck.
std::map<uint32_t, uint32_t> g_shooters;
std::multimap<uint32_t, uint32_t> g_struck;  // struck object -> shot
void Received(std::span<const uint8_t> block)
{
    const auto word = [&](size_t i) { return i * 4 + 4 <= block.size() ? LoadU32(block.data() + i * 4) : ~0u; };
    if (word(0) == 49)
        g_shooters[word(14)] = word(1);
    else if (word(0) == 50)
        g_struck.emplace(word(2), word(1));
}

class SampleOrders : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shooters.clear();
        g_struck.clear();
        if (!run_.Prepare("sample_orders", nullptr, Received))
            GTEST_SKIP() << "sample data not generated";
        // The sentries see most of the floor: the squad outlives their fire.
        ServerFlags::GodMode() = true;
        ASSERT_TRUE(SampleLevelRun::Start("training_level.tvs", "training_level.tcs")) << Session::LastError();
        ASSERT_TRUE(FramesUntil(5, [] { return NamedReplica("TREVOK") && NamedReplica("VELL"); }));
    }
    void TearDown() override
    {
        Picking::SetOverride(nullptr);
        Selection::Clear();
        ServerFlags::GodMode() = false;
    }

    // A left click with the pointer over `pick`; Ctrl queues the order.
    static void Click(const PickResult& pick, bool ctrl = false)
    {
        Picking::SetOverride([pick](int, int) { return pick; });
        const uint32_t flags = ctrl ? 2u : 0u;
        Mouse::OnLeftDown(400, 300, flags);
        Mouse::OnLeftUp(400, 300, flags);
        Picking::SetOverride(nullptr);
    }
    static void ClickOn(const char* name)
    {
        PickResult pick;
        pick.object = const_cast<WorldObject*>(NamedReplica(name));
        ASSERT_NE(pick.object, nullptr) << name;
        Click(pick);
    }
    static void ClickGround(const Vec3& at, bool ctrl = false)
    {
        PickResult pick;
        pick.hasGround = true;
        pick.ground = at;
        Click(pick, ctrl);
    }

    // The server's object of a named value, read inside the hand-over.
    static GameObject* Server(const char* name)
    {
        float id = -1;
        return NamedValueList::Global().Get(name, id) ? ObjectRegistry::Global().Find(uint32_t(id)) : nullptr;
    }
    static Vec3 Where(const char* name)
    {
        GameState::Hold hold;
        const GameObject* object = Server(name);
        return object ? object->Position() : Vec3{0, 1e9f, 0};
    }
    // Standing, with no route and no order left.
    static bool Done(const char* name)
    {
        GameState::Hold hold;
        auto* actor = dynamic_cast<Actor*>(Server(name));
        return actor && !actor->IsWalking() && actor->Waypoints().empty() && actor->PathState() == 0 &&
               actor->Orders().empty();
    }
    static float Across(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    SampleLevelRun run_;
};

// The robots' bodies: 0.46 m across the floor from their middles; a mover
// steps 0.01 m past each edge it crosses, so one may come that much nearer.
constexpr float kBodies = 2 * 0.46f;
constexpr float kCrossingStep = 0.02f;
// How near a move comes to a spot it cannot stand on: the movement
// measure's 0.2.
const float kNoNearer = std::sqrt(0.2f);

// A move to a square at the wall's edge, the body too wide for its middle,
// ends by the wall, and the move Ctrl-queued behind it starts; VELL sent
// where TREVOK stands stops against him, and his queued move starts too.
TEST_F(SampleOrders, AMoveEndsWhereTheUnitCanComeNoNearerAndTheQueuedMoveStarts)
{
    const Vec3 byTheWall{0.25f, 0, 6.25f}, next{4.25f, 0, 8.25f}, after{8.25f, 0, 4.25f};
    ClickOn("TREVOK");
    ClickGround({0.1f, 0, 6.1f});
    ClickGround({4.1f, 0, 8.1f}, true);
    float nearest = 1e9f;
    EXPECT_TRUE(FramesUntil(20, [&] {
        nearest = std::min(nearest, Across(Where("TREVOK"), byTheWall));
        return Done("TREVOK") && Across(Where("TREVOK"), next) < 0.05f;
    })) << "TREVOK stands at " << Where("TREVOK").x << ", " << Where("TREVOK").z;
    EXPECT_LT(nearest, kNoNearer) << "the queued move started before the first one ended";

    ClickOn("VELL");
    ClickGround({4.1f, 0, 8.1f});
    ClickGround({8.1f, 0, 4.1f}, true);
    float closest = 1e9f, stopped = -1;
    EXPECT_TRUE(FramesUntil(20, [&] {
        const Vec3 vell = Where("VELL");
        closest = std::min(closest, Across(vell, Where("TREVOK")));
        if (stopped < 0 && Across(vell, next) < kBodies + kNoNearer) {
            GameState::Hold hold;
            const auto* actor = dynamic_cast<Actor*>(Server("VELL"));
            if (actor && actor->Orders().empty())
                stopped = Across(vell, next);
        }
        return Done("VELL") && Across(Where("VELL"), after) < 0.05f;
    })) << "VELL stands at " << Where("VELL").x << ", " << Where("VELL").z;
    EXPECT_GE(closest, kBodies - kCrossingStep) << "VELL walked into TREVOK";
    EXPECT_GE(stopped, kBodies - kCrossingStep) << "VELL's first move did not end against TREVOK";
}

// A unit sent round the corner where the main floor meets the ramp walks
// round it, where it stopped at the corner before; TREVOK and VELL sent
// past each other keep out of each other's way and both arrive.
TEST_F(SampleOrders, UnitsWalkRoundTheFloorsCornersAndEachOther)
{
    ClickOn("TREVOK");
    ClickGround({10.1f, 0, 4.1f});
    ClickOn("VELL");
    ClickGround({1.1f, 0, 4.1f});
    float closest = 1e9f;
    EXPECT_TRUE(FramesUntil(15, [&] {
        closest = std::min(closest, Across(Where("TREVOK"), Where("VELL")));
        return Done("TREVOK") && Done("VELL") && Across(Where("TREVOK"), {10.25f, 0, 4.25f}) < 0.05f &&
               Across(Where("VELL"), {1.25f, 0, 4.25f}) < 0.05f;
    })) << "TREVOK stands at " << Where("TREVOK").x << ", " << Where("TREVOK").z << ", VELL at " << Where("VELL").x
        << ", " << Where("VELL").z;
    EXPECT_GE(closest, kBodies - kCrossingStep) << "they walked through each other";

    ClickOn("TREVOK");
    ClickGround({15.8f, 0, 9.3f});
    ASSERT_TRUE(FramesUntil(15, [] { return Done("TREVOK") && Across(Where("TREVOK"), {15.75f, 0, 9.25f}) < 0.05f; }));
    // The ramp's first squares, 0.3 m up.
    const Vec3 onTheRamp{20.75f, -0.3f, 4.75f};
    ClickGround({20.8f, -0.3f, 4.8f});
    EXPECT_TRUE(FramesUntil(15, [&] { return Done("TREVOK") && Across(Where("TREVOK"), onTheRamp) < 0.05f; }))
        << "TREVOK stands at " << Where("TREVOK").x << ", " << Where("TREVOK").z;
}

// An attack on the sentry from just out of its range walks into range and
// destroys it; one on the sentry behind the shut door walks to where the
// door is out of the line and destroys it, without a shot into the door.
TEST_F(SampleOrders, AttacksWalkToWhereTheirShotsReach)
{
    const struct {
        const char* sentry;
        Vec3 square;  // the centre of the square TREVOK attacks from
    } rows[] = {
        {"SENTRY1", {6.25f, 0, 2.25f}},
        {"SENTRY2", {17.75f, 0, 14.75f}},
    };
    float door = -1;
    ASSERT_TRUE(NamedValueList::Global().Get("DOORLEAF", door));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sentry);
        ClickOn("TREVOK");
        ClickGround(row.square + Vec3{0.05f, 0, 0.05f});
        ASSERT_TRUE(FramesUntil(15, [&] { return Done("TREVOK") && Across(Where("TREVOK"), row.square) < 0.05f; }));
        float trevok = -1;
        ASSERT_TRUE(NamedValueList::Global().Get("TREVOK", trevok));
        ClickOn(row.sentry);
        EXPECT_TRUE(FramesUntil(30, [&] {
            GameState::Hold hold;
            return Server(row.sentry) == nullptr;
        })) << "TREVOK stands at " << Where("TREVOK").x << ", " << Where("TREVOK").z;
        size_t intoTheDoor = 0;
        for (auto [struck, shot] = g_struck.equal_range(uint32_t(door)); struck != shot; ++struck)
            intoTheDoor += g_shooters[struck->second] == uint32_t(trevok);
        EXPECT_EQ(intoTheDoor, 0u) << "TREVOK fired into the shut door";
    }
}

// VELL, at the shaft's edge, sent onto the lift's deck while it is away at
// the pit, waits there, steps onto the deck when it comes back up and rides
// it down.
TEST_F(SampleOrders, AMoveOntoTheLiftsDeckWaitsForTheDeck)
{
    const auto liftHeight = [] {
        GameState::Hold hold;
        const GameObject* lift = Server("LIFT");
        return lift ? lift->Position().y : -1e9f;
    };
    ClickOn("VELL");
    ClickGround({28.8f, -2, 2.8f});
    ASSERT_TRUE(FramesUntil(20, [] { return Done("VELL") && Across(Where("VELL"), {28.75f, 0, 2.75f}) < 0.05f; }));
    // The deck leaves the platform (y grows downward).
    ASSERT_TRUE(FramesUntil(25, [&] { return liftHeight() > -1.0f; }));
    ClickGround({31.6f, liftHeight(), 2.6f});
    const auto waiting = [] {
        GameState::Hold hold;
        const auto* actor = dynamic_cast<Actor*>(Server("VELL"));
        return actor && actor->AwaitsDestination() && !actor->IsWalking() && actor->Position().x > 29.3f;
    };
    EXPECT_TRUE(FramesUntil(5, waiting)) << "VELL does not wait at the shaft's edge";
    EXPECT_GT(liftHeight(), -1.9f) << "the deck came back before VELL was there";
    EXPECT_TRUE(FramesUntil(40, [] { return Where("VELL").y > 2.9f; }))
        << "VELL stands at " << Where("VELL").x << ", " << Where("VELL").y << ", " << Where("VELL").z;
}

} // namespace
