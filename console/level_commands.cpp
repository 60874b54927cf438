/*
 * Implements the level-script console commands that place and remove triggers, declare and switch
 * doors, attach or detach lifts, and change team objectives. Each handler reads its arguments from
 * TextConsole, then calls into LevelTriggers, Doors or Objectives. Door switches go from
 * SwitchDoor or ToggleDoor through SendAndApplyDoor to SendDoor, which broadcasts to every client.
 * The door is applied on this machine only when no client is running here. FindDummy and
 * InstallTriggerNames are hooks that RegisterAll installs into the console's position reader and
 * into the level triggers.
 */
#include "console/level_commands.h"

#include "app/app_state.h"
#include "console/command_script.h"
#include "console/named_values.h"
#include "console/readers.h"
#include "console/text_console.h"
#include "objects/game_object.h"
#include "objects/level_triggers.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/teams.h"
#include "Veapi/ve_object.h"
#include "session/doors.h"
#include "session/game_state.h"
#include "session/server_thread.h"
#include "session/client.h"
#include "world/level.h"

#include <strings.h>
#include <vector>

namespace LevelCommands {
namespace {


// Reads the shared CommandScript::RestoringSavedGame flag. Most commands here return before
// reading any argument while it is set.
bool Restoring() { return CommandScript::RestoringSavedGame; }

struct KeywordRow {
    const char* keyword;
    TriggerKind kind;
};
// Matched case-insensitively against the first word of ADD TRIGGER. DOOR and DOORS share
// TriggerKind::Doors, so AddTrigger tells them apart by the matched keyword text.
constexpr KeywordRow kKeywords[] = {
    {"DEATH", TriggerKind::Death},           {"LOCATION", TriggerKind::Location},
    {"LOCATION_ALL", TriggerKind::LocationAll}, {"INSTANTDEATH", TriggerKind::InstantDeath},
    {"INSTANTDISPLACE", TriggerKind::InstantDisplace}, {"TIME", TriggerKind::Time},
    {"ESCORT", TriggerKind::Escort},         {"PROXIMITY", TriggerKind::Proximity},
    {"DOOR", TriggerKind::Doors},            {"DOORS", TriggerKind::Doors},
    {"DOOR_ONCE", TriggerKind::DoorOnce},    {"DOORS_EITHER", TriggerKind::DoorsEither},
    {"FOUR_DOORS", TriggerKind::FourDoors},  {"LIGHT_UP", TriggerKind::LightUp},
    {"DEFOG", TriggerKind::Defog},           {"SHOT", TriggerKind::Shot},
};

// Collects the words left on the line, in order. It stops at the first empty word, so a line with
// no more words gives an empty vector.
std::vector<std::string> ReadNames()
{
    std::vector<std::string> names;
    for (std::string word = TextConsole::ReadWord(); !word.empty(); word = TextConsole::ReadWord())
        names.push_back(word);
    return names;
}

// A door message to every client, guaranteed.
void SendDoor(uint32_t type, int32_t number)
{
    // Two 32-bit words: the message type, then the door number reinterpreted as unsigned. A number
    // of -1, for example, is sent as 0xFFFFFFFF.
    const uint32_t message[2] = {type, static_cast<uint32_t>(number)};
    Server::SendToClients(message, sizeof message, true);
}

// A client applies it when the message arrives; without one, here, or the
// server's level would keep a door its clients have switched.
void SendAndApplyDoor(uint32_t type, int32_t number)
{
    SendDoor(type, number);
    if (!Client::IsRunning())
        type == Doors::kOpenMessage ? Doors::Open(number) : Doors::Close(number);
}

void SwitchDoor(uint32_t type)
{
    // Does nothing on a machine that isn't running the server. A missing door number falls back to
    // door 0.
    if (Restoring() || !Server::IsRunning())
        return;
    SendAndApplyDoor(type, TextConsole::ReadInt(0));
}

void SwitchLift(bool attach)
{
    if (!Server::IsRunning())
        return;
    // The hold lasts until the function returns, so the object lookup, the mesh search and the
    // attach or detach all happen under it.
    GameState::Hold hold;
    GameObject* object = nullptr;
    Level* level = Level::Current();
    // The checks short-circuit, so Shape() is called only after an object id was read and a
    // current level exists.
    if (!TextConsole::ReadObjectById(object) || !level || !object->Shape() || !object->Shape()->Root())
        return;
    CollisionMesh* mesh = level->FindMesh(object->Shape()->Root());
    if (!mesh)
        return;
    // The mesh is the one whose root matches the object's shape root. An object with no matching
    // mesh changes nothing.
    attach ? Doors::Attach(*level, *mesh) : Doors::Detach(*level, *mesh);
}

void ChangeObjectives(void (*change)(TeamRecord&, int32_t))
{
    // A missing or negative key does nothing. Otherwise every team is changed with the same key:
    // key 3 calls change(team 0, 3), change(team 1, 3), and so on up to TeamTable::Count().
    const int32_t key = TextConsole::ReadInt(-1);
    if (key < 0)
        return;
    for (uint32_t team = 0; team < TeamTable::Count(); ++team)
        change(*TeamTable::Find(static_cast<int32_t>(team)), key);
}

} // namespace

// Returns the first non-sound dummy whose name matches, in dummies_ order. Orientation is written
// only when the pointer isn't null. On a false return neither output is written.
bool FindDummy(const std::string& name, Vec3& position, Quaternion* orientation)
{
    const Level* level = Level::Current();
    if (!level)
        return false;
    for (const LevelDummy& dummy : level->dummies_) {
        if (!dummy.sound && strcasecmp(dummy.name.c_str(), name.c_str()) == 0) {
            position = dummy.position;
            if (orientation)
                *orientation = dummy.orientation;
            return true;
        }
    }
    return false;
}

void InstallTriggerNames()
{
    // The lookup runs each time a trigger asks for a name, so it sees the value the global list
    // holds at that moment, for example FRIENDLY after SET FRIENDLY 1.
    LevelTriggers::Hooks().namedValue = [](const std::string& name, float& value) {
        return NamedValueList::Global().Get(name, value);
    };
}

// An unknown keyword, or a position that a kind requires but fails to read, returns without adding
// anything. LIGHT_UP, DEFOG and SHOT ignore failed position reads and keep a zero vector.
void AddTrigger()
{
    if (Restoring() || !Server::IsRunning())
        return;
    const std::string keyword = TextConsole::ReadWord();
    const KeywordRow* row = nullptr;
    for (const KeywordRow& r : kKeywords)
        if (strcasecmp(r.keyword, keyword.c_str()) == 0)
            row = &r;
    if (!row)
        return;
    Vec3 p[4] = {};
    float value = 0;
    std::vector<std::string> names;
    std::string script;
    const std::string_view word(row->keyword);
    switch (row->kind) {
    case TriggerKind::Death:
        script = TextConsole::ReadWord();
        names = ReadNames();
        break;
    case TriggerKind::Location:
    case TriggerKind::LocationAll:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        value = float(TextConsole::ReadInt(0));
        script = TextConsole::ReadRestOfLine();
        break;
    case TriggerKind::InstantDeath:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        value = float(TextConsole::ReadInt(0));
        break;
    case TriggerKind::InstantDisplace:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        value = float(TextConsole::ReadInt(0));
        if (!TextConsole::ReadPosition(p[1]))
            return;
        break;
    case TriggerKind::Time:
        value = float(TextConsole::ReadInt(0));
        script = TextConsole::ReadRestOfLine();
        break;
    case TriggerKind::Escort:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        value = float(TextConsole::ReadInt(2));
        script = TextConsole::ReadWord();
        names = ReadNames();
        break;
    case TriggerKind::Proximity:
        value = float(TextConsole::ReadInt(2));
        names.push_back(TextConsole::ReadWord());
        script = TextConsole::ReadWord();
        break;
    case TriggerKind::Doors:
    case TriggerKind::DoorsEither:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        // DOOR reads one position and uses it for both ends. DOORS and DOORS_EITHER read a second
        // position.
        if (word == "DOOR")
            p[1] = p[0];
        else if (!TextConsole::ReadPosition(p[1]))
            return;
        value = float(TextConsole::ReadInt(2));
        names = ReadNames();
        break;
    case TriggerKind::DoorOnce:
        if (!TextConsole::ReadPosition(p[0]))
            return;
        value = float(TextConsole::ReadInt(2));
        names = ReadNames();
        break;
    case TriggerKind::FourDoors:
        for (Vec3& position : p)
            if (!TextConsole::ReadPosition(position))
                return;
        value = float(TextConsole::ReadInt(2));
        script = TextConsole::ReadRestOfLine();
        break;
    case TriggerKind::LightUp:
        TextConsole::ReadPosition(p[0]);
        value = float(TextConsole::ReadInt(1));
        script = TextConsole::ReadRestOfLine();
        break;
    // The first position goes to p[1] and the radius defaults to 10. An optional second position
    // fills p[0] with its own clearing value. Otherwise p[0] copies p[1]. For example, DEFOG pos
    // 20 gives p[0]=p[1]=pos, value 20 and p[2]=(20,20,20).
    case TriggerKind::Defog: {
        TextConsole::ReadPosition(p[1]);
        value = float(TextConsole::ReadInt(10));
        float clearing = value;
        if (TextConsole::RestOfLine() && TextConsole::ReadPosition(p[0]))
            clearing = float(TextConsole::ReadInt(10));
        else
            p[0] = p[1];
        p[2] = {clearing, clearing, clearing};
        break;
    }
    case TriggerKind::Shot:
        TextConsole::ReadPosition(p[0]);
        TextConsole::ReadPosition(p[1]);
        value = float(TextConsole::ReadInt(8));
        script = TextConsole::ReadWord();
        // The SHOT script word must name a role in RoleTable. Otherwise no trigger is added.
        if (!RoleTable::Global().FindByName(script))
            return;
        break;
    }
    // All four positions are passed for every kind. Slots a kind doesn't read stay at zero.
    LevelTriggers::Add(uint32_t(row->kind), p, value, names, script);
}

void RemoveTrigger()
{
    if (Restoring() || !Server::IsRunning())
        return;
    // Only SHOT triggers can be removed, and they are found by position. Any other keyword is
    // ignored.
    if (strcasecmp(TextConsole::ReadWord().c_str(), "SHOT") != 0)
        return;
    Vec3 at{};
    if (TextConsole::ReadPosition(at))
        LevelTriggers::RemoveShot(at);
}

// Unlike the door switches, this doesn't require the server. It needs a current level and a door
// number of 0 or more.
void Door()
{
    if (Restoring())
        return;
    Vec3 at{};
    // An unread position would declare a door at a point nothing set.
    if (!TextConsole::ReadPosition(at))
        return;
    const int32_t number = TextConsole::ReadInt(-1);
    Level* level = Level::Current();
    if (number < 0 || !level)
        return;
    Doors::Declare(*level, at, number);
}

void OpenDoor() { SwitchDoor(Doors::kOpenMessage); }
void CloseDoor() { SwitchDoor(Doors::kCloseMessage); }

void ToggleDoor()
{
    if (Restoring() || !Server::IsRunning())
        return;
    const int32_t number = TextConsole::ReadInt(0);
    // One message per entry, chosen before any is applied: a client applying
    // them in turn sees the same flags.
    std::vector<uint32_t> switches;
    // Several entries can share a number, and each gets its own message. Entries without polygons
    // are skipped. If two entries numbered 4 are closed and open, the messages are Open then
    // Close.
    for (const DoorEntry& entry : Doors::All())
        if (entry.number == number && !entry.polygons.empty())
            switches.push_back(entry.closed ? Doors::kOpenMessage : Doors::kCloseMessage);
    for (uint32_t type : switches)
        SendAndApplyDoor(type, number);
}

void Attach() { SwitchLift(true); }
void Detach() { SwitchLift(false); }

// The team index must lie below TeamTable::Count(). Otherwise nothing is added. The key and count
// default to -1 and are passed on unchanged.
void AddObjective()
{
    const int32_t team = TextConsole::ReadInt(-1);
    const int32_t kind = Objectives::KindOf(TextConsole::ReadWord());
    const int32_t key = TextConsole::ReadInt(-1);
    const int32_t count = TextConsole::ReadInt(-1);
    const int32_t prefix = TextConsole::ReadInt(0);
    const int32_t suffix = TextConsole::ReadInt(0);
    const int32_t description = TextConsole::ReadInt(0);
    TeamRecord* record = team >= 0 && uint32_t(team) < TeamTable::Count() ? TeamTable::Find(team) : nullptr;
    if (record)
        Objectives::Add(*record, kind, key, count, prefix, suffix, description);
}

void CompleteObjective() { ChangeObjectives(Objectives::Complete); }
void FailObjective() { ChangeObjectives(Objectives::Fail); }

} // namespace LevelCommands
