// CD audio: playlists, end notices moving to the next track, and fades, over
// a disc made of short wave files.
#include <gtest/gtest.h>

#include "media/cd_player.h"
#include "platform/audio.h"
#include "platform/thread.h"
#include "sample/media_writer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

class CdDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder, named after the test, so a folder left behind by one test
        // cannot feed files into another.
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("cd_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // three tracks of 50 ms; the fourth file lies past a gap and is no track
        for (const char* name : {"track01.wav", "TRACK02.WAV", "track03.flac", "track05.wav"})
            test_media::WriteWave(folder_ / name, 8000, 1, 400,
                                  [](uint32_t f, int) { return int16_t(10000 * std::sin(f * 0.3)); });
    }
    // remove_all takes the whole disc folder and every file in it.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The optional audio device is handed to the drive. Only the loudness test passes one; every
    // other test passes null.
    std::unique_ptr<CdPlayer> Player(platform::audio::Device* device = nullptr)
    {
        return std::make_unique<CdPlayer>(std::make_shared<CdDevice>(platform::cd::Drive::Open(folder_, device)));
    }
    // This calls the same handler the drive calls when a track finishes: the success code, tagged
    // with the player's own device id.
    static void TrackEnds(CdPlayer& cd) { cd.OnMciNotify(CdPlayer::kNotifySuccessful, cd.Device().deviceId); }

    std::filesystem::path folder_;
};

// The table's results fit the rule in the test name. For {2,4,2,4,6}, the second 2 takes the last
// entry (6), giving {2,4,6,4}. The second 4 is then itself the last entry, so the list just
// shrinks to {2,4,6}.
TEST_F(CdDisc, PlaylistDropsRepeatsByMovingTheLastEntryIn)
{
    auto cd = Player();
    const struct {
        std::vector<int32_t> given, kept;
    } cases[] = {
        {{3, 5, 3, 7}, {3, 5, 7}},
        {{1, 1, 1}, {1}},
        {{2, 4, 2, 4, 6}, {2, 4, 6}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // A new playlist is left unplayed. The whole list is still remaining, and Position -1
        // means no entry has been played.
        cd->SetPlaylist(c.given.data(), int(c.given.size()), true);
        EXPECT_EQ(cd->Playlist(), c.kept);
        EXPECT_EQ(cd->Remaining(), c.kept);
        EXPECT_EQ(cd->Position(), -1);
    }
}

TEST_F(CdDisc, TracksFollowEachOtherLoopOrStopAndSkipWhatTheDiscLacks)
{
    const struct {
        const char* what;
        std::vector<int32_t> playlist;
        bool loop;
        // In "beyond the disc", track 3 plays, then the player waits on track 9. That track does
        // not exist, so the player stays stopped through the next end notice too.
        std::vector<int32_t> heard; // the current track after start and each end; 0: stopped
    } cases[] = {
        {"looping", {1, 2}, true, {1, 2, 1, 2}},
        {"once", {1, 2}, false, {1, 2, 0}},
        {"beyond the disc", {3, 9, 1}, false, {3, 0, 0}}, // waits on 9 for the next command
        {"past a gap", {5}, true, {0}},
    };
    for (const auto& c : cases) {
        auto cd = Player();
        ASSERT_EQ(cd->Device().trackCount, 3) << c.what;
        // 400 frames at 8000 Hz is 0.05 s.
        EXPECT_NEAR(cd->Device().Drive()->TrackSeconds(3), 0.05, 1e-3) << c.what;
        cd->SetPlaylist(c.playlist.data(), int(c.playlist.size()), c.loop);
        // Poll is what starts the first playlist entry. Without it, step 0 would read as stopped
        // in every case.
        CdPlayer::Poll(cd.get());
        for (size_t i = 0; i < c.heard.size(); ++i) {
            if (i > 0)
                TrackEnds(*cd);
            // A player that is not playing reads as track 0, so one table column holds both track
            // numbers and stops.
            const bool playing = cd->Mode() == platform::cd::kPlaying;
            EXPECT_EQ(playing ? cd->Device().currentTrack : 0, c.heard[i]) << c.what << " step " << i;
        }
    }
}

TEST_F(CdDisc, AnEndedTrackNotifiesTheNextOne)
{
    auto cd = Player();
    const int32_t tracks[] = {1, 2};
    cd->SetPlaylist(tracks, 2, false);
    ASSERT_TRUE(cd->NextTrack());
    // bounded waits: a lost notice fails instead of hanging
    for (int i = 0; i < 400 && cd->Device().currentTrack != 2; ++i) {
        cd->Update();
        platform::SleepMilliseconds(5);
    }
    EXPECT_EQ(cd->Device().currentTrack, 2);
    // The playlist is not looped, so once track 2 ends the player has to settle in the stopped
    // mode.
    for (int i = 0; i < 400 && cd->Mode() == platform::cd::kPlaying; ++i) {
        cd->Update();
        platform::SleepMilliseconds(5);
    }
    EXPECT_EQ(cd->Mode(), platform::cd::kStopped);
}

TEST_F(CdDisc, RemovingThePlayingTrackMovesOn)
{
    auto cd = Player();
    const int32_t tracks[] = {1, 2, 3};
    cd->SetPlaylist(tracks, 3, false);
    ASSERT_TRUE(cd->NextTrack());
    ASSERT_EQ(cd->Device().currentTrack, 1);
    const int32_t gone[] = {1};
    // The track being removed is the one playing, so playback moves straight on to track 2, and
    // only 2 and 3 are left to play.
    cd->RemoveTracks(gone, 1);
    EXPECT_EQ(cd->Device().currentTrack, 2);
    EXPECT_EQ(cd->Remaining(), (std::vector<int32_t>{2, 3}));
}

TEST_F(CdDisc, WithoutADiscNothingPlaysAndVolumeIsIgnored)
{
    // The folder is deleted before the drive is opened, so the drive sees no disc at all.
    std::filesystem::remove_all(folder_);
    auto cd = Player();
    EXPECT_EQ(cd->Mode(), platform::cd::kNotReady);
    const int32_t tracks[] = {1};
    cd->SetPlaylist(tracks, 1, true);
    EXPECT_FALSE(cd->NextTrack());
    EXPECT_FALSE(cd->Stop());
    cd->SetVolume(100);
    // With no disc, the volume set is not stored: Volume still reads 0.
    EXPECT_EQ(cd->Volume(), 0);
}

TEST_F(CdDisc, FadesReachTheirTargetAndStop)
{
    const struct {
        const char* what;
        int32_t from, to;
        float seconds;
        std::vector<std::pair<int64_t, int32_t>> at; // tick, volume
        int64_t endTick;                             // first tick with the fade over
    } cases[] = {
        {"up over 2 s", 0, 65535, 2.0f, {{0, 0}, {1000, 32767}, {1999, 65502}, {2000, 65535}}, 2000},
        {"down over 1 s", 40000, 0, 1.0f, {{0, 40000}, {250, 30000}, {1000, 0}}, 1000},
        {"to where it is", 500, 500, 3.0f, {{0, 500}}, 0},
        {"in no time", 65535, 0, 0.0f, {{0, 0}}, 0},
    };
    for (const auto& c : cases) {
        auto cd = Player();
        int64_t now = 0;
        // The clock reads the test's own `now` by reference, so each fade step happens at exactly
        // the tick the table names.
        cd->SetClock([&] { return now; }, 1000);
        cd->StartFade(c.from, c.to, c.seconds);
        for (const auto& [tick, volume] : c.at) {
            now = tick;
            cd->UpdateFade();
            EXPECT_EQ(cd->Volume(), volume) << c.what << " at " << tick;
            // Fading stays true on every tick before endTick. A fade to its own starting level, or
            // over zero seconds, is already over at tick 0.
            EXPECT_EQ(cd->Fading(), tick < c.endTick) << c.what << " at " << tick;
        }
    }
}

TEST_F(CdDisc, VolumeIsTheTracksOwnGainOnTheAudioLayer)
{
    auto device = platform::audio::Device::OpenLoopback(8000);
    // A machine without a loopback device cannot measure output, so the test is skipped rather
    // than failed.
    if (!device)
        GTEST_SKIP() << "no loopback audio device";
    const auto loudness = [&](int32_t volume) {
        auto cd = Player(device.get());
        cd->SetVolume(volume);
        const int32_t tracks[] = {1};
        cd->SetPlaylist(tracks, 1, false);
        EXPECT_TRUE(cd->NextTrack());
        int peak = 0;
        // The peak is the largest absolute sample in the rendered block. It measures how loud
        // track 1 came out at the volume given.
        for (int16_t s : device->Render(300))
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    };
    // At volume 0 only the mixer's dither may show. At full volume the 10000-amplitude sine must
    // clearly come through.
    EXPECT_LE(loudness(0), 4); // the mixer's dither at most
    EXPECT_GT(loudness(65535), 2000);
}

// QUIT ends the game through C++ exit, and the shell's shut-down runs from an
// exit handler registered before the player was made: it stops the disc and
// destroys the player itself, once, with the player still whole.
TEST(CdPlayerDeathTest, TheShutDownRunningAtExitFindsThePlayerAndDestroysItOnce)
{
    // The body runs in a child process. Exit code 2 means the handler found no global player, and
    // 3 means Destroy left it registered. std::_Exit skips any later exit handlers, so the code
    // returned is the handler's own verdict. If the handler never ran, std::exit(1) gives 1.
    EXPECT_EXIT(
        {
            std::atexit([] {
                CdPlayer* cd = CdPlayer::Global();
                if (!cd)
                    std::_Exit(2);
                cd->Stop();
                CdPlayer::Destroy();
                std::_Exit(CdPlayer::Global() ? 3 : 0);
            });
            CdPlayer::Create();
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
