/*
 * Holds every level trigger in one global list and evaluates them on each Check. Most kinds test
 * player units, meaning the units of squad sides that count for triggers, against spheres of the
 * trigger's radius around its stored positions. Other kinds test named objects, whose ids come
 * from the namedValue hook. Each evaluation ends as Stay, Fire (the trigger's script is broadcast
 * and the record is deleted) or Drop (the record is deleted without its script). The kinds that
 * act directly (instant death, displacement, doors, shots) stay for good. A record unlinks itself
 * in its destructor, so deleting it is the way to remove it. Add and RemoveShot hold the server
 * link while they change the list.
 */
#include "objects/level_triggers.h"

#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "world/collision_polygon.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

LevelTrigger* AppendLevelTrigger()
{
    // The list owns the record; freeing it with delete also unlinks it.
    auto* record = new LevelTrigger;
    LevelTriggers::All().PushBack(record);
    return record;
}

LevelTrigger::~LevelTrigger()
{
    List<LevelTrigger*>& all = LevelTriggers::All();
    // Linear search that unlinks only the first entry pointing to this record.
    for (List<LevelTrigger*>::Iterator it(all); !it.AtEnd(); it.Next()) {
        if (*it.Get() == this) {
            it.Erase();
            break;
        }
    }
}

namespace LevelTriggers {
namespace {

// Empty until SetHooks; without namedValue no name ever resolves, so the named kinds never fire.
TriggerHooks g_hooks;

// Bit 6 of a polygon's flag word: an actor's movement state stands on it.
constexpr uint32_t kPolygonOccupied = 0x40;

int32_t SideCount()
{
    // Capped so that Units is never asked for a side beyond the side lists.
    return std::min<int32_t>(static_cast<int32_t>(TeamTable::Count()), SideLists::kSides);
}

const std::vector<GameObject*>& Units(int32_t side) { return SideLists::Global().Side(side); }

// The units of `side` that count for triggers; none unless it is a player
// side. A hand-written filter: the fuzz build's compiler cannot instantiate
// the standard library's filter view.
class PlayerUnits {
public:
    class Iterator {
    public:
        using List = std::vector<GameObject*>::const_iterator;
        // Skipping at construction makes begin land on the first qualifying unit.
        Iterator(List at, List end) : at_(at), end_(end) { Skip(); }
        GameObject* operator*() const { return *at_; }
        Iterator& operator++()
        {
            ++at_;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        void Skip()
        {
            while (at_ != end_ && !(*at_)->CountsForTriggers())
                ++at_;
        }
        List at_, end_;
    };

    // A non-squad side binds to an empty static list, so iterating it yields nothing.
    explicit PlayerUnits(int32_t side) : units_(TeamTable::IsSquadSide(side) ? Units(side) : None()) {}
    Iterator begin() const { return {units_.begin(), units_.end()}; }
    Iterator end() const { return {units_.end(), units_.end()}; }

private:
    static const std::vector<GameObject*>& None()
    {
        static const std::vector<GameObject*> kNone;
        return kNone;
    }
    const std::vector<GameObject*>& units_;
};

// Squared so the test against radiusSquared_ needs no square root.
float DistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Strictly inside for every kind but LOCATION_ALL and ESCORT, which take
// the edge as inside.
bool Inside(const LevelTrigger& t, const GameObject& unit, const Vec3& centre)
{
    const float d = DistanceSquared(unit.Position(), centre);
    const bool atOrBelow = t.kind_ == uint32_t(TriggerKind::LocationAll) || t.kind_ == uint32_t(TriggerKind::Escort);
    // With radius 2, radiusSquared_ is 4; a unit exactly 2 away (d = 4) is inside for LocationAll
    // and Escort and outside for every other kind.
    return atOrBelow ? d <= t.radiusSquared_ : d < t.radiusSquared_;
}

bool NamedId(const std::string& name, uint32_t& id)
{
    float value = 0;
    if (!g_hooks.namedValue || !g_hooks.namedValue(name, value) || !std::isfinite(value))
        return false;
    // Rounded to the nearest id, so a value of 12.6 names object 13.
    const float rounded = std::nearbyint(value);
    if (rounded < 0.0f || rounded > 4294967295.0f)
        id = 0;  // no object carries such an id
    else
        id = static_cast<uint32_t>(rounded);
    return true;
}

GameObject* LiveObject(const std::string& name)
{
    uint32_t id = 0;
    if (!NamedId(name, id))
        return nullptr;
    GameObject* object = ObjectRegistry::Global().Find(id);
    return object && object->IsAlive() ? object : nullptr;
}

// Whether a qualifying unit of a player side stands inside around `centre`.
bool PlayerUnitInside(const LevelTrigger& t, const Vec3& centre)
{
    for (int32_t side = 0; side < SideCount(); ++side)
        for (GameObject* unit : PlayerUnits(side))
            if (Inside(t, *unit, centre))
                return true;
    return false;
}

bool DeathHolds(const LevelTrigger& t)
{
    // A trigger with no names never fires.
    if (t.names_.empty())
        return false;
    for (const std::string& name : t.names_) {
        uint32_t id = 0;
        // A name that does not resolve blocks the trigger, while a resolved id with no object
        // behind it counts as dead.
        if (!NamedId(name, id))
            return false;
        const GameObject* object = ObjectRegistry::Global().Find(id);
        if (object && object->IsAlive())
            return false;
    }
    return true;
}

bool LocationAllHolds(const LevelTrigger& t)
{
    // A side with no qualifying units leaves fire unchanged; with no qualifying units at all the
    // trigger never fires.
    bool fire = false;
    for (int32_t side = 0; side < SideCount(); ++side) {
        for (GameObject* unit : PlayerUnits(side)) {
            if (!Inside(t, *unit, t.positions_[0])) {
                fire = false;
                break;
            }
            fire = true;
        }
    }
    return fire;
}

void InstantDeath(const LevelTrigger& t)
{
    for (int32_t side = 0; side < SideCount(); ++side) {
        // At most one unit per side is removed per check, the first qualifying unit inside; the
        // trigger stays and removes the next one on a later check.
        GameObject* victim = nullptr;
        for (GameObject* unit : Units(side)) {
            if (unit->CountsForTriggers() && Inside(t, *unit, t.positions_[0])) {
                victim = unit;
                break;
            }
        }
        if (victim)
            victim->Remove(true);  // after the walk: removal edits the side list
    }
}

CollisionPolygon* PolygonAt(const Vec3& point)
{
    // The hook, when set, replaces the current level's polygon lookup.
    if (g_hooks.polygonAt)
        return g_hooks.polygonAt(point);
    Level* level = Level::Current();
    if (!level)
        return nullptr;
    LockGuard hold(level->lock_, false);
    return level->FindPolygonAt(point);
}

void SendDisplaced(const GameObject& unit)
{
    // 40 bytes: two 32-bit words (message type and unit id) followed by eight floats (server time,
    // position xyz, orientation xyzw), in native byte order.
    uint8_t message[40];
    const ServerLink& link = ServerLink::Get();
    const uint32_t words[2] = {TriggerMessage::kDisplaced, unit.GetId()};
    const Quaternion& q = unit.Orientation();
    const float floats[8] = {link.Seconds(), unit.Position().x, unit.Position().y, unit.Position().z, q.x, q.y, q.z, q.w};
    std::memcpy(message, words, sizeof words);
    std::memcpy(message + 8, floats, sizeof floats);
    link.Send(message, sizeof message, true);
}

// With no polygon under the second position there is nowhere to put the
// units, so nothing moves.
void InstantDisplace(const LevelTrigger& t)
{
    CollisionPolygon* target = PolygonAt(t.positions_[1]);
    if (!target)
        return;
    // Every displaced unit lands on the same point, the centre of the polygon under the second
    // position.
    const Vec3 destination = *target->Centre();
    for (int32_t side = 0; side < SideCount(); ++side) {
        for (GameObject* unit : Units(side)) {
            if (!unit->CountsForTriggers() || !Inside(t, *unit, t.positions_[0]))
                continue;
            {
                // The hold covers the position and polygon change; the message is sent only after
                // the hold is released.
                ServerLinkHold hold;
                unit->SetPosition(destination);
                // Only a unit that already stands on a movement polygon frees it and takes the
                // target; any other unit is just moved.
                if (CollisionPolygon* old = unit->MovementPolygon()) {
                    old->flags_ &= ~kPolygonOccupied;
                    unit->TakeMovementPolygon(target, destination);
                }
            }
            SendDisplaced(*unit);
        }
    }
}

bool EscortHolds(const LevelTrigger& t)
{
    if (t.names_.empty())
        return false;
    for (const std::string& name : t.names_) {
        const GameObject* object = LiveObject(name);
        if (!object || !Inside(t, *object, t.positions_[0]))
            return false;
    }
    return true;
}

bool ProximityHolds(const LevelTrigger& t)
{
    if (t.names_.empty())
        return false;
    // Only the first name is watched; the sphere is centred on that object's current position.
    const GameObject* watched = LiveObject(t.names_.front());
    return watched && PlayerUnitInside(t, watched->Position());
}

void SetDoors(const LevelTrigger& t, bool open)
{
    for (const std::string& name : t.names_) {
        GameObject* door = LiveObject(name);
        // The walk stops at the first name without a live object, so the doors after it keep their
        // state.
        if (!door)
            break;
        door->SetDoorState(open);
    }
}

// True when it acted (the trigger then goes without its script).
bool DoorOnce(const LevelTrigger& t)
{
    for (int32_t side = 0; side < SideCount(); ++side) {
        for (GameObject* unit : PlayerUnits(side)) {
            if (!TeamTable::IsSquadSide(unit->Side()) || !Inside(t, *unit, t.positions_[0]))
                continue;
            // The first player unit inside starts every named track up to the first missing one,
            // and the trigger is then dropped.
            for (const std::string& name : t.names_) {
                GameObject* track = LiveObject(name);
                if (!track)
                    break;
                track->StartTrack();
            }
            return true;
        }
    }
    return false;
}

// Only the first player side counts; with none the trigger holds at once.
bool FourDoorsHold(const LevelTrigger& t)
{
    int32_t first = -1;
    // The first squad side among the counted sides.
    for (int32_t side = 0; side < SideCount() && first < 0; ++side)
        if (TeamTable::IsSquadSide(side))
            first = side;
    if (first < 0)
        return true;
    // Each stored position needs a qualifying unit inside it, and one unit may satisfy several
    // overlapping positions.
    for (const Vec3& centre : t.positions_) {
        bool found = false;
        for (GameObject* unit : Units(first))
            found = found || (unit->CountsForTriggers() && Inside(t, *unit, centre));
        if (!found)
            return false;
    }
    return true;
}

// Marks and announces the units inside; fires once every qualifying unit
// of the player sides has been lit and at least one exists, so the script
// stored with it runs (a trigger that could never fire would drop it).
bool LightUp(const LevelTrigger& t)
{
    const ServerLink& link = ServerLink::Get();
    bool any = false, all = true;
    for (int32_t side = 0; side < SideCount(); ++side) {
        for (GameObject* unit : PlayerUnits(side)) {
            // A unit is flagged and announced only once; the message is 8 bytes, the type and the
            // unit's id.
            if (!(unit->flags_ & kObjectLitUp) && Inside(t, *unit, t.positions_[0])) {
                unit->flags_ |= kObjectLitUp;
                const uint32_t message[2] = {TriggerMessage::kLitUp, unit->GetId()};
                link.Send(message, sizeof message, false);
            }
            // Every qualifying unit counts toward any and all, whether or not it is inside.
            any = true;
            all = all && (unit->flags_ & kObjectLitUp) != 0;
        }
    }
    return any && all;
}

bool Defog(const LevelTrigger& t)
{
    const ServerLink& link = ServerLink::Get();
    bool fire = false;
    for (int32_t side = 0; side < SideCount(); ++side) {
        for (GameObject* unit : PlayerUnits(side)) {
            if (!Inside(t, *unit, t.positions_[0]))
                continue;
            fire = true;
            uint8_t message[24];
            // 24 bytes: the type, the second position's xyz, the third position's x, then a zero
            // word.
            const uint32_t type = TriggerMessage::kDefog, kindAndLife = 0;
            const float floats[4] = {t.positions_[1].x, t.positions_[1].y, t.positions_[1].z, t.positions_[2].x};
            std::memcpy(message, &type, 4);
            std::memcpy(message + 4, floats, sizeof floats);
            std::memcpy(message + 20, &kindAndLife, 4);
            link.Send(message, sizeof message, false);
            // At most one message per side, sent for the first unit found inside.
            break;
        }
    }
    return fire;
}

void Shot(LevelTrigger& t)
{
    const ServerLink& link = ServerLink::Get();
    const int32_t sides = SideCount();
    for (int32_t side = 0; side < sides; ++side) {
        for (GameObject* unit : Units(side)) {
            if (!unit->CountsForTriggers() || !Inside(t, *unit, t.positions_[1]))
                continue;
            // value_ holds the last tick of the cooldown: at 1000 ticks per second, a launch at
            // tick 5000 sets it to 6000, so the next launch needs a unit inside at tick 6001 or
            // later.
            const uint64_t now = link.Now();
            if (static_cast<int64_t>(now) <= t.value_)
                continue;
            t.value_ = TimeAfter(now, 1.0f, link.TicksPerSecond());
            if (g_hooks.launch)
                g_hooks.launch(t.script_, t.positions_[0], t.positions_[1], static_cast<int32_t>(unit->GetId()),
                               (side + 1) % sides);
        }
    }
}

// Stay keeps the record, Fire broadcasts its script and deletes it, and Drop deletes it without
// its script.
enum class Outcome { Stay, Fire, Drop };

Outcome Evaluate(LevelTrigger& t)
{
    switch (static_cast<TriggerKind>(t.kind_)) {
    case TriggerKind::Death: return DeathHolds(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Location: return PlayerUnitInside(t, t.positions_[0]) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::LocationAll: return LocationAllHolds(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::InstantDeath: InstantDeath(t); return Outcome::Stay;
    case TriggerKind::InstantDisplace: InstantDisplace(t); return Outcome::Stay;
    case TriggerKind::Time:
        return static_cast<int64_t>(ServerLink::Get().Now()) > t.value_ ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Escort: return EscortHolds(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Proximity: return ProximityHolds(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Doors:
        SetDoors(t, PlayerUnitInside(t, t.positions_[0]) && PlayerUnitInside(t, t.positions_[1]));
        return Outcome::Stay;
    case TriggerKind::DoorsEither:
        SetDoors(t, PlayerUnitInside(t, t.positions_[0]) || PlayerUnitInside(t, t.positions_[1]));
        return Outcome::Stay;
    case TriggerKind::DoorOnce: return DoorOnce(t) ? Outcome::Drop : Outcome::Stay;
    case TriggerKind::FourDoors: return FourDoorsHold(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::LightUp: return LightUp(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Defog: return Defog(t) ? Outcome::Fire : Outcome::Stay;
    case TriggerKind::Shot: Shot(t); return Outcome::Stay;
    }
    // A kind within range but without a case stays unchanged.
    return Outcome::Stay;
}

} // namespace

List<LevelTrigger*>& All()
{
    // Never destroyed: records freed by late static destructors still find it.
    static auto* list = new List<LevelTrigger*>;
    return *list;
}

LevelTrigger* Add() { return AppendLevelTrigger(); }

// Example: now 1000, 2.5 s at 1000 ticks per second gives 1000 + 2500 = 3500, and 2.0004 s floors
// to 2000 ticks. Negative seconds give an earlier tick.
int64_t TimeAfter(uint64_t now, float seconds, uint64_t ticksPerSecond)
{
    constexpr double kMax = double(std::numeric_limits<int64_t>::max());
    double ticks = double(seconds) * double(ticksPerSecond);
    if (!std::isfinite(ticks))
        ticks = ticks < 0 ? -kMax : kMax;
    const double when = std::clamp(double(now) + std::floor(ticks), -kMax, kMax);
    // kMax as a double is 2^63, which is one past the int64 maximum, so that case returns the
    // maximum directly instead of casting.
    return when >= kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(when);
}

LevelTrigger* Add(uint32_t kind, const Vec3 (&positions)[4], float value, const std::vector<std::string>& names,
                  std::string_view script)
{
    // An out-of-range kind adds nothing and yields nullptr.
    if (kind > kLastTriggerKind)
        return nullptr;
    ServerLinkHold hold;
    LevelTrigger* t = AppendLevelTrigger();
    t->kind_ = kind;
    std::copy(std::begin(positions), std::end(positions), t->positions_);
    t->script_ = std::string(script);
    t->names_ = names;
    // The value is squared for every kind: 3 gives a radius of 3, stored as 9.
    t->radiusSquared_ = value * value;
    const ServerLink& link = ServerLink::Get();
    if (kind == uint32_t(TriggerKind::Time) || kind == uint32_t(TriggerKind::Shot))
        t->value_ = TimeAfter(link.Now(), value, link.TicksPerSecond());
    else
        t->value_ = std::isfinite(value) ? static_cast<int64_t>(std::clamp(value, -2.0e9f, 2.0e9f)) : 0;
    return t;
}

bool RemoveShot(const Vec3& at)
{
    ServerLinkHold hold;
    for (List<LevelTrigger*>::Iterator it(All()); !it.AtEnd(); it.Next()) {
        LevelTrigger* t = *it.Get();
        const auto same = [&](const Vec3& p) { return p.x == at.x && p.y == at.y && p.z == at.z; };
        // Positions must match exactly; only the first such Shot trigger goes, and the function
        // returns before the iterator is used again.
        if (t->kind_ == uint32_t(TriggerKind::Shot) && (same(t->positions_[0]) || same(t->positions_[1]))) {
            delete t;
            return true;
        }
    }
    return false;
}

void Clear()
{
    List<LevelTrigger*>& all = All();
    // Ends only because each destructor unlinks the head it deletes.
    while (LevelTrigger** first = all.At(0))
        delete *first; // its destructor takes it off the list
}

void SetHooks(TriggerHooks hooks) { g_hooks = std::move(hooks); }
TriggerHooks& Hooks() { return g_hooks; }

void Check()
{
    bool restart = true;
    while (restart) {
        restart = false;
        for (List<LevelTrigger*>::Iterator it(All()); !it.AtEnd(); it.Next()) {
            LevelTrigger* t = *it.Get();
            // Records of unknown kind are skipped, never evaluated or deleted.
            if (t->kind_ > kLastTriggerKind)
                continue;
            const Outcome outcome = Evaluate(*t);
            if (outcome == Outcome::Stay)
                continue;
            const ServerLink& link = ServerLink::Get();
            // A fire with an empty script, or with no broadcast hook set, only deletes the
            // trigger.
            if (outcome == Outcome::Fire && !t->script_.empty() && link.broadcastCommandFile)
                link.broadcastCommandFile(t->script_);
            delete t;
            // The triggers before it are looked at again in this check.
            restart = true;
            break;
        }
    }
}

} // namespace LevelTriggers
