// The level's lighting through a full saved game: the ambient colour goes as
// the first saved command line, the sun's colour and direction in the level
// state block; a load's level start makes the sun it was saved with.
#include "effect_support.h"

#include "Veapi/light_set.h"
#include "app/app_state.h"
#include "console/console.h"
#include "effects/effect_commands.h"
#include "effects/static_shadows.h"
#include "effects/effect_list.h"
#include "effects/saved_lighting.h"
#include "session/level_session.h"
#include "session/saved_game.h"
#include "support/saved_files.h"

#include <array>
#include <string>
#include <vector>

namespace {

using effecttest::EffectTest;

// The light set the sun's light source hands out; SetUp makes a fresh one before installing the
// source, and TearDown detaches the source before releasing it.
LightSet* g_lights = nullptr;

class SavedLightingTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        // The live block, the sun state and its direction are kept before any command changes
        // them, so TearDown can put each back after the test.
        savedBlock_ = LevelStateBlock::Live();
        savedSun_ = SunLight::Get();
        savedDirection_ = SunDirection();
        g_lights = new LightSet;
        SunLight::SetLightSource([] { return g_lights; });
        SunLight::ResetForLevel(nullptr);
        EffectCommands::Install();
        TextConsole::Create();
        SetAppState(AppState::Playing);
        // Hooks are emptied before SavedLighting::Install, so only what it adds takes part in the
        // saves below.
        SavedGame::GetHooks() = {};
        SavedLighting::Install();
    }
    void TearDown() override
    {
        SavedGame::GetHooks() = {};
        TextConsole::Shutdown();
        SetAppState(AppState::None);
        // The source goes before the set is released, so no later sun lookup reaches the released
        // set.
        SunLight::SetLightSource(nullptr);
        g_lights->Release();
        SunLight::Get() = savedSun_;
        SetSunDirection(savedDirection_, false);
        LevelStateBlock::Live() = savedBlock_;
        EffectTest::TearDown();
    }
    static void Run(const char* line) { TextConsole::ExecuteAtFullAccess(line); }

    // A full save of the running state, written and read back.
    static SavedGame::File SaveAndReadBack(std::vector<std::string> queued)
    {
        // An empty full save gets the live level state block and the queued lines, then the
        // installed sections add theirs; the ambient line lands in front of the queue.
        SavedGame::File file = savetest::EmptyFullSave();
        file.block = LevelStateBlock::Live();
        file.world->lines = std::move(queued);
        savetest::SaveInstalledSections(file);
        SavedGame::File back;
        // A failed round trip marks the test failed but still returns an empty File, so callers
        // assert on back.world before reading it.
        EXPECT_TRUE(savetest::WrittenAndReadBack(file, back));
        return back;
    }

    LevelStateBlock savedBlock_;
    SunLight::State savedSun_;
    Vec3 savedDirection_;
};

// The ambient colour as the light set's material holds it: emissive RGB, then diffuse alpha, so
// "AMBIENT 0 0 0 0.5" gives {0, 0, 0, 0.5}.
std::array<float, 4> Glow(const LightSet& lights)
{
    const gfx::Material& m = lights.Material();
    return {m.emissive.r, m.emissive.g, m.emissive.b, m.diffuse.a};
}

TEST_F(SavedLightingTest, TheAmbientColourIsTheFirstLineALoadRuns)
{
    struct Case {
        const char* ambient;
        std::array<float, 4> glow;
    } const cases[] = {
        {"AMBIENT 0.1 0.2 0.3", {0.1f, 0.2f, 0.3f, 1.0f}},
        {"AMBIENT 0 0 0 0.5", {0.0f, 0.0f, 0.0f, 0.5f}},
        {"AMBIENT 1 1 1", {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ambient);
        Run(c.ambient);
        // Two queued lines come back as three, the saved ambient line at index 0.
        const SavedGame::File back = SaveAndReadBack({"REAL WAIT 5", "ECHO"});
        ASSERT_TRUE(back.world);
        ASSERT_EQ(back.world->lines.size(), 3u);
        EXPECT_EQ(back.world->lines[1], "REAL WAIT 5") << "the queue follows in its order";
        EXPECT_EQ(back.world->lines[2], "ECHO");

        // The load's level glows white until the saved line runs.
        g_lights->Clear();
        // Running the saved line alone restores the glow; "AMBIENT 1 1 1" gives no alpha and comes
        // back as 1.
        Run(back.world->lines[0].c_str());
        EXPECT_EQ(Glow(*g_lights), c.glow);
    }
}

TEST_F(SavedLightingTest, TheSunComesBackFromTheLevelStateBlock)
{
    Run("SUNBRIGHTNESS 0.5 0.25 0.125 0.75");
    Run("SUNANGLE 60");
    const Vec3 direction = SunDirection();
    const SavedGame::File back = SaveAndReadBack({});
    EXPECT_EQ(back.block.sunColour, (std::array{0.5f, 0.25f, 0.125f, 0.75f}));
    EXPECT_EQ(back.block.sunDirection, (std::array{direction.x, direction.y, direction.z}));

    // Played on, then loaded: the level start of the load makes the saved sun.
    Run("SUNBRIGHTNESS 1 1 1");
    Run("SUNANGLE 10");
    // The live block takes the saved values and stands in the loading phase, as a load leaves it,
    // before the level-start hook runs.
    LevelStateBlock::Live().TakeLoaded(back.block);
    LevelStateBlock::Live().levelPhase = LevelStateBlock::kPhaseLoading;
    Effects::InstallLevelHooks();
    ASSERT_TRUE(Session::Hooks().levelScript);
    Session::Hooks().levelScript("l.tvs");
    // Hooks are emptied again so the level script does not outlive this test.
    Session::SetHooks({});
    const Light* sun = SunLight::Get().light;
    ASSERT_NE(sun, nullptr);
    const gfx::Light& d = sun->Description();
    // Only the RGB of the sun's diffuse colour is compared; the saved 0.75 alpha is not checked
    // here.
    EXPECT_EQ((std::array{d.diffuse.r, d.diffuse.g, d.diffuse.b}), (std::array{0.5f, 0.25f, 0.125f}));
    EXPECT_EQ((std::array{d.direction.x, d.direction.y, d.direction.z}),
              (std::array{direction.x, direction.y, direction.z}));
}

} // namespace
