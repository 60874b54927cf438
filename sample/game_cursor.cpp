// Sample data step: the game cursor's model, "user interface/game_cursor.rif"
// under rifs/: nine hierarchies named after the cursor shapes, each a small
// untextured arrow with three sequences (0 idle, 1 hover, 2 a one-shot);
// "attack" and "attack ground" are gun sights instead, centred on the
// pointer's hot spot, the second with a dot in its middle.
// The cursor is drawn in screen units (1 across the screen), so its
// millimetres are fractions of the screen's width.
#include "sample/generator.h"

#include "chunk/chunk_file.h"
#include "chunk/environment_chunks.h"
#include "chunk/hierarchy_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/sequence_chunks.h"
#include "chunk/shape_chunks.h"
#include "sample/shape_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace trevok;

constexpr const char* kShapes[] = {"unselected", "standard", "attack", "attack ground", "pick up",
                                   "activate",   "drop",     "pass",   "cameralock"};
constexpr int32_t kUntextured = 1;

// An arrow whose tip is the model's origin, the pointer's hot spot: it
// points up and to the left on screen (y grows downward), about a fortieth
// of the screen's width long, with a raised ridge towards the viewer (-z)
// so that the light shades its faces apart. Millimetres; each shape a
// little larger so they differ on screen.
ShapeData Arrow(int32_t size)
{
    ShapeData d;
    d.points_ = {{0, 0, 0}, {0, size, 0}, {size * 3 / 4, size * 3 / 4, 0}, {size / 4, size / 2, -size / 4}};
    d.polygons_ = {sample::Polygon(kUntextured, {0, 1, 3}, 0, 0), sample::Polygon(kUntextured, {1, 2, 3}, 0, 0),
                   sample::Polygon(kUntextured, {2, 0, 3}, 0, 0), sample::Polygon(kUntextured, {0, 2, 1}, 0, 0)};
    sample::Finish(d);
    return d;
}

// A gun sight about the origin: four bars round an open middle, each a thin
// slab with a raised edge towards the viewer so the light shades it; with
// `dot`, a small square in the middle too. Millimetres.
ShapeData Sight(int32_t size, bool dot)
{
    ShapeData d;
    const int32_t inner = size / 6, outer = size / 2, half = size / 16 + 1;
    const auto bar = [&d](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const auto at = [&d](int32_t x, int32_t y, int32_t z) {
            d.points_.push_back({x, y, z});
            return int32_t(d.points_.size() - 1);
        };
        const int32_t a = at(x0, y0, 0), b = at(x1, y0, 0), c = at(x1, y1, 0), e = at(x0, y1, 0);
        const int32_t ridge = at((x0 + x1) / 2, (y0 + y1) / 2, -std::max(x1 - x0, y1 - y0) / 4);
        // Wound to face the viewer (the screen camera's y grows downward).
        for (const auto& [p, q] : {std::pair{a, e}, std::pair{e, c}, std::pair{c, b}, std::pair{b, a}})
            d.polygons_.push_back(sample::Polygon(kUntextured, {p, q, ridge}, 0, 0));
    };
    bar(-half, -outer, half, -inner);
    bar(-half, inner, half, outer);
    bar(-outer, -half, -inner, half);
    bar(inner, -half, outer, half);
    if (dot)
        bar(-half, -half, half, half);
    sample::Finish(d);
    return d;
}

void AddSequence(SequenceListChunk* list, int32_t index, const char* name, float turn)
{
    auto* seq = new SequenceChunk(list);
    new SequenceHeaderChunk(seq, index, index, name);
    const int32_t position[3] = {0, 0, 0};
    const float still[4] = {0, 0, 0, 1};
    const float turned[4] = {0, std::sin(turn / 2), 0, std::cos(turn / 2)};
    new SequenceFrameChunk(seq, still, position, 0, 0, 0);
    new SequenceFrameChunk(seq, turned, position, 0x8000, 1, 0);
    new SequenceTimeChunk(seq, 600);
}

std::unique_ptr<ChunkFile> BuildCursor()
{
    RegisterModelChunkFamilies();
    auto file = ChunkFile::CreateEmpty();
    ChunkFile* root = file.get();
    auto* env = new EnvironmentChunk(root);
    new FileNameChunk(env, "game_cursor.rif");
    int32_t size = 24;
    for (const char* name : kShapes) {
        const std::string part = std::string("cursor ") + name;
        const std::string_view kind = name;
        auto* shape = new ShapeChunk(root, kind == "attack"          ? Sight(size * 2, false)
                                           : kind == "attack ground" ? Sight(size * 2, true)
                                                                     : Arrow(size));
        shape->SetName(part);
        ObjectHeader h;
        h.name_ = part;
        h.orientation_[3] = 1;
        auto* object = new ObjectChunk(root, h);
        object->LinkShape(shape);

        auto* model = new HierarchyChunk(root);
        new HierarchyNameChunk(model, name);
        auto* node = new HierarchyChunk(model);
        new HierarchyDataChunk(node, part);
        auto* moves = new SequenceListChunk(node);
        AddSequence(moves, 0, "idle", 0.0f);
        AddSequence(moves, 1, "hover", 0.5f);
        AddSequence(moves, 2, "once", 3.1f);
        size += 1;
    }
    return file;
}

bool WriteCursor(const sample::Context& ctx)
{
    const auto dir = ctx.out / "rifs" / "user interface";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!BuildCursor()->Save(dir / "game_cursor.rif")) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", (dir / "game_cursor.rif").c_str());
        return false;
    }
    return true;
}

const sample::StepRegistration kCursor(22, "game cursor", WriteCursor);

} // namespace
