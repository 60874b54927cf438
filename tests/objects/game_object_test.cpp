// Server objects: damage and healing, destruction by kind, blasts and their
// chains, removal, the registry's buckets, side lists and the unobserved test.
#include "tests/objects/server_fixture.h"

#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "app/math_tables.h"
#include "world/collision_query.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

namespace {

// Counts deletions, so a test can see when the last reference went.
int g_deleted = 0;
// Its destructor is protected, so a test cannot delete one directly; g_deleted rises only when the
// object is released and destroyed, as b->Release() shows below.
class Counted : public GameObject {
public:
    using GameObject::GameObject;

protected:
    ~Counted() override { ++g_deleted; }
};

// A watcher for the unobserved test: an actor with a sight range.
class Watcher : public GameObject {
public:
    using GameObject::GameObject;
    // The brute-force check in the unobserved test counts every watcher on side 2 or 3 as able to
    // see, so each must report itself as an actor.
    bool IsActor() const override { return true; }
};

// Builds on ServerWorld, whose NewRole, Make, Sent, spawned and commandFiles the tests below use
// to make objects and read what the server sent.
class GameObjectTest : public ServerWorld {
protected:
    // A role that blows up, hitting what lies within `range` with `damage`,
    // and goes.
    script::Role& NewBomb(int32_t strength, int32_t damage, float range)
    {
        // A bomb kills itself on any hit at least its strength, so NewBomb(1, ...) blows up from
        // the smallest blow.
        script::Role& bomb = NewRole(strength);
        bomb.destruction.emplace();
        bomb.destruction->kind = script::DestructionKind::kFragData;
        bomb.destruction->blastDamage = damage;
        bomb.destruction->blastRange = range;
        // With replace on, the destroyed bomb is removed; with it off, as in the staying-explosion
        // test, the object remains.
        bomb.destruction->replace = true;
        return bomb;
    }
};

TEST_F(GameObjectTest, DamageAndHealingByArmour)
{
    struct Case {
        const char* name;
        int32_t armour, start, amount, expected;
    };
    // Above the armour only the excess counts: armour 10, blow 25, 80 becomes 80 - 15 = 65. A
    // negative amount heals: 50 - (-30) = 80, capped at the strength of 100.
    const Case cases[] = {
        {"equal to the armour does nothing", 10, 80, 10, 80},
        {"below the armour does nothing", 10, 80, 3, 80},
        {"above the armour takes the excess", 10, 80, 25, 65},
        {"healing rises", 0, 50, -30, 80},
        {"healing is capped at the strength", 0, 90, -50, 100},
        {"healing at full strength stays", 0, 100, -1, 100},
        {"the largest blow does not wrap", 0, 80, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script::Role& role = NewRole(100, c.armour);
        role.destruction.emplace();
        role.destruction->kind = script::DestructionKind::kFragData;  // stays: replace is off
        // Side 1 at the origin; each case gets a fresh role so the armour differs.
        GameObject* object = Make(&role, 1, {0, 0, 0});
        object->SetHitPoints(c.start);
        object->TakeDamage(c.amount);
        EXPECT_EQ(object->HitPoints(), c.expected);
    }
}

// At 0 hit points only a role with a destructibility record goes; any other
// object stays at 0 however often it is hit again, a blast's too.
TEST_F(GameObjectTest, OnlyDeadObjectsWithADestructibilityRecordGo)
{
    struct Case {
        const char* name;
        bool record, character;
        bool removed;
    };
    const Case cases[] = {{"no destructibility record", false, true, false},
                          {"no record and no character (a lift)", false, false, false},
                          {"an explode-or-splatter record", true, true, true}};
    script::Role& bomb = NewBomb(1, 50, 2.0f);
    // Ids are given by hand from 101 upward so each case's messages and registry entry can be
    // matched to its own object.
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        g_deleted = 0;
        script::Role& role = NewRole(10);
        // Dropping the character record gives an object with neither character nor destructibility
        // record.
        if (!c.character)
            role.character.reset();
        if (c.record)
            role.destruction.emplace();
        GameObject* object = new Counted(1, &role, {0, 0, 0}, Quaternion::Identity(), 0, ++id);
        // 50 against strength 10 takes it to 0 hit points.
        object->TakeDamage(50);
        Make(&bomb, 2, {1, 0, 0})->TakeDamage(5);
        EXPECT_EQ(g_deleted, c.removed ? 1 : 0);
        EXPECT_EQ(ObjectRegistry::Global().Find(id) != nullptr, !c.removed);
        // Counts the messages of one type whose word 1 is this case's id.
        const auto toThis = [&](uint32_t type) {
            size_t n = 0;
            for (const SentMessage& m : Sent(type))
                n += m.Word(1) == id;
            return n;
        };
        EXPECT_EQ(toThis(ObjectMessage::kRemoved), c.removed ? 1u : 0u);
        EXPECT_EQ(toThis(ObjectMessage::kDestroyed), c.removed ? 1u : 0u);
        if (!c.removed) {
            EXPECT_EQ(object->HitPoints(), 0);
            EXPECT_TRUE(object->IsAlive());
            EXPECT_EQ(toThis(ObjectMessage::kDamage), 1u) << "the blast reached it";
        }
    }
}

TEST_F(GameObjectTest, ABlastHitsOnlyStrictlyWithinItsRadius)
{
    // Range 4, damage 30: each crate is checked by its distance from the bomb at the origin.
    script::Role& bomb = NewBomb(1, 30, 4.0f);
    script::Role& crate = NewRole(100);
    GameObject* source = Make(&bomb, 1, {0, 0, 0});
    // Distance exactly 4 equals the range, and the test expects no hit there.
    GameObject* atEdge = Make(&crate, 1, {4, 0, 0});
    GameObject* inside = Make(&crate, 1, {0, 0, 3.99f});
    // Straight below by 3, distance 3, so it is hit although its x and z match the bomb's.
    GameObject* above = Make(&crate, 1, {0, -3.0f, 0});
    source->TakeDamage(5);
    EXPECT_EQ(atEdge->HitPoints(), 100) << "exactly at r: no";
    EXPECT_EQ(inside->HitPoints(), 70);
    EXPECT_EQ(above->HitPoints(), 70) << "the blast is a sphere";
    // Only the crates at 3.99 and 3 took damage, one message each.
    ASSERT_EQ(Sent(ObjectMessage::kDamage).size(), 2u);
    const auto destroyed = Sent(ObjectMessage::kDestroyed);
    ASSERT_EQ(destroyed.size(), 1u);
    // Word 2 holds the explosion number, which starts at 0 here.
    EXPECT_EQ(destroyed[0].Word(2), 0u) << "the first explosion number";
    EXPECT_FALSE(destroyed[0].guaranteed) << "a removed object's notice is not guaranteed";
}

TEST_F(GameObjectTest, AnExplosionThatStaysNeverBlastsOrRespawnsAgain)
{
    script::Role& debris = NewRole(5);
    script::Role& barrel = NewRole(10);
    barrel.destruction.emplace();
    barrel.destruction->kind = script::DestructionKind::kFragData;
    // The debris role is what the barrel spawns when it is destroyed.
    barrel.destruction->replaceRole = &debris;
    barrel.destruction->blastDamage = 3;
    barrel.destruction->blastRange = 2.0f;
    barrel.destruction->replace = false;
    // The neighbour sits 1 m away, inside the 2 m range, and takes 3 from its 100.
    GameObject* object = Make(&barrel, 4, {1, 0, 1});
    GameObject* neighbour = Make(&NewRole(100), 4, {1, 0, 2});
    object->TakeDamage(20);
    // The second blow and the Destroy call after it leave the neighbour at 97, one spawn and one
    // destroyed message: the explosion happens once.
    object->TakeDamage(20);
    object->Destroy();
    EXPECT_TRUE(object->IsAlive());
    EXPECT_EQ(neighbour->HitPoints(), 97);
    EXPECT_EQ(spawned.size(), 1u);
    const auto destroyed = Sent(ObjectMessage::kDestroyed);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_TRUE(destroyed[0].guaranteed) << "an object that stays: guaranteed";
    GameObject* replacement = ObjectRegistry::Global().Find(spawned[0]);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->Side(), 0) << "a replacement without a record of its own goes to side 0";
}

TEST_F(GameObjectTest, ChainedBlastsRunOneAfterAnotherEachOnce)
{
    // A row of barrels 1.5 m apart, each blast reaching only its neighbours.
    script::Role& barrel = NewBomb(10, 50, 2.0f);
    constexpr int kRow = 200;  // deep enough that nesting would show on the stack
    for (int i = 0; i < kRow; ++i)
        Make(&barrel, 1, {1.5f * static_cast<float>(i), 0, 0});
    // The last barrel stands at 298.5, so this one is 6.5 m beyond it and out of reach.
    GameObject* beyond = Make(&NewRole(100), 1, {1.5f * kRow + 5.0f, 0, 0});
    // 100 against strength 10 sets off the barrel with id 1; every other barrel goes through the
    // chain.
    ObjectRegistry::Global().Find(1)->TakeDamage(100);
    // Only the object beyond the row remains in the registry.
    EXPECT_EQ(ObjectRegistry::Global().Count(), 1u);
    EXPECT_EQ(beyond->HitPoints(), 100);
    const auto destroyed = Sent(ObjectMessage::kDestroyed);
    ASSERT_EQ(destroyed.size(), static_cast<size_t>(kRow));
    for (int i = 0; i < kRow; ++i)
        EXPECT_EQ(destroyed[static_cast<size_t>(i)].Word(2), static_cast<uint32_t>(i)) << "explosion numbers in order";
    // 200 explosions numbered 0 to 199 leave the event number at 200.
    EXPECT_EQ(ServerCounters::PeekEventNumber(), kRow);
}

TEST_F(GameObjectTest, ACommandFileDestructionQueuesItsFile)
{
    // A destruction that runs a command file: its name goes to commandFiles.
    script::Role& sw = NewRole(1);
    sw.destruction.emplace();
    sw.destruction->kind = script::DestructionKind::kFragScript;
    sw.destruction->name = "scripts\\open_gate.tcs";
    GameObject* object = Make(&sw, 1, {0, 0, 0});
    object->TakeDamage(5);
    ASSERT_EQ(commandFiles.size(), 1u);
    EXPECT_EQ(commandFiles[0], "scripts\\open_gate.tcs");
    // A freshly emplaced destruction record has replace off, so the switch is not removed.
    EXPECT_TRUE(object->IsAlive()) << "replace off: it stays";
    object->TakeDamage(5);
    EXPECT_EQ(commandFiles.size(), 1u) << "once only";
}

TEST_F(GameObjectTest, RemoveTwiceIsHarmlessAndIdsSixtyFourApartShareABucket)
{
    script::Role& role = NewRole();
    g_deleted = 0;
    // Ids 5, 69 and 133 lie 64 apart and share a registry bucket.
    GameObject* a = new Counted(1, &role, {0, 0, 0}, Quaternion::Identity(), 0, 5);
    GameObject* b = new Counted(1, &role, {0, 0, 0}, Quaternion::Identity(), 0, 69);
    GameObject* c = new Counted(1, &role, {0, 0, 0}, Quaternion::Identity(), 0, 133);
    b->AddRef();  // as a pass would: it lives until the pass ends
    b->Remove(true);
    // A second Remove sends no second removal message.
    b->Remove(true);
    EXPECT_EQ(Sent(ObjectMessage::kRemoved).size(), 1u);
    EXPECT_EQ(ObjectRegistry::Global().Count(), 2u);
    EXPECT_EQ(ObjectRegistry::Global().Find(5), a);
    EXPECT_EQ(ObjectRegistry::Global().Find(69), nullptr);
    EXPECT_EQ(ObjectRegistry::Global().Find(133), c);
    EXPECT_FALSE(b->IsAlive());
    // Removed but still referenced, b is not yet deleted; the Release below drops the last
    // reference.
    EXPECT_EQ(g_deleted, 0);
    b->Release();
    EXPECT_EQ(g_deleted, 1);
    const std::vector<GameObject*> order = ObjectRegistry::Global().Snapshot();
    EXPECT_EQ(order, (std::vector<GameObject*>{c, a})) << "newest first in the bucket";
}

TEST_F(GameObjectTest, SidesOutsideZeroToNineHaveNoList)
{
    script::Role& role = NewRole();
    // Sides -1, 10, 1000 and INT32_MIN all fall outside 0 to 9; Add refuses each and no list gains
    // it.
    for (int32_t side : {-1, 10, 1000, INT32_MIN}) {
        SCOPED_TRACE(side);
        GameObject* object = Make(&role, side, {0, 0, 0});
        EXPECT_FALSE(SideLists::Global().Add(*object));
        EXPECT_TRUE(SideLists::Global().Side(side).empty());
        object->Remove(false);
    }
    GameObject* listed = Make(&role, 9, {0, 0, 0});
    EXPECT_TRUE(SideLists::Global().Add(*listed));
    // A second Add of the same object is refused.
    EXPECT_FALSE(SideLists::Global().Add(*listed)) << "once";
    listed->Remove(false);
    EXPECT_TRUE(SideLists::Global().Side(9).empty()) << "the destructor unlinks it";
}

TEST_F(GameObjectTest, AMovedObjectSendsItsPlacementOnce)
{
    GameObject* object = Make(&NewRole(), 1, {0, 0, 0});
    // An object that has not moved sends no placement.
    object->Update(1000, 0.5f);
    EXPECT_TRUE(Sent(ObjectMessage::kPlacement).empty());
    object->SetPosition({1, 2, 3});
    object->Update(2000, 1.0f);
    // The second update after the move sends nothing more: a placement goes out once per move.
    object->Update(3000, 1.5f);
    const auto placements = Sent(ObjectMessage::kPlacement);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].bytes.size(), 40u);
    // Words 2 and 4 of the 40-byte placement carry the new 1 and 2.
    EXPECT_EQ(placements[0].Float(2), 1.0f);
    EXPECT_EQ(placements[0].Float(4), 2.0f);
    EXPECT_FLOAT_EQ(object->lifeTimer_, 8.5f);
}

TEST_F(GameObjectTest, UnobservedMatchesABruteForceCone)
{
    MathTables::Build();
    // Rebuilt at each trial after EmptyTables clears it, so every trial starts from the same team
    // setup.
    TeamTable::Build(4, 1, 0);
    // A fixed seed keeps the 400 trials the same on every run.
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f), turn(0.0f, 2.0f * std::numbers::pi_v<float>);
    std::uniform_int_distribution<int32_t> angle(0, 1400), side(0, 3);
    script::Role& target = NewRole();
    int seen = 0, compared = 0;
    for (int trial = 0; trial < 400; ++trial) {
        EmptyTables();
        TeamTable::Build(4, 1, 0);
        GameObject* subject = Make(&target, 1, {coord(rng), 0, coord(rng)});
        bool expected = true, nearBoundary = false;
        for (int w = 0; w < 3; ++w) {
            script::Role& role = NewRole();
            role.character->sightRange = 15.0f;
            role.character->sightAngle = angle(rng);
            const float heading = turn(rng);
            const Quaternion facing = Quaternion::FromAxisAngle({0, 1, 0}, heading);
            const int32_t watcherSide = side(rng);
            auto* watcher = new Watcher(watcherSide, &role, {coord(rng), 0, coord(rng)}, facing, 0,
                                        ObjectRegistry::Global().TakeNextId());
            // Watchers on side 0 or 1 are still made but left out of the expectation, so the test
            // holds that they do not see the subject.
            if (watcherSide == 1 || watcherSide == 0)
                continue;
            const double dx = subject->Position().x - watcher->Position().x;
            const double dz = subject->Position().z - watcher->Position().z;
            const double d2 = dx * dx + dz * dz;
            const double threshold = std::cos(role.character->sightAngle * 2.0 * std::numbers::pi / 4096.0);
            // A turn of h about y faces along (sin h, cos h) in x and z.
            const double fx = std::sin(heading), fz = std::cos(heading);
            const double cosine = (fx * dx + fz * dz) / std::sqrt(d2);
            // Trials within rounding of the cone's edge or of the 2 m and 15 m distances are
            // skipped, where float results could differ.
            if (std::abs(cosine - threshold) < 1e-3 || std::abs(d2 - 4.0) < 1e-3 || std::abs(d2 - 225.0) < 1e-2)
                nearBoundary = true;
            // A watcher sees when the distance is strictly between 2 and 15 (squares 4 and 225)
            // and the subject lies inside its cone.
            if (d2 > 4.0 && d2 < 225.0 && cosine > threshold)
                expected = false;
        }
        if (nearBoundary)
            continue;
        ++compared;
        seen += expected ? 0 : 1;
        EXPECT_EQ(subject->IsUnobserved(), expected) << "trial " << trial;
    }
    // Guards against skipping so many trials near the boundary that the comparison tests little.
    EXPECT_GT(compared, 300);
    EXPECT_GT(seen, 20) << "the cases include watchers that see";
}

} // namespace

namespace {

TEST_F(GameObjectTest, AShapedObjectTakesItsExtentAndIsHitWithinItsBounds)
{
    struct Case {
        const char* name;
        float turn;  // radians about y
        Vec3 extent;
        uint32_t aiFlags;
        float fraction;  // of a segment from x = -5 to 5 at the box's middle height
    };
    const Case cases[] = {
        {"upright", 0, {2, 2, 1}, kObjectAiTyped, 0.4f},
        {"a quarter turn", std::numbers::pi_v<float> / 2, {1, 2, 2}, 0, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script::Role& role = NewRole();
        // The box runs 2 wide, 2 high and 1 deep, with its middle height at y = -1.
        GiveBoxShape(role, {-1, -2, -0.5f}, {1, 0, 0.5f});
        GameObject* object = new GameObject(1, &role, {0, 0, 0}, Quaternion::FromAxisAngle({0, 1, 0}, c.turn),
                                            kCreateQuiet, ObjectRegistry::Global().TakeNextId());
        ASSERT_NE(object->Shape(), nullptr);
        // A quarter turn about y swaps x and z, so the extent goes from 2, 2, 1 to 1, 2, 2; the
        // radius is half the larger of x and z, 1 in both cases.
        EXPECT_NEAR(object->extent_.x, c.extent.x, 1e-4f);
        EXPECT_NEAR(object->extent_.y, c.extent.y, 1e-4f);
        EXPECT_NEAR(object->extent_.z, c.extent.z, 1e-4f);
        EXPECT_NEAR(object->radius_, 0.5f * std::max(c.extent.x, c.extent.z), 1e-4f);
        EXPECT_NEAR(object->GetAimPoint().y, -1.0f, 1e-4f);
        Ai::SetType(*object, 4, 0);
        EXPECT_EQ(object->flags_, c.aiFlags) << "flag 2 for a shaped object less than 1.2 m deep";

        CollisionHit hit;
        // The segment runs from x = -5 to 5 at y = -1: the upright box's face at x = -1 is met at
        // 4 / 10 = 0.4, the turned box's face at x = -0.5 at 4.5 / 10 = 0.45.
        EXPECT_TRUE(object->HitTestSegment(hit, {-5, -1, 0}, {10, 0, 0}, 1.0f));
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-3f);
        CollisionHit miss;
        // At y = -6 the segment passes below the box, which reaches only down to y = -2.
        EXPECT_FALSE(object->HitTestSegment(miss, {-5, -6, 0}, {10, 0, 0}, 1.0f));
        EXPECT_EQ(miss.fraction, 1.0f) << "unchanged without a hit";
        CollisionHit late;
        // The hit at 0.4 or 0.45 lies past the 0.2 maximum, so it is not reported.
        EXPECT_FALSE(object->HitTestSegment(late, {-5, -1, 0}, {10, 0, 0}, 0.2f)) << "beyond the maximum";
    }
    GameObject* bare = Make(&NewRole(), 1, {0, 0, 0});
    CollisionHit none;
    EXPECT_FALSE(bare->HitTestSegment(none, {-5, 0, 0}, {10, 0, 0}, 1.0f)) << "no shape, no hit";
    // A role without a shape leaves the extent at 1, 1, 1.
    EXPECT_EQ(bare->extent_, (Vec3{1, 1, 1}));
}

} // namespace
