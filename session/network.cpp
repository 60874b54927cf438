/*
 * Keeps the game thread's networking state at file scope: the one connection offered, the sessions
 * a search has heard, the open transport session with its play wrapper, the local player and the
 * player list. Create must come first; the connection, search, hosting and session-opening entries
 * refuse until it has run. A host opens a session, hosts it and starts the server thread. A
 * joining machine polls EnumSessions until Searching turns false, then calls Join and
 * CreateLocalPlayer again while they answer Step::kWaiting. CloseSession and Shutdown stop the
 * server and drop the session; Shutdown also clears the lists and the address state.
 */
#include "session/network.h"

#include "platform/net.h"
#include "session/direct_play.h"
#include "session/message_queue.h"
#include "session/server_objects.h"
#include "session/server_thread.h"

#include <algorithm>
#include <memory>
#include <vector>

// The name limit must equal the platform layer's, so a name accepted here also fits there.
static_assert(Network::kMaxNameBytes == platform::kNetMaxName);

namespace Network {
namespace {

// Game thread only.
bool g_created = false;
// Set when InitializeConnection got an address; hosting and a first Join then skip the
// provider-dialog step-aside.
bool g_addressGiven = false;
// Once set, EnumSessions no longer steps aside for the provider dialogs.
bool g_sessionDialogsDone = false;
std::string g_searchHost;          // empty: broadcast
uint16_t g_port = platform::kNetDefaultPort;
uint16_t g_searchPort = 0;         // 0: the hosting port
// How long a search waits, passed to NetSearch::Start; SetSearchWait changes it.
uint32_t g_searchWaitMs = 200;
std::vector<NetworkConnection> g_connections;
std::vector<NetworkSession> g_sessions;
std::vector<NetworkPlayerEntry> g_players;
std::unique_ptr<platform::NetSearch> g_search;
std::vector<platform::NetSessionFound> g_found; // what the running search heard
std::shared_ptr<platform::NetSession> g_session;
std::shared_ptr<DirectPlay> g_play;
uint32_t g_localPlayer = 0;
bool g_hosting = false;
bool g_playerAsked = false; // a joined machine waits for the host's answer
// The token AskForPlayer gave, read back with PlayerAnswer until the host answers.
uint32_t g_playerToken = 0;
// The last failing code Failed saw. LastFailure reports it, and a later success does not reset it.
int32_t g_lastFailure = DirectPlayCode::kOk;

// Treats only kOk as success. Any other code is kept in g_lastFailure, reported, and answered with
// true.
bool Failed(int32_t code)
{
    if (code == DirectPlayCode::kOk)
        return false;
    g_lastFailure = code;
    DebugReport(code);
    return true;
}

platform::NetGuid AsNetGuid(const Guid& guid)
{
    platform::NetGuid out{};
    std::copy(guid.begin(), guid.end(), out.begin());
    return out;
}

// Makes a fresh platform session and the DirectPlay wrapper over it, replacing any earlier pair.
bool OpenSession()
{
    if (!g_created)
        return false;
    g_session = std::make_shared<platform::NetSession>();
    g_play = MakeNetDirectPlay(g_session);
    return true;
}

// Releases the wrapper, then the session, and resets the local player, hosting and pending-ask
// state, so the next host or join starts from nothing.
void DropSession()
{
    g_play.reset();
    g_session.reset();
    g_localPlayer = 0;
    g_hosting = false;
    g_playerAsked = false;
}

} // namespace

bool Create()
{
    g_created = true;
    return true;
}

bool IsActive() { return g_created; }

// Once Create has run, the list holds exactly one entry, the TCP/IP provider; the result is false
// only before Create.
bool EnumConnections()
{
    g_connections.clear();
    if (!g_created)
        return false;
    NetworkConnection udp;
    udp.provider = AddressGuid::kTcpIpProvider;
    udp.name = kProviderName;
    g_connections.push_back(std::move(udp));
    return !g_connections.empty();
}

uint32_t ConnectionCount() { return static_cast<uint32_t>(g_connections.size()); }

NetworkConnection* Connection(uint32_t index)
{
    return index < g_connections.size() ? &g_connections[index] : nullptr;
}

// An address whose Build is non-empty replaces the connection's own data block. An empty block
// leaves the search host empty and the port 0, that is, broadcast at the hosting port.
bool InitializeConnection(NetworkConnection* connection, NetworkAddress* address)
{
    if (!g_created || !connection)
        return false;
    g_addressGiven = address != nullptr;
    // With an address given, the dialog step-aside counts as done already.
    g_sessionDialogsDone = g_addressGiven;
    std::vector<uint8_t> block = connection->data;
    if (address && !address->Build().empty())
        block = address->Block();
    g_searchHost.clear();
    g_searchPort = 0;
    if (block.empty())
        return true; // no address: search by broadcast
    std::optional<std::string> host = TcpIpHostOf(block);
    if (!host) {
        DebugReport(platform::NetCode::kInvalidParams);
        return false;
    }
    // "host:port" asks at that port; a bare host at the hosting port.
    g_searchHost = *host;
    g_searchPort = 0;
    // With exactly one colon, "host:2400" becomes host "host" and port 2400. A port of 0, over
    // 65535, longer than five digits or with a non-digit fails. Two or more colons leave the whole
    // string as the host.
    const size_t colon = host->rfind(':');
    if (colon != std::string::npos && host->find(':') == colon) {
        const std::string digits = host->substr(colon + 1);
        const bool number = !digits.empty() && digits.size() <= 5 &&
                            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const unsigned long port = number ? std::stoul(digits) : 0;
        if (port == 0 || port > 65535) {
            DebugReport(platform::NetCode::kInvalidParams);
            return false;
        }
        g_searchHost = host->substr(0, colon);
        g_searchPort = static_cast<uint16_t>(port);
    }
    return true;
}

// The first call after a search ends clears both lists and starts a new search; every call polls
// it, and a Poll answering false ends it, so Searching turns false. Only entries past those
// already copied are appended, so indices stay stable: with 2 copied and 3 heard, only the third
// is added.
bool EnumSessions()
{
    if (!g_created)
        return false;
    if (!g_search) {
        g_sessions.clear();
        g_found.clear();
        // The step-aside for provider dialogs happens once per connection setup, before the first
        // search.
        if (!g_sessionDialogsDone) {
            StepAsideForProviderDialogs(true);
            StepAsideForProviderDialogs(false);
            g_sessionDialogsDone = true;
        }
        // The port InitializeConnection parsed, else the hosting port.
        const uint16_t port = g_searchPort ? g_searchPort : g_port;
        auto search = std::make_unique<platform::NetSearch>();
        if (Failed(search->Start(AsNetGuid(kApplicationGuid), g_searchHost, port, g_searchWaitMs)))
            return false;
        g_search = std::move(search);
    }
    if (!g_search->Poll(g_found))
        g_search.reset();
    for (size_t i = g_sessions.size(); i < g_found.size(); ++i) {
        const platform::NetSessionFound& one = g_found[i];
        NetworkSession session;
        std::copy(one.session.instance.begin(), one.session.instance.end(), session.instance.begin());
        session.maxPlayers = one.session.maxPlayers;
        session.currentPlayers = one.session.currentPlayers;
        session.name = one.session.name;
        session.host = one.host;
        session.port = one.port;
        session.flags = one.session.flags;
        g_sessions.push_back(std::move(session));
    }
    return true;
}

bool Searching() { return g_search != nullptr; }
void StopSearch() { g_search.reset(); }

uint32_t SessionCount() { return static_cast<uint32_t>(g_sessions.size()); }

NetworkSession* Session(uint32_t index) { return index < g_sessions.size() ? &g_sessions[index] : nullptr; }

// Allows one player per machine up to kMaxPlayers before hosting on g_port. A failure to host or
// to start the server thread drops the session again. The hosting flag is set before the server
// starts.
bool HostSession(const char* name)
{
    if (!OpenSession())
        return false;
    if (!g_addressGiven)
        StepAsideForProviderDialogs(true);
    platform::NetLimits limits;
    limits.maxPlayers = kMaxPlayers;
    limits.playersPerMachine = 1;
    g_session->SetLimits(limits);
    const int32_t code = g_session->Host(AsNetGuid(kApplicationGuid), name ? name : "", kHostFlags, g_port);
    if (!g_addressGiven)
        StepAsideForProviderDialogs(false);
    if (Failed(code)) {
        DropSession();
        return false;
    }
    g_hosting = true;
    // The objects' hooks go in before the server thread that reads them starts.
    Server::InstallObjectHooks();
    if (!Server::Start(g_play)) {
        DropSession();
        return false;
    }
    return true;
}

// A host creates its player at once. A joined machine asks once and keeps the token; each later
// call reads the answer. kConnecting gives kWaiting with the ask still pending, and any other
// answer clears it, so the call after a failure asks anew. On success the id becomes the local
// player and goes to the client with the play wrapper.
Step CreateLocalPlayer(const char* name)
{
    if (!g_session)
        return Step::kFailed;
    const std::string player = name ? name : "";
    uint32_t id = 0;
    int32_t code = DirectPlayCode::kOk;
    if (g_hosting) {
        code = g_session->CreatePlayer(&id, player, nullptr, 0);
    } else {
        if (!g_playerAsked) {
            code = g_session->AskForPlayer(player, 0, &g_playerToken);
            g_playerAsked = code == DirectPlayCode::kOk;
        }
        if (g_playerAsked) {
            code = g_session->PlayerAnswer(g_playerToken, &id, nullptr);
            if (code == DirectPlayCode::kConnecting)
                return Step::kWaiting;
            g_playerAsked = false;
        }
    }
    if (Failed(code))
        return Step::kFailed;
    g_localPlayer = id;
    Client::SetDirectPlay(g_play, id);
    return Step::kDone;
}

int32_t LastFailure() { return g_lastFailure; }

// The list is cleared first and leaves out the server player; after a failure it holds only what
// the callback added before it.
bool EnumPlayers()
{
    g_players.clear();
    if (!g_session)
        return false;
    return !Failed(g_session->EnumPlayers([](uint32_t id, uint32_t flags, const std::string& name) {
        if (!(flags & kPlayerIsServer))
            g_players.push_back({name, id});
    }));
}

uint32_t PlayerCount() { return static_cast<uint32_t>(g_players.size()); }

NetworkPlayerEntry* Player(uint32_t index) { return index < g_players.size() ? &g_players[index] : nullptr; }

// Stops the server thread first, then detaches the client, closes the session and drops it.
bool CloseSession()
{
    if (!g_session)
        return false;
    if (Server::IsRunning())
        Server::Stop();
    Client::SetDirectPlay(nullptr, 0);
    g_session->Close();
    DropSession();
    return true;
}

// Does not call Close on the session, only drops it. Everything returns to the state before
// Create, the given address included.
void Shutdown()
{
    g_search.reset();
    g_found.clear();
    g_connections.clear();
    g_sessions.clear();
    g_players.clear();
    Client::SetDirectPlay(nullptr, 0);
    if (Server::IsRunning())
        Server::Stop();
    DropSession();
    g_created = false;
    g_addressGiven = false;
    g_sessionDialogsDone = false;
    g_searchHost.clear();
    g_searchPort = 0;
}

// True once the platform session reports any failure other than kOk; false when no session is
// open.
bool SessionLost() { return g_session && g_session->Failure() != DirectPlayCode::kOk; }

// Looks in the list from the last EnumPlayers; an unknown id gives an empty name.
std::string PlayerName(uint32_t id)
{
    for (const NetworkPlayerEntry& player : g_players)
        if (player.id == id)
            return player.name;
    return {};
}

void SetPort(uint16_t port) { g_port = port; }
void SetSearchWait(uint32_t milliseconds) { g_searchWaitMs = milliseconds; }
void StepAsideForProviderDialogs(bool) {}

std::shared_ptr<platform::NetSession> Transport() { return g_session; }
std::shared_ptr<DirectPlay> Play() { return g_play; }
uint32_t LocalPlayerId() { return g_localPlayer; }

} // namespace Network

// A session that refuses joins counts as in progress.
bool NetworkSession::InProgress() const { return (flags & platform::kNetSessionJoinDisabled) != 0; }
// maxPlayers 0 counts as no limit.
bool NetworkSession::Full() const { return maxPlayers != 0 && currentPlayers >= maxPlayers; }

// Builds the platform's record from this entry's instance, name, host and port. Only the first
// call, with no session yet, opens one and steps aside for the dialogs. kConnecting gives
// kWaiting, and a failure drops the session so the next Join starts over.
Network::Step NetworkSession::Join()
{
    using namespace Network;
    platform::NetSessionFound target;
    std::copy(instance.begin(), instance.end(), target.session.instance.begin());
    target.session.name = name;
    target.host = host;
    target.port = port;
    // The layer's own open is called again while it is connecting: the
    // game thread goes on drawing meanwhile, and the layer ends the attempt
    // after its connection time-out.
    const bool first = !g_session;
    if (first && !OpenSession())
        return Step::kFailed;
    if (first && !g_addressGiven)
        StepAsideForProviderDialogs(true);
    const int32_t code = g_session->Join(AsNetGuid(kApplicationGuid), target);
    if (first && !g_addressGiven)
        StepAsideForProviderDialogs(false);
    if (code == DirectPlayCode::kConnecting)
        return Step::kWaiting;
    if (Failed(code)) {
        DropSession();
        return Step::kFailed;
    }
    return Step::kDone;
}
