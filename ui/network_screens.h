// The front end's network screens (10 to 16): the player's name and the
// choice of where to look for games, a typed address, the games found, the
// set-up of a hosted game with its type and map, the map list, and the two
// lobbies (the host's, which starts the level, and a joined player's). The
// front end routes their choices here; the network work goes through
// services that tests replace. A search or a join runs while the menu goes
// on drawing; Back and Escape step back one screen, keeping the set-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FrontEnd {

enum NetworkScreen : int {
    kConnections = 10, kSessions = 11, kAddress = 12, kNetworkSetUp = 13, kMaps = 14, kHostLobby = 15, kPlayers = 16
};

// Texts of the network screens and their messages.
inline constexpr uint32_t kTextLocalNetwork = 203, kTextTypeAddress = 204, kTextAddress = 205, kTextSearch = 206,
                          kTextHostNew = 207, kTextHostGone = 209, kTextPlayerLeft = 210, kTextNoGames = 211,
                          kTextNotJoined = 212, kTextNotHosted = 213, kTextStartGame = 214, kTextYourName = 221,
                          kTextGameName = 222, kTextGameType = 223, kTextHost = 274, kTextMap = 278,
                          kTextPlayers = 295, kTextSearchAgain = 9066, kTextNameFirst = 9080,
                          kTextGameNameFirst = 9081, kTextNameTaken = 9082, kTextInProgress = 9083,
                          kTextInProgressRow = 9084, kTextFull = 9085, kTextJoining = 9086,
                          kTextJoinCancelled = 9087, kTextNotStarted = 9088;
// A join still waiting this long says that Escape cancels it.
inline constexpr double kJoiningNoticeSeconds = 0.5;

// A multiplayer map: the text that names it, its scripts' stem and the game
// type it is played in.
struct MultiplayerMap {
    uint32_t nameText;
    const char* stem;
    uint32_t gameType;
};
inline constexpr uint32_t kGameCaptureTheFlag = 5, kGameFreeForAll = 2, kGameTeams = 4;
inline constexpr MultiplayerMap kMultiplayerMaps[] = {
    {296, "mplay_tf_oilrig01", kGameCaptureTheFlag}, {297, "maze", kGameFreeForAll},
    {298, "prison_mplay", kGameTeams},               {299, "mplay_zorro", kGameCaptureTheFlag},
    {300, "mplay_atlantic", kGameCaptureTheFlag},    {301, "mplay_carpark", kGameTeams},
    {302, "mplay_bombsite", kGameTeams},             {303, "mplay_dockyard", kGameCaptureTheFlag},
    {304, "mplay_blotmaze", kGameFreeForAll},        {305, "mplay_mountain", kGameFreeForAll},
    {306, "mplay_canyon", kGameFreeForAll},          {307, "mplay_warehouse", kGameTeams},
};
// The game types a host chooses from, in the set-up's order, with their names.
struct GameTypeName {
    uint32_t gameType, text;
};
inline constexpr GameTypeName kGameTypes[] = {
    {kGameCaptureTheFlag, 327}, {kGameFreeForAll, 329}, {kGameTeams, 294}};

struct SessionListing {
    std::string name;
    uint32_t players = 0;
    uint32_t maxPlayers = 0;  // 0: no limit known
    bool inProgress = false;  // started: it takes nobody new
};

// How a join stands, and why one failed.
enum class JoinState { kWaiting, kJoined, kInProgress, kFull, kNameTaken, kFailed };

// What the network screens keep between runs (the registry's values).
struct NetworkSettings {
    std::string address;  // "MP IP Addr"
    std::string session;  // "MP Session"
    std::string player;   // the multiplayer name
    uint32_t gameType = kGameCaptureTheFlag; // "MP Game Type"
};

// The network work behind the screens; the defaults are the real ones.
struct NetworkServices {
    // Starts looking for games: the local network's broadcast for "", else
    // at one address ("host" or "host:port"). False when it could not start.
    std::function<bool(const std::string& address)> search;
    // Each frame while a search runs: true while it still listens. Unset:
    // a search is over once started.
    std::function<bool()> searching;
    std::function<std::vector<SessionListing>()> sessions;  // what the last search found
    // Starts joining game `index` of the list as `player`; false when it
    // could not start. `joining` then tells each frame how it stands
    // (unset: joined at once).
    std::function<bool(size_t index, const std::string& player)> join;
    std::function<JoinState()> joining;
    std::function<void()> cancel; // gives up a search or a join still waiting
    std::function<bool(const std::string& session, const std::string& player)> host;
    std::function<std::vector<std::string>()> players;     // read afresh
    // The host's start: the session is closed to newcomers and every player
    // told the level and its side.
    std::function<bool(uint32_t gameType, const std::string& level, const std::string& companion)> startLevel;
    std::function<bool()> lost;   // a joined game whose host went away
    std::function<void()> leave;  // leaves any game, hosted or joined, and the network
    // Leaves the hosted or joined game; the games found stay listed. Unset:
    // `leave` serves.
    std::function<void()> closeGame;
    std::function<bool(const std::string& script)> mapExists;
    std::function<NetworkSettings()> loadSettings;
    std::function<void(const NetworkSettings&)> saveSettings;
};
NetworkServices& GetNetworkServices();
void ResetNetworkServices();

namespace NetworkScreens {
// The fixed rows, once the string table is loaded.
void Build();
// Main-menu item 1: screen 10 with the player's name.
void Open();
// Acts on item `index` of network screen `screen`.
void Choose(int screen, int index);
// Back (the button or Escape) from a network screen: a search or join still
// waiting is given up; else the screen the player came from, with what was
// typed and chosen; a lobby leaves its game, the connections the network.
void Back(int screen);
// Per menu frame on a network screen: the lobby's players and a host gone.
void Frame(int64_t now);
// Leaves any game the screens opened (Escape, the program leaving the menu).
void LeaveGame();
// The maps of `gameType` the data holds.
std::vector<const MultiplayerMap*> MapsFor(uint32_t gameType);
// The chosen game type and map (null when the data holds none).
uint32_t ChosenGameType();
const MultiplayerMap* ChosenMap();
} // namespace NetworkScreens

// In play: a joined game whose host went away ends for the main menu with a
// message; the players who left are named on the console.
bool LeaveLostGame();
void TellPlayersLeft(const std::vector<uint32_t>& ids);

} // namespace FrontEnd
