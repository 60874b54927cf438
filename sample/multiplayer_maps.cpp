// Sample data step: the multiplayer maps' models, each with a layout of its
// own drawn as a plan of metre squares: the oil rig's decks for capture the
// flag (a base in each corner, each side's flag at its base's door), the
// maze for free for all, and the prison's two cell blocks for teams; and the
// arena the session tests start, the sample level's floor under its name.
// Walls stand on no floor, so the ground on either side of one is never
// linked across it, and they are tall enough to block sight; their tops are
// barriers, so a click on one sends no unit there.
#include "sample/level_shape.h"

#include "chunk/chunk_file.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace sample {
namespace {

constexpr int32_t kWallHeight = 2500;

// Rows run along x, one a metre of z from z = 0; '#' is a wall, '.' floor.
using Plan = std::span<const char* const>;

const char* const kOilRig[] = {
    "##########################",
    "#........#......#........#",
    "#........#......#........#",
    "#........................#",
    "#........#......#........#",
    "#........#......#........#",
    "####..####......####..####",
    "#........................#",
    "#........................#",
    "#.....####......####.....#",
    "#.....####......####.....#",
    "#........................#",
    "#........................#",
    "####..####......####..####",
    "#........#......#........#",
    "#........#......#........#",
    "#........................#",
    "#........#......#........#",
    "#........#......#........#",
    "##########################",
};

const char* const kMaze[] = {
    "########################",
    "#.......#..............#",
    "#.......#..............#",
    "#..###..#..#######..####",
    "#..#.......#...........#",
    "#..#.......#...........#",
    "#..#..######..####..#..#",
    "#..#..#..........#..#..#",
    "#.....#..........#..#..#",
    "####..#..######..#..#..#",
    "#.....#..#....#.....#..#",
    "#..####..#....#.....#..#",
    "#..#.....#....#..####..#",
    "#..#.....#....#..#.....#",
    "#..#..######..#..#..####",
    "#..#..#..........#.....#",
    "#..#..#..........#.....#",
    "#..#..####..######..#..#",
    "#...........#.......#..#",
    "#...........#.......#..#",
    "####..#######..###..#..#",
    "#..............#.......#",
    "#..............#.......#",
    "########################",
};

const char* const kPrison[] = {
    "############################",
    "#...#...#..........#...#...#",
    "#...#...#..........#...#...#",
    "#...#...#..........#...#...#",
    "##.###.##..........##.###.##",
    "#..........................#",
    "#..........................#",
    "##.###.##....##....##.###.##",
    "#...#...#....##....#...#...#",
    "#...#...#..........#...#...#",
    "#...#...#..........#...#...#",
    "#...#...#....##....#...#...#",
    "##.###.##....##....##.###.##",
    "#..........................#",
    "#..........................#",
    "##.###.##..........##.###.##",
    "#...#...#..........#...#...#",
    "#...#...#..........#...#...#",
    "#...#...#..........#...#...#",
    "############################",
};

bool IsFloor(Plan plan, int32_t x, int32_t z)
{
    return z >= 0 && size_t(z) < plan.size() && x >= 0 && size_t(x) < std::char_traits<char>::length(plan[size_t(z)]) &&
           plan[size_t(z)][x] == '.';
}

// The faces of the wall square at (x, z) that look onto floor.
void WallFaces(LevelShape& s, Plan plan, int32_t x, int32_t z)
{
    const int32_t x0 = x * kMetre, x1 = x0 + kMetre, z0 = z * kMetre, z1 = z0 + kMetre, h = -kWallHeight;
    if (IsFloor(plan, x, z - 1))
        s.Quad4(s.Point(x1, 0, z0), s.Point(x1, h, z0), s.Point(x0, h, z0), s.Point(x0, 0, z0));
    if (IsFloor(plan, x, z + 1))
        s.Quad4(s.Point(x0, 0, z1), s.Point(x0, h, z1), s.Point(x1, h, z1), s.Point(x1, 0, z1));
    if (IsFloor(plan, x - 1, z))
        s.Quad4(s.Point(x0, 0, z0), s.Point(x0, h, z0), s.Point(x0, h, z1), s.Point(x0, 0, z1));
    if (IsFloor(plan, x + 1, z))
        s.Quad4(s.Point(x1, 0, z1), s.Point(x1, h, z1), s.Point(x1, h, z0), s.Point(x1, 0, z0));
}

// The plan as ground: false (with a message) when its rows differ in length
// or it holds another character.
bool BuildPlan(const char* name, Plan plan, trevok::ShapeData& data)
{
    LevelShape s;
    const size_t width = std::char_traits<char>::length(plan[0]);
    const auto barrier = [](int32_t, int32_t) { return kBarrierFlag; };
    for (int32_t z = 0; size_t(z) < plan.size(); ++z) {
        if (std::char_traits<char>::length(plan[size_t(z)]) != width) {
            std::fprintf(stderr, "sample_gen: %s: row %d is not %zu squares long\n", name, z, width);
            return false;
        }
        for (int32_t x = 0; size_t(x) < width; ++x) {
            const int32_t x0 = x * kMetre, z0 = z * kMetre;
            switch (plan[size_t(z)][x]) {
            case '.': s.FlatFloor(x0, z0, x0 + kMetre, z0 + kMetre, 0); break;
            case '#':
                s.FlatFloor(x0, z0, x0 + kMetre, z0 + kMetre, -kWallHeight, barrier, kWallTile);
                WallFaces(s, plan, x, z);
                break;
            default:
                std::fprintf(stderr, "sample_gen: %s: row %d holds '%c'\n", name, z, plan[size_t(z)][x]);
                return false;
            }
        }
    }
    data = s.Finished(true);
    return true;
}

// A marker in the middle of the metre square (x, z).
constexpr LevelMarker At(const char* name, int32_t x, int32_t z) { return {name, x * kMetre + 500, 0, z * kMetre + 500, nullptr}; }

constexpr LevelMarker kCameraPlane{"camera_plane", 0, -2000, 0, nullptr};

// Each base in its corner room holds a robot; the flag stands at the
// room's door to the middle, so a raid and its way home are short.
const LevelMarker kOilRigMarkers[] = {
    kCameraPlane,
    At("start_1", 3, 2),   At("Flag_1", 7, 4),   At("Capture_1", 6, 4),
    At("start_3", 22, 2),  At("Flag_3", 18, 4),  At("Capture_3", 19, 4),
    At("start_4", 3, 17),  At("Flag_4", 7, 15),  At("Capture_4", 6, 15),
    At("start_5", 22, 17), At("Flag_5", 18, 15), At("Capture_5", 19, 15),
};

// A corner each.
const LevelMarker kMazeMarkers[] = {
    kCameraPlane, At("start_1", 1, 1), At("start_3", 22, 1), At("start_4", 1, 22), At("start_5", 22, 22),
};

// One team in the west block, the other in the east: a robot in the upper
// corridor and one in the lower, out of each other's call.
const LevelMarker kPrisonMarkers[] = {
    kCameraPlane, At("start_1", 2, 5), At("start_1b", 2, 13), At("start_2", 25, 5), At("start_2b", 25, 13),
};

struct MapModel {
    const char* level;
    Plan plan;
    std::span<const LevelMarker> markers;
};

const MapModel kMaps[] = {
    {"mplay_tf_oilrig01", kOilRig, kOilRigMarkers},
    {"maze", kMaze, kMazeMarkers},
    {"prison_mplay", kPrison, kPrisonMarkers},
};

const LevelMarker kArenaStarts[] = {
    kCameraPlane,
    {"start_1", 4000, 0, 4000, nullptr},
    {"start_2", 8000, 0, 8000, nullptr},
    {"start_3", 12000, 0, 4000, nullptr},
    {"start_4", 4000, 0, 12000, nullptr},
    {"start_5", 10000, 0, 12000, nullptr},
};

bool WriteMultiplayerMaps(const Context& ctx)
{
    for (const MapModel& map : kMaps) {
        trevok::ShapeData ground;
        if (!BuildPlan(map.level, map.plan, ground))
            return false;
        // The lamp hangs over the middle of the plan.
        const std::array<float, 3> lamp = {float(std::char_traits<char>::length(map.plan[0])) * kMetre / 2,
                                           -4.0f * kMetre, float(map.plan.size()) * kMetre / 2};
        const auto file = NewLevelFile(map.level, ground, lamp);
        if (!WriteLevelModel(ctx, map.level, *file, map.markers))
            return false;
    }
    return WriteLevelModel(ctx, "mp_arena", kArenaStarts);
}

const StepRegistration kMultiplayerMaps(24, "multiplayer maps", WriteMultiplayerMaps);

} // namespace
} // namespace sample
