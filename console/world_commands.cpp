/*
 * Console commands that act on the running world: spawning units from roles, giving items,
 * changing roles, armour and vulnerabilities, steering a selected console unit with waypoints,
 * teleports and activities, driving track objects, and sending per-object messages to clients.
 * Commands read their arguments from TextConsole and often return early outside the game, during a
 * saved-game restore, or when this process does not run the server. Object changes happen under a
 * GameState::Hold taken after the arguments are read, and many are mirrored to clients as
 * ScriptMessages of a numbered type carrying the object id. Commands share three pieces of state:
 * the console unit, the wander bounds and the client hooks, plus the difficulty that decides how
 * many units SPAWN creates.
 */
#include "console/world_commands.h"

#include "app/app_state.h"
#include "app/clock.h"
#include "console/command_files.h"
#include "console/command_script.h"
#include "console/developer_commands.h"
#include "console/named_values.h"
#include "console/readers.h"
#include "console/script_messages.h"
#include "console/text_console.h"
#include "objects/actor.h"
#include "objects/inventory.h"
#include "objects/ai.h"
#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/path_mover.h"
#include "objects/role_changes.h"
#include "objects/role_table.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "script/records.h"
#include "session/client.h"
#include "session/game_state.h"
#include "session/server_objects.h"
#include "session/server_thread.h"
#include "world/collision_polygon.h"
#include "world/level.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <strings.h>
#include <vector>

namespace WorldCommands {

// Read by CountForDifficulty (0, 1 and 2 spawn 1, 2 and 3 units) and compared by EASY, MEDIUM and
// HARD to decide whether the rest of their line runs.
int32_t difficulty = 0;

namespace {

// Ids of console texts that Say prints through TextConsole::Text.
constexpr uint32_t kNotInGame = 6056, kNoRole = 6058, kNoTeam = 6059, kNoConsoleUnit = 6072, kNoObject = 6073,
                   kBadId = 6074, kNothingUnderCursor = 6077;
// Bits ORed into an object's flags_ by HUNTER and FLARE FIRER.
constexpr uint32_t kObjectHunter = 0x20, kObjectFlareFirer = 0x40;
// The aiType of item roles: GiveItem accepts only these, and SpawnUnits puts them on side 0.
constexpr int32_t kItemAi = 10;
// The highest type SET AI accepts; 0 to this value inclusive.
constexpr int32_t kLastAiType = 17;
// Values written into aiState_ by GOTO, PATROL and STOP.
constexpr int32_t kActivityStopped = 3, kActivityMoving = 8;

// The unit SELECT and WATCH choose; its none flag blocks the waypoint and activity commands until
// an id is selected.
ConsoleUnit g_unit;
WanderBounds g_bounds;
ClientHooks g_client;

bool Restoring() { return CommandScript::RestoringSavedGame; }
bool RunsServer() { return ScriptMessages::RunsServer(); }
// A client hook, when installed, takes precedence over Client::IsRunning.
bool RunsClient() { return g_client.runsClient ? g_client.runsClient() : Client::IsRunning(); }

// Prints the not-in-game text before returning false, so callers only need to return.
bool InGame()
{
    if (IsInGameState(CurrentAppState()))
        return true;
    TextConsole::Print(TextConsole::Text(kNotInGame));
    return false;
}

void Say(uint32_t id) { TextConsole::Print(TextConsole::Text(id)); }

// An empty name gives null without touching the role table.
script::Role* FindRole(const std::string& name) { return name.empty() ? nullptr : RoleTable::Global().FindByName(name); }

// -1 when no client runs or no cursor hook is installed.
int32_t UnderCursor()
{
    if (!RunsClient() || !g_client.objectUnderCursor)
        return -1;
    return g_client.objectUnderCursor();
}

// The message {type, id}.
void SendId(uint32_t type, int32_t id) { ScriptMessages::Send(ScriptMessages::Builder(type).I32(id)); }

// A team number the team table holds: 0 to count - 1.
bool IsTeam(int32_t team) { return team >= 0 && uint32_t(team) < TeamTable::Count(); }

// An object argument inside the hand-over (the caller holds it).
GameObject* ReadObject()
{
    // The pointer is used only when ReadObjectById reports success.
    GameObject* object = nullptr;
    return TextConsole::ReadObjectById(object) ? object : nullptr;
}

// The object argument, inside the hand-over, on the server only.
template <class Apply> void WithObject(Apply apply)
{
    if (!RunsServer())
        return;
    // The hold lives until the lambda returns, so apply runs on the object while it is held.
    GameState::Hold hold;
    if (GameObject* object = ReadObject())
        apply(*object);
}

// The message {type, id of the object argument}.
void SendObjectId(uint32_t type)
{
    WithObject([&](GameObject& object) { SendId(type, int32_t(object.GetId())); });
}

// The id argument on the server outside a restore; -1 where there is none
// or the command does nothing here.
int32_t ReadServerId()
{
    // On these early returns no argument is read, so the id stays on the line.
    if (Restoring() || !RunsServer())
        return -1;
    return TextConsole::ReadInt(-1);
}

// A command-file name an object keeps: a bare name inside the scripts folder.
bool ScriptNameRefused(const std::string& name)
{
    // A name is accepted only when CommandFiles::Escapes rejects it and it has no slash or
    // backslash; for example "sub/run" is refused with a printed failure.
    if (!CommandFiles::Escapes(name) && name.find_first_of("/\\") == std::string::npos)
        return false;
    TextConsole::PrintFailure(CurrentCommandName() + ": a command file must lie in the scripts folder: " + name);
    return true;
}

// ---- spawning ----

void SpawnUnits(int32_t side, int32_t count)
{
    // During a restore nothing is read or spawned. Otherwise the role name comes first, then a
    // position with its orientation.
    if (Restoring())
        return;
    const std::string name = TextConsole::ReadWord();
    Vec3 at;
    Quaternion turn = Quaternion::Identity();
    if (!TextConsole::ReadPosition(at, &turn))
        return;
    script::Role* role = FindRole(name);
    if (!role) {
        Say(kNoRole);
        return;
    }
    // Side -1 means choose from the role: 2 for a non-item role with a character record, otherwise
    // 0. An item role (aiType 10) gets 0 even when it has a character.
    if (side == -1)
        side = role->aiType != kItemAi && role->character ? 2 : 0;
    // Off the server the result is -1, so a script reading it sees no object.
    if (!RunsServer()) {
        NamedValueList::Global().SetResult(-1.0f);
        return;
    }
    // Each spawn overwrites the result, so after several spawns it holds the last id; a count of 0
    // leaves the result untouched.
    for (int32_t i = 0; i < count; ++i)
        NamedValueList::Global().SetResult(float(Server::SpawnObject(side, role, at, turn)));
}

int32_t CountForDifficulty()
{
    // Difficulty 0 gives 1, 1 gives 2, 2 gives 3, and any other value gives 0, so SPAWN then
    // creates nothing.
    return difficulty >= 0 && difficulty <= 2 ? difficulty + 1 : 0;
}

// The team argument of ADD TEAM and SPAWN TEAM; -1 after refusing it.
int32_t ReadTeam()
{
    // A missing number reads as team 0.
    const int32_t team = TextConsole::ReadInt(0);
    if (IsTeam(team))
        return team;
    Say(kNoTeam);
    return -1;
}

void OnDifficulty(int32_t wanted)
{
    // When the difficulty matches, everything before the rest of the line is consumed and the rest
    // runs as its own command; for example "EASY ADD grunt ..." at difficulty 0 runs "ADD grunt
    // ...".
    if (difficulty == wanted) {
        const char* rest = TextConsole::RestOfLine();
        if (rest) {
            TextConsole::ConsumeLine(size_t(rest - TextConsole::LineBuffer()));
            TextConsole::Execute();
        }
    }
    // Cleared in both cases, so a non-matching line's command never runs.
    TextConsole::SetLine("");
}

// ---- items ----

void GiveItem(bool announce, bool equip)
{
    // The in-game check comes first and prints its message; a restore then skips the command
    // silently.
    if (!InGame() || Restoring())
        return;
    WithObject([&](GameObject& character) {
        if (!character.IsActor())
            return;
        // The whole rest of the line is the item's role name; the line is then cleared so nothing
        // after it is parsed.
        const char* rest = TextConsole::RestOfLine();
        script::Role* role = rest ? FindRole(rest) : nullptr;
        TextConsole::SetLine("");
        if (!role || role->aiType != kItemAi)
            return;
        // The item spawns on side 0 at the character's position; an id of 0 means the spawn
        // failed.
        const uint32_t id = Server::SpawnObject(0, role, character.Position(), Quaternion::Identity());
        GameObject* item = id ? ObjectRegistry::Global().Find(id) : nullptr;
        if (!item)
            return;
        // The cast relies on the IsActor check above.
        auto& actor = static_cast<Actor&>(character);
        // The server is parked: the id the gift takes is the counter's next.
        const int32_t given = CarriedItemIds::Peek();
        // The item is used only when equipping was asked for and the gift succeeded.
        if (actor.GiveItem(*item, announce) && equip)
            actor.UseItem(given, announce);
    });
}

// One raw draw of the server's generator picks among n.
size_t Draw(size_t n) { return (ServerRandom::Next() / 2u) % n; }

// Ten times the role's aggression, rounded down as the role's rating is (the
// product taken in double, so 0.7 gives 6): the state an item takes.
void TakeRoleAsItem(GameObject& object, script::Role* role)
{
    object.SetRole(role);
    // Without a character record there is no value: the item keeps its state.
    if (!role->character)
        return;
    // Character records whose aggression is huge or NaN cannot overflow the conversion: NaN gives
    // 0 and other values are clamped to the int32 range.
    const double value = std::floor(double(role->character->aggression) * 10.0);
    object.ApplyRoleValue(std::isnan(value) ? 0 : int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX))));
}

// The living object of an id inside the hand-over; null when it is dead,
// or after printing string 6073 when there is none.
GameObject* FindLiving(int32_t id)
{
    // A missing object prints the message; a dead one returns null silently.
    GameObject* object = ObjectRegistry::Global().Find(uint32_t(id));
    if (!object) {
        Say(kNoObject);
        return nullptr;
    }
    return object->IsAlive() ? object : nullptr;
}

// A role target (the word stays when `consume` is false) or an id; false
// after printing string 6074 for a negative id.
bool ReadTarget(script::Role*& role, int32_t& id, bool consume)
{
    // A word that names a role always wins over reading it as an id.
    role = FindRole(TextConsole::PeekWord());
    if (role) {
        if (consume)
            TextConsole::ReadWord();
        return true;
    }
    // A missing id reads as -1 and so is refused with the bad-id text.
    id = TextConsole::ReadInt(-1);
    if (id >= 0)
        return true;
    Say(kBadId);
    return false;
}

// ---- the console unit ----

bool SelectId(int32_t id)
{
    // A negative id falls back to the object under the cursor, so SELECT with no number picks what
    // the player points at.
    if (id < 0)
        id = UnderCursor();
    if (id < 0) {
        Say(kNothingUnderCursor);
        return false;
    }
    // Selecting clears none, which unlocks the waypoint and activity commands.
    g_unit.id = id;
    g_unit.none = false;
    return true;
}

Actor* ConsoleActor()
{
    // Null when no unit is chosen, the id names no object, or the object is not an actor.
    GameObject* object = g_unit.id >= 0 ? ObjectRegistry::Global().Find(uint32_t(g_unit.id)) : nullptr;
    return object && object->IsActor() ? static_cast<Actor*>(object) : nullptr;
}

float ServerSeconds() { return ServerLink::Get().Seconds(); }

// The guards of the waypoint commands; false after printing why.
bool ConsoleUnitChosen()
{
    // The last check, running the server, fails without a message.
    if (!InGame() || Restoring())
        return false;
    if (g_unit.none) {
        Say(kNoConsoleUnit);
        return false;
    }
    return RunsServer();
}

// The position argument and the console unit's actor, inside the hand-over.
template <class Apply> void AtPosition(Apply apply)
{
    // The position is read before the hold is taken; a missing position does nothing.
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    GameState::Hold hold;
    if (Actor* actor = ConsoleActor())
        apply(*actor, at);
}

void AddRoutePoints(bool patrol)
{
    if (!ConsoleUnitChosen())
        return;
    AtPosition([&](Actor& actor, const Vec3& at) {
        actor.AppendWaypoint(at, 0);
        // A patrol point also stays on the patrol list, which the AI returns to.
        if (patrol)
            actor.AppendSparePoint(at, 1);
    });
}

void TeleportUnit(bool orientate)
{
    // Without a server or a chosen unit, the position is not read.
    if (!RunsServer() || g_unit.id < 0)
        return;
    Vec3 at;
    Quaternion turn = Quaternion::Identity();
    // The orientation is read only for the orientating form, and only that form reports a missing
    // argument.
    if (!TextConsole::ReadPosition(at, orientate ? &turn : nullptr)) {
        if (orientate)
            TextConsole::Print("Position or orientation missing.");
        return;
    }
    Quaternion placed;
    {
        GameState::Hold hold;
        GameObject* unit = ObjectRegistry::Global().Find(uint32_t(g_unit.id));
        Level* level = Level::Current();
        if (!unit || !level)
            return;
        CollisionPolygon* polygon = nullptr;
        {
            // The level lock is held only for the polygon search, and the target snaps to the
            // polygon's centre, so the unit always lands on the centre of the polygon holding the
            // point.
            LockGuard guard(level->lock_, false);
            polygon = level->FindPolygonAt(at);
            if (polygon)
                at = *polygon->Centre();
        }
        // Nowhere to stand: the unit stays where it is.
        if (!polygon)
            return;
        unit->SetPosition(at);
        if (orientate)
            unit->SetOrientation(turn);
        // The movement polygon is taken after the position is set, with the snapped point.
        unit->TakeMovementPolygon(polygon, at);
        // Read inside the hold, so the message carries the unit's orientation even when the
        // command did not change it.
        placed = unit->Orientation();
    }
    // Sent after the hold is released: type 76 with the unit id, the client clock's seconds, the
    // position and the orientation as x, y, z, w.
    ScriptMessages::Builder message(76);
    message.I32(g_unit.id).F32(Server::ClientClock().Seconds()).Point(at);
    message.F32(placed.x).F32(placed.y).F32(placed.z).F32(placed.w);
    ScriptMessages::Send(message, true);
}

// Leaves its side's list (when listed) around a change and joins again.
template <class Change> void Relist(GameObject& object, Change change)
{
    // Membership is checked in the list of the side the object has before the change; Add runs
    // after the change, so it sees the object's new state.
    const auto& list = SideLists::Global().Side(object.Side());
    const bool listed = std::find(list.begin(), list.end(), &object) != list.end();
    if (listed)
        SideLists::Global().Remove(object);
    change();
    if (listed)
        SideLists::Global().Add(object);
}

void SetObjectFlag(uint32_t bit)
{
    // Bits are only set here; no command in this file clears them.
    WithObject([&](GameObject& object) { object.flags_ |= bit; });
}

// ---- track objects ----

// On the server: the leading number (`fallback` when there is none), then
// each object named after it, until a word that names none; objects of other
// kinds are skipped.
template <class Apply> void ForEachTrackObject(float fallback, Apply apply)
{
    if (!RunsServer())
        return;
    // The number is read before the hold. Each following word is read as an object; dead objects
    // and other kinds are skipped, but the loop goes on until a word names no object.
    const float value = TextConsole::ReadFloat(fallback);
    GameState::Hold hold;
    while (TextConsole::NextIsWord()) {
        GameObject* object = nullptr;
        TextConsole::ReadObjectById(object);
        if (!object)
            break;
        if (object->IsAlive() && object->IsKind(Kind8Object::kAiType))
            apply(static_cast<Kind8Object&>(*object), value);
    }
}

// Seconds as ticks of the server clock, held within what an int keeps.
int64_t LoopTicks(float seconds)
{
    // For example 2.5 s at 40 ticks per second gives 100 ticks. NaN, zero and negative seconds
    // give 0, and large values stop at INT32_MAX.
    const double ticks = double(seconds) * double(ServerLink::Get().TicksPerSecond());
    if (!(ticks > 0.0))
        return 0;
    return int64_t(std::min(std::floor(ticks), double(INT32_MAX)));
}

void SendIdIfServer(uint32_t type, bool inGame)
{
    // Only the commands that ask for it check the game state.
    if (inGame && !InGame())
        return;
    if (const int32_t id = ReadServerId(); id >= 0)
        SendId(type, id);
}

void KeepScript(bool once)
{
    // The rest of the line is the command-file name. An empty rest passes null; a refused name
    // leaves the object unchanged.
    WithObject([&](GameObject& object) {
        const char* rest = TextConsole::RestOfLine();
        const std::string name = rest ? rest : "";
        TextConsole::SetLine("");
        if (!name.empty() && ScriptNameRefused(name))
            return;
        object.Associate(name.empty() ? nullptr : name.c_str(), once);
    });
}

// Holds or lets go a track object the line names.
void PauseTrack(bool pause)
{
    WithObject([&](GameObject& object) {
        // Objects of other kinds are ignored without a message.
        if (!object.IsKind(Kind8Object::kAiType))
            return;
        auto& track = static_cast<Kind8Object&>(object);
        if (pause)
            track.Pause();
        else
            track.Resume();
    });
}

void StoreBound(Vec3& bound)
{
    Vec3 at;
    // A missing position leaves the bound as it was.
    if (TextConsole::ReadPosition(at))
        bound = at;
}

// The role a line names after its other arguments; null after printing why.
script::Role* ReadArmourRole()
{
    // The rest of the line is the role name, so it must come after every other argument.
    const std::string name = TextConsole::ReadRestOfLine();
    if (name.empty()) {
        TextConsole::Print("No role ID specified.");
        return nullptr;
    }
    script::Role* role = FindRole(name);
    if (!role)
        TextConsole::Print("No such role.");
    return role;
}

void ListObjects(bool oneTeam, int32_t team)
{
    // Listing runs on the client from a snapshot of the world-object table.
    if (!RunsClient())
        return;
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        if (oneTeam && object->Side() != team)
            continue;
        const script::Role* role = object->GetRole();
        // Objects without a role, or whose role has an empty identifier, show text 7035 in place
        // of a name.
        const std::string name = role && !role->identifier.empty() ? role->identifier : TextConsole::Text(7035);
        // Each line is text 7032, the id, text 7034, then the name.
        const std::string line =
            std::string(TextConsole::Text(7032)) + std::to_string(object->GetId()) + TextConsole::Text(7034) + name;
        TextConsole::Print(line.c_str());
    }
}

} // namespace

// Accessors that hand out the shared state to other code.
ConsoleUnit& Unit() { return g_unit; }
WanderBounds& Bounds() { return g_bounds; }
ClientHooks& Client() { return g_client; }

// ---- spawning and teams ----

void Add() { SpawnUnits(-1, 1); }

void AddTeam()
{
    // A restore skips the command before the team is read.
    if (Restoring())
        return;
    if (const int32_t team = ReadTeam(); team >= 0)
        SpawnUnits(team, 1);
}

// Arguments are still read when the difficulty gives a count of 0.
void Spawn() { SpawnUnits(-1, CountForDifficulty()); }

void SpawnTeam()
{
    if (Restoring())
        return;
    if (const int32_t team = ReadTeam(); team >= 0)
        SpawnUnits(team, CountForDifficulty());
}

void Easy() { OnDifficulty(0); }
void Medium() { OnDifficulty(1); }
void Hard() { OnDifficulty(2); }

void Delete()
{
    // A missing id reads as 0 and is tried; a negative id or a failed deletion prints the
    // no-object text.
    if (!InGame() || !RunsServer())
        return;
    const int32_t id = TextConsole::ReadInt(0);
    if (id < 0 || !Server::DeleteObject(uint32_t(id)))
        Say(kNoObject);
}

void DeleteTeam()
{
    if (!InGame() || !RunsServer())
        return;
    // An invalid team is ignored without a message.
    const int32_t team = TextConsole::ReadInt(0);
    if (IsTeam(team))
        Server::DeleteTeam(team, TeamTable::OwnSide());
}

void President()
{
    // Other game types do nothing.
    if (TeamTable::GameType() != 3)
        return;
    Vec3 a{0, 0, 0}, b{0, 0, 0};
    // Dummies named dumpresa and dumpresb, in any case, mark two corners; a missing one leaves its
    // corner at the origin.
    if (const Level* level = Level::Current()) {
        for (const LevelDummy& dummy : level->dummies_) {
            if (strcasecmp(dummy.name.c_str(), "dumpresa") == 0)
                a = dummy.position;
            else if (strcasecmp(dummy.name.c_str(), "dumpresb") == 0)
                b = dummy.position;
        }
    }
    // Each axis takes its own fraction, so the point can lie anywhere in the box between the
    // corners; a fraction of 0.25 on x gives b.x + 0.25 * (a.x - b.x). The fractions are drawn
    // before the role and server checks, so the generator advances even when nothing spawns.
    LockedRandom& random = ServerRandom::Get();
    const float rx = random.NextFraction(), ry = random.NextFraction(), rz = random.NextFraction();
    const Vec3 at{b.x + (a.x - b.x) * rx, b.y + (a.y - b.y) * ry, b.z + (a.z - b.z) * rz};
    script::Role* role = RoleTable::Global().FindByName("president");
    if (!role) {
        TextConsole::Print("No president role found");
        return;
    }
    if (RunsServer())
        Server::SpawnObject(0, role, at, Quaternion::Identity());
}

// ---- items ----

void Give() { GiveItem(false, false); }
void GiveAndSay() { GiveItem(true, false); }
void GiveAndEquip() { GiveItem(false, true); }
void GiveAndEquipAndSay() { GiveItem(true, true); }

void Heap()
{
    // Arguments are: a role or id target, then one or more candidate role names.
    if (!InGame() || Restoring() || !RunsServer())
        return;
    script::Role* target = nullptr;
    int32_t id = -1;
    // The target's role word is not consumed, so the candidate loop below also takes it as its
    // first candidate.
    if (!ReadTarget(target, id, false))
        return;
    std::vector<script::Role*> candidates;
    // Candidates are the run of words naming roles; the first word naming none ends the list.
    while (script::Role* role = FindRole(TextConsole::PeekWord())) {
        TextConsole::ReadWord();
        candidates.push_back(role);
    }
    if (candidates.empty())
        return;
    GameState::Hold hold;
    if (target) {
        // Every object of the target role draws its own candidate.
        for (GameObject* object : ObjectRegistry::Global().Snapshot())
            if (object->GetRole() == target)
                object->SetRole(candidates[Draw(candidates.size())]);
        return;
    }
    GameObject* object = FindLiving(id);
    if (!object)
        return;
    script::Role* chosen = candidates[Draw(candidates.size())];
    // Objects of the item kind also take the role's rating as their state.
    if (object->IsKind(kItemAi))
        TakeRoleAsItem(*object, chosen);
    else
        object->SetRole(chosen);
}

void Vulnerability()
{
    // Arguments: target (a role or an id), the attacker role, seconds, SHUTDOWN, DESTROY or a
    // command name, then the projectile role.
    if (!InGame() || Restoring())
        return;
    script::Role* target = nullptr;
    int32_t id = -1;
    if (!ReadTarget(target, id, true))
        return;
    script::Role* attacker = FindRole(TextConsole::ReadWord());
    // A missing attacker, or no server, ends the command before the rest is read.
    if (!attacker || !RunsServer())
        return;
    script::VulnerabilityEntry entry;
    entry.attacker = attacker;
    entry.seconds = TextConsole::ReadInt(0);
    const std::string kind = TextConsole::ReadWord();
    if (strcasecmp(kind.c_str(), "SHUTDOWN") == 0) {
        entry.kind = script::VulnerabilityEntry::kShutdown;
    } else if (strcasecmp(kind.c_str(), "DESTROY") == 0) {
        entry.kind = script::VulnerabilityEntry::kDestroy;
    } else {
        // Any word other than SHUTDOWN or DESTROY means running a command file, whose name is the
        // next word.
        entry.kind = script::VulnerabilityEntry::kRunCommand;
        entry.command = TextConsole::ReadWord();
        if (ScriptNameRefused(entry.command))
            return;
    }
    // A word naming no role leaves the projectile null.
    entry.projectile = FindRole(TextConsole::ReadWord());
    // Built once and copied into each actor that receives it.
    const ::Vulnerability own = ::Vulnerability::From(entry);
    GameState::Hold hold;
    if (target) {
        // A role target records the entry on the role and also gives it to every existing actor
        // holding that role.
        RoleChanges::AddVulnerability(*target, entry);
        for (GameObject* object : ObjectRegistry::Global().Snapshot())
            if (object->GetRole() == target && object->IsActor())
                static_cast<Actor*>(object)->vulnerabilities_.push_back(own);
        return;
    }
    // An unknown id or a non-actor is ignored without a message.
    GameObject* object = ObjectRegistry::Global().Find(uint32_t(id));
    if (object && object->IsActor())
        static_cast<Actor*>(object)->vulnerabilities_.push_back(own);
}

// ---- the console unit and the selection ----

void Select()
{
    if (!InGame())
        return;
    // A negative or missing id selects the object under the cursor.
    SelectId(TextConsole::ReadInt(-1));
}

void Watch()
{
    // Outside the game no id is read, yet none is still cleared and the watch hook gets the
    // current id.
    if (InGame())
        SelectId(TextConsole::ReadInt(-1));
    g_unit.none = false;
    if (g_client.watch)
        g_client.watch(g_unit.id);
}

void GetSelected()
{
    if (!InGame() || !RunsClient() || !g_client.selectedUnit)
        return;
    // A negative id from the hook means nothing is selected.
    const int32_t id = g_client.selectedUnit();
    if (id < 0)
        return;
    // The id becomes the script result, is printed, and is then selected with SELECT so the
    // console unit follows the player's choice.
    NamedValueList::Global().SetResult(float(id));
    const std::string text = std::string(TextConsole::Text(7032)) + std::to_string(id) + TextConsole::Text(7018);
    TextConsole::Print(text.c_str());
    TextConsole::ExecuteLine(("SELECT " + std::to_string(id)).c_str());
}

// Type-128 message for the object argument, sent on the server only.
void PlayerSelect() { SendObjectId(128); }

void GetActorName()
{
    if (!InGame())
        return;
    // Both the role identifier and any named value equal to the id are printed, so a unit can show
    // two lines.
    const int32_t id = UnderCursor();
    if (id < 0) {
        Say(kNothingUnderCursor);
        return;
    }
    if (const WorldObject* object = WorldObjectTable::FindById(uint32_t(id)))
        if (object->GetRole() && !object->GetRole()->identifier.empty())
            TextConsole::Print(object->GetRole()->identifier.c_str());
    std::string name;
    if (NamedValueList::Global().FindByValue(float(id), name))
        TextConsole::Print(name.c_str());
}

void Goto()
{
    // Unlike SET ACTIVITY this checks none without a message, and does not check the game state.
    if (Restoring() || g_unit.none || !RunsServer())
        return;
    AtPosition([](Actor& actor, const Vec3& at) {
        // Only actors with a character record move; the move starts at the server's current time.
        if (!actor.GetCharacter())
            return;
        actor.SetDestination(at, ServerSeconds());
        actor.aiState_ = kActivityMoving;
    });
}

void SetActivity()
{
    if (!InGame() || Restoring())
        return;
    if (g_unit.none) {
        Say(kNoConsoleUnit);
        return;
    }
    const std::string word = TextConsole::ReadWord();
    // GOTO hands off to Goto, which reads the position from the rest of the line.
    if (strcasecmp(word.c_str(), "GOTO") == 0) {
        Goto();
        return;
    }
    if (!RunsServer())
        return;
    GameState::Hold hold;
    GameObject* unit = g_unit.id >= 0 ? ObjectRegistry::Global().Find(uint32_t(g_unit.id)) : nullptr;
    if (!unit)
        return;
    // Words other than PATROL and STOP do nothing; STOP also halts an actor's movement at the
    // server time.
    if (strcasecmp(word.c_str(), "PATROL") == 0) {
        unit->aiState_ = kActivityMoving;
    } else if (strcasecmp(word.c_str(), "STOP") == 0) {
        unit->aiState_ = kActivityStopped;
        if (unit->IsActor())
            static_cast<Actor*>(unit)->Stop(ServerSeconds());
    }
}

void AddWaypoint() { AddRoutePoints(false); }
void AddPatrolPoint() { AddRoutePoints(true); }
void Teleport() { TeleportUnit(false); }
void TeleportAndOrientate() { TeleportUnit(true); }

// Type-114 message for the id argument; no game-state check.
void Board() { SendIdIfServer(114, false); }

void GiveControl()
{
    WithObject([](GameObject& object) {
        // The team is read after the object; an invalid team or the object's current team is
        // ignored.
        const int32_t team = TextConsole::ReadInt(0);
        if (!IsTeam(team) || team == object.Side())
            return;
        // Clients are told before the local side change, and the object is moved between side
        // lists around it.
        ScriptMessages::Send(ScriptMessages::Builder(57).U32(object.GetId()).I32(team));
        Relist(object, [&] { object.SetSide(team); });
    });
}

void Hunter() { SetObjectFlag(kObjectHunter); }
void FlareFirer() { SetObjectFlag(kObjectFlareFirer); }

void Controls()
{
    // ON and OFF set the flag and edge scrolling; any other word, or none, prints the current
    // state with text 7008 when off and 7007 when on.
    const std::string word = TextConsole::ReadWord();
    const bool off = strcasecmp(word.c_str(), "OFF") == 0, on = strcasecmp(word.c_str(), "ON") == 0;
    if (off || on) {
        PlayerControlsOff = off;
        if (g_client.edgeScrolling)
            g_client.edgeScrolling(on);
        return;
    }
    const std::string text = std::string("Controls are currently ") + TextConsole::Text(PlayerControlsOff ? 7008 : 7007);
    TextConsole::Print(text.c_str());
}

// ---- AI and track objects ----

void SetAi()
{
    WithObject([](GameObject& object) {
        // Types outside 0 to 17 are ignored; the object leaves and rejoins its side list around
        // the change.
        const int32_t type = TextConsole::ReadInt(0);
        if (type < 0 || type > kLastAiType)
            return;
        Relist(object, [&] { Ai::SetType(object, type, ServerLink::Get().Now()); });
    });
}

void SetTrack()
{
    const int32_t id = ReadServerId();
    if (id < 0)
        return;
    // Four positions are read, each with an orientation into the same quaternion, so the last one
    // read is kept.
    Vec3 points[4];
    Quaternion turn = Quaternion::Identity();
    // A point that could not be read would go out as whatever was in memory.
    for (Vec3& point : points)
        if (!TextConsole::ReadPosition(point, &turn))
            return;
    // Only an on answer enables riders; off or a missing word disables them.
    const bool riders = TextConsole::ReadOnOff() == 1;
    // Clients get type 102 before the server's own object is changed.
    ScriptMessages::Builder message(102);
    message.I32(id);
    for (const Vec3& point : points)
        message.Point(point);
    message.F32(turn.x).F32(turn.y).F32(turn.z).F32(turn.w).U8(riders ? 1 : 0);
    ScriptMessages::Send(message);
    GameState::Hold hold;
    if (GameObject* object = ObjectRegistry::Global().Find(uint32_t(id)))
        object->SetTrack(points, turn, riders);
}

void RunTrack()
{
    const int32_t id = ReadServerId();
    if (id < 0)
        return;
    GameState::Hold hold;
    if (GameObject* object = ObjectRegistry::Global().Find(uint32_t(id)))
        object->StartTrack();
}

void SetSpeed()
{
    // A missing factor is 1. The object gets a tenth of it (5 gives 0.5), while clients are sent
    // the factor as read.
    ForEachTrackObject(1.0f, [](Kind8Object& track, float factor) {
        // A speed that is not above 0 is refused; the clients keep theirs too.
        if (track.SetSpeed(factor / 10.0f))
            ScriptMessages::Send(ScriptMessages::Builder(104).U32(track.GetId()).F32(factor));
    });
}

void SetLoopTime()
{
    // A missing value is 10 seconds; clients get the seconds, the object gets them as server
    // ticks.
    ForEachTrackObject(10.0f, [](Kind8Object& track, float seconds) {
        track.SetLoopTime(LoopTicks(seconds));
        ScriptMessages::Send(ScriptMessages::Builder(105).U32(track.GetId()).F32(seconds));
    });
}

void Pause() { PauseTrack(true); }
void Unpause() { PauseTrack(false); }

// ---- unit properties and scripts ----

void Defogger() { SendIdIfServer(116, false); }
void Fogger() { SendIdIfServer(117, false); }
// Of these three, only this one requires the game state.
void RemoveBoundingBox() { SendIdIfServer(120, true); }

void Frag()
{
    // During a restore the object is not read or destroyed.
    if (!Restoring())
        WithObject([](GameObject& object) { object.Destroy(); });
}

void Anim()
{
    if (Restoring() || !RunsServer())
        return;
    const int32_t id = TextConsole::ReadInt(-1);
    // A missing sequence is 3; a missing id sends nothing.
    const int32_t sequence = TextConsole::ReadInt(3);
    if (id >= 0)
        ScriptMessages::Send(ScriptMessages::Builder(119).I32(id).I32(sequence));
}

// Type-129 message for the object argument, on the server only.
void Shadow() { SendObjectId(129); }

void Reflect()
{
    if (!InGame())
        return;
    const int32_t id = UnderCursor();
    // Nothing happens when nothing is under the cursor or the hook is absent.
    if (id >= 0 && g_client.addSphereMap)
        g_client.addSphereMap(id);
}

void SetScale()
{
    if (!InGame())
        return;
    // The scale is read before the cursor is checked; a missing scale is 1.
    const float scale = TextConsole::ReadFloat(1.0f);
    const int32_t id = UnderCursor();
    if (id >= 0 && g_client.setScale)
        g_client.setScale(id, scale);
}

void Speak()
{
    // The id is checked before the server, so a bad id is reported on clients too.
    const int32_t id = TextConsole::ReadInt(-1);
    if (id < 0) {
        Say(kBadId);
        return;
    }
    if (!RunsServer())
        return;
    std::string text;
    {
        GameState::Hold hold;
        GameObject* speaker = FindLiving(id);
        if (!speaker)
            return;
        bool heard = false;
        // The speech is sent only when some living object with a character record is strictly
        // inside its hearing range of the speaker; the speaker itself counts if it has one.
        for (GameObject* listener : ObjectRegistry::Global().Snapshot()) {
            const script::CharacterRecord* character = listener->GetCharacter();
            if (!character || !listener->IsAlive())
                continue;
            if ((listener->Position() - speaker->Position()).LengthSquared() < character->hearingRangeSquared) {
                heard = true;
                break;
            }
        }
        if (!heard)
            return;
    }
    // A number n selects text 3000 + n ("SPEAK 12 5" sends text 3005) and out-of-range results
    // send empty text; otherwise the rest of the line is sent as is. The hold is already released
    // here.
    if (TextConsole::NextIsNumber()) {
        // Wide enough that 3000 + n cannot wrap.
        const int64_t number = int64_t(3000) + TextConsole::ReadInt(0);
        text = number >= 0 && number <= INT32_MAX ? TextConsole::Text(uint32_t(number)) : "";
    } else {
        text = TextConsole::ReadRestOfLine();
    }
    ScriptMessages::Send(ScriptMessages::Builder(112).I32(id).Text(text));
}

// ASSOCIATE keeps the script for one use; LINK keeps it without that flag.
void Associate() { KeepScript(true); }
void Link() { KeepScript(false); }

void Requires()
{
    WithObject([](GameObject& object) {
        const std::string name = TextConsole::ReadWord();
        // An empty word passes null.
        object.SetRequiredRole(name.empty() ? nullptr : name.c_str());
    });
}

// A missing position leaves the bound unchanged.
void SetUpperLeftBound() { StoreBound(g_bounds.upperLeft); }
void SetLowerRightBound() { StoreBound(g_bounds.lowerRight); }

void GetRoleArmour()
{
    const script::Role* role = ReadArmourRole();
    if (!role)
        return;
    // The console line holds at most 19 characters of the armour text.
    const std::string text = ("Armour value: " + std::to_string(role->armour)).substr(0, 19);
    TextConsole::Print(text.c_str());
}

void SetRoleArmour()
{
    // The value comes before the role name on the line; a missing value reads as -1 and is
    // refused.
    const int32_t value = TextConsole::ReadInt(-1);
    if (value < 0) {
        TextConsole::Print("New armour value missing or negative.");
        return;
    }
    script::Role* role = ReadArmourRole();
    if (!role)
        return;
    GameState::Hold hold; // the server thread reads roles
    RoleChanges::SetArmour(*role, value);
}

void ListUnits() { ListObjects(false, 0); }

void ListTeam()
{
    // A missing team number lists team 0.
    const int32_t team = TextConsole::ReadInt(0);
    ListObjects(true, team);
}

} // namespace WorldCommands
