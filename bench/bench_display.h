// The 640 x 480 display a drawing benchmark runs on, offscreen where no
// display is set, so the benchmarks also run on a machine without a screen.
#pragma once

#include <cstdlib>

#include "Veapi/ve3d.h"

inline bool OpenBenchDisplay(int depth = 32)
{
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return Display::Startup(nullptr) && Display::SetMode(640, 480, depth, 0) > 0 && Display::OpenDevice();
}
