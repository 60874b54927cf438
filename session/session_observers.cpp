/*
 * Keeps the end-of-game request word and the session's start and end observers, which Set replaces
 * as a pair.
 */
#include "session/session_observers.h"

uint32_t EndOfGameRequest = 0;

namespace SessionObservers {
namespace {
std::function<void()> g_started, g_ending;
}
void Set(std::function<void()> started, std::function<void()> ending)
{
    g_started = std::move(started);
    g_ending = std::move(ending);
}
void Started()
{
    // An observer stays empty until Set gives one, so a call before then does nothing.
    if (g_started)
        g_started();
}
void Ending()
{
    if (g_ending)
        g_ending();
}
} // namespace SessionObservers
