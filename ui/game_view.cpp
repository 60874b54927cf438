/*
 * Answers each game-view query or action through the hook installed in g_hooks or g_screens when
 * one is set, and otherwise through the session's own systems: the command wheel, upgrade screen,
 * sound system, team table and application clock. Callers fill the hooks through GetHooks and
 * GetScreens. The real-time clock is swapped as a pair through SetRealClock.
 */
#include "ui/game_view.h"

#include "app/app_time.h"
#include "media/sound_system.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "ui/camera_controller.h"
#include "ui/upgrade_screen.h"
#include "ui/wheel.h"

#include <algorithm>

namespace GameView {
namespace {

Hooks g_hooks;
Screens g_screens;
std::function<int64_t()> g_clock;
int64_t g_ticksPerSecond = 0;

// Calls `f` with the arguments when it is set, else returns `otherwise`; R is deduced from
// `otherwise`, so passing 0u makes the result uint32_t.
template <typename F, typename R, typename... A>
R Ask(const F& f, R otherwise, A&&... args)
{
    return f ? f(std::forward<A>(args)...) : otherwise;
}

} // namespace

Hooks& GetHooks() { return g_hooks; }
Screens& GetScreens() { return g_screens; }

uint32_t Modifiers() { return Ask(g_hooks.modifiers, 0u); }
bool IsPaused() { return Ask(g_hooks.isPaused, false); }
int LocalTeam() { return g_hooks.localTeam ? g_hooks.localTeam() : ClientServices::Get().OwnSide(); }
// Without a hook, team 0 counts as neutral as well as any team the table marks neutral.
bool IsNeutralTeam(int team) { return g_hooks.neutralTeam ? g_hooks.neutralTeam(team) : team == 0 || TeamTable::IsNeutral(team); }
void PlaySound(int sound)
{
    if (g_hooks.playSound) {
        g_hooks.playSound(sound);
        return;
    }
    if (SoundSystem* system = SoundSystem::Global())
        system->Play(sound, "");
}

bool WheelOpen() { return g_screens.wheelOpen ? g_screens.wheelOpen() : CommandWheel::IsOpen(); }
void ShowWheel(float x, float y, int64_t now)
{
    if (g_screens.wheelShow) {
        g_screens.wheelShow(x, y, now);
        return;
    }
    // Negative times are clamped to 0 before the unsigned conversion, so -5 becomes 0 rather than
    // a huge tick count.
    CommandWheel::OpenAt(x, y, uint64_t(std::max<int64_t>(now, 0)));
}

bool ClickWheel(int x, int y, int64_t now, int& action, int& index)
{
    if (g_screens.wheelClick)
        return g_screens.wheelClick(x, y, now, action, index);
    Wheel* wheel = CommandWheel::Get();
    if (!wheel)
        return false;
    // Clearing first means a click that chooses nothing cannot report an action left from an
    // earlier click; only a result carrying kClickCloseHolder counts as a choice.
    CommandWheel::ClearPendingAction();
    if (!(wheel->Click(uint64_t(std::max<int64_t>(now, 0))) & kClickCloseHolder))
        return false;
    action = CommandWheel::PendingAction();
    index = CommandWheel::PendingIndex();
    return true;
}

void CloseWheel(int64_t now)
{
    if (g_screens.wheelClose) {
        g_screens.wheelClose(now);
        return;
    }
    if (Wheel* wheel = CommandWheel::Get())
        wheel->Close(uint64_t(std::max<int64_t>(now, 0)), false);
}

int PendingWheelAction()
{
    return g_screens.pendingWheelAction ? g_screens.pendingWheelAction() : CommandWheel::PendingAction();
}

bool UpgradeOpen() { return g_screens.upgradeOpen ? g_screens.upgradeOpen() : UpgradeScreen::IsOpen(); }
// Without a hook, the recon view counts as on whenever FreeCameraFlag is clear.
bool ReconViewOn() { return g_screens.reconViewOn ? g_screens.reconViewOn() : !FreeCameraFlag; }
bool CutscenePlaying() { return Ask(g_screens.cutscenePlaying, false); }
void SetCutscenePlaying(bool on)
{
    if (g_screens.setCutscenePlaying)
        g_screens.setCutscenePlaying(on);
}

uint32_t CurrentOrderFlags() { return OrderFlags(Modifiers()); }

int64_t RealNow() { return g_clock ? g_clock() : AppTime::RealNow(); }
// Once a clock is installed, the stored rate is used rather than the application's.
int64_t TicksPerSecond() { return g_clock ? g_ticksPerSecond : AppTime::TicksPerSecond(); }
void SetRealClock(std::function<int64_t()> now, int64_t ticksPerSecond)
{
    g_clock = std::move(now);
    // A zero or negative rate is stored as 1, so TicksPerSecond stays positive.
    g_ticksPerSecond = ticksPerSecond > 0 ? ticksPerSecond : 1;
}

} // namespace GameView
