// The high-score screen (state 9). It has nothing of its own to show yet:
// the frame draws only the console and the screen goes back to the menu at
// the front end's idle deadline or on a key or click.
#pragma once

namespace HiscoreScreen {
void Draw();
void Leave();
} // namespace HiscoreScreen
