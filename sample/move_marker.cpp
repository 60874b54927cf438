// Sample data step: the move marker, "user interface/movement_indicator2.rif"
// in the graphics folder: a hierarchy "waypoint" of a small flat arrow head
// on a post, which the game shows where a move order ends.
#include "sample/generator.h"

#include "app/directories.h"
#include "chunk/chunk_file.h"
#include "sample/shape_helpers.h"

#include <cstdio>

namespace {

using namespace trevok;

bool WriteMoveMarker(const sample::Context&)
{
    const auto graphics = app::DataDirectories::Global().Folder(app::kGraphicsDirectory);
    if (!graphics) {
        std::fprintf(stderr, "sample_gen: no graphics folder for the move marker\n");
        return false;
    }
    auto file = sample::NewModelFile("movement_indicator2.rif");
    ChunkFile* root = file.get();
    // Millimetres up from the ground (stored y-down): a post and a plate on top.
    sample::AddPart(root, "marker_post", sample::Box(4, 30, 4), 0, 0, 0);
    sample::AddPart(root, "marker_plate", sample::Box(20, 2, 20), 0, 30, 0);
    const int32_t lo[3] = {-20, -34, -20}, hi[3] = {20, 0, 20};
    sample::AddModel(root, "waypoint", lo, hi, {"marker_post", "marker_plate"});
    return sample::SaveModelFile(*graphics / "user interface" / "movement_indicator2.rif", *file);
}

const sample::StepRegistration kMoveMarker(24, "move marker", WriteMoveMarker);

} // namespace
