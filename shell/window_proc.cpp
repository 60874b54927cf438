// The window procedure: activation, moves and sizes, close. Keys and the
// mouse (wheel included) come from the input devices, not from here.
#include "shell/window_proc.h"

#include "shell/application.h"
#include "shell/input.h"
#include "shell/engine_calls.h"
#include "shell/screen.h"
#include "shell/trace.h"
#include "app/display_mode.h"
#include "media/cd_player.h"
#include "media/video_texture.h"
#include "platform/window.h"
#include "world/fog_of_war.h"
#include "world/level.h"

#include <cstdlib>

using namespace platform;

// Returns 0 for messages it handles fully; any other message returns the default procedure's
// result.
int64_t WindowProc(Window& window, uint32_t message, uint64_t wparam, int64_t lparam)
{
    switch (message) {
    case kWmDestroy:
        Trace("window: WM_DESTROY");
        PostQuitMessage(0);
        return 0;
    case kWmMove:
    case kWmSize: {
        int left = 0, top = 0, width = 0, height = 0;
        // Moves and sizes both refresh the screen's client area and the input's view of it, but
        // only a size in a windowed mode resizes the engine.
        window.ClientRect(left, top, width, height);
        Screen::OnClientArea(left, top, width, height);
        if (message == kWmSize && (App::CurrentMode().flags & kModeWindowed))
            EngineCalls::OnResize(width, height);
        Input::FollowDisplayChange();
        return 0;
    }
    case kWmPaint:
        // Nothing to paint: frames draw themselves, and while the window is
        // minimised the desktop shows its icon (given at creation).
        return 0;
    case kWmClose:
        Trace("window: WM_CLOSE");
        // The display mode is put back before the default handling of the close.
        EngineCalls::RestoreDisplayMode();
        return DefWindowProc(window, message, wparam, lparam);
    case kWmActivateApp:
        // Comparing with the current state makes repeated activations or deactivations no-ops, so
        // each restore or release runs once per change.
        if (wparam && !Application::IsActive()) {
            Application::SetActive(true);
            EngineCalls::RestoreDeviceObjects();
            if (FogOfWar::Global())
                FogOfWar::Restore(FogOfWar::Global());
            window.ShowSystemCursor(false);
            Input::AcquireMouse();
            Input::AcquireKeyboard();
            EngineCalls::UpdateTextureLoadFlags();
            AnimatedTextures::RestoreAll();
            Trace("window: active");
        } else if (!wparam && Application::IsActive()) {
            Application::SetActive(false);
            // The release runs roughly in the reverse order of the restore: animated textures go
            // before the device objects.
            AnimatedTextures::ReleaseAll();
            EngineCalls::ReleaseDeviceObjects();
            Input::UnacquireMouse();
            Trace("window: inactive");
        }
        return 0;
    case kWmSetCursor:
        // Keeps the system cursor hidden whenever the cursor is set over the window.
        window.ShowSystemCursor(false);
        return 0;
    case kWmSysKeyDown:
        if (wparam == kVkReturn)
            return 0; // Alt+Enter does not switch modes
        return DefWindowProc(window, message, wparam, lparam);
    case kWmSysCommand:
        // The keyboard and mouse system menus are swallowed unless the window is minimised, where
        // the default handling still runs.
        if ((wparam == kScKeyMenu || wparam == kScMouseMenu) && !window.IsMinimised())
            return 0;
        return DefWindowProc(window, message, wparam, lparam);
    case kWmDeviceChange:
        // A removal always refreshes the player, but an arrival does so only while it waits for a
        // disc; if the player is still stopped after that, it is polled.
        if (CdPlayer* cd = CdPlayer::Global()) {
            if (wparam == kDbtDeviceRemoveComplete) {
                cd->RefreshState();
            } else if (wparam == kDbtDeviceArrival && cd->IsWaitingForDisc()) {
                cd->RefreshState();
                if (cd->IsStopped())
                    CdPlayer::Poll(cd);
            }
        }
        return DefWindowProc(window, message, wparam, lparam);
    case kMmMciNotify:
        if (CdPlayer* cd = CdPlayer::Global())
            cd->Notify(wparam, lparam);
        return DefWindowProc(window, message, wparam, lparam);
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

std::vector<uint32_t> ProgramIcon()
{
    // Fills the square with the background colour, then paints a diamond. `d` is twice the
    // Manhattan distance from the centre: with n = 32, the centre pixel (15,15) has d = 2 and
    // takes the inner colour (d < 10), while the corner (0,0) has d = 62 and keeps the background
    // (not below 28).
    constexpr int n = kProgramIconSize;
    std::vector<uint32_t> pixels(size_t(n) * n, 0xFF202830u);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int d = std::abs(2 * x + 1 - n) + std::abs(2 * y + 1 - n);
            if (d < n - 4)
                pixels[size_t(y) * n + size_t(x)] = d < n / 3 ? 0xFFF0C040u : 0xFFB0B8C0u;
        }
    return pixels;
}
