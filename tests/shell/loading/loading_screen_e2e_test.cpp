// The game started on the sample data under a virtual display loads the
// sample level from its main menu behind the loading screen: every loading
// frame is read back from what the player sees, the red bar along the bottom
// grows with the progress up to a full bar, and the level then plays.
#include "app/app_state.h"
#include "shell/application.h"
#include "platform/gfx.h"
#include "session/level_session.h"
#include "tests/support/generated_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path SampleData() { return std::getenv("TREVOK_SAMPLE_DATA") ? std::getenv("TREVOK_SAMPLE_DATA") : "sample-data"; }

// Creates a unique directory from the template; if mkdtemp fails, path stays empty and the test
// stops at its ASSERT_FALSE on the path.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char name[] = "/tmp/trevok-loading-XXXXXX";
        if (const char* made = mkdtemp(name))
            path = made;
    }
    // Uses the error_code overload so the destructor never throws, even when path is empty or
    // already gone.
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One channel of a packed pixel, scaled to 0..255.
int Channel(uint32_t value, uint32_t mask)
{
    // A zero mask means the format has no such channel, so it reads as 0 instead of shifting by an
    // undefined count.
    if (!mask)
        return 0;
    // The mask's lowest set bit gives the shift and the shifted mask gives the channel's maximum.
    // For a red mask of 0xF800, shift is 11 and top is 31, so a raw 31 maps to 255 and a raw 16
    // maps to 16*255/31 = 131.
    const int shift = __builtin_ctz(mask);
    const uint32_t top = mask >> shift;
    return int(((value & mask) >> shift) * 255 / top);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// What the player sees at (x, y), from the front buffer.
struct FrontBuffer {
    std::vector<uint8_t> bytes;
    int pitch = 0;
    gfx::FormatDesc format;
    bool Read()
    {
        format = gfx::ScreenFormat();
        return gfx::ReadScreen(true, bytes, pitch);
    }
    // Builds the pixel from step bytes, least significant first; a position past the buffer's end
    // reads as black, which BarRed rejects.
    Rgb At(int x, int y) const
    {
        const size_t step = format.bits / 8;
        const size_t at = size_t(y) * size_t(pitch) + size_t(x) * step;
        if (at + step > bytes.size())
            return {};
        uint32_t v = 0;
        for (size_t i = 0; i < step; ++i)
            v |= uint32_t(bytes[at + i]) << (8 * i);
        return {Channel(v, format.redMask), Channel(v, format.greenMask), Channel(v, format.blueMask)};
    }
};

// Red must dominate while green and blue stay low; the low red floor lets the dark left end of the
// bar count as lit.
bool BarRed(const Rgb& p) { return p.r >= 12 && p.g < 40 && p.b < 40; }

// In the child: after each loading frame, the bar's middle row as shown.
std::function<void(const std::string&, float)> g_draw;
// Runs the saved drawing hook first so the frame is on screen, then reads the front buffer and
// measures the fill along the bar's middle row.
void ReadBackFrame(const std::string& text, float progress)
{
    if (g_draw)
        g_draw(text, progress);
    FrontBuffer screen;
    int width = 0, height = 0;
    if (!screen.Read() || screen.pitch == 0)
        return;
    // Width is the pitch divided by bytes per pixel, so a 2560-byte pitch at 32 bits gives 640
    // columns, and height is the buffer size divided by the pitch.
    width = screen.pitch / int(screen.format.bits / 8);
    height = int(screen.bytes.size()) / screen.pitch;
    // Asks the same layout the game uses for this size and progress, so the expected fill is
    // bar.fillRight - bar.left.
    const LoadingScreen::Bar bar = LoadingScreen::Layout(width, height, progress);
    const int row = bar.top + bar.height / 2;
    int lit = 0;
    // Counts only the unbroken run of red pixels from the bar's left edge; the first non-red pixel
    // ends the run.
    for (int x = bar.left; x < width && BarRed(screen.At(x, row)); ++x)
        ++lit;
    const Rgb first = screen.At(bar.left, row), last = lit ? screen.At(bar.left + lit - 1, row) : Rgb{};
    // Frames parses this exact wording back out of the captured stderr, and the percent is rounded
    // to the nearest whole number.
    std::fprintf(stderr, "loading frame: percent %d lit %d expected %d red %d to %d end %d\n",
                 int(progress * 100.0f + 0.5f), lit, bar.fillRight - bar.left, first.r, last.r, int(bar.endRed));
}

// State observer in the child. The static flag makes only the first main-menu entry start the
// level, and reaching Playing closes the application so Main returns and the child exits.
void StartTheLevelFromTheMenu(AppState, AppState to)
{
    static bool started = false;
    if (to == AppState::MainMenu && !started) {
        started = true;
        // Keeps the existing hook so ReadBackFrame can chain to it before reading the screen back.
        g_draw = Session::Hooks().drawLoading;
        Session::Hooks().drawLoading = ReadBackFrame;
        Session::Names() = {"training_level.tvs", "training_level.tcs"};
        std::fprintf(stderr, "level start: %s\n", StartSession(true) ? "true" : "false");
    } else if (to == AppState::Playing) {
        Application::PostClose();
    }
}

struct Frame {
    int percent = 0, lit = 0, expected = 0, leftRed = 0, rightRed = 0, endRed = 0;
};

// Collects every loading-frame line from the captured text in order; lines that do not match the
// pattern are skipped.
std::vector<Frame> Frames(const std::string& text)
{
    std::vector<Frame> frames;
    const std::regex line(R"(loading frame: percent (\d+) lit (\d+) expected (\d+) red (\d+) to (\d+) end (\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        frames.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                          std::stoi(m[6])});
    }
    return frames;
}

TEST(LoadingScreenEndToEnd, TheBarAdvancesAndTheLevelStarts)
{
    if (!fs::exists(SampleData() / "scripts" / "training_level.tvs"))
        GTEST_SKIP() << "sample data not generated";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(support::CopyGeneratedSet(SampleData(), dir.path / "data"));
    const fs::path errors = dir.path / "stderr.txt";

    // The game runs in a forked child so its state and exit stay apart from the test process; the
    // parent reads the child's stderr from a file.
    const pid_t pid = fork();
    if (pid == 0) {
        // Points runtime, config and data folders into the temporary directory, and selects
        // OpenAL's null driver so no audio device is needed.
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path / "share").c_str(), 1);
        setenv("TREVOK_TRACE", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Makes the file the child's stderr, so every fprintf above lands where the parent reads
        // it.
        dup2(fd, 2);
        close(fd);
        AddAppStateObserver(StartTheLevelFromTheMenu);
        std::exit(Application::Main({"-w", (dir.path / "data").string()}));
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    pid_t done = 0;
    // WNOHANG returns 0 while the child still runs; the loop polls every 50 ms for up to 150
    // seconds.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        // On timeout the child is killed and then reaped, so no zombie remains and the output so
        // far can still be read.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::stringstream read;
    read << std::ifstream(errors).rdbuf();
    const std::string text = read.str();
    ASSERT_NE(done, 0) << "the game did not end\n" << text;

    EXPECT_NE(text.find("level start: true"), std::string::npos) << text;
    EXPECT_NE(text.find("-> 5 (playing)"), std::string::npos) << "the level runs\n" << text;
    const std::vector<Frame> frames = Frames(text);
    ASSERT_GE(frames.size(), 5u) << text;
    bool partway = false, full = false;
    for (const Frame& f : frames) {
        SCOPED_TRACE(testing::Message() << "at " << f.percent << "%");
        // Columns may round one way or the other at a fill's end.
        EXPECT_NEAR(f.lit, f.expected, 2) << "the bar's fill as the player sees it";
        // Colour checks need a few lit columns, because a very short fill has no room to show the
        // left-to-right brightening.
        if (f.lit > 4) {
            EXPECT_NEAR(f.leftRed, 25, 12) << "dark red on the left";
            EXPECT_NEAR(f.rightRed, f.endRed, 16) << "brighter towards the fill";
        }
        partway = partway || (f.percent > 0 && f.percent < 100 && f.lit > 0);
        full = full || f.percent == 100;
    }
    EXPECT_TRUE(partway) << "a frame part of the way";
    EXPECT_TRUE(full) << "a full bar before the level runs";
    // Within each loading step the bar only grows.
    for (size_t i = 1; i < frames.size(); ++i) {
        // A frame at 0% starts a new loading step, so only the frames after it must not go
        // backwards.
        if (frames[i].percent > 0) {
            EXPECT_GE(frames[i].percent, frames[i - 1].percent) << "frame " << i;
        }
    }
}

} // namespace
