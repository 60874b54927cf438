// A scene that looks at a level from high above its middle, straight down
// (+y), over a background no level pixel has.
#pragma once

#include "Veapi/camera_fixture.h"
#include "Veapi/light_set.h"
#include "Veapi/VertBuff.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace leveltest {

class TopView : public scenetest::SceneTest {
protected:
    static constexpr uint32_t kBackground = 0xFF102030;

    static bool IsBackground(const scenetest::Rgb& c)
    {
        const scenetest::Rgb b = scenetest::Split(kBackground);
        return std::abs(c.r - b.r) <= 2 && std::abs(c.g - b.g) <= 2 && std::abs(c.b - b.b) <= 2;
    }

    // Where a world point lands on the screen; false when behind the camera
    // or off the screen.
    bool ScreenOf(const Vec3& world, int& x, int& y)
    {
        Vec3 s;
        if (!camera_->Project(world, s))
            return false;
        x = static_cast<int>(std::lround(s.x));
        y = static_cast<int>(std::lround(s.y));
        return x >= 0 && y >= 0 && x < 320 && y < 240;
    }

    // A place of the level, and whether the last frame drew over the
    // background there.
    struct Place {
        const char* name;
        Vec3 at;
        bool drawn;
    };
    void ExpectDrawn(const std::vector<Place>& places)
    {
        for (const Place& place : places) {
            SCOPED_TRACE(place.name);
            int x = 0, y = 0;
            ASSERT_TRUE(ScreenOf(place.at, x, y));
            EXPECT_EQ(!IsBackground(Pixel(x, y)), place.drawn) << x << ", " << y;
        }
    }

    // A frame begun with the camera above the middle of the sample levels
    // and the opaque material in force.
    void BeginTopFrame()
    {
        camera_->SetPosition({17.5f, -30, 10});
        camera_->SetPitch(1.5707964f);
        BeginFrame(kBackground);
        RenderMaterial::Apply(DefaultMaterial::Get(DefaultMaterial::Opaque));
    }

    // A white sun from above and to the side, applied as the light set; the
    // caller releases it.
    static LightSet* ApplyWhiteSun()
    {
        LightSet* lights = new LightSet;
        Colour white, black;
        white.Set(1, 1, 1, 1);
        black.Set(0, 0, 0, 1);
        lights->AddDirectionalLight(white, black, {0.3f, 1, 0.2f});
        lights->Apply();
        return lights;
    }
};

} // namespace leveltest
