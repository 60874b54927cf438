/*
 * Tests the demo file format and how demo commands interact with the app state and the session's
 * level names. Test files are built by DemoBytes: a length-prefixed script name, a length-prefixed
 * companion name, a 32-bit event count, then the event area. The tests check that damaged files
 * change nothing, that RECORD, PLAYBACK and LOAD move the state only from certain states, that a
 * recorded demo names the level it was made in, and that a saved file survives a round trip
 * through an independent Python struct reader.
 */
#include "console_fixture.h"

#include "app/app_state.h"
#include "app/demo.h"
#include "objects/role_table.h"
#include "script/directory_list.h"
#include "session/level_session.h"
#include "support/level_session_end.h"

#include <cstdio>
#include <sstream>

namespace console_test {
namespace {

// Appends v low byte first; for example, 3 becomes the bytes 03 00 00 00.
void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}

// Each event takes 28 bytes in the event area: 24 for the six 32-bit event fields and 4 for its
// float time, as the Python reader below lays out. So a count of 2 needs exactly 56 zero bytes.
std::string DemoBytes(const std::string& a, const std::string& b, uint32_t count, size_t eventBytes)
{
    std::string s;
    PutU32(s, uint32_t(a.size()));
    s += a;
    PutU32(s, uint32_t(b.size()));
    s += b;
    PutU32(s, count);
    s += std::string(eventBytes, '\0');
    return s;
}

struct DamagedCase {
    const char* what;
    std::string bytes;
};

TEST_F(ConsoleTest, DamagedDemosLeaveTheBuffersAsTheyWere)
{
    // Stored names carry their terminating NUL inside the counted length.
    const std::string name(std::string("lvl.tvs") + '\0');
    // Each case breaks one rule and keeps the rest valid. For example, the 20001-event case has
    // exactly 20001 * 28 bytes, so only the count is at fault.
    const std::vector<DamagedCase> cases = {
        {"count above 20000", DemoBytes(name, name, 20001, 20001u * 28)},
        {"name over 260 bytes", DemoBytes(std::string(300, 'n') + '\0', name, 0, 0)},
        {"name without its NUL", DemoBytes("lvl.tvs", name, 0, 0)},
        {"one byte short", DemoBytes(name, name, 2, 2 * 28 - 1)},
        {"one byte over", DemoBytes(name, name, 2, 2 * 28 + 1)},
        {"empty file", ""},
    };
    Demo::Buffers& b = Demo::Global();
    for (const DamagedCase& c : cases) {
        // Known values are written before each load, so any partial write by a failed load shows
        // up in the checks below.
        Session::Names().script = "keep.tvs";
        Session::Names().companion = "keep.tcs";
        b.count = 3;
        b.times[0] = 7.0f;
        Write("bad.dem", c.bytes);
        SetAppState(AppState::Playing);
        EXPECT_FALSE(Demo::LoadFile((root_ / "bad.dem").c_str())) << c.what;
        EXPECT_EQ(b.count, 3u) << c.what;
        EXPECT_EQ(Session::Names().script, "keep.tvs") << c.what;
        EXPECT_EQ(b.times[0], 7.0f) << c.what;
        EXPECT_EQ(CurrentAppState(), AppState::Playing) << c.what;
        EXPECT_NE(Last().find("Demo not loaded"), std::string::npos) << c.what;
    }
}

struct StateCase {
    AppState before;
    const char* line;
    AppState after;
};

TEST_F(ConsoleTest, RecordAndPlaybackFollowTheGameState)
{
    // A demo with zero events whose names are "a" and "b".
    Write("zero.dem", DemoBytes(std::string("a") + '\0', std::string("b") + '\0', 0, 0));
    // RECORD works from Playing but not from Playback, PLAYBACK from LevelStarted but not from
    // MainMenu, and LOAD moves to Playback only while playing.
    const StateCase cases[] = {
        {AppState::Playing, "RECORD", AppState::Recording},  {AppState::Playback, "RECORD", AppState::Playback},
        {AppState::LevelStarted, "PLAYBACK", AppState::Playback}, {AppState::MainMenu, "PLAYBACK", AppState::MainMenu},
        {AppState::MainMenu, "LOAD zero.dem", AppState::MainMenu}, {AppState::Playing, "LOAD ZERO.DEM", AppState::Playback},
    };
    for (const StateCase& c : cases) {
        SetAppState(c.before);
        Typed(c.line);
        EXPECT_EQ(CurrentAppState(), c.after) << c.line;
    }
    // The zero-event demo's count and first name are what the loads left behind.
    EXPECT_EQ(Demo::Global().count, 0u);
    EXPECT_EQ(Session::Names().script, "a");
    // The app state is a global, so it is reset for the tests that follow.
    SetAppState(AppState::None);
}

// A demo recorded in the sample level (RECORD, then SAVE) names the level
// its start stored, and loaded with no level running it names the level
// the session started for it loads. Loaded while a level runs, a demo of
// another level plays there and the running level keeps its own names.
TEST_F(ConsoleTest, ADemoRecordedInALevelNamesThatLevel)
{
    const std::filesystem::path sample = TREVOK_SAMPLE_DATA_DIR;
    if (!std::filesystem::exists(sample / "scripts" / "training_level.tvs"))
        GTEST_SKIP() << "sample data not generated";
    ASSERT_TRUE(script::LoadDataDirectories(sample));
    RoleTable::Install();
    Session::SetHooks({});
    Session::DataRoot() = sample;
    Session::Names() = {"training_level.tvs", "training_level.tcs"};  // as the mission list stores them
    // Hooks are cleared and the sample's level names set before the session starts, so the session
    // starts that level.
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    // Demos go to the test's own folder, never into the sample data.
    app::DataDirectories::Global().SetStartDirectory(root_);
    SetAppState(AppState::Playing);
    Typed("RECORD");
    EXPECT_EQ(CurrentAppState(), AppState::Recording);
    Demo::Buffers& b = Demo::Global();
    // The count is reset so the saved file holds exactly the one event recorded at time 0.5.
    b.count = 0;
    Demo::Record(b, InputEvent{256, 2, 0, 0, 2, 0}, 0.5f);
    Typed("SAVE recorded.dem");
    std::stringstream file;
    file << std::ifstream(root_ / "recorded.dem", std::ios::binary).rdbuf();
    const std::string bytes = file.str();
    // 12 bytes for the three 32-bit fields, 19 for each name (18 characters plus NUL), and 28 for
    // the one event.
    ASSERT_EQ(bytes.size(), 12 + 19 + 19 + 28u);
    const std::string level = std::string("training_level.tvs") + '\0';
    const std::string companion = std::string("training_level.tcs") + '\0';
    // The header is checked exactly, with count 1; the event's own 28 bytes are taken from the
    // file itself.
    EXPECT_EQ(bytes, DemoBytes(level, companion, 1, 0) + bytes.substr(bytes.size() - 28));

    // A demo of a different level, with no events, loaded while the sample level is still running.
    Write("other.dem", DemoBytes(std::string("level05.tvs") + '\0', std::string("level05.tcs") + '\0', 0, 0));
    SetAppState(AppState::Playing);
    Typed("LOAD other.dem");
    EXPECT_EQ(CurrentAppState(), AppState::Playback);
    EXPECT_EQ(Session::Names().script, "training_level.tvs") << "the running level's saves still name it";

    // With the level ended and the names cleared, LOAD at the main menu must take both names from
    // the file.
    support::EndLevelSession();
    Session::DataRoot().clear();
    Session::Names() = {};
    SetAppState(AppState::MainMenu);
    Typed("LOAD recorded.dem");
    EXPECT_EQ(Session::Names().script, "training_level.tvs");
    EXPECT_EQ(Session::Names().companion, "training_level.tcs");
    EXPECT_EQ(b.count, 1u);
    Session::Names() = {};
    SetAppState(AppState::None);
}

// The demo file as an independent struct reader and writer sees it.
TEST_F(ConsoleTest, SavedDemoMatchesAStructReader)
{
    Demo::Buffers& b = Demo::Global();
    // The backslash must be stored as is, and the empty companion must still be written as a lone
    // NUL, which the reader reports as length 1.
    Session::Names().script = "levels\\one.tvs";
    Session::Names().companion = "";
    b.count = 2;
    // The fields are chosen so the reader's output checks a multi-byte value (0x00100020 prints as
    // 1048608), a negative signed field (-120) and a value above one byte (0x100 prints as 256).
    b.events[0] = InputEvent{256, 30, 0x00100020, -120, 30, 1};
    b.events[1] = InputEvent{513, 0, 7, 0, 0, 0x100};
    b.times[0] = 0.25f;
    b.times[1] = 3.5f;
    Typed("SAVE check.dem");
    // The reader parses the layout, asserts nothing trails the times, rebuilds the file from the
    // parsed values and asserts that it equals the original byte for byte.
    const std::string script = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
o = 0
names = []
for _ in range(2):
    (l,) = struct.unpack_from('<I', d, o); o += 4
    names.append(d[o:o + l]); o += l
(n,) = struct.unpack_from('<I', d, o); o += 4
ev = [struct.unpack_from('<IIIiII', d, o + 24 * i) for i in range(n)]
o += 24 * n
t = struct.unpack_from('<%df' % n, d, o); o += 4 * n
assert o == len(d)
out = struct.pack('<I', len(names[0])) + names[0] + struct.pack('<I', len(names[1])) + names[1]
out += struct.pack('<I', n) + b''.join(struct.pack('<IIIiII', *e) for e in ev) + struct.pack('<%df' % n, *t)
assert out == d
print(names[0][:-1].decode(), len(names[1]), n, ev[0][2], ev[0][3], ev[1][5], t[0], t[1])
)PY";
    Write("reader.py", script);
    // python3 must be on the PATH. If popen fails, the output stays empty and the expectation
    // below fails.
    const std::string command = "python3 " + (root_ / "reader.py").string() + " " + (root_ / "check.dem").string();
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            output += buf;
        pclose(p);
    }
    // The first name is printed without its NUL, followed by the companion length, the count,
    // three event fields and both times.
    EXPECT_EQ(output, "levels\\one.tvs 1 2 1048608 -120 256 0.25 3.5\n");
}

} // namespace
} // namespace console_test
