#include "ui/player_input.h"

#include "ui/game_cursor.h"
#include "ui/mouse.h"

namespace PlayerInput {
namespace {
// At namespace scope: read by the frame, cleared at the level's end. The
// object is not held: it is valid for the frame that found it.
PickResult g_under;
} // namespace

void UpdateFrame()
{
    int x = 0, y = 0;
    Mouse::LastPoint(x, y);
    // What the last frame's probe found, and the cursor's shape for it; then
    // the probe aimed for this frame (aiming clears what it found, so a
    // cursor picked after it saw nothing under the pointer).
    g_under = Picking::At(x, y);
    GameCursor::Update();
    Picking::AimProbe(x, y);
}

const PickResult& UnderPointer() { return g_under; }
void Clear() { g_under = {}; }

} // namespace PlayerInput
