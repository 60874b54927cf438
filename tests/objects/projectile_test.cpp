// Unit aiming (ballistic pitch, the shot's orientation and its spread) and
// the server projectile: hits, blasts, lifetimes and homing.
#include "objects/actor.h"
#include "objects/projectile.h"
#include "objects/unit_actor.h"
#include "objects/weapon_state.h"
#include "tests/objects/navigation_fixture.h"
#include "tests/objects/server_fixture.h"
#include "world/level.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// A full turn is 4096 angle steps; 1024 steps is a quarter turn, pi/2 radians.
constexpr float kRadiansPerStep = 2.0f * kPi / 4096.0f;

// ---- aiming ----

struct ArcCase {
    // v is the launch speed, dy the height difference (positive downward) and x the horizontal
    // distance.
    float v, dy, x;
};

class BallisticAim : public ::testing::TestWithParam<ArcCase> {};

TEST_P(BallisticAim, TheIntegratedPathMeetsTheTarget)
{
    const ArcCase c = GetParam();
    const float pitch = UnitAim::Pitch(c.v, c.dy, c.x, true) * kRadiansPerStep;
    ASSERT_TRUE(std::isfinite(pitch));
    // Pitch is positive downward, as y is.
    double vx = c.v * std::cos(pitch), vy = c.v * std::sin(pitch);
    double px = 0, py = 0;
    const double dt = 1e-5;
    // Each step applies half of gravity before and half after the position update; at dt = 1e-5 s
    // the path is close to the exact parabola.
    while (px < c.x) {
        px += vx * dt;
        vy += 0.5 * UnitAim::kGravity * dt;
        py += vy * dt;
        vy += 0.5 * UnitAim::kGravity * dt;
    }
    // The tolerance grows with distance: 0.02 + 0.002 * 60 = 0.14 for the 60 m row.
    EXPECT_NEAR(py, c.dy, 0.02 + 0.002 * c.x);
    EXPECT_LT(std::fabs(pitch), kPi / 4 + 1e-3f) << "the lower of the two arcs";
}

INSTANTIATE_TEST_SUITE_P(Table, BallisticAim,
                         ::testing::Values(ArcCase{20, 0, 10}, ArcCase{20, 0, 30}, ArcCase{15, -5, 12},
                                           ArcCase{15, 5, 12}, ArcCase{40, -20, 60}, ArcCase{10, 2, 4},
                                           ArcCase{30, 0, 1}));

TEST(UnitAim, NoNaNAtZeroDistanceOrSpeed)
{
    // At zero horizontal distance the answer is a quarter turn, 1024 steps, pointing straight
    // along the vertical.
    EXPECT_FLOAT_EQ(UnitAim::Pitch(20, 5, 0, true), 1024.0f);
    EXPECT_FLOAT_EQ(UnitAim::Pitch(20, -5, 0, false), -1024.0f);
    EXPECT_FLOAT_EQ(UnitAim::Pitch(20, 0, 0, true), 0.0f);
    EXPECT_TRUE(std::isfinite(UnitAim::Pitch(0, 1, 10, true)));
    // Out of reach: fired as from a zero root, still a number.
    EXPECT_TRUE(std::isfinite(UnitAim::Pitch(2, 0, 100, true)));
}

TEST(UnitAim, TheShotOrientationMatchesEigenAndLeavesTheAimByTwiceTheSpread)
{
    const float yaws[] = {0, 300, 1024, 2500, 4000};
    const float pitches[] = {0, -200, 150};
    const float spreads[] = {0, 10, 40};
    for (float yaw : yaws) {
        for (float pitch : pitches) {
            for (float s : spreads) {
                // A fixed azimuth for the spread; its direction must not change the size of the
                // deviation.
                const float a = 700;
                const Quaternion q = UnitAim::ShotOrientation(yaw, pitch, a, s);
                // The aim direction from an independent library, from the same table angles.
                const float y2 = static_cast<float>(std::lround(yaw / 2) & 0xFFF) * 2 * kRadiansPerStep;
                const float p2 = static_cast<float>(std::lround(pitch / 2)) * 2 * kRadiansPerStep;
                // Yaw about Y is applied after pitch about X, with the pitch negated, and the
                // result rotates the forward Z axis.
                const Eigen::Quaternionf aim = Eigen::AngleAxisf(y2, Eigen::Vector3f::UnitY()) *
                                               Eigen::AngleAxisf(-p2, Eigen::Vector3f::UnitX());
                const Eigen::Vector3f aimDirection = aim * Eigen::Vector3f::UnitZ();
                // Eigen's constructor takes w first, then x, y, z.
                const Eigen::Quaternionf shot(q.w, q.x, q.y, q.z);
                const Eigen::Vector3f direction = shot * Eigen::Vector3f::UnitZ();
                EXPECT_NEAR(shot.norm(), 1.0f, 1e-3f);
                // The clamp keeps acos defined when rounding pushes the dot product slightly past
                // ±1.
                const float angle = std::acos(std::clamp(aimDirection.dot(direction), -1.0f, 1.0f));
                // The deviation is twice the spread in steps: s = 40 gives 80 steps, about 0.1227
                // rad.
                EXPECT_NEAR(angle, 2 * s * kRadiansPerStep, 2e-3f) << yaw << " " << pitch << " " << s;
            }
        }
    }
}

TEST(UnitAim, SpreadStatisticsFollowTheSquaredDraw)
{
    // s = r^2 x aim, so the mean deviation is 2/3 of the aim angle (x2 for
    // the table) and the azimuth averages out.
    LockedRandom random(ServerRandom::kStartWords);
    const float aimAngle = 60;
    double sum = 0, sideways = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const float r1 = random.NextFraction(), r2 = random.NextFraction();
        // The azimuth is drawn over a full turn, and the spread is the squared fraction times 60
        // steps.
        const Quaternion q = UnitAim::ShotOrientation(0, 0, r1 * 4096, r2 * r2 * aimAngle);
        const Vec3 d = Quaternion::ZAxis(q);
        // With yaw and pitch both zero, d.z is the cosine of the deviation from the forward axis.
        sum += std::acos(std::clamp(d.z, -1.0f, 1.0f));
        sideways += d.x;
    }
    // 2 * 60 / 3 = 40 steps, about 0.0614 rad, with a 5% tolerance of about 0.0031 rad.
    const double expected = 2.0 * aimAngle / 3.0 * kRadiansPerStep;
    EXPECT_NEAR(sum / n, expected, expected * 0.05);
    EXPECT_NEAR(sideways / n, 0.0, expected * 0.05);
}

// ---- projectiles ----

class Flight : public ServerWorld {
protected:
    void SetUp() override
    {
        ServerWorld::SetUp();
        TeamTable::Build(3, 1, 0);
        shot_.projectile.emplace();
        shot_.projectile->damage = 10;
        // maxRange is a squared distance (196 is 14 m in a later test), so 400 means 20 m.
        shot_.projectile->maxRange = 400;
        body_ = &NewRole(100);
        body_->character->height = 2.0f;
        body_->character->radius = 0.5f;
    }

    Actor* Body(int32_t side, const Vec3& at, float radius = 0.5f)
    {
        // Changing body_ itself would alter every body already built on it, so a different radius
        // needs a fresh role.
        if (radius != body_->character->radius) {
            script::Role& wide = NewRole(100);
            wide.character->height = 2.0f;
            wide.character->radius = radius;
            auto* a = new UnitActor(side, &wide, at, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
            a->Activate(now, 0);
            return a;
        }
        auto* a = new UnitActor(side, body_, at, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
        a->Activate(now, 0);
        return a;
    }

    Projectile* Fire(int32_t side, const Vec3& from, const Quaternion& q, float speed, uint32_t shooter = 999,
                     uint32_t target = 0xFFFFFFFFu)
    {
        auto* p = new Projectile(side, &shot_, from, q, speed, shooter, target, ObjectRegistry::Global().TakeNextId());
        p->Activate(now, Seconds());
        return p;
    }

    // now counts microseconds; 200000 ticks is 0.2 s.
    float Seconds() const { return static_cast<float>(now) / 1e6f; }

    void Pass(uint64_t ticks)
    {
        // Every object moves and hits before any object updates. The loops walk a snapshot, and
        // objects removed during the move phase skip their update.
        now += ticks;
        ObjectRegistry::PassScope pass;
        const std::vector<GameObject*> objects = ObjectRegistry::Global().Snapshot();
        for (GameObject* o : objects)
            o->MoveAndHit(now, Seconds());
        for (GameObject* o : objects)
            if (!o->IsRemoved())
                o->Update(now, Seconds());
    }

    script::Role shot_;
    script::Role* body_ = nullptr;
};

struct RuleCase {
    const char* name;
    int32_t victimSide;
    bool victimIsShooter;
    bool blast;
    uint64_t passTicks;
    // Expected hit points after the pass, for bodies that start at 100.
    int32_t victimHitPoints, besideHitPoints, ownHitPoints;
};

class ProjectileRules : public Flight, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ProjectileRules, HitsOnlyWhatItMay)
{
    const RuleCase& c = GetParam();
    if (c.blast) {
        // 7 damage within a squared range of 9, that is 3 m.
        shot_.projectile->blastDamage = 7;
        shot_.projectile->blastRangeSquared = 9;
    }
    Actor* victim = Body(c.victimSide, {0, 0, 5});
    // Both neighbours stand about 1.12 m from the victim (1² + 0.5²), inside the blast. own shares
    // the shooter's side 1 and stays untouched in every row.
    Actor* beside = Body(2, {1, 0, 5.5f});
    Actor* own = Body(1, {-1, 0, 5.5f});
    Projectile* other = Fire(2, {0, -1, 6}, Quaternion::Identity(), 0);  // a projectile in the way
    GameObjectRef keep(other);
    // At 50 m/s a 200000-tick pass covers 10 m along z, past the victim at z = 5 and the resting
    // projectile at z = 6.
    Fire(1, {0, -1, 0}, Quaternion::Identity(), 50, c.victimIsShooter ? victim->GetId() : 999);
    Pass(c.passTicks);
    EXPECT_EQ(victim->HitPoints(), c.victimHitPoints);
    EXPECT_EQ(beside->HitPoints(), c.besideHitPoints);
    EXPECT_EQ(own->HitPoints(), c.ownHitPoints);
    EXPECT_FALSE(other->IsRemoved()) << "projectiles never hit each other";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectileRules,
    ::testing::Values(RuleCase{"DirectHit", 2, false, false, 200000, 90, 100, 100},
                      RuleCase{"OwnSidePassesThrough", 1, false, false, 200000, 100, 100, 100},
                      RuleCase{"ShooterNeverHit", 2, true, false, 200000, 100, 100, 100},
                      RuleCase{"BlastBesideTheDirectHit", 2, false, true, 200000, 90, 93, 100},
                      RuleCase{"ZeroTimeStep", 2, false, true, 0, 100, 100, 100}),
    [](const auto& row) { return std::string(row.param.name); });

// A shot that brings a box to 0 hit points, and its blast beside it: a
// role without a destructibility record stays at 0, one with a record goes.
TEST_F(Flight, ShotsAndBlastsDestroyOnlyRolesWithARecord)
{
    shot_.projectile->blastDamage = 7;
    shot_.projectile->blastRangeSquared = 9;
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "with a record" : "without a record");
        // 5 hit points: the shot's 10 empties the struck box and the blast's 7 empties the one
        // beside it.
        script::Role& box = NewRole(5);
        GiveBoxShape(box, {-1, -2, -1}, {1, 0, 1});
        if (record)
            box.destruction.emplace();
        GameObject* struck = Make(&box, 2, {0, 0, 5});
        // 2.5 m away, a squared 6.25 inside the blast's 9.
        GameObject* beside = Make(&box, 2, {2.5f, 0, 5});
        const GameObjectRef holdStruck(struck), holdBeside(beside);
        Fire(1, {0, -1, 0}, Quaternion::Identity(), 50);
        Pass(200000);
        for (GameObject* object : {struck, beside}) {
            EXPECT_EQ(object->IsRemoved(), record);
            EXPECT_EQ(object->HitPoints(), 0);
        }
        // Both boxes are removed so the next iteration starts without them.
        for (GameObject* object : {struck, beside})
            object->Remove(false);
    }
}

TEST_F(Flight, ALobbedShotMeetsAFloorAtTheParabolasTime)
{
    // A wide body's top face is a plane 2 m above the ground (y grows down).
    Body(2, {0, 0, 0}, 60.0f);
    // The top face lies at y = -2 and the shot starts at y = -10, so it falls 8 m, which gives the
    // sqrt(2 * 8 / g) below.
    shot_.projectile->gravity = true;
    const float speed = 5, height = 10;
    Fire(1, {0, -height, 0}, Quaternion::Identity(), speed);
    Pass(400000);  // a pass in flight first, so the test starts from a moving, falling shot
    Pass(3000000);
    // Message 50 must be sent exactly once, for the landing. Field 3 is checked against the fall
    // time, field 6 against the horizontal distance and field 5 against the face's height.
    ASSERT_EQ(Sent(50).size(), 1u);
    const float expected = std::sqrt(2.0f * (height - 2.0f) / Projectile::kGravity);
    EXPECT_NEAR(Sent(50)[0].Float(3), expected, 1e-3f);
    EXPECT_NEAR(Sent(50)[0].Float(6), speed * expected, 5e-3f);
    EXPECT_NEAR(Sent(50)[0].Float(5), -2.0f, 5e-3f);
}

// A plain shot flies until it hits or leaves the level box at a side or the
// bottom, however far its weapon's range; a lobbed one is timed by its range
// at its horizontal speed; one that can leave by neither (still, straight
// up), or any without a level to leave, ends at 10 s.
TEST_F(Flight, EveryShotEndsOnceItCanHitNothingMore)
{
    navtest::GridLevel grid = navtest::MakeGridLevel({"."});
    // y runs from -30 at the top to 5 at the bottom, and x and z run from -20 to 20, so a side is
    // 20 m from the launch point.
    grid.level->minimum_ = {-20, -30, -20};  // y grows downward: -30 is the top
    grid.level->maximum_ = {20, 5, 20};
    shot_.projectile->maxRange = 196;  // 14 m
    // Half of 31.17 degrees in radians, for a quaternion that rotates about x. Its horizontal
    // speed is 12 * cos(31.17°) ≈ 10.27 m/s, which gives 20 / 10.27 ≈ 1.95 s and 14 / 10.27 ≈ 1.36
    // s.
    const float pitch = 31.17f * kPi / 360.0f;
    // sqrt(0.5) is the sine and cosine of 45 degrees, so the rows below rotate a full quarter turn
    // about x, up or down.
    const float up = std::sqrt(0.5f);
    const struct {
        const char* name;
        bool level, gravity;
        Quaternion aim;
        float speed, flyingAt, goneBy, lifetime;
    } rows[] = {
        // 10.27 m/s along z: through the side at 1.95 s, long past its 14 m.
        {"plain, out at the side", true, false, {std::sin(pitch), 0, 0, std::cos(pitch)}, 12, 1.9f, 2.0f, INFINITY},
        // Straight up at 10 m/s: it can leave by no side, so it ends at 10 s.
        {"plain, straight up", true, false, {up, 0, 0, up}, 10, 9.9f, 10.1f, Projectile::kLongestFlight},
        // Straight down at 2 m/s: through the bottom, 5 m below, at 2.5 s.
        {"plain, out at the bottom", true, false, {-up, 0, 0, up}, 2, 2.4f, 2.6f, INFINITY},
        // 12 m/s aimed 31.17 degrees up lands 13 m away after 1.27 s.
        {"lobbed", true, true, {std::sin(pitch), 0, 0, std::cos(pitch)}, 12, 1.27f, 1.5f, 14.0f / 10.27f},
        {"plain, standing still", true, false, Quaternion::Identity(), 0, 9.9f, 10.1f, Projectile::kLongestFlight},
        {"plain, no level", false, false, Quaternion::Identity(), 1, 9.9f, 10.1f, INFINITY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The level is global; it is set per row and cleared after the loop so later tests see
        // none.
        Level::Current() = row.level ? grid.level.get() : nullptr;
        shot_.projectile->gravity = row.gravity;
        const uint64_t launch = now;
        // Only the end message sent by this row's shot is counted.
        const size_t ended = Sent(52).size();
        Projectile* shot = Fire(1, {0, 0, 0}, row.aim, row.speed);
        GameObjectRef keep(shot);
        if (std::isinf(row.lifetime))
            EXPECT_TRUE(std::isinf(shot->Lifetime())) << shot->Lifetime();
        else
            EXPECT_NEAR(shot->Lifetime(), row.lifetime, 0.01f);
        // Passes run in 10 ms steps until flyingAt, when the shot must still exist, and then until
        // goneBy, when it must be gone.
        while (now - launch < static_cast<uint64_t>(row.flyingAt * 1e6f))
            Pass(10000);
        EXPECT_FALSE(shot->IsRemoved());
        while (now - launch < static_cast<uint64_t>(row.goneBy * 1e6f))
            Pass(10000);
        EXPECT_TRUE(shot->IsRemoved());
        EXPECT_EQ(Sent(52).size(), ended + 1) << "a shot that misses is announced as gone";
    }
    Level::Current() = nullptr;
}

TEST_F(Flight, HomingAtATargetStraightBehindKeepsItsCourse)
{
    shot_.limit = ProjectileFlags::kHoming;
    Actor* target = Body(2, {0, 0, -10});
    // The shot starts 10 m beyond the target's aim point and flies along +z, directly away from
    // the target.
    Projectile* p = Fire(1, target->GetAimPoint() + Vec3{0, 0, 10}, Quaternion::Identity(), 20, 999,
                         target->GetId());
    GameObjectRef keep(p);
    ASSERT_EQ(p->Target(), target);
    Pass(10000);  // a blend of one half: the two directions cancel
    EXPECT_TRUE(std::isfinite(p->Velocity().x) && std::isfinite(p->Velocity().y) && std::isfinite(p->Velocity().z));
    // Speed must stay 20, so the near-zero blend of opposite directions must not be normalised
    // into NaN or zero.
    EXPECT_NEAR(p->Velocity().Length(), 20.0f, 1e-3f);
}

TEST_F(Flight, AVictimOnASquadSideAnswersTheShooter)
{
    Actor* shooter = Body(2, {0, 0, 0});
    Actor* victim = Body(1, {0, 0, 5});  // side 1 is a squad side
    // Without a weapon the victim has nothing to answer with.
    static_cast<UnitActor*>(victim)->ChangeWeapon(UnitActor::kNoWeapon);
    Fire(2, {0, -1, 1}, Quaternion::Identity(), 50, shooter->GetId());
    Pass(200000);
    EXPECT_EQ(victim->HitPoints(), 90);
    EXPECT_FALSE(victim->IsAttacking()) << "an unarmed unit does not answer";
    // missCount_ is read on the shooter, whose shot named no target.
    EXPECT_EQ(shooter->missCount_, 1) << "a hit on another than the target counts as a miss";
}

// ---- firing ----

class Firing : public Flight {
protected:
    void SetUp() override
    {
        Flight::SetUp();
        script::RecordTables::Global().Clear();
        // Weapons 0 and 1 share the same projectile role and timings: 0.25 s a round and 10 rounds
        // a magazine.
        for (int32_t weapon : {0, 1}) {
            script::WeaponEntry entry;
            entry.projectile = &shot_;
            entry.firingSpeed = 40;
            entry.roundTime = 0.25f;
            entry.reloadTime = 1;
            entry.magazineSize = entry.salvoSize = 10;
            script::RecordTables::Global().StoreWeapon(weapon, WeaponState::DefaultAmmoFor(weapon), entry);
        }
        gunner_ = &NewRole(100);
        gunner_->character->canTurn = true;
        gunner_->character->turningSpeed = 4096;
        gunner_->character->elevationAngle = 512;
        gunner_->character->height = 2.0f;
        gunner_->character->weapon = 0;
        gunner_->character->secondaryWeapon = UnitActor::kNoWeapon;
    }
    // The tables are global and are cleared again so these records do not reach other tests.
    void TearDown() override
    {
        script::RecordTables::Global().Clear();
        Flight::TearDown();
    }
    UnitActor* Gunner()
    {
        auto* unit = new UnitActor(1, gunner_, {0, 0, 0}, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
        unit->Activate(now, Seconds());
        return unit;
    }
    script::Role* gunner_ = nullptr;
};

TEST_F(Firing, WithoutAmmunitionItemsTheFirePointsTakeTurns)
{
    UnitActor* unit = Gunner();
    Actor* target = Body(2, {0, 0, 8});
    // Two fire points, 0.3 m to either side of the unit.
    unit->SetFirePoints({0.3f, -1, 0}, {-0.3f, -1, 0});
    ASSERT_TRUE(unit->AimAtObject(target, Seconds(), false, false));
    // 0.6 s at 0.25 s a round yields at least three shot messages (49).
    for (int i = 0; i < 12; ++i)
        Pass(50000);
    const std::vector<SentMessage> shots = Sent(49);
    ASSERT_GE(shots.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(shots[i].Float(6), i % 2 ? -0.3f : 0.3f, 0.01f) << "shot " << i;  // the body turns a little
    // A shot message is 60 bytes, and word 2 is the aimed target's id.
    EXPECT_EQ(shots[0].bytes.size(), 60u);
    EXPECT_EQ(shots[0].Word(2), target->GetId());
}

TEST_F(Firing, WeaponCyclingSwapsTheUnitsOwnValuesNotTheSharedRecord)
{
    // A 0.1 s cycle time lets the aimed unit switch to weapon 1 within the 0.6 s of passes.
    gunner_->character->secondaryWeapon = 1;
    gunner_->character->weaponCycleTime = 0.1f;
    gunner_->character->weaponCycleTime2 = 5.0f;
    UnitActor* unit = Gunner();
    UnitActor* twin = Gunner();
    Actor* target = Body(2, {0, 0, 8});
    unit->AimAtObject(target, Seconds(), false, false);
    for (int i = 0; i < 12; ++i)
        Pass(50000);
    EXPECT_EQ(unit->CycleWeapon(), 1);
    ASSERT_NE(unit->GetWeapon(), nullptr);
    EXPECT_EQ(unit->GetWeapon()->weaponType, 1);
    EXPECT_EQ(gunner_->character->weapon, 0) << "the character record is shared";
    // The twin was never aimed, so it has not cycled and stays on weapon 0.
    EXPECT_EQ(twin->CycleWeapon(), 0);
}

TEST_F(Firing, AReactionRunsItsCommandFileOnceAndHoldsFire)
{
    UnitActor* unit = Gunner();
    // The target takes the entry from its role when it is made.
    script::VulnerabilityEntry entry;
    entry.attacker = gunner_;
    entry.kind = script::VulnerabilityEntry::kRunCommand;
    entry.command = "alarm";
    body_->vulnerabilities.push_back(entry);
    Actor* target = Body(2, {0, 0, 8});
    // Clearing the role's list after construction must not touch the target's own copy.
    body_->vulnerabilities.clear();
    ASSERT_EQ(target->vulnerabilities_.size(), 1u);
    // The 0.2 s reaction time fits inside the 0.5 s of passes.
    target->vulnerabilities_[0].seconds = 0.2f;
    // An entry for another projectile neither acts nor times the reaction.
    script::Role& otherShot = NewRole(1);
    target->vulnerabilities_.push_back({gunner_, &otherShot, 2, 5.0f, ""});
    unit->AimAtObject(target, Seconds(), false, false);
    for (int i = 0; i < 10; ++i)
        Pass(50000);
    // Message 58 is expected exactly once, for the reaction, and the command file runs once.
    EXPECT_TRUE(Sent(49).empty()) << "an entry without a projectile role holds fire";
    ASSERT_EQ(Sent(58).size(), 1u);
    EXPECT_EQ(commandFiles, std::vector<std::string>{"alarm"});
    EXPECT_FALSE(unit->IsAttacking());
    // Aiming again after the reaction must not run the command a second time.
    unit->AimAtObject(target, Seconds(), false, false);
    for (int i = 0; i < 10; ++i)
        Pass(50000);
    EXPECT_EQ(commandFiles.size(), 1u) << "the entry forgets its command";
}

} // namespace
