// Level geometry built by hand for the sample's levels: floors cut in
// half-metre squares painted with a tile, plain faces, and the level file
// that carries them with their tiles and lights. The campaign's level and
// each multiplayer map build their ground with it.
#pragma once

#include "chunk/shape_data.h"
#include "sample/generator.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace trevok {
class ChunkFile;
}

namespace sample {

inline constexpr int32_t kMetre = 1000;
inline constexpr int32_t kCell = 500; // the floors' cut, millimetres
inline constexpr int32_t kBarrierFlag = 0x40000;
// The third tile of a level's table: the tops of walls.
inline constexpr int32_t kWallTile = 2;

// Adds points once, so polygons that meet share their corners.
class LevelShape {
public:
    // Millimetres; y grows downward.
    int32_t Point(int32_t x, int32_t y, int32_t z);
    int32_t PointM(int32_t x, int32_t y, int32_t z) { return Point(x * kMetre, y * kMetre, z * kMetre); }

    // An untextured face through four points.
    void Quad4(int32_t a, int32_t b, int32_t c, int32_t d, int32_t flags = 0);

    // A floor from (x0, z0) to (x1, z1) (millimetres) in half-metre squares,
    // wound to face up, at the height `height(x)` (millimetres, y down);
    // `flags(x, z)` gives each square's polygon flags from its near corner.
    void Floor(int32_t x0, int32_t z0, int32_t x1, int32_t z1, const std::function<int32_t(int32_t)>& height,
               const std::function<int32_t(int32_t, int32_t)>& flags = {}, int32_t tile = kFloorTile);
    void FlatFloor(int32_t x0, int32_t z0, int32_t x1, int32_t z1, int32_t y,
                   const std::function<int32_t(int32_t, int32_t)>& flags = {}, int32_t tile = kFloorTile);

    // The shape with its tile names, normals, counts and bounds.
    trevok::ShapeData Finished(bool withWallTile);

private:
    // The tile's quarter over the half-metre square whose near corner is
    // (x, z).
    int32_t Quarter(int32_t x, int32_t z);

    trevok::ShapeData data_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> index_;
    // The four quarter mappings of the tile, added as first used.
    std::map<std::pair<int32_t, int32_t>, int32_t> quarters_;
};

// A level file holding `data` as the shape `shapeName`, placed by the object
// "level", with its tiles' names, a grey sun and a warm lamp at `lamp`
// (millimetres, y down).
std::unique_ptr<trevok::ChunkFile> NewLevelFile(const char* shapeName, const trevok::ShapeData& data,
                                                const std::array<float, 3>& lamp);

// rifs/<level>.rif: `file` (a level file) with the markers and the goal
// squares painted, its level object renamed `level`; false after printing
// what went wrong.
bool WriteLevelModel(const Context& ctx, const std::string& level, trevok::ChunkFile& file,
                     std::span<const LevelMarker> markers, std::span<const GoalSquare> goals = {});

} // namespace sample
