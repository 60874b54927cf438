// Sample level model: a walled floor, a ramp up to a platform with a drop
// beyond it to a pit, a lift shaft in the pit beside the platform, a
// barrier square the movers may not enter, and a doorway to a room (its
// floor carries the door's class and the floor on either side of it the
// landing class, so closing the door cuts its links). Every floor is cut in
// half-metre squares, so a move ends near the point clicked, and painted
// with the floor tile, whose metre squares are centred on whole metres.
// Written through the chunk library as rifs/sample_level.rif with its tiles
// under graphics/; file units are millimetres, y grows downward.
#include "sample/bitmap.h"
#include "sample/level_shape.h"
#include "sample/shape_helpers.h"

#include "chunk/bitmap_name_chunks.h"
#include "chunk/chunk_file.h"
#include "chunk/environment_chunks.h"
#include "chunk/light_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"

#include <array>
#include <bit>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

namespace {

constexpr int32_t kUntextured = 1;
constexpr int32_t kTextured = 20;
// A tile covers one metre square; a half-metre polygon shows one quarter.
constexpr int32_t kTileSide = 64;

} // namespace

namespace sample {

int32_t LevelShape::Point(int32_t x, int32_t y, int32_t z)
{
    auto [it, added] = index_.emplace(std::make_tuple(x, y, z), static_cast<int32_t>(data_.points_.size()));
    if (added)
        data_.points_.push_back({x, y, z});
    return it->second;
}

void LevelShape::Quad4(int32_t a, int32_t b, int32_t c, int32_t d, int32_t flags)
{
    trevok::ShapePolygon p = Polygon(kUntextured, {a, b, c, d}, 0, 0);
    p.flags_ = flags;
    data_.polygons_.push_back(p);
}

// Metre squares of the tile are centred on whole metres, so a square that
// starts on a whole metre shows the tile's far half.
int32_t LevelShape::Quarter(int32_t x, int32_t z)
{
    const auto key = std::make_pair(int32_t(x % kMetre != 0), int32_t(z % kMetre != 0));
    auto [it, added] = quarters_.emplace(key, static_cast<int32_t>(data_.uvSets_.size()));
    if (added) {
        const float u0 = key.first ? 0.0f : kTileSide / 2.0f, v0 = key.second ? 0.0f : kTileSide / 2.0f;
        const float h = kTileSide / 2.0f;
        trevok::ShapeUvSet uv;
        uv.count_ = 4;
        uv.pairs_[0] = {u0, v0};
        uv.pairs_[1] = {u0 + h, v0};
        uv.pairs_[2] = {u0 + h, v0 + h};
        uv.pairs_[3] = {u0, v0 + h};
        data_.uvSets_.push_back(uv);
    }
    return it->second;
}

void LevelShape::Floor(int32_t x0, int32_t z0, int32_t x1, int32_t z1, const std::function<int32_t(int32_t)>& height,
                       const std::function<int32_t(int32_t, int32_t)>& flags, int32_t tile)
{
    for (int32_t x = x0; x < x1; x += kCell)
        for (int32_t z = z0; z < z1; z += kCell) {
            const int32_t xe = x + kCell, ze = z + kCell;
            trevok::ShapePolygon p = Polygon(
                kTextured,
                {Point(x, height(x), z), Point(xe, height(xe), z), Point(xe, height(xe), ze), Point(x, height(x), ze)},
                Quarter(x, z), tile);
            p.flags_ = flags ? flags(x, z) : 0;
            data_.polygons_.push_back(p);
        }
}

void LevelShape::FlatFloor(int32_t x0, int32_t z0, int32_t x1, int32_t z1, int32_t y,
                           const std::function<int32_t(int32_t, int32_t)>& flags, int32_t tile)
{
    Floor(x0, z0, x1, z1, [y](int32_t) { return y; }, flags, tile);
}

trevok::ShapeData LevelShape::Finished(bool withWallTile)
{
    data_.textureNames_ = {"floor tile.rim", "goal tile.rim"};
    if (withWallTile)
        data_.textureNames_.push_back("wall tile.rim");
    Finish(data_);
    return data_;
}

} // namespace sample

namespace {

using namespace trevok;
using sample::kBarrierFlag;
using sample::kCell;
using sample::kMetre;

// The main floor and everything fixed round it.
ShapeData LevelData()
{
    sample::LevelShape s;
    const auto flat = [](int32_t y) { return [y](int32_t) { return y; }; };
    // The main floor, 20 m square; its far corner (5 m square) is a
    // barrier, and its strip along the doorway is the door's landing.
    s.Floor(0, 0, 20 * kMetre, 20 * kMetre, flat(0), [](int32_t x, int32_t z) {
        if (x >= 15 * kMetre && z >= 15 * kMetre)
            return kBarrierFlag;
        if (x == 20 * kMetre - kCell && z >= 10 * kMetre && z < 15 * kMetre)
            return sample::kLandingClass;
        return 0;
    });
    // Walls 3 m high along x = 0 and z = 0, facing in.
    for (int32_t i = 0; i < 20; i += 5) {
        s.Quad4(s.PointM(i, 0, 0), s.PointM(i, -3, 0), s.PointM(i + 5, -3, 0), s.PointM(i + 5, 0, 0));
        s.Quad4(s.PointM(0, 0, i + 5), s.PointM(0, -3, i + 5), s.PointM(0, -3, i), s.PointM(0, 0, i));
    }
    // A ramp rising 2 m from the floor's edge to a platform.
    s.Floor(20 * kMetre, 0, 25 * kMetre, 5 * kMetre, [](int32_t x) { return -(x - 20 * kMetre) * 2 / 5; });
    // The platform; its edge over the lift shaft is the lift's landing.
    const sample::LiftShaft& shaft = sample::kLiftShaft;
    s.FlatFloor(25 * kMetre, 0, 30 * kMetre, 5 * kMetre, -2 * kMetre, [&shaft](int32_t x, int32_t z) {
        return x == shaft.x0 - kCell && z >= shaft.z0 && z < shaft.z1 ? sample::kLandingClass : 0;
    });
    // Beyond the platform a 5 m drop to a pit floor, with the lift's shaft
    // cut out of it beside the drop.
    s.Quad4(s.PointM(30, -2, 0), s.PointM(30, 3, 0), s.PointM(30, 3, 5), s.PointM(30, -2, 5));
    const int32_t pit = 3 * kMetre;
    s.FlatFloor(shaft.x1, 0, 35 * kMetre, 5 * kMetre, pit, [&shaft](int32_t x, int32_t z) {
        return x == shaft.x1 && z >= shaft.z0 && z < shaft.z1 ? sample::kLandingClass : 0;
    });
    s.FlatFloor(shaft.x0, 0, shaft.x1, shaft.z0, pit, [&shaft](int32_t, int32_t z) {
        return z == shaft.z0 - kCell ? sample::kLandingClass : 0;
    });
    s.FlatFloor(shaft.x0, shaft.z1, shaft.x1, 5 * kMetre, pit, [&shaft](int32_t, int32_t z) {
        return z == shaft.z1 ? sample::kLandingClass : 0;
    });
    // The doorway, and the room beyond it; the room's strip along the
    // doorway is the door's other landing.
    s.FlatFloor(20 * kMetre, 10 * kMetre, 25 * kMetre, 15 * kMetre, 0,
                [](int32_t, int32_t) { return sample::kDoorClass; });
    s.FlatFloor(25 * kMetre, 10 * kMetre, 30 * kMetre, 15 * kMetre, 0,
                [](int32_t x, int32_t) { return x == 25 * kMetre ? sample::kLandingClass : 0; });
    return s.Finished(false);
}

ObjectChunk* Place(ChunkFile* file, const char* name, ShapeChunk* shape)
{
    ObjectHeader h;
    h.name_ = name;
    h.orientation_[3] = 1;
    auto* object = new ObjectChunk(file, h);
    object->LinkShape(shape);
    return object;
}

// One light of the level's lighting chunks: {type, flags, range, falloff},
// diffuse, specular and ambient colours, position, direction and two
// attenuations; lengths in file units.
void AddLight(LightSetChunk* set, int32_t type, float range, const std::array<float, 3>& colour,
              const std::array<float, 3>& at, const std::array<float, 3>& direction)
{
    std::array<float, kStandardLightWords> v{};
    v[2] = range;
    v[3] = 1.0f;
    for (size_t i = 0; i < 3; ++i) {
        v[4 + i] = colour[i];       // diffuse
        v[13 + i] = at[i];
        v[16 + i] = direction[i];
    }
    v[19] = 1.0f; // constant attenuation
    std::array<uint32_t, kStandardLightWords> words{};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = std::bit_cast<uint32_t>(v[i]);
    words[0] = uint32_t(type);
    NewStandardLightChunk(set, words);
}

BitmapNameEntry Tile(const char* name, int32_t number)
{
    BitmapNameEntry e(name, number);
    e.number_ = number;
    e.imageSize_ = kTileSide | (kTileSide << 16);
    return e;
}

} // namespace

std::unique_ptr<ChunkFile> sample::NewLevelFile(const char* shapeName, const ShapeData& data,
                                                const std::array<float, 3>& lamp)
{
    auto file = ChunkFile::CreateEmpty();
    auto* env = new EnvironmentChunk(file.get());
    auto* names = new BitmapNamesChunk(env);
    for (size_t i = 0; i < data.textureNames_.size(); ++i)
        names->AddEntry(Tile(data.textureNames_[i].c_str(), int32_t(i)));
    auto* level = new ShapeChunk(file.get(), data);
    level->SetName(shapeName);
    level->GetHeader()->shapeId_ = 101; // fixed: the output never depends on load order
    Place(file.get(), "level", level);
    // A grey sun, and a warm lamp.
    auto* lights = new LightSetChunk(file.get(), "level");
    AddLight(lights, 3, 0, {0.6f, 0.6f, 0.6f}, {0, 0, 0}, {0.3f, 1, 0.2f});
    AddLight(lights, 1, 8 * kMetre, {1.0f, 0.7f, 0.3f}, lamp, {0, 1, 0});
    return file;
}

namespace {

enum class TileKind { kFloor, kGoal, kWall };

// The floor tile: a pale square with a slightly darker rim, so the floor
// shows its metre squares without anything standing out from it; the goal
// tile adds an amber ring in the middle. A wall's top is dark slate with
// diagonal stripes, so walls stand out from the floor seen from above.
bool WriteTile(const std::filesystem::path& path, TileKind kind)
{
    // Mid-light: a strong light or an effect over it still shows.
    const std::vector<sample::Rgb> palette = {
        {200, 200, 194}, {176, 176, 172}, {230, 160, 40}, {70, 74, 86}, {96, 100, 114}};
    std::vector<uint32_t> values;
    for (int y = 0; y < kTileSide; ++y)
        for (int x = 0; x < kTileSide; ++x) {
            const bool rim = x < 2 || y < 2 || x >= kTileSide - 2 || y >= kTileSide - 2;
            const int dx = 2 * x + 1 - kTileSide, dy = 2 * y + 1 - kTileSide;
            const int d2 = dx * dx + dy * dy;
            if (kind == TileKind::kWall)
                values.push_back((x + y) % 16 < 4 ? 4 : 3);
            else
                values.push_back(kind == TileKind::kGoal && d2 >= 34 * 34 && d2 < 46 * 46 ? 2 : rim ? 1 : 0);
        }
    return sample::SaveDocument(path, sample::Picture(kTileSide, kTileSide, palette, values, true));
}

bool WriteSampleLevel(const sample::Context& ctx)
{
    auto dir = ctx.out / "rifs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::create_directories(ctx.out / "graphics", ec);
    if (!WriteTile(ctx.out / "graphics" / "floor tile.rim", TileKind::kFloor) ||
        !WriteTile(ctx.out / "graphics" / "goal tile.rim", TileKind::kGoal) ||
        !WriteTile(ctx.out / "graphics" / "wall tile.rim", TileKind::kWall))
        return false;
    // A warm lamp over the platform.
    const auto level = sample::NewLevelFile("sample_level", LevelData(), {27.5f * kMetre, -4.0f * kMetre, 2.5f * kMetre});
    if (!level->Save(dir / "sample_level.rif")) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", (dir / "sample_level.rif").c_str());
        return false;
    }
    return true;
}

const sample::StepRegistration kSampleLevel(21, "sample level", WriteSampleLevel);

} // namespace
