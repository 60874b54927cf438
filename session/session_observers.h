// The session's start and end as the rest of the game hears of them: the
// in-game frame's request to end or restart the level, and the observers
// told when a session starts and before it ends.
#pragma once

#include <cstdint>
#include <functional>

// 1: the game is over; 2: restart the level. Read by every in-game frame.
extern uint32_t EndOfGameRequest;

// Told after a session starts and before it ends (the interface drops its
// presses, selection and camera locks at the end).
namespace SessionObservers {
void Set(std::function<void()> started, std::function<void()> ending);
void Started();
void Ending();
} // namespace SessionObservers
