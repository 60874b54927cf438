/*
 * Runs the server side of an armed unit. Each Update starts sight sweeps, takes up queued orders,
 * recharges the shield, follows and approaches the target, aims and fires. StartAim, reached
 * through AimAtPoint or AimAtObject, begins an attack and StopAiming ends it. Between them, Aim
 * turns the pitch and yaw poses or the body each tick, and Fire runs only once both are reached.
 * Fire checks the target's vulnerability reactions, spawns and announces a Projectile, takes a
 * round through ConsumeRound and may cycle to the secondary weapon. The unit holds one counted
 * reference on target_, released on each path that drops it.
 */
#include "objects/unit_actor.h"

#include "Veapi/sequence_player.h"
#include "Veapi/ve_object.h"
#include "app/math_tables.h"
#include "objects/inventory.h"
#include "objects/object_registry.h"
#include "objects/perception.h"
#include "objects/projectile.h"
#include "objects/role_table.h"
#include "objects/server_classes.h"
#include "objects/server_link.h"
#include "script/records.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <numbers>

namespace {

// 4096 steps to a turn, so about 651.9 steps per radian.
constexpr float kStepsPerRadian = 4096.0f / (2.0f * std::numbers::pi_v<float>);
// Ammunition type that never runs out: SelectMagazine and Update keep rounds_ at 1.
constexpr int32_t kUnlimitedAmmo = 16;
// Ammunition type that ends the attack after every shot in Fire.
constexpr int32_t kOneShotAmmo = 1;

// At least 1, so tick conversions never work with a zero rate.
uint64_t TicksPerSecond() { return std::max<uint64_t>(ServerLink::Get().TicksPerSecond(), 1); }

// Rounds to the nearest step and masks into 0 to 4095: -1 becomes 4095 and 4096 becomes 0.
int32_t TableAngle(float steps) { return static_cast<int32_t>(std::lround(steps)) & 0xFFF; }

GameObject* MakeUnit(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                     uint32_t id)
{
    // Factory for server class 0; the caller takes the new object.
    return new UnitActor(side, role, position, orientation, id);
}

} // namespace

Quaternion UnitAim::ShotOrientation(float yaw, float pitch, float a, float s)
{
    // Yaw and pitch are halved for the quaternion's half-angle form; azimuth and spread are not,
    // so the cone tilts by twice the spread toward the azimuth. Example: yaw 1024 looks up 512.
    const int32_t halfYaw = TableAngle(yaw / 2), halfPitch = TableAngle(pitch / 2);
    const int32_t azimuth = TableAngle(a), spread = TableAngle(s);
    const Quaternion qy{0, SineOf(halfYaw), 0, CosineOf(halfYaw)};
    const Quaternion qp{SineOf(-halfPitch), 0, 0, CosineOf(halfPitch)};
    const Quaternion qs{SineOf(azimuth) * SineOf(spread), CosineOf(azimuth) * SineOf(spread), 0, CosineOf(spread)};
    // Applied as yaw about the vertical, then pitch about x (negated), then the spread tilt.
    return qy * qp * qs;
}

UnitActor::UnitActor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                     uint32_t id)
    : Actor(side, role, position, orientation, id)
{
    // The first sweep falls at a random 0.0 to 0.9 seconds, spreading units apart.
    nextSweep_ = static_cast<float>((ServerRandom::Next() / 2) % 10) * 0.1f;
    if (character_) {
        // The cycle fields are the unit's own copies of the character's primary and secondary
        // weapons and times; Fire swaps them.
        cycleWeapon_ = character_->weapon;
        cycleSecondary_ = character_->secondaryWeapon;
        cycleTime_ = character_->weaponCycleTime;
        cycleTime2_ = character_->weaponCycleTime2;
        burstLength_ = cycleTime_;
    }
    if (role) {
        armour_ = role->armour;
        shield_ = static_cast<float>(role->shields);
    }
    // Only the table's weapon types arm a unit.
    if (cycleWeapon_ >= 0 && cycleWeapon_ < script::kWeaponTypes) {
        weapon_ = std::make_unique<WeaponState>();
        weapon_->weaponType = cycleWeapon_;
    }
    firePartNames_[0] = role && role->hotspotName ? *role->hotspotName : std::string();
    firePartNames_[1] = role && role->alternateHotspotName ? *role->alternateHotspotName : firePartNames_[0];
    // Both fire points start at the centre until Activate finds the parts.
    firePoints_[0] = firePoints_[1] = centreOffset_;
}

SweepScanner& UnitActor::Scanner()
{
    // Created on first use and owned by the unit.
    if (!scanner_)
        scanner_ = std::make_unique<SweepScanner>(*this);
    return *scanner_;
}

UnitActor::~UnitActor()
{
    // exchange clears the field before Release runs.
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
}

void UnitActor::SetFirePoints(const Vec3& first, const Vec3& second)
{
    firePoints_[0] = first;
    firePoints_[1] = second;
}

int32_t UnitActor::Activate(uint64_t now, float seconds)
{
    // A unit restored from a saved game keeps its saved ammunition and rounds.
    const bool restored = restored_;
    const int32_t result = Actor::Activate(now, seconds);
    if (!restored)
        ResetWeapon();
    // The muzzles are the model's fire parts; a model without them (or no
    // model) keeps the centre.
    for (int i = 0; i < 2; ++i)
        PartPoint(firePartNames_[i], now, firePoints_[i]);
    return result;
}

bool UnitActor::PartPoint(const std::string& name, uint64_t time, Vec3& out) const
{
    Vec3 at;
    // out is written only on success, so the caller's value stays when the name is empty, there is
    // no shape, or the part is missing.
    if (name.empty() || !Shape() || !Shape()->FindPartPosition(at, name, time))
        return false;
    out = at * (character_ && character_->size > 0 ? character_->size : 1.0f);
    return true;
}

void UnitActor::ResetWeapon()
{
    if (!weapon_)
        return;
    // The type's default ammunition, applied at the server tick rate.
    weapon_->ammoType = WeaponState::DefaultAmmoFor(weapon_->weaponType);
    weapon_->ApplyAmmo(static_cast<float>(TicksPerSecond()));
    // Only a customisable unit with an inventory counts rounds. Others get 1, and with no
    // ammunition item ConsumeRound never lowers it.
    if (inventory_ && HasCustomisation()) {
        rounds_ = 0;
        SelectMagazine();
    } else {
        rounds_ = 1;
    }
}

void UnitActor::ReleaseLinks()
{
    // The target reference goes before the base class releases its own links.
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
    GameObject::ReleaseLinks();
}

void UnitActor::Remove(bool notify)
{
    attacking_ = false;
    Actor::Remove(notify);
}

template <typename UsedUp>
int32_t UnitActor::UseUpEquipped(int32_t type, int32_t amount, UsedUp&& usedUp)
{
    // Takes points from each equipped item of the type in turn and returns what none absorbed.
    // Example: amount 50 with items of 30 and 40: the first is spent (20 left), the second drops
    // to 20, and 0 is returned.
    int32_t left = amount;
    for (size_t i = 0; i < equipped_.size() && left > 0;) {
        CarriedItem* item =
            equipped_[i].type == type && inventory_ ? inventory_->FindById(equipped_[i].itemId) : nullptr;
        if (!item) {
            ++i;
            continue;
        }
        // An item with no more points than remain is spent whole: usedUp gets its count, then it
        // is unequipped and removed, and i is not advanced.
        if (static_cast<int64_t>(item->count) <= left) {
            left -= static_cast<int32_t>(item->count);
            usedUp(static_cast<int32_t>(item->count));
            const EquippedItem record = equipped_[i];
            item->count = 0;  // its points are spent, so unequipping takes nothing more
            UnequipItem(record);
            if (CarriedItem* spent = inventory_->FindById(record.itemId))
                inventory_->Remove(*spent);
            continue;
        }
        // A larger item absorbs the rest and stays equipped.
        item->count -= static_cast<uint32_t>(left);
        break;
    }
    return left;
}

void UnitActor::WearArmour(int32_t amount)
{
    // armour_ falls by each spent item's points, then by whatever no item absorbed, floored at 0.
    // Points taken from an item that survives do not lower it.
    const int32_t left = UseUpEquipped(ItemType::kArmour, amount, [this](int32_t points) { armour_ -= points; });
    armour_ = std::max(0, armour_ - left);
}

void UnitActor::DrainShield(int32_t amount)
{
    // Side 2 units skip worn items; the shield falls by the whole amount either way.
    if (Side() != 2)
        UseUpEquipped(ItemType::kShield, amount, [](int32_t) {});
    shield_ = std::max(0.0f, shield_ - static_cast<float>(amount));
}

void UnitActor::QueueChangeAmmo(uint32_t kind)
{
    // The unsigned comparison also rejects kinds that were negative.
    if (kind < script::kAmmoTypes)
        PushOrder({OrderKind::kChangeAmmo, -1, static_cast<int32_t>(kind)});
}

void UnitActor::QueueAttackLocation(const Vec3& point, bool modifier)
{
    OrderRecord record{OrderKind::kAttackLocation, -1, 0, 0, point};
    record.attack = modifier ? 1 : 0;
    PushOrder(record);
}

void UnitActor::QueueAttackTarget(uint32_t targetId, bool modifier)
{
    OrderRecord record{OrderKind::kAttackTarget, static_cast<int32_t>(targetId)};
    record.attack = modifier ? 1 : 0;
    PushOrder(record);
}

bool UnitActor::SelectWeaponAmmo(int32_t ammo)
{
    if (!weapon_ || !weapon_->SelectAmmo(ammo))
        return false;
    // The ammunition's values are applied only when the weapon accepts the type.
    weapon_->ApplyAmmo(static_cast<float>(TicksPerSecond()));
    return true;
}

bool UnitActor::ChangeAmmo(int32_t ammo)
{
    if (!SelectWeaponAmmo(ammo))
        return false;
    // Emptied so SelectMagazine fills it from stacks of the new type; clients hear of it through
    // message 90.
    rounds_ = 0;
    SelectMagazine();
    OutMessage(90).U32(GetId()).I32(ammo).Send(true);
    return true;
}

void UnitActor::ChangeWeapon(int32_t type)
{
    // Aiming stops and clients are told first, even when the type arms nothing.
    StopAiming(lastUpdate_);
    OutMessage(91).U32(GetId()).I32(type).Send(true);
    weapon_.reset();
    rounds_ = 0;
    ammoItem_ = -1;
    // A type outside the table (from an item or data) arms nothing.
    if (type < 0 || type >= script::kWeaponTypes)
        return;
    weapon_ = std::make_unique<WeaponState>();
    weapon_->weaponType = type;
    ResetWeapon();
}

void UnitActor::SelectMagazine()
{
    // ammoItem_ becomes the first non-empty stack of the current type. rounds_ grows by each
    // stack's count up to salvoSize. Example: salvo 10, rounds 0, stacks of 4 and 9 give 4, then
    // min(10, 13) = 10.
    ammoItem_ = -1;
    if (!weapon_)
        return;
    if (weapon_->ammoType == kUnlimitedAmmo) {
        rounds_ = 1;
        return;
    }
    if (!inventory_)
        return;
    for (const CarriedItem& item : inventory_->Items()) {
        if (item.kind != ItemType::kAmmunition || item.subtype != weapon_->ammoType || item.count == 0)
            continue;
        if (ammoItem_ == -1)
            ammoItem_ = item.id;
        // A magazine already full still records the stack but adds nothing.
        if (rounds_ >= weapon_->salvoSize)
            break;
        rounds_ = static_cast<int32_t>(
            std::min<int64_t>(weapon_->salvoSize, static_cast<int64_t>(rounds_) + static_cast<int64_t>(item.count)));
    }
}

bool UnitActor::ConsumeRound()
{
    CarriedItem* item = ammoItem_ != -1 && inventory_ ? inventory_->FindById(ammoItem_) : nullptr;
    if (!item) {
        // Without an ammunition item the two fire points take turns.
        std::swap(firePoints_[0], firePoints_[1]);
        std::swap(firePartNames_[0], firePartNames_[1]);
        return false;
    }
    // With a stack, one round comes off it and off rounds_, and an emptied stack leaves the
    // inventory.
    if (item->count > 0)
        --item->count;
    --rounds_;
    if (item->count == 0) {
        inventory_->Remove(*item);
        ammoItem_ = -1;
    }
    // While rounds remain, a lost stack is only replaced and no reload is reported.
    if (rounds_ > 0) {
        if (ammoItem_ == -1)
            SelectMagazine();
        return false;
    }
    // Reset to 0 so SelectMagazine counts from empty. True means Fire waits the reload time,
    // whether or not stacks refilled it.
    rounds_ = 0;
    SelectMagazine();
    return true;
}

void UnitActor::StartSweep(float time)
{
    beamOn_ = true;
    sweepDirection_ = 0;
    sweepAngle_ = -sightAngle_;
    lastScan_ = time;
    beamStart_ = Position();
    // Heading plus sweep angle in steps becomes radians; e.g. 1024 − 256 = 768 steps, about 1.18
    // rad.
    const float h = (Heading() + sweepAngle_) / kStepsPerRadian;
    beamEnd_ = Position() + Vec3{std::sin(h), 0, std::cos(h)} * sightRange_;
}

bool UnitActor::AimAtPoint(const Vec3& point, float time, bool holdFire, bool lob)
{
    if (!StartAim(point, time, holdFire, lob))
        return false;
    // Announced as message 45, stamped with lastUpdate_.
    OutMessage(45).U32(GetId()).F32(lastUpdate_).Point(point).Send(false);
    return true;
}

bool UnitActor::StartAim(const Vec3& point, float time, bool holdFire, bool lob)
{
    // A dead or crouching unit, or a non-finite point, is refused and the old aim stays.
    if (!IsAlive() || crouching_ || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return false;
    lastAim_ = time;
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
    attacking_ = true;
    // Both reached flags are cleared, so Fire waits for the new poses.
    yawReached_ = pitchReached_ = 0;
    aimPoint_ = point;
    holdFire_ = holdFire;
    // Example: firing speed 50, lobbed, multiplier 1.2 gives 50 × 0.65 × 1.2 = 39.
    muzzleSpeed_ = weapon_ ? weapon_->firingSpeed : 0;
    if (lob)
        muzzleSpeed_ *= 0.65f;
    if (character_ && character_->shotSpeedMultiplier > 0)
        muzzleSpeed_ *= character_->shotSpeedMultiplier;
    // Aiming ends concealment: the first equipped cloak module comes off.
    if (hidden_) {
        hidden_ = false;
        cloakOwner_ = -1;
        for (const EquippedItem& record : equipped_) {
            if ((record.type == ItemType::kModule || record.type == ItemType::kModule2) &&
                record.subtype == ModuleKind::kCloak) {
                UnequipItem(record);
                break;
            }
        }
    }
    aimStart_ = time;
    return true;
}

bool UnitActor::AimAtObject(GameObject* object, float time, bool holdFire, bool lob)
{
    if (!object) {
        // A null object stops aiming.
        StopAiming(time);
        return false;
    }
    // StartAim lets the old target go, and the old target may be this one,
    // held by nothing else once it has left the world.
    GameObjectRef hold(object);
    if (!StartAim(object->GetAimPoint(), time, holdFire, lob))
        return false;
    // Detach hands the held reference to target_.
    target_ = hold.Detach();
    OutMessage(46).U32(GetId()).F32(time).U32(object->GetId()).Send(false);
    return true;
}

void UnitActor::StopAiming(float time)
{
    lastAim_ = time;
    if (GameObject* target = std::exchange(target_, nullptr))
        target->Release();
    attacking_ = false;
    // Any vulnerability reaction ends too, the poses centre, and clients hear message 47.
    reactionActive_ = false;
    poses_.Centre(Shape(), now_);
    OutMessage(47).U32(GetId()).F32(time).Send(false);
}

const script::Role* UnitActor::ProjectileRole() const
{
    // An object flagged to aim at points fires the role named flare instead of its weapon's
    // projectile. Callers check the result for null.
    if (flags_ & kObjectAimsAtPoint)
        return RoleTable::Global().FindByName("flare");
    return weapon_ ? weapon_->projectile : nullptr;
}

void UnitActor::PlayPose(int32_t sequence, int32_t to, uint64_t now, float elapsed, uint8_t* reached)
{
    // Elapsed seconds become ticks of slack, with negatives as 0; e.g. 0.05 s at 1000 ticks per
    // second gives 50.
    const auto slack = static_cast<uint64_t>(std::max(0.0f, elapsed) * static_cast<float>(TicksPerSecond()));
    poses_.Play(Shape(), sequence, to, now, slack, reached);
}

bool UnitActor::Aim(uint64_t now, float elapsed)
{
    const Vec3& fire = firePoints_[0];
    const Vec3 toAim = aimPoint_ - Position();
    // Returns whether the unit may fire this tick. A point inside the fire point's horizontal
    // radius ends the attack.
    if (toAim.x * toAim.x + toAim.z * toAim.z <= fire.x * fire.x + fire.z * fire.z) {
        StopAiming(lastUpdate_);
        return false;
    }
    const Vec3 muzzle = Position() + Orientation().Rotate(fire);
    const Vec3 d = aimPoint_ - muzzle;
    const float x = std::sqrt(d.x * d.x + d.z * d.z);
    const script::Role* projectile = ProjectileRole();
    const bool ballistic = projectile && projectile->projectile && projectile->projectile->gravity;
    aimPitch_ = UnitAim::Pitch(muzzleSpeed_, d.y, x, ballistic);
    // A pitch beyond the character's elevation angle ends the attack.
    if (character_ && std::fabs(aimPitch_) > static_cast<float>(character_->elevationAngle)) {
        StopAiming(lastUpdate_);
        return false;
    }
    // The fire parts stand where the pose puts them.
    PlayPose(AimPoses::kPitchSequence, AimPoses::PitchPosition(aimPitch_), now, elapsed, &pitchReached_);
    aimYaw_ = std::atan2(aimPoint_.x - muzzle.x, aimPoint_.z - muzzle.z) * kStepsPerRadian;
    const float difference = FoldAngle(aimYaw_ - Heading());
    const bool canTurn = character_ && character_->canTurn;
    const float gunYaw = character_ ? static_cast<float>(character_->gunYawAngle) : 0;
    // Within the gun's yaw limit, a unit that cannot turn or is walking aims with its torso alone.
    if ((!canTurn || walking_) && std::fabs(difference) <= gunYaw) {
        AimPoses::HoldStance(Shape(), 0x10000, now);
        PlayPose(AimPoses::kYawSequence, AimPoses::YawPosition(difference), now, elapsed, &yawReached_);
        return true;
    }
    PlayPose(AimPoses::kYawSequence, AimPoses::kMiddle, now, elapsed, nullptr);
    if (canTurn && (!walking_ || legTime_ < aimStart_)) {
        // Waypoints left between legs go too, or the next pass walks off
        // toward them; a unit already standing with none sends nothing.
        if ((walking_ || !Waypoints().empty()) && lastUpdate_ >= orderTime_ && HitPoints() != 0 && !crouching_)
            StopWalking(lastUpdate_);
        // Example: 0.1 s at turning speed 600 allows 60 steps. A difference of 40 snaps to the aim
        // yaw and counts as reached; a difference of 100 turns 60 and returns false.
        const float turn = elapsed * static_cast<float>(character_->turningSpeed);
        const float heading = Heading();
        if (std::fabs(difference) <= turn) {
            SetOrientation(Quaternion{0, std::sin(aimYaw_ / kStepsPerRadian * 0.5f), 0,
                                      std::cos(aimYaw_ / kStepsPerRadian * 0.5f)});
            yawReached_ = 1;
            return true;
        }
        const float next = (heading + (difference < 0 ? -turn : turn)) / kStepsPerRadian;
        SetOrientation(Quaternion{0, std::sin(next * 0.5f), 0, std::cos(next * 0.5f)});
        return false;
    }
    // A unit that may not turn toward an aim beyond its gun's reach gives up the attack.
    StopAiming(lastUpdate_);
    return false;
}

bool UnitActor::CheckReactions(uint64_t now, float seconds)
{
    // Only an actor target carries vulnerabilities; otherwise Fire goes on.
    Actor* target = target_ && target_->IsActor() ? static_cast<Actor*>(target_) : nullptr;
    if (!target)
        return true;
    const script::Role* projectile = ProjectileRole();
    const Vulnerability* first = nullptr;
    bool holdsFire = false;
    for (const Vulnerability& entry : target->vulnerabilities_) {
        // An entry applies to this unit's role with no projectile or with this projectile. The
        // first match sets the timing, and any match without a projectile holds fire.
        if (entry.attacker != GetRole() || (entry.projectile && entry.projectile != projectile))
            continue;
        if (!first)
            first = &entry;
        holdsFire = holdsFire || !entry.projectile;
    }
    if (!first)
        return true;
    // The reaction starts on the first shot, lasts the entry's seconds and is announced by message
    // 58.
    if (!reactionActive_) {
        // The matching entry's own amount times the reaction.
        reactionActive_ = true;
        reactionStart_ = seconds;
        reactionEnd_ = seconds + first->seconds;
        OutMessage(58).U32(GetId()).F32(reactionStart_).F32(reactionEnd_).Send(false);
        return !holdsFire;
    }
    if (seconds < reactionEnd_)
        return !holdsFire;
    // Held so that removing or stopping the target cannot drop its last reference during the loop.
    GameObjectRef hold(target);
    for (Vulnerability& entry : target->vulnerabilities_) {
        if (entry.attacker != GetRole() || (entry.projectile && entry.projectile != projectile))
            continue;
        switch (entry.kind) {
        // Kind 0 also clears the target's think routine. Like kind 1, it delays the next think by
        // 20 seconds and halts the target's walking and aiming.
        case 0:
            target->think_ = nullptr;
            [[fallthrough]];
        case 1:
            target->nextThink_ = now + 20 * TicksPerSecond();
            if (target->IsWalking())
                target->Stop(seconds);
            if (target->IsAttacking())
                target->StopAiming(seconds);
            break;
        // The target is removed and this unit's attack ends at once; later entries are skipped.
        case 2:
            target->Remove(true);
            StopAiming(seconds);
            return false;
        case 3:
            // Once: the entry forgets its command.
            if (!entry.command.empty() && ServerLink::Get().broadcastCommandFile)
                ServerLink::Get().broadcastCommandFile(std::exchange(entry.command, {}));
            break;
        default:
            break;
        }
    }
    StopAiming(seconds);
    return false;
}

void UnitActor::Fire(uint64_t now, float seconds)
{
    const script::Role* projectileRole = ProjectileRole();
    // A weapon without a projectile role does not fire.
    if (!projectileRole || !projectileRole->projectile)
        return;
    if (!CheckReactions(now, seconds))
        return;
    Vec3 fire = firePoints_[0];
    PartPoint(firePartNames_[0], now, fire);  // where the part stands in its aiming pose
    const Vec3 muzzle = Position() + Orientation().Rotate(fire);
    const float r1 = ServerRandom::Get().NextFraction();
    const float r2 = ServerRandom::Get().NextFraction();
    // Squaring r2 pulls shots toward the centre. Example: r2 0.5 and aim angle 40 give 10 steps,
    // or 100 on a walking target.
    float spread = r2 * r2 * aimAngle_;
    if (target_ && target_->IsWalking())
        spread *= 10.0f;
    // r1 × 4096 picks any azimuth around the aim.
    const Quaternion direction = UnitAim::ShotOrientation(aimYaw_, aimPitch_, r1 * 4096.0f, spread);
    const int32_t side = weapon_->weaponType == 14 ? 0 : Side();
    // All ones means no target.
    const uint32_t targetId = target_ ? target_->GetId() : 0xFFFFFFFFu;
    auto* role = const_cast<script::Role*>(projectileRole);
    Projectile* shot = new Projectile(side, role, muzzle, direction, muzzleSpeed_, GetId(), targetId,
                                      ObjectRegistry::Global().TakeNextId());
    shot->Activate(now, seconds);
    shot->damageFactor_ = character_ && character_->damageMultiplier > 0 ? character_->damageMultiplier : 1.0f;
    OutMessage(49)
        .U32(GetId())
        .U32(targetId)
        .I32(projectileRole->id)
        .U32(static_cast<uint32_t>(side) & 0xFF)
        .F32(seconds)
        .Point(muzzle)
        .Rotation(direction)
        .F32(muzzleSpeed_)
        .U32(shot->GetId())
        .Send(false);
    const bool reloaded = ConsumeRound();
    // A reload waits reloadTime, a plain shot roundTime; each is added to now as ticks.
    nextShot_ = now + static_cast<uint64_t>(std::max(0.0f, reloaded ? weapon_->reloadTime : weapon_->roundTime));
    if (weapon_->ammoType == kOneShotAmmo) {
        OutMessage(48).U32(GetId()).Send(false);
        StopAiming(seconds);
    }
    // Weapon cycling, on this unit's own copy of the character's values.
    if (burstEnd_ == 0)
        burstEnd_ = now + static_cast<uint64_t>(std::max(0.0f, burstLength_) * static_cast<float>(TicksPerSecond()));
    // After the burst the weapons and their times swap and a new burst starts. ChangeWeapon also
    // stops aiming, so the attack must be taken up again.
    if (cycleSecondary_ != kNoWeapon && now > burstEnd_) {
        std::swap(cycleWeapon_, cycleSecondary_);
        std::swap(cycleTime_, cycleTime2_);
        burstLength_ = cycleTime_;
        burstEnd_ = now + static_cast<uint64_t>(std::max(0.0f, burstLength_) * static_cast<float>(TicksPerSecond()));
        ChangeWeapon(cycleWeapon_);
    }
}

void UnitActor::Update(uint64_t now, float seconds)
{
    const float elapsed = ElapsedSeconds(now);
    // 1. The beam sweep.
    if (seconds > nextSweep_) {
        // Example: sight angle 200 gives 200 × 4 × 0.0019174761 + 0.5 ≈ 2.03 s until the next
        // sweep.
        nextSweep_ = seconds + sightAngle_ * 4.0f * 0.0019174761f + 0.5f;
        OutMessage(77).U32(GetId()).F32(seconds).Send(true);
        StartSweep(seconds);
    }
    // An approach ends as soon as its target is within range and a shot
    // reaches it (it may have come nearer meanwhile): the attack waiting
    // first in the list takes up again at once.
    if (approachedId_ != 0 && OnRoute() && !orders_.empty() && orders_.front().kind == OrderKind::kAttackTarget &&
        orders_.front().targetId == static_cast<int32_t>(approachedId_)) {
        GameObject* target = ObjectRegistry::Global().Find(approachedId_);
        const script::Role* shot = ProjectileRole();
        const bool lobbed = shot && shot->projectile && shot->projectile->gravity;
        const float reach = shot && shot->projectile ? shot->projectile->maxRange : 0;
        if (target && target->IsAlive() && (target->GetAimPoint() - Position()).LengthSquared() <= reach &&
            (lobbed || ClearShot(Position() + ShotOffset(), *target, ShotBlockers(*target)))) {
            approachedId_ = 0;
            Stop(seconds);
        }
    }
    // 2. The units' own orders.
    if (!orders_.empty() && !OnRoute() && pathState_ == 0 && !attacking_ && !ServerFlags::Paused() &&
        !ServerFlags::CutScenePlaying()) {
        const OrderRecord order = orders_.front();
        bool own = true;
        if (order.kind == OrderKind::kAttackTarget)
            AimAtObject(ObjectRegistry::Global().Find(static_cast<uint32_t>(order.targetId)), seconds, false,
                        order.attack != 0);
        else if (order.kind == OrderKind::kAttackLocation)
            AimAtPoint(order.position, seconds, false, order.attack != 0);
        else if (order.kind == OrderKind::kChangeAmmo)
            ChangeAmmo(order.value);
        else
            own = false;
        // Only the three kinds handled here are popped; any other stays first.
        if (own)
            PopOrder();
    }
    // 3. Shield regeneration.
    if (const script::Role* role = GetRole(); role && shield_ < static_cast<float>(role->shields)) {
        // Example: shield 10 of 30 at rate 4 with 2 s elapsed gives 18.
        shield_ = std::min(static_cast<float>(role->shields), shield_ + (seconds - lastUpdate_) * role->rechargeRate);
    }
    // 4. The aim point follows the target. One deleted or gone from the
    // world is let go: nothing is left there to aim at.
    if (target_ && target_->IsRemoved() && attacking_)
        StopAiming(seconds);
    if (target_)
        aimPoint_ = target_->GetAimPoint();
    // 5, 6. Range.
    const script::Role* projectileRole = ProjectileRole();
    const float range = projectileRole && projectileRole->projectile ? projectileRole->projectile->maxRange : 0;
    // Measured once, before the range checks below may stop aiming.
    const bool mayApproach = attacking_ && IsAlive() && !holdPosition_ && !walking_ && pathState_ == 0 && !busy_ &&
                             target_ && target_->IsAlive() && target_->GetPolygon() &&
                             !ServerFlags::CutScenePlaying();
    // Sets off toward the target. With the pass's searches spent the attack
    // stays first in the list and is taken up again in a later pass. Either
    // way the clients put it first too (27), or the 94 that ends it would pop
    // one of their own orders instead.
    const auto approach = [&] {
        GameObjectRef hold(target_);
        // hold keeps the target alive across ApproachTarget.
        const Approach answer = ApproachTarget(*target_, range, seconds);
        if (answer != Approach::kNoRoute) {
            PushOrderFront({OrderKind::kAttackTarget, static_cast<int32_t>(target_->GetId())});
            OutMessage(27).U32(GetId()).F32(seconds).U32(target_->GetId()).Send(false);
        }
        return answer;
    };
    // Out of range the unit stops aiming, after setting off toward the
    // target when it may; a dead target is not measured.
    if (attacking_ && IsAlive() && (!target_ || target_->IsAlive()) && !ServerFlags::CutScenePlaying() &&
        (aimPoint_ - Position()).LengthSquared() > range) {
        if (mayApproach)
            approach();
        if (attacking_)
            StopAiming(seconds);
    }
    // In range, with a straight shot's line blocked by something that is
    // nobody's (a shut door, a lift), a unit that may walk sets off to
    // where the line is clear; where it finds no such place, it fires at
    // what is in the way.
    const bool ballistic = projectileRole && projectileRole->projectile && projectileRole->projectile->gravity;
    // ClearShot runs only for a straight shot, and approach only when the line is blocked. A found
    // route ends aiming until the approach finishes.
    if (mayApproach && attacking_ && !ballistic && !ClearShot(Position() + ShotOffset(), *target_, ShotBlockers(*target_)) &&
        approach() != Approach::kNoRoute)
        StopAiming(seconds);
    // 7. Aiming.
    mayFire_ = attacking_ && Aim(now, elapsed);
    // 8. The actor.
    Actor::Update(now, seconds);
    // The unit may have been removed by the base update.
    if (IsRemoved())
        return;
    // 9. Rounds.
    if (rounds_ == 0)
        SelectMagazine();
    // The server flag or unlimited ammunition keeps one round every tick.
    if (weapon_ && (ServerFlags::UnlimitedAmmo() || weapon_->ammoType == kUnlimitedAmmo))
        rounds_ = 1;
    // 10. Firing.
    if (attacking_ && weapon_ && !holdFire_ && fireEnabled_ && yawReached_ && pitchReached_ && mayFire_ &&
        now >= nextShot_ && rounds_ != 0)
        Fire(now, seconds);
}

void RegisterActorClasses()
{
    // MakeUnit becomes the factory for class 0.
    ServerClasses::Set(0, MakeUnit);
}
