/*
 * Keeps one set of display-mode state behind S(): the current and previous settings, the device
 * retries, the preferred-variant switch and the screen mapping. All mode changes go through the
 * hooks. SetDisplayMode releases device-dependent objects, asks setMode for the mode, restores the
 * objects in a fixed order, then resizes the window or remaps the screen. SetInitialMode adds a
 * fall-back to 640 x 480 x 16 and device-open retries.
 */
#include "app/display_mode.h"

#include <cstdlib>

#include "app/fatal.h"

namespace {

struct ModeState {
    DisplayModeHooks hooks;
    DisplayModeSettings current, previous;
    bool preferredVariant = false;
    int deviceRetries = 2;
    ScreenMapping screen;
};

ModeState& S()
{
    static ModeState state;
    return state;
}

void Run(const std::function<void()>& f)
{
    if (f)
        f();
}

// If exitProgram is unset or returns, FatalExit still ends the program.
[[noreturn]] void Exit(int code)
{
    if (S().hooks.exitProgram)
        S().hooks.exitProgram(code);
    FatalExit(code);
}

} // namespace

namespace App {

DisplayModeHooks& ModeHooks() { return S().hooks; }
DisplayModeSettings& CurrentMode() { return S().current; }
DisplayModeSettings& PreviousMode() { return S().previous; }
bool& PreferredVariant() { return S().preferredVariant; }
int& DeviceRetries() { return S().deviceRetries; }
const ScreenMapping& Screen() { return S().screen; }

void ResetDisplayMode()
{
    ModeState& s = S();
    s.current = {};
    s.previous = {};
    s.preferredVariant = false;
    s.deviceRetries = 2;
    s.screen = {};
}

int SetDisplayMode(int width, int height, int depth, uint32_t flags)
{
    ModeState& s = S();
    // The previous mode is saved before anything changes, so RestorePreviousMode can go back even
    // after a failed set.
    s.previous = s.current;
    const bool resized = width != s.current.width || height != s.current.height;
    Run(s.hooks.releaseAnimatedTextures);
    Run(s.hooks.releaseDeviceObjects);
    // A display that cannot draw into a window runs full screen, for good.
    if ((flags & kModeWindowed) && s.hooks.canRenderWindowed && !s.hooks.canRenderWindowed()) {
        flags &= ~kModeWindowed;
        s.current.flags &= ~kModeWindowed;
    }
    // An unset setMode counts as success. A result of 0 keeps the old mode in current.
    const int rc = s.hooks.setMode ? s.hooks.setMode(width, height, depth, flags) : 1;
    if (rc == -1)
        Exit(kExitDisplayModeFailed);
    if (rc > 0)
        s.current = {width, height, depth, (flags & ~kModeTripleBuffer) | (s.current.flags & kModeTripleBuffer)};
    Run(s.hooks.restoreDeviceObjects);
    Run(s.hooks.restoreFogOfWar);
    Run(s.hooks.updateTextureLoadFlags);
    Run(s.hooks.restoreAnimatedTextures);
    Run(s.hooks.resetParticles);
    if (resized && rc > 0) {
        if (flags & kModeWindowed) {
            // A failed window resize returns 0 before modeChanged runs.
            if (s.hooks.resizeWindow && !s.hooks.resizeWindow(width, height))
                return 0;
        } else {
            OnResize(width, height);
        }
    }
    if (rc > 0)
        Run(s.hooks.modeChanged);
    return rc;
}

int RestorePreviousMode()
{
    const DisplayModeSettings p = S().previous;
    return SetDisplayMode(p.width, p.height, p.depth, p.flags);
}

bool SetInitialMode()
{
    ModeState& s = S();
    const DisplayModeSettings wanted = s.current;
    if (SetDisplayMode(wanted.width, wanted.height, wanted.depth, wanted.flags) == 0) {
        if (s.hooks.showError)
            s.hooks.showError(kModeErrorText);
        // The fall-back keeps only the windowed and reference bits.
        const uint32_t keep = s.current.flags & (kModeWindowed | kModeReference);
        if (SetDisplayMode(640, 480, 16, keep) <= 0) {
            if (s.hooks.showError)
                s.hooks.showError(kModeErrorText);
            Run(s.hooks.shutdown);
            return false;
        }
    }
    const bool opened = s.hooks.openDevice ? s.hooks.openDevice() : true;
    if (!opened) {
        // The retry runs with the preference off, which is then turned back on. That retry may
        // itself use up device retries.
        if (s.preferredVariant) {
            s.preferredVariant = false;
            const bool ok = SetInitialMode();
            s.preferredVariant = true;
            return ok;
        }
        // With the starting 2 retries, the mode is set and the device opened three times before
        // the program exits.
        if (s.deviceRetries <= 0)
            Exit(kExitDeviceCannotOpen);
        --s.deviceRetries;
        return SetInitialMode();
    }
    return true;
}

void OnResize(int width, int height)
{
    ModeState& s = S();
    ClipRect clip;
    // In windowed mode the cursor is confined to the desktop rectangle; otherwise to the mode's
    // own area.
    if ((s.current.flags & kModeWindowed) && s.hooks.desktopRect)
        clip = s.hooks.desktopRect();
    else
        clip = {0, 0, width, height};
    if (s.hooks.clipCursor)
        s.hooks.clipCursor(clip);
    ScreenMapping& m = s.screen;
    // Sizes are clamped to at least 1. For example, 1280 x 960 gives factors of 2.0 and 2.0.
    m.width = width > 0 ? width : 1;
    m.height = height > 0 ? height : 1;
    m.right = m.left + m.width;
    m.bottom = m.top + m.height;
    m.factorX = float(m.width) / 640.0f;
    m.factorY = float(m.height) / 480.0f;
}

} // namespace App
