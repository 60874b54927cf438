#include "objects/actor.h"
#include "objects/server_kinds.h"

#include "Veapi/hierarchy.h"
#include "Veapi/ve_object.h"
#include "app/math_tables.h"
#include "objects/ai.h"
#include "objects/body_part.h"
#include "objects/inventory.h"
#include "objects/object_registry.h"
#include "objects/path_search.h"
#include "objects/weapon_state.h"
#include "objects/role_table.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "script/records.h"
#include "world/collision_polygon.h"
#include "world/collision_query.h"
#include "world/level.h"
#include "world/map_build.h"
#include "world/line_of_sight.h"
#include "world/mover.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr float kStepsPerRadian = 4096.0f / (2.0f * std::numbers::pi_v<float>);
// All in the movement measure (squared, heights a hundredth): a waypoint on
// the way nearer than the reach is passed, and a leg to it ends nearer than
// the leg's end. A route's end is where the unit was sent: it is passed only
// within the arrival, and a leg to it ends on it, else on floors cut finer
// than the reach a unit would stop up to a square short of the click, or
// half a metre short, or not set off at all.
constexpr float kWaypointReach = 1.5f;
constexpr float kLegEnd = 0.2f;
constexpr float kArrival = 0.02f;
constexpr int32_t kCrouchSequence = 19;
// How far above and below its line a shot is kept clear of what is in the
// way, metres.
constexpr float kShotSpread = 0.2f;

Quaternion HeadingRotation(float steps)
{
    const float half = steps / kStepsPerRadian * 0.5f;
    return {0, std::sin(half), 0, std::cos(half)};
}

uint32_t PolygonWord(const CollisionPolygon* polygon)
{
    return polygon ? polygon->tableIndex_ & 0xFFFFFF : 0xFFFFFFu;
}

uint64_t TicksPerSecond() { return std::max<uint64_t>(ServerLink::Get().TicksPerSecond(), 1); }

} // namespace

float Actor::DistanceMeasure(const Vec3& a, const Vec3& b)
{
    const Vec3 d = a - b;
    return d.x * d.x + 0.01f * d.y * d.y + d.z * d.z;
}

float Actor::FoldAngle(float difference)
{
    float d = std::fmod(difference, 4096.0f);
    if (d > 2048.0f)
        d -= 4096.0f;
    if (d < -2048.0f)
        d += 4096.0f;
    return d;
}

Vulnerability Vulnerability::From(const script::VulnerabilityEntry& entry)
{
    return {entry.attacker, entry.projectile, entry.kind, static_cast<float>(entry.seconds), entry.command};
}

Actor::Actor(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation, uint32_t id)
    : GameObject(side, role, position, orientation, side == TeamTable::OwnSide() ? 3u : 1u, id)
{
    character_ = role && role->character ? &*role->character : nullptr;
    // What its role is vulnerable to, as the level's script and console set it.
    if (role) {
        for (const script::VulnerabilityEntry& entry : role->vulnerabilities)
            vulnerabilities_.push_back(Vulnerability::From(entry));
    }
    if (character_) {
        sightRange_ = character_->sightRange;
        alertRadius_ = character_->alertRadius;
        sightAngle_ = static_cast<float>(character_->sightAngle);
        speed_ = character_->walkingSpeed;
        aimAngle_ = static_cast<float>(character_->aim);
        SetHitPoints(character_->strength);
        centreOffset_ = {0, -character_->height / 2, 0};
    }
    if (role && role->shape && role->shape.hasBox) {
        const script::Float3& low = role->shape.minimum;
        const script::Float3& high = role->shape.maximum;
        centreOffset_ = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    }
    moveTarget_ = position;
    UpdateStep();
}

Actor::~Actor()
{
    if (mover_) {
        if (Level* level = Level::Current()) {
            LockGuard guard(level->lock_, true);
            if (mover_->surface)
                mover_->surface->flags_ &= ~0x40u;
            level->RemoveMover(mover_);
        }
        mover_ = nullptr;
    }
}

void Actor::UpdateStep()
{
    const float walkFactor = character_ ? character_->MetresPerSpeedUnit() : 1.0f;
    stepLength_ = static_cast<float>(speed_) / 65536.0f * walkFactor;
    const int32_t turning = character_ ? character_->turningSpeed : 0;
    // A character that cannot turn has no turning circle (and no division by 0).
    if (turning == 0) {
        turningCircle_ = 0;
        return;
    }
    const float radius = stepLength_ / (static_cast<float>(turning) * 2.0f * std::numbers::pi_v<float> / 4096.0f);
    turningCircle_ = radius * radius;
}

float Actor::GetHealthFraction() const
{
    if (HitPoints() <= 0)
        return 0;
    const int32_t strength = character_ ? character_->strength : 0;
    return strength > 0 ? static_cast<float>(HitPoints()) / static_cast<float>(strength) : 1.0f;
}

CollisionPolygon* Actor::GetPolygon() const
{
    return mover_ ? mover_->surface : GameObject::GetPolygon();
}

bool Actor::HasCustomisation() const { return character_ && character_->customisationShape; }

int32_t Actor::Activate(uint64_t now, float seconds)
{
    if (Level* level = Level::Current(); level && character_ && !mover_) {
        LockGuard guard(level->lock_, true);
        // The replicas' body: height, radius, a step of 0.3 of the radius, the slope.
        Vec3 at = Position();
        mover_ = level->AddMover(at, std::make_unique<WalkerBody>(character_->height, character_->radius),
                                 static_cast<uint32_t>(now));
        mover_->position = Position();
        if (mover_->surface)
            mover_->surface->flags_ |= 0x40u;
    }
    // The mover's velocity is not in a saved game: a loaded walker's is its
    // step along its heading, per tick, so it goes on at once as it went.
    if (restored_ && mover_) {
        const float heading = Heading() / kStepsPerRadian;
        const float perTick = walking_ ? stepLength_ / static_cast<float>(TicksPerSecond()) : 0.0f;
        mover_->velocity = {std::sin(heading) * perTick, 0, std::cos(heading) * perTick};
    }
    // Joining the side again resets the standing order and hold position of
    // a squad member; a loaded actor keeps the ones it was saved with.
    const int32_t side = Side();
    const int32_t standingOrder = standingOrder_;
    const bool holdPosition = holdPosition_;
    GameObject::SetSide(0);
    SetSide(side);
    if (std::exchange(restored_, false)) {
        standingOrder_ = standingOrder;
        holdPosition_ = holdPosition;
    }
    return GameObject::Activate(now, seconds);
}

void Actor::SetSide(int32_t side)
{
    if (!TeamTable::IsSquadSide(Side()) && TeamTable::IsSquadSide(side)) {
        standingOrder_ = 6;
        holdPosition_ = false;
        if (mover_) {
            mover_->barrierFlags &= ~0x40000u;
            mover_->bodyClassFlags = (mover_->bodyClassFlags & ~0x40000u) | 0x80000u;
        }
        if (active_) {
            if (!inventory_)
                inventory_ = std::make_unique<Inventory>(character_ ? character_->weapon : 0, 15);
            // One record: the AI hears the squad member move until it goes. A
            // loaded actor's saved flag says nothing of the records now kept.
            ObjectTrackers::RemoveFor(*this);
            ObjectTrackers::AddFollowing(*this);
        }
    }
    GameObject::SetSide(side);
    if (TeamTable::IsSquadSide(side) && !(character_ && character_->alwaysCpuControlled)) {
        // To its controlling player only; without a session, to whoever listens.
        if (const auto& assign = ServerLink::Get().assignUnit)
            assign(GetId(), side);
        else
            OutMessage(3).U32(GetId()).Send(true);
    }
}

void Actor::SetInventory(std::unique_ptr<Inventory> inventory) { inventory_ = std::move(inventory); }

bool Actor::Place(const Vec3& position, const Quaternion& orientation, float seconds)
{
    const bool placed = GameObject::Place(position, orientation, seconds);
    moveTarget_ = Position();
    return placed;
}

void Actor::SyncMover()
{
    if (mover_)
        mover_->position = Position();
}

CollisionPolygon* Actor::MovementPolygon() const { return mover_ ? mover_->surface : nullptr; }

void Actor::TakeMovementPolygon(CollisionPolygon* polygon, const Vec3& position)
{
    Level* level = Level::Current();
    if (!mover_ || !level)
        return;
    // The game thread's movers read the marks.
    LockGuard guard(level->lock_, true);
    if (mover_->surface)
        mover_->surface->flags_ &= ~0x40u;
    mover_->surface = polygon;
    mover_->position = position;
    if (polygon && !(flags_ & kObjectNoPolygonMark) && IsAlive())
        polygon->flags_ |= 0x40u;
}

void Actor::SyncMotion(CollisionPolygon* polygon)
{
    if (!mover_)
        return;
    mover_->position = Position();
    mover_->surface = polygon;
}

void Actor::AddSpeed(int32_t delta)
{
    speed_ += delta;
    UpdateStep();
    OutMessage message(63);
    MotionHead(message).I32(delta).Send(true);
}

void Actor::ExtendSight(float amount)
{
    sightRange_ += amount;
    OutMessage(62).U32(GetId()).F32(amount).Send(true);
}

OutMessage& Actor::MotionHead(OutMessage& message) const
{
    const Vec3 velocity = mover_ ? mover_->velocity : Vec3{0, 0, 0};
    return message.U32(GetId())
        .F32(lastUpdate_)
        .Point(Position())
        .Rotation(Orientation())
        .Point(velocity)
        .U32(PolygonWord(GetPolygon()));
}

void Actor::SendMotion(uint32_t type, bool guaranteed)
{
    OutMessage message(type);
    MotionHead(message).Send(guaranteed);
    lastSent_ = lastUpdate_;
    changed_ = false;
}

float Actor::Heading() const
{
    const Quaternion& q = Orientation();
    return 2.0f * std::atan2(q.y, q.w) * kStepsPerRadian;
}

bool Actor::SetMoveTarget(CollisionPolygon* polygon, float time)
{
    if (time < orderTime_ || HitPoints() == 0 || crouching_ || !polygon)
        return false;
    destination_ = polygon;
    pathState_ = 2;
    orderTime_ = legTime_ = time;
    awaiting_ = false;
    approachedId_ = 0;
    return true;
}

void Actor::SetDestination(const Vec3& point, float time)
{
    if (!character_ || !character_->canTurn || crouching_ || time < orderTime_ || HitPoints() == 0)
        return;
    Level* level = Level::Current();
    if (!level)
        return;
    CollisionPolygon* polygon = nullptr;
    {
        LockGuard guard(level->lock_, false);
        polygon = level->FindPolygonAt(point);
    }
    SetMoveTarget(polygon, time);
}

void Actor::StopWalking(float time)
{
    orderTime_ = time;
    walking_ = false;
    ClearWaypoints();
    SendMotion(MotionType(), false);
}

uint32_t Actor::MotionType() const
{
    // A replica walks from a 42 until a 43: a refresh must not stop one that
    // is still on its way, nor a stop leave one walking.
    return walking_ || !waypoints_.empty() ? 42 : 43;
}

void Actor::Stop(float time)
{
    if (time < orderTime_ || HitPoints() == 0 || crouching_)
        return;
    StopWalking(time);
}

void Actor::WalkTo(const Vec3& point)
{
    if (!character_ || !character_->canTurn || HitPoints() == 0)
        return;
    moveTarget_ = point;
    walking_ = true;
    exactLeg_ = false;
    // The replicas show the move marker where the walk ends: a route's last
    // point (its legs are a metre or two each); along a patrol's kept
    // points, which never end, the next one.
    Vec3 end = cursor_ + 1 < waypoints_.size() ? waypoints_[cursor_ + 1].point : point;
    if (!waypoints_.empty() && waypoints_.back().keep == 0)
        end = waypoints_.back().point;
    OutMessage message(40);
    MotionHead(message).Point(point).Point(end).Send(false);
}

bool Actor::OnRoute() const
{
    return walking_ || (!waypoints_.empty() && character_ && character_->canTurn && HitPoints() > 0);
}

bool Actor::NextWaypoint()
{
    if (waypoints_.empty())
        return false;
    // A leg under way runs to its end, and the points after it are judged
    // from there; the route's end passed on a leg to elsewhere is done with
    // (a leg to it ends on it).
    if (walking_) {
        const Waypoint& last = waypoints_.back();
        if (waypoints_.size() == 1 && last.keep == 0 && !(last.point == moveTarget_) &&
            DistanceMeasure(last.point, Position()) < kArrival)
            ClearWaypoints();
        return !waypoints_.empty();
    }
    // Every waypoint may be kept and reached: one round over the list at most.
    for (size_t tries = waypoints_.size(); tries > 0 && !waypoints_.empty(); --tries) {
        if (cursor_ >= waypoints_.size())
            cursor_ = 0;
        const Waypoint& waypoint = waypoints_[cursor_];
        const bool last = cursor_ + 1 == waypoints_.size();
        const bool end = waypoint.keep == 0 && last;
        // A near point on the way is passed when the walk on to the next one
        // is clear. Where it is not (the floor turns a corner there), the
        // unit walks onto the point first, unless it cannot walk straight to
        // that either.
        const float measure = DistanceMeasure(waypoint.point, Position());
        const bool corner = waypoint.keep == 0 && !last && measure >= kArrival && measure < kWaypointReach &&
                            !CanWalkStraightTo(waypoints_[cursor_ + 1].point) && CanWalkStraightTo(waypoint.point);
        if (corner || measure >= (end ? kArrival : kWaypointReach)) {
            // A step the walk cannot take straight (past the corner of a
            // missing square) goes by a polygon beside both ends.
            Vec3 via;
            const bool detour = waypoint.keep == 0 && !CanWalkStraightTo(waypoint.point) && FindDetour(waypoint.point, via);
            if (detour)
                waypoints_.insert(waypoints_.begin() + static_cast<std::ptrdiff_t>(cursor_), Waypoint{via, 0});
            WalkTo(waypoints_[cursor_].point);
            exactLeg_ = corner || detour;
            return true;
        }
        if (waypoint.keep == 0)
            waypoints_.erase(waypoints_.begin() + static_cast<std::ptrdiff_t>(cursor_));
        else
            ++cursor_;
    }
    return !waypoints_.empty();
}

bool Actor::CanWalkStraightTo(const Vec3& point) const
{
    Level* level = Level::Current();
    if (!level || !mover_ || !mover_->body)
        return true;
    LockGuard guard(level->lock_, false);
    return level->CanWalkStraight(mover_->surface, mover_->position, point, mover_->body->radius,
                                  mover_->barrierFlags);
}

bool Actor::FindDetour(const Vec3& point, Vec3& via) const
{
    Level* level = Level::Current();
    if (!level || !mover_ || !mover_->body || !mover_->surface)
        return false;
    LockGuard guard(level->lock_, false);
    CollisionPolygon* to = level->FindPolygonAt(point);
    const CollisionPolygon& here = *mover_->surface;
    for (uint32_t i = 0; to && i < here.LinkCount(); ++i) {
        CollisionPolygon* beside = here.LinkAt(i);
        if (!beside || beside == to || (beside->flags_ & mover_->barrierFlags))
            continue;
        bool linked = false;
        for (uint32_t k = 0; k < beside->LinkCount(); ++k)
            linked = linked || beside->LinkAt(k) == to;
        const Vec3& centre = *beside->Centre();
        const float radius = mover_->body->radius;
        if (linked &&
            level->CanWalkStraight(mover_->surface, mover_->position, centre, radius, mover_->barrierFlags) &&
            level->CanWalkStraight(beside, centre, point, radius, mover_->barrierFlags)) {
            via = centre;
            return true;
        }
    }
    return false;
}

namespace {
// A fresh list rather than an insert at the front (which trips a false
// null-dereference warning in the library).
void PrependPoint(std::vector<Waypoint>& list, const Vec3& point, int32_t keep)
{
    std::vector<Waypoint> points;
    points.reserve(list.size() + 1);
    points.push_back({point, keep});
    points.insert(points.end(), list.begin(), list.end());
    list = std::move(points);
}
} // namespace

void Actor::PrependWaypoint(const Vec3& point, int32_t keep)
{
    PrependPoint(waypoints_, point, keep);
    cursor_ = 0;
}

void Actor::PrependSparePoint(const Vec3& point, int32_t keep) { PrependPoint(sparePoints_, point, keep); }

void Actor::ClearWaypoints()
{
    waypoints_.clear();
    cursor_ = 0;
}

CollisionPolygon* Actor::RouteStart() const
{
    CollisionPolygon* start = GetPolygon();
    return Level::Current() && destination_ ? start : nullptr;
}

bool Actor::SearchRoute(CollisionPolygon* start, std::vector<CollisionPolygon*>& route, bool greedy) const
{
    Level& level = *Level::Current();
    const uint32_t barriers = mover_ ? mover_->barrierFlags : 0;
    LockGuard guard(level.lock_, false);
    return greedy ? PathSearch::FindPathGreedy(level, start, destination_, route, barriers)
                  : PathSearch::FindPath(level, start, destination_, route, barriers);
}

void Actor::PlanPath()
{
    pathState_ = 3;
    CollisionPolygon* start = RouteStart();
    std::vector<CollisionPolygon*> route;
    // The route reaches the destination only when it ends there: an empty
    // one (standing on the destination already) leaves the full search to
    // settle it.
    if (!start || !SearchRoute(start, route, true) || route.empty())
        return;
    Stop(lastUpdate_);
    ClearWaypoints();
    pathState_ = 1;
    awaiting_ = false;
    // The first step is dropped when near, unless the floor turns a corner
    // there (the walk on would cut across an edge).
    size_t first = 0;
    const float measure = DistanceMeasure(*route.front()->Centre(), Position());
    if (route.size() == 1 ? measure < kArrival
                          : measure < kWaypointReach && CanWalkStraightTo(*route[1]->Centre()))
        first = 1;
    if (first >= route.size()) {
        pathState_ = 3;
        return;
    }
    for (size_t i = first; i < route.size(); ++i)
        AppendWaypoint(*route[i]->Centre(), 0);
}

void Actor::Replan()
{
    pathState_ = 1;
    CollisionPolygon* start = RouteStart();
    if (!start)
        return;
    ClearWaypoints();
    std::vector<CollisionPolygon*> route;
    const bool reached = SearchRoute(start, route, false);
    if (!route.empty())
        Stop(lastUpdate_);
    AwaitDestination(!reached);
    if (route.empty())
        return;
    // The list starts at the route's end: dropped only when the unit stands
    // on it, and then the near steps before it too.
    for (float reach = kArrival; !route.empty() && DistanceMeasure(*route.front()->Centre(), Position()) < reach;
         reach = kWaypointReach)
        route.erase(route.begin());
    for (auto it = route.rbegin(); it != route.rend(); ++it)
        AppendWaypoint(*(*it)->Centre(), 0);
}

void Actor::AwaitDestination(bool outOfReach)
{
    // The squad's units wait where the player sent them; the AI picks its
    // own destinations anew.
    if (!outOfReach || !destination_ || !TeamTable::IsSquadSide(Side())) {
        awaiting_ = false;
        return;
    }
    if (!awaiting_ || destination_->tableIndex_ != awaitedPolygon_) {
        awaitedPolygon_ = destination_->tableIndex_;
        awaitSince_ = lastUpdate_;
    }
    awaiting_ = true;
    awaitOrderTime_ = orderTime_;
    nextAwaitSearch_ = lastUpdate_ + kAwaitSearchSeconds;
}

void Actor::SearchAgainForDestination(float seconds)
{
    // Any order since, or one queued behind, ends the wait; so do time,
    // crouching and death.
    if (orderTime_ != awaitOrderTime_ || !orders_.empty() || seconds - awaitSince_ > kAwaitSeconds || crouching_ ||
        HitPoints() <= 0) {
        awaiting_ = false;
        return;
    }
    if (OnRoute() || pathState_ != 0 || seconds < nextAwaitSearch_)
        return;
    // The polygon is looked up again: geometry may have gone since.
    Level* level = Level::Current();
    CollisionPolygon* polygon = nullptr;
    if (level) {
        LockGuard guard(level->lock_, false);
        polygon = awaitedPolygon_ < level->PolygonCount() ? level->PolygonAt(awaitedPolygon_) : nullptr;
    }
    if (!polygon) {
        awaiting_ = false;
        return;
    }
    destination_ = polygon;
    pathState_ = 3;
    nextAwaitSearch_ = seconds + kAwaitSearchSeconds;
}

Actor::Approach Actor::ApproachTarget(GameObject& target, float rangeSquared, float time)
{
    if (target.GetId() == unreachableId_ && time < unreachableUntil_)
        return Approach::kNoRoute;
    // Approaches are path searches like any plan: the pass's budget bounds
    // them, so many attackers out of range never stall a pass.
    int32_t& budget = ServerCounters::PlanBudget();
    if (budget <= 0)
        return Approach::kDeferred;
    --budget;
    Level* level = Level::Current();
    CollisionPolygon* start = GetPolygon();
    std::vector<CollisionPolygon*> route;
    // The place is judged at its polygon's centre, where a leg ends up to
    // the leg's end short: far enough inside the range, the unit is within
    // it wherever it stops. From there a shot must reach the target.
    const float range = std::sqrt(std::max(rangeSquared, 0.0f));
    const float inside = std::max(range - std::sqrt(kLegEnd), range * 0.5f);
    const Vec3 aim = target.GetAimPoint();
    const std::vector<GameObject*> blockers = ShotBlockers(target);
    const auto canShoot = [&](const CollisionPolygon& polygon) {
        return ClearShot(*polygon.Centre() + ShotOffset(), target, blockers);
    };
    if (level && start) {
        LockGuard guard(level->lock_, false);
        PathSearch::FindPathToRange(*level, start, aim, route, mover_ ? mover_->barrierFlags : 0, inside * inside,
                                    0, nullptr, canShoot);
    }
    ClearWaypoints();
    walking_ = false;
    // The unit's own polygon may be the place while the unit, off its
    // centre, is not there yet: the centre is the step left. A unit already
    // on it has nowhere better to go.
    if (route.empty() && start && DistanceMeasure(*start->Centre(), Position()) >= kArrival &&
        (*start->Centre() - aim).LengthSquared() < inside * inside)
        route.push_back(start);
    if (route.empty()) {
        unreachableId_ = target.GetId();
        unreachableUntil_ = time + kApproachRetrySeconds;
        return Approach::kNoRoute;
    }
    unreachableUntil_ = -1;
    approachedId_ = target.GetId();
    for (auto it = route.rbegin(); it != route.rend(); ++it)
        AppendWaypoint(*(*it)->Centre(), 0);
    return Approach::kRouted;
}

std::vector<GameObject*> Actor::ShotBlockers(const GameObject& target) const
{
    std::vector<GameObject*> blockers;
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        if (object != &target && object != this && TeamTable::IsNeutral(object->Side()) && object->IsAlive() &&
            !object->IsProjectile() && object->Shape())
            blockers.push_back(object);
    }
    return blockers;
}

bool Actor::ClearShot(const Vec3& from, const GameObject& target, std::span<GameObject* const> blockers) const
{
    const Vec3 line = target.GetAimPoint() - from;
    const float across = std::sqrt(line.x * line.x + line.z * line.z);
    const float halfWidth = mover_ && mover_->body ? mover_->body->radius : 0.0f;
    const Vec3 side = across > 0 ? Vec3{line.z, 0, -line.x} * (halfWidth / across) : Vec3{0, 0, 0};
    // A shot spreads a little about its line, up and down too.
    const Vec3 up{0, -kShotSpread, 0};
    for (GameObject* object : blockers) {
        for (const Vec3& start : {from, from + side, from - side, from + up, from - up}) {
            CollisionHit hit;
            hit.fraction = 1.0f;
            if (object->HitTestSegment(hit, start, line, 1.0f) && hit.fraction <= 1.0f)
                return false;
        }
    }
    return LineOfSight(from, from + line, nullptr);
}

void Actor::ReplanNow(const Vec3& point, float time)
{
    if (!character_ || !character_->canTurn || HitPoints() == 0)
        return;
    if (waypoints_.empty()) {
        SetDestination(point, time);
        return;
    }
    Level* level = Level::Current();
    if (!level || !GetPolygon() || time < orderTime_)
        return;
    {
        LockGuard guard(level->lock_, false);
        if (!level->FindPolygonAt(point))
            return;
    }
    Stop(time);
    Replan();
    orderTime_ = legTime_ = time;
}

bool Actor::EndsRoute(const Vec3& point) const
{
    return !waypoints_.empty() && waypoints_.back().keep == 0 && waypoints_.back().point == point;
}

void Actor::EndLegHere()
{
    walking_ = false;
    changed_ = true;
    if (cursor_ < waypoints_.size() && waypoints_[cursor_].keep == 0 && waypoints_[cursor_].point == moveTarget_)
        waypoints_.erase(waypoints_.begin() + static_cast<std::ptrdiff_t>(cursor_));
}

void Actor::WalkStep(float seconds)
{
    float d = seconds * stepLength_;
    Vec3 position = Position();
    if (busy_) {
        if (mover_ && mover_->velocity.LengthSquared() > 0)
            SetPosition(position + mover_->velocity.Normalised() * d);
        return;
    }
    const bool exact = exactLeg_ || EndsRoute(moveTarget_);
    if (DistanceMeasure(moveTarget_, position) < (exact ? kArrival : kLegEnd)) {
        if (exact) {
            position.x = moveTarget_.x;
            position.z = moveTarget_.z;
            bool covered = false;
            SetPosition(KeepClearOfBodies(Position(), position, covered));
        }
        walking_ = false;
        changed_ = true;
        return;
    }
    const float dx = moveTarget_.x - position.x, dz = moveTarget_.z - position.z;
    float heading = Heading();
    const float wanted = std::atan2(dx, dz) * kStepsPerRadian;
    const float difference = FoldAngle(wanted - heading);
    const float sign = difference < 0 ? -1.0f : 1.0f;
    const float turnAvailable = seconds * static_cast<float>(character_ ? character_->turningSpeed : 0);
    const float d2 = dx * dx + dz * dz;
    // The part of the turn the turning circle takes up while moving.
    float inMotion = 2048.0f;
    if (turningCircle_ > 0) {
        const float c = 1.0f - d2 / (2.0f * turningCircle_);
        if (c > -1.0f)
            inMotion = ArcCosineSteps(c) * 0.5f;
    }
    const float onSpot = std::max(0.0f, std::fabs(difference) - inMotion);
    if (onSpot > turnAvailable) {
        SetOrientation(HeadingRotation(heading + sign * turnAvailable));
        return;
    }
    if (turnAvailable > 0)
        d *= 1.0f - onSpot / turnAvailable;
    heading += sign * onSpot;
    float arcTurn = difference - sign * onSpot;  // taken up along the arc
    if (turningCircle_ > 0 && arcTurn != 0) {
        const float radius = std::sqrt(turningCircle_);
        float radians = std::fabs(arcTurn) / kStepsPerRadian;
        const float arcLength = radius * radians;
        if (arcLength > d) {
            radians = d / radius;
            arcTurn = sign * radians * kStepsPerRadian;
        }
        const float chord = 2.0f * radius * std::sin(radians * 0.5f);
        const float middle = (heading + arcTurn * 0.5f) / kStepsPerRadian;
        position.x += chord * std::sin(middle);
        position.z += chord * std::cos(middle);
        d -= std::min(d, radius * radians);
        heading += arcTurn;
    } else {
        heading += arcTurn;
    }
    const float h = heading / kStepsPerRadian;
    const float rx = moveTarget_.x - position.x, rz = moveTarget_.z - position.z;
    if (d * d >= rx * rx + rz * rz) {
        position.x = moveTarget_.x;
        position.z = moveTarget_.z;
        walking_ = false;
        changed_ = true;
    } else {
        position.x += d * std::sin(h);
        position.z += d * std::cos(h);
    }
    SetOrientation(HeadingRotation(heading));
    bool pointCovered = false;
    const Vec3 clear = KeepClearOfBodies(Position(), position, pointCovered);
    const bool deflected = clear.x != position.x || clear.z != position.z;
    if (deflected)
        changed_ = true;
    SetPosition(clear);
    // Turned aside by a body near a point on the way, the walker takes that
    // point as passed rather than turning back round the body for it.
    if (pointCovered || (deflected && !EndsRoute(moveTarget_) && DistanceMeasure(moveTarget_, clear) < kWaypointReach))
        EndLegHere();
}

namespace {
// The radius of another walker's body that this one keeps out of; 0 for
// what is no body: no actor, dead, without a mover, a creature's segment.
float BodyRadius(GameObject& other)
{
    if (!other.IsActor() || !other.IsAlive() || other.IsKind(Kind13Actor::kAiType))
        return 0;
    const Mover* mover = other.GetMover();
    return mover && mover->body ? mover->body->radius : 0;
}

float DistanceXZ(const Vec3& a, const Vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }
} // namespace

Vec3 Actor::KeepClearOfBodies(const Vec3& from, const Vec3& to, bool& pointCovered)
{
    pointCovered = false;
    const float radius = mover_ && mover_->body ? mover_->body->radius : 0;
    const float height = mover_ && mover_->body ? mover_->body->height : 0;
    if (radius <= 0 || IsKind(Kind13Actor::kAiType))
        return to;
    const Vec3 step{to.x - from.x, 0, to.z - from.z};
    const float stepLength = std::sqrt(step.x * step.x + step.z * step.z);
    if (stepLength <= 0)
        return to;
    // Whether `at` lies inside a body it was not inside at `from`, or
    // deeper; the body is left in `blocker`.
    const auto intrudes = [&](const Vec3& at, GameObject*& blocker, float& reach) {
        for (int32_t side = 0; side < SideLists::kSides; ++side) {
            for (GameObject* other : SideLists::Global().Side(side)) {
                const float otherRadius = other == this ? 0 : BodyRadius(*other);
                const Mover* mover = otherRadius > 0 ? other->GetMover() : nullptr;
                if (!mover || std::fabs(other->Position().y - at.y) >= std::max(height, mover->body->height))
                    continue;
                reach = radius + otherRadius;
                const float after = DistanceXZ(at, other->Position());
                if (after < reach && after < DistanceXZ(from, other->Position())) {
                    blocker = other;
                    return true;
                }
            }
        }
        return false;
    };
    GameObject* blocker = nullptr;
    float reach = 0;
    if (!intrudes(to, blocker, reach))
        return to;
    const Vec3 centre = blocker->Position();
    // Only a body standing on it keeps the leg from its point; one passing
    // by is walked round.
    pointCovered = !blocker->IsWalking() && DistanceXZ(moveTarget_, centre) < reach;
    // The step slides round the body's rim. Met head on, it goes round by
    // the walker's right, so two walkers meeting each keep right and pass.
    const Vec3 direction = step * (1.0f / stepLength);
    Vec3 away{from.x - centre.x, 0, from.z - centre.z};
    const float gap = std::sqrt(away.x * away.x + away.z * away.z);
    away = gap > 1e-4f ? away * (1.0f / gap) : direction * -1.0f;
    Vec3 along = step - away * step.Dot(away);
    if (std::sqrt(along.x * along.x + along.z * along.z) < 0.5f * stepLength) {
        const Vec3 right{direction.z, 0, -direction.x};
        along = right - away * right.Dot(away);
    }
    const float alongLength = std::sqrt(along.x * along.x + along.z * along.z);
    if (alongLength <= 1e-6f)
        return from;
    Vec3 at = from + along * (stepLength / alongLength);
    const float out = DistanceXZ(at, centre);
    if (out < reach && out > 0) {
        at.x = centre.x + (at.x - centre.x) * (reach / out);
        at.z = centre.z + (at.z - centre.z) * (reach / out);
    }
    at.y = to.y;
    // Into another body on the way round: it stands this pass.
    GameObject* second = nullptr;
    return intrudes(at, second, reach) ? from : at;
}

float Actor::ElapsedSeconds(uint64_t now) const
{
    const uint64_t ticks = now > now_ ? now - now_ : 0;
    return static_cast<float>(static_cast<double>(ticks) / static_cast<double>(TicksPerSecond()));
}

void Actor::FireAtWill(uint64_t now)
{
    (void)now;
    WeaponState* weapon = GetWeapon();
    if (IsAttacking() || walking_ || standingOrder_ != 4 || !weapon || !weapon->projectile || pickUpPending_)
        return;
    GameObject* best = nullptr;
    float bestDistance = 0;
    Level* level = Level::Current();
    const Vec3 raise{0, -0.6f, 0};
    for (int32_t side = 0; side < SideLists::kSides; ++side) {
        if (side == Side() || TeamTable::IsNeutral(side))
            continue;
        for (GameObject* object : SideLists::Global().Side(side)) {
            if (!object->IsAlive())
                continue;
            const float distance = (object->GetAimPoint() - Position()).LengthSquared();
            if ((best && distance >= bestDistance) || distance >= sightRange_ * sightRange_)
                continue;
            if (level && !LineOfSight(*level, Position() + raise, object->Position() + raise, nullptr))
                continue;
            best = object;
            bestDistance = distance;
        }
    }
    if (!best)
        return;
    const float range = weapon->projectile->projectile ? weapon->projectile->projectile->maxRange : 0;
    if (bestDistance <= range)
        AimAtObject(best, lastUpdate_, false, false);
    else if (!holdPosition_ && GetPolygon() && best->GetPolygon() && !busy_)
        ApproachTarget(*best, range, lastUpdate_);
}

void Actor::HoldStill(float seconds)
{
    if (walking_)
        Stop(seconds);
    if (IsAttacking())
        StopAiming(seconds);
}

void Actor::RunActorOrder()
{
    const OrderRecord order = orders_.front();
    switch (order.kind) {
    case OrderKind::kMove:
        if (!crouching_)
            SetMoveTarget(order.polygon, lastUpdate_);
        followedId_ = order.targetId;
        break;
    case OrderKind::kCrouch:
        ToggleCrouch();
        break;
    case OrderKind::kEquip:
        EquipItem(order.slot, order.value, true);
        break;
    case OrderKind::kGive:
        if (GameObject* recipient = ObjectRegistry::Global().Find(static_cast<uint32_t>(order.targetId)))
            StartGive(*recipient, order.value, lastUpdate_);
        break;
    case OrderKind::kUse:
        UseItem(order.value, true);
        orderFinished_ = true;
        break;
    case OrderKind::kDrop:
        DropItem(order.value);
        break;
    case OrderKind::kUnequip:
        UnequipAndAnnounce(order.value);
        orderFinished_ = true;
        break;
    default:
        return;  // waits, and the units' own kinds
    }
    PopOrder();
}

void Actor::Update(uint64_t now, float seconds)
{
    const float dt = ElapsedSeconds(now);
    // 1. Path work within the pass's budget.
    int32_t& budget = ServerCounters::PlanBudget();
    if (budget > 0) {
        if (pathState_ == 1) {
            pathState_ = 0;
        } else if (pathState_ == 2) {
            PlanPath();
            --budget;
        } else if (pathState_ == 3) {
            Replan();
            --budget;
        }
    }
    // 2. Squad sides: waypoints, fire at will, giving, flag capture.
    if (TeamTable::IsSquadSide(Side())) {
        NextWaypoint();
        FireAtWill(now);
        if (GameObject* recipient = Held()) {
            if (recipient->IsAlive() && recipient->HasCustomisation() &&
                (recipient->Position() - Position()).LengthSquared() <= 16.0f) {
                GiveItemTo(followedId_, recipient->GetId());
                GameObject::ReleaseLinks();
                followedId_ = -1;
            }
        }
        if (carriedFlag_ != 0) {
            const TeamRecord* own = TeamTable::Find(Side());
            if (own && (own->flagHome - Position()).LengthSquared() <= 4.0f)
                CaptureFlag();
        }
    }
    if (awaiting_)
        SearchAgainForDestination(seconds);
    // 3. Walking.
    const bool walked = walking_;
    if (walking_ && HitPoints() > 0)
        WalkStep(dt);
    // 4. The mover follows.
    if (mover_) {
        if (Level* level = Level::Current()) {
            bool moved = false;
            {
                // The polygon it stands on is marked, and the game thread's
                // movers read the marks: exclusively, so none reads half a
                // change.
                LockGuard guard(level->lock_, true);
                CollisionPolygon* before = mover_->surface;
                Vec3 target = Position();
                moved = level->AdvanceMover(target, *mover_, static_cast<uint32_t>(now));
                if (mover_->surface != before && !(flags_ & kObjectNoPolygonMark) && IsAlive()) {
                    if (before)
                        before->flags_ &= ~0x40u;
                    if (mover_->surface)
                        mover_->surface->flags_ |= 0x40u;
                }
                SetPositionQuiet(target);
            }
            // Stopped at an edge within the leg's end of its point (or as
            // the leg ended there): the unit can come no nearer, and the
            // point counts as reached. Stuck for a second past the last
            // order otherwise, walking or only pushed: the next waypoint is
            // planned anew, else it stops. One stuck again where the last
            // plan left it stops too: planning anew would only bring it back.
            if (!moved && (walking_ || walked) && DistanceMeasure(moveTarget_, Position()) < kLegEnd) {
                EndLegHere();
            } else if (!moved && seconds > orderTime_ + 1.0f) {
                const bool again = seconds - stuckSeconds_ < kStuckAgainSeconds &&
                                   DistanceMeasure(Position(), stuckAt_) < kLegEnd;
                if (!waypoints_.empty() && !again) {
                    stuckAt_ = Position();
                    stuckSeconds_ = seconds;
                    SetDestination(waypoints_[cursor_ < waypoints_.size() ? cursor_ : 0].point, seconds);
                } else if (seconds >= orderTime_ && HitPoints() != 0 && !crouching_) {
                    StopWalking(seconds);
                }
            }
        }
    }
    // 5. The base update.
    GameObject::Update(now, seconds);
    // 6. Motion state: on change, else a refresh every second.
    if (changed_ || seconds - lastSent_ > 1.0f)
        SendMotion(MotionType(), false);
    // 7. The followed object: a pick-up or a switch is used once near.
    if (!walking_ && followedId_ != -1 && HasCustomisation() && !Held() && !pickUpPending_) {
        GameObject* followed = ObjectRegistry::Global().Find(static_cast<uint32_t>(followedId_));
        // Only pick-ups and switches are used here: a followed unit is never taken.
        if (followed && followed->IsKind(kPickUpAiType) && !followed->IsRemoved() &&
            (followed->Position() - Position()).LengthSquared() < 6.0f) {
            GameObjectRef hold(followed);
            auto& used = static_cast<Kind10Object&>(*followed);
            used.Use(*this);
            // A pick-up taken at once leaves nothing to walk to; one whose
            // sequence plays is taken when that ends (step 9).
            if (!pickUpPending_ && used.Collected())
                followedId_ = -1;
        }
    }
    if (pickUpPlaying_ && pickUpDone_)
        orderFinished_ = true;
    // 8. Orders.
    if (!orders_.empty() && !OnRoute() && pathState_ == 0 && !pickUpPending_ && !ServerFlags::Paused())
        RunActorOrder();
    // 9. A finished order.
    if (orderFinished_) {
        orderFinished_ = false;
        if (removeAfterOrder_) {
            removeAfterOrder_ = false;
            Remove(true);
            return;
        }
        if (pickUpPending_) {
            GameObject* followed = ObjectRegistry::Global().Find(static_cast<uint32_t>(followedId_));
            followedId_ = -1;
            // A completed pick-up is always announced (81): the player sees
            // what the unit picked up.
            if (followed && inventory_)
                GiveItem(*followed, true);
            pickUpPending_ = false;
            if (std::exchange(pickUpPlaying_, false))
                busy_ = false;
        }
    }
}

void Actor::TakeDamage(int32_t amount)
{
    if (ServerFlags::GodMode() && Side() == TeamTable::OwnSide())
        return;
    int64_t left = amount;
    const int32_t shield = GetShield();
    if (shield != 0 && left > 0) {
        if (left < shield) {
            DrainShield(static_cast<int32_t>(left));
            return;
        }
        DrainShield(shield);
        left -= shield;
    }
    int64_t hitPoints = HitPoints();
    if (left > 0) {
        const int32_t armour = GetArmour();
        WearArmour(1);
        if (left > armour)
            hitPoints -= left - armour;
    } else {
        hitPoints -= left;
    }
    if (hitPoints <= 0) {
        if (HitPoints() <= 0)
            return;  // already dead
        SetHitPoints(0);
        const script::Role* role = GetRole();
        if (role && !role->severPoints.empty()) {
            OutMessage(99)
                .U32(GetId())
                .I32(ServerCounters::NextEventNumber())
                .U32((ServerRandom::Next() / 2) % static_cast<uint32_t>(role->severPoints.size()))
                .Send(false);
        }
        walking_ = false;
        Die();
        return;
    }
    const int64_t strength = character_ ? character_->strength : hitPoints;
    SetHitPoints(static_cast<int32_t>(std::min(hitPoints, std::max<int64_t>(strength, 0))));
}

void Actor::BodyBox(Vec3& minimum, Vec3& maximum) const
{
    const float r = character_ ? std::max(character_->radius, 0.3f) : 0.5f;
    const float h = character_ ? std::max(character_->height, 0.5f) : 1.8f;
    minimum = Position() + Vec3{-r, -h, -r};
    maximum = Position() + Vec3{r, 0, r};
}

bool Actor::HitTestSegment(CollisionHit& result, const Vec3& start, const Vec3& vector, float maximum)
{
    if (Shape())
        return GameObject::HitTestSegment(result, start, vector, maximum);
    Vec3 low, high;
    BodyBox(low, high);
    CollisionHit hit;
    hit.fraction = maximum;
    if (!CollideSegmentWithBox(hit, low, high, start, vector))
        return false;
    result.fraction = hit.fraction;
    return true;
}

bool Actor::HitTestTrajectory(CollisionHit& result, const Vec3& start, const Vec3& velocity,
                              const Vec3& acceleration, float maximum)
{
    if (Shape())
        return GameObject::HitTestTrajectory(result, start, velocity, acceleration, maximum);
    Vec3 low, high;
    BodyBox(low, high);
    CollisionHit hit;
    hit.fraction = maximum;
    if (!CollideTrajectoryWithBox(hit, low, high, start, velocity, acceleration))
        return false;
    result.fraction = hit.fraction;
    return true;
}

void Actor::Die()
{
    const bool destructible = GetRole() && GetRole()->destruction;
    SendMotion(destructible ? 43 : 51, !destructible);
    hidden_ = false;
    if (carriedFlag_ != 0)
        DropFlag();
    Detach();
    if (destructible)
        Destroy();
}

void Actor::Detach()
{
    hidden_ = false;
    if (inventory_ && Level::Current()) {
        // Everything it carried falls where the actor fell; only the list's
        // initial entry stays. A stack that cannot be dropped (its pick-up
        // is worth nothing) stays too, and the rest still falls.
        std::vector<int32_t> kept;
        for (;;) {
            const auto& items = inventory_->Items();
            auto it = std::find_if(items.rbegin(), items.rend(), [&](const CarriedItem& item) {
                return item.kind != ItemKind::kInitial && std::find(kept.begin(), kept.end(), item.id) == kept.end();
            });
            if (it == items.rend())
                break;
            const int32_t id = it->id;
            if (!DropItem(id))
                kept.push_back(id);
        }
    }
    GameObject::Detach();
}

// ---- orders ----

void Actor::GroupMove(CollisionPolygon* node, uint32_t targetWord, float time)
{
    // The sender empties its whole list, waits too, whether or not the move
    // itself is taken: a wait kept here would block every later queued order.
    SetMoveTarget(node, time);
    followedId_ = static_cast<int32_t>(targetWord);
    GameObject::ReleaseLinks();
    ClearOrders();
}

void Actor::AppendMoveOrder(CollisionPolygon* node, uint32_t targetWord)
{
    OrderRecord record{OrderKind::kMove, static_cast<int32_t>(targetWord)};
    record.polygon = node;
    if (node)
        record.position = *node->Centre();
    PushOrder(record);
}

void Actor::InsertHoldOrder()
{
    if (orders_.empty() || orders_.front().kind != OrderKind::kWait)
        PushOrderFront({OrderKind::kWait, -1, 0, 0, Position()});
}

void Actor::QueueCrouch() { PushOrder({OrderKind::kCrouch, -1, 0, 0, Position()}); }

void Actor::QueueWait()
{
    if (orders_.empty() || orders_.front().kind != OrderKind::kWait)
        PushOrder({OrderKind::kWait, -1, 0, 0, Position()});
}

void Actor::ReleaseWait()
{
    if (!orders_.empty() && orders_.front().kind == OrderKind::kWait)
        PopOrder();
}

void Actor::PopOrder()
{
    if (orders_.empty())
        return;
    OutMessage(94).U32(GetId()).Send(false);
    orders_.pop_front();
}

void Actor::QueueEquip(int32_t slot, int32_t item)
{
    int32_t pending = 0;
    for (const OrderRecord& order : orders_) {
        if (order.value == item && order.kind == OrderKind::kEquip)
            ++pending;
        else if (order.value == item && order.kind == OrderKind::kUnequip)
            --pending;
    }
    PushOrder({pending == 1 ? OrderKind::kUnequip : OrderKind::kEquip, -1, item, slot});
}

void Actor::DropQueuedOrders()
{
    std::erase_if(orders_, [](const OrderRecord& order) { return order.kind != OrderKind::kWait; });
}

bool Actor::SetStandingOrder(int32_t order)
{
    if (order >= 0 && order <= 2) {
        if (TeamRecord* record = TeamTable::Find(Side()))
            record->server.formation = order;
        return true;
    }
    if (order == 3) {
        holdPosition_ = !holdPosition_;
        return true;
    }
    if (order >= 4 && order <= 6) {
        standingOrder_ = order;
        return true;
    }
    return false;
}

// ---- items ----

const EquippedItem* Actor::FindEquipped(int32_t itemId) const
{
    for (const EquippedItem& record : equipped_)
        if (record.itemId == itemId)
            return &record;
    return nullptr;
}

bool Actor::RoleLimitRefuses(const CarriedItem& item) const
{
    const int32_t limit = GetRole() ? GetRole()->limit : 0;
    if ((item.roleLimit & limit) == 0)
        return false;
    ServerOutbox::Global().PrintText(kTextRoleLimit);
    return true;
}

bool Actor::EquipItem(int32_t slot, int32_t itemId, bool queued)
{
    CarriedItem* item = inventory_ ? inventory_->FindById(itemId) : nullptr;
    if (!item || slot < 0 || slot > 12 || FindEquipped(itemId))
        return false;
    const int32_t type = item->kind;
    if (slot >= 2 && type != ItemType::kShield && type != ItemType::kModule && type != ItemType::kModule2 &&
        type != ItemType::kArmour)
        return false;
    const bool module = type == ItemType::kModule || type == ItemType::kModule2;
    if (module && item->subtype == ModuleKind::kCloak && IsAttacking()) {
        ServerOutbox::Global().PrintText(kTextCloakWhileAttacking);
        return false;
    }
    if (type == ItemType::kWeapon && (item->subtype < 0 || item->subtype >= script::kWeaponTypes))
        return false;
    if (RoleLimitRefuses(*item))
        return false;
    equipped_.push_back({slot, type, item->subtype, itemId});
    if (const script::Role* made = RoleTable::Global().FindById(item->roleId); made && Shape())
        BodyPart::Attach(*Shape(), BodyPart::ItemLook(*made), slot);
    OutMessage(queued ? 83 : 84).U32(GetId()).I32(slot).I32(itemId).Send(true);
    if (type == ItemType::kShield)
        SetShield(GetShield() + static_cast<int32_t>(item->count));
    else if (type == ItemType::kWeapon)
        ChangeWeapon(item->subtype);
    else if (type == ItemType::kArmour)
        SetArmour(GetArmour() + static_cast<int32_t>(item->count));
    if (module && item->subtype == ModuleKind::kSight)
        ExtendSight(static_cast<float>(item->amount));
    if (module && item->subtype == ModuleKind::kUntracked)
        ObjectTrackers::RemoveFor(*this);
    if (module && item->subtype == ModuleKind::kCloak) {
        // One cloak at a time: the others come off first.
        for (size_t i = equipped_.size(); i-- > 0;) {
            const EquippedItem& other = equipped_[i];
            if (other.itemId != itemId && (other.type == ItemType::kModule || other.type == ItemType::kModule2) &&
                other.subtype == ModuleKind::kCloak)
                UnequipItem(other);
        }
        // Put on in sight of an enemy, the cloak fools nobody.
        if (IsUnobserved()) {
            cloakOwner_ = static_cast<int32_t>(GetId());
            hidden_ = true;
            ChooseDisguise();
        }
    }
    return true;
}

void Actor::ChooseDisguise()
{
    // The enemy whose build is nearest the actor's own (model height and half
    // extent both closer than the best so far) lends the cloak its look.
    if (!character_)
        return;
    float bestHeight = 0, bestExtent = 0;
    bool first = true;
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        const script::CharacterRecord* other = object->GetCharacter();
        if (object == this || object->Side() == Side() || !other)
            continue;
        // The models' builds, not the collision bodies: the disguise is a look.
        const float height = std::fabs(other->modelHeight - character_->modelHeight);
        const float extent = std::fabs(other->modelHalfExtent - character_->modelHalfExtent);
        if (first || (height < bestHeight && extent < bestExtent)) {
            cloakOwner_ = static_cast<int32_t>(object->GetId());
            bestHeight = height;
            bestExtent = extent;
            first = false;
        }
    }
}

void Actor::StartGive(GameObject& recipient, int32_t itemId, float time)
{
    SetMoveTarget(recipient.GetPolygon(), time);
    followedId_ = itemId;
    Hold(&recipient);
}

bool Actor::UnequipAndAnnounce(int32_t itemId)
{
    const EquippedItem* record = FindEquipped(itemId);
    if (!record)
        return false;
    UnequipItem(*record);
    OutMessage(88).U32(GetId()).I32(itemId).Send(false);
    return true;
}

void Actor::UnequipItem(const EquippedItem& record)
{
    const EquippedItem copy = record;
    std::erase_if(equipped_, [&](const EquippedItem& r) { return r.itemId == copy.itemId && r.slot == copy.slot; });
    const CarriedItem* item = inventory_ ? inventory_->FindById(copy.itemId) : nullptr;
    // The part goes back to the model's own, without the item.
    if (GetRole() && Shape())
        BodyPart::Restore(*Shape(), GetRole()->shape, copy.slot);
    // An arm gives up whatever it held; what the item added on the way in
    // still comes off below, whichever slot it wore. A weapon on the other
    // arm stays in use (and takes over from a weapon taken off); with none
    // left in either arm the default weapon comes back.
    if (copy.slot <= 1 && inventory_) {
        const auto armed = std::find_if(equipped_.begin(), equipped_.end(), [](const EquippedItem& r) {
            return r.slot <= 1 && r.type == ItemType::kWeapon;
        });
        if (armed == equipped_.end())
            ChangeWeapon(inventory_->DefaultWeapon());
        else if (copy.type == ItemType::kWeapon)
            ChangeWeapon(armed->subtype);
    }
    const int32_t count = item ? static_cast<int32_t>(item->count) : 0;
    const bool module = copy.type == ItemType::kModule || copy.type == ItemType::kModule2;
    if (copy.type == ItemType::kShield)
        SetShield(std::max(0, GetShield() - count));
    else if (copy.type == ItemType::kArmour)
        SetArmour(std::max(0, GetArmour() - count));
    if (module && copy.subtype == ModuleKind::kSight && item)
        sightRange_ -= static_cast<float>(item->amount);
    if (module && copy.subtype == ModuleKind::kCloak) {
        hidden_ = false;
        cloakOwner_ = -1;
    }
    // One record, and none while another such module is still worn.
    if (module && copy.subtype == ModuleKind::kUntracked && !WearsUntrackedModule()) {
        ObjectTrackers::RemoveFor(*this);
        ObjectTrackers::AddFollowing(*this);
    }
}

bool Actor::WearsUntrackedModule() const
{
    return std::any_of(equipped_.begin(), equipped_.end(), [](const EquippedItem& r) {
        return (r.type == ItemType::kModule || r.type == ItemType::kModule2) && r.subtype == ModuleKind::kUntracked;
    });
}

void Actor::SpawnAtActor(script::Role* role, int32_t side)
{
    ServerLink::Get().Spawn(side, role, Position(), Orientation());
}

bool Actor::UseItem(int32_t itemId, bool queued)
{
    CarriedItem* item = inventory_ ? inventory_->FindById(itemId) : nullptr;
    if (!item || RoleLimitRefuses(*item))
        return false;
    static constexpr const char* kDeployables[] = {"mine", "remote_mine", "timed_mine", "decoy"};
    script::Role* deployable = nullptr;
    if (item->kind == ItemType::kDeployable) {
        // A deployable whose role the level lacks places nothing and stays.
        if (item->subtype < 0 || item->subtype > 3)
            return false;
        deployable = RoleTable::Global().FindByName(kDeployables[item->subtype]);
        if (!deployable)
            return false;
    }
    OutMessage(queued ? 85 : 86).U32(GetId()).I32(itemId).Send(true);
    switch (item->kind) {
    case ItemType::kHealing:
        TakeDamage(-item->amount);
        inventory_->Remove(*item);
        break;
    case ItemType::kWeapon:
        EquipItem(0, itemId, false);
        break;
    case ItemType::kDeployable: {
        SpawnAtActor(deployable, Side());
        if (--item->amount <= 0)
            inventory_->Remove(*item);
        break;
    }
    case ItemType::kAmmunition:
        ChangeAmmo(item->subtype);
        break;
    default:
        break;
    }
    return true;
}

bool Actor::GiveItemTo(int32_t itemId, uint32_t recipientId)
{
    GameObject* recipient = ObjectRegistry::Global().Find(recipientId);
    CarriedItem* item = inventory_ ? inventory_->FindById(itemId) : nullptr;
    Inventory* other = recipient ? recipient->GetInventory() : nullptr;
    if (!item || !other || other == inventory_.get())
        return false;
    OutMessage(89).U32(GetId()).I32(itemId).U32(recipientId).Send(true);
    if (const EquippedItem* record = FindEquipped(itemId))
        UnequipItem(*record);
    item = inventory_->FindById(itemId);
    if (!item)
        return false;
    other->Add(inventory_->Take(*item));
    return true;
}

bool Actor::DropItem(int32_t itemId)
{
    CarriedItem* item = inventory_ ? inventory_->FindById(itemId) : nullptr;
    if (!item || item->kind == ItemKind::kInitial)
        return false;
    if (const EquippedItem* record = FindEquipped(itemId))
        UnequipItem(*record);
    item = inventory_->FindById(itemId);
    if (!item)
        return false;
    if (item->roleId >= 0) {
        script::Role* role = RoleTable::Global().FindById(item->roleId);
        inventory_->Remove(*item);
        if (role) {
            SpawnAtActor(role, 0);
            OutMessage(87).U32(GetId()).I32(itemId).Send(true);
        }
        return true;
    }
    script::Role* role = RoleTable::Global().FindByKey(item->subtype);
    const int32_t unit = PickUpAmount(*item);
    // A pick-up worth nothing would let the stack be dropped forever: the
    // stack stays whole.
    if (unit <= 0)
        return false;
    if (static_cast<int64_t>(item->count) < unit) {
        inventory_->Remove(*item);
        return true;
    }
    if (static_cast<int64_t>(item->count) > unit)
        item->count -= static_cast<uint32_t>(unit);
    else
        inventory_->Remove(*item);
    SpawnAtActor(role, 0);
    OutMessage(87).U32(GetId()).I32(itemId).Send(true);
    return true;
}

bool Actor::IsPickUp(const GameObject& object)
{
    const script::Role* role = object.GetRole();
    return role && role->aiType == kPickUpAiType && !object.IsRemoved();
}

bool Actor::GiveItem(GameObject& object, bool queued)
{
    // Taken once: a pick-up already collected gives nothing again.
    auto* pickUp = object.IsKind(kPickUpAiType) ? static_cast<Kind10Object*>(&object) : nullptr;
    const script::Role* role = object.GetRole();
    if ((pickUp && pickUp->Collected()) || !role)
        return false;
    GameObjectRef hold(&object);
    if (!TakeItem(object, pickUp ? pickUp->ItemKind() : role->GetRating(), queued))
        return false;
    if (pickUp)
        pickUp->MarkCollected();
    else
        object.Remove(true);
    return true;
}

bool Actor::StartPickUp(int32_t sequence, float until)
{
    if (!Shape() || !Shape()->HasSequence(sequence))
        return false;
    busy_ = true;
    pickUpPending_ = pickUpPlaying_ = true;
    pickUpDone_ = 0;
    OutMessage(KindMessage::kPickingUp).U32(GetId()).I32(sequence).F32(until).Send(false);
    const int32_t speed = 0x10000;
    PlaySequence(sequence, &speed, 1, now_, &pickUpDone_, 0, false);
    return true;
}

bool Actor::TakeItem(GameObject& object, int32_t kind, bool queued)
{
    script::Role* role = object.GetRole();
    if (!inventory_ || !role || !IsPickUp(object))
        return false;
    const int32_t id = CarriedItemIds::Next();
    inventory_->AddFromRole(kind, *role, id);
    OutMessage(queued ? 81 : 82).U32(GetId()).I32(kind).I32(role->id).I32(id).Send(true);
    pickUpPending_ = false;
    return true;
}

// ---- flags ----

void Actor::TakeFlag(int32_t team)
{
    TeamRecord* record = TeamTable::Find(team);
    if (!record || team == Side() || carriedFlag_ != 0 || !IsAlive())
        return;
    if (record->server.flag && record->server.flag->carried)
        return;
    OutMessage(59).U32(GetId()).I32(team).Send(true);
    if (record->server.flag)
        record->server.flag->carried = true;
    carriedFlag_ = team;
}

// The carried flag leaves the carrier (message 60 dropped, 61 captured) and
// stands at `home` when set, else where the carrier is. The side whose flag
// it was; 0 when none was carried.
int32_t Actor::ReleaseFlag(uint32_t message, bool home)
{
    const int32_t team = std::exchange(carriedFlag_, 0);
    if (team == 0)
        return 0;
    OutMessage(message).U32(GetId()).I32(team).Send(true);
    // The drawn flag follows the message on every machine.
    if (TeamRecord* record = TeamTable::Find(team); record && record->server.flag) {
        record->server.flag->carried = false;
        record->server.flag->position = home ? record->flagHome : Position();
    }
    return team;
}

void Actor::DropFlag() { ReleaseFlag(60, false); }

void Actor::CaptureFlag()
{
    if (ReleaseFlag(61, true) == 0)
        return;
    if (TeamRecord* own = TeamTable::Find(Side()))
        own->server.score += 10;
}

// ---- crouching ----

void Actor::ToggleCrouch()
{
    // Only a model that can crouch does.
    const Hierarchy* tree = GetRole() ? RoleHierarchy(GetRole()->shape) : nullptr;
    if (!tree || !tree->HasSequence(kCrouchSequence))
        return;
    walking_ = false;
    ClearWaypoints();
    if (IsAttacking())
        StopAiming(lastUpdate_);
    crouching_ = !crouching_;
    if (crouching_) {
        if (IsUnobserved()) {
            bool cover = false;
            for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
                const script::Role* role = object->GetRole();
                if (object != this && role && role->aiType == 10 && !(role->flags & script::kRoleDestroyAfterCollection) &&
                    (object->Position() - Position()).LengthSquared() < object->radius_ * object->radius_)
                    cover = true;
            }
            CollisionPolygon* polygon = GetPolygon();
            hidden_ = cover || (polygon && (polygon->flags_ & 0x800u));
        }
    } else if (cloakOwner_ == -1) {
        hidden_ = false;
    }
    OutMessage(crouching_ ? 54 : 55).U32(GetId()).U8(hidden_ ? 1 : 0).Send(false);
}
