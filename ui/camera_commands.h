// The level-script commands that stage the camera and the screen: placing
// and easing the camera, scripted moves, borders, cursor, EPW and vision
// switches and the CD player. Install hands their handlers to the console's
// table; game thread only.
#pragma once

#include "app/maths.h"

#include <cstdint>

namespace CameraCommands {
void Install();

struct SavedCamera {
    Vec3 focus{0, 0, 0};
    float roll = 0, pitch = 0, heading = 0, zoom = 0;
};
SavedCamera& Saved();

// Widescreen borders, read each frame by the camera controller.
struct Borders {
    bool on = false;
    float requiredWidth = 0, width = 0, speed = 0;
};
Borders& GetBorders();

extern bool cursorShown; // 1 at start
// CURSOR ON; also gives back, as its level ends, a cursor the level hid.
void CursorOn();
extern bool epwEnabled;  // 1 at start
extern bool visionCones;
// The shell's pause toggle (PAUSE GAME); nothing until installed.
extern void (*togglePause)();

// Most tracks one CD PLAY line takes.
inline constexpr int kMaxPlayTracks = 20;
} // namespace CameraCommands

// Both bits set: the frame draws no console and no overlays.
extern uint32_t WidescreenBorderFlags;
