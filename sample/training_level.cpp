// Sample data step: the training level's model, rifs/training_level.rif: the
// sample level's geometry under the name the training script's map gives,
// with the markers its use clauses, camera limits and ambient sound name.
#include "sample/level_shape.h"

#include "chunk/chunk_file.h"
#include "chunk/light_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace sample {

namespace {

// Marker positions are stored as integers, bit for bit.
trevok::DummyVector Integers(int32_t x, int32_t y, int32_t z)
{
    return trevok::DummyVector{{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)}};
}

// Whole metres nearest to `mm`.
int32_t NearestMetre(int64_t mm) { return int32_t((mm >= 0 ? mm + 500 : mm - 500) / 1000); }

// Paints the level's floor polygons inside the goal squares with the goal
// tile (the level object stands at the origin).
void PaintGoals(trevok::ShapeChunk* shape, std::span<const GoalSquare> goals)
{
    if (!shape || goals.empty())
        return;
    trevok::ShapeData data = shape->Data();
    for (trevok::ShapePolygon& p : data.polygons_) {
        if (!p.IsTextured() || p.vertexCount_ != 4)
            continue;
        int64_t x = 0, z = 0;
        for (int i = 0; i < 4; ++i) {
            x += data.points_[size_t(p.vertices_[i])].x;
            z += data.points_[size_t(p.vertices_[i])].z;
        }
        for (const GoalSquare& g : goals)
            if (NearestMetre(x / 4) == g.x && NearestMetre(z / 4) == g.z)
                p.SetTextureNumber(kGoalTile);
    }
    shape->Update(data);
}

} // namespace

bool WriteLevelModel(const Context& ctx, const std::string& level, trevok::ChunkFile& file,
                     std::span<const LevelMarker> markers, std::span<const GoalSquare> goals)
{
    using namespace trevok;
    std::vector<ObjectChunk*> objects;
    file.GetObjects(objects);
    for (ObjectChunk* object : objects)
        if (object->Header().name_ == "level") {
            object->Header().name_ = level;
            PaintGoals(object->GetShape(), goals);
        }
    for (const LevelMarker& m : markers) {
        // A turn about y: (0, sin h/2, 0, cos h/2).
        const float half = m.heading * 3.14159265f / 360.0f;
        const uint32_t facing[4] = {0, std::bit_cast<uint32_t>(std::sin(half)), 0,
                                    std::bit_cast<uint32_t>(std::cos(half))};
        auto* dummy = new DummyObjectChunk(&file, m.name, Integers(m.x, m.y, m.z), DummyVector{{0, 0, 1}},
                                           DummyVector{{0, 1, 0}}, facing);
        if (m.text) {
            const std::string text = m.text;
            dummy->SetText(&text);
        }
    }
    const auto dir = ctx.out / "rifs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto out = dir / (level + ".rif");
    if (!file.Save(out)) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

bool WriteLevelModel(const Context& ctx, const std::string& level, std::span<const LevelMarker> markers,
                     std::span<const GoalSquare> goals)
{
    const auto base = ctx.out / "rifs" / "sample_level.rif";
    auto file = trevok::ChunkFile::Open(base);
    if (!file || file->ErrorCode() != trevok::kChunkOk) {
        std::fprintf(stderr, "sample_gen: cannot read %s\n", base.c_str());
        return false;
    }
    return WriteLevelModel(ctx, level, *file, markers, goals);
}

namespace {

const LevelMarker kMarkers[] = {
    {"trevok_start", 4000, 0, 4000, nullptr},
    {"vell_start", 6000, 0, 4000, nullptr},
    {"crate_01", 10000, 0, 8000, nullptr},
    {"crate_02", 12000, 0, 8000, nullptr},
    {"camera_plane", 0, -2000, 0, nullptr},
    {"lift_hum_source", 31500, -3000, 2500, "Sound\nlift_hum\nV80 P2"},
    // Capture the flag: side 1's flag and capture point (side 3 has neither).
    {"Flag_1", 2000, 0, 2000, nullptr},
    {"Capture_1", 18000, 0, 10000, nullptr},
};

// The path movers' places (the lift's deck at the platform's height in its
// shaft, under the hum; the door's leaf across the doorway; a track cart by
// the far wall) and the escort game's pair of corners between which
// PRESIDENT puts the president.
const LevelMarker kMoverMarkers[] = {
    {"lift_base", (kLiftShaft.x0 + kLiftShaft.x1) / 2, kLiftShaft.top, (kLiftShaft.z0 + kLiftShaft.z1) / 2, nullptr},
    {"door_leaf", 22000, 0, 10000, nullptr},
    {"track_start", 12000, 0, 16000, nullptr},
    {"dumpresa", 14000, 0, 2000, nullptr},
    {"dumpresb", 18000, 0, 4000, nullptr},
};

// The hostile sentry guns: one beyond the crates facing the squad's start
// (just out of its sight), one guarding the room behind the door facing the
// doorway; the items: laser cells by the crates, a repair kit east of the
// start, plasma bolts on the platform, a sight module in the room and an
// armour plate in the pit (the lift's way down).
const LevelMarker kFightMarkers[] = {
    {"sentry_01", 13000, 0, 14000, nullptr, 222}, {"sentry_02", 28500, 0, 13500, nullptr, 270},
    {"cells_01", 11000, 0, 10000, nullptr}, {"repair_01", 9000, 0, 3000, nullptr},
    {"bolts_01", 27000, -2000, 4000, nullptr}, {"module_01", 27000, 0, 12000, nullptr},
    {"armour_01", 34000, 3000, 4000, nullptr},
};

bool WriteTrainingLevel(const Context& ctx)
{
    std::vector<LevelMarker> markers(std::begin(kMarkers), std::end(kMarkers));
    markers.insert(markers.end(), std::begin(kMoverMarkers), std::end(kMoverMarkers));
    markers.insert(markers.end(), std::begin(kFightMarkers), std::end(kFightMarkers));
    // The training's goal: the square two north of TREVOK's start.
    const GoalSquare goal[] = {{4, 6}};
    return WriteLevelModel(ctx, "training_level", markers, goal);
}

const StepRegistration kTrainingLevel(23, "training level", WriteTrainingLevel);

} // namespace
} // namespace sample
