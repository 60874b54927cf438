/*
 * Wraps a platform CD drive in a CdDevice, which records the mode, the track range and the volume
 * at opening, and a CdPlayer, which plays a playlist of track numbers on that device. Several
 * players may share one device. The game's own player is a single global made by Create and freed
 * by Destroy. Playback moves on through NextTrack, either when Poll reads a stopped drive or when
 * Update sees the drive's end notice. Update also steps a volume fade timed by a replaceable
 * clock, and VolumeFader::Update forwards to the global player's Update.
 */
#include "media/cd_player.h"

#include "app/app_time.h"
#include "app/directories.h"
#include "media/sound_system.h"
#include "platform/data_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int32_t kDeviceId = 1; // the one drive there is

// Resolves the "cd" folder under the start directory. With no folder the drive is null and the
// CdDevice stays unopened. The audio device is null when there is no sound system.
std::unique_ptr<platform::cd::Drive> OpenDataDrive()
{
    const auto folder = platform::ResolveDataPath(app::DataDirectories::Global().StartDirectory(), "cd");
    if (!folder)
        return nullptr;
    platform::audio::Device* device = SoundSystem::Global() ? SoundSystem::Global()->OutputDevice() : nullptr;
    return platform::cd::Drive::Open(*folder, device);
}

} // namespace

// With no drive, every field keeps its default. A drive that is not ready skips the track count
// and volume. firstTrack is 1 when the disc has tracks and -1 otherwise.
CdDevice::CdDevice(std::unique_ptr<platform::cd::Drive> drive) : drive_(std::move(drive))
{
    if (!drive_)
        return;
    deviceId = kDeviceId;
    mode = drive_->ReadMode();
    if (mode == platform::cd::kNotReady)
        return;
    trackCount = drive_->TrackCount();
    firstTrack = trackCount > 0 ? 1 : -1;
    volumeAtOpening_ = drive_->Volume();
}

// Puts back the volume read at opening before stopping the disc.
CdDevice::~CdDevice()
{
    if (!drive_)
        return;
    drive_->SetVolume(volumeAtOpening_);
    drive_->Stop();
}

// Without a drive, this returns the last stored mode.
int32_t CdDevice::ReadMode()
{
    if (drive_)
        mode = drive_->ReadMode();
    return mode;
}

// With no device given, this opens the data drive itself. The clock defaults to real application
// time.
CdPlayer::CdPlayer(std::shared_ptr<CdDevice> device)
    : device_(device ? std::move(device) : std::make_shared<CdDevice>(OpenDataDrive())),
      now_([] { return AppTime::RealNow(); }), ticksPerSecond_(AppTime::TicksPerSecond())
{
    mode_ = previousMode_ = device_->mode;
}

CdPlayer::~CdPlayer()
{
    // the last player stops the disc; the device restores the line when freed
    if (device_.use_count() == 1)
        Stop();
}

namespace {

// Game thread only. Owned by Create and Destroy alone: the shell's shut-down
// stops the disc through it after C++ exit has begun, so the program's
// statics never destroy it.
CdPlayer* g_gamePlayer = nullptr;

} // namespace

CdPlayer* CdPlayer::Global()
{
    return g_gamePlayer;
}

// Calling Create again returns the existing player.
CdPlayer* CdPlayer::Create()
{
    if (!g_gamePlayer)
        g_gamePlayer = new CdPlayer();
    return g_gamePlayer;
}

void CdPlayer::Destroy()
{
    // Global() already returns null while the old player is being destroyed.
    delete std::exchange(g_gamePlayer, nullptr);
}

void CdPlayer::SetPlaylist(const int32_t* tracks, int count, bool loop)
{
    // A negative count gives an empty list.
    playlist_.assign(tracks, tracks + std::max(count, 0));
    // a repeated number is replaced by the list's last entry, and the list shortened
    for (size_t i = 0; i < playlist_.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (playlist_[j] == playlist_[i]) {
                playlist_[i] = playlist_.back();
                playlist_.pop_back();
                --i;
                break;
            }
    remaining_ = playlist_;
    loop_ = loop;
    // Position -1 makes the next NextTrack start at index 0.
    position_ = -1;
}

// Appends to both lists without removing duplicates.
void CdPlayer::AddTracks(const int32_t* tracks, int count)
{
    playlist_.insert(playlist_.end(), tracks, tracks + std::max(count, 0));
    remaining_.insert(remaining_.end(), tracks, tracks + std::max(count, 0));
}

void CdPlayer::RemoveTracks(const int32_t* tracks, int count)
{
    const auto gone = [&](int32_t n) { return std::find(tracks, tracks + std::max(count, 0), n) != tracks + count; };
    std::erase_if(playlist_, gone);
    // the position follows its track through the removal; a removed current
    // track leaves it just before the one that followed
    int32_t before = 0;
    // Example: remaining {4,6,8,9}, position 2 (track 8), removing {6,8}. before = 1 and the
    // current track is gone, so the position becomes 0 (track 4), and the next step plays 9.
    for (int32_t i = 0; i < position_ && i < int32_t(remaining_.size()); ++i)
        before += gone(remaining_[size_t(i)]) ? 1 : 0;
    const bool currentGone = position_ >= 0 && position_ < int32_t(remaining_.size()) &&
                             gone(remaining_[size_t(position_)]);
    std::erase_if(remaining_, gone);
    position_ -= before + (currentGone ? 1 : 0);
    // While playing, the disc restarts from the adjusted position.
    if (mode_ == platform::cd::kPlaying) {
        Stop();
        NextTrack();
    }
}

// The list is reset but playback is not stopped.
void CdPlayer::Rewind()
{
    remaining_ = playlist_;
    position_ = -1;
}

// Does nothing on null. A drive found stopped moves to the next track.
void CdPlayer::Poll(CdPlayer* player)
{
    if (!player)
        return;
    player->mode_ = player->device_->ReadMode();
    if (player->mode_ == platform::cd::kStopped)
        player->NextTrack();
}

bool CdPlayer::NextTrack()
{
    // An empty list refills from the playlist and reports that nothing played.
    if (remaining_.empty()) {
        remaining_ = playlist_;
        position_ = -1;
        return false;
    }
    ++position_;
    // Past the end the position wraps to 0. Without looping it returns false there.
    if (position_ >= int32_t(remaining_.size())) {
        position_ = 0;
        if (!loop_)
            return false;
    }
    // Stopping first sets mode_ to stopped, which the play test below needs. A drive that is not
    // ready stays not ready and never plays.
    if (mode_ != platform::cd::kNotReady)
        Stop();
    const int32_t track = remaining_[size_t(position_)];
    CdDevice& d = *device_;
    // The track must lie between firstTrack and trackCount, and Play must succeed. For example,
    // track 15 on a 12-track disc fails.
    if (mode_ == platform::cd::kStopped && track >= d.firstTrack && d.firstTrack > 0 && track <= d.trackCount &&
        d.Drive() && d.Drive()->Play(track)) {
        d.currentTrack = track;
        mode_ = d.mode = platform::cd::kPlaying;
        return true;
    }
    // On failure the position steps back, so the next call tries the same track again.
    --position_;
    return false;
}

// Returns false when the drive is not ready. Otherwise the player and the device are both marked
// stopped, even when there is no drive.
bool CdPlayer::Stop()
{
    if (mode_ == platform::cd::kNotReady)
        return false;
    if (platform::cd::Drive* drive = device_->Drive())
        drive->Stop();
    mode_ = device_->mode = platform::cd::kStopped;
    return true;
}

// Notices for other devices are ignored. A successful end starts the next track; any other flag
// just re-reads the mode.
void CdPlayer::OnMciNotify(uint32_t flags, int32_t deviceId)
{
    if (deviceId != device_->deviceId)
        return;
    if (flags == kNotifySuccessful) {
        mode_ = device_->mode = platform::cd::kStopped;
        NextTrack();
    } else {
        mode_ = device_->ReadMode();
    }
}

// Values are clamped, so -5 gives 0 and 70000 gives 65535. Without a volume line nothing is set.
void CdPlayer::ApplyVolume(int32_t value)
{
    if (device_->HasVolumeLine())
        device_->Drive()->SetVolume(uint32_t(std::clamp(value, 0, 65535)));
}

// Reads 0 when the device has no volume line.
int32_t CdPlayer::Volume() const
{
    return device_->HasVolumeLine() ? int32_t(device_->Drive()->Volume()) : 0;
}

void CdPlayer::SetVolume(int32_t value)
{
    ApplyVolume(value);
}

void CdPlayer::FadeTo(int32_t target, float seconds)
{
    StartFade(Volume(), target, seconds);
}

// Duration is converted to clock ticks: 2 seconds at 1000 ticks a second gives 2000 ticks.
// UpdateFade applies the first step at once.
void CdPlayer::StartFade(int32_t from, int32_t to, float seconds)
{
    fading_ = true;
    fadeFrom_ = from;
    fadeTo_ = to;
    fadeStart_ = now_();
    fadeTicks_ = double(ticksPerSecond_) * double(seconds);
    UpdateFade();
}

void CdPlayer::UpdateFade()
{
    if (!fading_)
        return;
    // steps so far, worked in one expression so the last tick lands on the target exactly
    const double span = double(fadeTo_) - double(fadeFrom_);
    // Example: from 0 to 1000 over 2000 ticks. After 500 ticks c is 250 and the volume is 250; at
    // 2000 ticks c reaches 1000 and the fade ends on the target.
    const double c = fadeTicks_ > 0 ? double(now_() - fadeStart_) * span / fadeTicks_ : span;
    int32_t volume;
    // reaching the target, starting on it or having no time to fade ends the fade
    if (std::abs(span) <= std::abs(c)) {
        volume = fadeTo_;
        fading_ = false;
    } else {
        volume = fadeFrom_ + int32_t(c);
    }
    ApplyVolume(volume);
}

// The end notice is checked only while playing, and is treated as a successful notification for
// this device.
void CdPlayer::Update()
{
    if (platform::cd::Drive* drive = device_->Drive(); drive && mode_ == platform::cd::kPlaying)
        if (drive->TakeEndNotice())
            OnMciNotify(kNotifySuccessful, device_->deviceId);
    UpdateFade();
}

// Replaces the time source and its rate used for fades; a fade already running keeps the start
// time taken from the old clock.
void CdPlayer::SetClock(std::function<int64_t()> now, int64_t ticksPerSecond)
{
    now_ = std::move(now);
    ticksPerSecond_ = ticksPerSecond;
}

// Returns a reference to the pointer so callers can repoint it or set it to null. It starts at a
// function-local fader.
VolumeFader*& VolumeFader::Global()
{
    static VolumeFader fader;
    static VolumeFader* global = &fader;
    return global;
}

// Only checks the fader for null; its own state is not used. The work goes to the global CD
// player.
void VolumeFader::Update(VolumeFader* fader)
{
    if (fader)
        if (CdPlayer* cd = CdPlayer::Global())
            cd->Update();
}
