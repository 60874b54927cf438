// Sample data step: the multiplayer maps' models (the oil rig's capture the
// flag, the maze's free for all, and the arena the session tests start):
// the sample level's floor under each map's name, with a start for every
// side a player may hold, and in capture the flag each side's flag and
// capture point.
#include "sample/generator.h"

#include <iterator>
#include <vector>

namespace sample {
namespace {

const LevelMarker kStarts[] = {
    {"camera_plane", 0, -2000, 0, nullptr},
    {"start_1", 4000, 0, 4000, nullptr},
    {"start_2", 8000, 0, 8000, nullptr},
    {"start_3", 12000, 0, 4000, nullptr},
    {"start_4", 4000, 0, 12000, nullptr},
    {"start_5", 10000, 0, 12000, nullptr},
};

const LevelMarker kFlags[] = {
    {"Flag_1", 2000, 0, 2000, nullptr},   {"Capture_1", 2000, 0, 16000, nullptr},
    {"Flag_3", 14000, 0, 2000, nullptr},  {"Capture_3", 10000, 0, 16000, nullptr},
    {"Flag_4", 2000, 0, 10000, nullptr},  {"Capture_4", 12000, 0, 8000, nullptr},
    {"Flag_5", 12000, 0, 12000, nullptr}, {"Capture_5", 6000, 0, 6000, nullptr},
};

bool WriteMultiplayerMaps(const Context& ctx)
{
    std::vector<LevelMarker> flagged(std::begin(kStarts), std::end(kStarts));
    flagged.insert(flagged.end(), std::begin(kFlags), std::end(kFlags));
    return WriteLevelModel(ctx, "mplay_tf_oilrig01", flagged) && WriteLevelModel(ctx, "maze", kStarts) &&
           WriteLevelModel(ctx, "mp_arena", kStarts);
}

const StepRegistration kMultiplayerMaps(24, "multiplayer maps", WriteMultiplayerMaps);

} // namespace
} // namespace sample
