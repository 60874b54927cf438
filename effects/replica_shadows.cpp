/*
 * Connects world objects to the shadow system by wrapping each object in a ReplicaCaster that
 * answers the shadow code's queries from it. The wrappers live in a map keyed by object address.
 * Install places the add and remove functions and several particle spawners into the client effect
 * hooks, and makes OfferAll the shadow module's source of casters. A wrapper is kept only if the
 * shadow system flagged it as accepted, and its destructor withdraws it from the shadow list, so
 * erasing a map entry or calling Clear removes that shadow.
 */
#include "effects/replica_shadows.h"

#include "Veapi/hierarchy.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "app/app_time.h"
#include "effects/particle_presets.h"
#include "objects/client_effects.h"
#include "objects/moving_object.h"

#include <memory>
#include <unordered_map>

namespace {

// Holds a reference to its object, so the map entry must be erased before the object is destroyed.
class ReplicaCaster : public ShadowCaster {
public:
    explicit ReplicaCaster(WorldObject& object) : object_(object) {}
    ~ReplicaCaster() override { Shadows::RemoveCaster(this); }

    ShapeInstance* ShapeRoot() override { return object_.Shape() ? object_.Shape()->Root() : nullptr; }

    // The character's shadow model, node by node; a character that names
    // only a shape casts from a one-node tree of it.
    Hierarchy* ShadowHierarchy() override
    {
        if (Hierarchy* tree = object_.ShadowHierarchy())
            return tree;
        // The one-node tree is built on the first request and then reused; the shape gets its own
        // use for the slot.
        if (!hierarchy_) {
            VeShape* shape = object_.ShadowShape();
            if (!shape)
                return nullptr;
            auto* tree = new Hierarchy;
            shape->AddRef();
            tree->shapes_[0] = shape;
            hierarchy_.reset(tree);
        }
        return hierarchy_.get();
    }

    bool Visible() const override { return object_.IsVisible(); }
    bool HasRole() const override { return object_.GetRole() != nullptr; }
    Vec3 Position() const override { return object_.Position(); }
    float Heading() const override { return HeadingOf(object_.Orientation()); }
    float FloorHeight() const override { return object_.GetGroundHeight(); }
    CollisionPolygon* CurrentPolygon() const override { return object_.GetPolygon(); }

    // Each of the first three rows holds an object axis rotated by the orientation, and the fourth
    // row holds the position.
    gfx::Matrix ObjectMatrix() const override
    {
        const Quaternion& q = object_.Orientation();
        const Vec3 rows[3] = {q.Rotate({1, 0, 0}), q.Rotate({0, 1, 0}), q.Rotate({0, 0, 1})};
        gfx::Matrix m;
        for (int r = 0; r < 3; ++r) {
            m(r, 0) = rows[r].x;
            m(r, 1) = rows[r].y;
            m(r, 2) = rows[r].z;
        }
        const Vec3& p = object_.Position();
        m(3, 0) = p.x;
        m(3, 1) = p.y;
        m(3, 2) = p.z;
        return m;
    }

private:
    WorldObject& object_;
    HierarchyPtr hierarchy_;
};

// At namespace scope: the effects' shut-down empties it before the display goes.
std::unordered_map<const WorldObject*, std::unique_ptr<ReplicaCaster>> g_casters;

// A second add for the same object does nothing. If the shadow system does not flag the wrapper,
// it is destroyed here, and the RemoveCaster in its destructor finds no flag and does nothing.
void AddCaster(WorldObject& object)
{
    if (g_casters.count(&object))
        return;
    auto caster = std::make_unique<ReplicaCaster>(object);
    Shadows::AddCaster(caster.get());
    // The mode in force may give it no shadow: nothing is kept then.
    if (caster->flags_ & kCasterFlag)
        g_casters.emplace(&object, std::move(caster));
}

// Erasing the entry destroys the wrapper, which removes it from the shadow list; an object with no
// entry is left as it is.
void RemoveCaster(WorldObject& object) { g_casters.erase(&object); }

// Every replica still in the game, offered to the shadows again.
void OfferAll()
{
    // Objects that already have a wrapper are skipped inside AddCaster, so repeated offers add
    // nothing twice.
    for (WorldObject* object : WorldObjectTable::Snapshot())
        if (!object->IsDestroyed())
            AddCaster(*object);
}

ParticleEmitter* CreateCorona(const Vec3& position, const Colour& colour)
{
    return ParticleEffects::CreateCorona(position, colour);
}

void BigExplosion(const Vec3& position) { ParticleEffects::SpawnBigExplosion(position, AppTime::GameNow()); }

} // namespace

namespace ReplicaShadows {

void Install()
{
    ClientEffectHooks& hooks = ClientEffects();
    hooks.addCaster = AddCaster;
    hooks.removeCaster = RemoveCaster;
    Shadows::SetCasterSource(OfferAll);
    hooks.createCorona = CreateCorona;
    hooks.shotImpact = ParticleEffects::SpawnShotImpact;
    hooks.debrisExplosion = ParticleEffects::SpawnDebrisExplosion;
    hooks.bigExplosion = BigExplosion;
}

// Null for an object whose wrapper was never kept or has been removed.
ShadowCaster* CasterOf(const WorldObject& object)
{
    auto it = g_casters.find(&object);
    return it == g_casters.end() ? nullptr : it->second.get();
}

void Clear() { g_casters.clear(); }

} // namespace ReplicaShadows
