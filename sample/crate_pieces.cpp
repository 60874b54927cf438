// Sample debris of a destroyed crate, rifs/crate_pieces.rif: hierarchy
// "Crate pieces", the crate's floor board with its four sides and its lid
// as parts, each node at the middle of its board's foot, so that a break-up
// throws five boards that tumble about their own middles and land on the
// floor. The training level's crates leave it behind.
#include "sample/generator.h"

#include "chunk/chunk_file.h"
#include "chunk/hierarchy_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"
#include "sample/shape_helpers.h"

namespace {

using namespace trevok;
using sample::AddNode;
using sample::AddPart;
using sample::Box;
using sample::PlaceNode;

// A board of half sizes (hx, hy, hz) whose node stands `up` above the
// crate's floor at x and z.
struct Board {
    const char* name;
    int32_t hx, hy, hz;
    int32_t x, up, z;
};

// The crate is a metre cube standing on its floor board (props.rif, "crate").
constexpr Board kBase{"crate_floor", 500, 40, 500, 0, 0, 0};
constexpr Board kBoards[] = {
    {"crate_side_n", 500, 420, 40, 0, 80, 460},  {"crate_side_s", 500, 420, 40, 0, 80, -460},
    {"crate_side_e", 40, 420, 420, 460, 80, 0},  {"crate_side_w", 40, 420, 420, -460, 80, 0},
    {"crate_lid", 500, 40, 500, 0, 920, 0},
};

std::unique_ptr<ChunkFile> BuildCratePieces()
{
    auto file = sample::NewModelFile("crate_pieces.rif");
    ChunkFile* root = file.get();
    AddPart(root, kBase.name, Box(kBase.hx, kBase.hy, kBase.hz), 0, 0, 0);
    for (const Board& b : kBoards)
        AddPart(root, b.name, Box(b.hx, b.hy, b.hz), b.x, b.up, b.z);

    auto* model = new HierarchyChunk(root);
    new HierarchyNameChunk(model, "Crate pieces");
    const int32_t lo[3] = {-500, -1000, -500}, hi[3] = {500, 0, 500};
    new HierarchyBoundsChunk(model, lo, hi);
    HierarchyChunk* base = AddNode(model, kBase.name);
    for (const Board& b : kBoards)
        PlaceNode(AddNode(base, b.name), b.x, b.up, b.z);
    return file;
}

bool WriteCratePieces(const sample::Context& ctx)
{
    return sample::SaveModelFile(ctx, "crate_pieces.rif", *BuildCratePieces());
}

const sample::StepRegistration kCratePieces(22, "crate pieces", WriteCratePieces);

} // namespace
