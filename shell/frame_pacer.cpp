#include "shell/frame_pacer.h"

uint64_t FramePacer::PeriodNanoseconds(int refreshRate)
{
    const int rate = refreshRate >= 24 && refreshRate <= 500 ? refreshRate : kDefaultRate;
    return 1'000'000'000ull / uint64_t(rate);
}

uint64_t FramePacer::RestAfterFrame(uint64_t now, uint64_t period)
{
    // The first frame, a late one, or a slot further off than one period
    // (the period shortened): the next frame starts a period from now.
    if (nextStart_ == 0 || now >= nextStart_ || nextStart_ - now > period) {
        nextStart_ = now + period;
        return 0;
    }
    const uint64_t rest = nextStart_ - now;
    nextStart_ += period;
    return rest;
}
