/*
 * Handles the console and level-script commands that stage the camera, the widescreen borders, the
 * cursor, the EPW and vision switches, CD audio and sounds. Most handlers read their arguments
 * through TextConsole and write fields of CameraController's shared State, and the controller's
 * per-frame update then eases toward those required values. Commands that take the camera first
 * require an in-game state and drop any unit lock. Tracking commands go out as script messages
 * only on a server and never while a saved game is restored. Install hands every handler to
 * CommandTable by name, with several names sharing one handler.
 */
#include "ui/camera_commands.h"

#include "Veapi/object_preview.h"
#include "app/app_state.h"
#include "console/command_script.h"
#include "console/command_table.h"
#include "console/developer_commands.h"
#include "console/readers.h"
#include "console/script_messages.h"
#include "console/text_console.h"
#include "media/cd_player.h"
#include "media/sound_system.h"
#include "ui/camera_controller.h"
#include "ui/game_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <strings.h>

uint32_t WidescreenBorderFlags = 0;

namespace CameraCommands {

bool cursorShown = true;
bool epwEnabled = true;
bool visionCones = false;
void (*togglePause)() = nullptr;

namespace {
// Filled by SAVE CAMERA (and, for the focus only, by GET CAMERA) and read back by RESTORE CAMERA.
SavedCamera g_saved;
Borders g_borders;

bool InGameOrSay()
{
    // Outside the game states, the console prints a string-table text and the command does
    // nothing.
    if (IsInGameState(CurrentAppState()))
        return true;
    TextConsole::Print(TextConsole::Text(6056));
    return false;
}

// The in-game guard and the lock list emptied, as a scripted placement needs.
bool TakeCamera()
{
    if (!InGameOrSay())
        return false;
    if (CameraController::IsTracking())
        CameraController::StopTracking();
    return true;
}

// A whole number as the game thread rounds it, kept within an int.
std::string Whole(float value) { return std::to_string(TextConsole::SaturatingFloor(value)); }

// Ticks of `seconds` after now, held within what a tick count can take.
int64_t RealAfter(int32_t seconds)
{
    // Caps the seconds so the product stays within INT32_MAX; at 1000 ticks per second that is
    // 2147483 seconds. Negative seconds give now, and a tick rate below 1 divides by 1.
    const int64_t tps = GameView::TicksPerSecond();
    const int64_t span = std::clamp<int64_t>(seconds, 0, INT32_MAX / std::max<int64_t>(tps, 1)) * tps;
    return GameView::RealNow() + span;
}

void SetCamera()
{
    Vec3 at;
    // Without a readable position the camera is left where it was, even after the lock list has
    // been emptied.
    if (!TakeCamera() || !TextConsole::ReadPosition(at))
        return;
    CameraController::Get().focus = at;
    CameraController::PlaceCamera();
}

void AlterCamera()
{
    if (!TakeCamera())
        return;
    // dx is read into a local first, since the order in which call arguments are evaluated is
    // unspecified and would otherwise swap x and z.
    const float dx = TextConsole::ReadFloat(0.0f);
    CameraController::MoveRelative(dx, TextConsole::ReadFloat(0.0f));
}

void SetCameraOrientation()
{
    if (!TakeCamera())
        return;
    // The initialisers of one declaration run in order, so the line reads roll, pitch and heading.
    const float roll = TextConsole::ReadFloat(0.0f), pitch = TextConsole::ReadFloat(0.0f),
                heading = TextConsole::ReadFloat(0.0f);
    CameraController::SetRoll(roll);
    CameraController::SetPitch(pitch);
    CameraController::SetHeading(heading);
    CameraController::PlaceCamera();
}

void SetDistance()
{
    if (!TakeCamera())
        return;
    auto& camera = CameraController::Get();
    // Setting both fields makes the jump immediate, because StepZoom eases only while they differ.
    camera.zoom = camera.requiredZoom = TextConsole::ReadFloat(100.0f);
}

void SaveCamera()
{
    const auto& camera = CameraController::Get();
    g_saved = {camera.focus, camera.roll, camera.pitch, camera.heading, camera.zoom};
}

void RestoreCamera()
{
    auto& camera = CameraController::Get();
    camera.focus = g_saved.focus;
    CameraController::SetRoll(g_saved.roll);
    CameraController::SetPitch(g_saved.pitch);
    CameraController::SetHeading(g_saved.heading);
    camera.zoom = g_saved.zoom;
    CameraController::PlaceCamera();
}

void GetCamera()
{
    const auto& camera = CameraController::Get();
    // Also stores the focus into the saved camera. It then prints three lines: the focus, roll
    // pitch heading, and the zoom, each rounded to whole numbers.
    g_saved.focus = camera.focus;
    const std::string focus = "(" + Whole(camera.focus.x) + "," + Whole(camera.focus.y) + "," + Whole(camera.focus.z) + ")";
    const std::string angles = "(" + Whole(camera.roll) + "," + Whole(camera.pitch) + "," + Whole(camera.heading) + ")";
    TextConsole::Print(focus.c_str());
    TextConsole::Print(angles.c_str());
    TextConsole::Print(Whole(camera.zoom).c_str());
}

void ShowZoom() { TextConsole::Print(("Current camera zoom is " + Whole(CameraController::Get().zoom)).c_str()); }

void SetRequiredPos()
{
    if (!TakeCamera())
        return;
    auto& camera = CameraController::Get();
    Vec3 at;
    // Without a position the move heads for the previous target; the speed defaults to 1 and is
    // stored as given.
    if (TextConsole::ReadPosition(at))
        camera.moveTarget = at;
    camera.moving = true;
    camera.moveSpeed = TextConsole::ReadFloat(1.0f);
}

void SetRequiredOri()
{
    if (!TakeCamera())
        return;
    auto& camera = CameraController::Get();
    // With the rate left at its default of 0, StepAngles does nothing, so the targets are only
    // stored.
    camera.requiredRoll = TextConsole::ReadFloat(0.0f);
    camera.requiredPitch = TextConsole::ReadFloat(0.0f);
    camera.requiredHeading = TextConsole::ReadFloat(0.0f);
    camera.angleRate = TextConsole::ReadFloat(0.0f);
}

// A script's rate: 1 eases a twentieth of the way each frame. One that is
// not a positive number would never get there: the rate in use stays.
float EasingRate(float rate, float kept) { return std::isfinite(rate) && rate > 0.0f ? rate * 0.05f : kept; }

void SetRequiredDistance()
{
    if (!InGameOrSay())
        return;
    auto& camera = CameraController::Get();
    camera.requiredZoom = TextConsole::ReadFloat(100.0f);
    // The distance is read before the rate, in separate statements so the order is fixed.
    camera.zoomEasing = EasingRate(TextConsole::ReadFloat(1.0f), camera.zoomEasing);
}

void SetRequiredPosDist()
{
    if (!TakeCamera())
        return;
    auto& camera = CameraController::Get();
    // Entering script mode saves the camera position and clears any earlier turning, move and
    // focus hold.
    CameraController::SetScriptMode(true);
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        camera.moveTarget = at;
    camera.moving = true;
    camera.requiredZoom = TextConsole::ReadFloat(100.0f);
    // One rate feeds both easings: for example, rate 2 gives moveSpeed and zoomEasing 0.1. A rate
    // that is not positive keeps each value as it was.
    const float rate = TextConsole::ReadFloat(1.0f);
    camera.moveSpeed = EasingRate(rate, camera.moveSpeed);
    camera.zoomEasing = EasingRate(rate, camera.zoomEasing);
}

// Script mode is switched on before the speed is written, since entering it zeroes both turn
// speeds. The speed defaults to 10 and the seconds to 1, and script mode is held until
// RealAfter(seconds).
void Turn(float CameraController::State::*speed)
{
    const float value = TextConsole::ReadFloat(10.0f);
    const int32_t seconds = TextConsole::ReadInt(1);
    CameraController::SetScriptMode(true);
    CameraController::Get().*speed = value;
    CameraController::HoldScriptMode(RealAfter(seconds));
}
void RotateCamera() { Turn(&CameraController::State::rotationSpeed); }
void ElevateCamera() { Turn(&CameraController::State::elevationSpeed); }

void SetCameraFocus()
{
    Vec3 at;
    // A line without a position changes nothing; otherwise each script frame pins the focus to the
    // target.
    if (!TextConsole::ReadPosition(at))
        return;
    CameraController::SetScriptMode(true);
    auto& camera = CameraController::Get();
    camera.focusHold = true;
    camera.focusHoldTarget = at;
}

void FreeCameraFocus()
{
    // Leaving script mode before dropping the hold stops ScriptFrame from pinning the focus again.
    CameraController::SetScriptMode(false);
    CameraController::Get().focusHold = false;
}

void CameraTrack()
{
    if (CommandScript::RestoringSavedGame || !ScriptMessages::RunsServer())
        return;
    // Four control points for the curve, followed by a speed read as a float that defaults to 1.
    Vec3 points[4];
    // A point that could not be read would send whatever was in memory.
    for (Vec3& p : points)
        if (!TextConsole::ReadPosition(p))
            return;
    ScriptMessages::Builder message(103);
    for (const Vec3& p : points)
        message.Point(p);
    message.F32(TextConsole::ReadFloat(1.0f));
    ScriptMessages::Send(message);
}

void Track()
{
    if (CommandScript::RestoringSavedGame || !ScriptMessages::RunsServer())
        return;
    // A missing id reads as -1, and a negative id sends nothing.
    const int32_t id = TextConsole::ReadInt(-1);
    if (id >= 0)
        ScriptMessages::Send(ScriptMessages::Builder(113).U32(uint32_t(id)));
}

void StopTracking()
{
    if (CommandScript::RestoringSavedGame)
        return;
    CameraController::StopTracking();
    // Gives the controls back to the player along with the camera.
    PlayerControlsOff = false;
}

void PlayCutscene()
{
    const std::string name = TextConsole::ReadRestOfLine();
    if (!name.empty())
        CameraController::PlayCutscene(name);
}

void BordersOn()
{
    g_borders.on = true;
    g_borders.requiredWidth = TextConsole::ReadFloat(0.0f);
    // The speed is scaled by 0.05 as script rates are; BORDERS OFF drops the width to 0 at once.
    g_borders.speed = TextConsole::ReadFloat(0.0f) * 0.05f;
}

void BordersOff()
{
    g_borders.on = false;
    g_borders.width = 0;
}

void CursorOff()
{
    // The flag keeps Suspend and Resume paired, so repeated lines do not stack.
    if (!cursorShown)
        return;
    ObjectPreview::Suspend();
    cursorShown = false;
}

void PauseGame()
{
    if (togglePause)
        togglePause();
}

void EnableEpw() { epwEnabled = true; }
void DisableEpw() { epwEnabled = false; }
// Any nonzero reading turns the vision cones on.
void Vision() { visionCones = TextConsole::ReadOnOff() != 0; }

// Volumes the drive takes: 0 .. 65535.
int32_t Volume(int32_t value) { return std::clamp(value, 0, 65535); }

void CdFade()
{
    const int32_t volume = Volume(TextConsole::ReadInt(0));
    const float seconds = TextConsole::ReadFloat(3.0f);
    // A fade of zero or negative seconds does nothing, and the volume is clamped first.
    if (CdPlayer* cd = CdPlayer::Global(); cd && seconds > 0.0f)
        cd->FadeTo(volume, seconds);
}

void CdSetVolume()
{
    const int32_t volume = Volume(TextConsole::ReadInt(0));
    if (CdPlayer* cd = CdPlayer::Global())
        cd->SetVolume(volume);
}

void CdPlay()
{
    bool loop = false;
    // An optional leading word is consumed; only LOOPING turns looping on.
    if (TextConsole::NextIsWord())
        loop = strcasecmp(TextConsole::ReadWord().c_str(), "LOOPING") == 0;
    int32_t tracks[kMaxPlayTracks];
    int count = 0;
    // Takes up to kMaxPlayTracks numbers, and a 0 ends the list early. SetLine then empties the
    // line, so any numbers left over are dropped rather than run as a command.
    while (count < kMaxPlayTracks && TextConsole::NextIsNumber()) {
        const int32_t track = TextConsole::ReadInt(0);
        if (track == 0)
            break;
        tracks[count++] = track;
    }
    TextConsole::SetLine("");
    if (CdPlayer* cd = CdPlayer::Global()) {
        cd->SetPlaylist(tracks, count, loop);
        // Polled at once, so the new playlist takes effect without waiting for the next poll.
        CdPlayer::Poll(cd);
    }
}

void PlaySound()
{
    const int32_t id = TextConsole::ReadInt(0);
    // Id 0 plays nothing.
    if (SoundSystem* sound = SoundSystem::Global(); sound && id != 0)
        sound->Play(id, "");
}

void PlayEnvironmentalSound()
{
    const int32_t id = TextConsole::ReadInt(0);
    if (id == 0)
        return;
    // The level's environmental list: played again after a load, freed at
    // level stop before the record goes.
    EnvironmentalSound& record = EnvironmentalSounds::Append(id);
    if (SoundSystem* sound = SoundSystem::Global())
        sound->Play(id, "ler", {&record.handle});
}

void CdStop()
{
    if (CdPlayer* cd = CdPlayer::Global())
        cd->Stop();
}

} // namespace

SavedCamera& Saved() { return g_saved; }
Borders& GetBorders() { return g_borders; }

void CursorOn()
{
    if (cursorShown)
        return;
    ObjectPreview::Resume();
    cursorShown = true;
}

void Install()
{
    // Several aliases share a handler, for example the three SET CAMERA forms.
    static constexpr struct {
        const char* name;
        CommandHandler handler;
    } kHandlers[] = {
        {"SET CAMERA", SetCamera},
        {"SET CAMERA POS", SetCamera},
        {"SET CAMERA POSITION", SetCamera},
        {"ALTER CAMERA", AlterCamera},
        {"SET CAMERA ORI", SetCameraOrientation},
        {"SET CAMERA ORIENTATION", SetCameraOrientation},
        {"SET DISTANCE", SetDistance},
        {"SET CAMERA DISTANCE", SetDistance},
        {"SAVE CAMERA", SaveCamera},
        {"RESTORE CAMERA", RestoreCamera},
        {"GET CAMERA", GetCamera},
        {"SHOW ZOOM", ShowZoom},
        {"SET REQUIRED POS", SetRequiredPos},
        {"SET REQUIRED ORI", SetRequiredOri},
        {"SET REQUIRED DISTANCE", SetRequiredDistance},
        {"SET REQUIRED POSDIST", SetRequiredPosDist},
        {"ROTATE CAMERA", RotateCamera},
        {"ELEVATE CAMERA", ElevateCamera},
        {"SET CAMERA FOCUS", SetCameraFocus},
        {"FREE CAMERA FOCUS", FreeCameraFocus},
        {"CAMERA TRACK", CameraTrack},
        {"TRACK", Track},
        {"STOP TRACKING", StopTracking},
        {"PLAY CUTSCENE", PlayCutscene},
        {"BORDERS ", BordersOn},
        {"BORDERS OFF", BordersOff},
        {"CURSOR OFF", CursorOff},
        {"CURSOR ON", CursorOn},
        {"PAUSE GAME", PauseGame},
        {"ENABLE EPW", EnableEpw},
        {"DISABLE EPW", DisableEpw},
        {"VISION", Vision},
        {"CD FADE", CdFade},
        {"CD SET VOLUME", CdSetVolume},
        {"CD PLAY", CdPlay},
        {"CD STOP", CdStop},
        {"PLAY SOUND", PlaySound},
        {"PLAY ENVIRONMENTAL SOUND", PlayEnvironmentalSound},
    };
    for (const auto& h : kHandlers)
        CommandTable::Provide(h.name, h.handler);
}

} // namespace CameraCommands
