// The lighting and effect commands run through the console's dispatcher:
// the sun's table maths, the effects each line adds and the bytes of the
// messages the server-side lines send.
#include "effect_support.h"

#include "Veapi/light_set.h"
#include "app/app_state.h"
#include "app/math_tables.h"
#include "console/command_script.h"
#include "console/console.h"
#include "console/script_messages.h"
#include "effects/effect_commands.h"
#include "effects/effect_kinds.h"
#include "effects/shadows.h"
#include "effects/static_shadows.h"
#include "session/message_sizes.h"
#include "tests/console/console_fixture.h"
#include "world/collision_polygon.h"
#include "world/level.h"

#include "shadow_test_shapes.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using effecttest::EffectTest;

// The sink lambda captures nothing, so the blocks it is given are kept in this function-local
// static, which outlives every test; SetUp clears it so each test sees only its own messages.
std::vector<std::vector<uint8_t>>& Sent()
{
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

// Read by the RunsServer lambda installed in SetUp; ServerLinesSendExactMessages sets it false to
// check that nothing is sent without a server.
bool g_server = true;
// Created in each SetUp and released in TearDown; the light-source lambda hands it to SunLight,
// and the tests read its light count and material.
LightSet* g_lights = nullptr;

// Routes outgoing script messages into Sent(), gives SunLight a fresh light set with no sun light
// yet, points the sun along +x and starts the console in the Playing state.
class EffectCommandsTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        Sent().clear();
        g_server = true;
        ScriptMessages::SetSink([](std::span<const uint8_t> block, bool) {
            Sent().emplace_back(block.begin(), block.end());
            return true;
        });
        ScriptMessages::SetRunsServer([] { return g_server; });
        g_lights = new LightSet;
        // After ResetForLevel(nullptr) there is no sun light in the set, which is why the first
        // SUNBRIGHTNESS line adds none.
        SunLight::SetLightSource([] { return g_lights; });
        SunLight::ResetForLevel(nullptr);
        SetSunDirection({1, 0, 0}, false);
        EffectCommands::Install();
        TextConsole::Create();
        // Some commands answer differently outside Playing: SUNBRIGHTNESS in MainMenu only prints
        // text 6056.
        SetAppState(AppState::Playing);
    }
    void TearDown() override
    {
        TextConsole::Shutdown();
        SetAppState(AppState::None);
        // The source is cleared before the set is released, so SunLight cannot fetch the set once
        // its reference is dropped.
        SunLight::SetLightSource(nullptr);
        g_lights->Release();
        ScriptMessages::SetSink(nullptr);
        ScriptMessages::SetRunsServer(nullptr);
        EffectTest::TearDown();
    }
    static void Run(const char* line) { TextConsole::ExecuteAtFullAccess(line); }
    static std::string Last() { return console_test::LastConsoleLine(); }
    // Sums both lists, because some kinds are kept in the late list (screen fades and laser
    // fences) and others in the world list.
    static int32_t Count(int32_t kind)
    {
        return Effects::CountKind(Effects::WorldList(), kind) + Effects::CountKind(Effects::LateList(), kind);
    }
};

// Reads four bytes at the offset in native byte order; memcpy sidesteps unaligned reads. The
// caller must keep at + 4 within the block, as nothing here checks it.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float F32At(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The direction the sun takes, from the same 4096-step tables.
Vec3 Oracle(double first, double second)
{
    // Each angle becomes a whole step of a 4096-step circle, rounded down: 45 degrees gives 512
    // steps, π/4; 120 gives floor(1365.33) = 1365 steps, about 119.97 degrees; -30 gives
    // floor(-341.33) = -342.
    const double f = std::floor(first * 4096.0 / 360.0), g = std::floor(second * 4096.0 / 360.0);
    const double a = f * 2 * M_PI / 4096, b = g * 2 * M_PI / 4096;
    // The first angle sets the height (y = sin a) and the second turns the rest about y; with the
    // first at 90, a is π/2 and the result is (0, 1, 0) whatever the second is.
    return {float(std::cos(a) * std::cos(b)), float(std::sin(a)), float(std::cos(a) * std::sin(b))};
}

// Every case expects a second angle of 120, so the test relies on ResetForLevel putting it there
// before each line.
TEST_F(EffectCommandsTest, SunAngleFollowsTheTables)
{
    struct Case {
        const char* first;
        double firstDegrees, secondDegrees;
    } const cases[] = {{"SUNANGLE 90", 90, 120}, {"SUNANGLE 0", 0, 120}, {"SUNANGLE 45", 45, 120},
                       {"SUNANGLE -30", -30, 120}, {"SUNANGLE 1e30", 0, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        SunLight::ResetForLevel(nullptr);
        Run(c.first);
        const Vec3 d = SunDirection();
        // 1e30 has no step the oracle can match, so that case checks only that the direction stays
        // finite.
        if (std::strcmp(c.first, "SUNANGLE 1e30") != 0) {
            const Vec3 want = Oracle(c.firstDegrees, c.secondDegrees);
            EXPECT_NEAR(d.x, want.x, 2e-3);
            EXPECT_NEAR(d.y, want.y, 2e-3);
            EXPECT_NEAR(d.z, want.z, 2e-3);
        }
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    }
    SunLight::ResetForLevel(nullptr);
    Run("SUNANGLE 90");
    EXPECT_NEAR(SunDirection().x, 0.0f, 1e-3);
    EXPECT_NEAR(SunDirection().y, 1.0f, 1e-3);
    EXPECT_NEAR(SunDirection().z, 0.0f, 1e-3);
}

TEST_F(EffectCommandsTest, SunAngle2RecoversTheFirstAngle)
{
    // The test expects the direction of a first angle of 60 after these two lines, and
    // RecoverFirstSunAngle to give 60 within 0.2 degrees, the width of about two table steps.
    Run("SUNANGLE 300");
    Run("SUNANGLE2 120");
    const Vec3 want = Oracle(60, 120);
    EXPECT_NEAR(SunDirection().y, want.y, 2e-3);
    EXPECT_NEAR(SunLight::RecoverFirstSunAngle(), 60.0f, 0.2f);

    // A second angle whose cosine is 0, or one smaller than the direction's
    // x, stays on the table.
    for (const char* line : {"SUNANGLE2 90", "SUNANGLE2 89.9"}) {
        SCOPED_TRACE(line);
        Run("SUNANGLE 0");
        Run(line);
        const Vec3 d = SunDirection();
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
        // Each line must leave a finite direction of unit length: no division by a zero cosine and
        // no square root of a negative number.
        EXPECT_NEAR(d.LengthSquared(), 1.0f, 1e-2);
    }
}

// The sun the level's commands set is the one every shadow mode casts
// along: a part's blob falls along it, and mode 4's static cells are turned
// to it, but not while a save is restored (the load builds them).
TEST_F(EffectCommandsTest, SunAngleTurnsTheShadowsOfEveryMode)
{
    // Y grows downwards here, so the floor at 3 lies below the part at y = 1, 2 m above it.
    constexpr float kFloorY = 3.0f;
    // A crate on the floor whose edges the level holds, and a caster whose
    // part stands 2 m above the floor at (0.5, 0.5).
    VeShape* crate = shadowtest::ShapeOf(shadowtest::Box({0, 2, 0}, {1, kFloorY, 1}));
    std::unique_ptr<ShapeInstance> tree(ShapeInstance::FromShape(crate, false));
    // Only the test's reference is dropped here; the tree built from the crate is kept in the
    // level.
    crate->Release();
    Level level(std::move(tree), Vec3(0, 0, 0), nullptr);
    // The level's maximum y is the floor height, since larger y is lower.
    level.minimum_ = {-10, -5, -10};
    level.maximum_ = {10, kFloorY, 10};
    level.floorHeight_ = kFloorY;
    Level::Current() = &level;
    StaticShadows::SetLevelScript({}, true);
    // The cells are built with the sun straight down, so each row's SUNANGLE 90 leaves them as
    // built.
    SetSunDirection({0, 1, 0}, false);
    StaticShadows::LoadOrBuild(level);
    const LevelShadowData& data = StaticShadows::DataOf(level);
    ASSERT_FALSE(data.edges.empty());
    Vec3 corners[4] = {{-10, kFloorY, -10}, {10, kFloorY, -10}, {10, kFloorY, 10}, {-10, kFloorY, 10}};
    CollisionQuad floor;
    // The quad points into corners, which must outlive it; the caster below reports this quad as
    // the polygon it stands on.
    for (int i = 0; i < 4; ++i)
        floor.vertices_[i] = &corners[i];
    // Minus y is up, so the floor faces upwards.
    floor.normal_ = {0, -1, 0};
    struct OnTheFloor : shadowtest::TestCaster {
        using TestCaster::TestCaster;
        CollisionPolygon* CurrentPolygon() const override { return polygon; }
        CollisionPolygon* polygon = nullptr;
    } caster({"Body"});
    caster.polygon = &floor;
    caster.root_->name_ = "Root";  // named, so only the part answers to its name
    const Vec3 part{0.5f, 1.0f, 0.5f};
    gfx::Matrix& placed = caster.root_->FindNode("Body")->nodeMatrix_;
    // Row 3 of the node matrix holds its translation.
    placed(3, 0) = part.x;
    placed(3, 1) = part.y;
    placed(3, 2) = part.z;
    // Where the sprite of a caster's part lies once the mode's callback ran.
    const auto blobOf = [](ShadowCaster& c, const char* name) {
        // The mode's object callback is run first, so the blobs are placed for the current sun
        // before they are read; a missing blob fails the test and yields the origin.
        Shadows::ObjectCallback()();
        for (const BlobEntry& b : c.blobs_)
            if (b.part->name_ == name)
                return b.sprite->placement_.Position();
        ADD_FAILURE() << "no blob under " << name;
        return Vec3{0, 0, 0};
    };

    // sin(π/4) ≈ 0.707 for y; with a second step of 1365, x ≈ 0.707 × -0.500 ≈ -0.353 and z ≈
    // 0.707 × 0.866 ≈ 0.612.
    const Vec3 sun = Oracle(45, 120);
    const struct {
        uint32_t mode;
        bool restoring;
        bool cellsTurn;
    } rows[] = {{0, false, false}, {1, false, false}, {2, false, false},
                {3, false, false}, {4, false, true},  {4, true, false}};
    // Only mode 4 outside a restore turns the static cells; every other row must leave them as
    // they were.
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << (row.restoring ? ", restoring" : ""));
        ShadowMode = row.mode;
        Shadows::Startup();
        Shadows::AddCaster(&caster);
        // Turning to 90 first means that SUNANGLE 45 is a real change, and gives before a known
        // state.
        Run("SUNANGLE 90");
        // The restoring flag is set only around SUNANGLE 45 and cleared at once, so later rows and
        // tests start with it off.
        CommandScript::RestoringSavedGame = row.restoring;
        // The cells' edges and where they were extruded to.
        const auto cellEdges = [&] {
            // Pairs each edge's address with its extruded end, so comparing two snapshots compares
            // both the set of edges and where they were pushed to.
            std::vector<std::pair<const ShadowEdge*, Vec3>> out;
            for (const ShadowCell& cell : data.cells)
                for (const ShadowEdge* e : cell.edges)
                    out.emplace_back(e, e->extrudedA);
            return out;
        };
        const auto before = cellEdges();
        Run("SUNANGLE 45");
        CommandScript::RestoringSavedGame = false;
        EXPECT_NEAR(SunDirection().x, sun.x, 2e-3);
        EXPECT_NEAR(SunDirection().y, sun.y, 2e-3);
        EXPECT_NEAR(SunDirection().z, sun.z, 2e-3);
        if (row.mode == 2) {
            // 2 m down along the sun, lifted 3 cm off the floor.
            const float reach = (kFloorY - part.y) / sun.y;
            const Vec3 blob = blobOf(caster, "Body");
            EXPECT_NEAR(blob.x, part.x + sun.x * reach, 1e-2);
            EXPECT_NEAR(blob.z, part.z + sun.z * reach, 1e-2);
            EXPECT_NEAR(blob.y, kFloorY - 0.03f, 1e-3);
        }
        // Cells turned to the sun hold the edges it makes silhouettes,
        // extruded along it; others stay as SUNANGLE 90 left them.
        const auto after = cellEdges();
        if (row.cellsTurn) {
            EXPECT_NE(after, before);
            ASSERT_FALSE(after.empty());
            // An edge's first end, carried along the sun to the floor.
            const auto onFloor = [&](const Vec3& end) { return end + sun * ((kFloorY - end.y) / sun.y); };
            // The minimum over both ends accepts an extrusion of either end, within 1 cm (1e-4
            // squared).
            for (const auto& [e, extruded] : after)
                EXPECT_LT(std::min((extruded - onFloor(e->a)).LengthSquared(),
                                   (extruded - onFloor(e->b)).LengthSquared()),
                          1e-4f);
        } else {
            EXPECT_EQ(after, before);
        }
        // Each row removes the caster and shuts the shadows down, so the next mode starts from a
        // clean Startup.
        Shadows::RemoveCaster(&caster);
        Shadows::Shutdown();
    }
    // Puts back the globals the test changed; the level is a local, so Current must not keep
    // pointing at it.
    ShadowMode = 0;
    StaticShadows::SetLevelScript({});
    Level::Current() = nullptr;
}

TEST_F(EffectCommandsTest, SunBrightnessReplacesOnlyAnExistingLight)
{
    // No sun light exists yet, so the colour is stored (with alpha 1) and none is added to the
    // set.
    Run("SUNBRIGHTNESS 0.5 0.25 0.125");
    EXPECT_EQ(g_lights->LightCount(), 0);
    EXPECT_FLOAT_EQ(SunLight::Get().colour.green, 0.25f);
    EXPECT_FLOAT_EQ(SunLight::Get().colour.alpha, 1.0f);

    Colour white;
    // The light added here becomes the sun; the next SUNBRIGHTNESS and SUNANGLE must replace or
    // turn it, keeping the count at 1.
    SunLight::ResetForLevel(g_lights->AddDirectionalLight(white, white, {1, 0, 0}));
    Run("SUNBRIGHTNESS 1 0 0");
    EXPECT_EQ(g_lights->LightCount(), 1);
    Run("SUNANGLE 90");
    EXPECT_EQ(g_lights->LightCount(), 1);
    ASSERT_NE(SunLight::Get().light, nullptr);

    SetAppState(AppState::MainMenu);
    Run("SUNBRIGHTNESS 1 1 1");
    // Outside Playing the command only prints string 6056.
    EXPECT_EQ(Last(), TextConsole::Text(6056));
}

TEST_F(EffectCommandsTest, EffectLinesAddTheirRecords)
{
    struct Case {
        const char* line;
        int32_t kind;
        int32_t count;
    } const cases[] = {
        {"RAY 1 2 3", EffectKind::LightRay, 1},
        {"RAY", EffectKind::LightRay, 0}, // no cursor ground: string 6057
        {"RING 0 0 0 8 1 4", EffectKind::Ring, 1},
        {"BASIN 0 0 0", EffectKind::Basin, 1},
        {"WATER", EffectKind::Liquid, 1},
        {"LAVA 2 0 0 0 10 0 10 1 OFF", EffectKind::Liquid, 1},
        {"FADE TO BLACK 2 5", EffectKind::ScreenFade, 1},
        {"FADE FROM BLACK", EffectKind::ScreenFade, 1},
        {"ELECTRICITY 0 0 0 5 0 0 20", EffectKind::Electricity, 1},
        {"ELECTRICITY 0 0 0", EffectKind::Electricity, 0},
        {"LASER FENCE 0 0 0 4 0 0", EffectKind::LaserFence, 1},
        {"SPOTLIGHT 3 4 5", EffectKind::Spotlight, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared before each line, so the count is only what that line added; the rows expecting
        // 0 check that RAY with no ground and ELECTRICITY with too few arguments add nothing.
        Effects::ClearAll();
        Run(c.line);
        EXPECT_EQ(Count(c.kind), c.count);
    }
}

TEST_F(EffectCommandsTest, ArgumentsReachTheRecords)
{
    Run("FADE TO BLACK 2 5");
    const EffectRecord* fade = Effects::FindFirst(Effects::LateList(), EffectKind::ScreenFade);
    ASSERT_NE(fade, nullptr);
    // Seconds given on the line become ticks: a hold of 2 s, and a span from timeA to timeB of 5
    // s.
    EXPECT_EQ(fade->hold, Effects::SecondsToTicks(2));
    EXPECT_EQ(fade->timeB - fade->timeA, uint64_t(Effects::SecondsToTicks(5)));
    EXPECT_FLOAT_EQ(fade->colourB.alpha, 1.0f);

    Run("ELECTRICITY 0 0 0 5 0 0 20");
    const EffectRecord* bolt = Effects::FindFirst(Effects::WorldList(), EffectKind::Electricity);
    ASSERT_NE(bolt, nullptr);
    EXPECT_FLOAT_EQ(bolt->size, 2.0f); // decimetres to metres

    // The count of three includes the bolt that ELECTRICITY added above; LIGHTNING OFF is expected
    // to leave no bolt at all, that one too.
    Run("LIGHTNING ON");
    Run("LIGHTNING ON");
    EXPECT_EQ(Count(EffectKind::Electricity), 3);
    Run("LIGHTNING OFF");
    EXPECT_EQ(Count(EffectKind::Electricity), 0);
}

TEST_F(EffectCommandsTest, ParticleTypes)
{
    struct Case {
        const char* word;
        int type;
    } const cases[] = {{"explosion", 5}, {"BIGEXPLOSION", 6}, {"smoke", 0}, {"steam", 1}, {"trail", 9},
                       {"snow", 2},      {"Rain", 11},        {"shot", 4},  {"fire", 3},  {"sparks", 12},
                       {"blast", 5},     {"", 5}};
    // Console lines are cleared before each word, so Last() afterwards holds only what the final,
    // empty word printed; an unknown word falls back to type 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TextConsole::Get().lines.clear();
        EXPECT_EQ(ParseParticleType(c.word), c.type);
    }
    EXPECT_EQ(Last(), "Invalid particle type specified.");

    // Static, so the capture-less lambda given to particleTester can write them; the hook is
    // cleared straight after use.
    static Vec3 shownAt;
    static int shown = -1;
    EffectCommands::particleTester = [](const Vec3& at, int type) { shownAt = at, shown = type; };
    Run("PARTICLE TESTER 1 2 3 blast");
    EffectCommands::particleTester = nullptr;
    EXPECT_EQ(shown, 5);
    EXPECT_FLOAT_EQ(shownAt.z, 3.0f);
}

TEST_F(EffectCommandsTest, ServerLinesSendExactMessages)
{
    struct Case {
        const char* line;
        uint32_t type;
        size_t size;
        float firstX;
    } const cases[] = {
        {"ADD LIGHT 1 2 3 0.5 0.25 1", 125, 40, 1},
        {"ADD BLINKING LIGHT 1 2 3 1 0 0 0 0 1 2", 126, 68, 1},
        {"AIRSTRIKE 0 0 0 10 0 10", 127, 28, 0},
    };
    // Each line must send exactly one block, its type as the first 32-bit word and its first x as
    // the float at byte 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Sent().clear();
        Run(c.line);
        ASSERT_EQ(Sent().size(), 1u);
        const auto& b = Sent()[0];
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(U32At(b, 0), c.type);
        // Fits checks the block's size against the size table for messages to the client.
        EXPECT_TRUE(MessageSizes::Fits(MessageSizes::Direction::kToClient, b));
        EXPECT_FLOAT_EQ(F32At(b, 4), c.firstX);
    }
    // Colour: packed word, then the floats, alpha 1 and the float flag.
    Sent().clear();
    // Layout of the 40-byte light message: type at 0, position at 4 to 15, packed colour at 16,
    // red, green and blue floats at 20, 24 and 28, alpha at 32 and the flag at 36.
    Run("ADD LIGHT 1 2 3 0.5 0.25 1");
    const auto& light = Sent().at(0);
    EXPECT_FLOAT_EQ(F32At(light, 20), 0.5f);
    EXPECT_FLOAT_EQ(F32At(light, 24), 0.25f);
    EXPECT_FLOAT_EQ(F32At(light, 32), 1.0f);
    EXPECT_EQ(U32At(light, 36), Colour::kFloatValid);
    Sent().clear();
    Run("ADD BLINKING LIGHT 1 2 3 1 0 0 0 0 1");
    // Leaving out the last argument must still fill byte 64, the period, with 1.
    EXPECT_FLOAT_EQ(F32At(Sent().at(0), 64), 1.0f); // the period's default

    // Without a server nothing is read or sent.
    g_server = false;
    // With RunsServer false the same lines must send nothing at all.
    Sent().clear();
    for (const Case& c : cases)
        Run(c.line);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EffectCommandsTest, AmbientWorksInAnyState)
{
    // Unlike SUNBRIGHTNESS, AMBIENT still sets the material outside Playing.
    SetAppState(AppState::MainMenu);
    Run("AMBIENT 0.25 0.5 0.75");
    EXPECT_FLOAT_EQ(g_lights->Material().emissive.g, 0.5f);
}

} // namespace
