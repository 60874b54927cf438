// The squad bar: a HUD window of one portrait per squad character, in squad
// order, each a plate with the key number that selects it, a gauge of its
// health and its name. A click on a portrait selects the character (or
// gives it the upgrade screen's held item), a right click opens the
// command wheel for it; a left drag on the bar moves it, or near its
// bottom-right corner resizes it.
#pragma once

#include "ui/picking.h"

namespace SquadBar {

inline constexpr int kPortraitKind = 5, kBarKind = 32;
inline constexpr int kMostPortraits = 9;

// The window in screen fractions; its portraits share its width.
UiElement& Window();
// The element at pixel (x, y) of the current screen: a portrait, else the
// bar; null elsewhere or without a squad.
UiElement* ElementAt(int x, int y);
// One frame of the bar over the game view or the upgrade screen.
void Draw();
// The level stops: the window goes back to its place and the portraits
// forget their characters.
void Reset();

} // namespace SquadBar
