// The networked game's set-up as the front end's multiplayer menus drive it:
// one network object, its connection (provider), the sessions found, host or
// join, the local player and the player list. Game thread only; after a host
// or join the server thread and the client share the session.
#pragma once

#include "session/network_address.h"

#include <cstdint>
#include <memory>
#include <string>

class DirectPlay;
namespace platform {
class NetSession;
}

namespace Network {
// Where a step that the front end repeats each frame stands.
enum class Step { kDone, kWaiting, kFailed };
} // namespace Network

struct NetworkConnection {
    Guid provider{};
    std::vector<uint8_t> data; // the provider's own connection block
    std::string name;
};

struct NetworkSession {
    Guid instance{};
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    std::string name;
    std::string host; // where it answered from
    uint16_t port = 0;
    uint32_t flags = 0; // the host's session flags: locked once its game started

    bool InProgress() const;
    bool Full() const;
    // Starts joining on the first call; called again (each frame) for as
    // long as it answers kWaiting. Network::CloseSession gives it up.
    Network::Step Join();
};

struct NetworkPlayerEntry {
    std::string name;
    uint32_t id = 0;
};

namespace Network {

inline constexpr Guid kApplicationGuid =
    MakeGuid(0xC1CB8A00, 0x1293, 0x11D2, {0x8A, 0x89, 0x00, 0x00, 0xE8, 0xCA, 0xE4, 0x46});
inline constexpr const char* kProviderName = "UDP/IP";
inline constexpr uint32_t kHostFlags = 0xA0C0; // keep-alive, no data notices, own protocol, low latency
inline constexpr uint32_t kLockFlags = 0x21;   // no new players, no joining
inline constexpr size_t kMaxNameBytes = 63;     // a player's or a game's name
// Players a hosted session takes (each machine brings one): as many as
// every game type's level start can give a side of its own.
inline constexpr uint32_t kMaxPlayers = 14;

bool Create();
bool IsActive();

bool EnumConnections();
uint32_t ConnectionCount();
NetworkConnection* Connection(uint32_t index);
// With an address block the search and join go where it says; a TCP/IP
// block with an empty host searches by broadcast.
bool InitializeConnection(NetworkConnection* connection, NetworkAddress* address);

// Starts a search when none listens, else adds the sessions that answered
// since; the list holds what this search found. A search listens for the
// search wait, or until the one address searched has answered.
bool EnumSessions();
bool Searching();
void StopSearch();
uint32_t SessionCount();
NetworkSession* Session(uint32_t index);

bool HostSession(const char* name);
// At once on the host; a joined machine waits for the host's answer: call
// again (each frame) for as long as it answers kWaiting.
Step CreateLocalPlayer(const char* name);
// Why the last failing step failed (the network layer's result code).
int32_t LastFailure();
bool EnumPlayers();
uint32_t PlayerCount();
NetworkPlayerEntry* Player(uint32_t index);

bool CloseSession();
void Shutdown();

// A joined machine whose host went away (or whose link broke): its session
// is over, whatever messages are still waiting.
bool SessionLost();
// The name a player had when the player list was last read; empty when
// unknown.
std::string PlayerName(uint32_t id);

// The port hosted on and searched (tests use a free one), and how long one
// search listens for answers.
void SetPort(uint16_t port);
void SetSearchWait(uint32_t milliseconds);

// Around a provider's own dialogs the window would step aside; this
// provider shows none, so nothing is done.
void StepAsideForProviderDialogs(bool aside);

// The open session, for the level-start handshake; null when none is open.
std::shared_ptr<platform::NetSession> Transport();
std::shared_ptr<DirectPlay> Play();
uint32_t LocalPlayerId();

} // namespace Network
