// Starting a level from its cache against cutting it again: a generated
// ground of 100 352 triangles, cut to pieces of at most 700 vertices.
#include "Veapi/texture_manager.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "world/level.h"
#include "world/level_cache.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// 224 x 224 cells give 225 x 225 = 50 625 vertices, which still fits the 16-bit indices used below
// (at most 65 535).
constexpr int kSide = 224;  // 224 x 224 cells of two triangles
constexpr uint32_t kVertexLimit = 700;
// Decode is given the same key that Encode used.
const LevelCacheKey kKey{1, kVertexLimit};

// The ground as a shape with its collision geometry.
VeShape* Ground()
{
    auto* shape = new VeShape;
    const uint32_t n = kSide + 1;
    // Room for n x n vertices and six indices per cell: 224 x 224 x 6 = 301 056.
    SubMesh* m = shape->AddSubMesh(n * n, kSide * kSide * 6, VeShape::kPrimitiveFormat, false);
    auto geometry = std::make_unique<ShapeGeometry>();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < n; ++k) {
            // Eight floats per vertex: the position, the same (0, -1, 0) the triangles carry, and
            // i/8, k/8; the height stays within ±3, as min_ and max_ below state.
            const float p[8] = {float(i), -std::sin(i * 0.3f) * std::cos(k * 0.2f) * 3, float(k), 0, -1, 0,
                                float(i) / 8, float(k) / 8};
            // 32 bytes hold the eight floats, placed at vertex i * n + k.
            std::memcpy(m->vertices.data() + size_t(i * n + k) * 32, p, 32);
            geometry->points.push_back({p[0], p[1], p[2]});
        }
    size_t at = 0;
    for (uint32_t i = 0; i < kSide; ++i)
        for (uint32_t k = 0; k < kSide; ++k) {
            // a is the cell's corner and b the corner one row further; at i = 0, k = 0 the
            // triangles are (0, 225, 226) and (0, 226, 1).
            const uint16_t a = uint16_t(i * n + k), b = uint16_t((i + 1) * n + k);
            for (uint16_t v : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)})
                m->indices[at++] = v;
            geometry->triangles.push_back({{a, b, b + 1}, {0, -1, 0}, 0});
            geometry->triangles.push_back({{a, b + 1, a + 1}, {0, -1, 0}, 0});
        }
    TextureEntry* t = TextureManager::Find("ground.bmp");
    shape->AddTexture(t);
    TextureManager::Unuse(t);
    m->texture = t;
    shape->min_ = {0, -3, 0};
    shape->max_ = {float(kSide), 3, float(kSide)};
    shape->geometry_ = std::move(geometry);
    return shape;
}

// What the level build does without a cache: cut, encode, make the level.
std::vector<uint8_t> Rebuild()
{
    // Every call builds and releases its own ground, so BM_LevelRebuild times the whole path, the
    // shape included.
    VeShape* shape = Ground();
    const CollisionSource collision = CollisionSource::FromShape(*shape->geometry_);
    std::unique_ptr<ShapeInstance> tree(ShapeInstance::FromShape(shape, true));
    shape->Release();
    tree->SplitByVertexLimit(kVertexLimit);
    auto image = LevelCache::Encode(kKey, Vec3(0, 0, 0), *tree, collision);
    // The level is made and destroyed inside the call so that its cost is timed; only the encoded
    // image is returned.
    Level level(std::move(tree), Vec3(0, 0, 0), &collision);
    return image;
}

void BM_LevelRebuild(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = Rebuild().size();
    // Reports the size of the image from the last pass.
    state.counters["cache_bytes"] = double(bytes);
}
BENCHMARK(BM_LevelRebuild)->Unit(benchmark::kMillisecond);

void BM_LevelCacheRead(benchmark::State& state)
{
    // The image is built once, outside the timed loop; each pass only decodes it and makes a level
    // from the decoded tree, vector and collision.
    const std::vector<uint8_t> image = Rebuild();
    for (auto _ : state) {
        auto content = LevelCache::Decode(image, kKey);
        if (!content)
            state.SkipWithError("cache did not read back");
        Level level(std::move(content->tree), content->vector, &content->collision);
        benchmark::DoNotOptimize(level.PolygonCount());
    }
}
BENCHMARK(BM_LevelCacheRead)->Unit(benchmark::kMillisecond);

} // namespace
