/*
 * Runs the multiplayer menu screens: name and address entry, searching for games, the list of
 * games found, joining, game set-up, hosting and the two lobbies. All network work goes through
 * the NetworkServices callback table g_net, which by default wraps the Network layer and can be
 * replaced through GetNetworkServices. Searches and joins take more than one call: Search and Join
 * set g_waiting, and Frame polls CheckWaiting until an outcome arrives, while another choice or
 * Back gives the wait up. Settings are read from the registry once after each Build and written
 * back before searches, before hosting and after a successful join.
 */
#include "ui/network_screens.h"

#include "app/app_time.h"
#include "app/directories.h"
#include "app/registry_config.h"
#include "app/string_table.h"
#include "console/text_console.h"
#include "session/direct_play.h"
#include "session/level_session.h"
#include "session/level_start.h"
#include "session/network.h"
#include "ui/front_end.h"

#include <algorithm>

namespace FrontEnd {
namespace {

// Lobbies refill their player rows at most twice a second.
constexpr double kPlayerRefreshSeconds = 0.5;

// What the screens wait for while the menu goes on.
enum class Waiting { kNothing, kSearch, kJoin };

// The real join under way: the game of the list and the name asked for.
struct RealJoin {
    // Position in the Network layer's session list.
    size_t index = 0;
    std::string player;
    // Set once the session join completes; from then each step only asks for the local player.
    bool connected = false;
};

// Game thread only, for the whole run.
NetworkServices RealNetworkServices();
RealJoin g_realJoin;
Waiting g_waiting = Waiting::kNothing;
// Set by Search: whether the session list screen opens when the search ends.
bool g_openListWhenFound = false;
int64_t g_joinStarted = 0;
// Keeps the joining notice to one printing per join.
bool g_joiningSaid = false;
// Initialised from the real services declared above; GetNetworkServices lets callers swap single
// entries.
NetworkServices g_net = RealNetworkServices();
NetworkSettings g_settings;
// Cleared by Build so the next Open reads the registry again.
bool g_settingsLoaded = false;
uint32_t g_gameType = kGameCaptureTheFlag;
const MultiplayerMap* g_map = nullptr;
std::string g_searched;  // where the games listed were looked for
// The names last put on a lobby screen; FillPlayers compares against them to skip needless
// rebuilds.
std::vector<std::string> g_shownPlayers;
// Real-time tick at which the next lobby refresh is due.
int64_t g_nextRefresh = 0;

const char* Text(uint32_t id)
{
    // A missing string gives an empty text, so callers always get a valid C string.
    const char* text = StringTable::Global().Find(id);
    return text ? text : "";
}

void Say(uint32_t id) { TextConsole::Print(Text(id)); }

// ---- The real network ----------------------------------------------------------

bool Connect(const std::string& address)
{
    // Uses the first connection the layer enumerates; an empty address passes no address at all.
    if (!Network::Create() || !Network::EnumConnections())
        return false;
    TcpIpAddress where;
    where.SetHost(address);
    return Network::InitializeConnection(Network::Connection(0), address.empty() ? nullptr : &where);
}

JoinState JoinFailure()
{
    switch (Network::LastFailure()) {
    case DirectPlayCode::kInProgress: return JoinState::kInProgress;
    case DirectPlayCode::kSessionFull: return JoinState::kFull;
    case DirectPlayCode::kNameTaken: return JoinState::kNameTaken;
    default: return JoinState::kFailed;
    }
}

// One step of the real join: the connection first, then the player.
JoinState StepRealJoin()
{
    // An index past the session list leaves session null, so the step fails as kFailed. Until
    // connected each call advances the session join, and the call in which it completes goes
    // straight on to create the local player. Any outcome but waiting or done closes the session.
    NetworkSession* session = g_realJoin.index < Network::SessionCount() ? Network::Session(uint32_t(g_realJoin.index))
                                                                        : nullptr;
    Network::Step step = Network::Step::kFailed;
    if (session && !g_realJoin.connected) {
        step = session->Join();
        g_realJoin.connected = step == Network::Step::kDone;
    }
    if (g_realJoin.connected)
        step = Network::CreateLocalPlayer(g_realJoin.player.c_str());
    if (step == Network::Step::kWaiting)
        return JoinState::kWaiting;
    if (step == Network::Step::kDone)
        return JoinState::kJoined;
    const JoinState failure = session ? JoinFailure() : JoinState::kFailed;
    Network::CloseSession();
    return failure;
}

NetworkServices RealNetworkServices()
{
    NetworkServices s;
    s.search = [](const std::string& address) {
        // Stops any earlier search before connecting and enumerating.
        Network::StopSearch();
        return Connect(address) && Network::EnumSessions();
    };
    // True only while the search runs both before and after one more enumeration, and false when
    // that enumeration fails.
    s.searching = [] { return Network::Searching() && Network::EnumSessions() && Network::Searching(); };
    s.sessions = [] {
        std::vector<SessionListing> listed;
        for (uint32_t i = 0; i < Network::SessionCount(); ++i) {
            const NetworkSession& found = *Network::Session(i);
            listed.push_back({found.name, found.currentPlayers, found.maxPlayers, found.InProgress()});
        }
        return listed;
    };
    s.join = [](size_t index, const std::string& player) {
        // Only records the target; the work happens in the joining polls, and an index past the
        // list is refused here.
        g_realJoin = {index, player, false};
        return index < Network::SessionCount();
    };
    s.joining = StepRealJoin;
    s.cancel = [] {
        Network::StopSearch();
        Network::CloseSession();
    };
    s.host = [](const std::string& session, const std::string& player) {
        // Hosting needs no address: the game is found where it runs.
        if (Connect("") && Network::HostSession(session.c_str()) &&
            Network::CreateLocalPlayer(player.c_str()) == Network::Step::kDone)
            return true;
        // The local player must be created at once: a still-waiting step counts as failure and
        // closes the session.
        Network::CloseSession();
        return false;
    };
    s.players = [] {
        std::vector<std::string> names;
        // No names at all when the player enumeration fails.
        if (Network::EnumPlayers())
            for (uint32_t i = 0; i < Network::PlayerCount(); ++i)
                names.push_back(Network::Player(i)->name);
        return names;
    };
    s.startLevel = Server::StartTogether;
    s.lost = [] { return Network::SessionLost(); };
    s.leave = [] {
        if (Network::IsActive())
            Network::Shutdown();
    };
    s.closeGame = [] { Network::CloseSession(); };
    s.mapExists = [](const std::string& script) {
        return app::DataDirectories::Global().Resolve(app::kScriptsDirectory, script).has_value();
    };
    s.loadSettings = [] {
        NetworkSettings settings;
        // Each registry value replaces the default only when present; the game type uses
        // kMissingNumber to mark an absent value.
        if (const char* address = Registry::GetString(Registry::kMpIpAddr))
            settings.address = address;
        if (const char* session = Registry::GetString(Registry::kMpSession))
            settings.session = session;
        if (const char* player = Registry::GetString(Registry::kMpPlayerName))
            settings.player = player;
        if (const uint32_t type = Registry::GetDword(Registry::kMpGameType); type != Registry::kMissingNumber)
            settings.gameType = type;
        return settings;
    };
    s.saveSettings = [](const NetworkSettings& settings) {
        Registry::SetString(Registry::kMpIpAddr, settings.address.c_str());
        Registry::SetString(Registry::kMpSession, settings.session.c_str());
        Registry::SetString(Registry::kMpPlayerName, settings.player.c_str());
        Registry::SetDword(Registry::kMpGameType, settings.gameType);
    };
    return s;
}

// ---- Rows ------------------------------------------------------------------------

MenuItem& AddRow(ScreenState& screen, uint32_t text, std::string value)
{
    // The label is borrowed from the string table and the value owned by the row; the row number
    // is the count before it, so rows are numbered in the order added.
    return screen.items.Append(
        MenuItem::MakeTextWithValue(MenuText::Borrowed(Text(text)), MenuText::Owned(std::move(value)),
                                    screen.items.Count(), MenuItem::kTextWithValue));
}

// Rows filled anew type themselves out from now.
void RevealAll(ScreenState& screen)
{
    // All rows share one start time, so the screen types out together.
    for (int32_t i = 0; i < screen.items.Count(); ++i)
        screen.items.At(i)->RestartReveal(AppTime::RealNow());
}

void SetValue(int screen, int index, std::string value)
{
    // An index with no row is ignored; the row is laid out again to fit its new value.
    if (MenuItem* item = ScreenAt(screen).items.At(index)) {
        item->valueText = MenuText::Owned(std::move(value));
        item->Layout();
    }
}

void LoadSettings()
{
    // Runs once per Build, so coming back to the screens keeps edits made since.
    if (g_settingsLoaded)
        return;
    g_settingsLoaded = true;
    if (g_net.loadSettings)
        g_settings = g_net.loadSettings();
    g_gameType = g_settings.gameType;
    // Stored names are cut to kMaxNameBytes; an empty stored name keeps the one already in the
    // state.
    if (!g_settings.session.empty())
        CurrentState().sessionName = g_settings.session.substr(0, Network::kMaxNameBytes);
    if (!g_settings.player.empty())
        CurrentState().playerName = g_settings.player.substr(0, Network::kMaxNameBytes);
}

void SaveSettings()
{
    // The address is not copied from the state: it lives in g_settings and is edited there
    // directly.
    g_settings.session = CurrentState().sessionName;
    g_settings.player = CurrentState().playerName;
    g_settings.gameType = g_gameType;
    if (g_net.saveSettings)
        g_net.saveSettings(g_settings);
}

const char* GameTypeText(uint32_t gameType)
{
    for (const GameTypeName& type : kGameTypes)
        if (type.gameType == gameType)
            return Text(type.text);
    return "";
}

// A game type with maps in the data, the asked one when it has some.
void ChooseGameType(uint32_t asked)
{
    // If the asked type has no maps, the first type in kGameTypes that has any is taken; if none
    // has, the asked type stays and g_map ends null. The current map is kept only while it is
    // still listed for the type, else the first map is chosen.
    g_gameType = asked;
    if (NetworkScreens::MapsFor(asked).empty())
        for (const GameTypeName& type : kGameTypes)
            if (!NetworkScreens::MapsFor(type.gameType).empty()) {
                g_gameType = type.gameType;
                break;
            }
    const auto maps = NetworkScreens::MapsFor(g_gameType);
    if (!g_map || g_map->gameType != g_gameType || std::ranges::find(maps, g_map) == maps.end())
        g_map = maps.empty() ? nullptr : maps.front();
}

void StepGameType()
{
    const auto at = std::ranges::find_if(kGameTypes, [](const GameTypeName& t) { return t.gameType == g_gameType; });
    // The walk starts after the current type's position (index 0 when absent) and wraps; the last
    // step reaches the current type again, keeping it when it alone has maps. With three types and
    // the current at 2, the order tried is 0, 1, 2.
    const size_t start = at == std::end(kGameTypes) ? 0 : size_t(at - std::begin(kGameTypes));
    for (size_t step = 1; step <= std::size(kGameTypes); ++step) {
        const uint32_t next = kGameTypes[(start + step) % std::size(kGameTypes)].gameType;
        if (!NetworkScreens::MapsFor(next).empty()) {
            g_gameType = next;
            break;
        }
    }
    // Clearing the map makes ChooseGameType pick the first map of the new type.
    g_map = nullptr;
    ChooseGameType(g_gameType);
}

void ShowSetUp()
{
    SetValue(kNetworkSetUp, 0, CurrentState().sessionName);
    SetValue(kNetworkSetUp, 1, GameTypeText(g_gameType));
    SetValue(kNetworkSetUp, 2, g_map ? Text(g_map->nameText) : "");
}

// The lobby's players, the host's start row first.
void FillPlayers(int screen, bool always)
{
    std::vector<std::string> names = g_net.players ? g_net.players() : std::vector<std::string>{};
    // Unless forced, an unchanged list leaves the rows alone, so they do not restart their
    // type-out on every refresh.
    if (!always && names == g_shownPlayers)
        return;
    g_shownPlayers = std::move(names);
    ScreenState& lobby = ScreenAt(screen);
    lobby.ClearItems();
    // The host lobby's row 0 is the start row, which Choose sends to StartLevel; the player names
    // follow it.
    if (screen == kHostLobby)
        lobby.items.AddText(Text(kTextStartGame));
    for (const std::string& name : g_shownPlayers)
        lobby.items.AddOwnedText(name);
    RevealAll(lobby);
}

void OpenLobby(int screen)
{
    GoToScreen(screen, true);
    FillPlayers(screen, true);
    // The first refresh falls half a second after opening: 500 ticks at 1000 ticks a second.
    g_nextRefresh = AppTime::RealNow() + int64_t(kPlayerRefreshSeconds * double(AppTime::TicksPerSecond()));
}

void FillSessions()
{
    ScreenState& screen = ScreenAt(kSessions);
    screen.ClearItems();
    // The two fixed rows put game i at row i+2, which Choose turns back with index-2.
    AddRow(screen, kTextHostNew, "");
    AddRow(screen, kTextSearchAgain, "");
    const std::vector<SessionListing> found = g_net.sessions ? g_net.sessions() : std::vector<SessionListing>{};
    for (const SessionListing& session : found) {
        // A game in progress shows that text instead of its player count.
        const std::string players = session.inProgress ? Text(kTextInProgressRow)
                                                       : std::to_string(session.players) + " " + Text(kTextPlayers);
        screen.items.Append(MenuItem::MakeTextWithValue(MenuText::Owned(session.name), MenuText::Owned(players),
                                                        screen.items.Count(), MenuItem::kTextWithValue));
    }
    RevealAll(screen);
    if (found.empty())
        Say(kTextNoGames);
}

// True for an empty name or one of spaces only.
bool Blank(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

// A search or a join that has come to its end acts on its outcome.
void CheckWaiting()
{
    if (g_waiting == Waiting::kSearch) {
        // A search still running leaves everything as it is until a later frame.
        if (g_net.searching && g_net.searching())
            return;
        g_waiting = Waiting::kNothing;
        if (g_openListWhenFound)
            GoToScreen(kSessions, true);
        FillSessions();
    } else if (g_waiting == Waiting::kJoin) {
        // Without a joining callback the join counts as done at once.
        const JoinState state = g_net.joining ? g_net.joining() : JoinState::kJoined;
        if (state == JoinState::kWaiting) {
            const int64_t notice = int64_t(kJoiningNoticeSeconds * double(AppTime::TicksPerSecond()));
            // The joining notice appears once the join has waited kJoiningNoticeSeconds.
            if (!g_joiningSaid && AppTime::RealNow() - g_joinStarted >= notice) {
                g_joiningSaid = true;
                Say(kTextJoining);
            }
            return;
        }
        g_waiting = Waiting::kNothing;
        switch (state) {
        case JoinState::kJoined:
            // Settings are saved only on success, then the player lobby opens.
            SaveSettings();
            OpenLobby(kPlayers);
            return;
        case JoinState::kInProgress: Say(kTextInProgress); break;
        case JoinState::kFull: Say(kTextFull); break;
        case JoinState::kNameTaken: Say(kTextNameTaken); break;
        default: Say(kTextNotJoined); break;
        }
        // Each failure leaves its message and a refreshed list to try again from.
        FillSessions();
    }
}

void CancelWaiting()
{
    const Waiting was = g_waiting;
    g_waiting = Waiting::kNothing;
    if (g_net.cancel)
        g_net.cancel();
    // Only a cancelled join is announced.
    if (was == Waiting::kJoin)
        Say(kTextJoinCancelled);
}

// Searches where the player asked and lists what answered on screen 11
// once the search is over.
void Search(const std::string& address, bool openList)
{
    SaveSettings();
    g_searched = address;
    if (!g_net.search || !g_net.search(address)) {
        Say(kTextNoGames);
        return;
    }
    g_waiting = Waiting::kSearch;
    g_openListWhenFound = openList;
    // Checked at once, so a search that is already over lists its games without waiting for a
    // frame.
    CheckWaiting();
}

void Host()
{
    State& state = CurrentState();
    // Both names must hold more than spaces, and a map must be chosen, before hosting is tried;
    // the map itself is used later, by StartLevel.
    if (Blank(state.playerName)) {
        Say(kTextNameFirst);
        return;
    }
    if (Blank(state.sessionName)) {
        Say(kTextGameNameFirst);
        return;
    }
    SaveSettings();
    if (!g_map || !g_net.host || !g_net.host(state.sessionName, state.playerName)) {
        Say(kTextNotHosted);
        return;
    }
    OpenLobby(kHostLobby);
}

void Join(size_t index)
{
    if (Blank(CurrentState().playerName)) {
        Say(kTextNameFirst);
        return;
    }
    // A game found started, or full, is not asked at all.
    const std::vector<SessionListing> found = g_net.sessions ? g_net.sessions() : std::vector<SessionListing>{};
    if (index < found.size() && found[index].inProgress) {
        Say(kTextInProgress);
        return;
    }
    // A maxPlayers of 0 skips the full check, while 4 players of 4 counts as full. An index past
    // the fresh list skips both checks and is left to the join callback.
    if (index < found.size() && found[index].maxPlayers != 0 && found[index].players >= found[index].maxPlayers) {
        Say(kTextFull);
        return;
    }
    if (!g_net.join || !g_net.join(index, CurrentState().playerName)) {
        Say(kTextNotJoined);
        FillSessions();
        return;
    }
    g_waiting = Waiting::kJoin;
    // The start time drives the joining notice in CheckWaiting.
    g_joinStarted = AppTime::RealNow();
    g_joiningSaid = false;
    CheckWaiting();
}

void StartLevel()
{
    if (!g_map || !g_net.startLevel)
        return;
    // The map's stem gives both file names passed to startLevel, with .tvs and .tcs appended;
    // MapsFor lists a map only if its .tvs name resolves in the scripts directory.
    const std::string stem = g_map->stem;
    // The host's own player hears the start as every other does: the lobby
    // then takes it into the briefing.
    if (!g_net.startLevel(g_gameType, stem + ".tvs", stem + ".tcs"))
        Say(kTextNotStarted);
}

// Leaves the hosted or joined game; the games found stay listed.
void CloseGame()
{
    // closeGame is preferred; leave, the fallback, shuts the whole network down in the real
    // services.
    g_shownPlayers.clear();
    if (g_net.closeGame)
        g_net.closeGame();
    else if (g_net.leave)
        g_net.leave();
}

} // namespace

// Returned by reference so single callbacks can be replaced; ResetNetworkServices restores the
// real ones.
NetworkServices& GetNetworkServices() { return g_net; }
void ResetNetworkServices() { g_net = RealNetworkServices(); }

namespace NetworkScreens {

std::vector<const MultiplayerMap*> MapsFor(uint32_t gameType)
{
    // Maps keep the order of kMultiplayerMaps, which both the map screen's rows and its choice
    // index rely on; with no mapExists callback no map is listed.
    std::vector<const MultiplayerMap*> maps;
    for (const MultiplayerMap& map : kMultiplayerMaps)
        if (map.gameType == gameType && g_net.mapExists && g_net.mapExists(std::string(map.stem) + ".tvs"))
            maps.push_back(&map);
    return maps;
}

uint32_t ChosenGameType() { return g_gameType; }
const MultiplayerMap* ChosenMap() { return g_map; }

void Build()
{
    ScreenState& connections = ScreenAt(kConnections);
    connections.ClearItems();
    AddRow(connections, kTextYourName, "");
    AddRow(connections, kTextLocalNetwork, "");
    AddRow(connections, kTextTypeAddress, "");
    ScreenState& address = ScreenAt(kAddress);
    address.ClearItems();
    AddRow(address, kTextAddress, "");
    AddRow(address, kTextSearch, "");
    ScreenState& setUp = ScreenAt(kNetworkSetUp);
    setUp.ClearItems();
    AddRow(setUp, kTextGameName, "");
    AddRow(setUp, kTextGameType, "");
    AddRow(setUp, kTextMap, "");
    AddRow(setUp, kTextHost, "");
    // Forgets the loaded settings and the chosen map, so the next Open starts again from the
    // registry.
    g_settingsLoaded = false;
    g_map = nullptr;
}

void Open()
{
    LoadSettings();
    GoToScreen(kConnections, true);
    SetValue(kConnections, 0, CurrentState().playerName);
}

void Choose(int screen, int index)
{
    State& state = CurrentState();
    // Another choice gives up what was still waited for.
    if (g_waiting != Waiting::kNothing) {
        g_waiting = Waiting::kNothing;
        if (g_net.cancel)
            g_net.cancel();
    }
    switch (screen) {
    case kConnections:
        // Rows follow Build: name, local network, typed address.
        if (index == 0)
            EditRow(state.playerName, Network::kMaxNameBytes);
        else if (index == 1)
            Search("", true);
        else if (index == 2) {
            GoToScreen(kAddress, true);
            SetValue(kAddress, 0, g_settings.address);
        }
        break;
    case kAddress:
        if (index == 0) {
            EditRow(g_settings.address);
        } else if (index == 1) {
            SaveSettings();
            Search(g_settings.address, true);
        }
        break;
    case kSessions:
        if (index == 0) {
            GoToScreen(kNetworkSetUp, true);
            ChooseGameType(g_gameType);
            ShowSetUp();
        } else if (index == 1) {
            // Searches again where the listed games were found.
            Search(g_searched, false);
        } else if (index >= 2) {
            Join(size_t(index - 2));
        }
        break;
    case kNetworkSetUp:
        if (index == 0) {
            EditRow(state.sessionName, Network::kMaxNameBytes);
        } else if (index == 1) {
            StepGameType();
            ShowSetUp();
        } else if (index == 2) {
            ScreenState& maps = ScreenAt(kMaps);
            GoToScreen(kMaps, true);
            maps.ClearItems();
            // Rows are built from MapsFor in the same order the kMaps case indexes.
            for (const MultiplayerMap* map : MapsFor(g_gameType))
                maps.items.AddText(Text(map->nameText));
            RevealAll(maps);
        } else if (index == 3) {
            Host();
        }
        break;
    case kMaps: {
        const auto maps = MapsFor(g_gameType);
        // An index outside the list does nothing.
        if (index >= 0 && size_t(index) < maps.size()) {
            g_map = maps[size_t(index)];
            GoToScreen(kNetworkSetUp, false);
            ShowSetUp();
        }
        break;
    }
    case kHostLobby:
        if (index == 0)
            StartLevel();
        break;
    default: break;
    }
}

void Back(int screen)
{
    // While a wait is running, Back only cancels it and stays on the screen.
    if (g_waiting != Waiting::kNothing) {
        CancelWaiting();
        return;
    }
    if (screen == kHostLobby || screen == kPlayers)
        CloseGame();
    // Every screen id from kConnections to kPlayers counts as a network screen here, as it does in
    // Frame.
    const int target = ScreenAt(screen).backTarget;
    // Out of the network screens the network goes with the game.
    if (target < kConnections || target > kPlayers)
        LeaveGame();
    GoToScreen(target, false);
}

void LeaveGame()
{
    g_shownPlayers.clear();
    g_waiting = Waiting::kNothing;
    if (g_net.leave)
        g_net.leave();
}

void Frame(int64_t now)
{
    const int screen = CurrentState().screen;
    // Screens outside that range get no polling at all.
    if (screen < kConnections || screen > kPlayers)
        return;
    // No demo starts while a game is being set up or waited for.
    ResetIdleTimer();
    CheckWaiting();
    if (screen != kHostLobby && screen != kPlayers)
        return;
    // A lost host in either lobby leaves the network, goes to the main menu and tells the player.
    if (g_net.lost && g_net.lost()) {
        LeaveGame();
        GoToScreen(kMain, false);
        Say(kTextHostGone);
        return;
    }
    if (now < g_nextRefresh)
        return;
    // The next refresh is timed from now, not from the missed due time, so refreshes never bunch
    // up after a stall.
    g_nextRefresh = now + int64_t(kPlayerRefreshSeconds * double(AppTime::TicksPerSecond()));
    FillPlayers(screen, false);
}

} // namespace NetworkScreens

// Returns false while the game is not lost; otherwise ends the session, re-enters the front end
// and says the host is gone.
bool LeaveLostGame()
{
    if (!g_net.lost || !g_net.lost())
        return false;
    EndSession();
    Enter();
    Say(kTextHostGone);
    return true;
}

void TellPlayersLeft(const std::vector<uint32_t>& ids)
{
    for (uint32_t id : ids) {
        std::string name = Network::PlayerName(id);
        // A player with no name is shown by the string-table fallback text.
        if (name.empty())
            name = Text(kTextPlayerName);
        TextConsole::Print((name + Text(kTextPlayerLeft)).c_str());
    }
}

} // namespace FrontEnd
