// Vision sweeps as the game meets them: the server's message 77 comes
// through the client drain, and each HUD frame of the free view with the
// VISION switch on paints the ground the beam passed with one fading line
// trace, starting a metre above the unit where the message left its beam.
#include "ui_fixture.h"

#include "app/app_time.h"
#include "effects/effect_list.h"
#include "platform/byte_cursor.h"
#include "session/client.h"
#include "session/client_hooks.h"
#include "session/message_queue.h"
#include "ui/camera_commands.h"
#include "ui/hud.h"
#include "ui/recon_view.h"
#include "ui/vision_cones.h"

#include <bit>

namespace {

constexpr int32_t kCursorTrace = 14;

class VisionSweeps : public uitest::GameViewTest {
protected:
    void SetUp() override
    {
        GameViewTest::SetUp();
        ClientHooks::Get() = ClientHooks{};
        VisionCones::Install();
        CameraCommands::visionCones = true;
        Effects::ClearAll();
        AppTime::SetGameTime(100 * AppTime::TicksPerSecond());
        script::Role& role = world_->NewRole("sentry");
        role.character->sightAngle = 512;
        role.character->sightRange = 10;
        role.character->visionCone = true;
        scout_ = world_->Make<Unit>(301, 2, role, {0, 0, 5});
    }
    void TearDown() override
    {
        ReconView::Toggle(false);
        VisionCones::Release();
        Hud::SetSweepDrawer(nullptr, nullptr);
        Effects::ClearAll();
        CameraCommands::visionCones = false;
        ClientHooks::Get() = ClientHooks{};
        GameViewTest::TearDown();
    }
    // The server's message as the drain takes it from the queue.
    static void SweepStarts(uint32_t id, float seconds)
    {
        uint8_t block[12];
        StoreU32(block, 77);
        StoreU32(block + 4, id);
        StoreU32(block + 8, std::bit_cast<uint32_t>(seconds));
        ServerToClientQueue.Push(block, sizeof block);
        Client::ReceiveServerMessages();
    }
    // One HUD frame `seconds` of game time after the last.
    static int Frame(double seconds)
    {
        AppTime::SetGameTime(AppTime::GameNow() + int64_t(seconds * double(AppTime::TicksPerSecond())));
        const int before = Effects::CountKind(Effects::LateList(), kCursorTrace);
        Hud::DrawUnitInfoAndOrders();
        return Effects::CountKind(Effects::LateList(), kCursorTrace) - before;
    }
    Unit* scout_ = nullptr;
};

TEST_F(VisionSweeps, AMessageStartsTheSweepAndEachFreeViewFramePaintsIt)
{
    SweepStarts(scout_->GetId(), float(AppTime::GameSeconds()));
    ASSERT_TRUE(Hud::IsSweeping(scout_->GetId()));
    ASSERT_TRUE(scout_->SweepActive());
    const Vec3 firstEnd = scout_->SweepTo();
    EXPECT_EQ(Frame(0.1), 1);
    const EffectRecord* trace = Effects::FindFirst(Effects::LateList(), kCursorTrace);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->points.size(), 3u);
    // From a metre above the unit, from the message's beam to the new one.
    EXPECT_EQ(trace->points[0], (Vec3{0, -1, 5}));
    EXPECT_EQ(trace->points[1], firstEnd);
    EXPECT_NE(trace->points[2], firstEnd);
    // An enemy in the calm state sweeps green.
    EXPECT_NEAR(trace->colourA.green, 1.0f, 1e-3f);

    // The switch off: the sweep waits, nothing is painted.
    CameraCommands::visionCones = false;
    EXPECT_EQ(Frame(0.1), 0);
    CameraCommands::visionCones = true;
    EXPECT_EQ(Frame(0.1), 1);

    // Out to +512 and back to -512 at 521.5 steps a second takes about four
    // seconds; then the sweep ends and the unit's beam is cleared.
    for (int i = 0; i < 50 && Hud::IsSweeping(scout_->GetId()); ++i)
        Frame(0.1);
    EXPECT_FALSE(Hud::IsSweeping(scout_->GetId()));
    EXPECT_FALSE(scout_->SweepActive());
    EXPECT_EQ(Frame(0.1), 0);
}

// The recon view shows no sweeps: the unit's own view is in front.
TEST_F(VisionSweeps, NoneInTheReconView)
{
    Selection::Add(trevok_);
    ReconView::Toggle(true);
    ASSERT_TRUE(ReconView::IsActive());
    CameraCommands::visionCones = true; // even switched on again by hand
    SweepStarts(scout_->GetId(), float(AppTime::GameSeconds()));
    EXPECT_EQ(Frame(0.1), 0);
}

// A message from a clock ahead of this one starts the sweep now: its first
// frame does not turn the beam backwards.
TEST_F(VisionSweeps, AMessageFromAheadStartsNow)
{
    SweepStarts(scout_->GetId(), float(AppTime::GameSeconds() + 3.0));
    EXPECT_EQ(Frame(0.1), 1);
    const EffectRecord* trace = Effects::FindFirst(Effects::LateList(), kCursorTrace);
    ASSERT_NE(trace, nullptr);
    // The hold of a beam drawn this frame is the frame step, not negative.
    EXPECT_GT(trace->hold, 0);
}

} // namespace
