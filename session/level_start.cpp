/*
 * Carries out the level start both sides share. The host locks the session, rebuilds its player
 * list from the transport and sends each player the level names and that player's side. The client
 * parses that message, builds its team table, says it is ready and waits for the go. Both waits
 * use one polling helper bounded by the wait limits, whose hooks default to the session's keys and
 * loading screen. Each clock starts from Session::LevelStartTime once the go is sent or received.
 * Without a transport every step returns true at once, but the clocks are still started.
 */
#include "session/level_start.h"

#include "app/clock.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "platform/byte_cursor.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "session/direct_play.h"
#include "session/game_speed.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/message_queue.h"
#include "session/message_sizes.h"
#include "session/network.h"
#include "session/server_thread.h"

#include <chrono>

namespace LevelStart {

// Used only when a transport exists; a game without one runs the client clock at 1.0 like the
// server's.
constexpr float kClientSpeed = 0.99f; // a client never runs ahead of the server
// SidesFor asks playerCount + 2 sides for game types 2, 3 and 5; the assertion keeps a full
// session's count within the sides a message may carry.
static_assert(Network::kMaxPlayers + 2 <= kMaxSides, "every game type gives each player of a full session a side");

// Filled on the host by SendLevelStart and on the client by ReceiveLevelStart; reached through
// Current().
static Values g_values;     // game thread
// Time-out, poll interval and hooks of both waits; SetWaitLimits replaces them all at once.
static WaitLimits g_limits; // game thread

// Refuses an empty name, a leading slash or backslash, a colon in second place, and any part equal
// to exactly "..", with parts split at either slash kind. The loop runs while start <= size, so a
// trailing separator gives an empty last part. For example, "maps/../x" splits into "maps", "..",
// "x" and fails.
bool IsSafeDataName(std::string_view name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Reads bytes up to the NUL into `name`. It fails when the reader runs out, when kMaxNameBytes
// bytes pass without a NUL, or when IsSafeDataName refuses the finished name. So the longest
// accepted name is 259 characters, with its NUL as the 260th byte.
static bool TakeName(trevok::ByteReader& in, std::string& name)
{
    name.clear();
    while (in.Ok() && name.size() < kMaxNameBytes) {
        const char c = static_cast<char>(in.U8());
        if (!in.Ok())
            return false;
        if (c == '\0')
            return IsSafeDataName(name);
        name.push_back(c);
    }
    return false;
}

// Polls `done` with a short sleep until it holds, the time-out passes or the
// player cancels.
template <typename Step>
static bool PollUntil(Step done)
{
    // The deadline is fixed once. The step returns a value to end the wait with it, or nullopt to
    // go on. Cancel and deadline are checked only after a step that did not finish, so a step that
    // succeeds past the deadline still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_limits.timeoutMs);
    for (;;) {
        const std::optional<bool> result = done();
        if (result)
            return *result;
        if (g_limits.cancelled && g_limits.cancelled())
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        platform::SleepMilliseconds(g_limits.pollMs);
    }
}

// The speed is set first, then the time from Session::LevelStartTime: 0 for a new level, a saved
// game's time when one is restored.
static void StartClocks(Timer& clock, float speed)
{
    clock.SetSpeed(speed);
    clock.SetSeconds(Session::LevelStartTime());
}

// An unset hook counts as not pressed; the same holds for GoOnPressed.
bool CancelPressed()
{
    const auto& cancel = Session::Hooks().cancelPressed;
    return cancel && cancel();
}

bool GoOnPressed()
{
    const auto& goOn = Session::Hooks().goOnPressed;
    return goOn && goOn();
}

void ShowWaiting() { LoadingScreen::Show(Session::kTextWaiting); }

// The detail is ". ", then the go-on text (its id as digits when no text hook is set), then the
// names joined by ", ". Names A and B give ". <text>A, B".
void ShowMissing(const std::vector<std::string>& names)
{
    const auto& text = Session::Hooks().text;
    std::string detail = ". " + (text ? text(Session::kTextGoOnWithout) : std::to_string(Session::kTextGoOnWithout));
    for (size_t i = 0; i < names.size(); ++i)
        detail += (i ? ", " : "") + names[i];
    LoadingScreen::Show(Session::kTextWaiting, detail);
}
void ActivateWorld() { WorldObjectTable::ActivateAll(); }

Values& Current() { return g_values; }
void SetWaitLimits(WaitLimits limits) { g_limits = std::move(limits); }
const WaitLimits& CurrentWaitLimits() { return g_limits; }

// Type 4 alternates sides 1 and 2 (index 0→1, 1→2, 2→1). Types 2, 3 and 5 give index 0 side 1 and
// index i side i + 2, so side 2 is never handed out. Every other type puts each player on side 1.
uint32_t SideOf(uint32_t gameType, uint32_t index)
{
    switch (gameType) {
    case 4: return (index & 1) + 1;
    case 2:
    case 3:
    case 5: return index == 0 ? 1 : index + 2;
    default: return 1;
    }
}

// Types 2, 3 and 5 take playerCount + 2 sides, so the last player's side (count + 1 under SideOf)
// stays below the count. Four players get sides 1, 3, 4 and 5 in a table of 6. Other types use 3,
// which covers sides 1 and 2.
uint32_t SidesFor(uint32_t gameType, uint32_t playerCount)
{
    switch (gameType) {
    case 2:
    case 3:
    case 5: return playerCount + 2;
    default: return 3;
    }
}

// Four 32-bit words (message type, game type, sides, own side) come first, then the two names,
// each ended by its NUL; ParseLevelStart reads them in the same order.
std::vector<uint8_t> WriteLevelStart(const Values& values)
{
    std::vector<uint8_t> bytes;
    trevok::ByteWriter out(bytes);
    out.U32(kLevelStart);
    out.U32(values.gameType);
    out.U32(values.sides);
    out.U32(values.ownSide);
    out.CString(values.level);
    out.CString(values.companion);
    return bytes;
}

std::optional<Values> ParseLevelStart(std::span<const uint8_t> bytes)
{
    // The size check for the direction comes before any field is read.
    if (!MessageSizes::Fits(MessageSizes::Direction::kToClient, bytes))
        return std::nullopt;
    trevok::ByteReader in(bytes);
    Values values;
    // A wrong first word ends the parse. Below, ownSide must be under sides, so a message with
    // sides 0 is always refused.
    if (in.U32() != kLevelStart)
        return std::nullopt;
    values.gameType = in.U32();
    values.sides = in.U32();
    values.ownSide = in.U32();
    if (!in.Ok() || values.gameType > kMaxGameType || values.sides > kMaxSides || values.ownSide >= values.sides)
        return std::nullopt;
    // AtEnd refuses any bytes after the companion's NUL.
    if (!TakeName(in, values.level) || !TakeName(in, values.companion) || !in.AtEnd())
        return std::nullopt;
    return values;
}

} // namespace LevelStart

using LevelStart::g_limits;

namespace Server {

// Sets the lock flags on the transport's session, then rebuilds the server's player list from
// every transport player except the server, each marked acknowledged, and turns on
// waiting-for-players. Without a transport it returns true and changes nothing. A failed flag
// change or enumeration returns false, leaving the list as it was.
bool LockSession()
{
    auto session = Network::Transport();
    if (!session)
        return true;
    int32_t code = session->SetSessionFlags(session->SessionFlags() | Network::kLockFlags);
    if (code != DirectPlayCode::kOk) {
        DebugReport(code);
        return false;
    }
    // The players are gathered before the hold is taken, so the enumeration callback runs without
    // the game state held.
    std::vector<std::pair<uint32_t, std::string>> players;
    code = session->EnumPlayers([&](uint32_t id, uint32_t flags, const std::string& name) {
        if (!(flags & kPlayerIsServer))
            players.emplace_back(id, name);
    });
    if (code != DirectPlayCode::kOk) {
        DebugReport(code);
        return false;
    }
    GameState::Hold hold;
    ClearPlayers();
    for (auto& [id, name] : players) {
        AddPlayer(name, id);
        FindPlayer(id)->acknowledged = true;
    }
    SetWaitingForPlayers(true);
    return true;
}

// Current() keeps the game type and names even without DirectPlay. Each player i gets its own copy
// with ownSide from SideOf, sent reliably in order. The first failed send returns false before
// SetGameType, by which time the earlier players have already been told.
bool SendLevelStart(uint32_t gameType, const std::string& level, const std::string& companion)
{
    LevelStart::Values& values = LevelStart::Current();
    values.gameType = gameType;
    values.level = level;
    values.companion = companion;
    if (!HasDirectPlay())
        return true;
    GameState::Hold hold;
    const uint32_t count = PlayerCount();
    values.sides = LevelStart::SidesFor(gameType, count);
    if (values.sides > LevelStart::kMaxSides)
        return false; // more players than sides a level can hold
    for (uint32_t i = 0; i < count; ++i) {
        LevelStart::Values message = values;
        message.ownSide = LevelStart::SideOf(gameType, i);
        const std::vector<uint8_t> bytes = LevelStart::WriteLevelStart(message);
        if (!SendToPlayer(i, bytes.data(), static_cast<uint32_t>(bytes.size()), true))
            return false;
    }
    SetGameType(gameType);
    return true;
}

// The flags read before locking are what a refused start writes back, after the waiting flag is
// cleared under the hold.
bool StartTogether(uint32_t gameType, const std::string& level, const std::string& companion)
{
    auto session = Network::Transport();
    const uint32_t flags = session ? session->SessionFlags() : 0;
    if (LockSession() && SendLevelStart(gameType, level, companion))
        return true;
    {
        GameState::Hold hold;
        SetWaitingForPlayers(false);
    }
    if (session) {
        const int32_t code = session->SetSessionFlags(flags);
        if (code != DirectPlayCode::kOk)
            DebugReport(code);
    }
    return false;
}

// Each poll refreshes the players under the hold and lists those neither gone nor ready; a failed
// refresh ends the wait with false. The missing names go to showMissing only when they differ from
// the list shown last, not at every poll.
bool WaitForPlayers()
{
    if (HasDirectPlay()) {
        if (g_limits.showLoading)
            g_limits.showLoading();
        std::vector<std::string> shown;
        const bool all = LevelStart::PollUntil([&]() -> std::optional<bool> {
            std::vector<std::pair<uint32_t, std::string>> missing;
            {
                GameState::Hold hold;
                if (!RefreshPlayers())
                    return false;
                for (uint32_t i = 0; i < PlayerCount(); ++i) {
                    const NetworkPlayer* player = PlayerAt(i);
                    if (!player->gone && !player->ready)
                        missing.emplace_back(player->id, player->name);
                }
            }
            if (missing.empty())
                return true;
            // The host lets go of those who have not loaded: they are gone
            // by the next look at the session.
            if (g_limits.goOn && g_limits.goOn()) {
                for (const auto& [id, name] : missing)
                    RemovePlayer(id);
                return std::nullopt;
            }
            std::vector<std::string> names;
            for (const auto& [id, name] : missing)
                names.push_back(name);
            if (names != shown && g_limits.showMissing) {
                shown = names;
                g_limits.showMissing(names);
            }
            return std::nullopt;
        });
        if (!all)
            return false;
        SetWaitingForPlayers(false);
        // No defeat check in a networked game; set before the level runs so
        // no pass can notice a loss first.
        SetDefeatNoticed(true);
    }
    // Without DirectPlay the speed is reset and the server clock started at once; with it, only
    // after every player is ready or let go.
    GameSpeed::Reset();
    LevelStart::StartClocks(ServerClock(), 1.0f);
    // The go is four bytes holding kAllReady, sent reliably to the clients. A failed send returns
    // false after the server clock has already started.
    if (HasDirectPlay()) {
        uint8_t go[4];
        StoreU32(go, LevelStart::kAllReady);
        if (!SendToClients(go, sizeof go, true))
            return false;
    }
    return true;
}

} // namespace Server

namespace Client {

// Reads one message only. A failed receive, an empty message or one from the system player gives
// false, as does a message ParseLevelStart refuses. Without a session nothing is read and true is
// returned.
bool ReceiveLevelStart()
{
    std::shared_ptr<DirectPlay> dp = DirectPlaySession();
    if (!dp)
        return true;
    Network::Received received = Network::Receive(*dp, Network::LocalPlayerId());
    if (!received.ok || received.message.IsEmpty() || received.sender == kSystemPlayerId)
        return false;
    std::optional<LevelStart::Values> values =
        LevelStart::ParseLevelStart({received.message.Data(), received.message.Size()});
    if (!values)
        return false;
    LevelStart::Current() = std::move(*values);
    // The sides and their relations for this level; no level runs on the
    // server yet, so nothing reads the table meanwhile.
    const LevelStart::Values& v = LevelStart::Current();
    TeamTable::Build(v.sides, static_cast<int32_t>(v.ownSide), v.gameType);
    return true;
}

// Without a session nothing is sent and true is returned.
bool SendReady()
{
    uint8_t ready[4];
    StoreU32(ready, MessageType::kPlayerReady);
    if (!DirectPlaySession())
        return true;
    return SendToServer(ready, sizeof ready, true);
}

// Each poll drains the received messages. An empty one ends the step so the helper can sleep. A
// failed receive or the session-lost notice ends the wait with false, and a kAllReady from a
// non-system sender ends it with true. Any other message is dropped.
bool WaitForStart()
{
    std::shared_ptr<DirectPlay> dp = DirectPlaySession();
    if (dp) {
        if (g_limits.showLoading)
            g_limits.showLoading();
        const bool started = LevelStart::PollUntil([&]() -> std::optional<bool> {
            for (;;) {
                Network::Received received = Network::Receive(*dp, Network::LocalPlayerId());
                if (!received.ok)
                    return false;
                if (received.message.IsEmpty())
                    return std::nullopt;
                // The host gone: no go will come.
                uint32_t notice = 0;
                if (received.sender == kSystemPlayerId && received.message.ReadWord(0, notice) &&
                    notice == kSystemSessionLost)
                    return false;
                if (received.sender != kSystemPlayerId && received.message.Type() == LevelStart::kAllReady)
                    return true;
            }
        });
        if (!started)
            return false;
    }
    // The client clock starts only after the go; then activateAll runs, which by default activates
    // every world object.
    LevelStart::StartClocks(Server::ClientClock(), dp ? LevelStart::kClientSpeed : 1.0f);
    if (g_limits.activateAll)
        g_limits.activateAll();
    return true;
}

} // namespace Client
