/*
 * Server behaviour of the kind classes: floor marking, pick-ups and switches, segmented creatures,
 * spawners, dormant guards and escorts. Each kind hooks the base object's Activate, Update, Die or
 * Detach, and reports state changes to replicas through OutMessage with the KindMessage codes. A
 * file-wide restoring flag, set around loading a save, stops pick-ups from spawning "bug"s, and
 * IsPlainFileName limits which command files a switch may broadcast. The head of a segmented
 * creature drives its chain: it builds or re-announces the links when it activates, and drags each
 * live segment after it on every update.
 */
#include "objects/server_kinds.h"

#include "app/read_write_lock.h"
#include "objects/ai.h"
#include "objects/aim_pose.h"
#include "objects/footprint.h"
#include "objects/inventory.h"
#include "objects/object_registry.h"
#include "objects/orders.h"
#include "objects/role_table.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "objects/think_routines.h"
#include "script/records.h"
#include "Veapi/ve_object.h"
#include "world/collision_polygon.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Read by Kind10Object::ApplyRoleValue. It stays set until SetRestoring(false), and while it is
// set no pick-up made by any path spawns bugs.
bool g_restoring = false;

constexpr int32_t kNoBugKind = 2;
constexpr uint32_t kBugDraws = 5;
// The gap constants are compared with squared lengths. A segment closer than about 0.89 units to
// its target stays put, the exit counts as reached within about 1.73 units, and a side change
// needs a squad within about 2.24 units.
constexpr float kSegmentGap = 0.8f;     // squared
constexpr float kExitReach = 3.0f;      // squared
constexpr float kSideChangeReach = 5.0f;  // squared
constexpr float kSideChangeSeconds = 5.0f;

// Yaw turns about Y by the direction's x against its z. Pitch turns about X by its height against
// its horizontal length. For example, (1,0,0) gives a yaw of atan2(1,0)=π/2 and a pitch of 0, a
// quarter turn to face +X. A zero vector gives atan2(0,0)=0 for both angles, so the result is the
// identity.
Quaternion FacingTowards(const Vec3& direction)
{
    const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    const float yaw = std::atan2(direction.x, direction.z);
    const float pitch = -std::atan2(direction.y, horizontal);
    return Quaternion::FromAxisAngle({0, 1, 0}, yaw) * Quaternion::FromAxisAngle({1, 0, 0}, pitch);
}

} // namespace

void ServerKinds::SetRestoring(bool restoring) { g_restoring = restoring; }
bool ServerKinds::Restoring() { return g_restoring; }

// Rejects an empty name, ".", any '/' or '\\', any ".." anywhere, and any ':'. So "intro.cmd"
// passes, while "../intro.cmd", "a..b" and "c:intro" fail.
bool ServerKinds::IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name.find(':') == std::string::npos;
}

// ---- Kind 5 ------------------------------------------------------------------

Kind5Object::Kind5Object(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : GameObject(side, role, position, orientation, kCreateNoGeometry, id)
{
}

// Unmarks here as well, for an object that is destroyed without Detach being called.
Kind5Object::~Kind5Object() { Unmark(); }

int32_t Kind5Object::Activate(uint64_t now, float seconds)
{
    // Marks only while marked_ is empty, so activating again keeps the existing marks. With no
    // current level nothing is marked.
    if (Level* level = Level::Current(); level && marked_.empty())
        marked_ = Footprint::Mark(*level, Position(), Orientation(), Shape(), extent_);
    return GameObject::Activate(now, seconds);
}

void Kind5Object::Unmark() { Footprint::Unmark(Level::Current(), marked_); }

void Kind5Object::Detach()
{
    // Clears the floor marks as soon as the object leaves play, rather than waiting for the
    // destructor.
    Unmark();
    GameObject::Detach();
}

// ---- Kind 10 -----------------------------------------------------------------

Kind10Object::Kind10Object(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                           uint32_t id)
    : GameObject(side, role, position, orientation, 0, id)
{
    destroyAfterCollection_ = role && (role->flags & script::kRoleDestroyAfterCollection);
    // A null role gives item kind 0, which still draws bugs.
    Kind10Object::ApplyRoleValue(role ? role->GetRating() : 0);
}

int32_t Kind10Object::GetArmour() const
{
    // Only a pick-up that is removed on collection takes its role's armour. Every other one
    // reports 100.
    return destroyAfterCollection_ && GetRole() ? GetRole()->armour : 100;
}

void Kind10Object::ApplyRoleValue(int32_t kind)
{
    itemKind_ = kind;
    // This runs from the constructor, so a save must set Restoring before loading. Otherwise each
    // loaded pick-up adds extra bugs. For example, if Next() returns 13, then 13 % 5 = 3 bugs
    // spawn at the pick-up's position, on its side.
    if (kind == kNoBugKind || ServerKinds::Restoring())
        return;
    script::Role* bug = RoleTable::Global().FindByName("bug");
    if (!bug)
        return;
    const uint32_t count = ServerRandom::Next() % kBugDraws;
    for (uint32_t i = 0; i < count; ++i)
        ServerLink::Get().Spawn(Side(), bug, Position(), Orientation());
}

// A null name clears the file, so Use treats the object as a pick-up again. Message 92 is sent in
// both cases.
void Kind10Object::Associate(const char* name, bool runOnce)
{
    if (name)
        commandFile_ = name;
    else
        commandFile_.reset();
    runOnce_ = runOnce;
    OutMessage(KindMessage::kSwitchLinked).U32(GetId()).Send(true);
}

void Kind10Object::SetRequiredRole(const char* name)
{
    if (name)
        requiredRole_ = name;
    else
        requiredRole_.reset();
}

void Kind10Object::MarkCollected()
{
    collected_ = true;
    // A pick-up marked to be destroyed after collection is removed. Any other pick-up stays,
    // flagged as collected, and replicas are told with message 93.
    if (destroyAfterCollection_)
        Remove(true);
    else
        OutMessage(KindMessage::kCollected).U32(GetId()).Send(true);
}

bool Kind10Object::UsableBy(Actor& actor) const
{
    if (collected_)
        return false;
    // With a required role, the actor needs an inventory item whose roleId equals that role's id.
    // An unknown role name or a missing inventory blocks use; neither waives the check.
    if (requiredRole_) {
        const script::Role* needed = RoleTable::Global().FindByName(*requiredRole_);
        Inventory* inventory = actor.GetInventory();
        if (!needed || !inventory)
            return false;
        const auto& items = inventory->Items();
        if (std::none_of(items.begin(), items.end(), [&](const CarriedItem& item) { return item.roleId == needed->id; }))
            return false;
    }
    return true;
}

bool Kind10Object::BeginPickUp(Actor& actor)
{
    // Refuses a switch, an actor already mid pick-up, or an actor with no inventory. The end time
    // passed on is lastUpdate_ + 1.
    if (commandFile_ || actor.pickUpPending_ || !actor.GetInventory() || !UsableBy(actor))
        return false;
    return actor.StartPickUp(PickUpSequence(), lastUpdate_ + 1.0f);
}

bool Kind10Object::Use(Actor& actor)
{
    if (!UsableBy(actor))
        return false;
    if (commandFile_) {
        // A switch runs only a file of the scripts folder, never a path.
        if (!ServerKinds::IsPlainFileName(*commandFile_))
            return false;
        // The user stops following anyone before the file runs.
        actor.followedId_ = -1;
        // The broadcast hook may be unset; the use still counts as done.
        if (ServerLink::Get().broadcastCommandFile)
            ServerLink::Get().broadcastCommandFile(*commandFile_);
        // A run-once switch empties itself and counts as collected, so later UsableBy calls fail.
        // Message 100 tells replicas.
        if (runOnce_) {
            commandFile_.reset();
            collected_ = true;
            OutMessage(KindMessage::kSwitchSpent).U32(GetId()).Send(true);
        }
        return true;
    }
    if (BeginPickUp(actor))
        return true;
    // Taken at once, and always announced (81); the taker is free again.
    if (!actor.GiveItem(*this, true))
        return false;
    // Reached only when GiveItem succeeded. A failed give changes nothing and Use returns false.
    actor.SetBusy(false);
    return true;
}

// ---- Kinds 12 and 13 ---------------------------------------------------------

Kind13Actor::Kind13Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : UnitActor(side, role, position, orientation, id)
{
}

void Kind13Actor::DestroyFollowing()
{
    // Every segment behind this one, held while the chain is taken apart.
    std::vector<GameObjectRef> chain;
    // Takes references to the whole chain first, so destroying one segment, which may unlink or
    // release others, cannot shorten the walk or free a segment still to be visited.
    for (Kind13Actor* next = NextSegment(); next; next = next->NextSegment())
        chain.emplace_back(next);
    for (GameObjectRef& segment : chain)
        segment->Destroy();
}

void Kind13Actor::CutLoop()
{
    // Remembers each segment it walks. The first link that points to a segment already seen is set
    // to null, so A→B→C→A becomes A→B→C.
    std::vector<const Kind13Actor*> seen{this};
    Kind13Actor* link = this;
    while (Kind13Actor* next = link->NextSegment()) {
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
            link->SetNextSegment(nullptr);
            return;
        }
        seen.push_back(next);
        link = next;
    }
}

int32_t Kind13Actor::Activate(uint64_t now, float seconds)
{
    // Cut before the unit activates, so a loaded cycle cannot make the head's walks through the
    // chain run forever.
    CutLoop();
    return UnitActor::Activate(now, seconds);
}

void Kind13Actor::Die()
{
    DestroyFollowing();
    Actor::Die();
}

void Kind13Actor::ReleaseLinks()
{
    // Drops the reference to the following segment before the base releases its own links.
    next_.Reset();
    UnitActor::ReleaseLinks();
}

Kind12Actor::Kind12Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : Kind13Actor(side, role, position, orientation, id)
{
}

int32_t Kind12Actor::Activate(uint64_t now, float seconds)
{
    CutLoop();
    // A head that already has links, as a loaded one does, resends each link as message 98 and
    // spawns nothing.
    if (next_) {
        // A loaded creature keeps its segments: the replicas, loaded without
        // their links, are told them again.
        for (Kind13Actor* link = this; link->NextSegment(); link = link->NextSegment())
            OutMessage(KindMessage::kSegment).U32(link->GetId()).U32(link->NextSegment()->GetId()).Send(true);
        return UnitActor::Activate(now, seconds);
    }
    // A fresh head spawns up to kSegments bodies. Segment i is placed i units behind the head
    // along its -Z axis. The chain stops at the first spawn that fails or that is not a segment
    // kind, and with no "centibody" role there are no segments at all.
    script::Role* body = RoleTable::Global().FindByName("centibody");
    if (body) {
        const Vec3 back = Quaternion::ZAxis(Orientation()) * -1.0f;
        Kind13Actor* previous = this;
        for (int32_t i = 1; i <= kSegments; ++i) {
            const uint32_t id =
                ServerLink::Get().Spawn(Side(), body, Position() + back * static_cast<float>(i), Quaternion::Identity());
            GameObject* made = id ? ObjectRegistry::Global().Find(id) : nullptr;
            if (!made || !made->IsKind(Kind13Actor::kAiType))
                break;
            previous->SetNextSegment(static_cast<Kind13Actor*>(made));
            OutMessage(KindMessage::kSegment).U32(previous->GetId()).U32(id).Send(true);
            previous = static_cast<Kind13Actor*>(made);
        }
    }
    return UnitActor::Activate(now, seconds);
}

void Kind12Actor::Update(uint64_t now, float seconds)
{
    // Holds a reference because the base update, Destroy or Remove below may drop the last other
    // one.
    GameObjectRef hold(this);
    Vec3 before = Position();
    UnitActor::Update(now, seconds);
    if (IsRemoved())
        return;
    // How far the head moved this update. Each segment that is far enough behind moves the same
    // distance.
    const float step = (Position() - before).Length();
    // A head with no segment left destroys itself. Remove follows only if Destroy did not already
    // remove it.
    if (!next_) {
        Destroy();
        if (!IsRemoved())
            Remove(true);
        return;
    }
    Kind13Actor* previous = this;
    // Each segment steps toward the spot where the one ahead of it stood before this update, and
    // turns to face that way. For example, a head that moved 0.5 pulls a segment 2 units behind
    // 0.5 along that line. A dead segment ends the chain there, so a head whose first segment died
    // ends itself on the next update.
    while (Kind13Actor* segment = previous->NextSegment()) {
        if (!segment->IsAlive()) {
            previous->SetNextSegment(nullptr);  // the chain ends here
            break;
        }
        const Vec3 own = segment->Position();
        const Vec3 to = before - own;
        if (to.LengthSquared() > kSegmentGap) {
            const Vec3 direction = to.Normalised();
            segment->SetPosition(own + direction * step);
            segment->SetOrientation(FacingTowards(direction));
        }
        segment->UpdateSegment(now, seconds);
        before = own;
        previous = segment;
    }
}

// ---- Kind 14 -----------------------------------------------------------------

Kind14Actor::Kind14Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : Actor(side, role, position, orientation, id)
{
    // With no character record the spawner keeps its defaults: not alertable, not latching, and a
    // limit of 0.
    if (role && role->character) {
        alertable_ = role->character->alertable;
        latchTrigger_ = role->character->latchTrigger;
        generationLimit_ = role->character->generationLimit;
    }
}

int32_t Kind14Actor::Activate(uint64_t now, float seconds)
{
    // Both clocks start at activation, so the first spawn is timed from now.
    activation_ = lastSpawn_ = now;
    return Actor::Activate(now, seconds);
}

const std::vector<std::string>& Kind14Actor::SpawnNames()
{
    if (!namesBuilt_) {
        // Its role's "produces" list: the key it shares with "sever point".
        if (GetRole())
            names_ = GetRole()->severPoints;
        namesBuilt_ = true;
    }
    return names_;
}

// ---- Kind 16 -----------------------------------------------------------------

Kind16Actor::Kind16Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : UnitActor(side, role, position, orientation, id)
{
}

int32_t Kind16Actor::Activate(uint64_t now, float seconds)
{
    const int32_t result = UnitActor::Activate(now, seconds);
    // Starts from the centre offset. When the shape yields an aim point, that point, rotated by
    // the orientation, replaces it.
    aimOffset_ = centreOffset_;
    // A risen guard's head and gun, where shots at it aim.
    Vec3 at;
    if (Shape() && UnitAim::GuardAimPoint(*Shape(), now, at))
        aimOffset_ = Orientation().Rotate(at);
    return result;
}

bool Kind16Actor::SeesEnemy() const
{
    // The character's own range and cone: what the guard carries does not
    // widen its sight while it lies dormant.
    const script::CharacterRecord* character = GetCharacter();
    if (!character)
        return false;
    const float range = character->sightRange;
    // sightAngle counts 4096ths of a turn. For example, 512 gives 2π·512/4096 = π/4, so the cone
    // is cos(π/4) ≈ 0.707.
    const float cone = std::cos(static_cast<float>(character->sightAngle) * 6.28318530718f / 4096.0f);
    const Vec3 facing = Quaternion::ZAxis(Orientation());
    // Checks the live, visible objects of every other side, comparing ranges squared. The first
    // one inside both range and cone ends the search.
    for (int32_t side = 0; side < SideLists::kSides; ++side) {
        if (side == Side())
            continue;
        for (GameObject* other : SideLists::Global().Side(side)) {
            if (!other->IsAlive() || other->IsHidden())
                continue;
            const Vec3 to = other->Position() - Position();
            if (to.LengthSquared() < range * range && Ai::GroundCosine(facing, to) > cone)
                return true;
        }
    }
    return false;
}

void Kind16Actor::Update(uint64_t now, float seconds)
{
    // A dead guard runs only the plain object update, skipping the unit's AI.
    if (!IsAlive()) {
        GameObject::Update(now, seconds);
        return;
    }
    // The rise has played (or there is no shape to play it): it fights.
    if (rising_ && !woken_ && (riseDone_ || !Shape()))
        woken_ = true;
    if (woken_) {
        think_ = &Ai::ThinkCombat;
        UnitActor::Update(now, seconds);
        return;
    }
    // The rise starts once: it plays sequence 20 with riseDone_ as the flag the shape sets, copies
    // the current aim offset into centreOffset_, and sends message 53. Until woken, the guard runs
    // only the plain object update, so it neither moves nor thinks.
    if (!rising_ && SeesEnemy()) {
        PlaySequence(kRiseSequence, nullptr, 1, now, &riseDone_, 0, false);
        rising_ = true;
        centreOffset_ = aimOffset_;
        OutMessage(KindMessage::kGuardRises).U32(GetId()).Send(true);
    }
    GameObject::Update(now, seconds);
}

// ---- Kind 17 -----------------------------------------------------------------

Kind17Actor::Kind17Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                         uint32_t id)
    : Actor(side, role, position, orientation, id), goal_(position)
{
}

void Kind17Actor::SetSide(int32_t side)
{
    // A squad side draws exit 0 to 3 from the low two bits, naming "exita" to "exitd"; for
    // example, 2 gives "exitc". The dummy name is matched ignoring case, and message 132 is sent
    // only when a dummy is found.
    if (TeamTable::IsSquadSide(side)) {
        const uint32_t exit = ServerRandom::Next() & 3;
        std::string name = "exita";
        name.back() = static_cast<char>('a' + exit);
        if (Level* level = Level::Current()) {
            for (const LevelDummy& dummy : level->dummies_) {
                if (strcasecmp(dummy.name.c_str(), name.c_str()) == 0) {
                    goal_ = dummy.position;
                    hasGoal_ = true;
                    OutMessage(KindMessage::kEscortExit).U32(exit).Send(true);
                    break;
                }
            }
        }
    }
    // Any goal found now or earlier sends a squad-side escort toward it. Other sides keep the
    // goal, but the escort is not sent there.
    const bool newGoal = hasGoal_ && TeamTable::IsSquadSide(side);
    Actor::SetSide(side);
    // It heads for its exit: nothing else would take it there.
    if (newGoal)
        SetDestination(goal_, lastUpdate_);
}

void Kind17Actor::Update(uint64_t now, float seconds)
{
    if (scored_)
        return;
    // The reach is squared: the escort must be within about 1.73 units of its goal.
    if (hasGoal_ && (goal_ - Position()).LengthSquared() < kExitReach) {
        // It scores once and leaves play: out of the registry, not only
        // out of its own reference.
        scored_ = true;
        // A side with no team record scores nothing, but the escort still leaves.
        if (TeamRecord* record = TeamTable::Find(Side()))
            record->server.score += kScore;
        Remove(true);
        return;
    }
    // Finds the nearest object of any other squad side, by squared distance.
    GameObject* nearest = nullptr;
    float best = 0;
    for (int32_t side = 0; side < SideLists::kSides; ++side) {
        if (side == Side() || !TeamTable::IsSquadSide(side))
            continue;
        for (GameObject* other : SideLists::Global().Side(side)) {
            const float d2 = (other->Position() - Position()).LengthSquared();
            if (!nearest || d2 < best) {
                nearest = other;
                best = d2;
            }
        }
    }
    if (nearest && nearest->Side() != Side() && best < kSideChangeReach &&
        seconds - lastSideChange_ > kSideChangeSeconds) {
        lastSideChange_ = seconds;
        const int32_t side = nearest->Side();
        OutMessage(KindMessage::kEscortSide).U32(GetId()).I32(side).Send(true);
        // Only an active escort is filed in the side lists. It leaves them and rejoins around
        // SetSide so that it is listed under its new side, and SetSide may also pick a new exit.
        const bool listed = active_;
        if (listed)
            SideLists::Global().Remove(*this);
        SetSide(side);
        if (listed)
            SideLists::Global().Add(*this);
    }
    Actor::Update(now, seconds);
}
