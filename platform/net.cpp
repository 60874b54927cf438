/*
 * A small game session runs over ENet: one machine hosts, others join, and players with numeric
 * ids send messages that the host routes between machines. Calling threads change shared state
 * under Impl::lock and queue outgoing frames. One service thread per session sends the queue,
 * services ENet, handles incoming frames under the same lock and enforces timeouts, sleeping on
 * the socket and an eventfd. The host answers session searches by intercepting raw datagrams,
 * while NetSearch sends the query and gathers the answers. Host or Join starts the thread, a
 * client's CreatePlayer waits for the host's answer by token, and Close or destruction stops the
 * thread and clears all state.
 */
#include "platform/net.h"

#include "platform/thread.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

// This is also the longest time Run sleeps in poll.
constexpr int kServiceWaitMs = 5; // ENet's timers need a pass at least this often
// How long Run keeps servicing after a stop, so the disconnect notices can go out.
constexpr uint32_t kCloseGraceMs = 100;

using Clock = std::chrono::steady_clock;

// ENet's global set-up is counted: the first user initialises, the last ends it.
std::mutex g_enetLock;
int g_enetUsers = 0;

// The count rises only after a successful initialisation, so a failed first call leaves the count
// at 0 and the next user tries again.
bool AcquireEnet()
{
    std::lock_guard hold(g_enetLock);
    if (g_enetUsers == 0 && enet_initialize() != 0)
        return false;
    ++g_enetUsers;
    return true;
}

void ReleaseEnet()
{
    std::lock_guard hold(g_enetLock);
    if (--g_enetUsers == 0)
        enet_deinitialize();
}

// The result of acquiring ENet is recorded so that only a successful acquire is ever released.
struct EnetUse {
    bool ok = AcquireEnet();
    ~EnetUse()
    {
        if (ok)
            ReleaseEnet();
    }
};

// The reasons a host gives for refusing a player; anything else a host
// sends counts as a plain refusal.
bool IsRefusal(int32_t code)
{
    // A client keeps the host's code only when it is one of these four. Any other code leaves the
    // answer's default, kCantCreatePlayer.
    return code == NetCode::kInProgress || code == NetCode::kSessionFull || code == NetCode::kNameTaken ||
           code == NetCode::kCantCreatePlayer;
}

// Each of the 16 bytes takes the low 8 bits of a separate random_device draw. A new instance is
// drawn each time a session is hosted.
NetGuid RandomGuid()
{
    std::random_device device;
    NetGuid guid{};
    for (uint8_t& byte : guid)
        byte = static_cast<uint8_t>(device());
    return guid;
}

struct Waiting {
    uint32_t from;
    std::vector<uint8_t> bytes;
};

struct Player {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string name;
    bool local = false;
    // On the host, every player that belongs to a remote machine holds that machine's peer. Local
    // players and all players on a client hold null.
    ENetPeer* peer = nullptr;     // host side: the machine that owns a remote player
    Event* arrival = nullptr;     // local players
    std::deque<Waiting> inbox;    // local players
};

struct Outgoing {
    ENetPeer* peer = nullptr;     // null: the client's one peer, the host
    // The peer's connection number when the item was queued. SendOutgoing drops the item if ENet
    // has since reused the slot for another connection.
    enet_uint32 connectId = 0;
    std::vector<uint8_t> bytes;
    bool reliable = true;
    bool disconnect = false;
};

// A client moves from kJoining to kJoined on the welcome, or to kFailed on a refusal, a timeout or
// a disconnect. kFailed stays until Close returns the role to kNone.
enum class Role { kNone, kHosting, kJoining, kJoined, kFailed };

// The event counter that wakes the service thread; lives as long as the
// session, so a late send never writes to a closed descriptor.
struct WakeFd {
    // Non-blocking, so neither Signal nor Run's drain of the counter can stall. Several signals
    // add up in the counter, and one read clears them all.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~WakeFd()
    {
        if (fd >= 0)
            close(fd);
    }
    int get() const { return fd; }
    void Signal() const
    {
        const uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    }
};

} // namespace

struct NetSession::Impl {
    // Declared first so ENet is set up before the host and the thread exist, and ended after them.
    EnetUse enet;
    NetLimits limits;
    WakeFd wake;

    // Service thread only.
    ENetHost* host = nullptr;
    // Written by Join before the service thread starts, then used only by that thread.
    ENetPeer* serverPeer = nullptr;     // client side
    Clock::time_point joinStarted;
    std::thread service;
    std::atomic<bool> stop{false};
    // Host side: places taken by a connection request that never completed,
    // by the request's id and when it was first seen.
    std::map<ENetPeer*, std::pair<enet_uint32, Clock::time_point>> halfOpen;

    // Guarded by `lock`; `changed` tells waiters in CreatePlayer.
    mutable std::mutex lock;
    std::condition_variable changed;
    Role role = Role::kNone;
    int32_t failure = NetCode::kOk;
    NetGuid application{};
    NetGuid instance{};
    std::string name;
    uint32_t flags = 0;
    uint16_t port = 0;
    std::map<uint32_t, Player> players;
    std::set<uint32_t> groups;
    // Player ids and group ids share this counter, so they never collide. Id 1 is kept for the
    // server player, and 0 is the sender of system messages and the address of everyone in Route.
    uint32_t nextId = 2;                 // 0 and 1 are never given to players
    // Starts at 1 because a PlayerAdded frame with token 0 answers no request. It is not reset by
    // Stop.
    uint32_t nextToken = 1;
    struct Answer {
        uint32_t id = 0;        // 0: refused
        int32_t refusal = NetCode::kCantCreatePlayer;
    };
    // The time of each request, so PlayerAnswer can tell when an answer is late.
    std::map<uint32_t, Clock::time_point> askedTokens; // client side: not answered yet
    // Filled by the service thread and taken by PlayerAnswer, once per token.
    std::map<uint32_t, Answer> answeredTokens;
    std::deque<Outgoing> outgoing;
    // Only welcomed peers receive broadcasts or may send anything other than a hello.
    std::set<ENetPeer*> welcomed;        // host side: peers past the greeting
    std::map<ENetPeer*, Clock::time_point> greeting; // host side: connected, not yet greeted
    // The time is when the peer was first let go. CheckTimeouts resets a peer that is still here
    // after the greeting time.
    std::map<ENetPeer*, Clock::time_point> dropping; // being let go, since when
    // Counts each peer once, the first time it is dropped. It keeps counting across sessions, and
    // readers take it without the lock.
    std::atomic<uint32_t> droppedPeers{0};
    // The count of ENet peer slots in use, set by CheckTimeouts and read without the lock.
    std::atomic<uint32_t> peersHeld{0};

    bool IsHost() const { return role == Role::kHosting; }

    // --- under `lock` ---

    // The service thread empties the queue before it sleeps, so waking it
    // when the queue stops being empty is enough.
    void Push(Outgoing item)
    {
        const bool first = outgoing.empty();
        outgoing.push_back(std::move(item));
        if (first)
            wake.Signal();
    }

    // A null peer means the client's server peer. Its connection number is left at 0 because
    // SendOutgoing checks it only for explicit peers.
    void Queue(ENetPeer* peer, std::vector<uint8_t> bytes, bool reliable)
    {
        Outgoing item;
        item.peer = peer;
        item.connectId = peer ? peer->connectID : 0;
        item.bytes = std::move(bytes);
        item.reliable = reliable;
        Push(std::move(item));
    }

    void QueueDisconnect(ENetPeer* peer)
    {
        Outgoing item;
        item.peer = peer;
        item.connectId = peer ? peer->connectID : 0;
        item.disconnect = true;
        Push(std::move(item));
    }

    // The frame is serialised once and sent to every welcomed peer except `except`. Peers still in
    // the greeting hear nothing.
    void ToAllPeers(const Frame& frame, ENetPeer* except)
    {
        const std::vector<uint8_t> bytes = WriteFrame(frame);
        for (ENetPeer* peer : welcomed) {
            if (peer != except)
                Queue(peer, bytes, true);
        }
    }

    // False when the inbox is full: the message is not kept.
    bool PutInInbox(Player& player, uint32_t from, std::span<const uint8_t> bytes)
    {
        // On success the bytes are copied, so the caller's buffer may go at once, and the player's
        // arrival event is set when there is one.
        if (player.inbox.size() >= limits.inboxLimit)
            return false;
        player.inbox.push_back({from, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        if (player.arrival)
            player.arrival->Set();
        return true;
    }

    void SystemMessage(uint32_t type, uint32_t id)
    {
        // Eight bytes, little-endian: the type, then the id. It comes from sender 0 and goes to
        // every local player. A player whose inbox is full silently misses it.
        uint8_t words[8];
        for (int i = 0; i < 4; ++i) {
            words[i] = static_cast<uint8_t>(type >> (8 * i));
            words[4 + i] = static_cast<uint8_t>(id >> (8 * i));
        }
        for (auto& [playerId, player] : players) {
            if (player.local)
                PutInInbox(player, 0, words);
        }
    }

    // Once per peer; what it sends afterwards is ignored.
    void LetGo(ENetPeer* peer)
    {
        // The first call records when the peer was let go, and that time drives CheckTimeouts.
        // Repeated calls queue no second disconnect.
        if (!dropping.emplace(peer, Clock::now()).second)
            return;
        QueueDisconnect(peer);
    }

    void DropPeer(ENetPeer* peer)
    {
        // Checked before LetGo records the peer, so the count rises only once per peer.
        if (!dropping.count(peer))
            ++droppedPeers;
        LetGo(peer);
    }

    uint32_t PlayersBesidesServer() const
    {
        // The server player is left out, so it never uses up one of maxPlayers.
        return static_cast<uint32_t>(std::count_if(players.begin(), players.end(), [](const auto& entry) {
            return !(entry.second.flags & kNetPlayerIsServer);
        }));
    }

    // Why the host refuses a new player (kOk: it does not). `peer` is the
    // asking machine, null for the host's own.
    int32_t Refusal(const std::string& playerName, uint32_t playerFlags, ENetPeer* peer) const
    {
        // The checks run in this order, and the first that applies gives the answer. A server
        // player skips the size and name checks. A name that is empty or all spaces counts as
        // taken. Names match without regard to case, so "Bob" and "bOB" collide, but the server
        // player's name is never compared.
        if (flags & (kNetSessionNewPlayersDisabled | kNetSessionJoinDisabled))
            return NetCode::kInProgress;
        if (playerFlags & kNetPlayerIsServer)
            return NetCode::kOk;
        if (PlayersBesidesServer() >= limits.maxPlayers)
            return NetCode::kSessionFull;
        if (peer) {
            // The per-machine limit counts the players already owned by the asking peer.
            const auto own = std::count_if(players.begin(), players.end(),
                                           [&](const auto& entry) { return entry.second.peer == peer; });
            if (static_cast<uint32_t>(own) >= limits.playersPerMachine)
                return NetCode::kSessionFull;
        }
        if (playerName.find_first_not_of(' ') == std::string::npos)
            return NetCode::kNameTaken;
        const auto same = [&](const auto& entry) {
            const std::string& other = entry.second.name;
            return !(entry.second.flags & kNetPlayerIsServer) && other.size() == playerName.size() &&
                   std::equal(other.begin(), other.end(), playerName.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        };
        return std::any_of(players.begin(), players.end(), same) ? NetCode::kNameTaken : NetCode::kOk;
    }

    // Delivers a message from `from` to `to` (a player, or a group for all
    // but the sender). `origin` is the peer it came from, null when local.
    // Local recipients get it straight away; remote ones through their peer
    // (the host) or the host (a client).
    int32_t Route(uint32_t from, uint32_t to, std::span<const uint8_t> payload, bool reliable, ENetPeer* origin)
    {
        // An id that names no player is treated as a group. A group reaches every player except
        // the sender; groups keep no members.
        auto target = players.find(to);
        const bool toGroup = target == players.end();
        // Only the host knows every group, so a client lets any unknown id through to the host. Id
        // 0 is accepted as everyone.
        if (toGroup && IsHost() && !groups.count(to) && to != 0)
            return NetCode::kInvalidPlayer;
        std::set<ENetPeer*> peersToSend;
        bool toHost = false;
        for (auto& [id, player] : players) {
            if (toGroup ? id == from : id != to)
                continue;
            if (player.local) {
                // When an inbox is full the call stops at once, so recipients handled earlier keep
                // their copy. A peer that caused it is hung up on.
                if (!PutInInbox(player, from, payload)) {
                    if (origin)
                        DropPeer(origin); // a peer that floods an inbox is hung up on
                    return NetCode::kInboxFull;
                }
            } else if (IsHost()) {
                // Collecting peers in a set sends each machine the frame once, however many of its
                // players are addressed. That machine's own Route then fills its local inboxes.
                // The machine the frame came from is never sent it back.
                if (player.peer != origin)
                    peersToSend.insert(player.peer);
            } else if (!origin) {
                toHost = true;
            }
        }
        // A client hands each group message of its own players to the host once. Frames that
        // arrived from the host are only delivered locally.
        if (toGroup && !IsHost() && !origin)
            toHost = true;
        if (peersToSend.empty() && !toHost)
            return NetCode::kOk;
        Frame frame;
        frame.kind = FrameKind::kData;
        frame.from = from;
        frame.to = to;
        frame.payload = payload;
        const std::vector<uint8_t> bytes = WriteFrame(frame);
        if (toHost)
            Queue(nullptr, bytes, reliable);
        for (ENetPeer* peer : peersToSend)
            Queue(peer, bytes, reliable);
        return NetCode::kOk;
    }

    // An existing entry under the same id is replaced. Local players are told of the new one
    // either way.
    void AddPlayer(uint32_t id, uint32_t playerFlags, std::string playerName, ENetPeer* peer)
    {
        Player player;
        player.id = id;
        player.flags = playerFlags;
        player.name = std::move(playerName);
        player.peer = peer;
        players[id] = std::move(player);
        SystemMessage(kNetSystemPlayerAdded, id);
    }

    // Local players are told only when a player was really removed.
    void RemovePlayer(uint32_t id)
    {
        if (players.erase(id))
            SystemMessage(kNetSystemPlayerRemoved, id);
    }

    Frame PlayerAddedFrame(const Player& player, uint32_t token) const
    {
        Frame frame;
        frame.kind = FrameKind::kPlayerAdded;
        frame.id = player.id;
        frame.flags = player.flags;
        frame.token = token;
        frame.name = player.name;
        return frame;
    }

    // --- service thread ---

    void HandleHostFrame(ENetPeer* peer, const Frame& frame, bool reliable)
    {
        // A hello counts only before the peer is welcomed. A second hello falls through to the
        // switch below and gets the peer dropped.
        const bool greeted = welcomed.count(peer) != 0;
        if (frame.kind == FrameKind::kHello && !greeted) {
            int32_t refusal = NetCode::kOk;
            // The instance check keeps a machine from joining another session of the same
            // application. New players being disabled does not stop a hello; Refusal turns away
            // that machine's players later.
            if (frame.application != application || frame.instance != instance)
                refusal = NetCode::kJoinRefused;
            else if (flags & kNetSessionJoinDisabled)
                refusal = NetCode::kInProgress;
            else if (PlayersBesidesServer() >= limits.maxPlayers)
                refusal = NetCode::kSessionFull;
            if (refusal != NetCode::kOk) {
                Frame refuse;
                refuse.kind = FrameKind::kRefuse;
                refuse.id = static_cast<uint32_t>(refusal);
                Queue(peer, WriteFrame(refuse), true);
                LetGo(peer);
                return;
            }
            welcomed.insert(peer);
            greeting.erase(peer);
            Frame welcome;
            welcome.kind = FrameKind::kWelcome;
            welcome.flags = flags;
            welcome.name = name;
            Queue(peer, WriteFrame(welcome), true);
            // The newcomer learns every existing player with token 0, so none of them become local
            // on that machine.
            for (const auto& [id, player] : players)
                Queue(peer, WriteFrame(PlayerAddedFrame(player, 0)), true);
            return;
        }
        // Anything sent before the greeting is taken as misbehaviour.
        if (!greeted) {
            DropPeer(peer);
            return;
        }
        switch (frame.kind) {
        case FrameKind::kCreatePlayer: {
            // The server flag is stripped, so a remote machine can never claim id 1 or skip the
            // player limits. A refusal goes back as a PlayerAdded frame with id 0, the request's
            // token and the refusal code in flags.
            if (const int32_t refusal = Refusal(frame.name, frame.flags & ~kNetPlayerIsServer, peer);
                refusal != NetCode::kOk) {
                Frame refused;
                refused.kind = FrameKind::kPlayerAdded;
                refused.token = frame.token;
                refused.flags = static_cast<uint32_t>(refusal);
                Queue(peer, WriteFrame(refused), true);
                return;
            }
            const uint32_t id = nextId++;
            AddPlayer(id, frame.flags & ~kNetPlayerIsServer, frame.name, peer);
            // Only the asking peer receives the token; every other peer hears of the player with
            // token 0.
            Queue(peer, WriteFrame(PlayerAddedFrame(players[id], frame.token)), true);
            ToAllPeers(PlayerAddedFrame(players[id], 0), peer);
            return;
        }
        case FrameKind::kDestroyPlayer: {
            // A machine removes only its own players.
            auto found = players.find(frame.id);
            // A peer that names an unknown player or someone else's player is dropped.
            if (found == players.end() || found->second.peer != peer) {
                DropPeer(peer);
                return;
            }
            RemovePlayer(frame.id);
            Frame removed;
            removed.kind = FrameKind::kPlayerRemoved;
            removed.id = frame.id;
            ToAllPeers(removed, peer);
            return;
        }
        case FrameKind::kData: {
            // A peer speaks only for its own players.
            auto sender = players.find(frame.from);
            // The sender has to be one of this peer's own players; otherwise the peer is dropped.
            if (sender == players.end() || sender->second.peer != peer) {
                DropPeer(peer);
                return;
            }
            Route(frame.from, frame.to, frame.payload, reliable, peer);
            return;
        }
        default:
            DropPeer(peer);
            return;
        }
    }

    void HandleClientFrame(const Frame& frame)
    {
        switch (frame.kind) {
        // A welcome counts only while joining. It brings the session's flags and name as they
        // stood when the hello was answered.
        case FrameKind::kWelcome:
            if (role == Role::kJoining) {
                role = Role::kJoined;
                flags = frame.flags;
                name = frame.name;
            }
            return;
        case FrameKind::kRefuse:
            // The refusal code is kept as the failure, and a later disconnect does not overwrite
            // it.
            role = Role::kFailed;
            failure = static_cast<int32_t>(frame.id);
            return;
        case FrameKind::kPlayerAdded:
        {
            // Only an answer to this machine's own request makes a player local.
            const bool asked = frame.token != 0 && askedTokens.erase(frame.token);
            if (asked) {
                Answer& answer = answeredTokens[frame.token];
                answer.id = frame.id;
                // With id 0, the code in flags replaces the default refusal only when it is one
                // the host is known to give.
                if (frame.id == 0 && IsRefusal(static_cast<int32_t>(frame.flags)))
                    answer.refusal = static_cast<int32_t>(frame.flags);
            }
            if (frame.id != 0 && !players.count(frame.id))
                AddPlayer(frame.id, frame.flags, frame.name, nullptr);
            if (asked && frame.id != 0)
                players[frame.id].local = true;
            return;
        }
        case FrameKind::kPlayerRemoved: {
            auto found = players.find(frame.id);
            if (found != players.end()) {
                players.erase(found);
                SystemMessage(kNetSystemPlayerRemoved, frame.id);
            }
            return;
        }
        case FrameKind::kData:
            // Data is accepted only from a known remote player. serverPeer is passed as the
            // origin, so Route delivers it locally and never sends it back to the host.
            if (players.count(frame.from) && !players[frame.from].local)
                Route(frame.from, frame.to, frame.payload, true, serverPeer);
            return;
        default:
            return;
        }
    }

    void HandleEvent(ENetEvent& event)
    {
        // The whole event is handled under the lock. The notify at the end wakes CreatePlayer
        // waiters whatever the event was.
        std::lock_guard hold(lock);
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // With silenceTimeoutMs at 10000, ENet waits at least 5000 ms and at most 10000 ms
            // before giving up on a silent peer, and pings every 1000 ms. The ping interval never
            // drops below 50 ms: a 200 ms timeout gives 50.
            enet_peer_timeout(event.peer, 0, limits.silenceTimeoutMs / 2, limits.silenceTimeoutMs);
            enet_peer_ping_interval(event.peer, std::max<uint32_t>(limits.silenceTimeoutMs / 10, 50));
            if (IsHost()) {
                // The host starts the peer's greeting clock; the client sends its hello as soon as
                // it is connected.
                greeting[event.peer] = Clock::now();
            } else {
                Frame hello;
                hello.kind = FrameKind::kHello;
                hello.application = application;
                hello.instance = instance;
                Queue(nullptr, WriteFrame(hello), true);
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
            const bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
            std::optional<Frame> frame = ParseFrame(bytes);
            // Packets from a peer that is being let go are read and thrown away.
            if (dropping.count(event.peer)) {
                // Hung up on already: nothing more from it counts.
            } else if (IsHost()) {
                if (frame)
                    HandleHostFrame(event.peer, *frame, reliable);
                else
                    DropPeer(event.peer);
            } else if (frame) {
                HandleClientFrame(*frame);
            }
            // ENet hands the packet over, so it is destroyed on every path.
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            if (IsHost()) {
                PeerGone(event.peer);
            } else {
                // Local players hear that the session was lost only once it had been joined.
                if (role == Role::kJoined)
                    SystemMessage(kNetSystemSessionLost, 0);
                if (role != Role::kFailed) {
                    // A disconnect while joining becomes kNoConnection, and one after joining
                    // becomes kSessionLost.
                    failure = role == Role::kJoined ? NetCode::kSessionLost : NetCode::kNoConnection;
                    role = Role::kFailed;
                }
                serverPeer = nullptr;
            }
            break;
        default:
            break;
        }
        changed.notify_all();
    }

    // Host side: a machine and its players are gone.
    void PeerGone(ENetPeer* peer)
    {
        // Every per-peer record goes first. Because the peer has already left welcomed, the
        // removal notices below go only to the machines that remain.
        dropping.erase(peer);
        greeting.erase(peer);
        halfOpen.erase(peer);
        welcomed.erase(peer);
        std::vector<uint32_t> gone;
        for (const auto& [id, player] : players) {
            if (!player.local && player.peer == peer)
                gone.push_back(id);
        }
        for (uint32_t id : gone) {
            RemovePlayer(id);
            Frame removed;
            removed.kind = FrameKind::kPlayerRemoved;
            removed.id = id;
            ToAllPeers(removed, nullptr);
        }
    }

    void SendOutgoing()
    {
        std::deque<Outgoing> items;
        {
            std::lock_guard hold(lock);
            // The queue is swapped out under the lock and sent without it, so callers never wait
            // on ENet.
            items.swap(outgoing);
        }
        for (Outgoing& item : items) {
            ENetPeer* peer = item.peer ? item.peer : serverPeer;
            // An item for an explicit peer is skipped when the slot now holds another connection.
            if (!peer || peer->connectID != (item.peer ? item.connectId : peer->connectID))
                continue;
            // A disconnect is queued even before the peer finishes connecting. Data goes only to
            // connected peers.
            if (item.disconnect) {
                enet_peer_disconnect_later(peer, 0);
                continue;
            }
            if (peer->state != ENET_PEER_STATE_CONNECTED)
                continue;
            // Guaranteed frames go reliable, plain ones unreliable but
            // sequenced on the same channel 0: ENet never hands a plain frame
            // over after a later reliable one, so the senders' order holds.
            ENetPacket* packet = enet_packet_create(item.bytes.data(), item.bytes.size(),
                                                    item.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            // ENet owns a packet only once the send succeeds, so a packet that failed to send is
            // destroyed here.
            if (packet && enet_peer_send(peer, 0, packet) != 0)
                enet_packet_destroy(packet);
        }
    }

    // A client that never joins gives up. On the host no stranger keeps a
    // place for long: a connection request never completed, a peer that
    // never greets, and one being let go that does not answer all give
    // their places back after the greeting time.
    void CheckTimeouts()
    {
        std::lock_guard hold(lock);
        const Clock::time_point now = Clock::now();
        const auto limit = std::chrono::milliseconds(limits.connectTimeoutMs);
        const auto greetingLimit = std::chrono::milliseconds(limits.greetingMs);
        if (IsHost()) {
            // DropPeer changes dropping and never greeting, so walking greeting here is safe. The
            // peer stays in greeting until PeerGone.
            for (const auto& [peer, since] : greeting) {
                if (now - since > greetingLimit)
                    DropPeer(peer);
            }
            // Stale peers are collected first, because PeerGone erases from dropping.
            std::vector<ENetPeer*> stale;
            for (const auto& [peer, since] : dropping) {
                if (now - since > greetingLimit)
                    stale.push_back(peer);
            }
            for (ENetPeer* peer : stale) {
                PeerGone(peer);
                // A reset ends the connection at once without telling the peer, and frees its
                // slot.
                enet_peer_reset(peer);
            }
            uint32_t held = 0;
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENetPeer* peer = &host->peers[i];
                if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
                    halfOpen.erase(peer);
                    continue;
                }
                ++held;
                // Relies on ENet's state order, in which the disconnecting states follow
                // DISCONNECT_LATER. What remains is a handshake that has not finished.
                if (peer->state == ENET_PEER_STATE_CONNECTED || peer->state >= ENET_PEER_STATE_DISCONNECT_LATER) {
                    halfOpen.erase(peer);
                    continue;
                }
                auto [entry, added] = halfOpen.try_emplace(peer, peer->connectID, now);
                // A new connection number in the same slot restarts the clock. A handshake older
                // than the greeting time is reset and no longer counted as held.
                if (!added && entry->second.first != peer->connectID)
                    entry->second = {peer->connectID, now};
                else if (now - entry->second.second > greetingLimit) {
                    halfOpen.erase(entry);
                    enet_peer_reset(peer);
                    --held;
                }
            }
            peersHeld = held;
        }
        // On a client, connectTimeoutMs limits the whole join, from Join to the welcome.
        if (role == Role::kJoining && now - joinStarted > limit) {
            role = Role::kFailed;
            failure = NetCode::kNoConnection;
            changed.notify_all();
        }
    }

    void Run();
    void Stop();
    int32_t StartService(ENetHost* created);
};

namespace {
// The service thread's session, for the search answers ENet hands over raw.
thread_local NetSession::Impl* t_service = nullptr;

int ENET_CALLBACK AnswerSearch(ENetHost* host, ENetEvent*)
{
    // ENet gives the callback only the host, so the session is found through the thread-local
    // pointer that Run sets.
    NetSession::Impl* impl = t_service;
    std::optional<NetGuid> asked = ParseSessionQuery({host->receivedData, host->receivedDataLength});
    // Returning 0 lets ENet process the datagram as its own protocol. Returning 1 swallows it.
    if (!asked)
        return 0; // ENet's own traffic
    if (!impl)
        return 1;
    SessionAnswer answer;
    {
        std::lock_guard hold(impl->lock);
        // A started session answers too: its flags say that it takes nobody.
        if (!impl->IsHost() || *asked != impl->application)
            return 1;
        answer.instance = impl->instance;
        answer.flags = impl->flags;
        answer.name = impl->name;
        answer.maxPlayers = impl->limits.maxPlayers;
        answer.currentPlayers = impl->PlayersBesidesServer();
    }
    // The answer is built and sent outside the lock, straight to the address that asked.
    std::vector<uint8_t> bytes = WriteSessionAnswer(answer);
    ENetBuffer buffer{bytes.data(), bytes.size()};
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    return 1;
}
} // namespace

void NetSession::Impl::Run()
{
    t_service = this;
    // Each pass sends what is queued, services ENet without waiting, drains every event already
    // received, sends any replies, flushes, checks timeouts and then sleeps.
    while (!stop) {
        SendOutgoing();
        ENetEvent event;
        int result = enet_host_service(host, &event, 0);
        while (result > 0) {
            HandleEvent(event);
            result = enet_host_check_events(host, &event);
        }
        SendOutgoing(); // answers to what just came in
        enet_host_flush(host);
        CheckTimeouts();
        // Sleep until a datagram comes in or another thread queues a frame.
        pollfd ready[2] = {{host->socket, POLLIN, 0}, {wake.get(), POLLIN, 0}};
        // The sleep ends on a datagram, a wake signal or after kServiceWaitMs. The counter is
        // drained so the next poll can sleep again.
        if (poll(ready, 2, kServiceWaitMs) > 0 && (ready[1].revents & POLLIN)) {
            uint64_t count = 0;
            (void)!read(wake.get(), &count, sizeof count);
        }
    }
    // Leave politely: queued frames go first, then every peer is told.
    SendOutgoing();
    // Only connected peers are told. Half-open peers are left for enet_host_destroy.
    for (size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(&host->peers[i], 0);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCloseGraceMs);
    ENetEvent event;
    // Runs for at most kCloseGraceMs, or until ENet reports an error. Data that arrives meanwhile
    // is destroyed unread.
    while (Clock::now() < deadline && enet_host_service(host, &event, 5) >= 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    }
    t_service = nullptr;
}

int32_t NetSession::Impl::StartService(ENetHost* created)
{
    if (!created)
        return NetCode::kGeneric;
    host = created;
    // Larger packets are refused by ENet.
    host->maximumPacketSize = kNetMaxFrame;
    // Every packet carries a CRC-32 seeded with its connection's number, so a
    // damaged datagram, or one sent blind with a peer's address, fails here
    // rather than be taken as that peer's. It authenticates nothing: a sender
    // that reads the traffic learns the number and passes.
    host->checksum = enet_crc32;
    host->intercept = AnswerSearch;
    stop = false;
    // The thread starts last, after the host and its settings are in place.
    service = std::thread([this] { Run(); });
    return NetCode::kOk;
}

void NetSession::Impl::Stop()
{
    // The thread is joined before anything is cleared, so no service pass runs while state is
    // reset.
    if (service.joinable()) {
        stop = true;
        service.join();
    }
    if (host)
        enet_host_destroy(host);
    host = nullptr;
    serverPeer = nullptr;
    // The waiters notified here see the role back at kNone. nextToken and droppedPeers are left as
    // they are.
    std::lock_guard hold(lock);
    welcomed.clear();
    greeting.clear();
    dropping.clear();
    role = Role::kNone;
    failure = NetCode::kOk;
    players.clear();
    groups.clear();
    outgoing.clear();
    answeredTokens.clear();
    askedTokens.clear();
    halfOpen.clear();
    peersHeld = 0;
    nextId = 2;
    port = 0;
    changed.notify_all();
}

NetSession::NetSession() : impl_(std::make_unique<Impl>()) {}
NetSession::~NetSession() { impl_->Stop(); }

// Timeouts and ping intervals are applied to a peer when it connects, so peers already connected
// keep their old values.
void NetSession::SetLimits(const NetLimits& limits) { impl_->limits = limits; }

struct NetSearch::State {
    EnetUse enet;
    ENetSocket socket = ENET_SOCKET_NULL;
    // True when one named host was asked rather than a broadcast. Its first answer ends the
    // search.
    bool oneAddress = false;
    Clock::time_point deadline;
};

NetSearch::NetSearch() = default;
NetSearch::~NetSearch() { Stop(); }

void NetSearch::Stop()
{
    if (state_ && state_->socket != ENET_SOCKET_NULL)
        enet_socket_destroy(state_->socket);
    state_.reset();
}

int32_t NetSearch::Start(const NetGuid& application, const std::string& host, uint16_t port, uint32_t waitMs)
{
    // A search already running is ended first.
    Stop();
    auto state = std::make_unique<State>();
    if (!state->enet.ok)
        return NetCode::kGeneric;
    ENetAddress address{};
    address.port = port;
    // An empty host broadcasts the query on the port. A name that does not resolve returns
    // kInvalidParams before any socket exists.
    if (host.empty())
        address.host = ENET_HOST_BROADCAST;
    else if (enet_address_set_host(&address, host.c_str()) != 0)
        return NetCode::kInvalidParams;
    state->socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (state->socket == ENET_SOCKET_NULL)
        return NetCode::kGeneric;
    state->oneAddress = !host.empty();
    state->deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // state_ takes the socket before the send, so the Stop called on failure closes it.
    state_ = std::move(state);
    enet_socket_set_option(state_->socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(state_->socket, ENET_SOCKOPT_BROADCAST, 1);
    std::vector<uint8_t> query = WriteSessionQuery(application);
    ENetBuffer out{query.data(), query.size()};
    if (enet_socket_send(state_->socket, &address, &out, 1) < 0) {
        Stop();
        return NetCode::kGeneric;
    }
    return NetCode::kOk;
}

// Returns true while more answers may still come, and false once the search has ended, after which
// state_ is gone. Each call waits at most waitMs, and never past the deadline set by Start.
bool NetSearch::Poll(std::vector<NetSessionFound>& found, uint32_t waitMs)
{
    if (!state_)
        return false;
    const auto until = std::min(state_->deadline, Clock::now() + std::chrono::milliseconds(waitMs));
    while (found.size() < kNetMaxSessions) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // The wait never gets a negative time. A wait error ends this call, but the search goes on
        // while the deadline is still ahead.
        if (enet_socket_wait(state_->socket, &condition, static_cast<enet_uint32>(std::max<int64_t>(left, 0))) != 0)
            break;
        if (!(condition & ENET_SOCKET_WAIT_RECEIVE)) {
            if (left <= 0)
                break;
            continue;
        }
        uint8_t bytes[512];
        ENetBuffer in{bytes, sizeof bytes};
        ENetAddress from{};
        const int length = enet_socket_receive(state_->socket, &from, &in, 1);
        if (length <= 0)
            continue;
        std::optional<SessionAnswer> answer = ParseSessionAnswer({bytes, static_cast<size_t>(length)});
        if (!answer)
            continue;
        // The same session answering twice, for example over two interfaces, is listed once, keyed
        // by its instance.
        const bool known = std::any_of(found.begin(), found.end(), [&](const NetSessionFound& one) {
            return one.session.instance == answer->instance;
        });
        if (known)
            continue;
        NetSessionFound entry;
        entry.session = std::move(*answer);
        char text[64] = {};
        enet_address_get_host_ip(&from, text, sizeof text);
        entry.host = text;
        entry.port = from.port;
        found.push_back(std::move(entry));
        if (state_->oneAddress) {
            Stop(); // one address answers once
            return false;
        }
    }
    // The search ends when kNetMaxSessions are found or its deadline has passed.
    if (found.size() >= kNetMaxSessions || Clock::now() >= state_->deadline) {
        Stop();
        return false;
    }
    return true;
}

int32_t NetSession::FindSessions(const NetGuid& application, const std::string& host, uint16_t port,
                                 uint32_t waitMs, std::vector<NetSessionFound>& found)
{
    // Blocks for up to waitMs. The result is Start's code, so a search that found nothing still
    // returns kOk.
    found.clear();
    NetSearch search;
    const int32_t code = search.Start(application, host, port, waitMs);
    while (code == NetCode::kOk && search.Poll(found, waitMs)) {
    }
    return code;
}

int32_t NetSession::Host(const NetGuid& application, const std::string& name, uint32_t flags, uint16_t port)
{
    // One ENet host per session: hosting while already hosting or joined fails.
    if (!impl_->enet.ok || impl_->host)
        return NetCode::kGeneric;
    if (name.size() > kNetMaxName)
        return NetCode::kInvalidParams;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    // Up to kNetMaxPeers machines on one channel. Binding to port 0 lets the system choose, which
    // is why the bound port is read back for Port().
    ENetHost* created = enet_host_create(&address, kNetMaxPeers, 1, 0, 0);
    if (!created)
        return NetCode::kGeneric;
    ENetAddress bound{};
    enet_socket_get_address(created->socket, &bound);
    {
        std::lock_guard hold(impl_->lock);
        impl_->role = Role::kHosting;
        impl_->application = application;
        // A fresh instance each time lets searches and hellos tell this session apart from any
        // other of the same application.
        impl_->instance = RandomGuid();
        impl_->name = name;
        impl_->flags = flags;
        impl_->port = bound.port;
    }
    return impl_->StartService(created);
}

uint16_t NetSession::Port() const
{
    std::lock_guard hold(impl_->lock);
    return impl_->port;
}

int32_t NetSession::Join(const NetGuid& application, const NetSessionFound& session)
{
    {
        std::lock_guard hold(impl_->lock);
        // Calling Join again reports progress: kConnecting while joining, kOk once joined, and the
        // failure code until Close resets the role.
        switch (impl_->role) {
        case Role::kJoining: return NetCode::kConnecting;
        case Role::kJoined: return NetCode::kOk;
        case Role::kFailed: return impl_->failure;
        case Role::kHosting: return NetCode::kGeneric;
        case Role::kNone: break;
        }
    }
    if (!impl_->enet.ok)
        return NetCode::kGeneric;
    ENetAddress address{};
    address.port = session.port;
    if (enet_address_set_host(&address, session.host.c_str()) != 0)
        return NetCode::kInvalidParams;
    // Bound at once, so the port it sends from is known before the first send.
    ENetAddress local{};
    local.host = ENET_HOST_ANY;
    // One peer: the host. The socket is bound to any address on a port the system chooses.
    ENetHost* created = enet_host_create(&local, 1, 1, 0, 0);
    if (!created)
        return NetCode::kGeneric;
    ENetPeer* peer = enet_host_connect(created, &address, 1, 0);
    if (!peer) {
        enet_host_destroy(created);
        return NetCode::kGeneric;
    }
    {
        // The role is set to kJoining before the thread starts, so the connect event sends a
        // hello.
        std::lock_guard hold(impl_->lock);
        impl_->role = Role::kJoining;
        impl_->application = application;
        impl_->instance = session.session.instance;
        impl_->name = session.session.name;
    }
    ENetAddress bound{};
    enet_socket_get_address(created->socket, &bound);
    {
        std::lock_guard hold(impl_->lock);
        impl_->port = bound.port;
    }
    // Service-thread fields are written here, before that thread exists.
    impl_->serverPeer = peer;
    impl_->joinStarted = Clock::now();
    const int32_t code = impl_->StartService(created);
    return code == NetCode::kOk ? NetCode::kConnecting : code;
}

void NetSession::Close() { impl_->Stop(); }

int32_t NetSession::Failure() const
{
    std::lock_guard hold(impl_->lock);
    // kOk unless the role is kFailed.
    return impl_->role == Role::kFailed ? impl_->failure : NetCode::kOk;
}

uint32_t NetSession::SessionFlags() const
{
    std::lock_guard hold(impl_->lock);
    return impl_->flags;
}

std::string NetSession::SessionName() const
{
    std::lock_guard hold(impl_->lock);
    return impl_->name;
}

int32_t NetSession::SetSessionFlags(uint32_t flags)
{
    std::lock_guard hold(impl_->lock);
    // Only the host keeps the flags. Later hellos, player requests and search answers read them.
    if (!impl_->IsHost())
        return NetCode::kGeneric;
    impl_->flags = flags;
    return NetCode::kOk;
}

int32_t NetSession::CreatePlayer(uint32_t* id, const std::string& name, Event* arrival, uint32_t flags)
{
    if (!id)
        return NetCode::kInvalidParams;
    if (name.size() > kNetMaxName)
        return NetCode::kInvalidParams;
    {
        std::lock_guard hold(impl_->lock);
        Impl& impl = *impl_;
        if (impl.IsHost()) {
            uint32_t newId = 0;
            // At most one server player, always id 1. It skips every limit the refusal checks
            // apply.
            if (flags & kNetPlayerIsServer) {
                if (impl.players.count(1))
                    return NetCode::kCantCreatePlayer;
                newId = 1;
            } else if (const int32_t refusal = impl.Refusal(name, flags, nullptr); refusal != NetCode::kOk) {
                return refusal;
            } else {
                newId = impl.nextId++;
            }
            impl.AddPlayer(newId, flags, name, nullptr);
            Player& player = impl.players[newId];
            player.local = true;
            player.arrival = arrival;
            // Other machines hear of the new player with token 0, so it stays remote for them.
            Frame added = impl.PlayerAddedFrame(player, 0);
            impl.ToAllPeers(added, nullptr);
            *id = newId;
            return NetCode::kOk;
        }
    }
    // A client asks the host and then blocks until the answer comes, the role leaves kJoined, or
    // connectTimeoutMs passes.
    uint32_t token = 0;
    if (const int32_t code = AskForPlayer(name, flags, &token); code != NetCode::kOk)
        return code;
    std::unique_lock hold(impl_->lock);
    impl_->changed.wait_for(hold, std::chrono::milliseconds(impl_->limits.connectTimeoutMs), [&] {
        return !impl_->askedTokens.count(token) || impl_->role != Role::kJoined;
    });
    hold.unlock();
    const int32_t code = PlayerAnswer(token, id, arrival);
    // Still unanswered after the wait: the token is forgotten, so an answer that comes later is
    // not made local.
    if (code == NetCode::kConnecting) {
        std::lock_guard forget(impl_->lock);
        impl_->askedTokens.erase(token);
        return NetCode::kNoConnection;
    }
    return code;
}

// The non-blocking half of CreatePlayer: it returns a token to pass to PlayerAnswer. Server flags
// are stripped, since only the host can create a server player.
int32_t NetSession::AskForPlayer(const std::string& name, uint32_t flags, uint32_t* token)
{
    if (!token || name.size() > kNetMaxName)
        return NetCode::kInvalidParams;
    std::lock_guard hold(impl_->lock);
    Impl& impl = *impl_;
    if (impl.role != Role::kJoined)
        return impl.role == Role::kFailed ? impl.failure : NetCode::kNoConnection;
    *token = impl.nextToken++;
    impl.askedTokens[*token] = Clock::now();
    Frame ask;
    ask.kind = FrameKind::kCreatePlayer;
    ask.token = *token;
    ask.flags = flags & ~kNetPlayerIsServer;
    ask.name = name;
    impl.Queue(nullptr, WriteFrame(ask), true);
    return NetCode::kOk;
}

// An unknown token gives kInvalidParams. An unanswered token gives kConnecting while still joined
// and within connectTimeoutMs; otherwise the token is forgotten and the failure is returned. An
// answer is consumed once: id 0, or a player already removed, returns the refusal code, and
// otherwise the arrival event is stored and the id returned.
int32_t NetSession::PlayerAnswer(uint32_t token, uint32_t* id, Event* arrival)
{
    if (!id)
        return NetCode::kInvalidParams;
    std::lock_guard hold(impl_->lock);
    Impl& impl = *impl_;
    auto answered = impl.answeredTokens.find(token);
    if (answered == impl.answeredTokens.end()) {
        auto asked = impl.askedTokens.find(token);
        if (asked == impl.askedTokens.end())
            return NetCode::kInvalidParams;
        const bool late = Clock::now() - asked->second > std::chrono::milliseconds(impl.limits.connectTimeoutMs);
        if (impl.role == Role::kJoined && !late)
            return NetCode::kConnecting;
        impl.askedTokens.erase(asked);
        return impl.role == Role::kFailed ? impl.failure : NetCode::kNoConnection;
    }
    const Impl::Answer answer = answered->second;
    impl.answeredTokens.erase(answered);
    auto player = impl.players.find(answer.id);
    if (answer.id == 0 || player == impl.players.end())
        return answer.refusal;
    player->second.arrival = arrival;
    *id = answer.id;
    return NetCode::kOk;
}

int32_t NetSession::DestroyPlayer(uint32_t id)
{
    std::lock_guard hold(impl_->lock);
    Impl& impl = *impl_;
    auto found = impl.players.find(id);
    if (found == impl.players.end())
        return NetCode::kInvalidPlayer;
    Frame frame;
    frame.id = id;
    // The host may remove any player. When the player's machine has no other players left, that
    // machine is let go.
    if (impl.IsHost()) {
        frame.kind = FrameKind::kPlayerRemoved;
        impl.ToAllPeers(frame, nullptr);
        // A machine left without players is let go: it has no part in the game.
        ENetPeer* owner = found->second.peer;
        const bool more = std::any_of(impl.players.begin(), impl.players.end(),
                                      [&](const auto& entry) { return entry.first != id && entry.second.peer == owner; });
        if (owner && !more)
            impl.LetGo(owner);
    } else {
        // A client can remove only its own players. The player leaves its own list at once,
        // without waiting for the host.
        if (!found->second.local)
            return NetCode::kInvalidPlayer;
        frame.kind = FrameKind::kDestroyPlayer;
        impl.Queue(nullptr, WriteFrame(frame), true);
    }
    impl.RemovePlayer(id);
    return NetCode::kOk;
}

int32_t NetSession::CreateGroup(uint32_t* id)
{
    std::lock_guard hold(impl_->lock);
    if (!id || !impl_->IsHost())
        return NetCode::kGeneric;
    *id = impl_->nextId++;
    // Groups have no members: sending to a group reaches every player except the sender.
    impl_->groups.insert(*id);
    return NetCode::kOk;
}

int32_t NetSession::EnumPlayers(const std::function<void(uint32_t, uint32_t, const std::string&)>& visit)
{
    // A copy is taken under the lock; an existing comment explains the visit.
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> copy;
    {
        std::lock_guard hold(impl_->lock);
        if (impl_->role != Role::kHosting && impl_->role != Role::kJoined)
            return impl_->role == Role::kFailed ? impl_->failure : NetCode::kNoConnection;
        for (const auto& [id, player] : impl_->players)
            copy.emplace_back(id, player.flags, player.name);
    }
    // Visited outside the lock: the caller may call back into the session.
    for (const auto& [id, flags, name] : copy)
        visit(id, flags, name);
    return NetCode::kOk;
}

int32_t NetSession::Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size)
{
    if ((!data && size) || size > kNetMaxMessage)
        return NetCode::kInvalidParams;
    std::lock_guard hold(impl_->lock);
    Impl& impl = *impl_;
    if (impl.role == Role::kFailed)
        return impl.failure;
    if (impl.role != Role::kHosting && impl.role != Role::kJoined)
        return NetCode::kNoConnection;
    auto sender = impl.players.find(from);
    // Only a local player may send. kNetSendGuaranteed selects reliable delivery.
    if (sender == impl.players.end() || !sender->second.local)
        return NetCode::kInvalidPlayer;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return impl.Route(from, to, {bytes, size}, (flags & kNetSendGuaranteed) != 0, nullptr);
}

int32_t NetSession::Receive(uint32_t* from, uint32_t* to, bool peek, void* buffer, uint32_t* size)
{
    if (!from || !to || !size)
        return NetCode::kInvalidParams;
    std::lock_guard hold(impl_->lock);
    Impl& impl = *impl_;
    Player* owner = nullptr;
    // *to is read and written. A nonzero value reads that local player's inbox; 0 takes the first
    // local player, lowest id first, that has mail.
    if (*to != 0) {
        auto found = impl.players.find(*to);
        if (found == impl.players.end() || !found->second.local)
            return NetCode::kInvalidPlayer;
        owner = &found->second;
    } else {
        for (auto& [id, player] : impl.players) {
            if (player.local && !player.inbox.empty()) {
                owner = &player;
                break;
            }
        }
    }
    if (!owner || owner->inbox.empty())
        return NetCode::kNoMessages;
    const Waiting& first = owner->inbox.front();
    const auto need = static_cast<uint32_t>(first.bytes.size());
    // A peek or a buffer that is too small leaves the message in place and reports its size: a
    // 12-byte message with *size 8 sets *size to 12 and returns kBufferTooSmall.
    if (peek || (need > 0 && !buffer) || *size < need) {
        *size = need;
        return NetCode::kBufferTooSmall;
    }
    if (need > 0)  // an empty message may come with no buffer at all
        std::memcpy(buffer, first.bytes.data(), need);
    *size = need;
    *from = first.from;
    *to = owner->id;
    // The message leaves the inbox only once it has been copied.
    owner->inbox.pop_front();
    return NetCode::kOk;
}

// Both counters are atomic and read without the lock.
uint32_t NetSession::DroppedPeers() const { return impl_->droppedPeers; }
uint32_t NetSession::PeersHeld() const { return impl_->peersHeld; }

} // namespace platform
