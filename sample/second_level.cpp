// Sample data step: the second mission's model, rifs/level05.rif: the sample
// level's geometry under the name its script's map gives, with starts for
// the squad, one marker for each object kind the level places, and the
// places of its hostile robots, items, door leaf and lift.
#include "sample/generator.h"

namespace sample {
namespace {

// Rows across the open floor, clear of the ramp, the doorway and the barrier
// square. The footprint, which stops whoever walks into it, lies in the far
// corner, off the ways the squad walks.
const LevelMarker kMarkers[] = {
    {"squad_start", 4000, 0, 4000, nullptr},  {"camera_plane", 0, -2000, 0, nullptr},
    {"kind_5", 1000, 0, 19000, nullptr},      {"kind_8", 8000, 0, 10000, nullptr},
    {"kind_9", 12000, 0, 10000, nullptr},     {"kind_10", 16000, 0, 10000, nullptr},
    {"kind_11", 4000, 0, 14000, nullptr},     {"kind_12", 6000, 0, 17000, nullptr},
    {"kind_13", 8000, 0, 17000, nullptr},     {"kind_14", 10000, 0, 17000, nullptr},
    {"kind_16", 12000, 0, 17000, nullptr},    {"kind_17", 14000, 0, 13000, nullptr},
    {"vell_start", 6000, 0, 4000, nullptr},
    // Two drones in the yard's far side, beyond what they see of the
    // squad's start, whose patrols (the level's commands) keep them there; a
    // sentry gun in the valve hall facing the doorway; cells, a kit and bolts
    // in the yard, armour in the pit.
    {"drone_01", 19000, 0, 8000, nullptr},    {"drone_02", 12000, 0, 19000, nullptr, 270},
    {"sentry_01", 28000, 0, 14000, nullptr, 270},
    {"cells_01", 10000, 0, 6000, nullptr},    {"repair_01", 7000, 0, 7000, nullptr},
    {"bolts_01", 8000, 0, 2000, nullptr},     {"armour_01", 34000, 3000, 4000, nullptr},
    {"door_leaf", 22000, 0, 10000, nullptr},
    {"lift_base", (kLiftShaft.x0 + kLiftShaft.x1) / 2, kLiftShaft.top, (kLiftShaft.z0 + kLiftShaft.z1) / 2, nullptr},
};

bool WriteSecondLevel(const Context& ctx) { return WriteLevelModel(ctx, "level05", kMarkers); }

const StepRegistration kSecondLevel(24, "second level", WriteSecondLevel);

} // namespace
} // namespace sample
