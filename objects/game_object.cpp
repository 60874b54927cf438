/*
 * Keeps the shared state of every world object and the links it needs to the level, the object
 * registry and the server. Construction registers the object and may add its shape to the level's
 * grid, and the destructor undoes both; each Update copies position and orientation into the shape
 * and sends a placement message when something moved. Damage runs TakeDamage, then Destroy, then
 * Explode, which damages nearby objects; blasts they set off are queued through g_pendingBlasts
 * and run in turn by the first Destroy. Saving writes a fixed-offset image through VisitImage plus
 * two ids; LoadState reads them back and AfterLoad turns the ids into pointers once every object
 * exists.
 */
#include "objects/game_object.h"

#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "app/math_tables.h"
#include "objects/ai.h"
#include "objects/image_fields.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "platform/byte_cursor.h"
#include "script/records.h"
#include "world/collision_query.h"
#include "world/level.h"
#include "world/map_build.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Placement advanced without drawing: animate only, sequences get the object.
constexpr uint32_t kAdvanceOnly = 0x09000000;

// A watcher nearer than 2 m does not count as seeing (squared metres).
constexpr float kNearestWatcherSquared = 4.0f;

// Packs the words into a block of N × 4 bytes in order and sends it over the server link.
template <size_t N>
void SendWords(const uint32_t (&words)[N], bool guaranteed)
{
    uint8_t block[N * 4];
    trevok::ByteWriter writer(std::span<uint8_t>(block, sizeof block));
    for (uint32_t w : words)
        writer.U32(w);
    ServerLink::Get().Send(block, sizeof block, guaranteed);
}

// The raw bits of a float, so positions and times travel unchanged in a word.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Just the current level, possibly null; each caller takes the level's lock itself.
Level* LockedLevel() { return Level::Current(); }

} // namespace

GameObject::GameObject(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                       uint32_t creationFlags, uint32_t id)
    : id_(id), side_(side), role_(role), position_(position), orientation_(orientation)
{
    // Either quiet flag marks the object quiet; the first also keeps its geometry out of the grid
    // below.
    quiet_ = (creationFlags & (kCreateQuiet | kCreateQuietToo)) != 0;
    if (role_) {
        if (role_->character) {
            hitPoints_ = role_->character->strength;
            alarmDelay_ = role_->character->alarmDelay;
        }
        movesOnLifts_ = (role_->flags & script::kRoleMovesOnLifts) != 0;
        shape_ = MakeRoleObject(role_->shape, !(role_->flags & script::kRoleFragControl));
    }
    if (shape_) {
        shape_->placement_.SetPosition(position_);
        shape_->placement_.SetOrientation(orientation_);
        if (shape_->HasBounds()) {
            // The rotated size is taken per axis as an absolute value, so a turned box still gives
            // positive extents.
            const Vec3 size = orientation_.Rotate(shape_->maximum_ - shape_->minimum_);
            extent_ = {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
        }
    }
    // Half the larger ground extent: extents of 2 along x and 3 along z give a radius of 1.5.
    radius_ = 0.5f * std::max(extent_.x, extent_.z);
    if (!(creationFlags & (kCreateQuiet | kCreateNoGeometry)) && shape_) {
        if (Level* level = LockedLevel()) {
            LockGuard guard(level->lock_, true);
            // inGrid_ records whether the geometry went in, so the destructor removes only what
            // was added.
            inGrid_ = level->AddObjectGeometry(shape_) != nullptr;
        }
    }
    ObjectRegistry::Global().Insert(*this);
}

GameObject::~GameObject()
{
    ObjectRegistry::Global().Erase(*this);
    // The geometry leaves the grid while the shape still exists; the shape is released last.
    if (inGrid_) {
        if (Level* level = LockedLevel()) {
            LockGuard guard(level->lock_, true);
            level->RemoveObjectGeometry(shape_);
        }
    }
    ReleaseLinks();
    if (listed_)
        SideLists::Global().Remove(*this);
    // Noise records that follow this object hold a reference, so none is
    // left by now; the device table holds none and must forget it.
    RemoteDeviceTable::Remove(*this);
    if (shape_)
        shape_->Release();
}

void GameObject::SetPosition(const Vec3& position)
{
    // moved_ makes the next Update send a placement message.
    position_ = position;
    moved_ = true;
}

void GameObject::SetOrientation(const Quaternion& orientation)
{
    orientation_ = orientation;
    moved_ = true;
}

void GameObject::SetRole(script::Role* role)
{
    // The role itself does not change here; the replacement is spawned when the object is removed,
    // and no role is sent as all ones.
    replacementRole_ = role;
    SendWords({ObjectMessage::kRoleChanged, id_, role ? static_cast<uint32_t>(role->id) : 0xFFFFFFFFu}, false);
}

void GameObject::SetSide(int32_t side) { side_ = side; }

// Half the object's height below its position.
Vec3 GameObject::GetAimPoint() const { return {position_.x, position_.y - 0.5f * extent_.y, position_.z}; }

float GameObject::GetHealthFraction() const { return RoleValues::HealthFraction(hitPoints_, GetCharacter()); }

const script::CharacterRecord* GameObject::GetCharacter() const { return RoleValues::Character(role_); }

int32_t GameObject::GetArmour() const { return role_ ? role_->armour : 0; }

float GameObject::GetSightRange() const
{
    const script::CharacterRecord* character = GetCharacter();
    return character ? character->sightRange : 0.0f;
}

int32_t GameObject::Activate(uint64_t now, float seconds)
{
    now_ = previous_ = now;
    nowSeconds_ = lastUpdate_ = seconds;
    if (Level* level = Level::Current()) {
        LockGuard guard(level->lock_, false);
        // The polygon under the object is looked up while the level's lock is held.
        polygon_ = level->FindPolygonAt(position_);
    }
    // The AI event (a device deployed), not the think routine: a routine
    // runs from the AI pass at its own times.
    return eventCallback_ ? eventCallback_(*this, now) : 0;
}

void GameObject::ReleaseLinks()
{
    followed_.Reset();
    // held_ is cleared before the release, so code that runs during it finds no link.
    if (GameObject* held = std::exchange(held_, nullptr))
        held->Release();
}

void GameObject::Hold(GameObject* object)
{
    // The new reference is taken before the old one goes, so holding the object already held never
    // lets its count fall to zero in between.
    if (object)
        object->AddRef();
    ReleaseLinks();
    held_ = object;
}

bool GameObject::Place(const Vec3& position, const Quaternion& orientation, float seconds)
{
    // Sets both clocks from the given seconds; unlike SetPosition it does not mark the object
    // moved.
    lastSent_ = nowSeconds_ = seconds;
    now_ = static_cast<uint64_t>(static_cast<double>(seconds) * static_cast<double>(ServerLink::Get().TicksPerSecond()));
    position_ = position;
    orientation_ = orientation;
    return true;
}

bool GameObject::HitTestSegment(CollisionHit& result, const Vec3& start, const Vec3& vector, float maximum)
{
    if (!shape_)
        return false;
    CollisionHit hit;
    // The maximum seeds the hit fraction; result is written only on a hit, and a role with
    // collision geometry is tested against its mesh rather than its bounds.
    hit.fraction = maximum;
    const bool meshed = role_ && role_->shape.hasCollision;
    if (!(meshed ? CollideSegmentWithObject(hit, *shape_, start, vector)
                 : CollideSegmentWithObjectBounds(hit, *shape_, start, vector)))
        return false;
    result.fraction = hit.fraction;
    return true;
}

bool GameObject::HitTestTrajectory(CollisionHit& result, const Vec3& start, const Vec3& velocity,
                                   const Vec3& acceleration, float maximum)
{
    if (!shape_)
        return false;
    CollisionHit hit;
    hit.fraction = maximum;
    const bool meshed = role_ && role_->shape.hasCollision;
    if (!(meshed ? CollideTrajectoryWithObject(hit, *shape_, start, velocity, acceleration)
                 : CollideTrajectoryWithObjectBounds(hit, *shape_, start, velocity, acceleration)))
        return false;
    result.fraction = hit.fraction;
    return true;
}

void GameObject::PlaySequence(int32_t index, const int32_t* speed, int32_t repeatCount, uint64_t start,
                              uint8_t* completion, uint32_t mode, bool counted)
{
    // Each sequence call does nothing without a shape; PlaySequenceTo then returns 0.
    if (shape_)
        shape_->PlaySequence(index, speed, repeatCount, start, completion, mode, counted);
}

void GameObject::PlaySequenceOnTrack(int32_t index, const int32_t* speed, int32_t repeatCount, uint64_t start,
                                     uint8_t* completion, uint32_t mode, bool counted, int32_t track)
{
    if (shape_)
        shape_->PlaySequenceOnTrack(index, speed, repeatCount, start, completion, mode, counted, track);
}

uint8_t GameObject::PlaySequenceTo(int32_t index, const int32_t* speed, const int32_t* from, const int32_t* to,
                                   uint64_t start, uint64_t* end, uint8_t* completion, uint32_t mode, bool counted)
{
    return shape_ ? shape_->PlaySequenceTo(index, speed, from, to, start, end, completion, mode, counted) : 0;
}

void GameObject::StopSequences(uint32_t flags, int32_t track)
{
    if (shape_)
        shape_->StopSequences(flags, track);
}

void GameObject::Detach()
{
    followed_.Reset();
    if (flags_ & kObjectHasTrackers)
        ObjectTrackers::RemoveFor(*this);
    RemoteDeviceTable::Remove(*this);
}

void GameObject::Remove(bool notify)
{
    // Runs once; later calls return at once.
    if (removed_)
        return;
    removed_ = true;
    Detach();
    if (replacementRole_)
        ServerLink::Get().Spawn(0, replacementRole_, position_, Quaternion::Identity());
    if (notify)
        SendWords({ObjectMessage::kRemoved, id_}, true);
    ObjectRegistry::Global().Erase(*this);
    ObjectRegistry::Global().DropRemoved(*this);
}

void GameObject::TakeDamage(int32_t amount)
{
    if (amount < 0) {
        const script::CharacterRecord* character = GetCharacter();
        // Healing is capped at strength but never lowers hit points already above it: 40 with
        // strength 50 healed by 20 gives 50, while 70 stays 70; 64-bit math keeps the sum from
        // overflowing.
        const int64_t healed = static_cast<int64_t>(hitPoints_) - amount;
        const int64_t cap = character ? character->strength : hitPoints_;
        hitPoints_ = static_cast<int32_t>(std::min(healed, std::max<int64_t>(cap, hitPoints_)));
        return;
    }
    const int32_t armour = GetArmour();
    // Armour absorbs damage: a hit of 12 against armour 5 takes 7, and any hit no larger than the
    // armour takes nothing.
    if (amount <= armour)
        return;
    hitPoints_ = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(hitPoints_) - (amount - armour), INT32_MIN));
    if (hitPoints_ <= 0) {
        hitPoints_ = 0;
        // Only a role that says how it goes is destroyed: doors, lifts and
        // props the level keeps stay, at 0 hit points.
        if (role_ && role_->destruction)
            Destroy();
    }
}

void GameObject::Update(uint64_t now, float seconds)
{
    // The life timer runs down by the seconds since the last update.
    lifeTimer_ -= seconds - lastUpdate_;
    now_ = previous_ = now;
    nowSeconds_ = lastUpdate_ = seconds;
    if (shape_) {
        shape_->placement_.SetPosition(position_);
        shape_->placement_.SetOrientation(orientation_);
        shape_->UpdateSequences(now, kAdvanceOnly);
    }
    if (moved_)
        SendPlacement(seconds);
}

void GameObject::SendPlacement(float seconds)
{
    // Ten words: message type, id, time, the three position values and the four of the
    // orientation.
    SendWords({ObjectMessage::kPlacement, id_, Bits(seconds), Bits(position_.x), Bits(position_.y), Bits(position_.z),
               Bits(orientation_.x), Bits(orientation_.y), Bits(orientation_.z), Bits(orientation_.w)},
              false);
    lastSent_ = seconds;
    moved_ = false;
}

void GameObject::Explode(int32_t& explosionNumber)
{
    // Requires a destruction record, which Destroy checks before calling; the event number is
    // taken even when there is no blast.
    const script::DestructionRecord& record = *role_->destruction;
    explosionNumber = ServerCounters::NextEventNumber();
    if (record.blastDamage == 0 || !(record.blastRange > 0))
        return;
    const float radiusSquared = record.blastRange * record.blastRange;
    // A work list: victims that blow up in turn add their blasts after this
    // one, never inside it, so a chain of explosions does not recurse.
    for (GameObject* victim : ObjectRegistry::Global().Snapshot()) {
        // Victims strictly inside the blast range take damage; any already exploded are skipped,
        // so a chain does not hit them twice.
        if (victim == this || !victim->IsAlive() || (victim->flags_ & kObjectExploded))
            continue;
        if ((victim->position_ - position_).LengthSquared() >= radiusSquared)
            continue;
        SendWords({ObjectMessage::kDamage, victim->id_, static_cast<uint32_t>(record.blastDamage)}, false);
        victim->TakeDamage(record.blastDamage);
    }
}

namespace {
// Blasts set off while another one is running wait here, so chains of
// explosions run one after another instead of nesting.
std::vector<GameObjectRef>* g_pendingBlasts = nullptr;
} // namespace

void GameObject::Destroy()
{
    // The exploded flag keeps one object from being destroyed twice, whether queued or running.
    if (flags_ & kObjectExploded)
        return;
    if (!role_ || !role_->destruction) {
        Remove(true);
        return;
    }
    flags_ |= kObjectExploded;
    // A blast set off inside another waits in the running list and is handled in its turn.
    if (g_pendingBlasts) {
        g_pendingBlasts->emplace_back(this);
        return;
    }
    std::vector<GameObjectRef> pending;
    g_pendingBlasts = &pending;
    pending.emplace_back(this);
    // Indexing rather than iterating, since blasts queued during the loop grow the vector; each
    // reference in it keeps its object alive until the list is done.
    for (size_t i = 0; i < pending.size(); ++i) {
        GameObject& object = *pending[i];
        const script::DestructionRecord& record = *object.role_->destruction;
        object.Detach();
        int32_t explosionNumber = -1;
        script::Role* replacement = nullptr;
        // Kinds other than these two are simply removed; the fragment kinds are removed only when
        // their record asks for a replacement.
        bool remove = true;
        switch (record.kind) {
        case script::DestructionKind::kFragData:
            replacement = const_cast<script::Role*>(record.replaceRole);
            object.Explode(explosionNumber);
            remove = record.replace;
            break;
        case script::DestructionKind::kFragScript:
            if (ServerLink::Get().broadcastCommandFile)
                ServerLink::Get().broadcastCommandFile(record.name);
            remove = record.replace;
            break;
        default:
            break;
        }
        // No explosion is sent as -1; the message is guaranteed only when the object stays.
        SendWords({ObjectMessage::kDestroyed, object.id_, static_cast<uint32_t>(explosionNumber)}, !remove);
        if (replacement) {
            // The replacement keeps the side only when it can itself be destroyed; otherwise it
            // goes to side 0.
            const int32_t side = replacement->destruction ? object.side_ : 0;
            const uint32_t spawned = ServerLink::Get().Spawn(side, replacement, object.position_, object.orientation_);
            GameObject* made = spawned ? ObjectRegistry::Global().Find(spawned) : nullptr;
            if (made && made->shape_ && made->shape_->HasSequence(3))
                SendWords({ObjectMessage::kPlaySequence, spawned, 3u}, false);
        }
        if (remove)
            object.Remove(true);
    }
    g_pendingBlasts = nullptr;
}

bool GameObject::IsUnobserved() const
{
    const MathTables& tables = MathTables::Get();
    for (GameObject* watcher : ObjectRegistry::Global().Snapshot()) {
        // Only live actors of another, non-neutral side can watch.
        if (watcher == this || !watcher->IsAlive() || !watcher->IsActor() || watcher->side_ == side_)
            continue;
        if (TeamTable::IsNeutral(watcher->side_))
            continue;
        const Vec3 toward = position_ - watcher->position_;
        const float distanceSquared = toward.LengthSquared();
        const float sight = watcher->GetSightRange();
        // Watchers within 2 m or beyond their sight range do not count.
        if (!(distanceSquared > kNearestWatcherSquared) || !(distanceSquared < sight * sight))
            continue;
        const Vec3 facing = Quaternion::ZAxis(watcher->orientation_);
        const float facingLength = std::sqrt(facing.x * facing.x + facing.z * facing.z);
        const float towardLength = std::sqrt(toward.x * toward.x + toward.z * toward.z);
        if (facingLength == 0 || towardLength == 0)
            continue;
        const float cosine = (facing.x * toward.x + facing.z * toward.z) / (facingLength * towardLength);
        const script::CharacterRecord* character = watcher->GetCharacter();
        const int32_t angle = character ? character->sightAngle : 0;
        // The sine table a quarter turn on gives the cosine of the watcher's sight angle; the
        // first watcher whose facing is within that angle of the object makes it observed.
        if (cosine > tables.sine[(angle & kAngleMask) + kAngleSteps / 4])
            return false;
    }
    return true;
}

namespace {
using ImageField::Get;
using ImageField::Put;

// The plain object's fields the reader takes over; the placement words
// (side, position, orientation, role and id) are read by the frame to
// create the object, never copied over a live one.
template <typename Object, typename Field>
void VisitImage(Object& o, Field&& field)
{
    // One visitor drives writing, reading and the soundness check, so each field's offset is given
    // only here.
    field(0x30, o.followedId_);
    field(0x44, o.aiType_);
    field(0x48, o.aiState_);
    field(0x50, o.nextThink_);
    field(0x58, o.speedFactor_);
    field(0x5c, o.aiPoint_);
    field(0x68, o.missCount_);
    field(0x6c, o.fleeing_);
    field(0x70, o.flags_);
    field(0x74, o.alertLevel_);
    field(0x78, o.lifeTimer_);
    field(0x7c, o.lastUpdate_);
    field(0x80, o.aggression_);
    field(0x84, o.alarmDelay_);
    field(0x90, o.alertEnd_);
    field(0x98, o.waitUntil_);
    // The combat routine's memory and the guard's anchor.
    field(0xa0, o.retargetTime_);
    field(0xa8, o.targetDistance_);
    field(0xac, o.baseRoundTime_);
    field(0xe0, o.home_);
    field(0xf8, o.hasHome_);
    field(0xb8, o.now_);
    field(0xc0, o.previous_);
    field(0xc8, o.nowSeconds_);
    field(0xcc, o.lastSent_);
    field(0xd4, o.extent_);
    field(0xec, o.moved_);
    field(0xf0, o.radius_);
    field(0xf6, o.active_);
    field(0xf7, o.quiet_);
}
} // namespace

void GameObject::WriteImage(std::span<uint8_t> image) const
{
    // An image under 256 bytes is left untouched.
    if (image.size() < 256)
        return;
    Put(image, 0x04, side_);
    Put(image, 0x08, position_);
    // Four floats from 0x14 to 0x24, following the 12 bytes of position from 0x08.
    trevok::ByteWriter orientation(image.subspan(0x14));
    orientation.F32(orientation_.x);
    orientation.F32(orientation_.y);
    orientation.F32(orientation_.z);
    orientation.F32(orientation_.w);
    Put(image, 0x24, role_ ? role_->id : -1);
    Put(image, 0x28, id_);
    Put(image, 0x8c, hitPoints_);
    Put(image, 0xf4, inGrid_);
    Put(image, 0xf5, removed_);
    VisitImage(*this, ImageField::PutTo(image));
}

bool GameObject::SaveState(trevok::ByteWriter& out) const
{
    // Ids are stored plus one, so 0 means none: role id 0 is saved as 1.
    out.U32(replacementRole_ ? static_cast<uint32_t>(replacementRole_->id) + 1 : 0);
    out.U32(held_ ? held_->GetId() + 1 : 0);
    return out.Ok();
}

bool GameObject::LoadState(trevok::ByteReader& in, std::span<const uint8_t> image)
{
    if (image.size() < SizeInBytes())
        return false;
    VisitImage(*this, ImageField::GetFrom(image));
    // Any word found unsound fails the load before hit points or the links are read.
    unsoundWord_ = ImageField::FirstUnsound([&](auto&& field) { VisitImage(*this, field); });
    if (unsoundWord_)
        return false;
    Get(image, 0x8c, hitPoints_);
    // Only raw ids are kept here; AfterLoad resolves them once all objects are registered.
    loadedReplacementRole_ = in.U32();
    loadedHeld_ = in.U32();
    return in.Ok();
}

bool GameObject::AfterLoad()
{
    bool ok = true;
    if (loadedReplacementRole_ != 0) {
        // Subtracting one undoes the shift made by SaveState.
        replacementRole_ = RoleTable::Global().FindById(static_cast<int32_t>(loadedReplacementRole_ - 1));
        ok = replacementRole_ != nullptr;
    }
    if (loadedHeld_ != 0) {
        GameObject* held = ObjectRegistry::Global().Find(loadedHeld_ - 1);
        // A missing held object, or the object itself, fails the load and is not held.
        ok = ok && held && held != this;
        if (held && held != this)
            Hold(held);
    }
    // The ids are cleared, so a second call changes nothing and reports success.
    loadedReplacementRole_ = loadedHeld_ = 0;
    return ok;
}
