// Holds the game's frames to the display's refresh rate: presenting never
// waits for the screen here, so a frame that is ready early would start the
// next at once and keep a processor busy drawing frames nobody sees. The
// shell's end of frame asks how long to rest before the next one.
#pragma once

#include <cstdint>

class FramePacer {
public:
    // Frames a second when the display reports no refresh rate.
    static constexpr int kDefaultRate = 60;
    // The frame period for a refresh rate in hertz; a rate of 0 (unknown)
    // or outside 24..500 takes the default.
    static uint64_t PeriodNanoseconds(int refreshRate);

    // A frame ended at `now` (nanoseconds): how long to rest before the
    // next one starts, so that frames start one period apart. A late frame
    // rests not at all and the next period counts from it: frames never
    // hurry to catch up.
    uint64_t RestAfterFrame(uint64_t now, uint64_t period);

private:
    uint64_t nextStart_ = 0;  // 0: no frame yet
};
