#include "ui/vision_cones.h"

#include "Veapi/VertBuff.h"
#include "Veapi/camera.h"
#include "Veapi/light_set.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "effects/effect_builders.h"
#include "effects/effect_list.h"
#include "objects/unit.h"
#include "objects/world_object.h"
#include "script/records.h"
#include "session/client_hooks.h"
#include "ui/camera_commands.h"
#include "ui/client_objects.h"
#include "ui/hud_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace VisionCones {
namespace {

constexpr float kStepsPerRadian = 651.8986f; // 4096 / 2 pi
constexpr uint32_t kConeFlags = 0x4000000;
// A cone stands this far above the unit's feet (y grows downwards).
constexpr float kConeLift = 0.2f;
// The fan is drawn between these half-angles: a record without a sight
// angle still shows a sliver, and a fan cannot open past a straight line.
constexpr float kNarrowest = 16.0f, kWidest = 900.0f;

enum Tint { kCalm, kSearching, kCombat, kNoCone, kTints };

VeShape* g_fan = nullptr;
std::array<LightSet*, kTints> g_tints{};
// One model per unit drawn: a queued draw reads its placement when the
// queue is flushed.
std::map<uint32_t, VeObject*> g_models;

Tint TintOf(const WorldObject& object)
{
    const script::CharacterRecord* record = object.GetCharacter();
    if (record && !record->visionCone)
        return kNoCone;
    switch (object.Marks().aiState) {
    case 0: return kCalm;
    case 1: return kSearching;
    default: return kCombat;
    }
}

Hud::ConeColour TintColour(Tint tint)
{
    switch (tint) {
    case kCalm: return Hud::VisionConeColour(0, true);
    case kSearching: return Hud::VisionConeColour(1, true);
    case kCombat: return Hud::VisionConeColour(3, true);
    default: return Hud::VisionConeColour(0, false);
    }
}

// The fan (the flat triangle primitive: apex at the origin, base one unit
// ahead along z, one unit wide) and one lamp-less set per colour that glows
// in that colour.
bool Build()
{
    if (g_fan)
        return true;
    PrimitiveDesc desc;
    desc.kind = 0;
    desc.p1 = desc.p2 = 1024;
    g_fan = VeShape::FromPrimitive(desc);
    if (!g_fan)
        return false;
    for (int i = 0; i < kTints; ++i) {
        const Hud::ConeColour c = TintColour(Tint(i));
        g_tints[size_t(i)] = new LightSet;
        Colour colour;
        colour.Set(c.r, c.g, c.b, c.a);
        g_tints[size_t(i)]->SetEmissive(colour);
    }
    return true;
}

VeObject* ModelFor(const WorldObject& object)
{
    auto found = g_models.find(object.GetId());
    if (found != g_models.end())
        return found->second;
    VeObject* model = VeObject::FromShape(g_fan, true);
    g_models[object.GetId()] = model;
    return model;
}

// Models of units that are gone or no longer shown go with them.
void DropModelsExcept(const std::map<uint32_t, bool>& shown)
{
    for (auto it = g_models.begin(); it != g_models.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        it->second->Release();
        it = g_models.erase(it);
    }
}

void DrawCones(std::span<WorldObject* const> objects)
{
    std::map<uint32_t, bool> shown;
    if (!Build())
        return;
    MainCamera& camera = MainCamera::Get();
    const uint64_t now = uint64_t(std::max<int64_t>(HudView::Current().RealNow(), 0));
    for (WorldObject* object : objects) {
        if (!object || !object->TakesMotionOrders() || object->IsHidden())
            continue;
        const float length = object->GetViewRange();
        if (!(length > 0) || !std::isfinite(length))
            continue;
        const script::CharacterRecord* record = object->GetCharacter();
        const float half = std::clamp(record ? float(record->sightAngle) : 0.0f, kNarrowest, kWidest);
        VeObject* model = ModelFor(*object);
        shown[object->GetId()] = true;
        model->placement_.SetPosition(object->Position() - Vec3{0, kConeLift, 0});
        model->placement_.SetOrientation(object->Orientation());
        model->placement_.SetScale({2.0f * length * std::tan(half / kStepsPerRadian), 1.0f, length});
        model->QueueDraw(now, &camera, g_tints[size_t(TintOf(*object))],
                         DefaultMaterial::Get(DefaultMaterial::BlendedNoZWrite), 0, kConeFlags, nullptr, nullptr,
                         nullptr);
    }
    DropModelsExcept(shown);
}

int64_t Ticks(double seconds)
{
    return int64_t(std::llround(std::clamp(seconds, -86400.0, 86400.0 * 365) * double(Effects::TicksPerSecond())));
}

// One step of a sweep: the fan triangle between the last beam and this one,
// fading as the effects' line traces fade.
void DrawBeam(WorldObject& object, const Hud::SweepBeam& beam, void*)
{
    Unit* unit = ClientObjects::AsUnit(&object);
    if (!unit)
        return;
    Vec3 from, previous, to;
    unit->AdvanceSweep(beam.angle, from, previous, to);
    const Hud::ConeColour c = ColourOf(object);
    Colour colour;
    colour.Set(c.r, c.g, c.b, c.a);
    Effects::AddCursorTrace(Ticks(beam.delay), Ticks(beam.time), from, previous, to, colour);
}

// A sweep starts when the message says, but never ahead of this machine's
// clock: the first step would otherwise turn the beam backwards.
void StartSweep(WorldObject& object, float seconds)
{
    const script::CharacterRecord* record = object.GetCharacter();
    if (!record)
        return;
    const double now = HudView::Current().GameSeconds();
    const double at = std::isfinite(seconds) ? std::min(double(seconds), now) : now;
    Hud::StartVisionSweep(object, float(record->sightAngle), at);
}

} // namespace

Hud::ConeColour ColourOf(const WorldObject& object) { return TintColour(TintOf(object)); }

void Install()
{
    Hud::SetSweepDrawer(DrawBeam, nullptr);
    ClientHooks::Get().visionSweep = StartSweep;
}

void Draw(double gameSeconds)
{
    if (!CameraCommands::visionCones) {
        DropModelsExcept({});
        return;
    }
    DrawCones(HudView::Current().Objects());
    Hud::StepVisionSweeps(gameSeconds);
}

void Release()
{
    DropModelsExcept({});
    Hud::Reset();
    if (g_fan)
        g_fan->Release();
    g_fan = nullptr;
    for (LightSet*& set : g_tints) {
        if (set)
            set->Release();
        set = nullptr;
    }
}

} // namespace VisionCones
