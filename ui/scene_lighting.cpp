#include "ui/scene_lighting.h"

#include "Veapi/light_set.h"
#include "ui/status_window.h"

namespace SceneLighting {
namespace {

enum SharedSet { kScene = 0, kSecondaryScene = 1, kDark = 3 };

void SetEmissive(LightSet* lights, float r, float g, float b, float a)
{
    if (lights) {
        Colour c;
        c.Set(r, g, b, a);
        lights->SetEmissive(c);
    }
}

void SetGlow(int set, float level) { SetEmissive(LightSet::Global(set), level, level, level, 1.0f); }

} // namespace

void SetGame()
{
    if (LightSet* scene = LightSet::Global(kScene)) {
        // A session started again must not stack a second light.
        scene->Clear();
        Colour colour, specular;
        colour.Set(0.75f, 0.75f, 0.75f, 0.0f);
        specular.Set(0, 0, 0, 0);
        scene->AddDirectionalLight(colour, specular, {-0.35355f, -0.35355f, -0.86603f});
    }
    SetGlow(kScene, 0.25f);
    SetGlow(kSecondaryScene, 0.06f);
    SetGlow(kDark, 0.0f);
    // What the wheel and the upgrade screen draw greyed out, and their accents.
    SetEmissive(InterfaceLights::Get(InterfaceLights::kDisabled), 0.2f, 0.2f, 0.2f, 0.7f);
    SetEmissive(InterfaceLights::Get(InterfaceLights::kAccent), 0.0f, 0.4f, 0.0f, 0.6f);
}

void Clear()
{
    if (LightSet* scene = LightSet::Global(kScene))
        scene->Clear();
}

} // namespace SceneLighting
