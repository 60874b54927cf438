/*
 * Keeps sets of device lights plus one material, and tracks in g_current which set the device was
 * last given. Apply writes a set's lights into the top light slots, switches the lower slots off,
 * sets the material and makes the set current. Any change to a light, or to the list of the
 * current set or of global set 0, clears g_current, so the set no longer counts as applied.
 * Material-only edits (SetEmissive, SetAlpha) go straight to the device when their set is current.
 * Four global sets are made and released together; the third is handed in by the caller.
 */
#include "Veapi/light_set.h"

#include "Veapi/ve3d.h"

namespace {

// The set last written to the device by Apply; null whenever the device state may no longer match
// a set.
LightSet* g_current = nullptr;
// Indexed by Global. Slot 0 is also the set that particle emitters add their lights to, and
// ListChanged treats it specially.
LightSet* g_globals[4] = {};

gfx::ColourF ToColourF(Colour c)
{
    // Fills the float channels from the packed form only when they are not already valid. The
    // change is made on the by-value copy, so the caller's colour is untouched.
    if (!(c.flags & Colour::kFloatValid))
        c.Unpack();
    return {c.red, c.green, c.blue, c.alpha};
}

const Colour& WhiteColour()
{
    // Built once on first use through Set, so every caller gets the same object.
    static const Colour white = [] {
        Colour c;
        c.Set(1, 1, 1, 1);
        return c;
    }();
    return white;
}

} // namespace

const Colour& DefaultLightAmbient()
{
    return WhiteColour();
}

void Light::SetPosition(float x, float y, float z)
{
    desc_.position = {x, y, z};
    // The light may belong to any set, so whichever set is current is marked stale.
    LightSet::LightsChanged();
}

void Light::SetPosition(const Vec3& position)
{
    Light::SetPosition(position.x, position.y, position.z);
}

void Light::SetSpecular(float r, float g, float b, float a)
{
    desc_.specular = {r, g, b, a};
    LightSet::LightsChanged();
}

void Light::Enable(uint32_t index) const
{
    if (gfx::Device* dev = Display::Device()) {
        // Writes the description to slot index and switches that slot on; with no device nothing
        // happens.
        dev->SetLight(index, desc_);
        dev->LightEnable(index, true);
    }
}

LightSet::LightSet()
{
    // White diffuse and specular with no ambient or emissive, until SetEmissive, SetAlpha or Clear
    // change them.
    material_.diffuse = {1, 1, 1, 1};
    material_.ambient = {0, 0, 0, 0};
    material_.specular = {1, 1, 1, 1};
    material_.emissive = {0, 0, 0, 0};
}

LightSet::~LightSet()
{
    for (Light* l : lights_)
        delete l;
    lights_.Clear();
    // Keeps g_current from pointing at a freed set.
    if (g_current == this)
        g_current = nullptr;
}

uint32_t LightSet::MaxLights()
{
    const uint32_t n = Display::Caps().maxActiveLights;
    // A device reporting zero active lights is treated as having 8.
    return n == 0 ? 8u : n;
}

LightSet* LightSet::Current()
{
    return g_current;
}

void LightSet::ForgetCurrent()
{
    g_current = nullptr;
}

void LightSet::LightsChanged()
{
    // Static: the changed light's owner is not known, so the current set is cleared whatever it
    // is.
    g_current = nullptr;
}

void LightSet::ListChanged()
{
    // Clears the current set when this set is current, or when this is global set 0 even if
    // another set is current.
    if (g_current == this || this == g_globals[0])
        g_current = nullptr;
}

void LightSet::Apply()
{
    gfx::Device* dev = Display::Device();
    if (!dev)
        return;
    const uint32_t n = MaxLights();
    // Example with 8 slots and 3 lights: they take slots 7, 6 and 5, and slots 0 to 4 are switched
    // off. Lights past the slot count are left out.
    uint32_t next = n;  // indices handed out from the top
    for (Light* l : lights_) {
        if (next == 0)
            break;
        --next;
        l->Enable(next);
    }
    // next is now the lowest slot in use, so this loop covers every slot below the set's lights.
    for (uint32_t i = 0; i < next; ++i)
        dev->LightEnable(i, false);
    dev->SetMaterial(material_);
    g_current = this;
}

void LightSet::DisableLights()
{
    gfx::Device* dev = Display::Device();
    if (!dev)
        return;
    // Counts down from MaxLights() - 1 to 0; the post-decrement test stops before the unsigned
    // index wraps.
    for (uint32_t i = MaxLights(); i-- > 0;)
        dev->LightEnable(i, false);
}

void LightSet::OnDrawBounds(const Vec3&, const Vec3&) {}

Light* LightSet::AddLight(const gfx::Light& description)
{
    const uint32_t n = MaxLights();
    // A full set refuses the light and returns null, and no Light is made.
    if (uint32_t(count_) >= n)
        return nullptr;
    Light* light = new Light(description);
    lights_.PushBack(light);
    ++count_;
    // The light takes the index Apply would give it (the k-th light, from
    // zero, gets n - 1 - k), so the next Apply leaves it where it is.
    if (g_current == this && uint32_t(count_) <= n)
        light->Enable(n - uint32_t(count_));
    else
        ListChanged();
    return light;
}

void LightSet::RemoveLight(Light* light)
{
    // A null light, or one not in this set, is ignored and not deleted.
    if (!light || !lights_.Remove(light))
        return;
    --count_;
    delete light;
    // The device still has the light on: the next draw applies the set anew.
    ListChanged();
}

namespace {

// A light at a point that fades over its range: a point light, or a spot
// before its cone is set (a spot fades like a point light).
gfx::Light RangedLight(gfx::LightType type, const Colour& colour, const Colour& specular, const Vec3& position,
                       float range)
{
    gfx::Light d;
    d.type = type;
    d.diffuse = ToColourF(colour);
    d.specular = ToColourF(specular);
    d.ambient = ToColourF(DefaultLightAmbient());
    d.position = {position.x, position.y, position.z};
    d.range = range;
    d.falloff = 1.0f;
    // Example with range 10: the attenuation terms are 0.96, 0.02 and 0.06.
    d.attenuation0 = 0.96f;
    // A range of zero would divide by zero: such a light keeps only its constant term.
    d.attenuation1 = range > 0 ? 0.2f / range : 0.0f;
    d.attenuation2 = range > 0 ? 6.0f / (range * range) : 0.0f;
    return d;
}

} // namespace

Light* LightSet::AddPointLight(const Colour& colour, const Colour& specular, const Vec3& position, float range)
{
    return AddLight(RangedLight(gfx::LightType::Point, colour, specular, position, range));
}

Light* LightSet::AddSpotLight(const Colour& colour, const Colour& specular, const Vec3& position,
                              const Vec3& direction, float range)
{
    gfx::Light d = RangedLight(gfx::LightType::Spot, colour, specular, position, range);
    d.direction = {direction.x, direction.y, direction.z};
    d.theta = 0.1f;
    d.phi = 0.2f;
    return AddLight(d);
}

Light* LightSet::AddDirectionalLight(const Colour& colour, const Colour& specular, const Vec3& direction)
{
    gfx::Light d;
    d.type = gfx::LightType::Directional;
    d.diffuse = ToColourF(colour);
    d.specular = ToColourF(specular);
    d.ambient = ToColourF(DefaultLightAmbient());
    d.direction = {direction.x, direction.y, direction.z};
    return AddLight(d);
}

void LightSet::Clear()
{
    for (Light* l : lights_)
        delete l;
    lights_.Clear();
    count_ = 0;
    // Emissive is set to white, keeping its alpha, rather than back to the constructor's black.
    material_.emissive = {1, 1, 1, material_.emissive.a};
    // The device still has the lights on and the old material.
    ListChanged();
}

void LightSet::SetEmissive(Colour colour)
{
    // Works on the by-value copy, so the caller's colour keeps its flags.
    if (!(colour.flags & Colour::kFloatValid)) {
        colour.Unpack();
        colour.flags |= Colour::kFloatValid;
    }
    material_.emissive = {colour.red, colour.green, colour.blue, material_.emissive.a};
    // The colour's alpha goes into the diffuse alpha, the same value SetAlpha writes.
    material_.diffuse.a = colour.alpha;
    if (g_current == this)
        if (gfx::Device* dev = Display::Device())
            dev->SetMaterial(material_);
}

void LightSet::SetAlpha(float alpha)
{
    material_.diffuse.a = alpha;
    if (g_current == this)
        if (gfx::Device* dev = Display::Device())
            dev->SetMaterial(material_);
}

void LightSet::CreateGlobals(LightSet* handedIn)
{
    // Any earlier globals are released first, so calling this twice does not leak sets.
    DestroyGlobals();
    g_globals[0] = new LightSet;
    g_globals[1] = new LightSet;
    g_globals[2] = handedIn;
    g_globals[3] = new LightSet;
}

void LightSet::DestroyGlobals()
{
    for (LightSet*& s : g_globals) {
        // All four slots are released with Release, including the set that was handed in.
        if (s)
            s->Release();
        s = nullptr;
    }
}

LightSet* LightSet::Global(int index)
{
    // Any index outside 0 to 3 gives null.
    return index >= 0 && index < 4 ? g_globals[index] : nullptr;
}
