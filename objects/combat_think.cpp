// The combat routine: perceive, raise or spread the alarm, pick a target, an
// attacker or a point of interest, then carry out the chosen state's step.
#include "app/math_tables.h"
#include "objects/ai.h"
#include "objects/perception.h"
#include "objects/server_kinds.h"
#include "objects/server_link.h"
#include "objects/orders.h"
#include "objects/path_search.h"
#include "objects/teams.h"
#include "objects/think_routines.h"
#include "objects/unit_actor.h"
#include "objects/weapon_state.h"
#include "script/records.h"
#include "world/level.h"
#include "world/line_of_sight.h"
#include "world/mover.h"

#include <algorithm>
#include <cmath>

namespace {

// The alarm lasts this long, and Alarm scales the squared alert radius by the seconds left over
// this span, so the reach shrinks to nothing at the end; with 2.5 s left the squared radius is
// halved, about 0.71 of the full radius.
constexpr float kAlarmSeconds = 5.0f;
// Length of a search once SearchStep raises the alert to level 1; after it runs out and the search
// point is reached, the actor drops back to the initial state.
constexpr float kSearchSeconds = 13.0f;
// A target nearer than this has the weapon's round time halved in SearchStatic.
constexpr float kNearRoundTime = 25.0f;  // squared: 5 m
constexpr float kTouch = 1.0f;           // squared
constexpr float kWanderDistance = 20.0f;
constexpr float kStrafe = 3.0f;
// A noise nearer than this may aggravate the actor on a coin flip in Hear.
constexpr float kNearNoise = 49.0f;      // squared: 7 m
// SearchStatic accepts a target whose ground cosine beats the cosine of this angle, which is 0
// here, so anything in the front half passes.
constexpr int32_t kWideSightAngle = 1024; // a quarter turn

float Squared(float v) { return v * v; }

class CombatThink {
public:
    // Built afresh for every think, so every member below holds only this think's findings; unit_
    // is null for actors that are not units, and each unit-only call checks it.
    CombatThink(Actor& self, uint64_t time) : self_(self), unit_(self.IsUnit() ? static_cast<UnitActor*>(&self) : nullptr), time_(time) {}

    void Run();

private:
    // Truncates toward zero: 5 s at 30 ticks per second gives 150 ticks, and a zero tick rate
    // gives 0.
    uint64_t Ticks(float seconds) const
    {
        return static_cast<uint64_t>(static_cast<double>(seconds) * static_cast<double>(tps_));
    }
    float Distance2(const GameObject& other) const { return (other.Position() - self_.Position()).LengthSquared(); }
    GameObject* CurrentTarget() const { return self_.GetTarget(); }
    bool HasRoute() const { return !self_.Waypoints().empty(); }
    // The point the actor is tied to: the end of its route, else its home, else where it stands;
    // chases and strafes are limited by their distance from it.
    Vec3 Anchor() const
    {
        if (HasRoute())
            return self_.Waypoints().back().point;
        return self_.hasHome_ ? self_.home_ : self_.Position();
    }
    // True only when the actor has nothing left to walk: no next waypoint, no path pending and no
    // route.
    bool IdleCheck() { return !self_.NextWaypoint() && !self_.NeedsPath() && !HasRoute(); }
    void Send(uint32_t type) const { OutMessage(type).U32(self_.GetId()).Send(false); }

    void Alarm();
    void FindAttacker();
    void SearchStatic();
    void Hear();
    void ChooseStep();
    void AimAt(GameObject* object, bool lob) { self_.AimAtObject(object, now_, false, lob); }
    void EnterState(int32_t state, const Vec3& interest);
    void StrafeOrOther(GameObject& around, bool checkRange);

    void TargetStep(GameObject& target);
    void AttackerStep(GameObject& attacker);
    void IdleStep();
    void AggravatedStep();
    void HeardStep();
    void SearchStep();
    void RouteStep();
    void Closing(GameObject& target);
    void ClosingOne();

    Actor& self_;
    UnitActor* unit_;
    uint64_t time_;
    uint64_t tps_ = ServerLink::Get().TicksPerSecond();
    float now_ = 0;
    bool busy_ = false, mobile_ = false;
    float sight2_ = 0, sightAngle_ = 0, attackRange_ = 0;
    Vec3 heard_{0, 0, 0};
    // Set to 5 by Hear when a noise was heard that did not aggravate the actor; ChooseStep then
    // picks HeardStep.
    int32_t newState_ = AiState::kInitial;
    bool alarmRan_ = false;
    GameObject* target_ = nullptr;
    // Squared distance of the best candidate so far; it starts at the sight range squared, so
    // nothing beyond sight is taken.
    float best_ = 0;
    // Set only by FindAttacker after a hit, or by ChooseStep; when set it takes precedence over
    // target_.
    GameObject* attacker_ = nullptr;
};

void CombatThink::Run()
{
    if (time_ < self_.nextThink_)
        return;
    // Seconds for the actor's calls; 0 when the link reports no tick rate, which also keeps Ticks
    // and Alarm from dividing by zero.
    now_ = tps_ ? static_cast<float>(static_cast<double>(time_) / static_cast<double>(tps_)) : 0;
    const script::CharacterRecord* character = self_.GetCharacter();
    busy_ = self_.IsWalking() || self_.aiState_ == 7;
    mobile_ = character && character->walkingSpeed != 0;
    sight2_ = Squared(self_.GetSightRange());
    sightAngle_ = self_.SightAngle();
    WeaponState* weapon = self_.GetWeapon();
    // Reach is 1.3 times the squared sight range, capped by the projectile's range; with 10 m
    // sight and aggression 1 it is 130 and attackRange_ is 130 × 0.8 = 104, compared later with
    // squared distances.
    float reach = 1.3f * sight2_;
    if (weapon && weapon->projectile && weapon->projectile->projectile)
        reach = std::min(reach, weapon->projectile->projectile->maxRange);
    attackRange_ = reach * (0.6f + 0.2f * self_.aggression_);
    heard_ = self_.aiPoint_;
    newState_ = AiState::kInitial;
    // Captured once so SearchStatic can halve the weapon's round time and later restore it.
    if (self_.baseRoundTime_ == 0 && weapon)
        self_.baseRoundTime_ = weapon->roundTime;

    bool widen = false;
    // States 0 and 1 run the alarm, state 0 only after its delay; state 6 widens sight without it;
    // any other state clears waitUntil_ so the delay restarts on the next entry to state 0.
    switch (self_.aiState_) {
    case 0:
        if (self_.waitUntil_ == 0)
            self_.waitUntil_ = time_ + Ticks(self_.alarmDelay_);
        if (time_ >= self_.waitUntil_) {
            Alarm();
            widen = true;
        }
        break;
    case 1:
        Alarm();
        widen = true;
        break;
    case 6: widen = true; break;
    default: self_.waitUntil_ = 0; break;
    }
    if (widen) {
        // Nine times the squared range triples the range: 10 m of sight becomes 30 m.
        sight2_ *= 9;
        sightAngle_ = kWideSightAngle;
    }

    best_ = sight2_;
    if (mobile_) {
        if (GameObject* current = CurrentTarget()) {
            target_ = current;
            best_ = std::min(sight2_, Distance2(*current));
        }
        FindAttacker();
        if (Perception::IsWatchedSide(self_.Side()) && unit_) {
            SweepScanner& scanner = unit_->Scanner();
            // The touch check runs first; the sweep scan runs only when it finds nothing and the
            // unit's beam is on.
            if (!scanner.FindByTouch(kTouch, target_, best_) && unit_->BeamOn())
                scanner.Scan(now_, target_, best_);
        }
    } else {
        SearchStatic();
    }
    // Cleared after FindAttacker has read it, so an attacker is sought only on the think that
    // follows a hit.
    self_.flags_ &= ~kAiWasHit;
    // A step may stop or turn the aim, which lets go the unit's hold on its
    // target; one that has left the world would go with it mid-step.
    if (attacker_) {
        GameObjectRef hold(attacker_);
        AttackerStep(*attacker_);
        return;
    }
    if (target_) {
        GameObjectRef hold(target_);
        TargetStep(*target_);
        return;
    }
    // Noise and state choice run only when neither an attacker nor a target was found.
    Hear();
    ChooseStep();
}

void CombatThink::Alarm()
{
    // Once set, SearchStatic takes targets without the cone and line-of-sight tests.
    alarmRan_ = true;
    if (self_.alertLevel_ == 2) {
        const float left = time_ < self_.alertEnd_ && tps_ ? static_cast<float>(self_.alertEnd_ - time_) / static_cast<float>(tps_) : 0;
        const float radius2 = Squared(self_.AlertRadius()) * left / kAlarmSeconds;
        // Each calm mate of aiType 0 inside the shrinking radius is put into state 0 with this
        // actor's point; it then raises its own alarm after its own delay, so the alarm spreads in
        // a chain.
        for (GameObject* mate : Perception::SideObjects(self_.Side())) {
            if (mate->IsAlive() && mate->aiType_ == 0 && mate->aiState_ != 0 && mate->aiState_ != 1 &&
                mate->alertLevel_ == 0 && Distance2(*mate) < radius2) {
                mate->aiState_ = 0;
                mate->aiPoint_ = self_.aiPoint_;
                mate->flags_ &= ~kObjectAimsAtPoint;
            } else if (mate->IsKind(Kind14Actor::kAiType)) {
                auto* spawner = static_cast<Kind14Actor*>(mate);
                if (spawner->alertable_)
                    spawner->triggered_ = true;
            }
        }
        // Level 3 stops this actor from raising the alarm again.
        if (time_ > self_.alertEnd_) {
            self_.alertLevel_ = 3;
            self_.waitUntil_ = 0;
        }
    } else if (self_.alertLevel_ != 3) {
        // Starting the alarm: a five-second window, a message, and, when the actor has no spare
        // points, its current spot with keep 0, which IdleStep later walks back to and drops.
        self_.alertEnd_ = time_ + Ticks(kAlarmSeconds);
        self_.alertLevel_ = 2;
        Send(AiMessage::kAlarm);
        if (self_.SparePoints().empty())
            self_.AppendSparePoint(self_.Position(), 0);
    }
}

// Picks the nearest noticeable object of another side within sight whose target is this actor; it
// does nothing unless the actor was hit.
void CombatThink::FindAttacker()
{
    if (!(self_.flags_ & kAiWasHit))
        return;
    float nearest = sight2_;
    Perception::ForEachOtherSide(self_.Side(), [&](GameObject& other) {
        if (Perception::IsNoticeable(other) && other.GetTarget() == &self_) {
            const float d2 = Distance2(other);
            if (d2 < nearest) {
                nearest = d2;
                attacker_ = &other;
            }
        }
        return false;
    });
}

void CombatThink::SearchStatic()
{
    GameObject* current = CurrentTarget();
    // A live target is kept until its retarget time; only then is a new one sought.
    if (current && current->IsAlive() && time_ < self_.retargetTime_) {
        target_ = current;
    } else {
        const float cone = CosineOf(static_cast<int32_t>(sightAngle_));
        const Vec3 facing = Quaternion::ZAxis(self_.Orientation());
        const Vec3 eye = self_.Position() + Perception::kEyeOffset;
        best_ = sight2_;
        bool found = false;
        if (Perception::IsWatchedSide(self_.Side())) {
            Perception::ForEachOtherSide(self_.Side(), [&](GameObject& other) {
                if (!Perception::IsNoticeable(other))
                    return false;
                const float d2 = Distance2(other);
                // Besides beating best_, a candidate must lie beyond the last target's distance,
                // so successive searches step outward from target to target; when none is found
                // targetDistance_ returns to 0 and the next search starts from the nearest again.
                if (!(d2 < best_ && d2 > self_.targetDistance_))
                    return false;
                // Within 1 m (squared) or after an alarm, a candidate needs neither the cone nor a
                // clear line.
                if (d2 > 1.0f && !alarmRan_) {
                    const Vec3 to = other.Position() - self_.Position();
                    // Straight overhead has no bearing: outside every cone.
                    if (to.x == 0 && to.z == 0)
                        return false;
                    if (!(Ai::GroundCosine(facing, to) > cone))
                        return false;
                    if (!LineOfSight(eye, other.Position() + Perception::kEyeOffset, nullptr))
                        return false;
                }
                target_ = &other;
                best_ = d2;
                found = true;
                return false;
            });
        }
        if (found) {
            const script::CharacterRecord* character = self_.GetCharacter();
            // With no character the cycle time is 0, so the next think searches again.
            self_.retargetTime_ = time_ + Ticks(character ? character->targetCycleTime : 0);
        } else {
            self_.targetDistance_ = 0;
        }
    }
    if (target_) {
        const float d2 = Distance2(*target_);
        self_.targetDistance_ = d2;
        if (WeaponState* weapon = self_.GetWeapon())
            weapon->roundTime = d2 >= kNearRoundTime ? self_.baseRoundTime_ : self_.baseRoundTime_ * 0.5f;
    }
}

void CombatThink::Hear()
{
    const script::CharacterRecord* character = self_.GetCharacter();
    const float hearing2 = character ? character->hearingRangeSquared : 0;
    for (const NoiseRecord& noise : ObjectTrackers::All()) {
        // Kind 3 noises and noises whose first point is out of hearing range are ignored.
        if (noise.kind == 3 || (noise.first - self_.Position()).LengthSquared() > hearing2)
            continue;
        // An aggravated actor only turns its heard point to a noise within 60° of the present one
        // (cosine above 0.5); because the coin flip below can set this state, later noises in the
        // same pass take this branch.
        if (self_.aiState_ == AiState::kAggravated) {
            if (Ai::GroundCosine(noise.second - self_.Position(), heard_ - self_.Position()) > 0.5f)
                heard_ = noise.second;
            continue;
        }
        heard_ = noise.first;
        if ((noise.first - self_.Position()).LengthSquared() < kNearNoise && (AiRandom::Next() & 1))
            self_.aiState_ = AiState::kAggravated;
        else
            newState_ = 5;
    }
}

void CombatThink::ChooseStep()
{
    // Precedence: an attacker in state 1, searching, aggravation, route following when no noise
    // was heard, a heard noise, then idling.
    const int32_t state = self_.aiState_;
    GameObject* current = CurrentTarget();
    if (state == 1 && current) {
        attacker_ = current;
        GameObjectRef hold(current);
        AttackerStep(*current);
    } else if ((state == 0 || state == 1 || state == 6) && mobile_) {
        SearchStep();
    } else if (state == AiState::kAggravated && mobile_) {
        AggravatedStep();
    } else if (state == AiState::kPathfinding && newState_ == AiState::kInitial) {
        RouteStep();
    } else if (newState_ == 5) {
        HeardStep();
    } else {
        IdleStep();
    }
}

void CombatThink::EnterState(int32_t state, const Vec3& interest)
{
    // Leaving any state other than 0 or 1 stops the actor and drops its path; repeated target and
    // attacker steps therefore do not cut short their own walking.
    if (self_.aiState_ != 0 && self_.aiState_ != 1) {
        self_.Stop(now_);
        self_.ClearPathState();
    }
    self_.aiState_ = state;
    self_.aiPoint_ = interest;
    self_.flags_ &= ~kObjectAimsAtPoint;
}

// The three answers to being hit often: aim again (lobbing), step 3 m past
// the target, or turn to another hostile.
void CombatThink::StrafeOrOther(GameObject& around, bool checkRange)
{
    // Reset so the same answer is not chosen again on the next think.
    self_.missCount_ = 0;
    switch (AiRandom::Next() % 3) {
    case 0: AimAt(&around, true); break;
    case 1: {
        // Three metres beyond the target on the line from the actor: an actor at the origin and a
        // target at (10, 0, 0) give (13, 0, 0).
        const Vec3 point = around.Position() + (around.Position() - self_.Position()).Normalised() * kStrafe;
        // When checkRange is set, the move is made only if the point lies outside the attack range
        // from the anchor or the actor is neither busy nor on a route.
        if (!checkRange || (point - Anchor()).LengthSquared() > attackRange_ || !(busy_ || HasRoute())) {
            if (checkRange && self_.IsAttacking())
                self_.StopAiming(now_);
            self_.SetDestination(point, now_);
        }
        break;
    }
    default:
        if (GameObject* other = Ai::FindOtherHostile(self_, &around))
            AimAt(other, false);
        break;
    }
}

void CombatThink::TargetStep(GameObject& target)
{
    EnterState(0, target.Position());
    // A path in progress is left to run.
    if (self_.PathState() != 0)
        return Closing(target);
    if (!mobile_) {
        if (CurrentTarget() != &target) {
            AimAt(&target, false);
            return;
        }
        return Closing(target);
    }
    if (Distance2(target) > attackRange_) {
        // A far target is chased by a new destination when it is out of range of the anchor or the
        // actor is idle; otherwise the present walk goes on.
        if ((target.Position() - Anchor()).LengthSquared() > attackRange_ || !(busy_ || HasRoute())) {
            if (self_.IsAttacking())
                self_.StopAiming(now_);
            self_.missCount_ = 0;
            self_.SetDestination(target.Position(), now_);
            return;
        }
        return Closing(target);
    }
    // More than two misses bring one of the three answers before closing.
    if (self_.missCount_ > 2)
        StrafeOrOther(target, false);
    Closing(target);
}

void CombatThink::Closing(GameObject& target)
{
    // Once there is nothing to walk, the actor stops at its order time and starts aiming if it is
    // not already attacking.
    if (IdleCheck()) {
        self_.Stop(self_.OrderTime());
        if (!self_.IsAttacking())
            AimAt(&target, false);
    }
}

void CombatThink::AttackerStep(GameObject& attacker)
{
    EnterState(1, attacker.Position());
    if (self_.NeedsPath())
        return ClosingOne();
    // After more than two misses a mobile actor tries an answer and keeps its range limit.
    if (mobile_ && self_.missCount_ > 2) {
        // Without a target of its own the answers turn on the attacker.
        GameObject* current = CurrentTarget();
        StrafeOrOther(current ? *current : attacker, true);
        return ClosingOne();
    }
    // Aiming at the attacker ends this step; the stop check waits for a later think.
    if (CurrentTarget() != &attacker) {
        AimAt(&attacker, false);
        return;
    }
    ClosingOne();
}

void CombatThink::ClosingOne()
{
    if (IdleCheck())
        self_.Stop(self_.OrderTime());
}

void CombatThink::IdleStep()
{
    // Actors flagged to stay put never patrol or wander.
    if (self_.flags_ & kAiStayPut)
        return;
    if (HasRoute()) {
        self_.aiState_ = AiState::kPathfinding;
        return;
    }
    const std::vector<Waypoint>& patrol = self_.SparePoints();
    // Goes to the nearest spare point; a sole point with keep 0 is dropped once chosen.
    if (!patrol.empty()) {
        size_t nearest = 0;
        for (size_t i = 1; i < patrol.size(); ++i) {
            if ((patrol[i].point - self_.Position()).LengthSquared() <
                (patrol[nearest].point - self_.Position()).LengthSquared())
                nearest = i;
        }
        self_.SetDestination(patrol[nearest].point, now_);
        if (patrol.size() == 1 && patrol[0].keep == 0)
            self_.ClearSparePoints();
        self_.aiState_ = AiState::kPathfinding;
        return;
    }
    // The second draw is taken only when the first is not a multiple of 50, so the wander goes
    // ahead in about 49/50 × 1/5, near 20%, of idle thinks.
    if (AiRandom::Next() % 50 == 0 || AiRandom::Next() % 5 != 0)
        return;
    CollisionPolygon* from = self_.GetPolygon();
    if (!mobile_ || busy_ || self_.NeedsPath() || !from || HasRoute())
        return;
    // A random bearing of the 4096 steps in a turn, 20 m from the actor across the ground.
    const int32_t angle = static_cast<int32_t>(AiRandom::Next() % 4096);
    const Vec3 point = self_.Position() + Vec3{SineOf(angle), 0, CosineOf(angle)} * kWanderDistance;
    Level* level = Level::Current();
    if (!level)
        return;
    bool reached = false;
    {
        // The level lock covers only the polygon lookup and the greedy search; the waypoints are
        // added after it is released.
        LockGuard guard(level->lock_, false);
        CollisionPolygon* to = level->FindPolygonAt(point);
        if (!to)
            return;
        std::vector<CollisionPolygon*> route;
        Mover* mover = self_.GetMover();
        reached = PathSearch::FindPathGreedy(*level, from, to, route, mover ? mover->barrierFlags : 0);
    }
    if (!reached)
        return;
    // The route holds the wander point and home, or the starting spot when there is no home.
    self_.PrependWaypoint(self_.hasHome_ ? self_.home_ : self_.Position(), 0);
    self_.PrependWaypoint(point, 0);
    self_.aiState_ = AiState::kPathfinding;
}

void CombatThink::AggravatedStep()
{
    // A heard point more than 2 m (squared 4) from the current one becomes the new point; clearing
    // busy_ lets SearchStep set a fresh destination on this think.
    if ((heard_ - self_.aiPoint_).LengthSquared() > 4.0f) {
        self_.aiPoint_ = heard_;
        busy_ = false;
        if ((self_.flags_ & kAiAimWhileMoving) && unit_) {
            self_.flags_ |= kObjectAimsAtPoint;
            unit_->AimAtPoint(heard_, now_, false, false);
        }
    }
    SearchStep();
}

void CombatThink::HeardStep()
{
    // An actor that cannot walk now only turns to the noise, and only when it is not attacking.
    if (!mobile_ || self_.NeedsPath()) {
        if (!self_.IsAttacking() && unit_)
            unit_->AimAtPoint(heard_, now_, true, false);
        return;
    }
    // Unless the noise lies within about 30° of the anchor's direction (cosine 0.866), the actor
    // stops and goes to it; with no route and no home the anchor is the actor's own spot, the
    // cosine is 0, and it always goes.
    if (Ai::GroundCosine(heard_ - self_.Position(), Anchor() - self_.Position()) < 0.866f) {
        self_.Stop(now_);
        if ((self_.flags_ & kAiAimWhileMoving) && unit_) {
            self_.flags_ |= kObjectAimsAtPoint;
            unit_->AimAtPoint(heard_, now_, false, false);
        }
        self_.SetDestination(heard_, now_);
        return;
    }
    ClosingOne();
}

void CombatThink::SearchStep()
{
    self_.aiState_ = AiState::kHeadingFor;
    // The search window and message start only on entering alert level 1, not on every think.
    if (self_.alertLevel_ != 1) {
        self_.alertLevel_ = 1;
        self_.alertEnd_ = time_ + Ticks(kSearchSeconds);
        Send(AiMessage::kSearching);
    }
    if (busy_ || self_.NeedsPath() || HasRoute())
        return ClosingOne();
    // The actor walks to its point while it is more than 2 m away and its path state is not 1.
    if (self_.PathState() != 1 && (self_.aiPoint_ - self_.Position()).LengthSquared() > 4.0f) {
        self_.SetDestination(self_.aiPoint_, now_);
        return;
    }
    // At the point, the point becomes its own spot; once the window has passed the actor returns
    // to the initial state and reports the search over.
    self_.aiPoint_ = self_.Position();
    if (time_ > self_.alertEnd_) {
        self_.aiState_ = AiState::kInitial;
        if (self_.alertLevel_ != 0) {
            self_.alertLevel_ = 0;
            Send(AiMessage::kSearchOver);
        }
    }
}

void CombatThink::RouteStep()
{
    // Once the route is walked out, the actor stops and returns to the initial state.
    if (IdleCheck()) {
        self_.Stop(self_.OrderTime());
        self_.aiState_ = AiState::kInitial;
    }
}

} // namespace

int32_t Ai::ThinkCombat(GameObject& object, uint64_t time)
{
    // Always returns 0; objects that are not actors, or whose time has not come, are passed over.
    if (time < object.nextThink_ || !object.IsActor())
        return 0;
    CombatThink(static_cast<Actor&>(object), time).Run();
    return 0;
}

// Cosine of the angle between two vectors on the ground plane, ignoring y; (1, 0, 0) and (1, 0, 1)
// give about 0.707, and a zero-length or NaN input gives 0.
float Ai::GroundCosine(const Vec3& a, const Vec3& b)
{
    const float la = a.x * a.x + a.z * a.z, lb = b.x * b.x + b.z * b.z;
    if (!(la > 0) || !(lb > 0))
        return 0;
    return (a.x * b.x + a.z * b.z) / std::sqrt(la * lb);
}
