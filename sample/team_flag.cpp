// Sample data step: the capture-the-flag flag every side shares,
// rifs/objects/tf_flag.rif: a hierarchy "tf_flag" of a pole carrying a cloth.
#include "sample/generator.h"

#include "chunk/chunk_file.h"
#include "sample/shape_helpers.h"

namespace {

using namespace trevok;

bool WriteTeamFlag(const sample::Context& ctx)
{
    auto file = sample::NewModelFile("tf_flag.rif");
    ChunkFile* root = file.get();
    // Millimetres up from the foot of the pole (stored y-down).
    sample::AddPart(root, "flag_pole", sample::Box(25, 900, 25), 0, 0, 0);
    sample::AddPart(root, "flag_cloth", sample::Box(300, 150, 10), 325, 1500, 0);
    const int32_t lo[3] = {-25, -1800, -25}, hi[3] = {625, 0, 25};
    sample::AddModel(root, "tf_flag", lo, hi, {"flag_pole", "flag_cloth"});
    return sample::SaveModelFile(ctx, "objects/tf_flag.rif", *file);
}

const sample::StepRegistration kTeamFlag(24, "team flag", WriteTeamFlag);

} // namespace
