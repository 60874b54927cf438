/*
 * Creates client-side world objects from script roles, picking the class from ClientClassFor and,
 * for typed kinds, the role's aiType. It then gives those classes their per-frame behaviour.
 * Projectiles fly straight, fall or home, and draw beam or electric effects at their end. Objects
 * of kind 8 follow a cubic path, carrying riders and the level mesh found for them. Kind 5 marks a
 * footprint on the floor, kind 9 jitters and bounces, kind 10 is collected, and kind 11 wanders a
 * box and sits in a file-scope list that shots are checked against. Kind-12 units drag a chain of
 * kind-13 links, and kind-16 units lie dormant until deployed. Most overrides do their own work
 * and then call the base class's method of the same name.
 */
#include "objects/typed_objects.h"

#include "Veapi/bounding_box.h"
#include "Veapi/particles.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "app/app_time.h"
#include "Veapi/sequence_player.h"
#include "objects/aim_pose.h"
#include "objects/client_effects.h"
#include "objects/footprint.h"
#include "objects/role_classes.h"
#include "platform/byte_cursor.h"
#include "script/records.h"
#include "world/collision_polygon.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Squared metres within which a shot that hit nothing takes a creature.
constexpr float kCreatureHitSquared = 2.0f;

// Each kind-11 object adds itself in its constructor and removes itself in its destructor;
// CheckAll also drops entries for removed objects.
std::vector<TypedObject11*> g_kind11;

// Returns a new object that the caller owns, or null for no role or class kNone. Unknown
// typed-unit aiTypes make a TypedUnit16, and unknown typed-object aiTypes make a TypedObject17.
WorldObject* MakeByRole(int32_t side, script::Role* role, const Vec3& p, const Quaternion& q, uint32_t id)
{
    if (!role)
        return nullptr;
    switch (ClientClassFor(*role)) {
    case ClientClass::kNone: return nullptr;
    case ClientClass::kUnit: return new Unit(side, role, p, q, id);
    case ClientClass::kMovingObject: return new MovingObject(side, role, p, q, id);
    case ClientClass::kWorldObject: return new WorldObject(side, role, p, q, 0, id);
    case ClientClass::kTypedUnit:
        switch (role->aiType) {
        case 12: return new TypedUnit12(side, role, p, q, id);
        case 13: return new TypedUnit13(side, role, p, q, id);
        default: return new TypedUnit16(side, role, p, q, id);
        }
    case ClientClass::kTypedObject:
        switch (role->aiType) {
        case 5: return new TypedObject5(side, role, p, q, id);
        case 8: return new TypedObject8(side, role, p, q, id);
        case 9: return new TypedObject9(side, role, p, q, id);
        case 10: return new TypedObject10(side, role, p, q, id);
        case 11: return new TypedObject11(side, role, p, q, id);
        case 14: return new TypedObject14(side, role, p, q, id);
        default: return new TypedObject17(side, role, p, q, id);
        }
    }
    return nullptr;
}

} // namespace

WorldObject* WorldObject::CreateByRole(int32_t side, script::Role* role, const Vec3& position,
                                       const Quaternion& orientation)
{
    // Checked before TakeNextId so that a role that makes nothing uses up no id.
    if (!role || ClientClassFor(*role) == ClientClass::kNone)
        return nullptr;
    // The object is not activated here, unlike in CreateFromMessage.
    return MakeByRole(side, role, position, orientation, WorldObjectTable::TakeNextId());
}

WorldObject* WorldObject::CreateFromMessage(int32_t side, script::Role* role, const Vec3& position,
                                            const Quaternion& orientation, uint32_t id)
{
    WorldObject* object = MakeByRole(side, role, position, orientation, id);
    // Negative game time is clamped to 0 before the unsigned conversion.
    if (object)
        object->Activate(static_cast<uint64_t>(std::max<int64_t>(AppTime::GameNow(), 0)), AppTime::GameSeconds());
    return object;
}

// ---------------------------------------------------------------------------
// WorldProjectile

WorldProjectile::WorldProjectile(int32_t side, script::Role* role, const Vec3& position,
                                 const Quaternion& orientation, float speed, uint32_t shooterId, int32_t targetId,
                                 uint32_t id)
    : WorldObject(side, role, position, orientation, ClientCreate::kFogBase | ClientCreate::kEmitterBit, id),
      launchPosition_(position), shooterId_(shooterId), velocity_(Quaternion::ZAxis(orientation) * speed)
{
    if (role_) {
        // The role's limit is used as the flag bits (homing, electric, beam) that Update and
        // Deactivate test.
        flags_ = static_cast<uint32_t>(role_->limit);
        falls_ = role_->projectile && role_->projectile->gravity;
    }
    // -1 means no target. A target id that is not found leaves target_ empty, so homing falls back
    // to straight flight.
    if (targetId != -1)
        target_ = WorldObjectRef(WorldObjectTable::FindById(static_cast<uint32_t>(targetId)));
}

WorldProjectile::~WorldProjectile() = default;

void WorldProjectile::Activate(uint64_t time, float seconds)
{
    launchTime_ = time;
    launchSeconds_ = seconds;
    WorldObject::Activate(time, seconds);
}

// Any non-finite, zero or negative factor counts as 1.
void WorldProjectile::SetDamageFactor(float factor) { damageFactor_ = std::isfinite(factor) && factor > 0 ? factor : 1.0f; }

int32_t WorldProjectile::HitDamage() const
{
    if (!role_ || !role_->projectile)
        return 0;
    // Example: damage 40 with factor 1.5 gives 60; the clamp keeps huge products inside int32_t
    // before rounding.
    const float damage = static_cast<float>(role_->projectile->damage) * damageFactor_;
    constexpr float kMost = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int32_t>(std::lround(std::clamp(damage, -kMost, kMost)));
}

void WorldProjectile::HitDirection(float& dx, float& dz) const
{
    const float horizontal = std::sqrt(velocity_.x * velocity_.x + velocity_.z * velocity_.z);
    // Zero, NaN or infinite horizontal speed gives the fixed direction (0, 1) rather than a
    // division by zero. Velocity (3, y, 4) gives (0.6, 0.8).
    if (!(horizontal > 0.0f) || !std::isfinite(horizontal)) {
        dx = 0.0f;
        dz = 1.0f;
        return;
    }
    dx = velocity_.x / horizontal;
    dz = velocity_.z / horizontal;
}

void WorldProjectile::EndAt(const Vec3& point)
{
    position_ = point;
    // Its own emitter is moved with it so the end point is seen by anything that reads its
    // position after removal.
    if (ParticleEmitter* own = corona_.Live())
        own->SetPosition(point);
    Remove();
}

void WorldProjectile::Deactivate()
{
    if (deactivated_)
        return;
    constexpr int kArcs = 5;
    constexpr float kArcAmplitude = 0.7f;
    const ClientEffectHooks& effects = ClientEffects();
    // Only electric or beam projectiles look up the shooter, since only they draw from the muzzle.
    WorldObject* shooter = (flags_ & (kFlagElectric | kFlagBeam)) ? WorldObjectTable::FindById(shooterId_) : nullptr;
    Vec3 muzzle;
    // The shooter must still exist, must not be the projectile itself, and must give a muzzle
    // point; otherwise no effect is drawn.
    if (shooter && shooter != this && shooter->MuzzlePoint(muzzle)) {
        if (flags_ & kFlagElectric) {
            // Five arcs run from the muzzle to the impact, followed by a white burst and an
            // explosion. Each hook is checked because it may be unset.
            for (int i = 0; i < kArcs && effects.electricity; ++i)
                effects.electricity(muzzle, position_, kArcAmplitude);
            if (effects.whiteBurst)
                effects.whiteBurst(position_);
            if (effects.explosion)
                effects.explosion(position_);
        } else if (effects.beam) {
            effects.beam(muzzle, position_);
        }
    }
    WorldObject::Deactivate();
}

Vec3 WorldProjectile::PositionAt(uint64_t ticks) const
{
    const float elapsed = TicksToSeconds(ticks);
    // The closed form from launch: launch + v t, plus 0.5 g t² on y when it falls. Example: v =
    // (0,0,10) at t = 0.5 s gives z + 5 and y + 0.125 g.
    Vec3 p = launchPosition_ + velocity_ * elapsed;
    if (falls_)
        p.y += WorldObjectTable::kGravity * 0.5f * elapsed * elapsed;
    return p;
}

void WorldProjectile::Update(uint64_t time, float seconds)
{
    // A time before launch counts as zero elapsed ticks, not as an unsigned wrap.
    const uint64_t elapsedTicks = time > launchTime_ ? time - launchTime_ : 0;
    Vec3 flight = velocity_;
    if ((flags_ & kFlagHoming) && target_) {
        // Homing moves step by step from the real seconds since lastSeconds_, not by the closed
        // form, because its velocity keeps changing.
        const float step = std::max(0.0f, seconds - lastSeconds_);
        const Vec3 wanted = (target_->GetCentre() - position_).Normalised();
        const Vec3 current = velocity_.Normalised();
        // Example: a 0.01 s step gives f = 0.5, half-way to the target direction; any step of 0.02
        // s or more turns it fully.
        const float f = std::min(1.0f, 50.0f * step);
        const Vec3 blended = current * (1.0f - f) + wanted * f;
        // A target straight behind cancels the blend: keep flying on.
        if (blended.LengthSquared() > 1e-12f)
            velocity_ = blended.Normalised() * velocity_.Length();
        position_ = position_ + velocity_ * step;
        flight = velocity_;
    } else {
        position_ = PositionAt(elapsedTicks);
        if (falls_)
            flight.y += WorldObjectTable::kGravity * TicksToSeconds(elapsedTicks);
    }
    const float horizontal = std::sqrt(flight.x * flight.x + flight.z * flight.z);
    if (object_ && (horizontal > 0.0f || flight.y != 0.0f)) {
        // Yaw about Y, then pitch about X, each built as a half-angle quaternion. A projectile at
        // rest keeps its last orientation.
        const float yaw = std::atan2(flight.x, flight.z);
        const float pitch = std::atan2(flight.y, horizontal);
        orientation_ = Quaternion{0, std::sin(0.5f * yaw), 0, std::cos(0.5f * yaw)} *
                       Quaternion{std::sin(0.5f * pitch), 0, 0, std::cos(0.5f * pitch)};
    }
    WorldObject::Update(time, seconds);
}

// ---------------------------------------------------------------------------
// TypedObject8

TypedObject8::TypedObject8(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                           uint32_t id)
    : WorldObject(side, role, position, orientation, ClientCreate::kDynamicLight, id)
{
}

TypedObject8::~TypedObject8() = default;

void TypedObject8::ReleaseReferences()
{
    // Drops the riders and the linked object so no references to other objects remain.
    riders_.clear();
    linked_.Reset();
}

void TypedObject8::Activate(uint64_t time, float seconds)
{
    // The level mesh belonging to its root shape is looked up under the level lock. meshLevel_ is
    // recorded only when a mesh was found, and MovesOwnMesh needs both.
    if (Level* level = Level::Current(); level && object_ && object_->Root()) {
        LockGuard guard(level->lock_, false);
        mesh_ = level->FindMesh(object_->Root());
        meshLevel_ = mesh_ ? level : nullptr;
    }
    WorldObject::Activate(time, seconds);
}

namespace {

void DetachSharedBuffers(ShapeInstance& node)
{
    // Visits the slot shapes of this node and of every descendant; empty slots are skipped.
    for (VeShape* shape : node.slots_) {
        if (!shape)
            continue;
        for (SubMesh* mesh : shape->SubMeshes())
            SharedVertexBuffer::Detach(mesh);
    }
    for (ShapeInstance* child : node.children_)
        DetachSharedBuffers(*child);
}

} // namespace

void TypedObject8::SetPartHierarchy(const Vec3 (&p)[4], const Quaternion& end, bool carriesRiders)
{
    carriesRiders_ = carriesRiders;
    // The power-basis coefficients of the cubic Bezier through p[0]..p[3]. PathAt(0) gives p[0],
    // and PathAt(1) gives c3+c2+c1+c0, where the p[0], p[1] and p[2] terms cancel, leaving p[3].
    c3_ = p[0] * -1.0f + p[1] * 3.0f + p[2] * -3.0f + p[3];
    c2_ = p[0] * 3.0f + p[1] * -6.0f + p[2] * 3.0f;
    c1_ = p[0] * -3.0f + p[1] * 3.0f;
    c0_ = p[0];
    // Orientation blends from the current orientation at t = 0 to `end` at t = 1.
    blend_.Setup(orientation_, end);
    pathSet_ = true;
    if (object_ && object_->Root())
        DetachSharedBuffers(*object_->Root());
}

bool TypedObject8::MovesOwnMesh() const
{
    // The mesh is moved only while its level is still current and no server runs in this process.
    return mesh_ && meshLevel_ && Level::Current() == meshLevel_ && !ClientServices::Get().serverRunsHere;
}

void TypedObject8::PruneMesh()
{
    if (!carriesRiders_ || !MovesOwnMesh())
        return;
    // No path may lead over a moving piece.
    LockGuard guard(meshLevel_->lock_, true);
    // Only polygons with a class bit lose their links; JoinMesh links them again when the motion
    // ends.
    mesh_->ForEachPolygon([](CollisionPolygon& polygon) {
        if (polygon.flags_ & polygon_flags::kClassMask)
            polygon.PruneLinks();
    });
}

void TypedObject8::MoveMesh(const Vec3& delta)
{
    if (!MovesOwnMesh())
        return;
    LockGuard guard(meshLevel_->lock_, true);
    // Unfiled from the cells of the box it stood in, filed in those it
    // stands in now; its polygons stay the same, under any mover on them.
    meshLevel_->UnfileGeometry(*mesh_);
    mesh_->Translate(delta);
    mesh_->FitBox();
    if (meshLevel_->HasCells())
        meshLevel_->FileGeometry(*mesh_);
}

void TypedObject8::JoinMesh()
{
    if (!carriesRiders_ || !MovesOwnMesh())
        return;
    LockGuard guard(meshLevel_->lock_, true);
    mesh_->ForEachPolygon([this](CollisionPolygon& polygon) {
        if (polygon.flags_ & polygon_flags::kClassMask)
            meshLevel_->LinkClassNeighbours(polygon);
    });
}

// The cubic evaluated by Horner's rule.
Vec3 TypedObject8::PathAt(float t) const { return ((c3_ * t + c2_) * t + c1_) * t + c0_; }

// Starts from the current time_; does nothing while running or before a path is set.
void TypedObject8::ResetParts() { StartAt(static_cast<int64_t>(time_)); }

void TypedObject8::StartAt(int64_t time)
{
    // Without a path there is nothing to follow; while running, a second start would reset the
    // motion.
    if (!pathSet_ || running_)
        return;
    startTime_ = time;
    running_ = true;
    // A start holds the linked emitter and prunes the mesh; the end of Update undoes both.
    HoldLinkedEmitter(true);
    PruneMesh();
}

// The linked object's emitter rests while the lift runs and comes back when
// it stops; the emitter is only held, never left to die, so it is still
// there to come back.
void TypedObject8::HoldLinkedEmitter(bool held)
{
    WorldObject* linked = linked_.Get();
    ParticleEmitter* emitter = linked ? linked->Corona() : nullptr;
    if (!emitter)
        return;
    // The owner mark is cleared while held and set again on release.
    emitter->SetHeld(held);
    emitter->SetOwnerMark(!held);
}

void TypedObject8::SetState(bool direction)
{
    // A running lift asked with its current direction value reverses in place. A resting lift
    // asked with the other value starts again, running in direction_.
    if (running_ && direction == direction_) {
        // A lift that does not move has nothing to reverse (and no half time).
        if (!(speed_ > 0.0f))
            return;
        // Mirrors the start time so t is continuous. Example: speed 0.5, 1000 ticks per second,
        // start 0, now 500 (t = 0.25): k = 1000, so the new start is -1000, and the reversed t = 1
        // - 1500/1000 × 0.5 = 0.25.
        const double k = static_cast<double>(AppTime::TicksPerSecond()) * 0.5 / speed_;
        const int64_t start = 2 * (static_cast<int64_t>(time_) - static_cast<int64_t>(k)) -
                              static_cast<int64_t>(startTime_);
        direction_ = !direction_;
        startTime_ = start;
    } else if (!running_ && direction != direction_) {
        ResetParts();
    }
}

void TypedObject8::PauseTimer(uint64_t now)
{
    if (!running_)
        return;
    // pauseTime_ stays non-zero while paused; ResumeTimer and the loop restart both test it.
    running_ = false;
    pauseTime_ = now;
}

void TypedObject8::ResumeTimer(uint64_t now)
{
    // Only a paused motion resumes; a lift resting at an end stays.
    if (running_ || pauseTime_ == 0)
        return;
    running_ = true;
    // Shifting the start by the pause length makes t continue where it stopped.
    startTime_ += now > pauseTime_ ? static_cast<int64_t>(now - pauseTime_) : 0;
    pauseTime_ = 0;
}

bool TypedObject8::StartWithRiders(bool backwards, std::span<const uint32_t> riders)
{
    // A start for the other direction is refused, and no riders are added.
    if (backwards != direction_)
        return false;
    // Riders are added even when ResetParts finds the lift already running.
    for (uint32_t id : riders)
        AddCarried(id);
    ResetParts();
    return true;
}

void TypedObject8::AddCarried(uint32_t id)
{
    WorldObject* rider = WorldObjectTable::FindById(id);
    // Unknown ids and the lift itself are ignored. Riders stay in static placement until the
    // motion ends.
    if (!rider || rider == this)
        return;
    riders_.emplace_back(rider);
    rider->SetStaticPlacement(true);
}

void TypedObject8::SetLinkedObject(uint32_t id) { linked_ = WorldObjectRef(WorldObjectTable::FindById(id)); }

void TypedObject8::Update(uint64_t time, float seconds)
{
    // A looping track starts again by itself; the server's start message,
    // when it comes, only brings the riders.
    if (!running_ && loops_ && pathSet_ && pauseTime_ == 0 &&
        static_cast<int64_t>(time) > startTime_ + static_cast<int64_t>(loopInterval_))
        StartAt(static_cast<int64_t>(time));
    if (running_) {
        const int64_t since = static_cast<int64_t>(time) - startTime_;
        // t runs from 0 to 1 over 1/speed_ seconds; at speed 0.25 the path takes four seconds.
        // Backwards, the same time runs from 1 to 0.
        float t = TicksToSeconds(since > 0 ? static_cast<uint64_t>(since) : 0) * speed_;
        bool ended = false;
        if (!direction_) {
            if (t > 1.0f) {
                t = 1.0f;
                ended = true;
            }
        } else {
            t = 1.0f - t;
            if (t < 0.0f) {
                t = 0.0f;
                ended = true;
            }
        }
        const Vec3 next = PathAt(t);
        const Vec3 moved = next - position_;
        position_ = next;
        orientation_ = blend_.Evaluate(t);
        // Each rider is moved by the same delta as the lift.
        for (const WorldObjectRef& rider : riders_)
            rider->SetPosition(rider->Position() + moved);
        MoveMesh(moved);
        // The fog over it is the fog where it is now, whoever moves its mesh.
        MapFog(false);
        if (ended) {
            running_ = false;
            // The direction flips at the end, so the next start runs the path back.
            direction_ = !direction_;
            for (const WorldObjectRef& rider : riders_)
                rider->SetStaticPlacement(false);
            riders_.clear();
            HoldLinkedEmitter(false);
            JoinMesh();
        }
    }
    WorldObject::Update(time, seconds);
}

// ---------------------------------------------------------------------------
// TypedObject5

TypedObject5::~TypedObject5() { Unmark(); }

void TypedObject5::Activate(uint64_t time, float seconds)
{
    // Where a server runs here, its own footprint marks the floor.
    Level* level = Level::Current();
    // Marks the floor only once per activation (marked_ empty), and only when no server runs here.
    if (level && marked_.empty() && !ClientServices::Get().serverRunsHere) {
        marked_ = Footprint::Mark(*level, position_, orientation_, object_, extent_);
        // The level is recorded so Unmark can tell whether the marks' level still exists.
        markedLevel_ = level;
    }
    WorldObject::Activate(time, seconds);
}

void TypedObject5::Deactivate()
{
    Unmark();
    WorldObject::Deactivate();
}

void TypedObject5::Unmark()
{
    // Marks in a level already gone went with it.
    Footprint::Unmark(Level::Current() == markedLevel_ ? markedLevel_ : nullptr, marked_);
    markedLevel_ = nullptr;
}

// ---------------------------------------------------------------------------
// TypedObject9

TypedObject9::TypedObject9(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                           uint32_t id)
    : WorldObject(side, role, position + Vec3{0, -0.2f, 0}, orientation, ClientCreate::kFogBase, id)
{
}

void TypedObject9::Activate(uint64_t time, float seconds)
{
    WorldObject::Activate(time, seconds);
    // The emitter's period is saved after the base activation, which provides the emitter; the
    // bounce restores it.
    if (ParticleEmitter* emitter = Corona())
        emitterWord_ = emitter->Period();
}

void TypedObject9::Update(uint64_t time, float seconds)
{
    const float dt = seconds - lastSeconds_;
    ParticleEmitter* emitter = Corona();
    // The emitter is quiet every frame unless a bounce in the same frame restores its period,
    // which gives a one-frame puff.
    if (emitter)
        emitter->SetPeriod(kQuietEmitter);
    auto signedRandom = [] {
        // 24 random bits over 2^23, minus 1, give a value in [-1, 1). The product of two such
        // values clusters near zero, so the jitter is mostly small.
        return static_cast<float>(WorldObjectTable::NextRandom() & 0xFFFFFF) / 8388608.0f - 1.0f;
    };
    if (dt > 0.0f) {
        yaw_ += signedRandom() * signedRandom() * 4096.0f * dt;
        position_.x += signedRandom() * signedRandom() * 0.01f;
        position_.z += signedRandom() * signedRandom() * 0.01f;
        orientation_ = YawOrientation(yaw_);
    }
    CollisionPolygon* under = nullptr;
    if (Level* level = Level::Current()) {
        LockGuard guard(level->lock_, false);
        under = level->FindPolygonAtPosition(position_);
    }
    if (under) {
        // The first frame over a polygon only makes it visible; falling starts on the next frame.
        if (!shown_) {
            shown_ = true;
        } else if (dt > 0.0f) {
            verticalSpeed_ += WorldObjectTable::kGravity * dt;
            const float step = dt * verticalSpeed_;
            // A step past the ground bounces back a quarter as fast, with a puff.
            if (step > 0.5f * extent_.y) {
                verticalSpeed_ *= -0.25f;
                if (emitter)
                    emitter->SetPeriod(emitterWord_);
            } else {
                position_.y += step;
            }
        }
    }
    WorldObject::Update(time, seconds);
}

void TypedObject9::PlaceAndDraw()
{
    // Hidden until it has first stood over a polygon.
    if (shown_)
        WorldObject::PlaceAndDraw();
}

// ---------------------------------------------------------------------------
// TypedObject10

TypedObject10::TypedObject10(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                             uint32_t id)
    : WorldObject(side, role, position, orientation, 0, id)
{
    const script::CharacterRecord* character = GetCharacter();
    const float size = character ? character->size : 1.0f;
    // Scaled only by a finite, positive size other than 1; a missing character counts as 1.
    if (object_ && std::isfinite(size) && size > 0.0f && size != 1.0f)
        object_->placement_.SetScale({size, size, size});
}

int32_t TypedObject10::GetArmour() const
{
    // Roles without the destroy-after-collection flag always report 100.
    return role_ && (role_->flags & script::kRoleDestroyAfterCollection) ? role_->armour : 100;
}

void TypedObject10::MarkTaken()
{
    taken_ = true;
    // Once taken, it is no longer hit-tested.
    renderFlags_ &= ~ClientRender::kHitTested;
}

// ---------------------------------------------------------------------------
// TypedObject11

TypedObject11::TypedObject11(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                             uint32_t id)
    : WorldObject(side, role, position, orientation, ClientCreate::kFogBase, id),
      minimum_(position - Vec3{2, 0, 2}), maximum_(position + Vec3{2, 0, 2})
{
    g_kind11.push_back(this);
}

TypedObject11::~TypedObject11() { std::erase(g_kind11, this); }

std::vector<TypedObject11*>& TypedObject11::All() { return g_kind11; }

float TypedObject11::Signed()
{
    return static_cast<float>(WorldObjectTable::NextRandom() & 0xFFFFFF) / 8388608.0f - 1.0f;
}

void TypedObject11::Activate(uint64_t time, float seconds)
{
    nextDecision_ = time;
    renderFlags_ &= ~ClientRender::kHitTested;
    // Creatures of one role come in four sizes.
    static constexpr float kScales[4] = {0.5f, 1.0f, 1.5f, 2.0f};
    if (object_) {
        // Its first decision is taken on the first Update.
        const float scale = kScales[(WorldObjectTable::NextRandom() >> 1) & 3];
        object_->placement_.SetScale({scale, scale, scale});
    }
    WorldObject::Activate(time, seconds);
}

void TypedObject11::Deactivate()
{
    if (ClientEffects().shotImpact)
        ClientEffects().shotImpact(position_);
    WorldObject::Deactivate();
}

void TypedObject11::Update(uint64_t time, float seconds)
{
    if (IsCarried()) {
        // A carried creature is held at rest.
        mode_ = 0;
    } else if (time >= nextDecision_) {
        const uint32_t r = WorldObjectTable::NextRandom();
        // The next decision comes after 0 to 19 whole seconds.
        nextDecision_ = time + ((r >> 1) % 20) * static_cast<uint64_t>(AppTime::TicksPerSecond());
        if (mode_ == 0) {
            const script::CharacterRecord* character = GetCharacter();
            const float speed = character ? static_cast<float>(character->walkingSpeed) / 65536.0f : 0.0f;
            // A random direction at the character's walking speed divided by 65536. y is zeroed
            // after normalising, so the horizontal speed can be less than that.
            velocity_ = Vec3{Signed(), Signed(), Signed()}.Normalised() * speed;
            velocity_.y = 0;
            // A random bit picks mode 1 or mode 2; only mode 1 moves, and the next decision
            // returns either of them to rest.
            mode_ = (WorldObjectTable::NextRandom() & 2) ? 1 : 2;
        } else {
            mode_ = 0;
        }
    }
    if (mode_ == 1) {
        const float dt = std::max(0.0f, seconds - lastSeconds_);
        position_ = position_ + velocity_ * dt;
        if (velocity_.x != 0.0f || velocity_.z != 0.0f)
            orientation_ = YawOrientation(std::atan2(velocity_.x, velocity_.z) * kStepsPerRadian);
        const Vec3 clamped{std::clamp(position_.x, minimum_.x, maximum_.x), position_.y,
                           std::clamp(position_.z, minimum_.z, maximum_.z)};
        // Reaching the box's edge pins it there and stops the walk.
        if (clamped.x != position_.x || clamped.z != position_.z) {
            position_ = clamped;
            mode_ = 0;
        }
    }
    for (WorldObject* other : WorldObjectTable::Snapshot()) {
        if (other == this || !other->IsWalking())
            continue;
        const Vec3 d = other->Position() - position_;
        // Compared as r² + R², not (r + R)². With both radii 1, the reach is 2, so the centres
        // must be closer than about 1.41.
        const float reach = radius_ * radius_ + other->Radius() * other->Radius();
        // reported_ lets each walking object be reported only once per creature.
        if (d.LengthSquared() >= reach || !reported_.insert(other->GetId()).second)
            continue;
        uint8_t block[8];
        trevok::ByteWriter writer(std::span<uint8_t>(block, sizeof block));
        // The 8-byte request carries code 33, then this creature's id.
        writer.U32(33);
        writer.U32(GetId());
        ClientServices::Get().Request(block, sizeof block, false);
    }
    WorldObject::Update(time, seconds);
}

void TypedObject11::CheckAll(const Vec3& point)
{
    for (size_t i = 0; i < g_kind11.size();) {
        TypedObject11* object = g_kind11[i];
        if (object->IsDestroyed() || !object->IsRegistered()) {
            // Already removed (a reference elsewhere keeps it): not again.
            g_kind11.erase(g_kind11.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if ((object->Position() - point).LengthSquared() < kCreatureHitSquared) {
            // The creature is unlisted before Remove. The scan then restarts from 0, so every
            // creature near the point is removed.
            g_kind11.erase(g_kind11.begin() + static_cast<std::ptrdiff_t>(i));
            object->Remove();
            i = 0;
            continue;
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Kind units

void TypedUnit13::ReleaseReferences()
{
    // The link is reset before the Unit base releases its own references.
    linked_.Reset();
    Unit::ReleaseReferences();
}

void TypedUnit12::Update(uint64_t time, float seconds)
{
    Unit::Update(time, seconds);
    // A link chain that loops back never runs past the registry's size.
    WorldObject* previous = this;
    WorldObject* segment = linked_.Get();
    // The chain stops at a dead segment, at a segment that is not a TypedUnit13, at this unit, or
    // after as many steps as the registry holds.
    for (uint32_t guard = WorldObjectTable::Count(); segment && segment->IsAlive() && guard > 0; --guard) {
        auto* link = dynamic_cast<TypedUnit13*>(segment);
        if (!link || link == this)
            break;
        const Vec3 v = previous->Position() - segment->Position();
        // A segment closer than about 0.89 to the one in front keeps its orientation, so a
        // near-zero vector never sets its heading.
        if (v.LengthSquared() > 0.8f) {
            const float yaw = std::atan2(v.x, v.z);
            const float pitch = std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
            segment->SetOrientation(Quaternion{0, std::sin(0.5f * yaw), 0, std::cos(0.5f * yaw)} *
                                    Quaternion{std::sin(-0.5f * pitch), 0, 0, std::cos(-0.5f * pitch)});
        }
        // The qualified call runs the Unit update of each link from here, in chain order.
        link->Unit::Update(time, seconds);
        previous = segment;
        segment = link->Linked();
    }
}

void TypedUnit16::Activate(uint64_t time, float seconds)
{
    // It lies dormant (sequence 19) until the server raises it; it acts once
    // the sequence it last played has ended.
    PlaySequenceOnce(kDormantSequence, SequenceMode::kHoldLastPose, &sequenceDone_);
    // Static placement is forced only during the base activation and then restored.
    const bool wasStatic = staticPlacement_;
    staticPlacement_ = true;
    Unit::Activate(time, seconds);
    staticPlacement_ = wasStatic;
    Vec3 at;
    // The gun's aim point is turned into the unit's frame and kept as the centre offset; this
    // happens only when the object gives one.
    if (object_ && UnitAim::GuardAimPoint(*object_, time, at))
        centreOffset_ = orientation_.Rotate(at);
    // Its emitter (the role's) stands at the gun and stays quiet until it attacks.
    if (ParticleEmitter* emitter = Corona()) {
        emitterWord_ = emitter->Period();
        // The emitter's own period is saved so Update can switch between it and quiet.
        emitter->SetPeriod(kQuietEmitter);
        coronaOffset_ = centreOffset_;
        emitter->Move(coronaOffset_);
    }
}

void TypedUnit16::PlayDeployment()
{
    // Deployment replays through sequenceDone_, so Update waits for the rise to end before acting.
    PlaySequenceOnce(kRiseSequence, SequenceMode::kHoldLastPose, &sequenceDone_);
    deployed_ = true;
}

void TypedUnit16::Update(uint64_t time, float seconds)
{
    // Until its sequence ends, it gets only the WorldObject update, with no unit behaviour. After
    // that, the emitter runs only while it attacks.
    if (IsAlive() && sequenceDone_) {
        Unit::Update(time, seconds);
        if (ParticleEmitter* emitter = Corona())
            emitter->SetPeriod(IsAttacking() ? emitterWord_ : kQuietEmitter);
    } else {
        WorldObject::Update(time, seconds);
    }
}

void TypedUnit16::PlaceAndDraw()
{
    Unit::PlaceAndDraw();
    // An undeployed unit is drawn but reported as off screen.
    if (!deployed_)
        onScreen_ = false;
}
