/*
 * Exercises client world objects: the id registry and class factory, placement and the game clock,
 * damage, drawing under fog, cut scenes and switching distances, arc steering, moving replicas
 * with their orders, worn items, saved state and item screens, units with ammunition, aim and
 * shields, and the kind classes for projectiles, lifts, creatures and pick-ups. Fixture tests
 * build roles with NewRole, dress them with the Give helpers and make objects with Make or the
 * factory. They read results through accessors, through requests captured by the fixture, or
 * through ClientDraw records caught by the draw hook. Each test that sets the draw hook clears it
 * again before it ends.
 */
#include "client_fixture.h"

#include "Veapi/camera.h"
#include "Veapi/hierarchy.h"
#include "Veapi/sequence_player.h"
#include "Veapi/ve_object.h"
#include "objects/body_part.h"
#include "objects/inventory.h"
#include "objects/orders.h"
#include "objects/inventory_display.h"
#include "world/fog_of_war.h"
#include "objects/weapon_state.h"
#include "session/projectile_launch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <limits>

namespace {

// Non-finite inputs for the placement rows; each row carries one of them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Registry = ClientWorld;

TEST_F(Registry, IdsSharingABucketAreFoundAndRemovedApart)
{
    script::Role& role = NewRole(2);
    WorldObject* a = WorldObject::CreateFromMessage(kOwnSide, &role, {0, 0, 0}, Quaternion::Identity(), 1);
    WorldObject* b = WorldObject::CreateFromMessage(kOwnSide, &role, {0, 0, 0}, Quaternion::Identity(), 65);
    WorldObject* c = WorldObject::CreateFromMessage(kOwnSide, &role, {0, 0, 0}, Quaternion::Identity(), 129);
    EXPECT_EQ(WorldObjectTable::FindById(65), b);
    b->Remove();
    EXPECT_EQ(WorldObjectTable::FindById(65), nullptr);
    EXPECT_EQ(WorldObjectTable::FindById(1), a);
    EXPECT_EQ(WorldObjectTable::FindById(129), c);
    EXPECT_EQ(WorldObjectTable::Count(), 2u);
    // The extra reference keeps a in memory once it is removed, so IsDestroyed can still be read.
    // The second Remove leaves the count at 1, and Release returns the extra reference.
    a->AddRef();
    a->Remove();
    a->Remove();  // already destroyed: nothing more
    EXPECT_EQ(WorldObjectTable::Count(), 1u);
    EXPECT_TRUE(a->IsDestroyed());
    a->Release();
}

TEST_F(Registry, FactoryIdsRestartAtEachLevelAndClientOnlyIdsStayApart)
{
    script::Role& role = NewRole(2);
    // Factory ids count up from 0 within a level. A client-only id comes from TakeClientOnlyId and
    // is at or above kFirstClientOnlyId.
    EXPECT_EQ(WorldObject::CreateByRole(0, &role, {}, Quaternion::Identity())->GetId(), 0u);
    EXPECT_EQ(WorldObject::CreateByRole(0, &role, {}, Quaternion::Identity())->GetId(), 1u);
    const uint32_t debris = WorldObjectTable::TakeClientOnlyId();
    EXPECT_GE(debris, WorldObjectTable::kFirstClientOnlyId);
    // Only after DestroyAll and ResetIds does the factory start again at 0.
    WorldObjectTable::DestroyAll();
    WorldObjectTable::ResetIds();
    EXPECT_EQ(WorldObject::CreateByRole(0, &role, {}, Quaternion::Identity())->GetId(), 0u);
}

TEST_F(Registry, FactoryPicksTheClassByAiType)
{
    // Each row names an AI type, the weapon given to its role, and the size in bytes and the kind
    // of the object the factory must make. Rows with kind -1 check only the size.
    const struct {
        int32_t aiType;
        int32_t weapon;
        uint32_t size;
        int32_t kind;  // -1: no kind class
    } rows[] = {
        {2, 2147483647, 464, -1}, {0, 3, 632, -1},  {4, 2147483647, 464, -1}, {5, 0, 272, 5},
        {8, 0, 416, 8},           {9, 0, 280, 9},   {10, 0, 272, 10},         {11, 0, 304, 11},
        {12, 3, 640, 12},         {13, 3, 640, 13}, {14, 0, 504, 14},         {16, 3, 640, 16},
        {17, 0, 480, 17},
    };
    for (const auto& row : rows) {
        script::Role& role = NewRole(row.aiType, 100, row.weapon);
        WorldObject* made = WorldObject::CreateByRole(kEnemySide, &role, {}, Quaternion::Identity());
        ASSERT_NE(made, nullptr) << row.aiType;
        EXPECT_EQ(made->SizeInBytes(), row.size) << row.aiType;
        if (row.kind >= 0) {
            EXPECT_TRUE(made->IsKind(row.kind)) << row.aiType;
        }
    }
    // A role with a projectile and no character is not made by the factory; projectiles are built
    // directly, as the Kinds tests below do.
    script::Role& shot = NewRole(1);
    shot.character.reset();
    shot.projectile.emplace();
    EXPECT_EQ(WorldObject::CreateByRole(0, &shot, {}, Quaternion::Identity()), nullptr);
}

using Placement = ClientWorld;

TEST_F(Placement, NonFiniteValuesAreRefusedAndChangeNothing)
{
    script::Role& role = NewRole(2);
    // The object starts at x = 1, which each refused row must leave as it is.
    WorldObject* object = Make(role, kEnemySide, {1, 2, 3});
    const struct {
        Vec3 p;
        Quaternion q;
        float seconds;
    } rows[] = {
        {{kNaN, 0, 0}, Quaternion::Identity(), 1},
        {{0, kInf, 0}, Quaternion::Identity(), 1},
        {{0, 0, 0}, {0, kNaN, 0, 1}, 1},
        {{0, 0, 0}, Quaternion::Identity(), kNaN},
        {{0, 0, 0}, Quaternion::Identity(), kInf},
    };
    for (const auto& row : rows) {
        // Each refusal also leaves the game clock at 0, so a refused call moves neither the object
        // nor the clock.
        EXPECT_FALSE(object->SetPlacement(row.p, row.q, row.seconds));
        EXPECT_EQ(object->Position().x, 1.0f);
        EXPECT_EQ(AppTime::GameSeconds(), 0.0f);
    }
}

TEST_F(Placement, AForwardJumpOfTheGameClockIsCapped)
{
    script::Role& role = NewRole(2);
    WorldObject* object = Make(role, kEnemySide, {});
    // Half a second moves the clock by 0.5.
    ASSERT_TRUE(object->SetPlacement({5, 0, 5}, Quaternion::Identity(), 0.5f));
    EXPECT_NEAR(AppTime::GameSeconds(), 0.5f, 0.01f);
    // A jump of 1e9 seconds leaves the clock at 1.6 at most, so one call adds at most about 1.1
    // seconds here.
    ASSERT_TRUE(object->SetPlacement({5, 0, 5}, Quaternion::Identity(), 1.0e9f));
    EXPECT_LE(AppTime::GameSeconds(), 1.6f);
    EXPECT_EQ(object->Position().x, 5.0f);
    // Seconds beyond any tick count saturate instead of wrapping.
    ASSERT_TRUE(object->SetPlacement({5, 0, 5}, Quaternion::Identity(), 3.0e26f));
    // 3e26 seconds is more ticks than 64 bits hold, and the object's time ends above 2^62. The
    // clock again gains at most one more second.
    EXPECT_GT(object->Time(), uint64_t{1} << 62);
    EXPECT_LE(AppTime::GameSeconds(), 2.6f);
}

// A moving model stands in its first sequence, looped, from its
// activation, and its first node box gives its extent; a plain shape, or a
// model placed statically, plays nothing.
TEST_F(Placement, AMovingModelLoopsItsFirstSequenceAndTakesItsNodeBox)
{
    // For "Model", the node box from -1 to 1 in x and z and from -3 to 0 in y gives the extent (2,
    // 3, 2). For "PlainShape", the box -1..1 by -2..0 gives (2, 2, 2). For "StaticModel", the
    // kRoleFragControl flag sets a static placement, so nothing plays and the extent is (1, 1, 1).
    const struct {
        const char* name;
        bool model;
        bool staticPlacement;
        bool plays;
        Vec3 extent;
    } rows[] = {
        {"Model", true, false, true, {2.0f, 3.0f, 2.0f}},
        {"PlainShape", false, false, false, {2.0f, 2.0f, 2.0f}},
        {"StaticModel", true, true, false, {1.0f, 1.0f, 1.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script::Role& role = NewRole(2);
        if (row.model) {
            GiveBoxModel(role, {0, 1});
            // The tree's box is its node box, not the root shape's bounds.
            role.shape.minimum = {-1, -3, -1};
            role.shape.maximum = {1, 0, 1};
        } else {
            GiveBoxShape(role, {-1, -2, -1}, {1, 0, 1});
        }
        if (row.staticPlacement)
            role.flags |= script::kRoleFragControl;
        WorldObject* object = Make(role, kEnemySide, {0, 0, 0});
        ASSERT_NE(object->Shape(), nullptr);
        bool looping = false;
        // A looping first sequence means a player on index 0 with a repeat count of -1; any other
        // player does not count.
        for (SequencePlayer* player : object->Shape()->Players())
            looping = looping || (player->index_ == 0 && player->repeatCount_ == -1);
        EXPECT_EQ(looping, row.plays);
        EXPECT_NEAR(object->Extent().x, row.extent.x, 1e-5f);
        EXPECT_NEAR(object->Extent().y, row.extent.y, 1e-5f);
        EXPECT_NEAR(object->Extent().z, row.extent.z, 1e-5f);
    }
}

using Damage = ClientWorld;

TEST_F(Damage, HealingStopsAtTheMaximumAndArmourAbsorbs)
{
    script::Role& role = NewRole(2, 100);
    role.armour = 5;
    WorldObject* object = WorldObject::CreateByRole(kEnemySide, &role, {}, Quaternion::Identity());
    // Trace from 100 hit points with armour 5: a heal of 50 stays at the maximum of 100, and 5
    // damage does not exceed the armour, so it takes nothing. 25 takes 25 - 5 = 20, leaving 80,
    // and a heal of 5 gives 85. The most negative int heals to 100 without overflow, and the
    // largest int takes all, leaving 0.
    const struct {
        int32_t amount;
        int32_t hitPoints;
    } steps[] = {{-50, 100}, {5, 100}, {25, 80}, {-5, 85}, {std::numeric_limits<int32_t>::min(), 100},
                 {std::numeric_limits<int32_t>::max(), 0}};
    for (const auto& step : steps) {
        object->TakeDamage(step.amount);
        EXPECT_EQ(object->HitPoints(), step.hitPoints) << step.amount;
    }
}

using Drawing = ClientWorld;

TEST_F(Drawing, FogAboveTwoFiftyThreeHidesAndFarObjectsTakeTheFarSortKey)
{
    // The objects stand 5, 50, 6 and 7 ahead: a plain one near, a plain one far, a fogging one
    // that hides, and one whose role has no shape.
    script::Role& plain = NewRole(5);
    GiveBoxShape(plain, {-1, -2, -1}, {1, 0, 1});
    script::Role& fogged = NewRole(5);
    GiveBoxShape(fogged, {-1, -2, -1}, {1, 0, 1});
    fogged.flags = script::kRoleAlphaFogging;
    script::Role& bare = NewRole(5);
    WorldObject* near = Make(plain, kEnemySide, {0, 0, 5});
    WorldObject* far = Make(plain, kEnemySide, {0, 0, 50});
    WorldObject* hiding = Make(fogged, kEnemySide, {0, 0, 6});
    Make(bare, kEnemySide, {0, 0, 7});
    // The fogging role marks its object hidden-in-fog when it is made, before any draw.
    EXPECT_EQ(hiding->RenderFlags() & ClientRender::kHiddenInFog, ClientRender::kHiddenInFog);

    std::vector<ClientDraw> queued;
    WorldObjectTable::DrawHook() = [&](const ClientDraw& d) { queued.push_back(d); };
    // With base sort key 4, near objects draw with 4 and far ones with 6, two above it.
    WorldObjectTable::BaseSortKey() = 4;
    Camera camera;
    camera.SetPosition({0, 0, 0});
    camera.SetCurrent();
    // The fog covers -100 to 100 on both axes and is the global fog only for this draw.
    FogOfWar fog(16, 2048);
    fog.SetWorldArea(-100, -100, 100, 100);
    fog.SetEnabled(true);
    FogOfWar::Global() = &fog;
    // Visibility is read while this fog is current; a value above 253 is what hides the fogging
    // object.
    const bool fogged254 = fog.VisibilityAt({0, 0, 6}) > 253;
    WorldObjectTable::DrawAll();
    // The global pointer is cleared before the local fog goes out of scope.
    FogOfWar::Global() = nullptr;
    WorldObjectTable::DrawHook() = nullptr;

    std::map<WorldObject*, ClientDraw> drawn;
    for (const ClientDraw& d : queued)
        drawn.emplace(d.object, d);
    EXPECT_EQ(queued.size(), 3u);  // the shapeless one is never queued
    ASSERT_EQ(drawn.count(near) + drawn.count(far) + drawn.count(hiding), 3u);
    EXPECT_FALSE(drawn.at(near).hidden);
    EXPECT_EQ(drawn.at(near).sortKey, 4);
    // At 50 m the far object lies beyond the 20 m switching distance that plain shapes use, as the
    // next test pins down, so it takes key 6.
    EXPECT_EQ(drawn.at(far).sortKey, 6);
    EXPECT_TRUE(fogged254);
    EXPECT_TRUE(drawn.at(hiding).hidden);
    // A hidden fogged object is still queued, with kAdvanceOnly as its only flag.
    EXPECT_EQ(drawn.at(hiding).flags, ClientRender::kAdvanceOnly);
}


// While a cut-scene plays, walkers show only when the scene moves them; a
// rider, hidden in play, shows in a scene; things that never walk always show.
TEST_F(Drawing, ACutSceneShowsOnlyTheWalkersItMoves)
{
    script::Role& walker = NewRole(2);
    GiveBoxShape(walker, {-0.5f, -2, -0.5f}, {0.5f, 0, 0.5f});
    script::Role& crate = NewRole(5);
    GiveBoxShape(crate, {-1, -2, -1}, {1, 0, 1});
    // In each row, mobile picks the walker role or the crate, cast sets shown-in-cut-scenes,
    // carried marks a rider, and cutScene is the cut-scene flag.
    const struct {
        const char* name;
        bool mobile, cast, carried, cutScene;
        bool visible;
    } rows[] = {
        {"a walker in play", true, false, false, false, true},
        {"a walker in a scene", true, false, false, true, false},
        {"a walker the scene moves", true, true, false, true, true},
        {"a rider in play", true, false, true, false, false},
        {"a rider the scene moves", true, true, true, true, true},
        {"a crate in a scene", false, false, false, true, true},
    };
    std::vector<ClientDraw> queued;
    WorldObjectTable::DrawHook() = [&](const ClientDraw& d) { queued.push_back(d); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        queued.clear();
        WorldObject* object = Make(row.mobile ? walker : crate, kOwnSide, {0, 0, 5});
        object->SetShownInCutScenes(row.cast);
        object->SetCarried(row.carried);
        // The flag is set only around PlaceAndDraw and cleared straight after, so visibility is
        // decided inside that call and the next row starts outside a scene.
        ServerFlags::CutScenePlaying() = row.cutScene;
        object->PlaceAndDraw();
        ServerFlags::CutScenePlaying() = false;
        EXPECT_EQ(object->IsVisible(), row.visible);
        // A hidden object is queued all the same; its hidden mark is the inverse of its
        // visibility.
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].hidden, !row.visible);
        // Each row removes its object, so the next row sees only its own.
        object->Remove();
    }
    WorldObjectTable::DrawHook() = nullptr;
}

// The coarser shapes take over beyond the model's first switching distance
// (model units, a thousandth of a metre); a model that names none, or an
// object without a model, switches at 20 metres.
TEST_F(Drawing, TheModelsSwitchingDistanceChoosesTheFarShapes)
{
    // A switching distance of 5000 stands for 5 m, so 4 m keeps key 4 and 6 m takes 6. 60000 keeps
    // an object at 50 m near, and 0 falls back to 20 m like a plain shape.
    const struct {
        const char* name;
        int32_t switchAt;  // -1: a plain shape without a model
        float distance;    // metres from the camera
        int32_t key;
    } rows[] = {
        {"plain shape, near", -1, 19.0f, 4},
        {"plain shape, far", -1, 21.0f, 6},
        {"model switching at 5 m, inside", 5000, 4.0f, 4},
        {"model switching at 5 m, beyond", 5000, 6.0f, 6},
        {"model switching at 60 m, at 50 m", 60000, 50.0f, 4},
        {"model naming no distance", 0, 21.0f, 6},
        {"model naming no distance, near", 0, 19.0f, 4},
    };
    std::vector<ClientDraw> queued;
    WorldObjectTable::DrawHook() = [&](const ClientDraw& d) { queued.push_back(d); };
    WorldObjectTable::BaseSortKey() = 4;
    Camera camera;
    camera.SetPosition({0, 0, 0});
    camera.SetCurrent();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script::Role& role = NewRole(5);
        if (row.switchAt < 0) {
            GiveBoxShape(role, {-1, -2, -1}, {1, 0, 1});
        } else {
            GiveBoxModel(role, {0});
            // The hierarchy is reached through the role's shape and cast so its first switching
            // distance can be set directly.
            static_cast<Hierarchy*>(role.shape.hierarchy.get())->distances_[0] = row.switchAt;
        }
        queued.clear();
        WorldObject* object = Make(role, kEnemySide, {0, 0, row.distance});
        object->PlaceAndDraw();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].sortKey, row.key);
        object->Remove();
    }
    WorldObjectTable::BaseSortKey() = 0;
    WorldObjectTable::DrawHook() = nullptr;
}
// ---------------------------------------------------------------------------
// Steering

TEST(Steering, AnArcWalkEndsOnTheTurningCircle)
{
    const float radius = 5.0f;
    // Heading steps are 4096 to a full turn, so the budget is the arc angle travel / radius in
    // steps. Travel 1 over radius 5 is 0.2 rad, about 130.4 steps.
    const float stepsPerRadian = 4096.0f / 6.2831853f;
    // Facing +z at the origin, a point ahead and to the right: the walk
    // turns on the circle of the turn radius centred at (radius, 0, 0).
    for (float travel : {0.5f, 1.0f, 2.0f}) {
        const float budget = travel / radius * stepsPerRadian;
        const ArcStep step = SteerAlongArc({0, 0, 0}, 0, {10, 0, 10}, travel, budget, radius * radius);
        // The distance from the circle's centre (radius, 0, 0) must stay at the radius, and the
        // whole budget must be spent as heading.
        const float dx = step.position.x - radius, dz = step.position.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), radius, 1e-3f) << travel;
        EXPECT_NEAR(step.heading, budget, 1e-2f) << travel;
    }
}

TEST(Steering, DegenerateStepsStayFinite)
{
    const struct {
        Vec3 next;
        float travel, budget, radiusSquared;
    } rows[] = {
        {{0, 0, 5}, 1, 0, 0},      // no time left to turn
        {{3, 0, -4}, 1, 0, 25},    // behind, no turn budget
        {{0, 0, 0}, 1, 100, 25},   // already there
        {{3, 0, 4}, 1, -1, 0},     // turn rate 0: no arc fit, faces at once
        {{3, 0, 4}, 0, 100, 4},    // no travel
        {{1e-8f, 0, 0}, 1, 50, 1}, // a zero arc
    };
    for (const auto& row : rows) {
        // Each row starts at the origin with heading 0; only finiteness is checked.
        const ArcStep step = SteerAlongArc({0, 0, 0}, 0, row.next, row.travel, row.budget, row.radiusSquared);
        EXPECT_TRUE(std::isfinite(step.position.x) && std::isfinite(step.position.z) && std::isfinite(step.heading))
            << row.next.x << " " << row.budget;
    }
    // Travelling 1 toward a point 0.5 ahead, the step stops at the point.
    const ArcStep snap = SteerAlongArc({0, 0, 0}, 0, {0, 0, 0.5f}, 1, -1, 0);
    EXPECT_EQ(snap.position.z, 0.5f);  // never past the point
}

using Moving = ClientWorld;

TEST_F(Moving, AReplicaWalksTowardItsNextPointBetweenReports)
{
    script::Role& role = NewRole(2);
    auto* mover = Make<MovingObject>(role, kEnemySide, {0, 0, 0});
    ASSERT_NE(mover, nullptr);
    MotionRecord record;
    // The record and the next point are both (0, 0, 10), straight ahead of the origin.
    mover->ApplyMoving({0, 0, 10}, record, {0, 0, 10});
    // Ten frames of 0.1 s each; every call passes the tick count and the seconds for the same
    // moment.
    for (int frame = 1; frame <= 10; ++frame)
        mover->Update(Ticks(0.1f * static_cast<float>(frame)), 0.1f * static_cast<float>(frame));
    // Two metres a second for one second, straight ahead.
    EXPECT_NEAR(mover->Position().z, 2.0f, 0.05f);
    EXPECT_NEAR(mover->Position().x, 0.0f, 1e-3f);
    // After stopping, one more update at 2 s leaves the replica no longer walking.
    mover->ApplyStopped(record);
    mover->Update(Ticks(2.0f), 2.0f);
    EXPECT_FALSE(mover->IsWalking());
}

TEST_F(Moving, VariationsStartNoneAndNeverDivideWhileTheGameStandsStill)
{
    script::Role& role = NewRole(2);
    GiveBoxShape(role, {-1, -2, -1}, {1, 0, 1});
    // Five low and five high sequences give the replica variations to choose from.
    role.shape.lowSequences = 5;
    role.shape.highSequences = 5;
    for (float speed : {0.0f, 1.0f}) {
        // The random source is reset on each pass, so both speeds draw the same numbers.
        WorldObjectTable::ResetRandom();
        AppTime::SetGameSpeed(speed);
        auto* mover = Make<MovingObject>(role, kEnemySide, {0, 0, 0});
        MotionRecord record;
        mover->ApplyMoving({0, 0, 10}, record, {0, 0, 10});
        // The countdown must lie in [0, 100 × object count).
        const int32_t countdown = WorldObjectTable::VariationCountdown();
        EXPECT_GE(countdown, 0) << speed;
        EXPECT_LT(countdown, static_cast<int32_t>(100 * WorldObjectTable::Count())) << speed;
        if (speed == 0.0f) {
            EXPECT_EQ(countdown, 0);
            // The countdown at 0 is checked again: still no division.
            mover->ApplyStopped(record);
            mover->Update(Ticks(0.1f), 0.1f);
        }
    }
    // The game speed is left at 0 on exit.
    AppTime::SetGameSpeed(0.0f);
}

// A replica wears what the server equips as the server's actor does: an
// item's tree gives the part of the same name, a plain shape becomes the
// part's shape, and taking it off gives the part back the model's look.
TEST_F(Moving, WornItemsTakeTheirBodyPartsPlace)
{
    script::Role& carrierRole = NewRole(2);
    GiveCarrierModel(carrierRole);
    auto* carrier = Make<MovingObject>(carrierRole, kOwnSide, {0, 0, 0});
    ASSERT_NE(carrier->GetInventory(), nullptr);
    // WornItemCases supplies the rows: each has a role, a slot, the part the item should land on
    // and what that part should show. New roles come from the lambda.
    const auto rows = WornItemCases([this]() -> script::Role& { return NewRole(2); });
    int32_t id = 40;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CarriedItem item;
        item.kind = 9;  // armour: worn on any body slot
        item.roleId = row.role->id;
        // Item ids run from 41 upward, one per row.
        item.id = ++id;
        carrier->GetInventory()->Add(item);
        ASSERT_TRUE(carrier->EquipItem(row.slot, id));
        ShapeInstance* root = carrier->Shape()->Root();
        ExpectWornParts(*root, row.part, row.shown);
        ASSERT_TRUE(carrier->RemoveItemEffect(id));
        // Taking the item off must give back every part it touched, which ExpectWornParts with
        // nulls checks.
        ExpectWornParts(*root, nullptr, nullptr, " is the model's own again");
    }
}

// A squad replica's saved state holds its worn entries as (item id, slot)
// pairs after its shown role, and a load reads them back as they were; a
// slot beyond the body's or a count the block cannot hold refuses the block.
TEST_F(Moving, WornEntriesComeBackFromTheSavedState)
{
    script::Role& walker = NewRole(2);
    script::Role& gadget = NewRole(2);
    auto* carrier = Make<MovingObject>(walker, kOwnSide, {0, 0, 0});
    ASSERT_NE(carrier->GetInventory(), nullptr);
    for (const auto& [id, slot] : {std::pair{41, 2}, std::pair{42, 5}}) {
        CarriedItem item;
        item.kind = 9;
        item.roleId = gadget.id;
        item.id = id;
        carrier->GetInventory()->Add(item);
        ASSERT_TRUE(carrier->EquipItem(slot, id)) << id;
    }
    // Writes each value with ByteWriter::U32, the writer SaveState is given, so hand-made rows
    // share the saved byte layout.
    const auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> bytes;
        trevok::ByteWriter out(bytes);
        for (uint32_t v : values)
            out.U32(v);
        return bytes;
    };
    std::vector<uint8_t> state;
    trevok::ByteWriter out(state);
    ASSERT_TRUE(carrier->SaveState(out));
    // The saved words are the shown role 0, the count 2, the pairs (41, 2) and (42, 5), and a
    // closing 0.
    ASSERT_EQ(state, words({0, 2, 41, 2, 42, 5, 0}));
    std::vector<uint8_t> image(carrier->SizeInBytes());
    // Each load below reads one state row together with this image of the carrier.
    carrier->WriteImage(image);

    using Worn = std::vector<std::pair<int32_t, int32_t>>;  // (item id, slot)
    // Slot 12 loads and slot 13 is refused, so 12 is the highest slot. 0xFFFFFFFF reads as -1 and
    // is refused, and a count of 3 with room for one pair is refused too.
    const struct {
        const char* name;
        std::vector<uint8_t> state;
        bool loads;
        Worn worn;
    } rows[] = {
        {"as saved", state, true, {{41, 2}, {42, 5}}},
        {"slot 12, the last", words({0, 1, 41, 12, 0}), true, {{41, 12}}},
        {"slot 13", words({0, 1, 41, 13, 0}), false, {}},
        {"a negative slot", words({0, 1, 41, 0xFFFFFFFFu, 0}), false, {}},
        {"more entries than the block holds", words({0, 3, 41, 2, 0}), false, {}},
    };
    for (const auto& row : rows) {
        // Each row loads into a fresh copy, so a refused row leaves nothing behind for the next.
        auto* copy = Make<MovingObject>(walker, kOwnSide, {0, 0, 0});
        trevok::ByteReader in(row.state);
        ASSERT_EQ(copy->LoadState(in, image), row.loads) << row.name;
        if (!row.loads)
            continue;
        Worn read;
        for (const MovingObject::WornItem& w : copy->GetItemList())
            read.emplace_back(w.itemId, w.slot);
        EXPECT_EQ(read, row.worn) << row.name;
    }
}

// A replica made again from a saved game carries its worn entries before
// its items come back: once its references are fixed up, each item still
// carried shows on its part again and one no longer carried is dropped.
TEST_F(Moving, WornItemsShowAgainWhenALoadedReplicaIsFixedUp)
{
    script::Role& carrierRole = NewRole(2);
    GiveCarrierModel(carrierRole);
    auto* carrier = Make<MovingObject>(carrierRole, kOwnSide, {0, 0, 0});
    ASSERT_NE(carrier->GetInventory(), nullptr);
    script::Role& helmet = NewRole(2);
    GiveBoxShape(helmet, {0, 0, 0}, {0.2f, 0.2f, 0.2f});
    script::Role& gun = NewRole(2);
    GiveTreeOnPart(gun, "Upper Arm Right");
    const struct {
        int32_t id, slot;
        script::Role* role;
        const char* part;
    } worn[] = {{41, 2, &helmet, "Head"}, {42, 0, &gun, "Upper Arm Right"}};
    for (const auto& w : worn) {
        CarriedItem item;
        item.kind = 9;
        item.roleId = w.role->id;
        item.id = w.id;
        carrier->GetInventory()->Add(item);
        ASSERT_TRUE(carrier->EquipItem(w.slot, w.id));
        // As made again: the model's own parts, the worn entry kept.
        ASSERT_TRUE(BodyPart::Restore(*carrier->Shape(), carrierRole.shape, w.slot));
    }
    // Item 42 leaves the inventory before the fix-up, so its entry has nothing to show and is
    // dropped.
    carrier->GetInventory()->Remove(*carrier->GetInventory()->FindById(42));
    ASSERT_TRUE(carrier->FixUpAfterLoad());
    ShapeInstance* root = carrier->Shape()->Root();
    // The helmet is back in the head's first slot as its own shape.
    EXPECT_EQ(NamedPart(*root, "Head")->slots_[0], static_cast<VeShape*>(helmet.shape.shape.get()));
    EXPECT_EQ(NamedPart(*root, "Upper Arm Right")->slots_[0], nullptr) << "no longer carried";
    ASSERT_EQ(carrier->GetItemList().size(), 1u);
    EXPECT_EQ(carrier->GetItemList()[0].itemId, 41);
}

// A gadget worn by an own-side object holds its screen open: the lock
// decoder 13, the beacon tracker 12, the terrain scanner a map (10 with a
// value, else 11); other items open none, nor does a gadget another side's
// object wears. Taking it off and the object's end close the screen; a
// load that finds it worn opens it again.
TEST_F(Moving, WornGadgetsHoldTheirScreensOpen)
{
    std::vector<std::string> screens;
    ClientServices& services = ClientServices::Get();
    // The hooks log each open and close with the item id and screen kind, so each row's calls
    // compare as strings.
    services.openItemScreen = [&](WorldObject&, int32_t item, int32_t kind) {
        screens.push_back("open " + std::to_string(item) + " " + std::to_string(kind));
    };
    services.closeItemScreen = [&](WorldObject&, int32_t item) { screens.push_back("close " + std::to_string(item)); };
    const struct {
        const char* name;
        int32_t kind, subtype, value;
        bool ownSide;
        int32_t screen;  // -1: none
    } rows[] = {
        {"lock decoder", 7, 0, 0, true, 13},
        {"beacon tracker", 8, 1, 0, true, 12},
        {"terrain scanner with a value", 7, 2, 3, true, 10},
        {"terrain scanner without", 8, 2, 0, true, 11},
        {"sight", 7, 3, 2, true, -1},
        {"armour", 9, 0, 5, true, -1},
        {"another side's lock decoder", 7, 0, 0, false, 13},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Empty();
        // The wearer is always made on kOwnSide; only services.ownSide changes, which makes it
        // another side's object in the last row.
        services.ownSide = row.ownSide ? kOwnSide : kEnemySide;
        script::Role& wearerRole = NewRole(2);
        GiveBoxModel(wearerRole, {0});
        auto* wearer = Make<MovingObject>(wearerRole, kOwnSide, {0, 0, 0});
        ASSERT_NE(wearer->GetInventory(), nullptr);
        CarriedItem gadget;
        gadget.kind = row.kind;
        gadget.subtype = row.subtype;
        gadget.value = row.value;
        gadget.id = 61;
        wearer->GetInventory()->Add(gadget);
        // Opening needs both an own-side wearer and a screen kind; closing needs only the kind.
        const bool opens = row.ownSide && row.screen >= 0;
        const std::vector<std::string> opened =
            opens ? std::vector<std::string>{"open 61 " + std::to_string(row.screen)} : std::vector<std::string>{};
        // Closing asks whatever side wears it: a side can change under a screen.
        const std::vector<std::string> closed =
            row.screen >= 0 ? std::vector<std::string>{"close 61"} : std::vector<std::string>{};
        // The sequence is: equipping opens, removing closes, equipping again with the calls
        // cleared, the fix-up reopens, and Deactivate closes.
        ASSERT_TRUE(wearer->EquipItem(2, 61));
        EXPECT_EQ(screens, opened);
        screens.clear();
        ASSERT_TRUE(wearer->RemoveItemEffect(61));
        EXPECT_EQ(screens, closed);
        ASSERT_TRUE(wearer->EquipItem(2, 61));
        screens.clear();
        ASSERT_TRUE(wearer->FixUpAfterLoad());
        EXPECT_EQ(screens, opened) << "made again on load";
        screens.clear();
        wearer->Deactivate();
        EXPECT_EQ(screens, closed) << "the wearer's end";
        screens.clear();
    }
    services.ownSide = kOwnSide;
}

// The upgrade screen shows the character in what it wears.
TEST_F(Moving, TheUpgradeScreensModelWearsTheCharactersItems)
{
    script::Role& carrierRole = NewRole(2);
    GiveCarrierModel(carrierRole);
    auto* carrier = Make<MovingObject>(carrierRole, kOwnSide, {0, 0, 0});
    ASSERT_NE(carrier->GetInventory(), nullptr);
    // Carries an item made from `look` and wears it on the slot.
    const auto wear = [carrier](const script::Role& look, int32_t kind, int32_t id, int32_t slot) {
        CarriedItem item;
        item.kind = kind;
        item.roleId = look.id;
        item.id = id;
        carrier->GetInventory()->Add(item);
        return carrier->EquipItem(slot, id);
    };
    script::Role& helmet = NewRole(2);
    GiveBoxShape(helmet, {0, 0, 0}, {0.2f, 0.2f, 0.2f});
    ASSERT_TRUE(wear(helmet, 9, 41, 2));
    // The shown model is a separate object with its own parts, dressed from what the carrier wears
    // at Init.
    ASSERT_TRUE(InventoryDisplay::Init(*carrier, InventoryDisplay::SlotLocator{}));
    VeObject* shown = InventoryDisplay::Model();
    ASSERT_TRUE(shown && shown != carrier->Shape() && shown->Root());
    EXPECT_EQ(NamedPart(*shown->Root(), "Head")->slots_[0], static_cast<VeShape*>(helmet.shape.shape.get()));
    EXPECT_EQ(NamedPart(*shown->Root(), "Upper Arm Right")->slots_[0], nullptr);

    // What it wears later shows once the model's parts are refreshed: a
    // weapon on the arm, the helmet off the head.
    script::Role& gun = NewRole(2);
    GiveBoxShape(gun, {0, 0, 0}, {0.1f, 0.1f, 0.6f});
    // Kind 4 on slot 0 lands on "Upper Arm Right", as the checks after the refresh show.
    ASSERT_TRUE(wear(gun, 4, 42, 0));
    ASSERT_TRUE(carrier->RemoveItemEffect(41));
    EXPECT_EQ(NamedPart(*shown->Root(), "Upper Arm Right")->slots_[0], nullptr) << "not before the refresh";
    auto* other = Make<MovingObject>(carrierRole, kOwnSide, {2, 0, 0});
    // A refresh for another character, even one made from the same role, returns false.
    EXPECT_FALSE(InventoryDisplay::RefreshBodyParts(*other)) << "a character not shown";
    ASSERT_TRUE(InventoryDisplay::RefreshBodyParts(*carrier));
    EXPECT_EQ(NamedPart(*shown->Root(), "Upper Arm Right")->slots_[0], static_cast<VeShape*>(gun.shape.shape.get()));
    EXPECT_EQ(NamedPart(*shown->Root(), "Head")->slots_[0], nullptr);
    // After Release nothing is shown, so a refresh returns false.
    InventoryDisplay::Release();
    EXPECT_FALSE(InventoryDisplay::RefreshBodyParts(*carrier)) << "nothing shown";
}

// A cloak worn while no enemy sees the object disguises it as the enemy
// built most like it, whose model is then drawn where it stands; taking
// the cloak off ends the disguise. Under an enemy's eyes nothing changes.
TEST_F(Moving, ACloakWornUnseenBorrowsTheNearestBuild)
{
    const struct {
        const char* name;
        Vec3 watcherAt;
        bool disguised;
    } rows[] = {
        {"far from every enemy", {0, 0, -200}, true},
        {"nearer than two metres", {0, 0, -1}, true},
        {"behind the enemy's back", {0, 0, 10}, true},
        {"before the enemy's eyes", {0, 0, -10}, false},
    };
    std::vector<ClientDraw> drawn;
    WorldObjectTable::DrawHook() = [&drawn](const ClientDraw& d) { drawn.push_back(d); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Empty();
        drawn.clear();
        script::Role& carrierRole = NewRole(2);
        GiveBoxModel(carrierRole, {0});
        // Of the two enemies, bulky (2.5 high, 0.7 half wide) stands far off at (300, 0, 300).
        // alike (2.1 and 0.55) is the build the disguise picks, so its id and model are the ones
        // borrowed.
        script::Role& bulky = NewRole(2);
        bulky.character->modelHeight = 2.5f;
        bulky.character->modelHalfExtent = 0.7f;
        script::Role& alike = NewRole(2);
        alike.character->modelHeight = 2.1f;
        alike.character->modelHalfExtent = 0.55f;
        alike.character->sightAngle = 512;  // 45 degrees each way
        GiveBoxModel(alike, {0});
        auto* carrier = Make<MovingObject>(carrierRole, kOwnSide, {0, 0, 0});
        Make<MovingObject>(bulky, kEnemySide, {300, 0, 300});
        // The rows show the watcher facing +z. At z = -10 the carrier lies 10 m ahead, inside the
        // 45 degree half-angle, and the watcher sees it; at z = +10 the carrier is behind it.
        auto* watcher = Make<MovingObject>(alike, kEnemySide, row.watcherAt);
        ASSERT_NE(carrier->GetInventory(), nullptr);
        CarryCloak(*carrier, 77);
        ASSERT_TRUE(carrier->EquipItem(2, 77));
        EXPECT_EQ(carrier->IsUnseen(), row.disguised);
        EXPECT_EQ(carrier->DisguiseId(), row.disguised ? static_cast<int32_t>(watcher->GetId()) : -1);
        EXPECT_EQ(carrier->DisguiseShape() != nullptr, row.disguised);
        EXPECT_EQ(carrier->IsTranslucent(), row.disguised);
        WorldObjectTable::DrawAll();
        // The disguise counts as drawn only if a draw for the carrier carries the disguise shape.
        const bool lookDrawn = std::any_of(drawn.begin(), drawn.end(), [&](const ClientDraw& d) {
            return d.object == carrier && d.shape && d.shape == carrier->DisguiseShape();
        });
        EXPECT_EQ(lookDrawn, row.disguised);

        ASSERT_TRUE(carrier->RemoveItemEffect(77));
        EXPECT_EQ(carrier->DisguiseId(), -1);
        EXPECT_EQ(carrier->DisguiseShape(), nullptr);
        EXPECT_FALSE(carrier->IsTranslucent());
    }
    WorldObjectTable::DrawHook() = nullptr;
}

// Message 87 uses up what the server's actor dropped: a stack keeps what is
// left over one pick-up's worth, as the server's does, anything else goes.
TEST_F(Moving, AUsedUpItemLeavesWhatTheServersStackKeeps)
{
    script::Role& clip = NewRole(2);
    clip.character->weapon = 3;
    clip.character->aggression = 0.7f;
    clip.character->walkingSpeed = 5 * 65536;
    // The clip role is filed in the global role table before any row runs.
    RoleTable::Global().File(clip);
    const struct {
        const char* name;
        int32_t kind, roleId;
        uint32_t count;
        bool left;
        uint32_t countLeft;
    } rows[] = {
        {"StackOverOnePickUp", ItemKind::kAmmoStack, -3, 12, true, 7},
        {"StackOfOnePickUp", ItemKind::kAmmoStack, -3, 5, false, 0},
        {"StackBelowOnePickUp", ItemKind::kAmmoStack, -3, 3, false, 0},
        {"StackOfAnUnknownPickUp", ItemKind::kAmmoStack, -9, 12, false, 0},
        {"Heal", ItemKind::kHeal, clip.id, 12, false, 0},
    };
    // The rows fix one pick-up's worth at 5: a count of 12 leaves 7, while 5 and 3 leave nothing.
    // A stack of an unknown pick-up (-9) or a heal is removed whole.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* carrier = Make<MovingObject>(NewRole(2), kOwnSide, {0, 0, 0});
        ASSERT_NE(carrier->GetInventory(), nullptr);
        CarriedItem item;
        item.kind = row.kind;
        item.roleId = row.roleId;
        // The subtype is the negated role id: 3 for the known stack, 9 for the unknown one.
        item.subtype = -row.roleId;
        item.id = 9;
        item.count = row.count;
        carrier->GetInventory()->Add(item);
        // A wrong id returns false and changes nothing before the real removal.
        EXPECT_FALSE(carrier->RemoveItem(10)) << "not carried";
        ASSERT_TRUE(carrier->RemoveItem(9));
        const CarriedItem* left = carrier->GetInventory()->FindById(9);
        ASSERT_EQ(left != nullptr, row.left);
        if (left) {
            EXPECT_EQ(left->count, row.countLeft);
        }
    }
}

// Message 89 hands the item over with its looks: the receiver's copy holds
// the panel object the giver held, which stays alive.
TEST_F(Moving, APassedItemKeepsItsLooksInTheReceiversInventory)
{
    script::Role& look = NewRole(2);
    GiveBoxShape(look, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    auto* giver = Make<MovingObject>(NewRole(2), kOwnSide, {0, 0, 0});
    auto* receiver = Make<MovingObject>(NewRole(2), kOwnSide, {1, 0, 0});
    ASSERT_TRUE(giver->GetInventory() && receiver->GetInventory());
    VeObject* panel = VeObject::FromShape(static_cast<VeShape*>(look.shape.shape.get()), false);
    ASSERT_NE(panel, nullptr);
    panel->AddRef();  // the test's own use
    CarriedItem item;
    item.kind = ItemKind::kHeal;
    item.roleId = look.id;
    item.id = 9;
    item.panelObject = panel;  // the item's use
    giver->GetInventory()->Add(item);

    // Passing to itself, to an unknown id or an item not carried is refused, and the item stays
    // with the giver.
    EXPECT_FALSE(giver->PassItem(9, giver->GetId())) << "to itself";
    EXPECT_FALSE(giver->PassItem(9, 999)) << "to nobody";
    EXPECT_FALSE(giver->PassItem(10, receiver->GetId())) << "not carried";
    ASSERT_TRUE(giver->PassItem(9, receiver->GetId()));
    EXPECT_EQ(giver->GetInventory()->FindById(9), nullptr);
    const CarriedItem* passed = receiver->GetInventory()->FindById(9);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->panelObject, panel);
    // The 2 references are the test's and the item's, so the item's use moved with it rather than
    // being added or dropped.
    EXPECT_EQ(panel->RefCount(), 2) << "the item still holds its use";
    panel->Release();
}

TEST_F(Moving, QueuedOrdersAppearBeforeTheServerAnswers)
{
    script::Role& role = NewRole(2);
    auto* mover = Make<MovingObject>(role, kOwnSide, {0, 0, 0});
    mover->OrderEquip(7, 3, true);
    mover->OrderEquip(7, 3, true);  // a second Equip of the same item undoes the first
    mover->OrderUse(9, true);
    mover->OrderGive(9, 44, true);
    mover->OrderCrouch(true);
    // The five orders are equip, unequip, use, give and crouch, in call order; the give holds the
    // receiver 44.
    ASSERT_EQ(mover->Orders().size(), 5u);
    EXPECT_EQ(mover->Orders()[0].kind, LocalOrder::kEquip);
    EXPECT_EQ(mover->Orders()[1].kind, LocalOrder::kUnequip);
    EXPECT_EQ(mover->Orders()[3].value, 44);
    const struct {
        uint32_t type;
        size_t size;
    } sent[] = {{13, 16}, {15, 12}, {21, 20}, {31, 8}};
    for (const auto& s : sent) {
        const auto blocks = Requests(s.type);
        ASSERT_FALSE(blocks.empty()) << s.type;
        EXPECT_EQ(blocks.front().bytes.size(), s.size) << s.type;
        EXPECT_EQ(blocks.front().Word(1), mover->GetId());
        EXPECT_TRUE(blocks.front().guaranteed);
    }
    // Stopping empties the queue and sends one request of type 6.
    mover->OrderStop();
    EXPECT_FALSE(mover->HasOrders());
    EXPECT_EQ(Requests(6).size(), 1u);
}

TEST_F(Moving, HoldOrdersComeFirstAndUndoSkipsThem)
{
    script::Role& role = NewRole(2);
    auto* mover = Make<MovingObject>(role, kOwnSide, {0, 0, 0});
    // On an empty queue no hold order is added.
    mover->InsertHoldOrder();
    EXPECT_FALSE(mover->HasOrders());  // nothing to hold
    mover->OrderUse(1, true);
    mover->InsertHoldOrder();
    // The second hold adds nothing beside the first, which sits at the front, ahead of the use.
    mover->InsertHoldOrder();
    ASSERT_EQ(mover->Orders().size(), 2u);
    EXPECT_EQ(mover->Orders()[0].kind, LocalOrder::kHold);
    // Undo removes the use, the last order that is not a hold.
    mover->UndoLastOrder();
    ASSERT_EQ(mover->Orders().size(), 1u);
    mover->UndoLastOrder();  // holds only: nothing removed, still sent
    EXPECT_EQ(mover->Orders().size(), 1u);
    // Both undo calls sent a request of type 32, including the one that removed nothing.
    EXPECT_EQ(Requests(32).size(), 2u);
    // No server in this program: removing the hold relays nothing.
    int relayed = 0;
    // The hook counts each relay and always reports success.
    ClientServices::Get().sendToClients = [&](const void*, uint32_t, bool) { return ++relayed > 0; };
    mover->RemoveHoldOrder();
    EXPECT_FALSE(mover->HasOrders());
    EXPECT_EQ(relayed, 0);
}

TEST_F(Moving, AGroupOrderWithoutSteerableObjectsSendsNothing)
{
    script::Role& role = NewRole(2);
    auto* fixed = Make<MovingObject>(role, kOwnSide, {0, 0, 0});
    fixed->SetStaticPlacement(true);
    // With only a statically placed object in the set, nothing can be steered and no request is
    // sent.
    WorldObject* set[] = {fixed, nullptr};
    EXPECT_FALSE(MovingObject::SendGroupOrder(set, 3, 1, false, false));
    EXPECT_TRUE(requests.empty());
    auto* walker = Make<MovingObject>(role, kOwnSide, {1, 0, 0});
    // The walker has a queued order first, which the group order must clear.
    walker->OrderUse(1, true);
    // Requests are cleared so only the group order's request is counted.
    requests.clear();
    WorldObject* both[] = {fixed, walker};
    EXPECT_TRUE(MovingObject::SendGroupOrder(both, 3, 1, false, false));
    ASSERT_EQ(Requests(5).size(), 1u);
    // Word 4 counts the steered objects (one), and word 5 names the walker; the fixed object is
    // left out.
    EXPECT_EQ(Requests(5)[0].Word(4), 1u);
    EXPECT_EQ(Requests(5)[0].Word(5), walker->GetId());
    EXPECT_FALSE(walker->HasOrders());
}

// ---------------------------------------------------------------------------
// Units

TEST(UnitAim, PitchIsFiniteOnDegenerateShots)
{
    // The rows cover zero height and speed, shots straight up and down, and a very long shot; the
    // fraction must stay within 0..65536 for each.
    const struct {
        float dy, h2, v;
        bool ballistic;
    } rows[] = {
        {0, 0, 0, true}, {0, 100, 0, true}, {5, 0, 10, true}, {-5, 0, 10, false}, {0, 0, 10, false},
        {0, 1e6f, 1, true}, {-100, 1, 50, true},
    };
    for (const auto& row : rows) {
        const int32_t f = WeaponPitchFraction(row.dy, row.h2, row.v, row.ballistic);
        EXPECT_GE(f, 0) << row.dy << " " << row.h2 << " " << row.v;
        EXPECT_LE(f, 65536);
    }
    // A level direct shot gives 0x8000, the midpoint of that range.
    EXPECT_EQ(WeaponPitchFraction(0, 100, 10, false), 0x8000);  // level
}

TEST(UnitAim, ClientAndServerAimTheSameLowArc)
{
    const struct {
        float v, dy, x;
    } rows[] = {{10, 0, 5}, {10, -2, 6}, {20, 3, 15}, {15, -5, 10}, {30, 0, 40}, {12, 4, 3}};
    for (const auto& row : rows) {
        Server::LaunchAim aim{};
        // The server aims from the origin at (x, dy, 0), and the client's pitch must agree with
        // its elevation within 1.5.
        ASSERT_TRUE(Server::AimProjectile({0, 0, 0}, {row.x, row.dy, 0}, row.v, true, aim));
        const float client = UnitAim::Pitch(row.v, row.dy, row.x, true);
        EXPECT_NEAR(client, static_cast<float>(aim.elevation), 1.5f) << row.v << " " << row.dy << " " << row.x;
    }
}

using Units = ClientWorld;

TEST_F(Units, LoadMagazineTriesEachAmmunitionTypeOnce)
{
    script::RecordTables& tables = script::RecordTables::Global();
    // Weapon 3 gets entries for ammunition types 1 and 2, so ChangeAmmo can move between them.
    tables.StoreWeapon(3, 1, script::WeaponEntry{});
    tables.StoreWeapon(3, 2, script::WeaponEntry{});
    script::Role& role = NewRole(0, 100, 3);
    auto* unit = Make<Unit>(role, kOwnSide, {0, 0, 0});
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->GetInventory(), nullptr);
    // Two empty stacks whose types the weapon could switch between.
    unit->GetInventory()->AddStack(1, 0, 500);
    unit->GetInventory()->AddStack(2, 0, 501);
    unit->ChangeAmmo(1);
    EXPECT_EQ(unit->Rounds(), 0u);
    // Freeing the row leaves the global weapon table without weapon 3 for later tests.
    tables.Weapons().FreeRow(3);
}

// A readied weapon counts its rounds from the magazine only for a unit
// with an inventory and a body; any other never runs out.
TEST_F(Units, ReadyingLoadsTheMagazineOnlyWithABody)
{
    const struct {
        const char* name;
        int32_t side;
        bool body;
        uint32_t rounds;
    } rows[] = {
        {"own, a body", kOwnSide, true, 0},
        {"own, no body", kOwnSide, false, 1},
        {"enemy, a body", kEnemySide, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script::Role& role = NewRole(0, 100, 3);
        auto* unit = Make<Unit>(row.body ? WithBody(role) : role, row.side, {0, 0, 0});
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Rounds(), row.rounds);
    }
}

// An own unit says beside itself when it has no ammunition for its weapon
// (readied, or its last stack spent) and when another stack takes over.
TEST_F(Units, OwnUnitsSayWhenTheirAmmunitionRunsOutOrChanges)
{
    std::vector<int32_t> said;
    ClientServices::Get().sayBeside = [&](WorldObject&, int32_t textId) { said.push_back(textId); };
    const struct {
        const char* name;
        int32_t side, weapon;
        std::vector<int32_t> readied;  // said as it is made
    } made[] = {
        {"own, no ammunition", kOwnSide, 3, {7051}},
        {"enemy, no ammunition", kEnemySide, 3, {}},
        {"own, a weapon needing none", kOwnSide, 15, {}},
    };
    for (const auto& row : made) {
        SCOPED_TRACE(row.name);
        said.clear();
        // WithBody gives the role a body, so each unit loads its magazine as it is made.
        Make<Unit>(WithBody(NewRole(0, 100, row.weapon)), row.side, {0, 0, 0});
        EXPECT_EQ(said, row.readied);
    }
    const struct {
        const char* name;
        uint32_t first, second;  // the stacks' counts; 0: no second stack
        std::vector<int32_t> said;
    } shots[] = {
        {"rounds left", 2, 0, {}},
        {"last round, another stack", 1, 5, {7050}},
        {"last round of the last stack", 1, 0, {7051}},
    };
    // The weapon's default ammunition type is stored for weapon 3 so the stacks below can load.
    const int32_t type = WeaponState::DefaultAmmoFor(3);
    script::RecordTables::Global().StoreWeapon(3, type, script::WeaponEntry{});
    for (const auto& row : shots) {
        SCOPED_TRACE(row.name);
        auto* unit = Make<Unit>(WithBody(NewRole(0, 100, 3)), kOwnSide, {0, 0, 0});
        // A stack joins in front of its kind: the first is added last.
        if (row.second)
            unit->GetInventory()->AddStack(type, static_cast<int32_t>(row.second), 501);
        unit->GetInventory()->AddStack(type, static_cast<int32_t>(row.first), 500);
        // The unit loads from the front stack, the one added last, holding row.first rounds. When
        // that is 1, one UseRound empties it.
        unit->ChangeAmmo(type);
        said.clear();
        unit->UseRound();
        EXPECT_EQ(said, row.said);
    }
    script::RecordTables::Global().Weapons().FreeRow(3);
}

TEST_F(Units, AModifierLobsAndTurnsTheAttackRequests)
{
    script::Role& role = NewRole(0, 100, 3);
    auto* unit = Make<Unit>(role, kOwnSide, {0, 0, 0});
    script::Role& other = NewRole(2);
    WorldObject* target = Make(other, kEnemySide, {0, 0, 9});
    const struct {
        bool modifier;
        uint32_t location, object;
    } rows[] = {{false, 7, 8}, {true, 9, 10}};
    for (const auto& row : rows) {
        requests.clear();
        ClientServices::Get().modifierHeld = row.modifier;
        unit->OrderAttackLocation({1, 2, 3});
        unit->OrderAttackTarget(*target);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Type(), row.location);
        // The location request is 24 bytes, and the target request names the target's id in word
        // 3.
        EXPECT_EQ(requests[0].bytes.size(), 24u);
        EXPECT_EQ(requests[1].Type(), row.object);
        EXPECT_EQ(requests[1].Word(3), target->GetId());
    }
    ClientServices::Get().modifierHeld = false;
    // Queueing adds a local attack order and sends one request of type 27 instead of the immediate
    // ones.
    unit->QueueAttackTarget(*target);
    ASSERT_EQ(unit->Orders().size(), 1u);
    EXPECT_EQ(unit->Orders()[0].kind, LocalOrder::kAttackTarget);
    EXPECT_EQ(Requests(27).size(), 1u);
}

TEST_F(Units, WithoutAmmunitionEveryOtherShotLeavesTheSecondMuzzle)
{
    script::Role& role = NewRole(0, 100, 3);
    role.hotspotName = "Gun Left";
    role.alternateHotspotName = "Gun Right";
    auto* unit = Make<Unit>(role, kEnemySide, {0, 0, 0});
    // An enemy unit has no magazine, so each UseRound swaps between the two hotspot names,
    // starting with the first.
    EXPECT_STREQ(unit->GetMuzzlePart(), "Gun Left");
    unit->UseRound();
    EXPECT_STREQ(unit->GetMuzzlePart(), "Gun Right");
    unit->UseRound();
    EXPECT_STREQ(unit->GetMuzzlePart(), "Gun Left");
}

TEST_F(Units, TheShieldTakesDamageFirstAndArmourOnlyWithoutOne)
{
    script::Role& role = NewRole(0, 100, 3);
    role.shields = 30;
    role.armour = 4;
    auto* unit = Make<Unit>(role, kEnemySide, {0, 0, 0});
    // Trace with shield 30 and armour 4: 20 leaves a shield of 10, then 25 spends those 10 and the
    // other 15 reach hit points with no armour applied, leaving 85. 4 does not exceed the armour,
    // and 10 takes 10 - 4 = 6, leaving 79. -500 heals to 100, and 1000 ends at 0.
    const struct {
        int32_t amount;
        int32_t shield, hitPoints;
    } steps[] = {{20, 10, 100}, {25, 0, 85}, {4, 0, 85}, {10, 0, 79}, {-500, 0, 100}, {1000, 0, 0}};
    for (const auto& step : steps) {
        unit->TakeDamage(step.amount);
        EXPECT_EQ(unit->GetShield(), step.shield) << step.amount;
        EXPECT_EQ(unit->HitPoints(), step.hitPoints) << step.amount;
    }
}

// Sprites as the effects make them for a walker's shape effect.
bool TestShapeEffect(WorldObject&, VeObject* (&sprites)[2])
{
    // The scratch role is local; the sprites are made from its box shape while it exists.
    script::Role scratch;
    GiveBoxShape(scratch, {0, 0, 0}, {1, 1, 1});
    // Both sprite slots are filled, and the hook reports success.
    for (VeObject*& sprite : sprites)
        sprite = VeObject::FromShape(static_cast<VeShape*>(scratch.shape.shape.get()), false);
    return true;
}
// These are globals because the hooks below are capture-free lambdas that record through them.
int g_shieldHits = 0;
std::vector<float> g_hitsShown;

// Worn shield and armour items give their points up hit by hit and are gone
// once spent; the shield lights up on each hit it takes (only on a walker
// carrying its shape effect), and the HUD is told what each hit took.
TEST_F(Units, WornShieldsAndArmourWearDownHitByHit)
{
    ClientServices::Get().showHit = [](WorldObject&, float fraction) { g_hitsShown.push_back(fraction); };
    ClientEffects().shieldHit = [](WorldObject&) { ++g_shieldHits; };
    // The loop runs with and without the shape effect hook, which decides whether the unit carries
    // the effect and so whether the shield lights up.
    for (const bool shapeEffect : {true, false}) {
        SCOPED_TRACE(shapeEffect ? "with its shape effect" : "without one");
        ClientEffects().addShapeEffect = shapeEffect ? TestShapeEffect : nullptr;
        g_shieldHits = 0;
        g_hitsShown.clear();
        script::Role& role = NewRole(0, 100, 3);
        auto* unit = Make<Unit>(role, kOwnSide, {0, 0, 0});
        ASSERT_NE(unit->GetInventory(), nullptr);
        EXPECT_EQ(unit->CarriesShapeEffect(), shapeEffect);
        constexpr int32_t kArmourItem = 31, kShieldItem = 32;
        // Armour (kind 9, worth 2) goes on slot 4 and the shield (kind 3, worth 5) on slot 3,
        // giving armour 2 and shield 5.
        for (const auto& [kind, id, value, slot] :
             {std::tuple{9, kArmourItem, 2, 4}, std::tuple{3, kShieldItem, 5, 3}}) {
            CarriedItem item;
            item.kind = kind;
            item.id = id;
            item.value = value;
            unit->GetInventory()->Add(item);
            ASSERT_TRUE(unit->EquipItem(slot, id));
        }
        ASSERT_EQ(unit->GetArmour(), 2);
        ASSERT_EQ(unit->GetShield(), 5);
        const struct {
            int32_t amount;
            int32_t shield, armour, hitPoints;
            bool shieldKept, armourKept;
            int shieldHits;
        } steps[] = {
            {3, 2, 2, 100, true, true, 1},   // the shield takes it all
            {4, 0, 2, 98, false, true, 2},   // spent; the rest meets no armour
            {5, 0, 1, 95, false, true, 2},   // armour takes 2 and wears by 1
            {1, 0, 0, 95, false, false, 2},  // not above the armour; the last point wears off
            {1, 0, 0, 94, false, false, 2},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.amount);
            // The HUD fraction is hit points lost over 100: the second hit takes 2, shown as 0.02.
            unit->TakeDamage(step.amount);
            EXPECT_EQ(unit->GetShield(), step.shield);
            EXPECT_EQ(unit->GetArmour(), step.armour);
            EXPECT_EQ(unit->HitPoints(), step.hitPoints);
            EXPECT_EQ(unit->GetInventory()->FindById(kShieldItem) != nullptr, step.shieldKept);
            EXPECT_EQ(unit->GetInventory()->FindById(kArmourItem) != nullptr, step.armourKept);
            EXPECT_EQ(g_shieldHits, shapeEffect ? step.shieldHits : 0);
        }
        // Both items are spent by the end, so nothing is worn.
        EXPECT_TRUE(unit->GetItemList().empty());
        // The blocked hit (the fourth) tells the HUD nothing.
        EXPECT_EQ(g_hitsShown, (std::vector<float>{0.0f, 0.02f, 0.03f, 0.01f}));
        unit->Remove();
    }
    // All effect hooks go back to their defaults.
    ClientEffects() = ClientEffectHooks{};
}

TEST_F(Units, ClearTargetRecentresAndDropsTheProgressBar)
{
    script::Role& role = NewRole(0, 100, 3);
    auto* unit = Make<Unit>(role, kEnemySide, {0, 0, 0});
    // A progress bar is shown before the attack, so the clear has one to drop.
    unit->SetProgress(1, 2);
    unit->AttackLocation({0, -5, 10}, 1, false, false);
    EXPECT_TRUE(unit->IsAttacking());
    unit->ClearTarget(2);
    EXPECT_FALSE(unit->IsAttacking());
    EXPECT_FALSE(unit->ProgressShown());
    // 0x8000 is the centred value for both pitch and torso.
    EXPECT_EQ(unit->PitchFraction(), 0x8000);
    EXPECT_EQ(unit->TorsoFraction(), 0x8000);
}

// ---------------------------------------------------------------------------
// Kinds

using Kinds = ClientWorld;

TEST_F(Kinds, ProjectilePositionFollowsTheFlightModel)
{
    script::Role& role = NewRole(1);
    role.character.reset();
    role.projectile.emplace();
    role.projectile->gravity = true;
    const float speed = 20.0f;
    // -1 names no target, as the null Target shows.
    auto* shot = new WorldProjectile(kEnemySide, &role, {1, -2, 3}, Quaternion::Identity(), speed, 7, -1, 900);
    shot->Activate(0, 0);
    EXPECT_EQ(shot->Target(), nullptr);
    for (float t : {0.0f, 0.25f, 1.0f, 2.5f}) {
        shot->Update(Ticks(t), t);
        const Vec3 at = shot->PositionAt(Ticks(t));
        // z = 3 + 20 t and y = -2 + 4.905 t², so at t = 1 the shot is at z 23 and y 2.905. The
        // object's own position matches PositionAt after each update.
        EXPECT_NEAR(at.z, 3 + speed * t, 1e-3f) << t;
        EXPECT_NEAR(at.y, -2 + 0.5f * 9.81f * t * t, 1e-3f) << t;
        EXPECT_NEAR(shot->Position().y, at.y, 1e-3f);
    }
}

TEST_F(Kinds, HomingOnATargetStraightBehindStaysFinite)
{
    script::Role& target = NewRole(2);
    // The target is 10 m behind a shot moving along +z.
    WorldObject* behind = Make(target, kOwnSide, {0, 0, -10});
    script::Role& role = NewRole(1);
    role.character.reset();
    role.projectile.emplace();
    role.limit = WorldProjectile::kFlagHoming;
    auto* shot = new WorldProjectile(kEnemySide, &role, {0, 0, 0}, Quaternion::Identity(), 10, 7,
                                     static_cast<int32_t>(behind->GetId()), 901);
    shot->Activate(0, 0);
    for (float t : {0.01f, 0.02f, 0.05f, 0.1f}) {
        shot->Update(Ticks(t), t);
        EXPECT_TRUE(std::isfinite(shot->Position().x) && std::isfinite(shot->Position().z)) << t;
        // The speed stays 10 while the shot turns.
        EXPECT_NEAR(shot->Velocity().Length(), 10.0f, 1e-3f);
    }
}

TEST_F(Kinds, LiftReversedHalfWayReturnsInTheTimeItTravelled)
{
    script::Role& role = NewRole(8);
    auto* lift = Make<TypedObject8>(role, 0, {0, 0, 0});
    // The track runs through 0, -1, -3 and -4 in y: 4 m in three segments.
    const Vec3 track[4] = {{0, 0, 0}, {0, -1, 0}, {0, -3, 0}, {0, -4, 0}};
    lift->SetPartHierarchy(track, Quaternion::Identity(), true);
    lift->SetSpeed(0.25f);  // four seconds end to end
    // The update at 0 and ResetParts start the run from the first point.
    lift->Update(0, 0);
    lift->ResetParts();
    lift->Update(Ticks(1.0f), 1.0f);
    const float oneSecondIn = lift->Position().y;
    // Setting the state to its current direction reverses the lift in place.
    lift->SetState(lift->Direction());  // reverse in place
    // An update at the same time moves nothing.
    lift->Update(Ticks(1.0f), 1.0f);
    EXPECT_NEAR(lift->Position().y, oneSecondIn, 1e-3f);
    // The trip back takes as long as the way out, about 1 s, so the lift still runs at 1.9 and has
    // stopped at y = 0 by 2.05.
    lift->Update(Ticks(1.9f), 1.9f);
    EXPECT_TRUE(lift->Running());
    lift->Update(Ticks(2.05f), 2.05f);
    EXPECT_FALSE(lift->Running());
    EXPECT_NEAR(lift->Position().y, 0.0f, 1e-3f);
}

TEST_F(Kinds, PausingALiftDelaysItsArrivalAndSpeedZeroStaysPut)
{
    script::Role& role = NewRole(8);
    auto* lift = Make<TypedObject8>(role, 0, {0, 0, 0});
    const Vec3 track[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    lift->SetPartHierarchy(track, Quaternion::Identity(), false);
    // At speed 0.5 the track takes 2 s, since speed 0.25 took 4 s above. The pause from 1 s to 4 s
    // adds 3 s, so the lift arrives at 5 s.
    lift->SetSpeed(0.5f);
    lift->ResetParts();
    lift->PauseTimer(Ticks(1.0f));
    lift->ResumeTimer(Ticks(4.0f));
    lift->Update(Ticks(4.9f), 4.9f);
    EXPECT_TRUE(lift->Running());
    lift->Update(Ticks(5.1f), 5.1f);
    EXPECT_FALSE(lift->Running());
    EXPECT_NEAR(lift->Position().x, 3.0f, 1e-3f);

    auto* still = Make<TypedObject8>(role, 0, {0, 0, 0});
    still->SetPartHierarchy(track, Quaternion::Identity(), false);
    still->SetSpeed(0.0f);
    still->ResetParts();
    // Started at speed 0, the lift stays at x = 0 with finite values.
    still->SetState(still->Direction());
    still->Update(Ticks(10.0f), 10.0f);
    EXPECT_TRUE(std::isfinite(still->Position().x));
    EXPECT_EQ(still->Position().x, 0.0f);
}

TEST_F(Kinds, MessageForTheOtherDirectionIsIgnored)
{
    script::Role& role = NewRole(8);
    auto* lift = Make<TypedObject8>(role, 0, {0, 0, 0});
    const Vec3 track[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    lift->SetPartHierarchy(track, Quaternion::Identity(), true);
    const uint32_t none[1] = {0};
    // A start for the other direction, with no riders, is refused, and the lift stays still.
    EXPECT_FALSE(lift->StartWithRiders(true, std::span<const uint32_t>(none, 0)));
    EXPECT_FALSE(lift->Running());
}

TEST_F(Kinds, AMissNearACreatureRemovesItAndEachWalkerIsReportedOnce)
{
    script::Role& creature = NewRole(11);
    auto* near = Make<TypedObject11>(creature, 0, {1.2f, 0, 0});
    auto* far = Make<TypedObject11>(creature, 0, {0, 0, 1.5f});
    near->AddRef();  // held elsewhere: stays in memory once removed
    // From the origin, the creature 1.2 away is removed and the one 1.5 away is kept.
    TypedObject11::CheckAll({0, 0, 0});
    EXPECT_TRUE(near->IsDestroyed());
    EXPECT_FALSE(far->IsDestroyed());
    TypedObject11::CheckAll({0, 0, 0});  // the removed one is skipped, not removed again
    EXPECT_EQ(TypedObject11::All().size(), 1u);
    near->Release();

    script::Role& walker = NewRole(2);
    auto* mover = Make<MovingObject>(walker, kOwnSide, {0, 0, 1.5f});
    MotionRecord record;
    record.position = {0, 0, 1.5f};
    // The walker starts at the far creature and moves on, with its position set back there.
    mover->ApplyMoving({0, 0, 9}, record, {0, 0, 9});
    mover->SetPosition({0, 0, 1.5f});
    for (int i = 1; i <= 3; ++i)
        far->Update(Ticks(0.01f * static_cast<float>(i)), 0.01f * static_cast<float>(i));
    // Three updates report the walker once, as one request of type 33.
    EXPECT_EQ(Requests(33).size(), 1u);
}

// A pick-up takes its character's size; a size of 1, none or a broken one
// leaves the model as it is.
TEST_F(Kinds, APickUpIsScaledByItsCharactersSize)
{
    const struct {
        float size;
        float scale;
    } rows[] = {{2.0f, 2.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f},
                {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& row : rows) {
        script::Role& item = NewRole(10);
        GiveBoxShape(item, {-0.5f, -0.5f, -0.5f}, {0.5f, 0, 0.5f});
        item.character->size = row.size;
        WorldObject* made = Make(item, 0, {});
        ASSERT_NE(made->Shape(), nullptr);
        const Vec3 scale = made->Shape()->placement_.Scale();
        EXPECT_EQ(scale.x, row.scale) << row.size;
        EXPECT_EQ(scale.y, row.scale) << row.size;
        EXPECT_EQ(scale.z, row.scale) << row.size;
    }
}

// Creatures come in the four sizes only, and not all in one.
TEST_F(Kinds, CreaturesTakeOneOfFourSizes)
{
    script::Role& creature = NewRole(11);
    GiveBoxShape(creature, {-0.2f, -0.2f, -0.2f}, {0.2f, 0, 0.2f});
    std::set<float> seen;
    // Sixteen creatures give enough draws to see more than one size.
    for (int i = 0; i < 16; ++i) {
        WorldObject* made = Make(creature, 0, {float(i), 0, 0});
        ASSERT_NE(made->Shape(), nullptr);
        const Vec3 scale = made->Shape()->placement_.Scale();
        EXPECT_EQ(scale.x, scale.z);
        EXPECT_TRUE(scale.x == 0.5f || scale.x == 1.0f || scale.x == 1.5f || scale.x == 2.0f) << scale.x;
        seen.insert(scale.x);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(Kinds, PickUpArmourDependsOnDestroyAfterCollection)
{
    script::Role& kept = NewRole(10);
    kept.armour = 7;
    script::Role& gone = NewRole(10);
    gone.armour = 7;
    gone.flags = script::kRoleDestroyAfterCollection;
    // A kept pick-up reports armour 100 whatever its role's armour; one destroyed after collection
    // reports the role's 7.
    EXPECT_EQ(Make(kept, 0, {})->GetArmour(), 100);
    EXPECT_EQ(Make(gone, 0, {})->GetArmour(), 7);
}

} // namespace
