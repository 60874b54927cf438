// The camera's part of a full saved game: angles, focus and distance go
// through the file and are back at once, without easing from where the
// camera stood before the load.
#include "ui_fixture.h"

#include "session/saved_game.h"
#include "support/saved_files.h"
#include "ui/saved_camera.h"

namespace {

// Clears every save hook and installs only the camera's section, so the sections the test loads
// are exactly those SavedCamera::Install registered. The camera is reset on both sides so no view
// leaks between tests.
class SavedCameraTest : public uitest::GameViewTest {
protected:
    void SetUp() override
    {
        GameViewTest::SetUp();
        SavedGame::GetHooks() = {};
        SavedCamera::Install();
        CameraController::Reset();
    }
    void TearDown() override
    {
        SavedGame::GetHooks() = {};
        CameraController::Reset();
        GameViewTest::TearDown();
    }
};

// Each view is saved, written and read back. The camera is then reset and turned to heading 2048,
// so a value left behind would show. Three updates a tenth of a second apart follow the load, so
// any easing would move the camera off the saved values before the checks.
TEST_F(SavedCameraTest, TheViewComesBackAsSaved)
{
    const struct {
        float heading, pitch, roll;
        Vec3 focus;
        float zoom;
    } views[] = {
        {100, 600, 0, {10, 2, -5}, 30},
        {4000, 1024, 12, {-3, 0, 7}, 2},
    };
    for (const auto& v : views) {
        CameraController::SetHeading(v.heading);
        CameraController::SetPitch(v.pitch);
        CameraController::SetRoll(v.roll);
        ASSERT_TRUE(CameraController::SetFocus(v.focus.x, v.focus.y, v.focus.z));
        CameraController::Get().zoom = v.zoom;
        SavedGame::File file = savetest::EmptyFullSave();
        savetest::SaveInstalledSections(file);
        SavedGame::File back;
        ASSERT_TRUE(savetest::WrittenAndReadBack(file, back));

        CameraController::Reset();
        CameraController::SetHeading(2048);
        // Each installed section loads from the world part of the read-back file, as a full load
        // would.
        for (const auto& section : SavedGame::GetHooks().sections)
            ASSERT_TRUE(section.load(*back.world));
        for (int frame = 0; frame < 3; ++frame) {
            view_.now += kTicksPerSecond / 10;
            CameraController::UpdateAt(view_.now);
        }
        const CameraController::State& s = CameraController::Get();
        EXPECT_FLOAT_EQ(s.heading, v.heading);
        EXPECT_FLOAT_EQ(s.pitch, v.pitch);
        EXPECT_FLOAT_EQ(s.roll, v.roll);
        EXPECT_EQ(s.focus, v.focus);
        EXPECT_FLOAT_EQ(s.zoom, v.zoom);
    }
}

} // namespace
