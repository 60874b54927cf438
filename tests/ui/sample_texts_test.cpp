// Every text the game shows by its number is in the sample's string table
// ("tvres.dll" as the generator writes it): a missing one shows as nothing
// (an empty notice, a nameless menu row, a silent refusal).
#include "app/string_table.h"
#include "objects/actor.h"
#include "objects/unit.h"
#include "platform/resources.h"
#include "session/level_session.h"
#include "ui/front_end.h"
#include "ui/key_config.h"
#include "ui/menu_items.h"
#include "ui/network_screens.h"
#include "ui/unit_keys.h"
#include "ui/wheel.h"
#include "world/map_build.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Pairs a text number with a label for where the code uses it; the label only feeds the failure
// report, so a gap prints as "id (where)".
struct Used {
    uint32_t id;
    const char* where;
};

// The texts the code names by number, where it keeps them. Those in a
// header are taken from there; the rest are written as the code writes them.
const Used kUsed[] = {
    // The front end: menu rows, titles, choices and messages.
    {228, "main menu row 1"}, {229, "main menu row 2"}, {230, "main menu row 3"}, {231, "main menu row 4"},
    {232, "single player row 1"}, {233, "single player row 2"}, {238, "options row 1"}, {239, "options row 2"},
    {240, "options row 3"}, {241, "options row 4"}, {242, "options row 5"}, {243, "start screen title"},
    {244, "start screen row"}, {251, "main menu title"}, {252, "options title"}, {253, "display modes title"},
    {254, "display devices title"}, {255, "missions title"}, {256, "key bindings title"},
    {257, "game options title"}, {258, "single player title"}, {259, "connections title"},
    {260, "sessions title"}, {261, "address title"}, {262, "network game title"}, {264, "lobby title"},
    {208, "players title"}, {265, "3-D options title"}, {275, "mode confirmation title"},
    {276, "mode confirmation row"}, {280, "saved games title"}, {277, "camera speed"}, {281, "box selection"},
    {290, "mouse buttons"}, {6090, "invert mouse"}, {247, "display switch 1"}, {248, "display switch 2"},
    {249, "display switch 3"}, {250, "display switch 4"}, {6085, "shadows"}, {6086, "textures"},
    {6087, "colour depth"}, {7062, "16 bits"}, {7063, "24 bits"}, {7064, "32 bits"}, {7071, "slow"},
    {7072, "medium"}, {7073, "fast"}, {7078, "low"}, {7079, "high"}, {7080, "highest"}, {7083, "lowest"},
    {7084, "middle button drags"}, {7085, "right button drags"}, {MenuItem::kOnTextId, "on"},
    {MenuItem::kOffTextId, "off"}, {FrontEnd::kTextDuplicateKey, "key already bound"},
    {FrontEnd::kTextSpace, "the space key"}, {FrontEnd::kTextPlayerName, "the default player name"},
    {FrontEnd::kTextSessionName, "the default game name"}, {FrontEnd::kTextFirstMission, "first mission"},
    {FrontEnd::kTextSecondMission, "second mission"}, {7000, "key Up"}, {7001, "key Down"},
    {7002, "key Left"}, {7003, "key Right"}, {7017, "mission added"},
    // The network screens and what a networked game tells the player.
    {FrontEnd::kTextLocalNetwork, "local network"}, {FrontEnd::kTextTypeAddress, "type an address"},
    {FrontEnd::kTextAddress, "address"}, {FrontEnd::kTextSearch, "search"}, {FrontEnd::kTextHostNew, "host"},
    {FrontEnd::kTextHostGone, "host gone"}, {FrontEnd::kTextPlayerLeft, "player left"},
    {FrontEnd::kTextNoGames, "no game found"}, {FrontEnd::kTextNotJoined, "not joined"},
    {FrontEnd::kTextNotHosted, "not hosted"}, {FrontEnd::kTextStartGame, "start the game"},
    {FrontEnd::kTextYourName, "your name"}, {FrontEnd::kTextGameName, "game name"},
    {FrontEnd::kTextGameType, "game type"}, {FrontEnd::kTextHost, "host the game"}, {FrontEnd::kTextMap, "map"},
    {FrontEnd::kTextPlayers, "players"}, {FrontEnd::kTextSearchAgain, "search again"},
    {282, "own flag captured"}, {283, "another side's flag captured"},
    // The in-game menus and screens.
    {227, "no restart in a multiplayer game"}, {7065, "save game"}, {7066, "load game"},
    {7067, "restart level"}, {7068, "leave level"}, {7069, "saved game's level"}, {7070, "saved at"},
    {7077, "back to the game"}, {6088, "quick save failed"}, {6089, "quick load failed"},
    {268, "saved game of another build"},
    // The level load.
    {Session::kTextPreparing, "preparing"}, {Session::kTextSounds, "sounds"}, {Session::kTextLevel, "level"},
    {Session::kTextTextures, "textures"}, {Session::kTextShadows, "shadows"},
    {Session::kTextWaiting, "waiting for players"}, {Session::kTextNoClient, "server only"},
    {LevelServices::kLoadingText, "loading level"}, {1001, "first loading hint"},
    // Units, items and their refusals.
    {Unit::kTextNextStack, "next stack"}, {Unit::kTextNoAmmunition, "no ammunition"},
    {Unit::kTextDisguiseLost, "disguise lost"}, {kTextRoleLimit, "role limit"},
    {kTextCloakWhileAttacking, "cloak while attacking"}, {7075, "ammunition for"}, {291, "remote mine"},
    {Selection::kNoAmmoText, "nothing to load"}, {Selection::kNoWeaponText, "no such weapon"},
    // Objectives: the completed notices.
    {9067, "objective completed"}, {9068, "objective failed"}, {9069, "objectives completed"},
    // The status window and the window.
    {7035, "unnamed role"}, {7040, "WATCH"}, {7041, "GENERAL"}, {7042, "STATUS"}, {7044, "watching"},
    {StringTable::kWindowTitle, "window title"}, {StringTable::kWindowClass, "window class"},
};

// Before each test, fills the global string table from the generated sample library, and empties
// it after. If the environment variable is unset or the directory lacks the file, the test is
// skipped rather than failed, so runs without generated data stay green.
class SampleTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both a null variable and a directory without the library lead to the same skip.
        const char* data = std::getenv("TREVOK_SAMPLE_DATA");
        if (!data || !std::filesystem::exists(std::filesystem::path(data) / "tvres.dll"))
            GTEST_SKIP() << "sample data not generated";
        // Open gives an optional, so the ASSERT_TRUE below checks that it holds a library before
        // it is dereferenced for Load.
        library_ = platform::ResourceLibrary::Open(std::filesystem::path(data) / "tvres.dll", nullptr);
        ASSERT_TRUE(library_);
        // Emptying the table before loading means lookups see only what this load puts in, so a
        // text left from an earlier load cannot answer for one the sample lacks.
        StringTable::Global().Free();
        // Only ids from kFirstId to kLastId are asked for, so a used id outside that range would
        // come back missing here.
        StringTable::Global().Load(*library_, StringTable::kFirstId, StringTable::kLastId);
    }
    // Without this, the sample's texts would stay in the process-wide table for whatever test runs
    // next.
    void TearDown() override { StringTable::Global().Free(); }

    // A text counts as present only when Find gives a non-null pointer to a non-empty string; an
    // empty entry fails just like an absent one, because either would show as nothing on screen.
    static bool Has(uint32_t id)
    {
        const char* text = StringTable::Global().Find(id);
        return text && *text;
    }

    // Kept for the fixture's lifetime and empty until SetUp opens the library.
    std::optional<platform::ResourceLibrary> library_;
};

// Every entry of kUsed is checked and each gap is collected rather than stopping at the first, so
// one run lists all missing texts, e.g. "7017 (mission added)".
TEST_F(SampleTexts, EveryTextTheCodeNamesIsThere)
{
    std::vector<std::string> missing;
    for (const Used& used : kUsed)
        if (!Has(used.id))
            missing.push_back(std::to_string(used.id) + " (" + used.where + ")");
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The code's own tables of text numbers, read where they are kept.
TEST_F(SampleTexts, EveryTextOfTheCodesTablesIsThere)
{
    // These ids come from the code's own arrays rather than from a copy here, so an entry added to
    // one of those arrays is checked without editing this test.
    std::vector<uint32_t> missing;
    const auto need = [&missing](uint32_t id) {
        if (!Has(id))
            missing.push_back(id);
    };
    for (const FrontEnd::GameTypeName& type : FrontEnd::kGameTypes)
        need(type.text);
    for (const FrontEnd::MultiplayerMap& map : FrontEnd::kMultiplayerMaps)
        need(map.nameText);
    // The wheel arrays hold int, so each id is cast to the unsigned type Has takes.
    for (int id : CommandWheel::kMainLabels)
        need(uint32_t(id));
    for (int id : CommandWheel::kStandingLabels)
        need(uint32_t(id));
    // The table-driven ids are reported as one list before the key bindings are checked, keeping
    // the two kinds of failure apart.
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);

    // Key bindings are checked through their names rather than by number: after Init, each binding
    // from 0 up to kCount - 1 must give a non-empty name, and a failure names the binding's index.
    KeyBindings::Init();
    for (int binding = 0; binding < KeyBindings::kCount; ++binding)
        EXPECT_FALSE(KeyBindings::Name(binding).empty()) << "key binding " << binding;
}

} // namespace
