/*
 * Simulates one server shot from launch to its end. The constructor turns the orientation and
 * speed into a launch velocity, holds a reference to a target when one is found and sets the
 * flight's lifetime; Activate then finds the earliest hit on the level or on a non-quiet object
 * along the whole path. Each pass, MoveAndHit tests the stretch since the last pass, re-running
 * the full test for a homing shot, and calls Impact at the first hit, which reports, deals damage,
 * records the shot and lets the victim answer before removing the projectile. Update moves the
 * shot, steering a homing one, and removes it when its lifetime runs out or it leaves the level
 * box.
 */
#include "objects/projectile.h"

#include "objects/actor.h"
#include "objects/ai.h"
#include "objects/object_registry.h"
#include "objects/orders.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "objects/weapon_state.h"
#include "script/records.h"
#include "world/collision_query.h"
#include "world/level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Held to at least 1 so Seconds never divides by zero.
uint64_t TicksPerSecond() { return std::max<uint64_t>(ServerLink::Get().TicksPerSecond(), 1); }

// The level's path test from `p` (a time fraction along p + v t + a t^2 / 2).
bool LevelHit(const Vec3& p, const Vec3& v, bool ballistic, float bound, float& fraction)
{
    Level* level = Level::Current();
    ShapeInstance* root = level ? level->ShapeTree() : nullptr;
    // Without a level or shape tree nothing is hit and fraction is left as it was.
    if (!root)
        return false;
    CollisionHit hit;
    // The starting fraction bounds the test, so only hits before bound are found; the FLT_MAX from
    // Activate covers the whole path.
    hit.fraction = bound;
    LockGuard guard(level->lock_, false);
    // Gravity adds to y here, as it does in Update, so a positive y velocity heads toward the
    // bottom of the box.
    const bool found = ballistic ? CollideTrajectoryWithShapeTree(hit, *root, p, v, {0, Projectile::kGravity, 0})
                                 : CollideSegmentWithShapeTree(hit, *root, p, v);
    if (found)
        fraction = hit.fraction;
    return found;
}

} // namespace

Projectile::Projectile(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                       float speed, uint32_t shooterId, uint32_t targetId, uint32_t id)
    : GameObject(side, role, position, orientation, 17, id), start_(position), shooterId_(shooterId)
{
    record_ = role && role->projectile ? &*role->projectile : nullptr;
    const Quaternion& q = orientation;
    // The orientation's rotation of the +z axis, so the shot flies along its local forward
    // direction.
    const Vec3 forward{2 * (q.x * q.z + q.y * q.w), 2 * (q.y * q.z - q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)};
    // A non-finite speed leaves the shot standing still.
    velocity_ = std::isfinite(speed) ? forward * speed : Vec3{0, 0, 0};
    think_ = nullptr;
    active_ = false;
    flags_projectile_ = role ? static_cast<uint32_t>(role->limit) : 0;
    // 0xFFFFFFFF means no target; a found target is referenced whatever the flags, and that
    // reference is dropped in the destructor or in ReleaseLinks.
    if (targetId != 0xFFFFFFFFu) {
        if (GameObject* target = ObjectRegistry::Global().Find(targetId)) {
            target->AddRef();
            target_ = target;
        }
    }
    // A lobbed shot is timed by its (squared) range at its horizontal speed,
    // at most 10 s: timed by its full speed it vanished before it landed. A
    // homing shot flies at most 10 s. A plain shot flies until it hits or
    // leaves the level box at a side or the bottom; one that can reach
    // neither (standing still, or straight up) ends at 10 s.
    const float range = record_ ? record_->maxRange : 0;
    const float across = std::hypot(velocity_.x, velocity_.z);
    if (Ballistic()) {
        if (range > 0 && across > 0 && std::isfinite(across))
            lifetime_ = std::min(kLongestFlight, std::sqrt(range) / across);
    } else if (!((flags_projectile_ & ProjectileFlags::kHoming) && target_) && std::isfinite(across) &&
               (across > kCreep || velocity_.y > 0)) {
        lifetime_ = std::numeric_limits<float>::infinity();
    }
}

Projectile::~Projectile()
{
    // std::exchange nulls the pointer first, so the destructor and ReleaseLinks release the target
    // at most once between them.
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
}

void Projectile::ReleaseLinks()
{
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
    GameObject::ReleaseLinks();
}

bool Projectile::Ballistic() const { return record_ && record_->gravity; }

float Projectile::Seconds(uint64_t ticks) const
{
    return static_cast<float>(static_cast<double>(ticks) / static_cast<double>(TicksPerSecond()));
}

// bound goes in as the latest time accepted and comes out as the hit time, so calling this across
// many objects with one bound keeps only the earliest hit; the <= test also rejects a NaN
// fraction.
bool Projectile::TestObject(GameObject& object, const Vec3& from, const Vec3& velocity, float& bound) const
{
    CollisionHit hit;
    hit.fraction = bound;
    const bool found = Ballistic() ? object.HitTestTrajectory(hit, from, velocity, {0, kGravity, 0}, bound)
                                   : object.HitTestSegment(hit, from, velocity, bound);
    if (!found || !(hit.fraction <= bound))
        return false;
    bound = hit.fraction;
    return true;
}

int32_t Projectile::Activate(uint64_t now, float seconds)
{
    // A loaded shot keeps its launch times and goes on along its path.
    if (!std::exchange(restored_, false)) {
        launchTime_ = now;
        launchSeconds_ = seconds;
    }
    GameObject::Activate(now, seconds);
    float fraction = FLT_MAX;
    // With no level hit, fraction stays FLT_MAX, so timeToHit_ becomes FLT_MAX and no hit is
    // pending.
    hitPending_ = hitIsLevel_ = LevelHit(Position(), velocity_, Ballistic(), FLT_MAX, fraction);
    timeToHit_ = fraction;
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        // Quiet objects are left to the per-pass test in MoveAndHit; the shooter and its own side
        // are never hit.
        if (object == this || object->Side() == Side() || object->quiet_ || !object->IsAlive() ||
            object->GetId() == shooterId_)
            continue;
        // Each object test is bounded by the earliest hit so far, so the last object accepted is
        // the nearest.
        if (TestObject(*object, Position(), velocity_, timeToHit_)) {
            hitPending_ = true;
            hitIsLevel_ = false;
            hitObjectId_ = object->GetId();
        }
    }
    return 0;
}

void Projectile::MoveAndHit(uint64_t now, float seconds)
{
    (void)seconds;
    if (IsRemoved())
        return;
    // dt is the time since the last pass, or 0 if the clock has not moved on.
    const float dt = Seconds(now > now_ ? now - now_ : 0);
    // The path is tested from the last pass's position, so with the velocity
    // of that moment (the pass's own time would add this pass's fall twice).
    const float flight = Seconds(now_ > launchTime_ ? now_ - launchTime_ : 0);
    Vec3 velocity = velocity_;
    if (Ballistic())
        velocity.y += kGravity * flight;
    GameObject* victim = nullptr;
    bool impact = false;
    float t = dt;
    const bool homing = (flags_projectile_ & ProjectileFlags::kHoming) && target_;
    const std::vector<GameObject*> objects = ObjectRegistry::Global().Snapshot();
    // A homing shot bends, so it re-tests the level and every live object of another side except
    // the shooter, quiet or not, over this pass only.
    if (homing) {
        float fraction = dt;
        hitPending_ = hitIsLevel_ = LevelHit(Position(), velocity, Ballistic(), dt, fraction);
        // With no level hit, the bound for objects is the whole pass.
        timeToHit_ = hitPending_ ? fraction : dt;
        for (GameObject* object : objects) {
            if (object == this || object->Side() == Side() || !object->IsAlive() || object->GetId() == shooterId_)
                continue;
            if (TestObject(*object, Position(), velocity, timeToHit_)) {
                hitPending_ = true;
                hitIsLevel_ = false;
                victim = object;
                hitObjectId_ = object->GetId();
            }
        }
        impact = hitPending_;
        t = timeToHit_;
    } else {
        // A pending object hit counts only while the object is still registered; a level hit needs
        // no object.
        GameObject* pending = hitIsLevel_ ? nullptr : ObjectRegistry::Global().Find(hitObjectId_);
        // With timeToHit_ 0.3 s and dt 0.5 s the shot hits at t = 0.3 s; with dt 0.2 s the
        // countdown drops to 0.1 s and the pass is tested over its full 0.2 s.
        if (hitPending_ && dt >= timeToHit_ && (hitIsLevel_ || pending)) {
            impact = true;
            t = timeToHit_;
            victim = pending;
        } else {
            timeToHit_ -= dt;
            t = dt;
        }
        if (dt > 0) {
            for (GameObject* object : objects) {
                // Only quiet, non-projectile objects are tested here, each bounded by t, so a
                // quiet object met before the pending hit becomes the victim at its own earlier
                // time.
                if (object == this || object->Side() == Side() || !object->quiet_ || !object->IsAlive() ||
                    object->GetId() == shooterId_ || object->IsProjectile())
                    continue;
                if (TestObject(*object, Position(), velocity, t)) {
                    victim = object;
                    impact = true;
                }
            }
        }
    }
    if (impact)
        Impact(victim, t, velocity, now);
}

void Projectile::Impact(GameObject* victim, float t, const Vec3& velocity, uint64_t now)
{
    // The impact point is the straight-line step; only the reported point gets the fall term,
    // while the blast range and the tracker use point.
    const Vec3 point = Position() + velocity * t;
    Vec3 reported = point;
    if (Ballistic())
        reported.y += kGravity * 0.5f * t * t;
    if (victim) {
        // The victim thinks again this pass and is marked as shot at.
        victim->nextThink_ = now;
        victim->flags_ |= kObjectShotAt;
    }
    OutMessage(50)
        .U32(GetId())
        .U32(victim ? victim->GetId() : 0xFFFFFFFFu)
        .F32(lastUpdate_ + t)
        .Point(reported)
        .Send(false);
    // Keeps this projectile referenced while damage and the answer run, up to Remove.
    GameObjectRef hold(this);
    // lround rounds halves away from zero: damage 12.5 at factor 1 gives 13; without a record the
    // damage is 0.
    const int32_t damage = record_ ? static_cast<int32_t>(std::lround(record_->damage * damageFactor_)) : 0;
    if (victim)
        victim->TakeDamage(damage);
    if (record_ && record_->blastDamage != 0) {
        const int32_t amount = static_cast<int32_t>(std::lround(record_->blastDamage * damageFactor_));
        const uint32_t type = (flags_projectile_ & ProjectileFlags::kMarksLandscape) ? 39 : 38;
        for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
            // The direct victim is skipped, so it takes only the direct damage; others of another
            // side within the strict squared blast range get a message and the blast amount.
            if (object == this || object == victim || object->Side() == Side() || !object->IsAlive() ||
                object->IsProjectile())
                continue;
            if ((object->Position() - point).LengthSquared() >= record_->blastRangeSquared)
                continue;
            OutMessage(type).U32(object->GetId()).I32(amount).Send(false);
            object->TakeDamage(amount);
        }
    }
    ObjectTrackers::Add(25, 5, start_, point, now, now);
    Answer(victim, lastUpdate_ + t);
    Remove(false);
}

void Projectile::Answer(GameObject* victim, float seconds)
{
    GameObject* shooter = ObjectRegistry::Global().Find(shooterId_);
    if (!shooter || !shooter->IsAlive())
        return;
    // A miss, or a hit on anything but the target, adds one to the shooter's miss count; hitting
    // the target resets it to 0.
    if (!victim || victim != target_)
        ++shooter->missCount_;
    else
        shooter->missCount_ = 0;
    // Only a unit still alive after the damage, on a squad side, answers.
    if (!victim || !victim->IsUnit() || !victim->IsAlive() || !TeamTable::IsSquadSide(victim->Side()))
        return;
    auto* unit = static_cast<Actor*>(victim);
    WeaponState* weapon = unit->GetWeapon();
    // A unit already attacking, walking, holding waypoints or needing a path, under standing order
    // 6, unarmed or on the shooter's side does not answer.
    if (unit->IsAttacking() || unit->IsWalking() || !unit->Waypoints().empty() || unit->NeedsPath() ||
        unit->StandingOrder() == 6 || !weapon || unit->Side() == shooter->Side())
        return;
    // The weapon's max range is squared, like the distance it is compared with; without a
    // projectile record it is 0, so aiming needs the shooter at the unit's own position.
    const float range = weapon->projectile && weapon->projectile->projectile ? weapon->projectile->projectile->maxRange : 0;
    if ((shooter->Position() - unit->Position()).LengthSquared() <= range)
        unit->AimAtObject(shooter, seconds, false, false);
    else if (!unit->HoldsPosition() && unit->GetPolygon() && shooter->GetPolygon())
        unit->ApproachTarget(*shooter, range, seconds);
}

void Projectile::Update(uint64_t now, float seconds)
{
    if (IsRemoved())
        return;
    // flight counts from launch, so the lifetime holds however the passes fall.
    const float flight = Seconds(now > launchTime_ ? now - launchTime_ : 0);
    const Level* level = Level::Current();
    // Without a level there is no box to leave.
    bool goesOn = flight <= (level ? lifetime_ : std::min(lifetime_, kLongestFlight));
    if ((flags_projectile_ & ProjectileFlags::kHoming) && target_) {
        const float step = seconds - lastUpdate_;
        const float speed = velocity_.Length();
        const Vec3 toAim = target_->GetAimPoint() - Position();
        // The blend is 50 times the step, at most 1: a 0.01 s step turns halfway toward the aim
        // point, and a step of 0.02 s or more points straight at it; the speed is kept.
        const float blend = std::min(50.0f * step, 1.0f);
        Vec3 heading = speed > 0 ? velocity_ * (1.0f / speed) : Vec3{0, 0, 0};
        const float toLength = toAim.Length();
        if (toLength > 0) {
            const Vec3 mixed = heading * (1.0f - blend) + toAim * (blend / toLength);
            // A target straight behind cancels the mix: keep the old course.
            if (mixed.LengthSquared() > 1e-12f)
                heading = mixed.Normalised();
        }
        velocity_ = heading * speed;
        // A homing shot is advanced step by step from its current position, not from start_.
        SetPosition(Position() + velocity_ * step);
        if (level) {
            const Vec3& p = Position();
            // All six faces of the box bound a homing shot.
            goesOn = goesOn && p.x >= level->minimum_.x && p.x <= level->maximum_.x && p.y >= level->minimum_.y &&
                     p.y <= level->maximum_.y && p.z >= level->minimum_.z && p.z <= level->maximum_.z;
        }
    } else {
        // Other shots are placed in closed form from start_ and the time since launch, so no error
        // builds up across passes.
        Vec3 p = start_ + velocity_ * flight;
        if (Ballistic())
            p.y += kGravity * 0.5f * flight * flight;
        SetPosition(p);
        // The top is open: a flat level's box ends at its floor.
        if (level)
            goesOn = goesOn && p.x >= level->minimum_.x && p.x <= level->maximum_.x && p.z >= level->minimum_.z &&
                     p.z <= level->maximum_.z && p.y <= level->maximum_.y;
    }
    // A shot that leaves the box or outlives its lifetime is removed with true, unlike the false
    // that Impact passes.
    if (goesOn)
        GameObject::Update(now, seconds);
    else
        Remove(true);
}

GameObject* MakeProjectile(script::Role& role, const Vec3& position, const Quaternion& orientation, float speed,
                           int32_t ownerId, int32_t referencedId, int32_t side)
{
    // The ids pass through as unsigned, so a referencedId of -1 becomes 0xFFFFFFFF, which the
    // constructor reads as no target.
    return new Projectile(side, &role, position, orientation, speed, static_cast<uint32_t>(ownerId),
                          static_cast<uint32_t>(referencedId), ObjectRegistry::Global().TakeNextId());
}
