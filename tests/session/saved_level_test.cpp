// Saved games of the sample level loaded through the save screen's slot
// path, with the real level stop and load: a full save comes back into the
// level loaded again (its map objects not placed twice), a level-start save
// leads to the level's briefing and from there to the level itself.
#include "app/app_state.h"
#include "app/app_time.h"
#include "app/clock.h"
#include "objects/actor.h"
#include "app/log_file.h"
#include "objects/game_object.h"
#include "objects/inventory.h"
#include "objects/level_triggers.h"
#include "objects/moving_object.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/typed_objects.h"
#include "objects/world_object.h"
#include "script/directory_list.h"
#include "script/records.h"
#include "session/client.h"
#include "session/game_state.h"
#include "session/item_snapshot.h"
#include "session/level_session.h"
#include "session/save_slots.h"
#include "session/saved_game.h"
#include "session/server_thread.h"
#include "support/level_session_end.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using ObjectKey = std::tuple<uint32_t, int32_t, int32_t>;  // id, role, side

std::vector<ObjectKey> ServerObjects()
{
    GameState::Hold hold;
    std::vector<ObjectKey> keys;
    for (const GameObject* object : ObjectRegistry::Global().Snapshot())
        keys.emplace_back(object->GetId(), object->GetRole() ? object->GetRole()->id : -1, object->Side());
    return keys;
}

std::vector<ObjectKey> Replicas()
{
    std::vector<ObjectKey> keys;
    for (const WorldObject* object : WorldObjectTable::Snapshot())
        keys.emplace_back(object->GetId(), object->GetRole() ? object->GetRole()->id : -1, object->Side());
    return keys;
}

class SavedLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = TREVOK_SAMPLE_DATA_DIR;
        if (!fs::exists(root_ / "scripts" / "training_level.tvs"))
            GTEST_SKIP() << "sample data not generated";
        dir_ = fs::temp_directory_path() / ("saved_level_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            savedXdg_ = old;
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        ASSERT_TRUE(script::LoadDataDirectories(root_));
        RoleTable::Install();
        Session::SetHooks({});
        Session::DataRoot() = root_;
        Session::Names() = {"training_level.tvs", "training_level.tcs"};
        SavedGame::GetHooks() = {};
        SavedGame::InstallLevelSections();
        SavedGame::GetHooks().enterBriefing = [this](int32_t) {
            ++briefings_;
            SetAppState(AppState::Briefing);
        };
        SaveScreen::GetHooks().show = [this](const std::string& text) { shown_.push_back(text); };
        ASSERT_TRUE(StartSession(true)) << Session::LastError();
        SetAppState(AppState::Playing);
    }
    void TearDown() override
    {
        support::EndLevelSession();
        script::RecordTables::Global().SetRoleFiler(nullptr);
        SavedGame::GetHooks() = {};
        SaveScreen::GetHooks() = {};
        Session::Names() = {};
        Session::DataRoot().clear();
        SetAppState(AppState::None);
        if (savedXdg_)
            setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
        else if (!dir_.empty())
            unsetenv("XDG_DATA_HOME");
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    static bool LoadThroughTheScreen(const char* typed)
    {
        SaveScreen::Name().Set(typed);
        return SaveScreen::Load();
    }

    // A full save of the running level, loaded through the screen, puts every
    // object back once under its stored id, and a save of that load does too.
    void ExpectAFullLoadPlaysOnInTheLevelLoadedAgain(const char* script)
    {
        const auto objects = ServerObjects();
        const auto replicas = Replicas();
        ASSERT_FALSE(objects.empty());
        ASSERT_TRUE(SaveGame("walk.sav", 1));

        ASSERT_TRUE(LoadThroughTheScreen("walk")) << (shown_.empty() ? "" : shown_.back());
        EXPECT_TRUE(shown_.empty());
        ASSERT_NE(Level::Current(), nullptr) << "the saved level is loaded again";
        EXPECT_TRUE(Session::IsLevelLoaded());
        EXPECT_EQ(Session::Names().script, script);
        EXPECT_TRUE(Session::IsStarted());
        EXPECT_EQ(CurrentAppState(), AppState::LevelStarted) << "the level starts to play";
        EXPECT_EQ(briefings_, 0);
        // Every object once, under its stored id: the map placed none of its own.
        EXPECT_EQ(ServerObjects(), objects);
        EXPECT_EQ(Replicas(), replicas);
        EXPECT_NE(LevelStateBlock::Live().levelPhase, LevelStateBlock::kPhaseLoading);

        // And again: a load from a loaded save leaves the same world.
        ASSERT_TRUE(SaveGame("again.sav", 1));
        ASSERT_TRUE(LoadThroughTheScreen("again"));
        EXPECT_EQ(ServerObjects(), objects);
        EXPECT_EQ(Replicas(), replicas);
    }

    fs::path root_, dir_;
    std::optional<std::string> savedXdg_;
    int briefings_ = 0;
    std::vector<std::string> shown_;
};

TEST_F(SavedLevel, AFullLoadPlaysOnInTheLevelLoadedAgain)
{
    ExpectAFullLoadPlaysOnInTheLevelLoadedAgain("training_level.tvs");
}

// The second mission, whose segmented creature drags five segments, loads
// the same way: the head drags the segments it was saved with.
TEST_F(SavedLevel, TheSecondMissionLoadsWholeToo)
{
    support::EndLevelSession();
    Session::Names() = {"level05.tvs", "level05.tcs"};
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    SetAppState(AppState::Playing);
    Client::ReceiveServerMessages();  // a frame: the creature's segments reach the client
    ExpectAFullLoadPlaysOnInTheLevelLoadedAgain("level05.tvs");
    // A frame: the replica of the head drags its five segments again.
    Client::ReceiveServerMessages();
    int heads = 0;
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        const auto* head = dynamic_cast<const TypedUnit12*>(object);
        if (!head)
            continue;
        ++heads;
        int links = 0;
        for (const WorldObject* s = head->Linked(); s && links < 10; ++links)
            s = dynamic_cast<const TypedUnit13*>(s) ? static_cast<const TypedUnit13*>(s)->Linked() : nullptr;
        EXPECT_EQ(links, 5);
    }
    EXPECT_EQ(heads, 1);
}

// The game time is the server clock's at saving; after the load both clocks
// go on from it, so orders and timed triggers keep their saved times.
TEST_F(SavedLevel, AFullSaveKeepsTheGameTimeAndTheClocksGoOnFromIt)
{
    constexpr float kSaved = 19.45f;
    AppTime::TicksPerSecond();  // the clock's rate, measured as the game's start-up does
    {
        GameState::Hold hold;
        Server::ServerClock().SetSeconds(kSaved);
    }
    ASSERT_TRUE(SaveGame("timed.sav", 1));
    auto bytes = SavedGame::ReadSave("timed.sav");
    ASSERT_TRUE(bytes);
    SavedGame::File file;
    ASSERT_TRUE(SavedGame::Parse(*bytes, file));
    ASSERT_TRUE(file.world);
    EXPECT_GE(file.world->gameTime, kSaved);

    {
        GameState::Hold hold;
        Server::ServerClock().SetSeconds(0.0f);
    }
    ASSERT_TRUE(LoadThroughTheScreen("timed")) << (shown_.empty() ? "" : shown_.back());
    float server = 0;
    {
        GameState::Hold hold;
        server = Server::ServerClock().Seconds();
    }
    EXPECT_GE(server, file.world->gameTime) << "the server clock restarted";
    EXPECT_GE(AppTime::GameSeconds(), file.world->gameTime) << "the client clock restarted";
}

TEST_F(SavedLevel, ALevelStartSaveLeadsThroughTheBriefingToTheLevel)
{
    const auto objects = ServerObjects();
    ASSERT_TRUE(SaveGame("start.sav", 0));
    ASSERT_TRUE(LoadThroughTheScreen("start"));
    EXPECT_EQ(briefings_, 1);
    EXPECT_EQ(CurrentAppState(), AppState::Briefing);
    EXPECT_FALSE(Session::IsStarted()) << "the briefing comes before the level";
    // What the briefing's end does: the level from its start, map objects and all.
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    ASSERT_NE(Level::Current(), nullptr);
    EXPECT_EQ(ServerObjects(), objects);
}

// The squad's equipment across a level start: the slot each item is worn
// in is recorded, and once the level loads again the unit wears it there,
// made again as its role makes it, its replica holding a copy that the
// equip message finds.
TEST_F(SavedLevel, TheSquadsItemsComeBackWornInTheirSlotsOnServerAndReplica)
{
    GameObject* leader = nullptr;
    {
        GameState::Hold hold;
        for (GameObject* object : ObjectRegistry::Global().Snapshot())
            if (object->GetRole() && object->GetRole()->identifier == "trevok")
                leader = object;
        ASSERT_NE(leader, nullptr);
        ASSERT_TRUE(leader->IsActor());
        script::Role* crate = RoleTable::Global().FindByName("crate");
        ASSERT_NE(crate, nullptr);
        const int32_t id = CarriedItemIds::Next();
        leader->GetInventory()->Add(ItemFromRole(crate->GetRating(), *crate, id));
        ASSERT_TRUE(static_cast<Actor*>(leader)->EquipItem(1, id, false));
        InventorySnapshot::Global().Take();
    }
    const auto& taken = InventorySnapshot::Global().Units();
    const auto unit = std::find_if(taken.begin(), taken.end(), [](const UnitItems& u) { return u.name == "trevok"; });
    ASSERT_NE(unit, taken.end());
    ASSERT_EQ(unit->items.size(), 1u);
    EXPECT_EQ(unit->items[0].slot, 1) << "the slot the item is worn in";

    ASSERT_TRUE(SaveGame("next.sav", 0));
    ASSERT_TRUE(LoadThroughTheScreen("next"));
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    Client::ReceiveServerMessages();  // a frame: the equip message reaches the replica
    GameState::Hold hold;
    const Actor* restored = nullptr;
    for (GameObject* object : ObjectRegistry::Global().Snapshot())
        if (object->GetRole() && object->GetRole()->identifier == "trevok")
            restored = static_cast<const Actor*>(object);
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->GetItemList().size(), 1u);
    EXPECT_EQ(restored->GetItemList()[0].slot, 1);
    const int32_t item = restored->GetItemList()[0].itemId;
    const CarriedItem* back = const_cast<Actor*>(restored)->GetInventory()->FindById(item);
    ASSERT_NE(back, nullptr);
    const script::Role* crate = RoleTable::Global().FindByName("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(back->kind, crate->GetRating()) << "the kind the role's items have";
    EXPECT_EQ(back->roleId, crate->id);
    const auto* replica = dynamic_cast<const MovingObject*>(WorldObjectTable::FindById(restored->GetId()));
    ASSERT_NE(replica, nullptr);
    ASSERT_NE(const_cast<MovingObject*>(replica)->GetInventory(), nullptr);
    EXPECT_NE(const_cast<MovingObject*>(replica)->GetInventory()->FindById(item), nullptr) << "the replica's copy";
    ASSERT_EQ(replica->GetItemList().size(), 1u);
    EXPECT_EQ(replica->GetItemList()[0].itemId, item);
    EXPECT_EQ(replica->GetItemList()[0].slot, 1);
    InventorySnapshot::Global().Clear();
}

// A state block of another build's size loads as far as it fits, and the
// player is told (text 268).
TEST_F(SavedLevel, AStateBlockOfAnotherSizeIsReportedAndLoads)
{
    std::vector<std::string> printed;
    Session::Hooks().print = [&](const std::string& text) { printed.push_back(text); };
    Session::Hooks().text = [](uint32_t id) { return "text " + std::to_string(id); };
    ASSERT_TRUE(SaveGame("short.sav", 0));
    const fs::path path = SavedGames::PathOf("short.sav");
    // The level-start save ends with u32 104 and the block: store 100 bytes of it.
    std::vector<char> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    const size_t sizeWord = bytes.size() - 108;
    ASSERT_EQ(bytes[sizeWord], 104);
    bytes[sizeWord] = 100;
    bytes.resize(bytes.size() - 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

    ASSERT_TRUE(LoadThroughTheScreen("short")) << (shown_.empty() ? "" : shown_.back());
    EXPECT_EQ(briefings_, 1);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "text 268"), 1);
    printed.clear();
    ASSERT_TRUE(SaveGame("whole.sav", 0));
    ASSERT_TRUE(LoadThroughTheScreen("whole"));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "text 268"), 0) << "a block of this build's size";
}

TEST_F(SavedLevel, ADamagedSaveLeavesTheRunningLevelAlone)
{
    const auto objects = ServerObjects();
    ASSERT_TRUE(SaveGame("whole.sav", 1));
    const fs::path path = SavedGames::PathOf("whole.sav");
    fs::resize_file(path, fs::file_size(path) - 3);
    const Level* level = Level::Current();
    EXPECT_FALSE(LoadThroughTheScreen("whole"));
    EXPECT_FALSE(shown_.empty()) << "the failure is shown";
    EXPECT_EQ(Level::Current(), level);
    EXPECT_EQ(ServerObjects(), objects);
    EXPECT_EQ(CurrentAppState(), AppState::Playing);
}

namespace {
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// A damaged quick save refused, by the quick-load key's call and by the
// load screen: the reason names the file and the place, and a file cut
// short says so where a bad value says which; the screen shows it, and it
// goes to standard error and the log. The running level goes on.
TEST_F(SavedLevel, ADamagedSaveIsNamedWithItsFault)
{
    ASSERT_TRUE(SavePlayedGame("quicksave.sav", nullptr));
    const fs::path path = SavedGames::PathOf("quicksave.sav");
    const std::string good = ReadAll(path);
    // Two names of 19 bytes with their NULs, each after its length: the
    // level-start flag is at 46.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string reason;
    } cases[] = {
        {"cut inside the level-start flag", [](std::string& b) { b.resize(48); },
         "quicksave.sav: offset 46: the file ends inside the level-start flag"},
        {"level-start flag 2", [](std::string& b) { b[46] = 2; },
         "quicksave.sav: offset 46: level-start flag 2 is not 0 or 1"},
        {"cut inside the level script name", [](std::string& b) { b.resize(10); },
         "quicksave.sav: offset 0: the file ends inside the level script name"},
        {"level script name without its NUL", [](std::string& b) { b[4 + 18] = 'x'; },
         "quicksave.sav: offset 0: level script name does not end at its NUL"},
        {"cut three bytes short", [](std::string& b) { b.resize(b.size() - 3); },
         "quicksave.sav: offset " + std::to_string(good.size() - 4) + ": the file ends inside the laser fence count"},
    };
    const auto objects = ServerObjects();
    const Level* level = Level::Current();
    LogFile::SetFolder(dir_.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::string error;
        EXPECT_FALSE(LoadSavedGame("quicksave.sav", &error));
        EXPECT_EQ(error, c.reason);
        shown_.clear();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadThroughTheScreen("quicksave"));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown_, std::vector<std::string>{c.reason});
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_NE(ReadAll(dir_ / LogFile::kName).find(c.reason), std::string::npos);
        EXPECT_EQ(Level::Current(), level);
        EXPECT_EQ(ServerObjects(), objects);
    }
    LogFile::SetFolder("");
}

// A save that names what the data cannot give (a level script or command
// file that is not there, a script without a map, a role the running level
// does not define) is refused by the quick-load key's call and by the load
// screen before the running level stops: the level plays on untouched.
TEST_F(SavedLevel, ASaveNamingWhatCannotBeLoadedIsRefusedWhileTheLevelPlays)
{
    ASSERT_TRUE(SavePlayedGame("quicksave.sav", nullptr));
    const fs::path path = SavedGames::PathOf("quicksave.sav");
    SavedGame::File good;
    ASSERT_TRUE(SavedGame::Parse(*SavedGame::ReadSave("quicksave.sav"), good));
    ASSERT_TRUE(good.world && !good.world->owners.empty());
    auto firstWithRole = [](std::vector<SavedGame::ObjectRecord>& records) -> SavedGame::ObjectRecord& {
        return *std::find_if(records.begin(), records.end(), [](const auto& r) { return r.roleId >= 0; });
    };
    constexpr int32_t kNoRole = 999999;
    const struct {
        const char* name;
        std::function<void(SavedGame::File&)> damage;
        std::string fragment;
    } cases[] = {
        {"level script name with a byte changed", [](auto& f) { f.levelScript = "trainin__level.tvs"; },
         "quicksave.sav: the level trainin__level.tvs cannot be loaded: "},
        {"no such level script", [](auto& f) { f.levelScript = "trainin__level.tvs"; },
         "trainin__level.tvs: no such level script in the scripts folder"},
        {"companion name with a byte changed", [](auto& f) { f.companion = "training_level.tc_"; },
         "training_level.tc_: no such command file in the scripts folder"},
        {"a script that holds no map", [](auto& f) { f.levelScript = "roles.tvs"; },
         "roles.tvs: the level script holds no map"},
        {"a server object of role 999999", [&](auto& f) { firstWithRole(f.world->serverObjects).roleId = kNoRole; },
         "has unknown role 999999"},
        {"a replica of role 999999", [&](auto& f) { firstWithRole(f.world->clientObjects).roleId = kNoRole; },
         "quicksave.sav: replica "},
        {"an item of role 999999",
         [](auto& f) {
             auto& item = f.world->owners[0].items.emplace_back();
             trevok::ByteWriter(std::span<uint8_t>(item).subspan(28)).I32(kNoRole);
         },
         "names unknown role 999999"},
    };
    const auto objects = ServerObjects();
    const auto replicas = Replicas();
    const Level* level = Level::Current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedGame::File bad = good;
        c.damage(bad);
        const std::vector<uint8_t> bytes = SavedGame::Write(bad);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string error;
        EXPECT_FALSE(LoadSavedGame("quicksave.sav", &error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        shown_.clear();
        EXPECT_FALSE(LoadThroughTheScreen("quicksave"));
        EXPECT_EQ(shown_, std::vector<std::string>{error});
        EXPECT_TRUE(Session::IsStarted());
        EXPECT_EQ(Level::Current(), level);
        EXPECT_EQ(Session::Names().script, "training_level.tvs");
        EXPECT_EQ(Session::Names().companion, "training_level.tcs");
        EXPECT_EQ(ServerObjects(), objects);
        EXPECT_EQ(Replicas(), replicas);
        EXPECT_EQ(CurrentAppState(), AppState::Playing);
    }
}

// The level's trigger, placed as its command file places it, is saved in the
// layout's field order: a reader built from the layout alone reads the
// quick save to its last byte and finds the trigger with its script.
TEST_F(SavedLevel, AQuickSaveHoldingTheLevelsTriggerReadsByTheLayout)
{
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    {
        GameState::Hold hold;
        LevelTrigger& trigger = *LevelTriggers::Add();
        trigger.kind_ = uint32_t(TriggerKind::Location);
        trigger.positions_[0] = {2.5f, 0, 7.5f};
        trigger.radiusSquared_ = 1.5f * 1.5f;
        trigger.script_ = "arrived.tcs";
    }
    ASSERT_TRUE(SavePlayedGame("quicksave.sav", nullptr));
    const std::string bytes = ReadAll(SavedGames::PathOf("quicksave.sav"));
    const size_t script = bytes.find(std::string("\x0c\0\0\0arrived.tcs", 15));
    ASSERT_NE(script, std::string::npos);
    const trevok::ByteReader image(std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + script - 88, 88));
    EXPECT_EQ(image.At(0).U32(), uint32_t(TriggerKind::Location));
    EXPECT_EQ(image.At(4).F32(), 2.5f);
    EXPECT_EQ(image.At(12).F32(), 7.5f);
    EXPECT_EQ(image.At(64).F32(), 2.25f);
    EXPECT_NE(image.At(84).U32(), 0u) << "the script word";
    const std::string command = "python3 " TREVOK_FIXTURES_DIR "/../session/saved_game_reader.py --check '" +
                                SavedGames::PathOf("quicksave.sav").string() + "'";
    FILE* reader = popen(command.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, reader) != nullptr;
    EXPECT_EQ(pclose(reader), 0) << line;
    EXPECT_TRUE(read);
    EXPECT_NE(std::string(line).find(", 1 triggers"), std::string::npos) << line;
}

// A save of the running level's objects that names another level, which
// does not define a role they have: only building that level finds it, so
// the load stops the running level and cannot build the saved one; the
// session ends and the player is taken to the menu with the reason (also on
// standard error and in the log); a save made then is refused and leaves the
// good one whole.
TEST_F(SavedLevel, ALoadWhoseLevelDoesNotLoadEndsInTheMenuAndNothingIsSavedOver)
{
    ASSERT_TRUE(SaveGame("good.sav", 1));
    const fs::path good = SavedGames::PathOf("good.sav");
    SavedGame::File other;
    ASSERT_TRUE(SavedGame::Parse(*SavedGame::ReadSave("good.sav"), other));
    other.levelScript = "level05.tvs";
    other.companion = "level05.tcs";
    SavedGame::ObjectRecord& first = other.world->serverObjects.front();
    first.roleId = 999999;
    const std::vector<uint8_t> bytes = SavedGame::Write(other);
    std::ofstream(SavedGames::PathOf("damaged.sav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string goodBytes = ReadAll(good);
    int menus = 0;
    Session::Hooks().levelFailed = [&] {
        ++menus;
        SetAppState(AppState::MainMenu);
    };
    LogFile::SetFolder(dir_.string());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadThroughTheScreen("damaged"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(Session::IsStarted());
    EXPECT_EQ(CurrentAppState(), AppState::MainMenu) << "never on to play without a level";
    const std::string reason = "damaged.sav: object " + std::to_string(first.objectId) + " has unknown role 999999";
    EXPECT_NE(errors.find(reason), std::string::npos) << errors;
    EXPECT_NE(ReadAll(dir_ / LogFile::kName).find(reason), std::string::npos);

    SaveScreen::Name().Set("good");
    EXPECT_FALSE(SaveScreen::Save());
    ASSERT_FALSE(shown_.empty());
    EXPECT_NE(shown_.back().find("Could not save the game \"good.sav\": "), std::string::npos) << shown_.back();
    EXPECT_NE(shown_.back().find("no level is loaded"), std::string::npos) << shown_.back();
    EXPECT_EQ(ReadAll(good), goodBytes);
    LogFile::SetFolder("");
}

// A save the disk cannot take (here the file-size limit) says why, on the
// console, standard error and in the log; the old save stays whole.
TEST_F(SavedLevel, ASaveThatCannotBeWrittenSaysWhy)
{
    ASSERT_TRUE(SaveGame("slot.sav", 1));
    const std::string before = ReadAll(SavedGames::PathOf("slot.sav"));
    LogFile::SetFolder(dir_.string());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const rlimit small{1024, old.rlim_max};
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    ::testing::internal::CaptureStderr();
    SaveScreen::Name().Set("slot");
    const bool saved = SaveScreen::Save();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    ASSERT_FALSE(shown_.empty());
    const std::string reason = std::strerror(EFBIG);
    EXPECT_NE(shown_.back().find("Could not save the game \"slot.sav\": "), std::string::npos) << shown_.back();
    EXPECT_NE(shown_.back().find(reason), std::string::npos) << shown_.back();
    EXPECT_NE(errors.find(reason), std::string::npos) << errors;
    EXPECT_NE(ReadAll(dir_ / LogFile::kName).find(reason), std::string::npos);
    EXPECT_EQ(ReadAll(SavedGames::PathOf("slot.sav")), before);
    LogFile::SetFolder("");
}

// The second level of a campaign starts with what the squad carried out of
// the first: the save, under an extension of any case, names that level and
// its items wait for the squad there.
TEST_F(SavedLevel, ACampaignSaveTakesTheSquadsItemsToTheNextLevel)
{
    const fs::path stored = root_ / "saves" / "Campaign 2.sAv";
    ASSERT_TRUE(fs::exists(stored));
    const fs::path path = SavedGames::PathOf("Campaign 2.sAv");
    fs::create_directories(path.parent_path());
    fs::copy_file(stored, path);
    ASSERT_TRUE(LoadThroughTheScreen("Campaign 2.sAv")) << (shown_.empty() ? "" : shown_.back());
    EXPECT_EQ(briefings_, 1);
    EXPECT_EQ(Session::Names().script, "mp_arena.tvs");
    const auto& units = InventorySnapshot::Global().Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].name, "Sarge");
    EXPECT_EQ(units[0].items.size(), 2u);
    ASSERT_EQ(units[1].items.size(), 1u);
    EXPECT_EQ(units[1].items[0].slot, 1);
    InventorySnapshot::Global().Clear();
}

} // namespace
