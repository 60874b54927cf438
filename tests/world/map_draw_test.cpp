// The training level as its map build leaves it, drawn from above: cut into
// pieces on the first start and read from the level cache on the second,
// both show the same floor.
#include "script/compiler.h"
#include "world/level.h"
#include "world/map_build.h"
#include "top_view_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using scenetest::Rgb;

// Adds to the top-view scene the build of the training level and its teardown between the two
// starts.
class MapDraw : public leveltest::TopView {
protected:
    // Builds the training script's map; false without sample data.
    bool BuildTraining(const fs::path& dir, bool& fromCache)
    {
        const char* data = std::getenv("TREVOK_SAMPLE_DATA");
        // When the variable is unset, the root is empty and the paths become relative to the
        // working directory.
        const fs::path root = data ? data : "";
        const fs::path script = root / "scripts" / "training_level.tvs";
        if (!fs::exists(root / "rifs" / "training_level.rif") || !fs::exists(script))
            return false;
        fs::create_directories(dir / "rifs");
        // The directory outlives the first pass. Without skip_existing, the second pass's copy
        // onto the existing file would throw.
        fs::copy_file(root / "rifs" / "training_level.rif", dir / "rifs" / "training_level.rif",
                      fs::copy_options::skip_existing);
        LevelServices* s = BuildLevelScript(dir, script);
        // This is written on every path that reaches it; a failed build reports false.
        fromCache = s && s->cacheRead;
        return s && Level::Current() != nullptr;
    }
    static void StopLevel()
    {
        delete Level::Current();
        // BuildTraining judges success by Current() being non-null. A stale pointer left here
        // would let a failed second build pass.
        Level::Current() = nullptr;
        script::RecordTables::Global().Clear();
        script::RecordTables::Global().SetServices(nullptr);
    }
};

TEST_F(MapDraw, TrainingLevelDrawsTheSameFromCutAndFromCache)
{
    StartScene();
    // The process id keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("map_draw_test_" + std::to_string(::getpid()));
    // The order matters: the second start relies on what the first left in `dir`.
    for (bool expectCache : {false, true}) {
        SCOPED_TRACE(expectCache ? "second start, from the cache" : "first start, cut");
        bool fromCache = !expectCache;
        if (!BuildTraining(dir, fromCache)) {
            // Cleans up before skipping, because GTEST_SKIP returns from the test body.
            StopLevel();
            fs::remove_all(dir);
            GTEST_SKIP() << "no sample data";
        }
        EXPECT_EQ(fromCache, expectCache);
        BeginTopFrame();
        LightSet* lights = ApplyWhiteSun();
        Level::Draw(Level::Current());
        EndFrame();

        // The camera looks down +y, so the platform at y -2 stands above the floor. The last two
        // places must stay background.
        ExpectDrawn({
            {"main floor", {7.5f, 0, 12.5f}, true},
            {"platform", {27.5f, -2, 2.5f}, true},
            {"room beyond the door", {27.5f, 0, 12.5f}, true},
            {"the doorway", {22.5f, 0, 12.5f}, true},
            {"nothing beyond the room", {27.5f, 0, 18}, false},
            {"nothing before the walls", {-3, 0, 10}, false},
        });
        // The light set from ApplyWhiteSun is the caller's to release, once on each pass.
        lights->Release();
        StopLevel();
    }
    // Removed only after both passes, because the second pass reads what the first one wrote.
    fs::remove_all(dir);
}

} // namespace
