// The 3-D engine calls the shell makes: the display device and its frame,
// the main camera, particles, the global light sets, the object preview and
// screenshots. Nothing is drawn while no device is open (a headless run).
#pragma once

#include <cstdint>
#include <filesystem>

class LightSet;

namespace platform {
class Window;
}

namespace EngineCalls {

// Sequence sounds play through the global sound system at their object's
// place; display start-up installs this, headless or not.
void InstallSequenceSounds();
// False: no usable device (always without a screen to draw on).
// The display's shut-down goes on the caller's exit-handler list.
bool DisplayStartup(platform::Window* window, void (*addExitHandler)(void (*)()));
// The identifier of the display device found (0 without one), as the key
// file stores it.
uint32_t DisplayDevice();
// The mode of App::CurrentMode(), with its fall-backs; only on an open display.
bool SetInitialMode();
void OnResize(int width, int height);
void RestoreDisplayMode();  // back to the desktop mode, on WM_CLOSE
void RestoreDeviceObjects();
void ReleaseDeviceObjects();
// The buffer the desktop shows (0 the primary), before a system dialog.
int FindVisibleBuffer();
void UpdateTextureLoadFlags();

void BeginFramePrologue();  // main camera current, clear, restore lost surfaces
void FollowMainCameraFocus();
void PlaceMainCamera();
void BeginScene();
// The world queued so far, its particles and `overlay`, drawn before the
// interface that lies over them.
void DrawScene(void (*overlay)());
void EndFrame(void (*overlay)() = nullptr);  // presents; holds frames to the display's refresh
int64_t LastFrameTicks();   // the last frame's length in real-time ticks (the frame rate's base)
// Drops the cursor's preview object and camera while the display still
// stands; the display closes itself from its own exit handler after this.
void PreviewShutdown();

void ParticlesStartup();
void ParticlesUpdate(int64_t gameTicks);
void ParticlesShutdown();
void ParticlesReset(); // a mode change: particles start afresh
// The global light sets (one handed in, with the default lights) and the
// renderer's sixteen; returns how many renderer sets were made.
inline constexpr int kRendererLightSets = 16;
inline constexpr int kHandedInLightSet = 2;
int CreateGlobalLightSets();
void DestroyGlobalLightSets();
LightSet* DefaultLightSet();
LightSet* RendererLightSet(int index);
// Emissive grey 0.75 and one white light from above and behind.
void SetDefaultLighting();
void SetPreviewScreenPosition(int x, int y);
// The path written into `folder` (made when missing), empty when none.
std::filesystem::path SaveScreenshot(const std::filesystem::path& folder);

} // namespace EngineCalls
