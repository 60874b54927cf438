// Two processes on loopback play the whole set-up: one hosts, the other
// finds the session by address and joins, each step repeated as the menu's
// frames repeat it; the host locks the session (it is still found, as a game
// under way, and a late joiner is told so), sends the level and sides, and
// both start together,
// the joiner's go arriving before it waits for it. Then the game slows down
// with both answering, and again while the joiner leaves. Every wait is
// bounded.
#include "app/clock.h"
#include "platform/net.h"
#include "objects/level_triggers.h"
#include "objects/role_table.h"
#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/teams.h"
#include "objects/actor.h"
#include "objects/unit.h"
#include "objects/world_object.h"
#include "platform/thread.h"
#include "script/directory_list.h"
#include "session/client.h"
#include "fake_direct_play.h"
#include "session/direct_play.h"
#include "session/game_message.h"
#include "session/game_speed.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/level_start.h"
#include "session/message_queue.h"
#include "session/network.h"
#include "session/server_objects.h"
#include "session/server_thread.h"
#include "support/level_session_end.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdio>
#include <memory>
#include <csignal>
#include <filesystem>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sstream>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 10000;

bool ReadBounded(int fd, std::string& out)
{
    out.clear();
    char buffer[512];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, kBoundMs) <= 0)
            return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return !out.empty();
        out.append(buffer, static_cast<size_t>(got));
        if (out.back() == '\n')
            return true;
    }
}

void Say(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

template <typename Predicate>
bool Eventually(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::SleepMilliseconds(5);
    }
    return true;
}

// The sequence of the next slow-down (message 96) for this machine's client;
// 0 when none came within the bound.
uint32_t AwaitSlowDown()
{
    uint32_t sequence = 0;
    Eventually([&] {
        Network::Received received = Network::Receive(*Client::DirectPlaySession(), Network::LocalPlayerId());
        return received.sender != kSystemPlayerId && received.message.Type() == MessageType::kSlowDown &&
               received.message.ReadWord(2, sequence);
    });
    return sequence;
}

bool AnswerSlowDown(uint32_t sequence)
{
    uint8_t answer[8];
    StoreU32(answer, MessageType::kSpeedAnswer);
    StoreU32(answer + 4, sequence);
    return sequence != 0 && Client::SendToServer(answer, sizeof answer, true);
}

// A step repeated until it is over, as the menu's frames repeat it.
template <typename Step>
Network::Step Finish(Step step)
{
    Network::Step where = step();
    while (where == Network::Step::kWaiting) {
        platform::SleepMilliseconds(2);
        where = step();
    }
    return where;
}

// The search for the one address, until it is over.
bool SearchToTheEnd()
{
    if (!Network::EnumSessions())
        return false;
    while (Network::Searching()) {
        platform::SleepMilliseconds(2);
        Network::EnumSessions();
    }
    return true;
}

// Finds the one game hosted at the loopback port and joins it as "joiner".
bool JoinAtLoopback(const std::string& port)
{
    Network::Create();
    Network::SetPort(static_cast<uint16_t>(std::stoi(port)));
    Network::SetSearchWait(kBoundMs);
    TcpIpAddress address;
    address.SetHost("127.0.0.1");
    return Network::EnumConnections() && Network::InitializeConnection(Network::Connection(0), &address) &&
           SearchToTheEnd() && Network::SessionCount() == 1 &&
           Finish([] { return Network::Session(0)->Join(); }) == Network::Step::kDone &&
           Finish([] { return Network::CreateLocalPlayer("joiner"); }) == Network::Step::kDone;
}

// The joining machine; reports each step as one line.
[[noreturn]] void RunJoiner(int portPipe, int reportPipe)
{
    std::string port;
    if (!ReadBounded(portPipe, port))
        _exit(2);
    const bool joined = JoinAtLoopback(port);
    Say(reportPipe, joined ? "joined " + Network::Session(0)->name : "no join");
    if (!joined)
        _exit(3);
    LevelStart::WaitLimits limits;
    limits.timeoutMs = kBoundMs;
    LevelStart::SetWaitLimits(limits);
    const bool received = Eventually([] { return Client::ReceiveLevelStart(); });
    const LevelStart::Values& values = LevelStart::Current();
    std::ostringstream line;
    line << "start " << received << ' ' << values.gameType << ' ' << values.sides << ' ' << values.ownSide << ' '
         << values.level << ' ' << values.companion;
    Say(reportPipe, line.str());
    Client::SendReady();
    // The host says go as soon as both are ready: the go waits in the inbox.
    platform::SleepMilliseconds(100);
    Say(reportPipe, Client::WaitForStart() ? "started" : "not started");
    // The first slow-down is answered; during the second this machine leaves.
    Say(reportPipe, AnswerSlowDown(AwaitSlowDown()) ? "answered" : "no answer");
    Say(reportPipe, AwaitSlowDown() ? "leaving" : "no second change");
    Network::CloseSession();
    Network::Shutdown();
    _exit(0);
}

TEST(NetworkPlay, HostJoinLockAndStartALevelTogether)
{
    int portPipe[2];
    int reportPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(reportPipe), 0);
    // Forked before any thread of this process exists.
    const pid_t joiner = fork();
    ASSERT_GE(joiner, 0);
    if (joiner == 0) {
        close(portPipe[1]);
        close(reportPipe[0]);
        RunJoiner(portPipe[0], reportPipe[1]);
    }
    close(portPipe[0]);
    close(reportPipe[1]);

    ASSERT_TRUE(Network::Create());
    Network::SetPort(0);
    ASSERT_TRUE(Network::HostSession("Arena"));
    ASSERT_EQ(Network::CreateLocalPlayer("host"), Network::Step::kDone);
    Say(portPipe[1], std::to_string(Network::Transport()->Port()));
    std::string line;
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    EXPECT_EQ(line, "joined Arena\n");
    ASSERT_TRUE(Eventually([] { return Network::EnumPlayers() && Network::PlayerCount() == 2; }));
    EXPECT_EQ(Network::Player(0)->name, "host");
    EXPECT_EQ(Network::Player(1)->name, "joiner");
    EXPECT_EQ(Network::Player(2), nullptr);

    const uint16_t port = Network::Transport()->Port();
    std::vector<platform::NetSessionFound> found;
    platform::NetSession::FindSessions(Network::kApplicationGuid, "127.0.0.1", port, kBoundMs, found);
    ASSERT_EQ(found.size(), 1u);
    const platform::NetSessionFound open = found[0];
    ASSERT_TRUE(Server::LockSession());
    platform::NetSession::FindSessions(Network::kApplicationGuid, "127.0.0.1", port, kBoundMs, found);
    ASSERT_EQ(found.size(), 1u) << "a game under way is still found";
    EXPECT_EQ(found[0].session.flags & Network::kLockFlags, Network::kLockFlags);
    {
        platform::NetSession late;
        int32_t code = platform::NetCode::kConnecting;
        Eventually([&] { return (code = late.Join(Network::kApplicationGuid, open)) != platform::NetCode::kConnecting; });
        EXPECT_EQ(code, platform::NetCode::kInProgress);
    }

    LevelStart::WaitLimits limits;
    limits.timeoutMs = kBoundMs;
    LevelStart::SetWaitLimits(limits);
    ASSERT_TRUE(Server::SendLevelStart(2, "levels\\mp01.def", "mp01.cmd"));
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    EXPECT_EQ(line, "start 1 2 4 3 levels\\mp01.def mp01.cmd\n");
    ASSERT_TRUE(Client::SendReady());
    EXPECT_TRUE(Server::WaitForPlayers());
    EXPECT_TRUE(Client::WaitForStart());
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    EXPECT_EQ(line, "started\n");

    // Slowing down waits for every player's answer, or for the player to go.
    auto serverSpeedIs = [](float speed) {
        return Eventually([&] {
            GameState::Hold hold;
            return Server::ServerClock().Speed() == speed;
        });
    };
    Server::BeginLevel();
    GameSpeed::Set(0.5f);
    ASSERT_TRUE(AnswerSlowDown(AwaitSlowDown()));
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    EXPECT_EQ(line, "answered\n");
    EXPECT_TRUE(serverSpeedIs(0.5f));
    GameSpeed::Set(0.25f);
    ASSERT_TRUE(AnswerSlowDown(AwaitSlowDown()));
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    EXPECT_EQ(line, "leaving\n");
    EXPECT_TRUE(serverSpeedIs(0.25f));

    int status = 0;
    if (!Eventually([&] { return waitpid(joiner, &status, WNOHANG) == joiner; })) {
        kill(joiner, SIGKILL);
        waitpid(joiner, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The host's game hears who left, by the name the lobby listed, and its
    // server goes on.
    ASSERT_TRUE(Client::Start());
    std::vector<uint32_t> left;
    EXPECT_TRUE(Eventually([&] {
        EXPECT_TRUE(Client::ReceiveServerMessages()) << "a player leaving is no lost session";
        const std::vector<uint32_t> more = Client::TakePlayersLeft();
        left.insert(left.end(), more.begin(), more.end());
        return !left.empty();
    }));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Network::PlayerName(left[0]), "joiner");
    EXPECT_FALSE(Network::SessionLost());
    const uint64_t passes = Server::PassCount();
    EXPECT_TRUE(Eventually([&] { return Server::PassCount() > passes + 2; }));
    Client::Stop();
    EXPECT_TRUE(Network::CloseSession());
    Network::Shutdown();
    EXPECT_FALSE(Network::IsActive());
}

// A platform session joined to this process's hosted game on loopback, with
// one player of its own.
struct Guest {
    platform::NetSession session;
    uint32_t player = 0;

    int32_t Join(const std::string& name)
    {
        std::vector<platform::NetSessionFound> found;
        platform::NetSession::FindSessions(Network::kApplicationGuid, "127.0.0.1", Network::Transport()->Port(),
                                           kBoundMs, found);
        if (found.empty())
            return platform::NetCode::kNoSessions;
        int32_t code = platform::NetCode::kConnecting;
        Eventually([&] {
            return (code = session.Join(Network::kApplicationGuid, found[0])) != platform::NetCode::kConnecting;
        });
        return code == platform::NetCode::kOk ? session.CreatePlayer(&player, name, nullptr, 0) : code;
    }
};

void HostInThisProcess()
{
    ASSERT_TRUE(Network::Create());
    Network::SetPort(0);
    ASSERT_TRUE(Network::HostSession("Arena"));
    ASSERT_EQ(Network::CreateLocalPlayer("host"), Network::Step::kDone);
    LevelStart::WaitLimits limits;
    limits.timeoutMs = kBoundMs;
    LevelStart::SetWaitLimits(limits);
}

void LeaveTheHostedGame()
{
    Network::CloseSession();
    Network::Shutdown();
    LevelStart::SetWaitLimits({});
}

// A hosted game takes one player from each machine, each by a name of its
// own, and as many players as every game type gives sides to.
TEST(NetworkPlay, AHostedGameTakesOnePlayerAMachineUnderNamesOfTheirOwn)
{
    HostInThisProcess();
    Guest bob;
    EXPECT_EQ(bob.Join("HOST"), platform::NetCode::kNameTaken);
    EXPECT_EQ(bob.session.CreatePlayer(&bob.player, "Bob", nullptr, 0), platform::NetCode::kOk);
    uint32_t second = 0;
    EXPECT_EQ(bob.session.CreatePlayer(&second, "Bob's friend", nullptr, 0), platform::NetCode::kSessionFull);
    std::vector<std::unique_ptr<Guest>> more;
    int32_t last = platform::NetCode::kOk;
    for (uint32_t i = 2; i < Network::kMaxPlayers + 2 && last == platform::NetCode::kOk; ++i) {
        more.push_back(std::make_unique<Guest>());
        last = more.back()->Join("guest " + std::to_string(i));
    }
    EXPECT_EQ(last, platform::NetCode::kSessionFull);
    EXPECT_TRUE(Network::EnumPlayers());
    EXPECT_EQ(Network::PlayerCount(), Network::kMaxPlayers);
    std::printf("players a hosted game took: %u; from one machine: 1\n", Network::PlayerCount());
    LeaveTheHostedGame();
}

// A start the host cannot send leaves the session as it was: a newcomer
// still finds it open and joins.
TEST(NetworkPlay, AStartRefusedOpensTheSessionAgain)
{
    HostInThisProcess();
    Guest bob;
    ASSERT_EQ(bob.Join("Bob"), platform::NetCode::kOk);
    // The host's server sends through a session that refuses every send.
    Server::Stop();
    auto refusing = std::make_shared<FakeDirectPlay>();
    refusing->sendResult = DirectPlayCode::kGeneric;
    ASSERT_TRUE(Server::Start(refusing));
    EXPECT_FALSE(Server::StartTogether(2, "maze.tvs", "maze.tcs"));
    EXPECT_EQ(Network::Transport()->SessionFlags() & Network::kLockFlags, 0u);
    std::vector<platform::NetSessionFound> found;
    platform::NetSession::FindSessions(Network::kApplicationGuid, "127.0.0.1", Network::Transport()->Port(), kBoundMs,
                                       found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].session.flags & Network::kLockFlags, 0u);
    Guest carol;
    EXPECT_EQ(carol.Join("Carol"), platform::NetCode::kOk);
    Server::Stop();
    LeaveTheHostedGame();
}

// A joined machine that never says it has loaded: the host's start names it
// while waiting, and the host's key starts without it; it is let go.
TEST(NetworkPlay, AMachineThatNeverLoadsIsLeftBehind)
{
    HostInThisProcess();
    Guest silent;
    ASSERT_EQ(silent.Join("Silent"), platform::NetCode::kOk);
    ASSERT_TRUE(Server::StartTogether(2, "maze.tvs", "maze.tcs"));
    std::vector<std::string> named;
    LevelStart::WaitLimits limits = LevelStart::CurrentWaitLimits();
    limits.cancelled = [] { return false; };
    limits.showMissing = [&](const std::vector<std::string>& names) { named = names; };
    // The host's own ready reaches its server through the same queue, a
    // moment later on a busy machine: the host goes on once only the silent
    // machine is missing.
    limits.goOn = [&] { return named == std::vector<std::string>{"Silent"}; };
    LevelStart::SetWaitLimits(limits);
    ASSERT_TRUE(Client::SendReady());
    ASSERT_TRUE(Server::WaitForPlayers());
    EXPECT_EQ(named, std::vector<std::string>{"Silent"});
    EXPECT_TRUE(Client::WaitForStart()) << "the go reached the host's own player";
    EXPECT_TRUE(Eventually([&] { return silent.session.Failure() == platform::NetCode::kSessionLost; }))
        << "the machine left behind is let go";
    Server::Stop();
    LeaveTheHostedGame();
}

// At an address where nothing answers, a search and a join each return at
// once, still waiting, for the menu to go on drawing; giving them up ends
// them, and a new join starts afresh.
TEST(NetworkPlay, ASearchAndAJoinAtASilentAddressReturnAtOnce)
{
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin_port);

    ASSERT_TRUE(Network::Create());
    Network::SetSearchWait(kBoundMs);
    TcpIpAddress where;
    where.SetHost("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(Network::EnumConnections());
    ASSERT_TRUE(Network::InitializeConnection(Network::Connection(0), &where));
    ASSERT_TRUE(Network::EnumSessions());
    EXPECT_TRUE(Network::Searching());
    EXPECT_EQ(Network::SessionCount(), 0u);
    Network::StopSearch();
    EXPECT_FALSE(Network::Searching());

    NetworkSession game;
    game.host = "127.0.0.1";
    game.port = port;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(game.Join(), Network::Step::kWaiting);
        EXPECT_EQ(game.Join(), Network::Step::kWaiting);
        EXPECT_TRUE(Network::CloseSession());
    }
    Network::Shutdown();
    close(silent);
}

// A host's server thread runs the level's objects and triggers: a TIME
// trigger that is due fires and the host's game thread gets its command
// file. The host's client knows that the server runs here.
TEST(NetworkPlay, AHostsServerRunsTheLevelsTriggers)
{
    ASSERT_TRUE(Network::Create());
    Network::SetPort(0);
    ASSERT_TRUE(Network::HostSession("Solo"));
    ASSERT_EQ(Network::CreateLocalPlayer("host"), Network::Step::kDone);
    ASSERT_TRUE(StartSession(false));
    EXPECT_TRUE(ClientServices::Get().serverRunsHere);
    EXPECT_TRUE(ClientServices::Get().sendToClients);
    Server::BeginLevel();
    CommandFileQueue.Clear();
    const Vec3 nowhere[4] = {};
    ASSERT_NE(LevelTriggers::Add(uint32_t(TriggerKind::Time), nowhere, 0.0f, {}, "due.tcs"), nullptr);
    EXPECT_TRUE(Eventually([] { return CommandFileQueue.Count() > 0; })) << "the trigger never fired";
    const GameMessage queued = CommandFileQueue.Pop();
    EXPECT_STREQ(reinterpret_cast<const char*>(queued.Data()), "due.tcs");
    EXPECT_TRUE(EndSession());  // the connection ends with the game
    Network::Shutdown();
    Server::SetHooks({});
}

// Replicas as (id, role, side), and the server's objects that have one.
using ObjectKey = std::tuple<uint32_t, int32_t, int32_t>;

std::vector<ObjectKey> ReplicaKeys()
{
    std::vector<ObjectKey> keys;
    for (const WorldObject* object : WorldObjectTable::Snapshot())
        keys.emplace_back(object->GetId(), object->GetRole() ? object->GetRole()->id : -1, object->Side());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A joined client builds the level's replicas with no server of its own:
// each must take the id the host's server gives the same object, or the
// server's messages would move the wrong units.
TEST(NetworkPlay, AJoinedClientsReplicasTakeTheHostsIds)
{
    const std::filesystem::path root = TREVOK_SAMPLE_DATA_DIR;
    if (!std::filesystem::exists(root / "scripts" / "training_level.tvs"))
        GTEST_SKIP() << "sample data not generated";
    ASSERT_TRUE(script::LoadDataDirectories(root));
    RoleTable::Install();
    Session::SetHooks({});
    Session::DataRoot() = root;
    Session::Names() = {"training_level.tvs", ""};
    // Where the server runs here its replicas are given its ids.
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    const std::vector<ObjectKey> host = ReplicaKeys();
    support::EndLevelSession();
    ASSERT_FALSE(host.empty());

    ASSERT_TRUE(Network::Create());  // networked, no session hosted: a client alone
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    EXPECT_FALSE(Server::IsRunning());
    EXPECT_EQ(ReplicaKeys(), host);
    support::EndLevelSession();
    Network::Shutdown();
    Session::Names() = {};
    Session::DataRoot().clear();
}

// ---- Two players' robots fight --------------------------------------------

// A multiplayer map of the sample with its game type, and the open floor
// (x, z in metres, in sight of each other, clear of walls) where the host's
// and the joined player's first robots are put for their fight.
struct Arena {
    const char* script;
    uint32_t gameType;
    Vec3 host;
    Vec3 joiner;
};

std::ostream& operator<<(std::ostream& out, const Arena& arena) { return out << arena.script; }

// What a machine saw of the fight through its client: the units that fired
// (message 49), the robots whose hit points fell, and those gone.
struct FightSeen {
    std::set<uint32_t> shooters;
    std::map<uint32_t, int32_t> first;
    std::set<uint32_t> hit;
    std::set<uint32_t> gone;

    std::string Line() const
    {
        std::ostringstream line;
        for (uint32_t id : shooters)
            line << "fired " << id << ' ';
        for (uint32_t id : hit)
            line << "hit " << id << ' ';
        for (uint32_t id : gone)
            line << "gone " << id << ' ';
        return line.str();
    }
};

FightSeen g_seen;

void SeeShots(std::span<const uint8_t> block)
{
    if (block.size() >= 8 && LoadU32(block.data()) == 49)
        g_seen.shooters.insert(LoadU32(block.data() + 4));
}

bool PrepareSampleData()
{
    const std::filesystem::path root = TREVOK_SAMPLE_DATA_DIR;
    if (!std::filesystem::exists(root / "scripts" / "prison_mplay.tvs"))
        return false;
    script::LoadDataDirectories(root);
    RoleTable::Install();
    Session::SetHooks({});
    Session::DataRoot() = root;
    LevelStart::WaitLimits limits;
    limits.timeoutMs = kBoundMs;
    LevelStart::SetWaitLimits(limits);
    return true;
}

// The first robot (lowest id) of a side, as this machine's replicas show it.
Unit* FirstRobotOf(int32_t side)
{
    Unit* first = nullptr;
    for (WorldObject* object : WorldObjectTable::Snapshot())
        if (auto* unit = dynamic_cast<Unit*>(object); unit && unit->Side() == side &&
                                                       (!first || unit->GetId() < first->GetId()))
            first = unit;
    return first;
}

// The frames of a machine's game: its client takes what the server sent,
// and notes the two robots' hit points and which of them are gone.
void Frame(uint32_t own, uint32_t enemy)
{
    Client::ReceiveServerMessages();
    for (uint32_t id : {own, enemy}) {
        const WorldObject* robot = WorldObjectTable::FindById(id);
        if (!robot) {
            g_seen.gone.insert(id);
            continue;
        }
        if (robot->HitPoints() < g_seen.first.try_emplace(id, robot->HitPoints()).first->second)
            g_seen.hit.insert(id);
    }
}

// Frames until one of the two robots is gone on this machine, and a second
// more for the last shots and messages.
void FightToTheEnd(uint32_t own, uint32_t enemy)
{
    Eventually([&] {
        Frame(own, enemy);
        return !g_seen.gone.empty();
    });
    const auto after = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < after) {
        Frame(own, enemy);
        platform::SleepMilliseconds(5);
    }
}

// The joined player: starts the level the host sends, and when the host
// says the robots stand in sight, orders its robot onto the host's and
// reports what its machine saw.
[[noreturn]] void FightAsJoiner(int portPipe, int goPipe, int reportPipe)
{
    std::string line;
    if (!ReadBounded(portPipe, line) || !PrepareSampleData())
        _exit(2);
    if (!JoinAtLoopback(line))
        _exit(3);
    if (!Eventually([] { return Client::ReceiveLevelStart(); }))
        _exit(4);
    Session::Names() = {LevelStart::Current().level, LevelStart::Current().companion};
    if (!StartSession(true))
        _exit(5);
    Client::SetReceivedObserver(SeeShots);
    // The host's words: its robot's id and then "go".
    std::string enemyLine;
    if (!ReadBounded(goPipe, enemyLine))
        _exit(6);
    const uint32_t enemy = static_cast<uint32_t>(std::stoul(enemyLine));
    Unit* own = nullptr;
    Eventually([&] {
        Client::ReceiveServerMessages();
        own = FirstRobotOf(ClientServices::Get().OwnSide());
        return own && WorldObjectTable::FindById(enemy);
    });
    if (!own)
        _exit(7);
    const uint32_t ownId = own->GetId();
    Say(reportPipe, "robot " + std::to_string(ownId));
    if (!ReadBounded(goPipe, line))
        _exit(8);
    if (WorldObject* target = WorldObjectTable::FindById(enemy))
        own->OrderAttackTarget(*target);
    FightToTheEnd(ownId, enemy);
    Say(reportPipe, g_seen.Line());
    ReadBounded(goPipe, line);  // the host is done
    support::EndLevelSession();
    Network::Shutdown();
    _exit(0);
}

// The host's console, as the map's command file and a TELEPORT: two packs
// of laser cells for the robot (GIVE), and the robot put on the floor
// polygon under `at`, the server object with its mover, and every machine's
// replica.
void ArmAndPut(uint32_t id, const Vec3& at)
{
    Vec3 centre;
    Quaternion turn;
    {
        GameState::Hold hold;
        GameObject* robot = ObjectRegistry::Global().Find(id);
        Level* level = Level::Current();
        script::Role* cells = RoleTable::Global().FindByName("laser cells");
        ASSERT_TRUE(robot && robot->IsActor() && level && cells);
        for (int pack = 0; pack < 2; ++pack) {
            GameObject* item =
                ObjectRegistry::Global().Find(Server::SpawnObject(0, cells, robot->Position(), Quaternion::Identity()));
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(static_cast<Actor*>(robot)->GiveItem(*item, false));
        }
        CollisionPolygon* polygon = level->FindPolygonAt(at);
        ASSERT_NE(polygon, nullptr) << "no floor at " << at.x << ", " << at.z;
        centre = *polygon->Centre();
        robot->SetPosition(centre);
        robot->TakeMovementPolygon(polygon, centre);
        turn = robot->Orientation();
    }
    uint8_t block[40];
    StoreU32(block, 76);
    StoreU32(block + 4, id);
    const float words[] = {Server::ClientClock().Seconds(), centre.x, centre.y, centre.z, turn.x, turn.y, turn.z, turn.w};
    std::memcpy(block + 8, words, sizeof words);
    ASSERT_TRUE(Server::SendToClients(block, sizeof block, true));
}

class NetworkFight : public ::testing::TestWithParam<Arena> {
protected:
    void TearDown() override
    {
        if (joiner_ > 0 && waitpid(joiner_, nullptr, WNOHANG) == 0) {
            kill(joiner_, SIGKILL);
            waitpid(joiner_, nullptr, 0);
        }
        Client::SetReceivedObserver(nullptr);
        support::EndLevelSession();
        Network::Shutdown();
        Session::Names() = {};
        Session::DataRoot().clear();
        LevelStart::SetWaitLimits({});
        g_seen = {};
    }

    pid_t joiner_ = 0;
};

// In each multiplayer map the host's and the joined player's robots, put in
// sight of each other, are each ordered onto the other by its own player's
// machine: on both machines both robots fire, hit points fall, and a robot
// is destroyed, its replica gone on both, a robot left standing still there.
TEST_P(NetworkFight, TheTwoPlayersRobotsFightUntilOneIsGoneOnBothMachines)
{
    const Arena& arena = GetParam();
    int portPipe[2], goPipe[2], reportPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(goPipe), 0);
    ASSERT_EQ(pipe(reportPipe), 0);
    joiner_ = fork();
    ASSERT_GE(joiner_, 0);
    if (joiner_ == 0)
        FightAsJoiner(portPipe[0], goPipe[0], reportPipe[1]);
    if (!PrepareSampleData())
        GTEST_SKIP() << "sample data not generated";
    ASSERT_TRUE(Network::Create());
    Network::SetPort(0);
    ASSERT_TRUE(Network::HostSession("Arena"));
    ASSERT_EQ(Network::CreateLocalPlayer("host"), Network::Step::kDone);
    Say(portPipe[1], std::to_string(Network::Transport()->Port()));
    ASSERT_TRUE(Eventually([] { return Network::EnumPlayers() && Network::PlayerCount() == 2; }));
    const std::string script = arena.script;
    ASSERT_TRUE(Server::StartTogether(arena.gameType, script + ".tvs", script + ".tcs"));
    ASSERT_TRUE(Eventually([] { return Client::ReceiveLevelStart(); }));
    Session::Names() = {LevelStart::Current().level, LevelStart::Current().companion};
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    Client::SetReceivedObserver(SeeShots);

    Unit* own = nullptr;
    ASSERT_TRUE(Eventually([&] {
        Client::ReceiveServerMessages();
        return (own = FirstRobotOf(ClientServices::Get().OwnSide())) != nullptr;
    }));
    const uint32_t ownId = own->GetId();
    Say(goPipe[1], std::to_string(ownId));
    std::string line;
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    uint32_t enemy = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "robot %u", &enemy), 1) << line;
    {
        GameState::Hold hold;
        const GameObject* theirs = ObjectRegistry::Global().Find(enemy);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->Side(), int32_t(LevelStart::SideOf(arena.gameType, 1))) << "the joined player's side";
        EXPECT_NE(theirs->Side(), own->Side());
    }
    ArmAndPut(ownId, arena.host);
    ArmAndPut(enemy, arena.joiner);
    GameSpeed::Set(4.0f);  // a quarter of the time
    ASSERT_TRUE(Eventually([&] {
        Client::ReceiveServerMessages();
        const WorldObject* theirs = WorldObjectTable::FindById(enemy);
        return theirs && std::abs(theirs->Position().x - arena.joiner.x) < 0.5f;
    })) << "the joined player's robot was never seen where it was put";
    Say(goPipe[1], "go");
    WorldObject* target = WorldObjectTable::FindById(enemy);
    ASSERT_NE(target, nullptr);
    own->OrderAttackTarget(*target);
    FightToTheEnd(ownId, enemy);
    ASSERT_TRUE(ReadBounded(reportPipe[0], line));
    Say(goPipe[1], "done");

    // Both machines saw both robots fire, hit points fall, and the same ones
    // go: one, or both when their last shots crossed.
    EXPECT_EQ(g_seen.shooters, (std::set<uint32_t>{ownId, enemy})) << "the host's machine";
    EXPECT_FALSE(g_seen.gone.empty()) << "the host's machine: " << g_seen.Line();
    for (uint32_t gone : g_seen.gone)
        EXPECT_TRUE(g_seen.hit.count(gone)) << gone << " went unhit: " << g_seen.Line();
    EXPECT_EQ(line.substr(0, line.size() - 1), g_seen.Line()) << "what the joined machine saw";
    {
        GameState::Hold hold;
        for (uint32_t robot : {ownId, enemy})
            EXPECT_EQ(ObjectRegistry::Global().Find(robot) == nullptr, g_seen.gone.count(robot) == 1)
                << "the server's robot " << robot;
    }
    int status = 0;
    EXPECT_TRUE(Eventually([&] { return waitpid(joiner_, &status, WNOHANG) == joiner_; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the joined machine's exit";
    joiner_ = 0;
}

// Capture the flag on the oil rig, free for all in the maze, teams in the
// prison.
INSTANTIATE_TEST_SUITE_P(NetworkPlay, NetworkFight,
                         ::testing::Values(Arena{"mplay_tf_oilrig01", 5, {11.25f, 0, 9.75f}, {14.75f, 0, 9.75f}},
                                           Arena{"maze", 2, {5.25f, 0, 4.75f}, {9.75f, 0, 4.75f}},
                                           Arena{"prison_mplay", 4, {11.25f, 0, 5.75f}, {15.75f, 0, 5.75f}}),
                         [](const ::testing::TestParamInfo<Arena>& row) { return std::string(row.param.script); });

} // namespace
