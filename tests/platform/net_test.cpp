// The networked session over loopback: host, search, join, players, sends
// with their exact sizes and senders, refusals and their reasons, names and
// the session's places, floods, silent peers, damaged frames from a raw ENet
// peer, and strangers trying to lock a host. Every wait is bounded; nothing
// is asserted on time (the figures are printed).
#include "platform/net.h"
#include "platform/thread.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Two distinct application ids. Searches and joins made with kOtherGame must not find or enter a
// session hosted for kGame.
constexpr NetGuid kGame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr NetGuid kOtherGame = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Caps every wait in these tests, so a broken session makes a test fail instead of hang.
constexpr uint32_t kBoundMs = 5000;

template <typename Predicate>
bool Eventually(Predicate done, uint32_t ms = kBoundMs)
{
    // Polls `done` every 2 ms. The predicate always runs at least once, even with ms 0. Once the
    // deadline has passed, false is returned without checking the predicate again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepMilliseconds(2);
    }
    return true;
}

// One received message. A `from` of 0 marks a system notice rather than a player's message.
struct Message {
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<uint8_t> bytes;
};

// Takes the next message for `player`, waiting a bounded while for one.
std::optional<Message> Take(NetSession& session, uint32_t player, uint32_t boundMs = kBoundMs)
{
    // Two receive calls per try. The first passes true and no buffer and must answer
    // kBufferTooSmall with the size. The second passes false and a buffer of that size and takes
    // the message. Any other answer, such as an empty inbox, makes Eventually try again. The
    // result stays empty if nothing arrives within boundMs.
    std::optional<Message> got;
    Eventually([&] {
        Message m;
        // Setting `to` picks whose inbox is read.
        m.to = player;
        uint32_t size = 0;
        if (session.Receive(&m.from, &m.to, true, nullptr, &size) != NetCode::kBufferTooSmall)
            return false;
        m.bytes.resize(size);
        if (session.Receive(&m.from, &m.to, false, m.bytes.data(), &size) != NetCode::kOk)
            return false;
        got = std::move(m);
        return true;
    }, boundMs);
    return got;
}

// Skips system messages (sender 0) and returns the next game message.
std::optional<Message> TakeGameMessage(NetSession& session, uint32_t player)
{
    // Drops sender-0 notices until a player's message or a timeout. Each Take gets its own full
    // bound, so a steady run of notices can stretch the total wait past kBoundMs.
    for (;;) {
        std::optional<Message> m = Take(session, player);
        if (!m || m->from != 0)
            return m;
    }
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index)
{
    // Reads the index-th 4-byte word in host byte order. For example, index 1 reads bytes 4 to 7.
    // The caller must make sure the vector holds at least 4 × (index + 1) bytes.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

NetLimits FastLimits()
{
    // Shortened connect and silence timeouts let joins and the detection of silent peers finish
    // inside kBoundMs. All other fields keep their NetLimits defaults.
    NetLimits limits;
    limits.connectTimeoutMs = 3000;
    limits.silenceTimeoutMs = 600;
    return limits;
}

// Owns a hosting session and the id of its server player. The first test expects that id to be 1.
struct HostedSession {
    std::unique_ptr<NetSession> host = std::make_unique<NetSession>();
    uint32_t server = 0;

    // Delegates to the NetLimits constructor, with FastLimits plus the given inbox limit.
    explicit HostedSession(uint32_t inboxLimit = kNetInboxLimit) : HostedSession(WithInbox(inboxLimit)) {}

    explicit HostedSession(const NetLimits& limits)
    {
        host->SetLimits(limits);
        // Hosting and creating the server player are EXPECTed rather than ASSERTed, because
        // constructors cannot use ASSERT. A failure here is recorded and then shows up again in
        // later steps.
        EXPECT_EQ(host->Host(kGame, "Arena", 0, 0), NetCode::kOk);
        EXPECT_EQ(host->CreatePlayer(&server, "server", nullptr, kNetPlayerIsServer), NetCode::kOk);
    }

    static NetLimits WithInbox(uint32_t inboxLimit)
    {
        NetLimits limits = FastLimits();
        limits.inboxLimit = inboxLimit;
        return limits;
    }

    NetSessionFound Address() const
    {
        // Searches loopback at the host's own port and expects exactly one answer. When none
        // comes, an empty NetSessionFound is returned, so the caller fails at the join instead of
        // indexing an empty vector.
        std::vector<NetSessionFound> found;
        EXPECT_EQ(NetSession::FindSessions(kGame, "127.0.0.1", host->Port(), kBoundMs, found), NetCode::kOk);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? NetSessionFound{} : found[0];
    }
};

int32_t JoinFully(NetSession& client, const NetGuid& game, const NetSessionFound& where)
{
    // Limits are set before the first Join. The loop has no deadline of its own: it ends only when
    // Join returns something other than kConnecting.
    client.SetLimits(FastLimits());
    int32_t code = client.Join(game, where);
    while (code == NetCode::kConnecting) {
        SleepMilliseconds(2);
        code = client.Join(game, where);
    }
    return code;
}

// Searches the one address for its session, then joins it.
int32_t JoinByPort(NetSession& client, NetSessionFound where)
{
    // Used where only the host's address and port are known, as in the forked child. The search
    // supplies the rest of the session's details that Join is given.
    std::vector<NetSessionFound> found;
    NetSession::FindSessions(kGame, where.host, where.port, kBoundMs, found);
    if (found.empty())
        return NetCode::kNoSessions;
    return JoinFully(client, kGame, found[0]);
}

TEST(Net, HostFindJoinAndExchangeWithExactSizesAndSenders)
{
    // The server player made in HostedSession is expected to get id 1, and any later player a
    // larger id.
    HostedSession hosted;
    EXPECT_EQ(hosted.server, 1u);
    const NetSessionFound where = hosted.Address();
    EXPECT_EQ(where.session.name, "Arena");

    NetSession client;
    ASSERT_EQ(JoinFully(client, kGame, where), NetCode::kOk);
    EXPECT_EQ(client.SessionName(), "Arena");
    uint32_t player = 0;
    Event arrival;
    ASSERT_EQ(client.CreatePlayer(&player, "Ann", &arrival, 0), NetCode::kOk);
    EXPECT_GT(player, 1u);

    // The host's players hear of the newcomer from sender 0.
    std::optional<Message> notice = Take(*hosted.host, hosted.server);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->from, 0u);
    // A player-added notice holds the notice kind in word 0 and the new player's id in word 1.
    EXPECT_EQ(Word(notice->bytes, 0), kNetSystemPlayerAdded);
    EXPECT_EQ(Word(notice->bytes, 1), player);

    struct Case {
        uint32_t size;
        uint32_t flags;
    };
    // The cases cover guaranteed and unguaranteed sends, one byte, the maximum message size and an
    // empty message. The byte pattern i × 7 + 3 makes shifted or reordered bytes show as a
    // mismatch.
    for (const Case c : {Case{56, kNetSendGuaranteed}, Case{56, 0}, Case{1, kNetSendGuaranteed},
                         Case{kNetMaxMessage, kNetSendGuaranteed}, Case{0, kNetSendGuaranteed}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " flags " << c.flags);
        std::vector<uint8_t> bytes(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        ASSERT_EQ(client.Send(player, hosted.server, c.flags, bytes.data(), c.size), NetCode::kOk);
        std::optional<Message> got = TakeGameMessage(*hosted.host, hosted.server);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->from, player);
        EXPECT_EQ(got->to, hosted.server);
        EXPECT_EQ(got->bytes, bytes);
    }

    // The host answers one player and then its group; the arrival event rings.
    uint32_t group = 0;
    ASSERT_EQ(hosted.host->CreateGroup(&group), NetCode::kOk);
    EXPECT_GT(group, 1u);
    const uint8_t hello[3] = {'h', 'i', '!'};
    ASSERT_EQ(hosted.host->Send(hosted.server, player, kNetSendGuaranteed, hello, 3), NetCode::kOk);
    // The second send is addressed to the group id, not the player. The client's player still
    // receives it, with the server player as sender.
    ASSERT_EQ(hosted.host->Send(hosted.server, group, 0, hello, 2), NetCode::kOk);
    // The event passed to CreatePlayer is expected to be signalled once messages for that player
    // arrive.
    EXPECT_TRUE(arrival.Wait(kBoundMs));
    std::optional<Message> first = TakeGameMessage(client, player);
    std::optional<Message> second = TakeGameMessage(client, player);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bytes, std::vector<uint8_t>(hello, hello + 3));
    EXPECT_EQ(second->bytes, std::vector<uint8_t>(hello, hello + 2));
    EXPECT_EQ(second->from, hosted.server);

    // Everyone sees the same players.
    std::vector<uint32_t> seen;
    ASSERT_EQ(client.EnumPlayers([&](uint32_t id, uint32_t flags, const std::string& name) {
        seen.push_back(id);
        if (id == player) {
            EXPECT_EQ(name, "Ann");
        }
        if (id == 1) {
            EXPECT_EQ(flags, kNetPlayerIsServer);
        }
    }), NetCode::kOk);
    // Only two players exist: the server player (1) and Ann, listed in that order.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, player}));
}

TEST(Net, ReceiveReportsSizesAndKeepsTheMessageOnAShortBuffer)
{
    HostedSession hosted;
    uint32_t other = 0;
    // A second player on the host itself. The notices its creation puts in the server player's
    // inbox are drained with short 50 ms waits until none remain.
    ASSERT_EQ(hosted.host->CreatePlayer(&other, "local", nullptr, 0), NetCode::kOk);
    while (Take(*hosted.host, hosted.server, 50)) {
    }
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Local to local never needs a peer.
    ASSERT_EQ(hosted.host->Send(other, hosted.server, 0, bytes, 10), NetCode::kOk);
    uint32_t from = 0;
    uint32_t to = hosted.server;
    uint32_t size = 4;
    uint8_t small[4];
    // With a 4-byte buffer the read fails with kBufferTooSmall, sets size to the full 10 and
    // leaves the message queued. The next read with 10 bytes takes it, and a third finds the inbox
    // empty.
    EXPECT_EQ(hosted.host->Receive(&from, &to, false, small, &size), NetCode::kBufferTooSmall);
    EXPECT_EQ(size, 10u);
    uint8_t whole[10];
    EXPECT_EQ(hosted.host->Receive(&from, &to, false, whole, &size), NetCode::kOk);
    EXPECT_EQ(std::memcmp(whole, bytes, 10), 0);
    EXPECT_EQ(from, other);
    EXPECT_EQ(hosted.host->Receive(&from, &to, false, whole, &size), NetCode::kNoMessages);
    // Only own players may send or read.
    EXPECT_EQ(hosted.host->Send(77, hosted.server, 0, bytes, 10), NetCode::kInvalidPlayer);
    to = 77;
    EXPECT_EQ(hosted.host->Receive(&from, &to, false, whole, &size), NetCode::kInvalidPlayer);
}

// Another game's sessions are neither listed nor joined; a locked session
// (its game under way) is listed with its flags, and joining it, or bringing
// in a new player, is refused with that reason.
TEST(Net, OtherGamesAreNotListedAndGamesUnderWaySaySo)
{
    HostedSession hosted;
    const NetSessionFound where = hosted.Address();
    std::vector<NetSessionFound> found;
    // The search with the other game's id gets no answers within 200 ms.
    EXPECT_EQ(NetSession::FindSessions(kOtherGame, "127.0.0.1", hosted.host->Port(), 200, found), NetCode::kOk);
    EXPECT_TRUE(found.empty());
    NetSession stranger;
    EXPECT_EQ(JoinFully(stranger, kOtherGame, where), NetCode::kJoinRefused);

    // This machine joins before the lock, so it can later try, and fail, to add a player to the
    // locked session.
    NetSession early;
    ASSERT_EQ(JoinFully(early, kGame, where), NetCode::kOk);
    const uint32_t locked = kNetSessionJoinDisabled | kNetSessionNewPlayersDisabled;
    ASSERT_EQ(hosted.host->SetSessionFlags(locked), NetCode::kOk);
    EXPECT_EQ(NetSession::FindSessions(kGame, "127.0.0.1", hosted.host->Port(), kBoundMs, found), NetCode::kOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].session.flags & locked, locked);
    EXPECT_EQ(found[0].session.name, "Arena");
    NetSession late;
    EXPECT_EQ(JoinFully(late, kGame, where), NetCode::kInProgress);
    // A machine already in cannot bring in new players either.
    uint32_t id = 0;
    EXPECT_EQ(early.CreatePlayer(&id, "late", nullptr, 0), NetCode::kInProgress);
    // Opened again, the session takes them.
    ASSERT_EQ(hosted.host->SetSessionFlags(0), NetCode::kOk);
    EXPECT_EQ(early.CreatePlayer(&id, "late", nullptr, 0), NetCode::kOk);
}

// Every player but the server player has a name of its own; a session takes
// its share of players and each machine its own share. The host's answers
// say why a player was refused, to the blocking call and to the one polled.
TEST(Net, PlayersNeedNamesOfTheirOwnAndPlacesInTheSession)
{
    // Worked limits: the server player is not counted, so the 5 places go to Ann, Bob, Cy, Dee and
    // Gus. The first client holds Bob and Dee, so Fay exceeds its share of 2. Cy and Gus fill the
    // session, so Hal is refused with kSessionFull. Names are compared without case, which is why
    // "aNN" and "bob" are taken. An empty name and one of only spaces are refused with kNameTaken
    // too.
    NetLimits limits = FastLimits();
    limits.maxPlayers = 5;
    limits.playersPerMachine = 2;
    HostedSession hosted(limits);
    const NetSessionFound where = hosted.Address();
    NetSession first, second;
    ASSERT_EQ(JoinFully(first, kGame, where), NetCode::kOk);
    ASSERT_EQ(JoinFully(second, kGame, where), NetCode::kOk);

    struct Case {
        const char* what;
        NetSession* machine; // null: the host's own
        std::string name;
        int32_t result;
        bool polled = false; // asked without waiting, the answer polled
    };
    const Case cases[] = {
        {"the host's player", nullptr, "Ann", NetCode::kOk},
        {"a name of its own", &first, "Bob", NetCode::kOk},
        {"a name taken, in another case", &first, "aNN", NetCode::kNameTaken},
        {"an empty name", &second, "", NetCode::kNameTaken},
        {"a name of spaces", &second, "   ", NetCode::kNameTaken},
        {"the host's name taken by the host", nullptr, "bob", NetCode::kNameTaken},
        {"another machine, polled", &second, "Cy", NetCode::kOk, true},
        {"the machine's second", &first, "Dee", NetCode::kOk},
        {"past the machine's share", &first, "Fay", NetCode::kSessionFull},
        {"the last place", &second, "Gus", NetCode::kOk},
        {"past the session's places, polled", &second, "Hal", NetCode::kSessionFull, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t id = 0;
        int32_t code = NetCode::kGeneric;
        if (!c.machine) {
            code = hosted.host->CreatePlayer(&id, c.name, nullptr, 0);
        } else if (!c.polled) {
            code = c.machine->CreatePlayer(&id, c.name, nullptr, 0);
        } else {
            // The polled path: AskForPlayer returns a token, and PlayerAnswer is polled until it
            // stops saying kConnecting. If the bound runs out first, code stays kConnecting and
            // the expectation below fails.
            uint32_t token = 0;
            ASSERT_EQ(c.machine->AskForPlayer(c.name, 0, &token), NetCode::kOk);
            Eventually([&] { return (code = c.machine->PlayerAnswer(token, &id, nullptr)) != NetCode::kConnecting; });
        }
        EXPECT_EQ(code, c.result);
        // A player id is handed out exactly when the answer is kOk.
        EXPECT_EQ(id != 0, c.result == NetCode::kOk);
    }
    // A full session says so to a machine that asks to join, and to a search.
    NetSession third;
    EXPECT_EQ(JoinFully(third, kGame, where), NetCode::kSessionFull);
    std::vector<NetSessionFound> found;
    NetSession::FindSessions(kGame, "127.0.0.1", hosted.host->Port(), kBoundMs, found);
    ASSERT_EQ(found.size(), 1u);
    // currentPlayers counts the five named players, not the server player.
    EXPECT_EQ(found[0].session.currentPlayers, 5u);
    EXPECT_EQ(found[0].session.maxPlayers, 5u);
    std::vector<std::string> names;
    hosted.host->EnumPlayers([&](uint32_t, uint32_t flags, const std::string& name) {
        if (!(flags & kNetPlayerIsServer))
            names.push_back(name);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Cy", "Dee", "Gus"}));
}

TEST(Net, APeerThatFloodsAnInboxIsDisconnected)
{
    // An inbox limit of 8. The 64 guaranteed sends below overrun it, and the host is expected to
    // drop that one peer and count it in DroppedPeers.
    HostedSession hosted(8);
    NetSession client;
    ASSERT_EQ(JoinFully(client, kGame, hosted.Address()), NetCode::kOk);
    uint32_t player = 0;
    ASSERT_EQ(client.CreatePlayer(&player, "flood", nullptr, 0), NetCode::kOk);
    const uint8_t word[4] = {};
    for (int i = 0; i < 64; ++i)
        client.Send(player, hosted.server, kNetSendGuaranteed, word, 4);
    EXPECT_TRUE(Eventually([&] { return hosted.host->DroppedPeers() == 1u; }));
    // The client learns that its session is gone.
    EXPECT_TRUE(Eventually([&] { return client.Send(player, hosted.server, 0, word, 4) == NetCode::kSessionLost; }));
    bool lostNotice = false;
    // Drains the player's inbox until 200 ms pass with nothing new, looking for the sender-0
    // session-lost notice among whatever else was queued.
    while (std::optional<Message> m = Take(client, player, 200)) {
        if (m->from == 0 && Word(m->bytes, 0) == kNetSystemSessionLost)
            lostNotice = true;
    }
    EXPECT_TRUE(lostNotice);
}

// Reads one value from `fd` within the bound; false when the writer died.
template <typename Value>
bool ReadBounded(int fd, Value& value)
{
    // Waits up to kBoundMs for the pipe to become readable. Only a read of the full size counts. A
    // timeout, end of file (the writer closed or died) or a short read all give false.
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, kBoundMs) == 1 && read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

TEST(Net, AKilledPeerIsMarkedGone)
{
    int portPipe[2];
    int readyPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(readyPipe), 0);
    // Forked before this process starts any thread of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the pipe ends it does not use. If the other process dies, a read then
        // sees end of file instead of waiting out the bound.
        close(portPipe[1]);
        close(readyPipe[0]);
        NetSessionFound where;
        where.host = "127.0.0.1";
        NetSession client;
        uint32_t id = 0;
        if (ReadBounded(portPipe[0], where.port) && JoinByPort(client, where) == NetCode::kOk &&
            client.CreatePlayer(&id, "doomed", nullptr, 0) == NetCode::kOk)
            (void)!write(readyPipe[1], &id, sizeof id);
        for (int i = 0; i < 1000; ++i)
            SleepMilliseconds(10); // killed long before this ends
        _exit(0);
    }
    close(portPipe[0]);
    close(readyPipe[1]);
    HostedSession hosted;
    const uint16_t port = hosted.host->Port();
    (void)!write(portPipe[1], &port, sizeof port);
    uint32_t id = 0;
    const bool joined = ReadBounded(readyPipe[0], id);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(joined);
    bool gone = false;
    // Each Take inside has its own bound. `gone` stays true once the removal notice for the killed
    // player's id is seen.
    Eventually([&] {
        std::optional<Message> m = Take(*hosted.host, hosted.server);
        gone = gone || (m && m->from == 0 && Word(m->bytes, 0) == kNetSystemPlayerRemoved && Word(m->bytes, 1) == id);
        return gone;
    });
    EXPECT_TRUE(gone);
    std::vector<uint32_t> left;
    hosted.host->EnumPlayers([&](uint32_t player, uint32_t, const std::string&) { left.push_back(player); });
    // After the removal, only the server player is left.
    EXPECT_EQ(left, std::vector<uint32_t>{1});
}

// A raw ENet peer that puts what it likes on the wire.
struct RawPeer {
    // A bare ENet host with one peer slot, connecting on one channel. `connected` is set only if a
    // connect event arrives within kBoundMs. The enet_initialize here is paired with the
    // enet_deinitialize in the destructor.
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;

    explicit RawPeer(uint16_t port)
    {
        enet_initialize();
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        host->checksum = enet_crc32; // the game's hosts take nothing without it
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, 1, 0);
        ENetEvent event;
        connected = enet_host_service(host, &event, kBoundMs) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    }
    ~RawPeer()
    {
        enet_host_destroy(host);
        enet_deinitialize();
    }

    void Send(const std::vector<uint8_t>& bytes)
    {
        // Sent reliably on channel 0, then flushed, so the packet leaves now without waiting for a
        // service call.
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // True when the host hung up within the bound.
    bool Disconnected()
    {
        // Services in 10 ms slices until a disconnect event or the bound. Packets that arrive
        // meanwhile are destroyed so they do not leak.
        ENetEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (enet_host_service(host, &event, 10) > 0) {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    return true;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        }
        return false;
    }

    bool connected = false;
};

std::vector<uint8_t> HelloFor(const NetGuid& game, const NetGuid& instance)
{
    // Built with the same WriteFrame the sessions use, so only the fields the test sets differ
    // from a real greeting.
    Frame hello;
    hello.kind = FrameKind::kHello;
    hello.application = game;
    hello.instance = instance;
    return WriteFrame(hello);
}

TEST(Net, DamagedFramesFromARawPeerOnlyCostThatPeer)
{
    HostedSession hosted;
    const NetSessionFound where = hosted.Address();
    const std::vector<uint8_t> hello = HelloFor(kGame, where.session.instance);
    // Hand-built frames, first byte the frame kind. longName declares a 200-byte name after its
    // header and carries it. pastBound is one byte longer than a kind byte, an 8-byte header and
    // the largest message. oversized goes past kNetMaxFrame, beyond what ENet delivers.
    std::vector<uint8_t> longName = {static_cast<uint8_t>(FrameKind::kCreatePlayer), 1, 0, 0, 0, 0, 0, 0, 0, 200};
    longName.resize(longName.size() + 200, 'x');
    std::vector<uint8_t> spoofed = {static_cast<uint8_t>(FrameKind::kData), 1, 0, 0, 0, 1, 0, 0, 0, 9};
    std::vector<uint8_t> pastBound(1 + 8 + kNetMaxMessage + 1, 0);
    pastBound[0] = static_cast<uint8_t>(FrameKind::kData);
    std::vector<uint8_t> oversized(kNetMaxFrame + 100, 1);
    oversized[0] = static_cast<uint8_t>(FrameKind::kData);

    struct Case {
        const char* what;
        bool greet;
        std::vector<uint8_t> bytes;
        bool hangsUp = true; // else ENet itself drops the frame unread
    };
    const Case cases[] = {
        {"empty frame", false, {}},
        {"unknown kind", false, {0xEE, 1, 2}},
        {"data before the greeting", false, {1, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"short greeting", false, {2, 1, 2, 3}},
        {"greeting with trailing bytes", false, [&] { auto b = hello; b.push_back(0); return b; }()},
        {"truncated data header", true, {1, 2, 0}},
        {"player name past its bound", true, longName},
        {"data sent as the server player", true, spoofed},
        {"removing the server player", true, {static_cast<uint8_t>(FrameKind::kDestroyPlayer), 1, 0, 0, 0}},
        {"message past its bound", true, pastBound},
        {"frame past ENet's packet bound", true, oversized, false},
        {"second greeting", true, hello},
    };
    // Each case uses a fresh raw peer, so one hang-up cannot hide the next case's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer raw(hosted.host->Port());
        ASSERT_TRUE(raw.connected);
        if (c.greet)
            raw.Send(hello);
        raw.Send(c.bytes);
        if (c.hangsUp) {
            EXPECT_TRUE(raw.Disconnected());
        }
    }
    {
        // A peer that connects and never greets is also expected to be hung up on within the
        // bound.
        SCOPED_TRACE("silence instead of a greeting");
        RawPeer silent(hosted.host->Port());
        ASSERT_TRUE(silent.connected);
        EXPECT_TRUE(silent.Disconnected());
    }
    // The host still serves well-behaved machines, and nothing reached its
    // server player but the notices.
    NetSession client;
    ASSERT_EQ(JoinFully(client, kGame, where), NetCode::kOk);
    uint32_t player = 0;
    ASSERT_EQ(client.CreatePlayer(&player, "fine", nullptr, 0), NetCode::kOk);
    const uint8_t word[4] = {4, 3, 2, 1};
    // Sent to player 1, the server player. It must arrive, showing the host survived every damaged
    // frame above.
    ASSERT_EQ(client.Send(player, 1, kNetSendGuaranteed, word, 4), NetCode::kOk);
    std::optional<Message> got = TakeGameMessage(*hosted.host, hosted.server);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->from, player);
}

// Strangers on loopback trying to lock a host, a row each: connection
// requests from many ports that never complete, filling every place the host
// has; and one greeted machine asking for thousands of players. After each a
// real machine joins, makes its player and is heard. The figures are
// printed: places taken, how long until the real join went through, players
// taken from the one machine.
TEST(Net, StrangersCannotLockAHost)
{
    // Worked spread: 300 requests over 64 ports, request i going to stranger i % 64. Each stranger
    // is given ceil(300 / 64) = 5 peer slots. Strangers 0 to 43 use all 5, and the remaining 20
    // use 4 (64 × 4 + 44 = 300).
    constexpr uint32_t kRequests = 300, kPorts = 64, kAskedPlayers = 3000, kAttempts = 4;
    struct Row {
        const char* what;
        std::function<void(HostedSession&)> attack;
    };
    std::vector<ENetHost*> strangers;
    const Row rows[] = {
        {"connection requests never completed",
         [&](HostedSession& hosted) {
             ASSERT_EQ(enet_initialize(), 0);
             ENetAddress address{};
             enet_address_set_host(&address, "127.0.0.1");
             address.port = hosted.host->Port();
             for (uint32_t i = 0; i < kPorts; ++i) {
                 strangers.push_back(enet_host_create(nullptr, (kRequests + kPorts - 1) / kPorts, 1, 0, 0));
                 ASSERT_NE(strangers.back(), nullptr);
                 strangers.back()->checksum = enet_crc32; // the requests pass the host's check
             }
             for (uint32_t i = 0; i < kRequests; ++i)
                 enet_host_connect(strangers[i % kPorts], &address, 1, 0);
             // Sent once and never serviced again: no answer of the host's is acknowledged.
             for (ENetHost* stranger : strangers)
                 enet_host_flush(stranger);
             uint32_t held = 0;
             // Records the highest PeersHeld seen, stopping early once every place is taken or
             // after 1000 ms. The figure is printed, not asserted.
             Eventually([&] { return (held = std::max(held, hosted.host->PeersHeld())) >= kNetMaxPeers; }, 1000);
             std::printf("places taken by %u requests from %u ports: %u of %u\n", kRequests, kPorts, held, kNetMaxPeers);
         }},
        {"one machine asking for thousands of players",
         [&](HostedSession& hosted) {
             RawPeer raw(hosted.host->Port());
             ASSERT_TRUE(raw.connected);
             // The greeting uses the instance from a real search, so the host accepts this peer as
             // a machine of the game before the asks pour in.
             raw.Send(HelloFor(kGame, hosted.Address().session.instance));
             for (uint32_t i = 0; i < kAskedPlayers; ++i) {
                 Frame ask;
                 ask.kind = FrameKind::kCreatePlayer;
                 ask.token = i + 1;
                 ask.name = "p" + std::to_string(i);
                 raw.Send(WriteFrame(ask));
             }
             uint32_t answers = 0, accepted = 0;
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kBoundMs);
             while (answers < kAskedPlayers && std::chrono::steady_clock::now() < deadline) {
                 ENetEvent event;
                 // Only received packets are parsed. Other events, and waits that time out, just
                 // loop until the deadline of 4 × kBoundMs.
                 if (enet_host_service(raw.host, &event, 10) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE)
                     continue;
                 std::optional<Frame> frame = ParseFrame({event.packet->data, event.packet->dataLength});
                 // Frames with token 0 are not answers to these asks and are ignored. A nonzero id
                 // marks an accepted ask. With playersPerMachine at 1, exactly one of the 3000
                 // must be accepted.
                 if (frame && frame->kind == FrameKind::kPlayerAdded && frame->token != 0) {
                     ++answers;
                     accepted += frame->id != 0;
                 }
                 enet_packet_destroy(event.packet);
             }
             std::printf("players taken from one machine asking for %u: %u (%u answered)\n", kAskedPlayers, accepted,
                         answers);
             EXPECT_EQ(answers, kAskedPlayers);
             EXPECT_EQ(accepted, 1u);
             uint32_t players = 0;
             hosted.host->EnumPlayers([&](uint32_t, uint32_t flags, const std::string&) {
                 players += !(flags & kNetPlayerIsServer);
             });
             EXPECT_EQ(players, 1u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NetLimits limits = FastLimits();
        // Each row gets a fresh host with a 500 ms greeting limit, 14 places and one player per
        // machine.
        limits.greetingMs = 500;
        limits.maxPlayers = 14;
        limits.playersPerMachine = 1;
        HostedSession hosted(limits);
        const NetSessionFound where = hosted.Address();
        row.attack(hosted);
        // The real machine tries as a player would: again when refused, a
        // bounded number of times.
        const auto start = std::chrono::steady_clock::now();
        NetSession real;
        int32_t code = NetCode::kGeneric;
        uint32_t attempts = 0;
        // Close resets the session before each new attempt, up to kAttempts tries.
        while (code != NetCode::kOk && attempts < kAttempts) {
            ++attempts;
            real.Close();
            code = JoinFully(real, kGame, where);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s: a real join went through after %lld ms, attempt %u\n", row.what,
                    static_cast<long long>(waited.count()), attempts);
        ASSERT_EQ(code, NetCode::kOk);
        uint32_t player = 0;
        ASSERT_EQ(real.CreatePlayer(&player, "real", nullptr, 0), NetCode::kOk);
        const uint8_t word[4] = {1, 2, 3, 4};
        ASSERT_EQ(real.Send(player, hosted.server, kNetSendGuaranteed, word, 4), NetCode::kOk);
        std::optional<Message> got = TakeGameMessage(*hosted.host, hosted.server);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->from, player);
        for (ENetHost* stranger : strangers)
            enet_host_destroy(stranger);
        // enet_deinitialize is called only when the first row ran enet_initialize. RawPeer in the
        // second row pairs its own.
        if (!strangers.empty())
            enet_deinitialize();
        strangers.clear();
    }
}

// A machine answering a search with a session name past its bound first:
// that answer is refused and the next sound one listed.
TEST(Net, SearchAnswersWithNamesPastTheirBoundAreRefused)
{
    ASSERT_EQ(enet_initialize(), 0);
    // A fake answerer on loopback. The zeroed port in the address makes the bind take any free
    // port, which the searcher is then pointed at.
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    ASSERT_EQ(enet_socket_bind(socket, &address), 0);
    ENetAddress bound{};
    enet_socket_get_address(socket, &bound);

    std::vector<NetSessionFound> found;
    std::thread searcher([&] { NetSession::FindSessions(kGame, "127.0.0.1", bound.port, 1000, found); });
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    ASSERT_EQ(enet_socket_wait(socket, &condition, kBoundMs), 0);
    uint8_t query[64];
    ENetBuffer in{query, sizeof query};
    ENetAddress asker{};
    // The search query is expected to be exactly 20 bytes long.
    ASSERT_EQ(enet_socket_receive(socket, &asker, &in, 1), 20);
    auto answer = [&](std::vector<uint8_t> bytes) {
        ENetBuffer out{bytes.data(), bytes.size()};
        enet_socket_send(socket, &asker, &out, 1);
    };
    // A default answer, with its last byte (the name length) set to 200 and followed by 200 'x'.
    std::vector<uint8_t> longName = WriteSessionAnswer(SessionAnswer{});
    longName.back() = 200; // the name's length byte
    longName.resize(longName.size() + 200, 'x');
    answer(longName);
    // Three sound answers with distinct instances follow. Only the first, "s0", is expected in the
    // list.
    for (uint32_t i = 0; i < 3; ++i) {
        SessionAnswer one;
        one.instance[0] = static_cast<uint8_t>(i);
        one.instance[1] = 1;
        one.name = "s" + std::to_string(i);
        answer(WriteSessionAnswer(one));
    }
    searcher.join();
    enet_socket_destroy(socket);
    enet_deinitialize();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].session.name, "s0");
}

// Game and server threads send through one session while its service thread
// receives; the thread-sanitizer build runs this.
TEST(Net, TwoThreadsSendWhileTheServiceThreadReceives)
{
    HostedSession hosted;
    NetSession client;
    ASSERT_EQ(JoinFully(client, kGame, hosted.Address()), NetCode::kOk);
    uint32_t game = 0;
    uint32_t server = 0;
    ASSERT_EQ(client.CreatePlayer(&game, "game", nullptr, 0), NetCode::kOk);
    ASSERT_EQ(client.CreatePlayer(&server, "server side", nullptr, 0), NetCode::kOk);
    constexpr uint32_t kEach = 200;
    // Each message holds the sender's id and then a counter from 0 to 199, so the receiver can
    // check the order per sender.
    auto sendAll = [&](uint32_t from) {
        for (uint32_t i = 0; i < kEach; ++i) {
            uint8_t bytes[8];
            std::memcpy(bytes, &from, 4);
            std::memcpy(bytes + 4, &i, 4);
            client.Send(from, hosted.server, kNetSendGuaranteed, bytes, 8);
        }
    };
    std::thread first(sendAll, game);
    std::thread second(sendAll, server);
    first.join();
    second.join();
    // Each sender's messages arrive whole and in its order.
    uint32_t next[2] = {0, 0};
    while (next[0] + next[1] < 2 * kEach) {
        std::optional<Message> m = TakeGameMessage(*hosted.host, hosted.server);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->bytes.size(), 8u);
        // Any sender other than `game` is counted as the second thread's.
        const int who = m->from == game ? 0 : 1;
        EXPECT_EQ(Word(m->bytes, 0), m->from);
        EXPECT_EQ(Word(m->bytes, 1), next[who]++);
    }
}

// Datagrams nobody's game sent, on loopback only: random bytes from a socket
// of our own, and copies of real packets forged with their sender's address
// through raw sockets (which need root).
class Forger {
public:
    // Closes only the sockets that were opened; -1 marks one never opened.
    ~Forger()
    {
        for (int fd : {plain_, sniff_, raw_})
            if (fd >= 0)
                close(fd);
    }

    bool OpenPlain()
    {
        plain_ = socket(AF_INET, SOCK_DGRAM, 0);
        return plain_ >= 0;
    }

    // False where raw sockets are refused (not root).
    bool OpenRaw()
    {
        // The UDP raw socket sees datagrams on loopback. The IPPROTO_RAW one sends packets whose
        // IP headers are built here.
        sniff_ = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
        raw_ = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        return sniff_ >= 0 && raw_ >= 0;
    }

    void SendPlain(uint16_t to, const std::vector<uint8_t>& bytes) const
    {
        const sockaddr_in address = Loopback(to);
        (void)sendto(plain_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

    // The payload of the next UDP datagram from port `from` to port `to`
    // seen on loopback; nothing when none came within `ms`.
    std::optional<std::vector<uint8_t>> Capture(uint16_t from, uint16_t to, int ms) const
    {
        // The low nibble of the first IP byte gives the header length in 32-bit words (0x45 means
        // 20 bytes). The UDP header after it holds the source and destination ports in its first 4
        // bytes, big-endian. The payload starts 8 bytes after that.
        uint8_t packet[2048];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait{sniff_, POLLIN, 0};
            if (poll(&wait, 1, 5) <= 0)
                continue;
            const ssize_t got = recv(sniff_, packet, sizeof packet, 0);
            if (got < 20)
                continue;
            const size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
            if (static_cast<size_t>(got) < header + 8 || Port(packet + header) != from || Port(packet + header + 2) != to)
                continue;
            return std::vector<uint8_t>(packet + header + 8, packet + got);
        }
        return std::nullopt;
    }

    // `payload` as a datagram from 127.0.0.1:`from`; the kernel fills in the
    // IP header's length and checksum.
    void SendAs(uint16_t from, uint16_t to, const std::vector<uint8_t>& payload) const
    {
        // 0x45 is IPv4 with a 20-byte header. The UDP checksum is left 0, which in IPv4 means
        // none. Payloads over 2048 bytes are silently not sent.
        uint8_t packet[28 + 2048] = {};
        if (payload.size() > sizeof packet - 28)
            return;
        packet[0] = 0x45;
        packet[8] = 64;          // time to live
        packet[9] = IPPROTO_UDP;
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        std::memcpy(&packet[12], &loopback, 4);
        std::memcpy(&packet[16], &loopback, 4);
        PutPort(&packet[20], from);
        PutPort(&packet[22], to);
        PutPort(&packet[24], static_cast<uint16_t>(8 + payload.size()));
        std::copy(payload.begin(), payload.end(), packet + 28);
        const sockaddr_in address = Loopback(to);
        (void)sendto(raw_, packet, 28 + payload.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

private:
    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    // Ports are read and written big-endian, the network byte order of UDP headers.
    static uint16_t Port(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
    static void PutPort(uint8_t* at, uint16_t port)
    {
        at[0] = static_cast<uint8_t>(port >> 8);
        at[1] = static_cast<uint8_t>(port);
    }

    int plain_ = -1, sniff_ = -1, raw_ = -1;
};

// A host and a joined client trading numbered guaranteed messages both ways,
// as a game does every pass; each side checks that the other's arrive whole
// and in order.
struct Play {
    HostedSession hosted;
    NetSession client;
    uint32_t player = 0;
    uint32_t sent = 0;
    uint32_t hostHeard = 0, clientHeard = 0;
    bool outOfOrder = false, notices = false;

    // The Take at the end consumes the player-added notice. Without it, the first Drain would
    // count that notice and set `notices`.
    bool Start()
    {
        return JoinFully(client, kGame, hosted.Address()) == NetCode::kOk &&
               client.CreatePlayer(&player, "player", nullptr, 0) == NetCode::kOk && Take(*hosted.host, hosted.server);
    }

    // One more message each way; false when either side refuses to send.
    bool Step()
    {
        // The message is "play" followed by the counter `sent`. The same bytes go both ways, so
        // each side should hear exactly `sent` messages. The counter rises even when a send is
        // refused.
        uint8_t bytes[8] = {'p', 'l', 'a', 'y'};
        std::memcpy(bytes + 4, &sent, 4);
        ++sent;
        const bool ok = client.Send(player, hosted.server, kNetSendGuaranteed, bytes, 8) == NetCode::kOk &&
                        hosted.host->Send(hosted.server, player, kNetSendGuaranteed, bytes, 8) == NetCode::kOk;
        Drain(*hosted.host, hosted.server, hostHeard);
        Drain(client, player, clientHeard);
        return ok;
    }

    bool AllHeard()
    {
        // Bounded by kBoundMs: both sides must catch up to `sent`.
        return Eventually([&] {
            Drain(*hosted.host, hosted.server, hostHeard);
            Drain(client, player, clientHeard);
            return hostHeard == sent && clientHeard == sent;
        });
    }

    void Drain(NetSession& session, uint32_t to, uint32_t& heard)
    {
        // The same two-step receive as Take, but without waiting; it returns as soon as an inbox
        // is empty.
        for (;;) {
            Message m;
            m.to = to;
            uint32_t size = 0;
            if (session.Receive(&m.from, &m.to, true, nullptr, &size) != NetCode::kBufferTooSmall)
                return;
            m.bytes.resize(size);
            if (session.Receive(&m.from, &m.to, false, m.bytes.data(), &size) != NetCode::kOk)
                return;
            if (m.from == 0) {
                notices = true; // a player added, removed or the session lost: none may come
                continue;
            }
            // A message is out of order if it is not 8 bytes or its counter differs from the count
            // heard so far on that side.
            outOfOrder = outOfOrder || m.bytes.size() != 8 || Word(m.bytes, 1) != heard;
            ++heard;
        }
    }
};

// A copy of `bytes` with one to four bytes changed, now and then cut short.
std::vector<uint8_t> Garbled(std::vector<uint8_t> bytes, std::mt19937& random)
{
    // XOR masks run from 1 to 255, so each chosen byte changes when hit once. In one case in eight
    // the copy is also cut: a 100-byte copy keeps 1 + r % 99 bytes, between 1 and 99.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes && !bytes.empty(); ++i)
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    if (random() % 8 == 0 && bytes.size() > 1)
        bytes.resize(1 + random() % (bytes.size() - 1));
    return bytes;
}

TEST(Net, ForgedAndRandomDatagramsLeaveThePlayGoing)
{
    constexpr uint32_t kRandom = 20000, kGarbled = 45000, kBurst = 250, kRealCopies = 200;
    Play play;
    ASSERT_TRUE(play.Start());
    const uint16_t hostPort = play.hosted.host->Port();
    const uint16_t clientPort = play.client.Port();
    ASSERT_NE(clientPort, 0);
    // A fixed seed, so every run sends the same bytes.
    std::mt19937 random(68);
    Forger forger;
    ASSERT_TRUE(forger.OpenPlain());
    // 20000 random datagrams of 1 to 1400 bytes. A play step runs whenever i % 250 is 0, 80 steps
    // in all, so play goes on between bursts.
    for (uint32_t i = 0; i < kRandom; ++i) {
        std::vector<uint8_t> bytes(1 + random() % 1400);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        forger.SendPlain(hostPort, bytes);
        if (i % kBurst == 0) {
            ASSERT_TRUE(play.Step());
            SleepMilliseconds(1);
        }
    }
    std::printf("random datagrams at the host's port: %u\n", kRandom);
    uint32_t garbled = 0;
    if (forger.OpenRaw()) {
        // Real packets of the client's first, while it plays.
        std::vector<std::vector<uint8_t>> real;
        // One real client-to-host packet is captured after each step, until 200 have been copied.
        while (real.size() < kRealCopies) {
            ASSERT_TRUE(play.Step());
            std::optional<std::vector<uint8_t>> packet = forger.Capture(clientPort, hostPort, kBoundMs);
            ASSERT_TRUE(packet) << "no packet of the client's seen on loopback";
            real.push_back(std::move(*packet));
        }
        // 45000 garbled copies cycle through the 200 captures, with a play step every 250 sends.
        for (; garbled < kGarbled; ++garbled) {
            forger.SendAs(clientPort, hostPort, Garbled(real[garbled % real.size()], random));
            if (garbled % kBurst == 0) {
                ASSERT_TRUE(play.Step());
                SleepMilliseconds(1);
            }
        }
    }
    std::printf("garbled copies sent with the client's address: %u%s\n", garbled,
                garbled ? "" : " (raw sockets refused: run as root to forge them)");
    ASSERT_TRUE(play.Step());
    EXPECT_TRUE(play.AllHeard()) << "host heard " << play.hostHeard << ", client " << play.clientHeard << " of "
                                 << play.sent;
    std::printf("guaranteed messages each way meanwhile: %u sent, %u and %u heard in order\n", play.sent,
                play.hostHeard, play.clientHeard);
    EXPECT_FALSE(play.outOfOrder);
    EXPECT_FALSE(play.notices) << "a player came, went or the session was lost";
    // No peer may be dropped, and both players must remain, after all the forged traffic.
    EXPECT_EQ(play.hosted.host->DroppedPeers(), 0u);
    std::vector<uint32_t> players;
    play.client.EnumPlayers([&](uint32_t id, uint32_t, const std::string&) { players.push_back(id); });
    EXPECT_EQ(players, (std::vector<uint32_t>{1, play.player}));
    // The skip comes only after every check above has run on the random datagrams.
    if (!garbled)
        GTEST_SKIP() << "raw sockets refused: the forged copies were not sent";
}

} // namespace
} // namespace platform
