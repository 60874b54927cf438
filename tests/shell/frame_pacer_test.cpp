// The end of frame's pacing, on a made-up clock: frames that are ready
// early rest until a period after the last frame started; late ones do not
// rest, and the frames after them do not hurry to catch up.
#include "shell/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FramePacer, TheRefreshRateGivesThePeriodAndAnUnknownOneTheDefault)
{
    const struct {
        int rate;
        uint64_t period;
    } rows[] = {{60, 16'666'666}, {144, 6'944'444}, {0, 16'666'666}, {-1, 16'666'666}, {1000, 16'666'666},
                {24, 41'666'666}};
    for (const auto& row : rows)
        EXPECT_EQ(FramePacer::PeriodNanoseconds(row.rate), row.period) << row.rate;
}

TEST(FramePacer, EarlyFramesRestUntilTheNextPeriodAndLateOnesStartAgainFromThemselves)
{
    constexpr uint64_t kPeriod = 10'000;
    // Each frame's work, after it started where the last rest ended.
    const struct {
        const char* name;
        std::vector<uint64_t> work, rests;
    } rows[] = {
        {"quick frames", {2'000, 2'000, 3'000, 1'000}, {0, 8'000, 7'000, 9'000}},
        {"one late frame", {2'000, 25'000, 2'000, 2'000}, {0, 0, 8'000, 8'000}},
        {"frames taking the whole period", {10'000, 10'000, 10'000}, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FramePacer pacer;
        uint64_t now = 1'000'000;
        for (size_t i = 0; i < row.work.size(); ++i) {
            now += row.work[i];
            const uint64_t rest = pacer.RestAfterFrame(now, kPeriod);
            EXPECT_EQ(rest, row.rests[i]) << "frame " << i;
            now += rest;
        }
    }
}

// A period that shortens (a display of a higher rate) is taken at once: no
// frame rests longer than the new period.
TEST(FramePacer, AShorterPeriodIsTakenAtOnce)
{
    FramePacer pacer;
    EXPECT_EQ(pacer.RestAfterFrame(1'000, 40'000), 0u);
    EXPECT_EQ(pacer.RestAfterFrame(2'000, 10'000), 0u);
    EXPECT_EQ(pacer.RestAfterFrame(3'000, 10'000), 9'000u);
}

} // namespace
