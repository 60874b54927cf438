// Networked sessions over ENet: host a session, find sessions (LAN broadcast
// or one address), join one, players on every machine, sends between player
// ids and one inbox per local player. The host is the hub: clients talk only
// to it, and it checks every sender id against the peer that sent it.
// One service thread owns the ENet host (ENet is not thread-safe); the game
// and server threads only queue frames and read inboxes under one lock.
#pragma once

#include "platform/net_frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Event;

// Result codes, the values the session layer passes on unchanged.
namespace NetCode {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kBufferTooSmall = static_cast<int32_t>(0x8877001Eu);
inline constexpr int32_t kNoMessages = static_cast<int32_t>(0x887700BEu);
inline constexpr int32_t kConnecting = static_cast<int32_t>(0x8877015Eu);
inline constexpr int32_t kGeneric = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kInvalidParams = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kInvalidPlayer = static_cast<int32_t>(0x88770096u);
inline constexpr int32_t kNoConnection = static_cast<int32_t>(0x88770082u);
inline constexpr int32_t kNoSessions = static_cast<int32_t>(0x887700E6u);
inline constexpr int32_t kSessionLost = static_cast<int32_t>(0x887701F4u);
inline constexpr int32_t kJoinRefused = static_cast<int32_t>(0x88770014u);     // another game, or not this session
inline constexpr int32_t kCantCreatePlayer = static_cast<int32_t>(0x88770050u);
inline constexpr int32_t kInboxFull = static_cast<int32_t>(0x88770064u);
inline constexpr int32_t kInProgress = static_cast<int32_t>(0x8877012Cu);  // started: takes nobody new
inline constexpr int32_t kSessionFull = static_cast<int32_t>(0x88770136u); // as many players as it takes
inline constexpr int32_t kNameTaken = static_cast<int32_t>(0x88770140u);   // empty, or another player's
} // namespace NetCode

inline constexpr uint32_t kNetSessionNewPlayersDisabled = 0x1;
inline constexpr uint32_t kNetSessionJoinDisabled = 0x20;
inline constexpr uint32_t kNetPlayerIsServer = 0x100;
inline constexpr uint32_t kNetSendGuaranteed = 1;

// System messages from sender 0: {type, player id}, little-endian words.
inline constexpr uint32_t kNetSystemPlayerAdded = 0x0003;
inline constexpr uint32_t kNetSystemPlayerRemoved = 0x0005;
inline constexpr uint32_t kNetSystemSessionLost = 0x0031;

inline constexpr uint16_t kNetDefaultPort = 47624;
inline constexpr uint32_t kNetMaxSessions = 64;     // one search keeps at most this many
inline constexpr uint32_t kNetInboxLimit = 4096;    // messages waiting for one local player
inline constexpr uint32_t kNetMaxPeers = 32;        // machines a host holds places for, greeted or not

struct NetSessionFound {
    SessionAnswer session;
    std::string host; // dotted address of the answering machine
    uint16_t port = 0;
};

struct NetLimits {
    uint32_t connectTimeoutMs = 5000;
    uint32_t silenceTimeoutMs = 5000;  // a peer silent this long is gone
    uint32_t inboxLimit = kNetInboxLimit;
    // A machine that has not greeted the host this long after its first
    // datagram gives its place back, so strangers cannot hold the places.
    uint32_t greetingMs = 2000;
    uint32_t maxPlayers = 64;          // in the session, the server player aside
    uint32_t playersPerMachine = 4;    // that one joined machine may create
};

// A search for sessions that its owner polls: the query goes out at Start
// (a broadcast when `host` is empty, else to one address); answers arriving
// within `waitMs` are listed (at most kNetMaxSessions, names bounded), each
// session once. Locked sessions answer too, with their flags.
class NetSearch {
public:
    NetSearch();
    ~NetSearch();
    NetSearch(const NetSearch&) = delete;
    NetSearch& operator=(const NetSearch&) = delete;

    int32_t Start(const NetGuid& application, const std::string& host, uint16_t port, uint32_t waitMs);
    // Adds what answered, waiting at most `waitMs` for it; false once the
    // search is over (its time passed, the one address answered, or the
    // list is full).
    bool Poll(std::vector<NetSessionFound>& found, uint32_t waitMs = 0);
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

class NetSession {
public:
    NetSession();
    ~NetSession(); // leaves the session and stops the service thread
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    void SetLimits(const NetLimits& limits); // before Host or Join

    // A search run to its end at once (tests and benchmarks; the game polls
    // a NetSearch): answers arriving within `waitMs` are listed.
    static int32_t FindSessions(const NetGuid& application, const std::string& host, uint16_t port,
                                uint32_t waitMs, std::vector<NetSessionFound>& found);

    // Opens a session on `port` (0: any free port) on every local address.
    int32_t Host(const NetGuid& application, const std::string& name, uint32_t flags, uint16_t port);
    // The local port: the one hosted on, or the one a join sends from.
    uint16_t Port() const;
    // Starts joining on the first call, then kConnecting until the host has
    // welcomed or refused this machine (or the time-out passed). A started
    // session refuses with kInProgress, a full one with kSessionFull.
    int32_t Join(const NetGuid& application, const NetSessionFound& session);
    void Close();

    // kOk while the session holds; else why it ended here (kSessionLost
    // once a joined machine's host has gone).
    int32_t Failure() const;
    uint32_t SessionFlags() const;
    std::string SessionName() const;
    int32_t SetSessionFlags(uint32_t flags); // host only

    // A player besides the server player needs a name no other player has
    // (ignoring case), else kNameTaken; past the session's or the machine's
    // share of players kSessionFull. A joined machine waits for the host.
    int32_t CreatePlayer(uint32_t* id, const std::string& name, Event* arrival, uint32_t flags);
    // The same without the wait, on a joined machine: AskForPlayer sends the
    // request, PlayerAnswer gives kConnecting until the host has answered
    // (or the connection time-out passed), then what CreatePlayer would.
    int32_t AskForPlayer(const std::string& name, uint32_t flags, uint32_t* token);
    int32_t PlayerAnswer(uint32_t token, uint32_t* id, Event* arrival);
    int32_t DestroyPlayer(uint32_t id);
    int32_t CreateGroup(uint32_t* id); // every group holds all players
    int32_t EnumPlayers(const std::function<void(uint32_t id, uint32_t flags, const std::string& name)>& visit);

    int32_t Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size);
    // `to` names the local player whose inbox is read, or 0 for any. Peek
    // reports the size with kBufferTooSmall; a short buffer gets the size
    // needed with kBufferTooSmall and the message stays.
    int32_t Receive(uint32_t* from, uint32_t* to, bool peek, void* buffer, uint32_t* size);

    // For tests and benchmarks: peers the host dropped for misbehaving, and
    // the places machines hold on the host now, greeted or not.
    uint32_t DroppedPeers() const;
    uint32_t PeersHeld() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
