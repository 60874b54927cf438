/*
 * Keeps the client's copy of an armed unit in step with the server. The constructor and Activate
 * copy the role's armour, shield and muzzle part names and measure the muzzle offsets. ReadyWeapon
 * and LoadMagazine fill rounds_ from carried ammunition stacks, and ShotFired and UseRound take
 * rounds off the stack in ammoItem_. AttackLocation, AttackTarget and ClearTarget record the
 * server's aim; each Update then moves the aim point with the target, recharges the shield and
 * calls Aim to drive the pitch and yaw poses. The Order and Queue methods send attack words
 * through SendAttack, and the Queue methods also push a matching LocalOrder.
 */
#include "objects/unit.h"

#include "Veapi/sequence_player.h"
#include "Veapi/ve_object.h"
#include "app/app_time.h"
#include "objects/inventory.h"
#include "objects/role_classes.h"
#include "objects/weapon_state.h"
#include "script/records.h"
#include "world/line_of_sight.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Muzzle speed scale for a lobbed shot: a weapon firing at 40 launches a lob at 26, and Aim's
// pitch is worked out from that lower speed.
constexpr float kLobFactor = 0.65f;
// Ammunition type that needs no stack. LoadMagazine then clears ammoItem_ and sets rounds_ to 1,
// and ShotFired marks the unit's ammunition unlimited.
constexpr int32_t kNoAmmoNeeded = 16;
// Size of LoadMagazine's tried array; ammunition types outside 0 to 16 are never marked or picked
// there.
constexpr int32_t kAmmoTypes = 17;
// Said beside the unit: another stack of its ammunition is in use now, no
// ammunition is left, its disguise is given away.

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

} // namespace

int32_t WeaponPitchFraction(float dy, float horizontalSquared, float speed, bool ballistic)
{
    // A zero, negative or NaN squared distance fails the test and aims as at horizontal distance
    // 0, so sqrt never sees a negative.
    const float horizontal = horizontalSquared > 0.0f ? std::sqrt(horizontalSquared) : 0.0f;
    return AimPoses::PitchPosition(UnitAim::Pitch(speed, dy, horizontal, ballistic));
}

Unit::Unit(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation, uint32_t id)
    : MovingObject(side, role, position, orientation, id)
{
    // A weapon state exists only when the character names a weapon. Muzzle B falls back to muzzle
    // A, so with one hotspot the alternating shots leave from the same part. The shield starts
    // full at the role's shields.
    if (character_ && character_->weapon != kNoWeapon) {
        weapon_ = std::make_unique<WeaponState>();
        weapon_->weaponType = character_->weapon;
    }
    if (role_) {
        if (role_->hotspotName)
            muzzleA_ = *role_->hotspotName;
        muzzleB_ = role_->alternateHotspotName ? *role_->alternateHotspotName : muzzleA_;
        armour_ = role_->armour;
        shield_ = static_cast<float>(role_->shields);
    }
}

Unit::~Unit() = default;

// A unit without a weapon reports 100 here instead of a magazine size.
int32_t Unit::GetWeaponValue() const { return weapon_ ? weapon_->magazineSize : 100; }

void Unit::Activate(uint64_t time, float seconds)
{
    MovingObject::Activate(time, seconds);
    // The weapon is readied before the muzzles are measured.
    ReadyWeapon();
    const float size = character_ && character_->size > 0.0f ? character_->size : 1.0f;
    Vec3 offset;
    // An offset is replaced only when the model has the named part at that time; otherwise it
    // keeps its earlier value, zero from construction. Offsets scale by the character's size: a
    // part 0.5 out on a size 2 character sits 1.0 out.
    if (object_ && !muzzleA_.empty() && object_->FindPartPosition(offset, muzzleA_, time))
        muzzleOffsetA_ = offset * size;
    if (object_ && !muzzleB_.empty() && object_->FindPartPosition(offset, muzzleB_, time))
        muzzleOffsetB_ = offset * size;
}

void Unit::Say(int32_t textId)
{
    // Nothing is said when no sayBeside handler is set.
    if (const auto& say = ClientServices::Get().sayBeside)
        say(*this, textId);
}

void Unit::ReadyWeapon()
{
    if (!weapon_)
        return;
    weapon_->SelectDefaultAmmo();
    muzzleSpeed_ = weapon_->firingSpeed;
    // Only a character with a body to equip counts its rounds; the rest
    // never run out.
    if (inventory_ && HasBodyHierarchy()) {
        // Cleared first so LoadMagazine fills a whole magazine from the stacks instead of keeping
        // a leftover count.
        rounds_ = 0;
        LoadMagazine();
        // Only a selectable unit warns, and only when no stack was found for a type that needs
        // one.
        if (IsSelectable() && ammoItem_ < 0 && weapon_->ammoType != kNoAmmoNeeded)
            Say(kTextNoAmmunition);
    } else {
        // rounds_ stays non-zero for a unit that does not count rounds.
        rounds_ = 1;
    }
}

void Unit::LoadMagazine()
{
    if (!weapon_)
        return;
    // Each ammunition type is tried once: stacks that cannot feed the
    // weapon never make it switch back and forth.
    std::array<bool, kAmmoTypes> tried{};
    // Each pass marks the current type tried and picks its first stack. An empty magazine is then
    // filled from every stack of that type. If the magazine stays empty, the weapon switches to
    // another carried, untried type and the loop goes round again. It ends on a filled magazine,
    // on no candidate, or when SelectAmmo refuses.
    for (;;) {
        const int32_t type = weapon_->ammoType;
        if (type >= 0 && type < kAmmoTypes)
            tried[static_cast<size_t>(type)] = true;
        if (type == kNoAmmoNeeded) {
            ammoItem_ = -1;
            rounds_ = 1;
            return;
        }
        FindAmmoItem();
        if (!inventory_)
            return;
        // A count already above zero is kept. Example: stacks of 12 and 5 with a 10-round magazine
        // give min(17, 10) = 10 rounds.
        if (rounds_ == 0) {
            uint64_t total = 0;
            for (const CarriedItem& item : inventory_->Items()) {
                if (item.kind == ItemKind::kAmmoStack && item.amount == type)
                    total += item.count;
            }
            // A negative magazine size counts as 0, which leaves rounds_ at 0 and moves on to
            // other types.
            const uint64_t magazine = static_cast<uint64_t>(std::max(weapon_->magazineSize, 0));
            rounds_ = static_cast<uint32_t>(std::min(total, magazine));
        }
        if (rounds_ != 0)
            return;
        int32_t other = -1;
        for (const CarriedItem& item : inventory_->Items()) {
            if (item.kind != ItemKind::kAmmoStack || item.amount < 0 || item.amount >= kAmmoTypes ||
                tried[static_cast<size_t>(item.amount)])
                continue;
            // A type qualifies only if the record tables hold an entry for this weapon with it;
            // the first such stack in inventory order wins.
            if (script::RecordTables::Global().Weapon(weapon_->weaponType, item.amount)) {
                other = item.amount;
                break;
            }
        }
        if (other < 0 || !weapon_->SelectAmmo(other))
            return;
    }
}

void Unit::FindAmmoItem()
{
    // Cleared first, so every early return leaves no stack in use.
    ammoItem_ = -1;
    if (!inventory_ || !weapon_ || weapon_->ammoType == kNoAmmoNeeded)
        return;
    for (const CarriedItem& item : inventory_->Items()) {
        if (item.kind == ItemKind::kAmmoStack && item.amount == weapon_->ammoType) {
            ammoItem_ = item.id;
            return;
        }
    }
}

bool Unit::ShotFired(bool unlimited)
{
    // Once set, the flag skips the lookup until ChangeAmmo or SetWeaponRole clears it.
    if (!unlimitedAmmo_) {
        FindAmmoItem();
        unlimitedAmmo_ = unlimited || (weapon_ && weapon_->ammoType == kNoAmmoNeeded);
    }
    return UseRound();
}

bool Unit::UseRound()
{
    // A stack is looked up only with an inventory, a stack id and limited ammunition; otherwise no
    // round is taken at all.
    CarriedItem* item = inventory_ && ammoItem_ >= 0 && !unlimitedAmmo_ ? inventory_->FindById(ammoItem_) : nullptr;
    if (!item) {
        // The next shot leaves from the other muzzle.
        std::swap(muzzleA_, muzzleB_);
        std::swap(muzzleOffsetA_, muzzleOffsetB_);
        return false;
    }
    if (item->count > 0)
        --item->count;
    if (rounds_ > 0)
        --rounds_;
    bool refilled = false;
    // A magazine emptied by this round reloads from the stacks, and refilled reports whether that
    // produced rounds.
    if (rounds_ == 0) {
        LoadMagazine();
        refilled = rounds_ != 0;
    }
    // An emptied stack leaves the inventory and the next one is looked up. With rounds_ already
    // non-zero, LoadMagazine only re-picks the stack. The own side is then told whether another
    // stack took over or none is left.
    if (item->count == 0) {
        inventory_->Remove(*item);
        ammoItem_ = -1;
        RefreshShownPanel();
        LoadMagazine();
        if (side_ == ClientServices::Get().OwnSide())
            Say(ammoItem_ >= 0 ? kTextNextStack : kTextNoAmmunition);
    }
    return refilled;
}

void Unit::PlayFireSequence()
{
    // A fire sequence still playing is not restarted; fireDone_ is the flag the sequence player
    // sets on completion.
    if (!fireDone_)
        return;
    fireDone_ = 0;
    // Layered over the walk or the stance; its end sets the flag again (at
    // once without a model or the sequence).
    const int32_t speed = 0x10000;
    if (object_)
        object_->PlaySequence(AimPoses::kFireSequence, &speed, 1, time_, &fireDone_, SequenceMode::kLayered, false);
    else
        fireDone_ = 1;
}

void Unit::ChangeAmmo(int32_t type)
{
    // A refused type changes nothing. An accepted one drops the unlimited flag and empties the
    // magazine, so LoadMagazine fills it from stacks of the new type.
    if (!weapon_ || !weapon_->SelectAmmo(type))
        return;
    unlimitedAmmo_ = false;
    rounds_ = 0;
    LoadMagazine();
}

void Unit::SetWeaponRole(int32_t weaponType)
{
    // The old weapon, with its selected ammunition, is discarded. With kNoWeapon the unit stays
    // unarmed and ReadyWeapon returns at once.
    weapon_.reset();
    if (weaponType != kNoWeapon) {
        weapon_ = std::make_unique<WeaponState>();
        weapon_->weaponType = weaponType;
    }
    ammoItem_ = -1;
    unlimitedAmmo_ = false;
    rounds_ = 0;
    ReadyWeapon();
}

void Unit::ReduceShield(int32_t amount)
{
    // Zero or negative damage changes nothing.
    if (amount <= 0)
        return;
    // The computer's units carry no shield items to wear.
    if (side_ != kComputerSide)
        SpendWornItems(ItemKind::kShield, amount);
    // Floors at 0: 30 points against a 20-point shield leaves 0.
    shield_ = std::max(0.0f, shield_ - static_cast<float>(amount));
}

void Unit::AttackLocation(const Vec3& point, uint32_t time, bool aimFlag, bool lob)
{
    // A dead unit ignores the message.
    if (!IsAlive())
        return;
    lastAimTime_ = time;
    // A point attack drops any target; AttackTarget sets one again afterwards.
    target_.Reset();
    attacking_ = true;
    // Both poses count as not reached until the new aim plays them.
    torsoDone_ = pitchDone_ = false;
    targetPoint_ = point;
    aimFlag_ = aimFlag;
    lob_ = lob;
    const float weaponSpeed = weapon_ ? weapon_->firingSpeed : 0.0f;
    const float multiplier = character_ && character_->shotSpeedMultiplier > 0.0f ? character_->shotSpeedMultiplier
                                                                                  : 1.0f;
    // Example: firing speed 40, lobbed, multiplier 2 gives 40 × 0.65 × 2 = 52.
    muzzleSpeed_ = weaponSpeed * (lob ? kLobFactor : 1.0f) * multiplier;
    if (disguised_) {
        DropDisguise();
    }
}

void Unit::AttackTarget(WorldObject* target, uint32_t time, bool aimFlag, bool lob)
{
    // A null target is handled as an order to stop.
    if (!target) {
        ClearTarget(time);
        return;
    }
    AttackLocation(target->GetCentre(), time, aimFlag, lob);
    // Matches AttackLocation's early return: a dead unit takes no target.
    if (IsAlive())
        target_ = WorldObjectRef(target);
}

void Unit::ClearTarget(uint32_t time)
{
    lastAimTime_ = time;
    target_.Reset();
    attacking_ = false;
    ClearProgress();
    // The poses centre at the unit's own time_, not at the message time.
    poses_.Centre(object_, time_);
}

void Unit::StartSweep(float seconds)
{
    sweepActive_ = true;
    // The sweep begins at minus the sight angle; a unit without a character starts straight ahead.
    sweepAngle_ = character_ ? -static_cast<float>(character_->sightAngle) : 0.0f;
    sweepStart_ = seconds;
    SweepBeam(sweepAngle_, sweepFrom_, sweepTo_);
}

void Unit::SweepBeam(float angle, Vec3& from, Vec3& to) const
{
    // One unit along negative y from the position.
    from = position_ + Vec3{0, -1, 0};
    // The facing turned about the vertical by the angle (its half-angle
    // quaternion), as the server's own beam turns.
    const float half = angle * 0.5f / kStepsPerRadian;
    const Quaternion turn{0, std::sin(half), 0, std::cos(half)};
    const Vec3 direction = orientation_.Rotate(turn.Rotate({0, 0, 1}));
    to = from + direction * GetViewRange();
    Vec3 hit;
    // LineOfSight returns false when blocked and writes the hit point, which becomes the beam's
    // end.
    if (!LineOfSight(from, to, &hit))
        to = hit;
}

void Unit::AdvanceSweep(float angle, Vec3& from, Vec3& previous, Vec3& to)
{
    // Read before SweepBeam overwrites sweepTo_, so the caller gets both the old end and the new
    // one.
    previous = sweepTo_;
    sweepAngle_ = angle;
    SweepBeam(angle, sweepFrom_, sweepTo_);
    from = sweepFrom_;
    to = sweepTo_;
}

void Unit::EndSweep()
{
    sweepActive_ = false;
    sweepFrom_ = sweepTo_ = {0, 0, 0};
}

void Unit::Update(uint64_t time, float seconds)
{
    const float maximum = role_ ? static_cast<float>(role_->shields) : 0.0f;
    // Recharge is game seconds since lastSeconds_ times the role's rate, capped at the maximum.
    // Example: 2 s at rate 5 from 10 toward 30 gives 20.
    if (shield_ < maximum && role_) {
        const float dt = seconds - lastSeconds_;
        if (dt > 0.0f)
            shield_ = std::min(maximum, shield_ + dt * role_->rechargeRate);
    }
    // A live target moves the aim point each tick before Aim reads it.
    if (target_)
        targetPoint_ = target_->GetCentre();
    if (attacking_ && weapon_)
        Aim(time);
    // The base update runs after aiming.
    MovingObject::Update(time, seconds);
}

void Unit::Aim(uint64_t time)
{
    const float tx = targetPoint_.x - position_.x, tz = targetPoint_.z - position_.z;
    // A target inside the muzzle's horizontal offset radius is not aimed at: the muzzle would be
    // at or past it.
    if (tx * tx + tz * tz <= muzzleOffsetA_.x * muzzleOffsetA_.x + muzzleOffsetA_.z * muzzleOffsetA_.z)
        return;
    const Vec3 muzzle = position_ + orientation_.Rotate(muzzleOffsetA_);
    const Vec3 d = targetPoint_ - muzzle;
    // Gravity on the projectile's record makes the pitch ballistic.
    const bool ballistic =
        weapon_->projectile && weapon_->projectile->projectile && weapon_->projectile->projectile->gravity;
    const float pitch = UnitAim::Pitch(muzzleSpeed_, d.y, std::sqrt(d.x * d.x + d.z * d.z), ballistic);
    poses_.Play(object_, AimPoses::kPitchSequence, AimPoses::PitchPosition(pitch), time, 0, &pitchDone_);
    const float heading = HeadingOf(orientation_);
    // Heading difference in steps, measured from the muzzle rather than the centre.
    const float difference = WrapSteps(std::atan2(d.x, d.z) * kStepsPerRadian - heading);
    const bool canTurn = character_ && character_->canTurn;
    const float gunYaw = character_ ? static_cast<float>(character_->gunYawAngle) : 0.0f;
    // The body turns instead of the torso when the unit can turn and stands still, or when the
    // difference exceeds the gun's yaw limit; the torso then goes to the middle.
    if ((canTurn && !moving_) || std::fabs(difference) > gunYaw) {
        poses_.Play(object_, AimPoses::kYawSequence, AimPoses::kMiddle, time, 0, &torsoDone_);
        if (canTurn && !moving_ && time > time_) {
            // At most turnRate_ steps per elapsed second. Example: 0.5 s at rate 400 allows 200
            // steps.
            const float budget = TicksToSeconds(time - time_) * static_cast<float>(turnRate_);
            orientation_ = YawOrientation(heading + std::clamp(difference, -budget, budget));
        }
        return;
    }
    // The stance keeps pace with the ground, as the walk does.
    AimPoses::HoldStance(object_, speedFactor_ > 0 ? speedFactor_ : 0x10000, time);
    poses_.Play(object_, AimPoses::kYawSequence, AimPoses::YawPosition(difference), time, 0, &torsoDone_);
}

void Unit::Remove()
{
    // Attacking stops before the base removal.
    attacking_ = false;
    MovingObject::Remove();
}

void Unit::AddChangeAmmoOrder(int32_t ammo)
{
    LocalOrder order;
    order.kind = LocalOrder::kChangeAmmo;
    order.item = ammo;
    orders_.push_back(order);
}

void Unit::SendAttack(uint32_t type, uint32_t targetWord, const Vec3* point)
{
    const float now = AppTime::GameSeconds();
    if (point) {
        // Words: the type, the unit id, the game time's bits, then either the point's three
        // coordinate bits or the target word. Floats go as raw bit patterns.
        const uint32_t words[] = {type, GetId(), Bits(now), Bits(point->x), Bits(point->y), Bits(point->z)};
        SendWords(words, false);
    } else {
        const uint32_t words[] = {type, GetId(), Bits(now), targetWord};
        SendWords(words, false);
    }
}

void Unit::OrderAttackLocation(const Vec3& point)
{
    // The held modifier picks the lob variant: another message type and kLobFactor on the expected
    // muzzle speed.
    const bool modifier = ClientServices::Get().modifierHeld;
    SendAttack(modifier ? 9 : 7, 0, &point);
    // An immediate order clears the local queue; the Queue methods append instead.
    orders_.clear();
    muzzleSpeed_ = (weapon_ ? weapon_->firingSpeed : 0.0f) * (modifier ? kLobFactor : 1.0f);
}

void Unit::OrderAttackTarget(WorldObject& target)
{
    const bool modifier = ClientServices::Get().modifierHeld;
    SendAttack(modifier ? 10 : 8, target.GetId(), nullptr);
    orders_.clear();
    muzzleSpeed_ = (weapon_ ? weapon_->firingSpeed : 0.0f) * (modifier ? kLobFactor : 1.0f);
}

void Unit::OrderClearTarget() { SendAttack(11, 0, nullptr); }

void Unit::QueueAttackLocation(const Vec3& point)
{
    const bool modifier = ClientServices::Get().modifierHeld;
    // The queued variant is sent and mirrored in orders_, with flag 1 for a lob.
    SendAttack(modifier ? 28 : 26, 0, &point);
    AddAttackLocationOrder(point, modifier ? 1 : 0);
}

void Unit::QueueAttackTarget(WorldObject& target)
{
    const bool modifier = ClientServices::Get().modifierHeld;
    SendAttack(modifier ? 29 : 27, target.GetId(), nullptr);
    AddAttackTargetOrder(target.GetId(), modifier ? 1 : 0);
}

void Unit::AddAttackLocationOrder(const Vec3& point, int32_t flag)
{
    LocalOrder order;
    order.kind = LocalOrder::kAttackLocation;
    order.position = point;
    order.attackFlag = flag;
    orders_.push_back(order);
}

void Unit::AddAttackTargetOrder(uint32_t target, int32_t flag)
{
    LocalOrder order;
    order.kind = LocalOrder::kAttackTarget;
    // The unsigned id is stored in the signed value field by conversion.
    order.value = static_cast<int32_t>(target);
    order.attackFlag = flag;
    orders_.push_back(order);
}
