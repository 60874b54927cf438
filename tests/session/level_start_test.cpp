// Starting a level together against an in-memory session: the sides each
// game type gives, what message 0 may carry, ready and all-ready, the waits'
// time-out and cancel, and players that left.
#include "fake_direct_play.h"
#include "app/clock.h"
#include "app/log_file.h"
#include "objects/teams.h"
#include "platform/data_path.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/level_start.h"
#include "session/message_queue.h"
#include "session/server_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Fixture for every level-start test here. The same Reset runs before and after each test, so a
// server, client link, waiting flag, wait limit or clock speed left by one test cannot reach the
// next, even when that test failed half-way.
class LevelStartTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        Server::Stop();
        Client::SetDirectPlay(nullptr, 0);
        Server::SetWaitingForPlayers(false);
        LevelStart::WaitLimits limits;
        // Five seconds bounds every wait a test does not limit itself, so a message that never
        // comes fails the test instead of hanging it.
        limits.timeoutMs = 5000;
        LevelStart::SetWaitLimits(limits);
        ServerTime.SetSpeed(1.0f);
        GameTime.SetSpeed(1.0f);
    }

    // A running server with `count` players in its list, all present.
    std::shared_ptr<FakeDirectPlay> StartServer(uint32_t count)
    {
        auto dp = std::make_shared<FakeDirectPlay>();
        EXPECT_TRUE(Server::Start(dp));
        GameState::Hold hold;
        // Player i gets the id 10 + i, so three players are 10, 11 and 12. The tests below rely on
        // these ids when they deliver ready messages and check who was sent to.
        for (uint32_t i = 0; i < count; ++i) {
            Server::AddPlayer("p" + std::to_string(i), 10 + i);
            // The running server reads the fake's lists too, so each change to them takes its
            // mutex.
            std::lock_guard lock(dp->mutex);
            dp->present.push_back(10 + i);
        }
        return dp;
    }
};

TEST_F(LevelStartTest, EachGameTypeGivesItsSides)
{
    struct Case {
        uint32_t gameType;
        uint32_t players;
        std::vector<uint32_t> sides;
        uint32_t sideCount;
    };
    // Each row gives the game type, the player count, the own side expected for each player in
    // send order, and the side count. Types 2 and 3 give each player a side of its own, and the
    // count is players plus two (three players: sides 1, 3, 4 of 5). Type 4 alternates sides 1 and
    // 2. Types 0, 1 and 5 put everyone on side 1 of 3.
    const Case cases[] = {
        {4, 4, {1, 2, 1, 2}, 3},
        {2, 3, {1, 3, 4}, 5},
        {3, 2, {1, 3}, 4},
        {5, 1, {1}, 3},
        {1, 3, {1, 1, 1}, 3},
        {0, 2, {1, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "game type " << c.gameType);
        auto dp = StartServer(c.players);
        ASSERT_TRUE(Server::SendLevelStart(c.gameType, "levels\\mp01.def", "mp01.cmd"));
        // One guaranteed message per player, in the order the players were added.
        const auto sent = dp->SentCopy();
        ASSERT_EQ(sent.size(), c.players);
        for (uint32_t i = 0; i < c.players; ++i) {
            EXPECT_EQ(sent[i].to, 10 + i);
            EXPECT_EQ(sent[i].flags & kSendGuaranteed, kSendGuaranteed);
            std::optional<LevelStart::Values> values = LevelStart::ParseLevelStart(sent[i].bytes);
            ASSERT_TRUE(values);
            EXPECT_EQ(values->ownSide, c.sides[i]);
            EXPECT_EQ(values->sides, c.sideCount);
            EXPECT_EQ(values->gameType, c.gameType);
            EXPECT_EQ(values->level, "levels\\mp01.def");
            EXPECT_EQ(values->companion, "mp01.cmd");
        }
        // The server also keeps what it sent as the current level start.
        EXPECT_EQ(LevelStart::Current().sides, c.sideCount);
        // Stopped inside the loop so the next case's StartServer begins with a fresh server.
        Server::Stop();
    }
}

TEST_F(LevelStartTest, MoreSidesThanALevelHoldsAreNotSent)
{
    // In the table above, three players of type 2 need five sides. kMaxSides players would need
    // more sides than the cap, so the send is refused before any player gets a message.
    auto dp = StartServer(LevelStart::kMaxSides);
    EXPECT_FALSE(Server::SendLevelStart(2, "a.def", "a.cmd"));
    EXPECT_TRUE(dp->SentCopy().empty());
}

// Builds message 0 by hand. It has a 16-byte header of four 32-bit words (message type, game type,
// side count, own side), then the raw name bytes. No terminator is added, so each case chooses its
// own NULs.
std::vector<uint8_t> LevelStartBytes(uint32_t type, uint32_t gameType, uint32_t sides, uint32_t side,
                                     std::string_view names)
{
    std::vector<uint8_t> bytes(16);
    StoreU32(bytes.data(), type);
    StoreU32(bytes.data() + 4, gameType);
    StoreU32(bytes.data() + 8, sides);
    StoreU32(bytes.data() + 12, side);
    bytes.insert(bytes.end(), names.begin(), names.end());
    return bytes;
}

TEST_F(LevelStartTest, MessageZeroIsTakenOnlyWhenSound)
{
    using namespace std::literals;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // The names are "sv" literals so their embedded NULs stay in the bytes; a plain char pointer
    // would end at the first one. Rejected cases: a wrong message type, missing or extra bytes, an
    // absolute level name, a drive letter, a companion that climbs out with "..", an empty level
    // name, game type 6, an own side equal to the side count, one side over the cap, and a
    // 300-character name.
    const Case cases[] = {
        {"sound", LevelStartBytes(0, 4, 3, 2, "levels\\mp01.def\0mp01.cmd\0"sv), true},
        {"sub-folder with slashes", LevelStartBytes(0, 2, 5, 4, "levels/mp/a.def\0b.cmd\0"sv), true},
        {"not message 0", LevelStartBytes(2, 4, 3, 2, "a.def\0b.cmd\0"sv), false},
        {"header only", LevelStartBytes(0, 4, 3, 2, ""sv), false},
        {"companion unterminated", LevelStartBytes(0, 4, 3, 2, "a.def\0b.cmd"sv), false},
        {"bytes after the names", LevelStartBytes(0, 4, 3, 2, "a.def\0b.cmd\0x"sv), false},
        {"absolute level", LevelStartBytes(0, 4, 3, 2, "/etc/passwd\0b.cmd\0"sv), false},
        {"back-slash absolute", LevelStartBytes(0, 4, 3, 2, "\\a.def\0b.cmd\0"sv), false},
        {"drive letter", LevelStartBytes(0, 4, 3, 2, "C:a.def\0b.cmd\0"sv), false},
        {"escaping companion", LevelStartBytes(0, 4, 3, 2, "a.def\0..\\..\\b.cmd\0"sv), false},
        {"empty level name", LevelStartBytes(0, 4, 3, 2, "\0b.cmd\0"sv), false},
        {"unknown game type", LevelStartBytes(0, 6, 3, 2, "a.def\0b.cmd\0"sv), false},
        {"side not below the sides", LevelStartBytes(0, 4, 3, 3, "a.def\0b.cmd\0"sv), false},
        {"sides past the cap", LevelStartBytes(0, 2, LevelStart::kMaxSides + 1, 1, "a.def\0b.cmd\0"sv), false},
        {"name past its bound", LevelStartBytes(0, 4, 3, 2, std::string(300, 'a') + '\0' + "b\0"s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LevelStart::ParseLevelStart(c.bytes).has_value(), c.accepted);
    }
}

TEST_F(LevelStartTest, AClientTakesMessageZeroOnlyFromARealSender)
{
    auto dp = std::make_shared<FakeDirectPlay>();
    Client::SetDirectPlay(dp, 5);
    LevelStart::Current() = {};
    // Five bytes from the system id are refused, and the Current just cleared stays as it is.
    dp->Deliver(kSystemPlayerId, {0, 4, 3, 2, 0});
    EXPECT_FALSE(Client::ReceiveLevelStart());
    // The explicit length of 12 keeps both terminators; the char-pointer constructor would stop
    // after "a.def".
    const std::vector<uint8_t> sound = LevelStartBytes(0, 4, 3, 2, std::string_view("a.def\0b.cmd\0", 12));
    {
        std::lock_guard lock(dp->mutex);
        // Each call takes one message. The first call fails on game type 9 and leaves Current's
        // cleared game type at 0. The second call takes the sound message.
        dp->inbox.push_back({kServerPlayerId, LevelStartBytes(0, 9, 3, 2, std::string_view("a.def\0b.cmd\0", 12))});
        dp->inbox.push_back({kServerPlayerId, sound});
    }
    EXPECT_FALSE(Client::ReceiveLevelStart()) << "unknown game type";
    EXPECT_EQ(LevelStart::Current().gameType, 0u);
    EXPECT_TRUE(Client::ReceiveLevelStart());
    EXPECT_EQ(LevelStart::Current().ownSide, 2u);
    EXPECT_EQ(LevelStart::Current().companion, "b.cmd");
    // Taking message 0 also rebuilds the team table: three sides, with side 2 as the own side.
    ASSERT_EQ(TeamTable::Count(), 3u) << "the team table is built for the level's sides";
    EXPECT_EQ(TeamTable::OwnSide(), 2);
    EXPECT_TRUE(TeamTable::Find(1)->hostileSquad);
    EXPECT_TRUE(TeamTable::Find(2)->squadSide) << "game type 4: side 2 is a squad";
    EXPECT_FALSE(TeamTable::Find(2)->hostileSquad);
    // The team table is global, so it is emptied here for the tests that follow.
    TeamTable::Clear();
}

TEST_F(LevelStartTest, TheServerWaitsForReadyOrGonePlayersThenSaysGo)
{
    auto dp = StartServer(3);
    Server::SetWaitingForPlayers(true);
    // Players 10 and 12 say ready. Player 11 never does, but it is dropped from the present list,
    // so the wait must count it as gone instead of running into the time-out.
    dp->Deliver(10, {MessageType::kPlayerReady});
    dp->Deliver(12, {MessageType::kPlayerReady});
    {
        // The second player left while loading: not waited for.
        std::lock_guard lock(dp->mutex);
        dp->present = {10, 12};
    }
    ASSERT_TRUE(Server::WaitForPlayers());
    const auto sent = dp->SentCopy();
    ASSERT_FALSE(sent.empty());
    // The go is the last send: message 2 in one 4-byte word, addressed to 77. The server clock is
    // left at normal speed.
    EXPECT_EQ(sent.back().to, 77u);
    EXPECT_EQ(sent.back().bytes, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_FLOAT_EQ(Server::ServerClock().Speed(), 1.0f);
}

TEST_F(LevelStartTest, ANetworkedLevelNeverChecksForDefeat)
{
    // The hook is called from the server thread, hence the atomic counter.
    std::atomic<int> checks{0};
    {
        ServerHooks hooks;
        hooks.ownSideAlive = [&] {
            ++checks;
            return false;
        };
        Server::SetHooks(std::move(hooks));
    }
    auto dp = StartServer(1);
    Server::SetWaitingForPlayers(true);
    dp->Deliver(10, {MessageType::kPlayerReady});
    ASSERT_TRUE(Server::WaitForPlayers());
    Server::BeginLevel();
    // Wake is called until twelve more passes have run, enough for a per-pass defeat check to have
    // fired.
    const uint64_t until = Server::PassCount() + 12;
    while (Server::PassCount() < until)
        Server::Wake();
    Server::Stop();
    // The hooks are cleared after Stop, so the lambda that captures the local counter is never
    // called once the test returns.
    Server::SetHooks({});
    EXPECT_EQ(checks, 0);
}

TEST_F(LevelStartTest, BothWaitsEndOnTimeOutAndOnCancel)
{
    struct Case {
        const char* what;
        uint32_t timeoutMs;
        bool cancel;
    };
    // One case ends on a 20 ms time-out. The other has a minute of time-out, so only the cancel
    // can end it within the test.
    for (const Case& c : {Case{"time-out", 20, false}, Case{"cancel", 60000, true}}) {
        SCOPED_TRACE(c.what);
        LevelStart::WaitLimits limits;
        limits.timeoutMs = c.timeoutMs;
        int asked = 0;
        if (c.cancel)
            limits.cancelled = [&] { return ++asked >= 3; };
        LevelStart::SetWaitLimits(limits);

        auto server = StartServer(1);
        EXPECT_FALSE(Server::WaitForPlayers()) << "a player that never says ready";
        for (const auto& sent : server->SentCopy())
            EXPECT_NE(sent.bytes, (std::vector<uint8_t>{2, 0, 0, 0})) << "no go after a failed wait";
        Server::Stop();

        auto client = std::make_shared<FakeDirectPlay>();
        Client::SetDirectPlay(client, 5);
        // Message 7 is not the go, so the client keeps waiting until its limit ends the wait.
        client->Deliver(kServerPlayerId, {7});
        EXPECT_FALSE(Client::WaitForStart()) << "no message 2 ever comes";
    }
}

// The game's waits as the level load runs them: the session's cancel key
// ends both, and each shows the waiting text on the loading screen first;
// the host's names the player it still waits for.
TEST_F(LevelStartTest, TheCancelKeyEndsBothWaitsBehindTheLoadingScreen)
{
    int asked = 0;
    std::vector<std::string> shown;
    SessionHooks hooks;
    // Reads as pressed on every third ask. The host's wait is cancelled at ask 3 and the client's
    // at ask 6, which is why the count ends at 6.
    hooks.cancelPressed = [&] { return ++asked % 3 == 0; };
    hooks.drawLoading = [&](const std::string& text, float) { shown.push_back(text); };
    Session::SetHooks(std::move(hooks));
    LevelStart::WaitLimits limits;  // the game's: the session's key and screen
    limits.timeoutMs = 60000;
    LevelStart::SetWaitLimits(limits);

    auto server = StartServer(1);
    EXPECT_FALSE(Server::WaitForPlayers()) << "cancelled while a player loads";
    Server::Stop();
    auto client = std::make_shared<FakeDirectPlay>();
    Client::SetDirectPlay(client, 5);
    EXPECT_FALSE(Client::WaitForStart()) << "cancelled before the go";
    EXPECT_EQ(asked, 6);
    // Two texts come from the host's wait, the second naming p0, who has not loaded. The third
    // comes from the client's wait.
    EXPECT_EQ(shown, (std::vector<std::string>{"6101", "6101. 9089p0", "6101"}));
    Session::SetHooks({});
}

// The host sees who has not loaded yet, as they come, and its key starts
// without them: they are let go and the others get the go.
TEST_F(LevelStartTest, TheHostSeesWhoIsMissingAndStartsWithoutThem)
{
    auto dp = StartServer(3);
    Server::SetWaitingForPlayers(true);
    std::vector<std::vector<std::string>> shown;
    int looks = 0;
    LevelStart::WaitLimits limits;
    limits.timeoutMs = 60000;
    // Never cancelled, with a minute of time-out, so only goOn can end this wait.
    limits.cancelled = [] { return false; };
    limits.showMissing = [&](const std::vector<std::string>& names) { shown.push_back(names); };
    limits.goOn = [&] {
        // The first player says ready at the first look; the host goes on
        // once the screen has named the two still loading.
        if (++looks == 1)
            dp->Deliver(10, {MessageType::kPlayerReady});
        return shown.size() == 2;
    };
    LevelStart::SetWaitLimits(limits);
    ASSERT_TRUE(Server::WaitForPlayers());
    // The first look lists all three players. Once player 10 (p0) is ready, only p1 and p2 remain.
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"p0", "p1", "p2"}, {"p1", "p2"}}));
    {
        std::lock_guard lock(dp->mutex);
        // The two players left behind, 11 and 12, are destroyed in id order.
        EXPECT_EQ(dp->destroyed, (std::vector<uint32_t>{11, 12}));
    }
    const auto sent = dp->SentCopy();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes, (std::vector<uint8_t>{2, 0, 0, 0})) << "the go for those who loaded";
}

TEST_F(LevelStartTest, AnEarlyGoIsKeptUntilTheClientWaits)
{
    auto dp = std::make_shared<FakeDirectPlay>();
    Client::SetDirectPlay(dp, 5);
    // Message 3 from the server comes first; it is not the go, so it is taken and passed over.
    dp->Deliver(kServerPlayerId, {3, 99});
    dp->Deliver(kSystemPlayerId, {2});  // not from a real sender
    dp->Deliver(kServerPlayerId, {2});
    dp->Deliver(kServerPlayerId, {101}); // after the go: left for the frame drain
    int activated = 0;
    LevelStart::WaitLimits limits;
    limits.activateAll = [&] { ++activated; };
    LevelStart::SetWaitLimits(limits);
    // The go is already among the delivered messages, so the wait ends at once and activates
    // everything exactly once.
    ASSERT_TRUE(Client::WaitForStart());
    EXPECT_EQ(activated, 1);
    // A networked client's clock runs at 0.99 of normal speed; with no link it runs at 1.0.
    EXPECT_FLOAT_EQ(Server::ClientClock().Speed(), 0.99f);
    // Three messages are taken: message 3, the system's 2 and the server's 2. The 101 behind the
    // go stays queued.
    EXPECT_EQ(dp->Taken(), 3u);

    Client::SetDirectPlay(nullptr, 0);
    ASSERT_TRUE(Client::WaitForStart()) << "alone";
    EXPECT_FLOAT_EQ(Server::ClientClock().Speed(), 1.0f);
}

// A restored game starts both clocks where it was saved, not at 0.
TEST_F(LevelStartTest, BothClocksStartAtTheLevelStartTime)
{
    Clock::CalibrateGlobal(0);
    for (const float start : {0.0f, 600.0f}) {
        SCOPED_TRACE(start);
        Session::LevelStartTime() = start;
        // Reset left no server or client link, so both waits return at once; they only start the
        // clocks.
        ASSERT_TRUE(Server::WaitForPlayers());
        ASSERT_TRUE(Client::WaitForStart());
        for (Timer* clock : {&Server::ServerClock(), &Server::ClientClock()}) {
            // Seconds go through float ticks and rates: within a millisecond.
            EXPECT_GE(clock->Seconds(), start - 0.001f);
            // The 300 s upper bound catches a clock carried over from an earlier start. After the
            // 600 s case, a clock still near 600 would fail a later 0 s start.
            EXPECT_LT(clock->Seconds(), start + 300.0f) << "from the start time, not before the old one";
        }
    }
    Session::LevelStartTime() = 0;
}

TEST(DebugReport, EveryFailingCodeIsLogged)
{
    // The log is started afresh, so the search below sees only these reports.
    LogFile::Reset();
    for (int32_t code : {DirectPlayCode::kInvalidPlayer, DirectPlayCode::kSessionLost})
        DebugReport(code);
    DebugReport(DirectPlayCode::kOk);
    std::ifstream file(LogFile::Path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("0x88770096"), std::string::npos);
    EXPECT_NE(text.str().find("0x887701F4"), std::string::npos);
    EXPECT_EQ(text.str().find("0x00000000"), std::string::npos);
}

// The server thread reports failed network calls while the game thread
// writes its own lines, both into a log that neither has started yet:
// every line of both arrives whole.
TEST(DebugReport, TheServerThreadsReportsAndTheGameThreadsLinesAllReachTheLog)
{
    // mkdtemp overwrites the X's in this writable buffer with the name of a folder it has just
    // created, so no two runs share a log.
    char name[] = "/tmp/trevok-log-XXXXXX";
    const std::filesystem::path folder = mkdtemp(name);
    LogFile::SetFolder(folder.string());
    constexpr int kLines = 200;
    std::thread server([] {
        for (int i = 0; i < kLines; ++i)
            DebugReport(DirectPlayCode::kSessionLost);
    });
    // Both threads write at the same time. Every line must match one text exactly; a torn or
    // merged line is counted as other.
    for (int i = 0; i < kLines; ++i)
        LogFile::WriteLine("a line of the game thread");
    server.join();
    std::ifstream file(folder / LogFile::kName);
    int reports = 0, lines = 0, other = 0;
    for (std::string line; std::getline(file, line);) {
        reports += line == "DirectPlay call failed: 0x887701F4";
        lines += line == "a line of the game thread";
        other += line != "DirectPlay call failed: 0x887701F4" && line != "a line of the game thread";
    }
    EXPECT_EQ(reports, kLines);
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(other, 0);
    LogFile::SetFolder("");
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// The sample arena starts every networked game type: each side the host
// gives a player has a start on the map, and the names a client receives
// resolve inside the data.
TEST_F(LevelStartTest, TheSampleArenaStartsEveryGameType)
{
    // The sample data's folder comes from the environment; the script is read once and searched
    // for each game type.
    const std::filesystem::path scripts = std::filesystem::path(std::getenv("TREVOK_SAMPLE_DATA")) / "scripts";
    std::ifstream file(scripts / "mp_arena.tvs");
    ASSERT_TRUE(file) << "sample data not written";
    std::stringstream text;
    text << file.rdbuf();
    for (uint32_t gameType = 1; gameType <= 5; ++gameType) {
        auto dp = StartServer(3);
        // The names are given in mixed case to check that the resolver still finds them inside the
        // data.
        ASSERT_TRUE(Server::SendLevelStart(gameType, "MP_Arena.tvs", "mp_arena.TCS"));
        for (const auto& sent : dp->SentCopy()) {
            SCOPED_TRACE(testing::Message() << "game type " << gameType << " player " << sent.to);
            std::optional<LevelStart::Values> values = LevelStart::ParseLevelStart(sent.bytes);
            ASSERT_TRUE(values);
            EXPECT_TRUE(platform::ResolveDataPath(scripts, values->level));
            EXPECT_TRUE(platform::ResolveDataPath(scripts, values->companion));
            // For each side handed out, the script must contain the text "in team N for".
            const std::string start = "in team " + std::to_string(values->ownSide) + " for";
            EXPECT_NE(text.str().find(start), std::string::npos);
        }
        Server::Stop();
    }
}

} // namespace
