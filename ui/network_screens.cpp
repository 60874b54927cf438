#include "ui/network_screens.h"

#include "app/app_time.h"
#include "app/directories.h"
#include "app/registry_config.h"
#include "app/string_table.h"
#include "console/text_console.h"
#include "session/level_session.h"
#include "session/level_start.h"
#include "session/network.h"
#include "ui/front_end.h"

#include <algorithm>

namespace FrontEnd {
namespace {

constexpr double kPlayerRefreshSeconds = 0.5;

// Game thread only, for the whole run.
NetworkServices RealNetworkServices();
NetworkServices g_net = RealNetworkServices();
NetworkSettings g_settings;
bool g_settingsLoaded = false;
uint32_t g_gameType = kGameCaptureTheFlag;
const MultiplayerMap* g_map = nullptr;
std::string g_searched;  // where the games listed were looked for
std::vector<std::string> g_shownPlayers;
int64_t g_nextRefresh = 0;

const char* Text(uint32_t id)
{
    const char* text = StringTable::Global().Find(id);
    return text ? text : "";
}

void Say(uint32_t id) { TextConsole::Print(Text(id)); }

// ---- The real network ----------------------------------------------------------

bool Connect(const std::string& address)
{
    if (!Network::Create() || !Network::EnumConnections())
        return false;
    TcpIpAddress where;
    where.SetHost(address);
    return Network::InitializeConnection(Network::Connection(0), address.empty() ? nullptr : &where);
}

NetworkServices RealNetworkServices()
{
    NetworkServices s;
    s.search = [](const std::string& address) { return Connect(address) && Network::EnumSessions(); };
    s.sessions = [] {
        std::vector<SessionListing> listed;
        for (uint32_t i = 0; i < Network::SessionCount(); ++i)
            listed.push_back({Network::Session(i)->name, Network::Session(i)->currentPlayers});
        return listed;
    };
    s.join = [](size_t index, const std::string& player) {
        NetworkSession* session = index < Network::SessionCount() ? Network::Session(uint32_t(index)) : nullptr;
        if (session && session->Join() && Network::CreateLocalPlayer(player.c_str()))
            return true;
        Network::CloseSession();
        return false;
    };
    s.host = [](const std::string& session, const std::string& player) {
        // Hosting needs no address: the game is found where it runs.
        if (Connect("") && Network::HostSession(session.c_str()) && Network::CreateLocalPlayer(player.c_str()))
            return true;
        Network::CloseSession();
        return false;
    };
    s.players = [] {
        std::vector<std::string> names;
        if (Network::EnumPlayers())
            for (uint32_t i = 0; i < Network::PlayerCount(); ++i)
                names.push_back(Network::Player(i)->name);
        return names;
    };
    s.startLevel = [](uint32_t gameType, const std::string& level, const std::string& companion) {
        return Server::LockSession() && Server::SendLevelStart(gameType, level, companion);
    };
    s.lost = [] { return Network::SessionLost(); };
    s.leave = [] {
        if (Network::IsActive())
            Network::Shutdown();
    };
    s.mapExists = [](const std::string& script) {
        return app::DataDirectories::Global().Resolve(app::kScriptsDirectory, script).has_value();
    };
    s.loadSettings = [] {
        NetworkSettings settings;
        if (const char* address = Registry::GetString(Registry::kMpIpAddr))
            settings.address = address;
        if (const char* session = Registry::GetString(Registry::kMpSession))
            settings.session = session;
        if (const uint32_t type = Registry::GetDword(Registry::kMpGameType); type != Registry::kMissingNumber)
            settings.gameType = type;
        return settings;
    };
    s.saveSettings = [](const NetworkSettings& settings) {
        Registry::SetString(Registry::kMpIpAddr, settings.address.c_str());
        Registry::SetString(Registry::kMpSession, settings.session.c_str());
        Registry::SetDword(Registry::kMpGameType, settings.gameType);
    };
    return s;
}

// ---- Rows ------------------------------------------------------------------------

MenuItem& AddRow(ScreenState& screen, uint32_t text, std::string value)
{
    return screen.items.Append(
        MenuItem::MakeTextWithValue(MenuText::Borrowed(Text(text)), MenuText::Owned(std::move(value)),
                                    screen.items.Count(), MenuItem::kTextWithValue));
}

// Rows filled anew type themselves out from now.
void RevealAll(ScreenState& screen)
{
    for (int32_t i = 0; i < screen.items.Count(); ++i)
        screen.items.At(i)->RestartReveal(AppTime::RealNow());
}

void SetValue(int screen, int index, std::string value)
{
    if (MenuItem* item = ScreenAt(screen).items.At(index)) {
        item->valueText = MenuText::Owned(std::move(value));
        item->Layout();
    }
}

void LoadSettings()
{
    if (g_settingsLoaded)
        return;
    g_settingsLoaded = true;
    if (g_net.loadSettings)
        g_settings = g_net.loadSettings();
    g_gameType = g_settings.gameType;
    if (!g_settings.session.empty())
        CurrentState().sessionName = g_settings.session;
}

void SaveSettings()
{
    g_settings.session = CurrentState().sessionName;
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
    const size_t start = at == std::end(kGameTypes) ? 0 : size_t(at - std::begin(kGameTypes));
    for (size_t step = 1; step <= std::size(kGameTypes); ++step) {
        const uint32_t next = kGameTypes[(start + step) % std::size(kGameTypes)].gameType;
        if (!NetworkScreens::MapsFor(next).empty()) {
            g_gameType = next;
            break;
        }
    }
    g_map = nullptr;
    ChooseGameType(g_gameType);
}

void ShowSetUp()
{
    SetValue(kNetworkSetUp, 0, CurrentState().sessionName);
    SetValue(kNetworkSetUp, 1, GameTypeText(g_gameType));
    SetValue(kNetworkSetUp, 2, g_map ? Text(g_map->nameText) : "");
}

void FillSessions()
{
    ScreenState& screen = ScreenAt(kSessions);
    screen.ClearItems();
    AddRow(screen, kTextHostNew, "");
    AddRow(screen, kTextSearchAgain, "");
    const std::vector<SessionListing> found = g_net.sessions ? g_net.sessions() : std::vector<SessionListing>{};
    for (const SessionListing& session : found)
        screen.items.Append(MenuItem::MakeTextWithValue(
            MenuText::Owned(session.name), MenuText::Owned(std::to_string(session.players) + " " + Text(kTextPlayers)),
            screen.items.Count(), MenuItem::kTextWithValue));
    RevealAll(screen);
    if (found.empty())
        Say(kTextNoGames);
}

// Searches where the player asked and lists what answered on screen 11.
void Search(const std::string& address, bool openList)
{
    g_searched = address;
    if (!g_net.search || !g_net.search(address)) {
        Say(kTextNoGames);
        return;
    }
    if (openList)
        GoToScreen(kSessions, true);
    FillSessions();
}

// The lobby's players, the host's start row first.
void FillPlayers(int screen, bool always)
{
    std::vector<std::string> names = g_net.players ? g_net.players() : std::vector<std::string>{};
    if (!always && names == g_shownPlayers)
        return;
    g_shownPlayers = std::move(names);
    ScreenState& lobby = ScreenAt(screen);
    lobby.ClearItems();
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
    g_nextRefresh = AppTime::RealNow() + int64_t(kPlayerRefreshSeconds * double(AppTime::TicksPerSecond()));
}

void Host()
{
    State& state = CurrentState();
    if (!g_map || !g_net.host || !g_net.host(state.sessionName, state.playerName)) {
        Say(kTextNotHosted);
        return;
    }
    SaveSettings();
    OpenLobby(kHostLobby);
}

void Join(size_t index)
{
    if (!g_net.join || !g_net.join(index, CurrentState().playerName)) {
        Say(kTextNotJoined);
        FillSessions();
        return;
    }
    OpenLobby(kPlayers);
}

void StartLevel()
{
    if (!g_map || !g_net.startLevel)
        return;
    const std::string stem = g_map->stem;
    // The host's own player hears the start as every other does: the lobby
    // then takes it into the briefing.
    if (!g_net.startLevel(g_gameType, stem + ".tvs", stem + ".tcs"))
        Say(kTextNotHosted);
}

} // namespace

NetworkServices& GetNetworkServices() { return g_net; }
void ResetNetworkServices() { g_net = RealNetworkServices(); }

namespace NetworkScreens {

std::vector<const MultiplayerMap*> MapsFor(uint32_t gameType)
{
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
    switch (screen) {
    case kConnections:
        if (index == 0)
            EditRow(state.playerName);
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
            Search(g_searched, false);
        } else if (index >= 2) {
            Join(size_t(index - 2));
        }
        break;
    case kNetworkSetUp:
        if (index == 0) {
            EditRow(state.sessionName);
        } else if (index == 1) {
            StepGameType();
            ShowSetUp();
        } else if (index == 2) {
            ScreenState& maps = ScreenAt(kMaps);
            GoToScreen(kMaps, true);
            maps.ClearItems();
            for (const MultiplayerMap* map : MapsFor(g_gameType))
                maps.items.AddText(Text(map->nameText));
            RevealAll(maps);
        } else if (index == 3) {
            Host();
        }
        break;
    case kMaps: {
        const auto maps = MapsFor(g_gameType);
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
    // Only the address entry keeps an open game: every other network screen
    // holds one or leads to one.
    if (screen != kAddress)
        LeaveGame();
    // Past the first two screens the way back passes the main menu and ends
    // where it leads back to.
    if (screen != kConnections && screen != kAddress)
        GoToScreen(kMain, false);
    GoToScreen(ScreenAt(CurrentState().screen).backTarget, false);
}

void LeaveGame()
{
    g_shownPlayers.clear();
    if (g_net.leave)
        g_net.leave();
}

void Frame(int64_t now)
{
    const int screen = CurrentState().screen;
    if (screen < kConnections || screen > kPlayers)
        return;
    // No demo starts while a game is being set up or waited for.
    ResetIdleTimer();
    if (screen != kHostLobby && screen != kPlayers)
        return;
    if (g_net.lost && g_net.lost()) {
        LeaveGame();
        GoToScreen(kMain, false);
        Say(kTextHostGone);
        return;
    }
    if (now < g_nextRefresh)
        return;
    g_nextRefresh = now + int64_t(kPlayerRefreshSeconds * double(AppTime::TicksPerSecond()));
    FillPlayers(screen, false);
}

} // namespace NetworkScreens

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
        if (name.empty())
            name = Text(kTextPlayerName);
        TextConsole::Print((name + Text(kTextPlayerLeft)).c_str());
    }
}

} // namespace FrontEnd
