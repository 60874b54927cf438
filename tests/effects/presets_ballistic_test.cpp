// Particle presets as one table, their fog rule, and the debris: throws,
// break-ups, bounces and explosions on the floor, and the references held.
#include <gtest/gtest.h>

#include <cmath>

#include "Veapi/ve_object.h"
#include "effect_support.h"
#include "effects/effect_maths.h"
#include "script/records.h"
#include "Veapi/hierarchy.h"
#include "loaders/environment_loader.h"
#include "loaders/hierarchy_loader.h"

#include <filesystem>

using namespace effecttest;
using ParticleEffects::Preset;

namespace {

// Each row is what Describe must give for one preset. Alpha is checked at fog 0 and at fog 127:
// the GroundBlast and ShotImpact rows fall from 0.3 to 0.15, and every other row expects the same
// alpha at both.
TEST(PresetTest, EachPresetFillsItsRow)
{
    struct Row {
        Preset preset;
        int32_t group, mode;
        uint32_t count;
        float rate, alphaAtFog0, alphaAtFog127, scale1, scale2;
    };
    const Row rows[] = {
        {Preset::Fire, 3, 2, 1, 50.0f, 1.0f, 1.0f, 0.1f, 0.0f},
        {Preset::Sparks, 12, 2, 100, 20.0f, 0.6f, 0.6f, 1.0f, 1.0f},
        {Preset::Explosion, 5, 2, 10, 25.0f, 0.5f, 0.5f, 0.3f, 0.3f},
        {Preset::GroundBlast, 6, 2, 2, 50.0f, 0.3f, 0.15f, 0.2f, 0.2f},
        {Preset::BigBurst, 6, 2, 10, 20.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {Preset::Corona, 7, 0, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {Preset::ShotImpact, 4, 2, 5, 5.0f, 0.3f, 0.15f, 1.0f, 1.0f},
        {Preset::Group8Burst, 8, 2, 1, 10.0f, 0.8f, 0.8f, 0.1f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.preset));
        const ParticleEmitterDesc d = ParticleEffects::Describe(row.preset, {0, 0, 0}, 0);
        EXPECT_EQ(d.group, row.group);
        // Every preset is expected to describe kind 5, so this check stays out of the table.
        EXPECT_EQ(d.kind, 5);
        EXPECT_EQ(d.mode, row.mode);
        // The count is compared only for mode 2 rows, so the Corona row's zero (mode 0) is never
        // checked.
        if (row.mode == 2) {
            EXPECT_EQ(d.durationOrCount, row.count);
        }
        EXPECT_FLOAT_EQ(d.rate, row.rate);
        EXPECT_NEAR(d.colour1.alpha, row.alphaAtFog0, 1e-5f);
        EXPECT_NEAR(ParticleEffects::Describe(row.preset, {0, 0, 0}, 127).colour1.alpha, row.alphaAtFog127, 1e-5f);
        EXPECT_FLOAT_EQ(d.scale1, row.scale1);
        EXPECT_FLOAT_EQ(d.scale2, row.scale2);
    }
}

class PresetSpawnTest : public EffectTest {};

// Seven presets are spawned for each fog value. Fog 0 and 253 must give all seven requests, and
// 254 and above must give only one. Fogged draws the same line for Fire at 253/254, and never fogs
// the Corona at 254.
TEST_F(PresetSpawnTest, FogAbove253StartsNothingExceptTheBurstAndCorona)
{
    // The fog value is static so the captureless reader can see each row's value as the loop
    // changes it.
    static uint32_t fog = 0;
    Effects::SetFogReader([](const Vec3&) { return fog; });
    struct Row {
        uint32_t fog;
        size_t requests;
    };
    const Row rows[] = {{0, 7}, {253, 7}, {254, 1}, {1000, 1}};
    for (const Row& row : rows) {
        fog = row.fog;
        // Requests are cleared for each row, so each count covers only this row's spawns.
        Requests().clear();
        const Vec3 p{0, 0, 0};
        ParticleEffects::SpawnFire(p);
        ParticleEffects::SpawnSparks(p);
        ParticleEffects::SpawnExplosion(p);
        ParticleEffects::SpawnGroundBlast(p);
        ParticleEffects::SpawnBigBurst(p);
        ParticleEffects::SpawnShotImpact(p);
        ParticleEffects::SpawnGroup8Burst(p);
        EXPECT_EQ(Requests().size(), row.requests) << row.fog;
    }
    EXPECT_TRUE(ParticleEffects::Fogged(Preset::Fire, 254));
    EXPECT_FALSE(ParticleEffects::Fogged(Preset::Fire, 253));
    EXPECT_FALSE(ParticleEffects::Fogged(Preset::Corona, 254));
}

class DebrisTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        // Reset for each test, so no record or role left by an earlier test changes the counts.
        BallisticObjects::ResetForLevel();
        BallisticObjects::UpdateAll(At(0));  // the first call only notes the time
    }
};

// Of the bits under mask 0x17, only 0x11 may be set on the role. The gravity factor is twice 9.81.
TEST_F(DebrisTest, ResetMakesTheDebrisRole)
{
    script::Role* role = BallisticObjects::DebrisRole();
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->flags & 0x17, 0x11);
    EXPECT_EQ(role->aiType, 4);
    EXPECT_FLOAT_EQ(BallisticObjects::GravityFactor(), 19.62f);
}

// With each frame adding g dt to the speed before moving, the position after N frames is vy0 N dt
// + g dt² (1 + 2 + … + N). For N = 100 that sum is 5050, which is the closed form on the expected
// y.
TEST_F(DebrisTest, AThrownObjectFallsAsTheClosedFormSumAndIgnoresTheFloor)
{
    FakeObject* o = FakeObject::Make();
    o->floor_ = 0.5f;
    BallisticObjects::Add(o, 2.0f, {1, -1, 0});
    const double dt = 0.02;
    const double g = 19.62;
    const double vx = 2.0, vy0 = -6.0;
    const int frames = 100;
    for (int n = 1; n <= frames; ++n)
        BallisticObjects::UpdateAll(At(n * dt));
    // Each frame adds g dt to the speed, then moves by the new speed.
    const double dtTicks = double(Ticks(dt)) / double(Effects::TicksPerSecond());
    const double y = vy0 * frames * dtTicks + g * dtTicks * dtTicks * frames * (frames + 1) / 2.0;
    const Vec3 p = o->instance_->placement_.Position();
    EXPECT_NEAR(p.x, vx * frames * dtTicks, 1e-3);
    EXPECT_NEAR(p.y, y, 1e-2);
    // Larger y is lower here, so a y past the floor's 0.5 shows that a thrown object is not
    // stopped by the floor.
    EXPECT_GT(p.y, 0.5f);  // through the floor
    EXPECT_EQ(BallisticObjects::Records().Count(), 1);
    // By five seconds the record has run out and dropped its reference, leaving only the test's
    // own, which the test then releases.
    BallisticObjects::UpdateAll(At(5.0));
    EXPECT_EQ(BallisticObjects::Records().Count(), 0);
    EXPECT_EQ(o->RefCount(), 1);
    o->Release();
}

// Downward speeds of 0.3 and 1.0 must bounce back upward at half speed. Speeds of 0.2 and 0 must
// explode, which the test sees as kAnimatedTexture set on the object, and must free the part in
// the same update.
TEST_F(DebrisTest, PartsBounceAboveAFifthAndExplodeAtOrBelowIt)
{
    struct Row {
        float downSpeed;
        bool bounces;
    };
    const Row rows[] = {{0.3f, true}, {1.0f, true}, {0.2f, false}, {0.0f, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.downSpeed);
        FakeObject* o = FakeObject::Make(1);
        o->floor_ = 0.0f;
        // One part gives two records: the body at index 0 and the part at index 1.
        BallisticObjects::BreakUp(o, 0.0f, false);
        ASSERT_EQ(BallisticObjects::Records().Count(), 2);
        BallisticObject* part = *BallisticObjects::Records().At(1);
        part->node->local_.SetPosition({0, -0.6f, 0});  // just above the box's lowest point
        part->velocity = {0, row.downSpeed, 0};
        part->spinAxis = {0, 1, 0};
        const int64_t t = FakeNow() + Ticks(0.01);
        // No gravity this frame, so the speed on reaching the floor is the row's.
        const float dt = float(Effects::TicksToSeconds(Ticks(0.01)));
        // For example, at a 0.01 s step this takes 0.1962 off the row's speed, which the update
        // then adds back.
        part->velocity.y -= dt * BallisticObjects::GravityFactor();
        BallisticObjects::UpdateAll(t);
        // Advancing the fake clock lets the update after Clear run at the time already reached.
        FakeNow() = t;
        if (row.bounces) {
            ASSERT_EQ(BallisticObjects::Records().Count(), 2);
            EXPECT_NEAR(part->velocity.y, -0.5f * row.downSpeed, 1e-4f);
            EXPECT_FALSE(o->flags_ & EffectObject::kAnimatedTexture);
        } else {
            // Exploded and freed in the same update.
            EXPECT_EQ(BallisticObjects::Records().Count(), 1);
            EXPECT_TRUE(o->flags_ & EffectObject::kAnimatedTexture);
        }
        BallisticObjects::Clear();
        BallisticObjects::UpdateAll(FakeNow());
        EXPECT_EQ(o->RefCount(), 1);
        o->Release();
    }
}

// A part dropped from a metre settles on the floor (explodes there) before
// its lifetime ends, at a smooth frame rate and at a slow one alike. Around
// 50 frames a second a step's gravity outgrows the bounce speed, so a piece
// at rest must not be taken for one still bouncing.
TEST_F(DebrisTest, ADroppedPartSettlesWhateverTheFrameRate)
{
    // The steps cluster around 0.02 s (50 frames a second), where gravity per step passes the
    // bounce speed, and also include slow 0.2 s and 0.5 s frames.
    for (double frame : {0.0125, 0.016, 0.019, 0.0199, 0.02, 0.0201, 0.021, 0.025, 0.033, 0.2, 0.5}) {
        SCOPED_TRACE(frame);
        FakeObject* o = FakeObject::Make(1);
        o->floor_ = 0.0f;
        BallisticObjects::BreakUp(o, 0.0f, false);
        ASSERT_EQ(BallisticObjects::Records().Count(), 2);
        BallisticObject* part = *BallisticObjects::Records().At(1);
        // This start is one metre higher than the bounce test's start of -0.6.
        part->node->local_.SetPosition({0, -1.6f, 0});
        part->velocity = {0, 0, 0};
        part->spinAxis = {0, 1, 0};
        const int64_t start = FakeNow();
        // The loop stops at the explosion or at 4.5 s, under the five seconds after which records
        // run out, so the flag must come from settling.
        for (int n = 1; n * frame < 4.5 && !(o->flags_ & EffectObject::kAnimatedTexture); ++n)
            BallisticObjects::UpdateAll(start + Ticks(n * frame));
        EXPECT_TRUE(o->flags_ & EffectObject::kAnimatedTexture) << "still bouncing";
        BallisticObjects::Clear();
        BallisticObjects::UpdateAll(FakeNow());
        EXPECT_EQ(o->RefCount(), 1);
        o->Release();
    }
}

// The records are one body plus each part, sub-part and exhaust dummy: for example, 2 parts and 2
// sub-parts give 5. Smoke requests appear only in the row with exhaust dummies.
TEST_F(DebrisTest, BreakUpMakesABodyAndOneRecordPerPartLevelByLevel)
{
    struct Row {
        int parts, subParts;
        bool exhaust;
        int records;
        size_t smoke;
    };
    // The dummies are nodes of the shape and fly too; each piece with a
    // dummy at or below it trails smoke (body, first part, the two dummies).
    const Row rows[] = {{0, 0, false, 1, 0}, {3, 0, false, 4, 0}, {2, 2, false, 5, 0}, {2, 0, true, 5, 4}};
    static uint32_t fog = 0;
    Effects::SetFogReader([](const Vec3&) { return fog; });
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.parts << " parts, " << row.subParts << " sub-parts");
        Requests().clear();
        FakeObject* o = FakeObject::Make(row.parts, row.subParts, row.exhaust);
        BallisticObjects::BreakUp(o, 2.0f, false);
        EXPECT_TRUE(o->brokenUp_);
        EXPECT_EQ(BallisticObjects::Records().Count(), row.records);
        EXPECT_EQ(Requests().size(), row.smoke);
        // Each record holds one reference on the object, on top of the test's own.
        EXPECT_EQ(o->RefCount(), 1 + row.records);
        for (const ParticleEmitterDesc& d : Requests())
            EXPECT_FLOAT_EQ(d.colour1.alpha, 1.0f);  // 0.3 x 254, clamped
        // Clearing alone drops every record's reference here.
        BallisticObjects::Clear();
        EXPECT_EQ(o->RefCount(), 1);
        o->Release();
    }
}

// The sample wreck breaks up as the same tree built by hand: the same
// pieces fly and the same pieces trail smoke.
TEST_F(DebrisTest, SampleWreckBreaksUpLikeItsTree)
{
    static uint32_t fog = 0;
    Effects::SetFogReader([](const Vec3&) { return fog; });
    const std::filesystem::path path = std::filesystem::path(TREVOK_SAMPLE_DATA_DIR) / "rifs" / "wreck_hierarchy.rif";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no sample data at " << path;
    std::string error;
    trevok::EnvironmentRecordPtr file = trevok::LoadEnvironmentFile(path, &error);
    ASSERT_TRUE(file) << error;
    HierarchyPtr wreck = trevok::LoadHierarchyFromChunks("Wreck", *file);
    ASSERT_TRUE(wreck);
    struct Count {
        int records;
        size_t smoke;
    };
    auto breakUp = [this](FakeObject* o) {
        Requests().clear();
        BallisticObjects::BreakUp(o, 2.0f, false);
        const Count c{BallisticObjects::Records().Count(), Requests().size()};
        BallisticObjects::Clear();
        o->Release();
        return c;
    };
    FakeObject* sample = FakeObject::Make();
    sample->instance_->Release();
    sample->instance_ = VeObject::FromHierarchy(wreck.get(), true);
    const Count fromSample = breakUp(sample);
    const Count byHand = breakUp(FakeObject::Make(2, 1, true));
    EXPECT_EQ(fromSample.records, byHand.records);
    EXPECT_EQ(fromSample.smoke, byHand.smoke);
    EXPECT_GT(fromSample.records, 3);
    EXPECT_GT(fromSample.smoke, 1u);
}

// Eight radial parts must all leave upward at speed 3. Their headings round the vertical, in
// 4096ths of a turn, must step by about an eighth (512) each, allowing up to 200 more.
TEST_F(DebrisTest, RadialPartsLeaveEvenlyRoundTheVertical)
{
    FakeObject* o = FakeObject::Make(8);
    BallisticObjects::BreakUp(o, 1.0f, true);
    ASSERT_EQ(BallisticObjects::Records().Count(), 9);
    float previous = -1;
    for (int i = 1; i < 9; ++i) {
        const BallisticObject& r = **BallisticObjects::Records().At(i);
        EXPECT_FLOAT_EQ(r.velocity.y, -3.0f);
        // This converts radians to 4096ths of a turn, and a negative angle is wrapped by adding
        // 4096.
        float angle = std::atan2(r.velocity.z, r.velocity.x) * 4096.0f / float(2 * M_PI);
        if (angle < 0)
            angle += 4096;
        if (i > 1) {
            // Adding 4096 before fmod keeps the step in [0, 4096) across the wrap: for example,
            // previous 4000 and angle 416 give 512.
            const float step = std::fmod(angle - previous + 4096.0f, 4096.0f);
            EXPECT_GE(step, 512.0f - 2.0f);
            EXPECT_LE(step, 512.0f + 200.0f);
        }
        previous = angle;
    }
    BallisticObjects::Clear();
    o->Release();
}

// 999 parts plus the body make 1000 records. Fifty updates of 0.1 s reach five seconds, by which
// every record must be gone and every reference dropped.
TEST_F(DebrisTest, AThousandPartsRunOutAfterFiveSeconds)
{
    FakeObject* o = FakeObject::Make(999);
    BallisticObjects::BreakUp(o, 2.0f, false);
    EXPECT_EQ(BallisticObjects::Records().Count(), 1000);
    for (int n = 1; n <= 50; ++n)
        BallisticObjects::UpdateAll(At(n * 0.1));
    EXPECT_EQ(BallisticObjects::Records().Count(), 0);
    EXPECT_EQ(o->RefCount(), 1);
    o->Release();
}

} // namespace
