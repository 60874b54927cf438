// High-score screen (state 9): only the console shows; a key, click or the idle deadline returns to the menu.
#pragma once

namespace HiscoreScreen {
void Draw();
void Leave();
} // namespace HiscoreScreen
