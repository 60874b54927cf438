/*
 * Checks the particle system in two ways: by its counts and state after updates, and by what it
 * draws through a scene fixture. The counted side covers the random generator, the group presets,
 * the throttle on live particles, tick conversions, and how emitters run, hold, stop and die.
 * Particles keeps global state, including the tick rate, floor, wind, pool and emitters. So each
 * fixture sets the tick rate and starts the system, and shuts it down after, with Reset between
 * cases in one test. Unless a case sets another rate there is one tick a millisecond, so a 16.16
 * lifetime of 0x8000 (half a second) is 500 ticks.
 */
#include "Veapi/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Veapi/camera.h"
#include "Veapi/light_set.h"
#include "Veapi/ve_object.h"

namespace {

TEST(ParticleRandom, MatchesTheSystemAdditiveGenerator)
{
    // glibc's random_r with a 128-byte state is the same degree-31,
    // separation-3 additive generator; start both from its seeded state.
    static char buffer[128];
    random_data data;
    // initstate_r reads fields of the struct it fills, so the struct must start zeroed.
    std::memset(&data, 0, sizeof data);
    ASSERT_EQ(initstate_r(12345u, buffer, sizeof buffer, &data), 0);
    uint32_t state[ParticleRandom::kDegree];
    for (int i = 0; i < ParticleRandom::kDegree; ++i)
        state[i] = uint32_t(data.state[i]);
    // The generator takes the 31 state words plus its front and rear indices, found as the offsets
    // of glibc's fptr and rptr into the state array.
    ParticleRandom ours(state, int(data.fptr - data.state), int(data.rptr - data.state));
    for (int i = 0; i < 100000; ++i) {
        int32_t expected = 0;
        ASSERT_EQ(random_r(&data, &expected), 0);
        // random_r gives the sum shifted right by one, so Next() shifted the same way must agree
        // draw by draw across 100000 draws.
        ASSERT_EQ(int32_t(ours.Next() >> 1), expected) << "draw " << i;
    }
}

TEST(ParticleRandom, SignedFloatsStayInMinusOneToOne)
{
    ParticleRandom r;
    float low = 1, high = -1;
    for (int i = 0; i < 20000; ++i) {
        // Every draw must lie in [-1, 1), and over 20000 draws both ends must come within 0.01.
        const float f = r.NextSigned();
        ASSERT_GE(f, -1.0f);
        ASSERT_LT(f, 1.0f);
        low = std::min(low, f);
        high = std::max(high, f);
    }
    EXPECT_LT(low, -0.99f);
    EXPECT_GT(high, 0.99f);
}

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Particles::SetTickRate(1000);  // one tick a millisecond
        Particles::Startup();
        // y grows downward, so a floor at 1000 lies far below every emitter here and no particle
        // dies on it; the floor test lowers it.
        Particles::FloorHeight() = 1000.0f;
        // With no wind, only a group's own motion moves its particles.
        Particles::Wind() = {0, 0, 0};
    }
    void TearDown() override
    {
        Particles::Shutdown();
        // FloorHeight() is a reference to global state, so the raised floor is put back for tests
        // outside this fixture.
        Particles::FloorHeight() = 0.0f;
    }
    // As the tests use it, mode 0 emits until stopped, mode 1 for the time in durationOrCount, and
    // mode 2 until durationOrCount particles are made; rate is particles per second.
    static ParticleEmitterDesc Desc(int group, int mode, uint32_t amount, float rate)
    {
        ParticleEmitterDesc d;
        d.group = group;
        d.mode = mode;
        d.durationOrCount = amount;
        d.rate = rate;
        return d;
    }
};

TEST_F(ParticleSystemTest, GroupPresetsHoldTheirTableValues)
{
    // Lifetimes and spreads are 16.16 seconds: 0x28000 is 2.5 s and 15 << 16 is 15 s.
    struct Row {
        int group;
        const char* name;
        uint32_t drawMode;
        float startAlpha, sizeX, sizeY;
        int32_t lifetime, spread;
        float streak, wind;
        float accelerationY, childY;
    } rows[] = {
        {0, "smoke", 1, 128, 0.35f, 0.35f, 0x28000, 0x8000, 0, 0.6f, 0, 0},
        {1, "steam", 1, 128, 0.4f, 0.4f, 0x20000, 0x8000, 0, 1, -1, 0},
        {2, "snow", 1, 128, 0.2f, 0.2f, 15 << 16, 0, 0, 1, 9, 0},
        {3, "fire", 1, 255, 0.45f, 0.45f, 0x20000, 0x8000, 0, 0.1f, -0.7f, 0},
        {4, "shot", 1, 255, 0.15f, 0.15f, 0x4000, 0, 0, 0, 0, 0},
        {5, "explosion", 2, 255, 0.35f, 0.35f, 0x18000, 0x8000, 0, 0, 0.7f, -4},
        {6, "bigexplosion", 1, 255, 2, 2, 0x8000, 0, 0, 0, 0, 0},
        {7, nullptr, 0, 255, 0.75f, 0.75f, 0x10000, 0, 0, 0, 0, 0},
        {8, nullptr, 1, 255, 0.75f, 0.75f, 0x4CCD, 0, 0, 0, 0, 0},
        {9, "trail", 1, 255, 0.2f, 0.2f, 0x18000, 0x3333, 0, 0, 0, -8},
        {10, nullptr, 1, 255, 0.2f, 0.2f, 0x13333, 0x199A, 0, 0, 0, -8},
        {11, "rain", 0, 0, 0, 1.5f, 25 << 16, 0, 1.5f, 1, 30, 0},
        {12, "sparks", 0, 0, 1.5f, 1.5f, 10 << 16, 0x3333, 0.1f, 0.2f, 9.81f, -3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.group);
        const ParticleGroup& g = Particles::Group(r.group);
        EXPECT_EQ(g.index, r.group);
        EXPECT_EQ(g.drawMode, r.drawMode);
        EXPECT_FLOAT_EQ(g.startAlpha, r.startAlpha);
        EXPECT_FLOAT_EQ(g.sizeX, r.sizeX);
        EXPECT_FLOAT_EQ(g.sizeY, r.sizeY);
        EXPECT_EQ(g.lifetime, r.lifetime);
        EXPECT_EQ(g.lifetimeSpread, r.spread);
        // The float lifetime is the 16.16 value over 65536, so 0x18000 gives 1.5.
        EXPECT_FLOAT_EQ(g.lifetimeSeconds, float(r.lifetime) / 65536.0f);
        EXPECT_FLOAT_EQ(g.streakLength, r.streak);
        EXPECT_FLOAT_EQ(g.windResponse, r.wind);
        EXPECT_FLOAT_EQ(g.acceleration.y, r.accelerationY);
        EXPECT_FLOAT_EQ(g.childRandomVelocity.y, r.childY);
        // Per-tick motion at a millisecond tick: a x dt^2.
        EXPECT_FLOAT_EQ(g.accelerationPerTick.y, r.accelerationY * 1e-6f);
        // Groups 7, 8 and 10 have no name to look up.
        if (r.name) {
            EXPECT_EQ(Particles::GroupByName(r.name), r.group);
        }
    }
    // Lookup ignores case, and an unknown name or null gives -1.
    EXPECT_EQ(Particles::GroupByName("SMOKE"), 0);
    EXPECT_EQ(Particles::GroupByName("fog"), -1);
    EXPECT_EQ(Particles::GroupByName(nullptr), -1);
}

TEST_F(ParticleSystemTest, ThrottleFallsFromFullRateToNothing)
{
    const struct {
        int32_t live, throttle;
    } cases[] = {{0, 0x10000}, {2048, 0x10000}, {2049, 0xFFE0}, {3072, 0x8000}, {4095, 32}, {4096, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Particles::ThrottleFor(c.live), c.throttle) << c.live;
}

// Live particles held by a long-lived continuous emitter that has stopped.
void FillPool(int count)
{
    // Snow lives 15000 ticks, longer than any fill plus the 1000 ticks after it, so no filling
    // particle dies during a test.
    ParticleEmitterDesc d;
    d.group = 2;  // snow: lives 15 s
    d.mode = 2;
    d.durationOrCount = uint32_t(count);
    d.rate = 1000.0f;  // one a tick
    ParticleEmitter* e = Particles::CreateEmitter(d, {0, 0, 0});
    // An ASSERT here returns only from FillPool; the calling test carries on.
    ASSERT_NE(e, nullptr);
    // One particle a tick fills count particles in count ticks; the counted emitter then dies
    // while its particles live on.
    Particles::Update(uint32_t(count));
    ASSERT_EQ(Particles::LiveCount(), count);
}

TEST_F(ParticleSystemTest, EmissionIsThrottledPastTheLiveLimit)
{
    const struct {
        int live;
        int emitted;  // by 100 particles' worth of time
    } cases[] = {{2048, 100}, {3072, 50}, {4096, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.live);
        Particles::Reset();
        FillPool(c.live);
        // Smoke at 100 a second is one every 10 ticks. So 1000 ticks give 100 at full rate, 50 at
        // 3072 live where the throttle is half, and none at 4096.
        ParticleEmitter* e = Particles::CreateEmitter(Desc(0, 0, 0, 100.0f), {0, 0, 0});  // every 10 ticks
        Particles::Update(1000);
        EXPECT_EQ(e->ParticleCount(), c.emitted);
        // Every particle is either live or free, so the two counts always add up to the pool size.
        EXPECT_EQ(Particles::LiveCount() + Particles::FreeCount(), Particles::kPoolSize);
    }
}

TEST_F(ParticleSystemTest, CountedEmitterEmitsItsCountThenDies)
{
    // Shots at 100 a second come one every 10 ticks, and emission stops after 10.
    ParticleEmitter* e = Particles::CreateEmitter(Desc(4, 2, 10, 100.0f), {0, 0, 0});
    // 150 ticks would emit 15; the shot particles live 250 ticks.
    Particles::Update(150);
    EXPECT_EQ(e->ParticleCount(), 10);
    EXPECT_EQ(e->Mode(), ParticleEmitter::Dying);
    EXPECT_EQ(e->Flags() & ParticleEmitter::kDyingFlag, ParticleEmitter::kDyingFlag);
    // Shots live 0x4000 = 0.25 s with no spread, which is 250 ticks. The dying emitter counts that
    // down so its last particle can live out its life.
    EXPECT_EQ(e->Remaining(), 250u);  // lifetime + spread of the group
    Particles::Update(100);
    EXPECT_EQ(e->ParticleCount(), 10) << "a dying emitter emits nothing more";
    // After 100 + 149 ticks one of the 250 ticks is left and the emitter stays; two more ticks end
    // it and free every particle.
    Particles::Update(149);
    EXPECT_EQ(Particles::EmitterCount(4), 1);
    Particles::Update(2);
    EXPECT_EQ(Particles::EmitterCount(4), 0);
    EXPECT_EQ(Particles::LiveCount(), 0);
    EXPECT_EQ(Particles::FreeCount(), Particles::kPoolSize);
}

TEST_F(ParticleSystemTest, AHeldEmitterMakesNothingButLivesToEmitAgainWithoutABurst)
{
    ParticleEmitter* e = Particles::CreateEmitter(Desc(4, 0, 0, 100.0f), {0, 0, 0});  // every 10 ticks
    Particles::Update(100);
    ASSERT_EQ(e->ParticleCount(), 10);
    // Holding keeps the emitter in Continuous mode but makes nothing, so its 250-tick shots all
    // die out.
    e->SetHeld(true);
    Particles::Update(5000);  // the shot particles live 250 ticks
    EXPECT_EQ(e->ParticleCount(), 0);
    EXPECT_EQ(Particles::EmitterCount(4), 1);
    EXPECT_EQ(e->Mode(), ParticleEmitter::Continuous);
    // Once released, the emitter resumes at the normal pace: 100 ticks give 10 particles, not the
    // 500 that the held 5000 ticks would have owed.
    e->SetHeld(false);
    Particles::Update(100);
    EXPECT_EQ(e->ParticleCount(), 10) << "the held time is not owed";
}

TEST_F(ParticleSystemTest, TimedEmitterAndStopLoseTheirLightWhenDying)
{
    // Emitters with addLight put a point light into global light set 0, so the globals must exist
    // first.
    LightSet::CreateGlobals(nullptr);
    ParticleEmitterDesc d = Desc(3, 1, 500, 50.0f);
    d.addLight = true;
    ParticleEmitter* timed = Particles::CreateEmitter(d, {0, 0, 0});
    d.mode = 0;
    ParticleEmitter* continuous = Particles::CreateEmitter(d, {0, 0, 0});
    ASSERT_NE(timed->PointLight(), nullptr);
    ASSERT_NE(continuous->PointLight(), nullptr);
    EXPECT_EQ(LightSet::Global(0)->LightCount(), 2);
    // The duration of 500 has not ended by tick 400, but it has by tick 600. The emitter then dies
    // and drops its light.
    Particles::Update(400);
    EXPECT_EQ(timed->Mode(), ParticleEmitter::Timed);
    Particles::Update(200);
    EXPECT_EQ(timed->Mode(), ParticleEmitter::Dying);
    EXPECT_EQ(timed->PointLight(), nullptr);
    // Stop moves a continuous emitter straight to Dying and removes its light too, which leaves
    // the set empty.
    continuous->Stop();
    EXPECT_EQ(continuous->Mode(), ParticleEmitter::Dying);
    EXPECT_EQ(LightSet::Global(0)->LightCount(), 0);
    // Fire lives 2 s plus a spread of up to 0.5 s, which is 2500 ticks, so after this both dying
    // emitters are gone.
    Particles::Update(2500);
    EXPECT_EQ(Particles::EmitterCount(3), 0);
    LightSet::DestroyGlobals();
}

TEST_F(ParticleSystemTest, UnusableRatesAndLivesNeverDivideByZero)
{
    struct Case {
        const char* name;
        float rate;
        uint32_t life;
        int particles;  // after 100 ticks
    } cases[] = {
        {"rate 0 emits nothing", 0.0f, 0, 0},
        {"negative rate emits nothing", -5.0f, 0, 0},
        {"huge rate emits one a tick at most", 1e30f, 0, 100},
        {"life of one tick: only the newest lives", 1000.0f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Particles::Reset();
        ParticleEmitterDesc d = Desc(0, 0, 0, c.rate);
        // A life of 1 gives one-tick particles; 0 leaves the group's own lifetime.
        d.life = c.life;
        ParticleEmitter* e = Particles::CreateEmitter(d, {0, 0, 0});
        Particles::Update(100);
        EXPECT_EQ(e->ParticleCount(), c.particles);
        // Each surviving particle has a non-zero life and a finite fade per tick, so no case
        // divided by zero.
        for (const Particle* p = e->Particles(); p; p = p->next) {
            EXPECT_GT(p->life, 0u);
            EXPECT_TRUE(std::isfinite(p->alphaDecrease));
        }
    }
    // At one tick a second a shot's quarter-second life rounds to no ticks.
    Particles::SetTickRate(1);
    Particles::Reset();
    ParticleEmitter* coarse = Particles::CreateEmitter(Desc(4, 0, 0, 1.0f), {0, 0, 0});
    Particles::Update(2);
    ASSERT_EQ(coarse->ParticleCount(), 1);
    // The zero-tick life is raised to one tick, so the particle fades its full start alpha of 255
    // in that one tick.
    EXPECT_EQ(coarse->Particles()->life, 1u);
    EXPECT_FLOAT_EQ(coarse->Particles()->alphaDecrease, 255.0f);
    Particles::SetTickRate(1000);
    // EmissionPeriod gives the ticks between particles. No rate gives 0 (no emission), a huge rate
    // is held to one tick, and a tiny rate saturates at the largest uint32 instead of overflowing.
    EXPECT_EQ(EmissionPeriod(1000, 0.0f), 0u);
    EXPECT_EQ(EmissionPeriod(1000, 1e30f), 1u);
    EXPECT_EQ(EmissionPeriod(1000, 1e-30f), 0xFFFFFFFFu);
}

TEST(ParticleTicks, ConversionsSaturateInsteadOfWrapping)
{
    // Ticks are 16.16 seconds times the rate, rounded, so 0x28000 at 1000 is 2500. A product too
    // big for 32 bits saturates, and a negative time or a zero rate gives 0.
    const struct {
        int32_t seconds16, rate;
        uint32_t ticks;
    } cases[] = {
        {0x28000, 1000, 2500},
        {0x8000, 3, 2},                    // 1.5 rounds to 2
        {25 << 16, 3000000, 75000000},
        {0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFFu},  // 32767 s at a 2 GHz tick
        {-0x10000, 1000, 0},
        {0x10000, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedSecondsToTicks(c.seconds16, c.rate), c.ticks) << c.seconds16 << " at " << c.rate;
}

TEST_F(ParticleSystemTest, MovingEmitterSpreadsParticlesAlongItsPath)
{
    // A big explosion at 100 a second makes 4 particles in 40 ticks.
    ParticleEmitter* e = Particles::CreateEmitter(Desc(6, 0, 0, 100.0f), {0, 0, 0});
    e->SetPosition({10, 0, 0});
    e->SetPosition({20, 0, 0});  // one path per update: from where the last update left it
    Particles::Update(40);
    ASSERT_EQ(e->ParticleCount(), 4);
    float low = 1e9f, high = -1e9f;
    for (const Particle* p = e->Particles(); p; p = p->next) {
        low = std::min(low, p->position.x);
        high = std::max(high, p->position.x);
    }
    // The particles lie along the path from 0 to 20 rather than bunching at the final point.
    EXPECT_LT(low, 10.0f);
    EXPECT_GT(high, 15.0f);
    EXPECT_LE(high, 21.0f);
}

TEST_F(ParticleSystemTest, SpawnerMakesTimedChildrenThatRiseAndStaysPut)
{
    // As a spawner, the trail group makes child emitters instead of particles.
    ParticleEmitterDesc d = Desc(9, 0, 0, 100.0f);
    d.spawner = true;
    d.emitterVelocity = {1, 1, 1};
    ParticleEmitter* spawner = Particles::CreateEmitter(d, {5, 0, 0});
    Particles::Update(50);
    EXPECT_EQ(spawner->ParticleCount(), 0);
    // The spawner ignores its emitterVelocity and stays where it was made.
    EXPECT_EQ(spawner->Position(), Vec3(5, 0, 0));
    // 50 ticks at 100 a second make 5 children, plus the spawner itself.
    ASSERT_EQ(Particles::EmitterCount(9), 6);
    for (const ParticleEmitter* e = Particles::Group(9).emitters; e; e = e->Next()) {
        if (e == spawner)
            continue;
        EXPECT_EQ(e->Mode(), ParticleEmitter::Timed);
        EXPECT_FALSE(e->Spawner());
        // With y growing downward, the trail's childRandomVelocity.y of -8 sends children upward.
        EXPECT_LE(e->Velocity().y, 0.0f) << "children start upward";
        // Children run at most the trail lifetime: 0x18000 = 1.5 s, which is 1500 ticks.
        EXPECT_LE(e->Remaining(), 1500u);
    }
}

TEST_F(ParticleSystemTest, ParticlesBelowTheFloorDieAndLandingEmittersStop)
{
    // The floor is at 0, and the emitter starts 0.5 above it falling at 10 a second. It crosses
    // after 50 ticks, so it is still timed at tick 10 and dying by tick 110.
    Particles::FloorHeight() = 0.0f;
    ParticleEmitterDesc d = Desc(5, 1, 5000, 100.0f);
    d.emitterVelocity = {0, 10.0f, 0};  // falls: y grows downward
    ParticleEmitter* e = Particles::CreateEmitter(d, {0, -0.5f, 0});
    Particles::Update(10);
    EXPECT_EQ(e->Mode(), ParticleEmitter::Timed);
    Particles::Update(100);
    EXPECT_EQ(e->Mode(), ParticleEmitter::Dying) << "a timed emitter below the floor stops";
    // Particles that went below the floor were removed, so any left are at or above it.
    for (const Particle* p = e->Particles(); p; p = p->next)
        EXPECT_LE(p->position.y, 0.0f);
}

// The tick rate is measured at start-up and differs from run to run: what a
// second of play shows must not.
TEST_F(ParticleSystemTest, VelocitiesAreUnitsPerSecondAtAnyTickRate)
{
    // A round rate and two uneven ones must all give the same motion per second.
    for (const int32_t rate : {1000, 1882667, 3000000}) {
        Particles::SetTickRate(rate);
        Particles::Reset();
        ParticleEmitterDesc d = Desc(7, 2, 1, 1000.0f);  // a group with no drift of its own
        d.particleVelocity = {0, -3, 0};
        d.emitterVelocity = {2, 0, 0};
        ParticleEmitter* e = Particles::CreateEmitter(d, {0, 0, 0});
        // Half a second of ticks: -3 per second gives y = -1.5, and 2 per second moves the emitter
        // to x = 1.
        Particles::Update(uint32_t(rate) / 2);
        ASSERT_EQ(e->ParticleCount(), 1) << rate;
        EXPECT_NEAR(e->Particles()->position.y, -1.5f, 0.01f) << rate;
        EXPECT_NEAR(e->Position().x, 1.0f, 0.01f) << rate;
    }
}

TEST_F(ParticleSystemTest, ShutdownAndResetReturnEveryParticle)
{
    // Smoke and sparks at one a tick fill part of the pool over 300 ticks.
    Particles::CreateEmitter(Desc(0, 0, 0, 1000.0f), {0, 0, 0});
    Particles::CreateEmitter(Desc(12, 0, 0, 1000.0f), {0, 0, 0});
    Particles::Update(300);
    EXPECT_GT(Particles::LiveCount(), 0);
    EXPECT_EQ(Particles::LiveCount() + Particles::FreeCount(), Particles::kPoolSize);
    // Reset returns every particle to the free list and removes the emitters.
    Particles::Reset();
    EXPECT_EQ(Particles::LiveCount(), 0);
    EXPECT_EQ(Particles::FreeCount(), Particles::kPoolSize);
    EXPECT_EQ(Particles::EmitterCount(0) + Particles::EmitterCount(12), 0);
    EXPECT_EQ(Particles::CreateEmitter(Desc(13, 0, 0, 1.0f), {0, 0, 0}), nullptr);
}

} // namespace

// ---- On the screen -------------------------------------------------------------

#include "camera_fixture.h"

namespace {

// Every texture the scene asks for is plain white.
TextureLoader WhiteTextures()
{
    // With a target, the loader whitens the existing surface. Otherwise it makes an 8x8 ARGB
    // texture and whitens that, failing if either step fails. White textures leave a particle's
    // brightness to its alpha and fog alone.
    return [](const TextureLoadRequest& req, TextureLoadResult& res) {
        if (req.target)
            return req.target->ColourFill(0xFFFFFFFFu);
        res.surface = gfx::Texture::Create(8, 8, gfx::Argb8888(), 1);
        if (!res.surface || !res.surface->ColourFill(0xFFFFFFFFu))
            return false;
        res.width = res.height = 8;
        return true;
    };
}

class ParticleScene : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        std::filesystem::create_directories(dir_.Path() / "bitmaps");
        // The particle texture file must exist on disk; its content goes unused because the loader
        // above never reads it.
        std::ofstream(dir_.Path() / "bitmaps" / "particles.rim") << "x";
        TextureManager::SetGraphicsDirectory(dir_.Path());
        TextureManager::SetLoader(WhiteTextures());
        // Frames draw particles only through this display hook.
        Display::Hooks().drawParticles = [] { Particles::Draw(); };
    }
    void TearDown() override
    {
        // Each scene test starts the particle system itself, so the fixture stops it here.
        Particles::Shutdown();
        SceneTest::TearDown();
    }
    int Brightness(int x, int y)
    {
        const scenetest::Rgb p = Pixel(x, y);
        // This is the mean of the three channels: 0 is black and 255 is white.
        return (p.r + p.g + p.b) / 3;
    }
    void Frame()
    {
        // One frame is drawn through the fixture's camera, with particles included.
        BeginFrame(0);
        EndFrame();
    }
    displaytest::TempDir dir_;
};

TEST_F(ParticleScene, BurstAppearsAndFadesWithItsLife)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    ASSERT_TRUE(Particles::Started());
    Particles::FloorHeight() = 1000.0f;
    ParticleEmitterDesc d;
    d.group = 6;  // big explosion: additive, lives 500 ticks
    d.mode = 2;
    d.durationOrCount = 1;
    d.rate = 1000.0f;
    ASSERT_NE(Particles::CreateEmitter(d, {0, 0, 10}), nullptr);

    Frame();
    EXPECT_EQ(Brightness(160, 120), 0) << "nothing before the first update";
    Particles::Update(1);
    ASSERT_EQ(Particles::LiveCount(), 1);
    Frame();
    // A fresh particle at alpha 255 on a white texture shows above 200.
    const int fresh = Brightness(160, 120);
    EXPECT_GT(fresh, 200);
    EXPECT_EQ(Brightness(5, 5), 0) << "the burst stays near its point";
    // After 401 of 500 ticks about a fifth of the life is left. The alpha falls a fixed step a
    // tick, so it is near 255 / 5 = 51, inside 20 to 90.
    Particles::Update(400);
    Frame();
    const int old = Brightness(160, 120);
    EXPECT_GT(old, 20);
    EXPECT_LT(old, 90) << "a fifth of its life left: about a fifth of its alpha";
    // 601 ticks pass the 500-tick life, so the particle is gone and the centre turns black.
    Particles::Update(200);
    EXPECT_EQ(Particles::LiveCount(), 0);
    Frame();
    EXPECT_EQ(Brightness(160, 120), 0);
}

TEST_F(ParticleScene, MoreParticlesThanOneBufferAreDrawnInBatches)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    // 4096 quads are 16384 vertices: eight buffers' worth. Spread them over
    // a row so the last ones land on a known spot.
    ParticleEmitterDesc d;
    d.group = 7;  // no turbulence, no acceleration
    d.mode = 2;
    d.durationOrCount = 4096;
    d.rate = 1000.0f;
    // A life of 100000 ticks keeps all 4096 particles alive through the 4096-tick update.
    d.life = 100000;
    ParticleEmitter* e = Particles::CreateEmitter(d, {-6, 0, 10});
    e->SetPosition({6, 0, 10});
    // At 2048 vertices a buffer, which is 512 quads, the row takes eight draws.
    Particles::Update(4096);
    ASSERT_EQ(e->ParticleCount(), 4096);
    Frame();
    // Both ends of the row are drawn, whichever batch they fell into.
    EXPECT_GT(Brightness(160, 120), 0);
    EXPECT_GT(Brightness(110, 120), 0);
    EXPECT_GT(Brightness(210, 120), 0);
    // Nothing above the row is lit.
    EXPECT_EQ(Brightness(160, 20), 0);
}

TEST_F(ParticleScene, ParticlesStillDrawAfterTheDeviceLostItsObjects)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    ParticleEmitterDesc d;
    d.group = 6;
    d.mode = 2;
    d.durationOrCount = 1;
    d.rate = 1000.0f;
    Particles::CreateEmitter(d, {0, 0, 10});
    Particles::Update(1);
    // Dropping and restoring device objects must rebuild whatever the particle draw uses.
    Display::ReleaseDeviceObjects();
    Display::RestoreDeviceObjects();
    Frame();
    EXPECT_GT(Brightness(160, 120), 200);
}

TEST_F(ParticleScene, EmittersAreMadeOnlyWhereTheCameraSees)
{
    StartScene(320, 240);
    Particles::Startup();
    const struct {
        const char* name;
        Vec3 position;
        bool made;
    } cases[] = {
        {"ahead", {0, 0, 10}, true},
        {"near the left edge", {-12, 0, 10}, true},
        {"behind the eye", {0, 0, -10}, false},
        {"off to the right", {100, 0, 10}, false},
        {"below the screen", {0, 100, 10}, false},
        {"past the far plane", {0, 0, 500}, false},
    };
    ParticleEmitterDesc d;
    d.group = 0;
    for (const auto& c : cases)
        EXPECT_EQ(Particles::CreateEmitterIfVisible(d, c.position, camera_.get()) != nullptr, c.made) << c.name;
    EXPECT_NE(Particles::CreateEmitterIfVisible(d, {0, 0, -10}, nullptr), nullptr) << "no camera: always made";
}

// One big-explosion particle (additive, lives 500 ticks) ten metres ahead.
ParticleEmitter* OneBurstAhead()
{
    ParticleEmitterDesc d;
    d.group = 6;
    d.mode = 2;
    d.durationOrCount = 1;
    d.rate = 1000.0f;
    return Particles::CreateEmitter(d, {0, 0, 10});
}

// The game's frame queues its interface through a screen camera that sees
// the world elsewhere; the frame's particles still show where the frame's
// camera sees them, however the queue's requests fell.
TEST_F(ParticleScene, TheFramesParticlesDrawThroughTheFramesCameraAfterTheQueue)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    ASSERT_NE(OneBurstAhead(), nullptr);
    Particles::Update(1);
    Camera screen;
    screen.SetViewSize(2.0f * 320.0f / 240.0f, 2.0f);
    screen.SetNearFar(1.0f, 100.0f);
    // The screen camera sits 50 to the side of the burst.
    screen.SetPosition({50, 0, 0});
    VeObject* panel = VeObject::FromShape(nullptr, false);
    BeginFrame(0);
    // Queuing through another camera must not change the camera the frame's particles use.
    panel->QueueDraw(0, &screen, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EndFrame();
    panel->Release();
    EXPECT_GT(Brightness(160, 120), 200) << "the burst ten metres ahead of the frame's camera";
    // After the frame, the current camera is the fixture's again.
    EXPECT_EQ(Camera::Current(), camera_.get());
}

TEST_F(ParticleScene, EmittersWhoseBoxIsOutOfViewAreHidden)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    const struct {
        const char* name;
        Vec3 low, high;
        float visibility;
        bool drawn;
    } cases[] = {
        {"box around the burst", {-1, -1, 9}, {1, 1, 11}, 0.5f, true},
        {"box behind the eye", {-1, -1, -12}, {1, 1, -8}, 0.5f, false},
        {"box off to the side", {50, -1, 9}, {52, 1, 11}, 0.99609375f, false},
        {"fully visible: no test", {-1, -1, -12}, {1, 1, -8}, 1.0f, true},
    };
    // A visibility of 1 skips the box test, so even a box behind the eye is drawn. Any lower
    // value, even 0.99609375, applies the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Particles::Reset();
        ParticleEmitter* e = OneBurstAhead();
        e->SetBounds(c.low, c.high, c.visibility);
        Particles::Update(1);
        Frame();
        EXPECT_EQ(Brightness(160, 120) > 200, c.drawn);
        // Hidden mirrors the result of the box test.
        EXPECT_EQ(e->Hidden(), !c.drawn);
    }
}

// Fog fades an emitter's particles by its factor: none leaves them bright,
// half about halves them, full (or a factor that is no number) hides them.
TEST_F(ParticleScene, FogFadesAnEmittersParticlesByItsFactor)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    const struct {
        float factor;
        int low, high;
    } cases[] = {
        {-3.0f, 200, 255},
        {0.0f, 200, 255},
        {0.5f, 90, 160},
        {1.0f, 0, 0},
        {7.0f, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        Particles::Reset();
        ParticleEmitter* e = OneBurstAhead();
        e->SetFogFactor(c.factor);
        // The factor is clamped into [0, 1], and NaN becomes full fog. So a factor below 0 acts as
        // none and one above 1 as full.
        EXPECT_GE(e->FogFactor(), 0.0f);
        EXPECT_LE(e->FogFactor(), 1.0f);
        Particles::Update(1);
        Frame();
        // Half fog roughly halves the white burst, to between 90 and 160.
        const int seen = Brightness(160, 120);
        EXPECT_GE(seen, c.low);
        EXPECT_LE(seen, c.high);
    }
}

TEST_F(ParticleScene, RainDrawsStreaksAndTrailsDrawRibbons)
{
    StartScene(320, 240);
    Particles::SetTickRate(1000);
    Particles::Startup();
    Particles::FloorHeight() = 1000.0f;
    struct Probe {
        int x, y;
        bool lit;
    };
    const struct {
        const char* name;
        int group;
        Vec3 from, to;  // the emitter moves from one to the other in the update
        Vec3 velocity;  // of its particles, per tick
        std::vector<Probe> probes;
        uint32_t count, ticks;  // particles made, in an update of so many ticks
    } cases[] = {
        // A drop falling straight down streaks 1.5 units below itself.
        {"rain", 11, {0, 0, 10}, {0, 0, 10}, {0, 0.001f, 0}, {{160, 126, true}, {160, 112, false}}, 20, 20},
        // A drop made at the very end of the update has not moved yet: it
        // streaks the way it will fall, not as a dot.
        {"rain just made", 11, {0, 0, 10}, {0, 0, 10}, {0, 0, 0}, {{160, 126, true}, {160, 112, false}}, 1, 1},
        // A drop moving straight away from the eye still shows.
        {"rain seen end on", 11, {0, 0, 10}, {0, 0, 10}, {0, 0, 1}, {{160, 120, true}}, 1, 1},
        // Particles left along a path from left to right are joined up.
        {"trail", 9, {-4, 0, 10}, {4, 0, 10}, {0, 0, 0}, {{140, 120, true}, {180, 120, true}, {160, 90, false}}, 20,
         20},
        {"trail the other way", 10, {0, 4, 10}, {0, -4, 10}, {0, 0, 0}, {{160, 100, true}, {160, 140, true}}, 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Particles::Reset();
        Particles::EmissionBoxCentre() = c.from;
        Particles::EmissionBoxHalfExtent() = {0, 0, 0};
        ParticleEmitterDesc d;
        d.group = c.group;
        d.mode = 2;
        d.durationOrCount = c.count;
        d.rate = 1000.0f;
        d.particleVelocity = c.velocity;
        ParticleEmitter* e = Particles::CreateEmitter(d, c.from);
        // The emitter moves during the update, leaving particles along its path for the draw to
        // show as streaks or ribbons.
        e->SetPosition(c.to);
        Particles::Update(c.ticks);
        Frame();
        for (const Probe& p : c.probes)
            EXPECT_EQ(Brightness(p.x, p.y) > 60, p.lit) << "at " << p.x << "," << p.y;
    }
}

TEST_F(ParticleScene, ResetScalesGroupSizesToTheScreen)
{
    StartScene(640, 480);
    Particles::Startup();
    // Sizes are scaled to the 640x480 screen. X is width * sizeX / 32, so smoke gets 640 * 0.35 /
    // 32 = 7. Y is height * sizeY / 24, so rain gets 480 * 1.5 / 24 = 30.
    EXPECT_FLOAT_EQ(Particles::Group(0).screenSizeX, 640 * 0.35f / 32);
    EXPECT_FLOAT_EQ(Particles::Group(11).screenSizeY, 480 * 1.5f / 24);
}

} // namespace
