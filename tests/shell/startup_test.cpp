// Start-up's own decisions: which display mode the key file gets, and the
// light sets with the default lighting that every start leaves behind.
#include "Veapi/light_set.h"
#include "app/fatal.h"
#include "shell/application.h"
#include "shell/engine_calls.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(StartMode, KeyFileCountsOnlyForTheDeviceItWasWrittenFor)
{
    // Two entries differ from the defaults, so the result shows whether the file's settings or the
    // defaults were chosen.
    DeviceSettings fromFile = kDefaultDeviceSettings;
    fromFile[kSettingPreferredVariant] = 1;
    fromFile[kSettingDeviceRetries] = 5;
    // The depth of 32 tells the asked mode apart from the 640x480x16 fall-back.
    const DisplayModeSettings asked{640, 480, 32, kModeWindowed};
    struct Case {
        const char* name;
        uint32_t keyFileDevice, displayDevice;
        DisplayModeSettings mode;
        DeviceSettings settings;
        bool fromKeyFile;
    };
    const Case cases[] = {
        {"matching device takes the key file over", 0x10DE0020, 0x10DE0020, asked, fromFile, true},
        {"another device falls back to 640x480x16", 0x10DE0020, 0x12340001, {640, 480, 16, kModeWindowed},
         kDefaultDeviceSettings, false},
        {"no key file (no device stored) falls back too", 0, 0x10DE0020, {640, 480, 16, kModeWindowed},
         kDefaultDeviceSettings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Application::StartMode m = Application::ChooseStartMode(c.keyFileDevice, c.displayDevice, fromFile, asked);
        EXPECT_EQ(m.mode, c.mode);
        EXPECT_EQ(m.settings, c.settings);
        EXPECT_EQ(m.fromKeyFile, c.fromKeyFile);
    }
}

// Counts every enter attempt across one case; it is reset before each row.
int g_enterCalls = 0;
int g_failures = 0; // how many of the first calls fail
// Succeeds once the call count exceeds g_failures: with 1 failure, call 1 gives 1 > 1, which is
// false, and call 2 gives 2 > 1, which is true.
bool EnterFailing() { return ++g_enterCalls > g_failures; }
std::vector<DisplayModeSettings> g_modeRequests;

struct Exited {
    int code;
};
// Throwing instead of exiting lets the test catch the fatal exit code and go on to the next row.
void ThrowExit(int code) { throw Exited{code}; }

TEST(FirstScreen, FallsBackOnceThenEnds)
{
    struct Case {
        const char* name;
        int failures;
        int calls;
        std::vector<DisplayModeSettings> requests;
        bool exits;
    };
    // Even with two failures only two tries are made and only one fall-back mode is requested
    // before the exit.
    const Case cases[] = {
        {"shown at once", 0, 1, {}, false},
        {"shown after the fall-back", 1, 2, {{640, 480, 16, kModeWindowed}}, false},
        {"never shown", 2, 2, {{640, 480, 16, kModeWindowed}}, true},
    };
    SetFatalExitHandler(ThrowExit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App::ResetDisplayMode();
        App::ModeHooks() = {};
        // Records every requested mode and reports success, so the list shows exactly which
        // fall-back was asked for.
        App::ModeHooks().setMode = [](int w, int h, int d, uint32_t f) {
            g_modeRequests.push_back({w, h, d, f});
            return 1;
        };
        App::CurrentMode() = {1024, 768, 32, kModeWindowed};
        // Set before every try; the check at the end expects it cleared whenever the first try
        // failed.
        App::PreferredVariant() = true;
        g_modeRequests.clear();
        g_enterCalls = 0;
        g_failures = c.failures;
        int code = 0;
        try {
            Application::ShowFirstScreen(EnterFailing);
        } catch (const Exited& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.exits ? Application::kExitNoFirstScreen : 0);
        EXPECT_EQ(g_enterCalls, c.calls);
        EXPECT_EQ(g_modeRequests, c.requests);
        EXPECT_EQ(App::PreferredVariant(), c.failures == 0) << "cleared before the second try";
    }
    SetFatalExitHandler(nullptr);
    App::ModeHooks() = {};
    App::ResetDisplayMode();
}

TEST(StartLighting, DefaultLightAndSixteenRendererSets)
{
    // The return value is the number of renderer sets created.
    ASSERT_EQ(EngineCalls::CreateGlobalLightSets(), EngineCalls::kRendererLightSets);
    EngineCalls::SetDefaultLighting();

    LightSet* set = EngineCalls::DefaultLightSet();
    ASSERT_NE(set, nullptr);
    // The default set is the global set at index kHandedInLightSet, not a separate object.
    EXPECT_EQ(set, LightSet::Global(EngineCalls::kHandedInLightSet));
    const gfx::Material& material = set->Material();
    EXPECT_FLOAT_EQ(material.emissive.r, 0.75f);
    EXPECT_FLOAT_EQ(material.emissive.g, 0.75f);
    EXPECT_FLOAT_EQ(material.emissive.b, 0.75f);
    EXPECT_FLOAT_EQ(material.diffuse.a, 1.0f);
    ASSERT_EQ(set->LightCount(), 1);
    const gfx::Light& light = (*set->Lights().begin())->Description();
    EXPECT_EQ(light.type, gfx::LightType::Directional);
    // Each component is about -1/√3, so the direction is a unit vector along the negative
    // diagonal.
    EXPECT_FLOAT_EQ(light.direction.x, -0.57735f);
    EXPECT_FLOAT_EQ(light.direction.y, -0.57735f);
    EXPECT_FLOAT_EQ(light.direction.z, -0.57735f);

    // Sixteen distinct sets of their own, none of them a global one.
    std::set<LightSet*> seen;
    for (int i = 0; i < EngineCalls::kRendererLightSets; ++i) {
        LightSet* s = EngineCalls::RendererLightSet(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->LightCount(), 0) << i;
        // Global indices 0 to 3 are compared, and no renderer set may be any of them.
        for (int g = 0; g < 4; ++g)
            EXPECT_NE(s, LightSet::Global(g)) << i;
        seen.insert(s);
    }
    // A set size equal to the count proves that the sixteen pointers are all distinct.
    EXPECT_EQ(seen.size(), size_t(EngineCalls::kRendererLightSets));
    // An index equal to the count is out of range and yields null.
    EXPECT_EQ(EngineCalls::RendererLightSet(EngineCalls::kRendererLightSets), nullptr);

    // Destroying the sets leaves both accessors returning null.
    EngineCalls::DestroyGlobalLightSets();
    EXPECT_EQ(EngineCalls::DefaultLightSet(), nullptr);
    EXPECT_EQ(EngineCalls::RendererLightSet(0), nullptr);
}

} // namespace
