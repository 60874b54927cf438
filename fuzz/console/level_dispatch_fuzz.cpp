// Any bytes as level-script lines, one per newline, run through the console's
// dispatcher inside the training level loaded from the sample data, with the
// server thread and the client running and the world, camera and effect
// commands installed as the game installs them. No line may crash, build a
// block the message-size table refuses, or leave an object at a position that
// is not finite; every block the server sent must keep its row and is then
// applied by the client, as a frame would.
//
// The level loads once. After each input it is put back as it was loaded,
// the game's own ways: the objects the input made are deleted as DELETE
// deletes them, a level object it moved, hurt or removed is spawned again
// under its own id, the level stop's resets above the objects run, the id
// counter, named values, level state block and effects go back, and the
// triggers, doors, fog, camera and fences come back through the saved game's
// sections. Only when that cannot undo what an input did (the level stopped,
// the game left the playing state, the client's own objects piling up) is
// the level loaded afresh. So each input starts from the same level, and a
// crash found here repeats on its own.
#include "app/app_state.h"
#include "console/command_table.h"
#include "console/console.h"
#include "console/named_values.h"
#include "console/saved_console.h"
#include "console/script_messages.h"
#include "console/text_console.h"
#include "effects/ballistic_objects.h"
#include "effects/effect_list.h"
#include "effects/saved_fences.h"
#include "objects/actor.h"
#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/shape_cache.h"
#include "objects/world_object.h"
#include "platform/data_path.h"
#include "script/directory_list.h"
#include "session/client_apply.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/message_queue.h"
#include "session/message_sizes.h"
#include "session/saved_game.h"
#include "session/server_objects.h"
#include "session/server_thread.h"
#include "tests/support/headless_game.h"
#include "ui/saved_camera.h"
#include "world/level.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The client makes debris and parts of its own, which only its frames (not
// run here) let go; past this many beyond the level's the level is loaded afresh.
constexpr uint32_t kMostClientOnlyObjects = 256;
// Deleting an object may place its replacement, which is deleted in turn.
constexpr int kDeleteRounds = 4;

// Commands that leave the level or the program, or read and write files
// outside the level's own, are out of the fuzzer's reach: QUIT, EXIT and
// LEAVE GAME end the session (a level restart per input would make the
// target crawl, and the process must not exit), BATCH, RECORD, PLAYBACK,
// SAVE and LOAD touch the disk, NEXT LEVEL and ADD MISSION load another level.
void RemoveOutsideCommands()
{
    CommandTable& table = CommandTable::Global();
    // A name may be registered more than once: every row of it goes.
    for (std::string name : {std::string(TextConsole::Text(9000)), std::string(TextConsole::Text(9001)),
                             std::string(TextConsole::Text(9002)), std::string("BATCH"), std::string("RECORD"),
                             std::string("PLAYBACK"), std::string("SAVE"), std::string("LOAD"),
                             std::string("NEXT LEVEL"), std::string("ADD MISSION"), std::string("ADDMISSION")})
        while (const ConsoleCommand* command = table.FindExact(name.c_str()))
            if (!table.Remove(name.c_str(), command->handler))
                break;
}

// The server thread is parked between inputs and while an input's lines
// run: passes on its own clock made every input's coverage differ, so each
// one looked new to the fuzzer, which then spent its time on them.
std::optional<GameState::Hold>& Parked()
{
    static std::optional<GameState::Hold> parked;
    return parked;
}

// One server pass over what the lines sent, as the next frame would see it.
void RunOnePass()
{
    Parked().reset();
    const uint64_t due = Server::PassesBegun() + 1;
    Server::Wake();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (Server::PassCount() < due && Server::IsLevelRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    Parked().emplace();
}

// The client's part of a frame, without waiting for a pass.
void DrainServerMessages()
{
    for (GameMessage m = ServerToClientQueue.Pop(); !m.IsEmpty(); m = ServerToClientQueue.Pop()) {
        if (!MessageSizes::Fits(MessageSizes::Direction::kToClient, {m.Data(), m.Size()}))
            __builtin_trap();
        Client::ApplyServerMessage(m);
    }
}

// A server object of the level as it was placed.
struct Placed {
    uint32_t id = 0;
    int32_t side = 0, roleId = -1, hitPoints = 0;
    Vec3 position{0, 0, 0};
    Quaternion orientation = Quaternion::Identity();
    size_t vulnerabilities = 0; // an actor's own, which VULNERABLE adds to

    static Placed Of(const GameObject& object)
    {
        const size_t vulnerabilities = object.IsActor() ? static_cast<const Actor&>(object).vulnerabilities_.size() : 0;
        return {object.GetId(),    object.Side(),     object.GetRole() ? object.GetRole()->id : -1,
                object.HitPoints(), object.Position(), object.Orientation(), vulnerabilities};
    }
    bool operator==(const Placed&) const = default;
};

// What the console changes in a role during play.
struct RoleState {
    script::Role* role = nullptr;
    int32_t armour = 0;
    std::vector<script::VulnerabilityEntry> vulnerabilities;
};

// The level as it stood once loaded.
struct Loaded {
    uint32_t nextId = 1;
    std::vector<Placed> objects;
    uint32_t clientObjects = 0;
    SavedGame::World world;  // what the saved game's sections keep
    LevelStateBlock block;
    std::set<const EffectRecord*> effects;
    bool debris = false;  // flying parts of broken objects
    // Left as they are, the vulnerabilities each input adds would pile up,
    // and every unit spawned copies its role's.
    std::vector<RoleState> roles;
};

Loaded& Level0()
{
    static Loaded loaded;
    return loaded;
}

std::vector<EffectList*> EffectLists() { return {&Effects::WorldList(), &Effects::LateList()}; }

// What the level stop resets above the objects (selection, tracking,
// borders, menus, cursor; waits, the command queue, screen texts), then the
// camera's place as the level start leaves it.
void ResetAboveObjects()
{
    const SessionHooks& hooks = Session::Hooks();
    for (const std::function<void()>* hook : {&hooks.interfaceStopped, &hooks.levelStopped, &hooks.cameraStarted})
        if (*hook)
            (*hook)();
}

void KeepLoadedLevel()
{
    ResetAboveObjects();
    Loaded& loaded = Level0();
    loaded = {};
    loaded.nextId = ObjectRegistry::Global().PeekNextId();
    for (GameObject* object : ObjectRegistry::Global().Snapshot())
        loaded.objects.push_back(Placed::Of(*object));
    loaded.clientObjects = WorldObjectTable::Count();
    for (const SavedGame::Hooks::Section& section : SavedGame::GetHooks().sections)
        if (section.save)
            section.save(loaded.world);
    loaded.block = LevelStateBlock::Live();
    for (EffectList* list : EffectLists())
        for (const EffectRecord* record : *list)
            loaded.effects.insert(record);
    loaded.debris = !BallisticObjects::Records().IsEmpty();
    const RoleTable& roles = RoleTable::Global();
    for (int32_t id = 0; loaded.roles.size() < roles.Count() && id <= int32_t(roles.Count()) * 2; ++id)
        if (script::Role* role = roles.FindById(id))
            loaded.roles.push_back({role, role->armour, role->vulnerabilities});
}

// Inputs run and fresh loads, told at exit: many loads mean the inputs
// often do what cannot be put back, and the target slows.
uint64_t g_inputs = 0, g_loads = 0;

// The first start opens the session; later ones load the level afresh in it.
void StartLevel()
{
    const bool first = !Session::IsStarted();
    if (first) {
        const std::filesystem::path root = std::getenv("TREVOK_SAMPLE_DATA") ? std::getenv("TREVOK_SAMPLE_DATA")
                                                                               : TREVOK_SAMPLE_DATA_DIR;
        if (!script::LoadDataDirectories(root)) {
            std::fprintf(stderr, "level_dispatch_fuzz: no sample data in %s\n", root.c_str());
            std::abort();
        }
        platform::ClearDataPathCache();
        Session::DataRoot() = root;
        Session::Names() = {"training_level.tvs", ""};
    } else {
        ++g_loads;
        Parked().reset();
        StopLevel();
    }
    if (!(first ? StartSession(true) : LoadLevel(true))) {
        std::fprintf(stderr, "level_dispatch_fuzz: the training level does not load: %s\n",
                     Session::LastError().c_str());
        std::abort();
    }
    SetAppState(AppState::Playing);
    Parked().emplace();
    KeepLoadedLevel();
}

// Deletes what the input made, as DELETE deletes it; false when some made
// object stays.
bool DeleteMadeObjects()
{
    const Loaded& loaded = Level0();
    for (int round = 0; round < kDeleteRounds; ++round) {
        bool made = false;
        for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
            if (object->GetId() >= loaded.nextId) {
                made = true;
                Server::DeleteObject(object->GetId());
            }
        }
        // The client drops their replicas.
        DrainServerMessages();
        if (!made)
            return true;
    }
    return false;
}

// An object of the level that the input moved, hurt, handed to another side
// or removed is deleted and spawned again where the level placed it, under
// its own id, as ADD spawns (its other state, such as what it carries, is
// not put back). False when one cannot be made again as it was.
bool PlaceLevelObjectsAgain()
{
    const Loaded& loaded = Level0();
    ObjectRegistry& registry = ObjectRegistry::Global();
    std::vector<const Placed*> again;
    for (const Placed& placed : loaded.objects) {
        const GameObject* object = registry.Find(placed.id);
        if (object && Placed::Of(*object) == placed)
            continue;
        if (object)
            Server::DeleteObject(placed.id);
        again.push_back(&placed);
    }
    if (again.empty())
        return true;
    DrainServerMessages();
    for (const Placed* placed : again) {
        script::Role* role = RoleTable::Global().FindById(placed->roleId);
        if (!role || registry.Find(placed->id) || WorldObjectTable::FindById(placed->id))
            return false;
        registry.SetNextId(placed->id);
        if (Server::SpawnObject(placed->side, role, placed->position, placed->orientation) != placed->id ||
            registry.PeekNextId() != placed->id + 1)
            return false;
    }
    DrainServerMessages();
    for (const Placed* placed : again) {
        const GameObject* object = registry.Find(placed->id);
        if (!object || !(Placed::Of(*object) == *placed) || !WorldObjectTable::FindById(placed->id))
            return false;
    }
    return registry.Count() == loaded.objects.size();
}

// Puts the level back as it was loaded; false when only a fresh load can.
bool PutLevelBack()
{
    ResetAboveObjects();
    if (!Level::Current() || !Session::IsLevelLoaded() || !Server::IsLevelRunning() ||
        CurrentAppState() != AppState::Playing)
        return false;
    // Roles first: a level object spawned again copies its role's.
    for (const RoleState& state : Level0().roles) {
        state.role->armour = state.armour;
        state.role->vulnerabilities = state.vulnerabilities;
    }
    if (!DeleteMadeObjects() || !PlaceLevelObjectsAgain())
        return false;
    const Loaded& loaded = Level0();
    if (WorldObjectTable::Count() > loaded.clientObjects + kMostClientOnlyObjects)
        return false;
    ObjectRegistry::Global().SetNextId(loaded.nextId);
    // The effects and flying parts the input started go, fences with them;
    // only the client's frames (not run here) would let them go otherwise.
    if (!loaded.debris)
        BallisticObjects::Clear();
    for (EffectList* list : EffectLists())
        for (EffectList::Iterator it(*list); !it.AtEnd();)
            if (!loaded.effects.count(*it.Get()))
                Effects::Remove(it);
            else
                it.Next();
    NamedValueList::Global().Clear();
    for (const SavedGame::Hooks::Section& section : SavedGame::GetHooks().sections)
        if (section.load)
            section.load(loaded.world);
    LevelStateBlock::Live() = loaded.block;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    support::InstallHeadlessGame();
    // No upgrade screen: its models outlive the run, which never ends the level.
    Session::Hooks().interfaceLoading = nullptr;
    // The parts of the level a saved game keeps, as the shell installs them:
    // how each input's changes to them are undone.
    SavedGame::InstallLevelSections();
    SavedConsole::Install();
    SavedCamera::Install();
    SavedFences::Install();
    RemoveOutsideCommands();
    StartLevel();
    // The game's way out: the server thread stops, then the level, the
    // console, the effects and the shared shapes go, before the statics
    // they use are destroyed.
    std::atexit([] {
        std::fprintf(stderr, "level_dispatch_fuzz: %llu inputs, %llu fresh level loads\n",
                     static_cast<unsigned long long>(g_inputs), static_cast<unsigned long long>(g_loads));
        Parked().reset();
        EndSession();
        TextConsole::Shutdown();
        Effects::ClearAll();
        ShapeCache::FreeAll();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ++g_inputs;
    const uint64_t refused = ScriptMessages::Refused();
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int line = 1; start <= text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        TextConsole::ExecuteAtFullAccess(text.substr(start, end - start).c_str(),
                                         {LineSource::LevelFile, "fuzz.tcs", line});
        start = end + 1;
    }
    RunOnePass();
    DrainServerMessages();
    if (ScriptMessages::Refused() != refused)
        __builtin_trap();
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        const Vec3& p = object->Position();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            __builtin_trap();
    }
    if (!PutLevelBack())
        StartLevel();
    return 0;
}
