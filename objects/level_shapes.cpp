#include "objects/level_shapes.h"

#include "objects/shape_cache.h"
#include "platform/data_path.h"
#include "world/map_build.h"

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

// The name the caches know a level's model file by: relative to their
// folder (the rifs directory). Level scripts name models either from there
// ("models.rif") or from the data root ("rifs\Props.rif"); a file outside the
// cache's folder has no name there.
std::optional<std::string> CacheName(const fs::path& levelFolder, const std::string& file)
{
    const auto folder = ChunkFileCache::Folder();
    if (!folder)
        return std::nullopt;
    if (platform::ResolveDataPath(*folder, file))
        return file;
    const auto found = platform::ResolveDataPath(levelFolder, file);
    if (!found)
        return std::nullopt;
    std::error_code ec;
    const fs::path relative = fs::weakly_canonical(*found, ec).lexically_relative(fs::weakly_canonical(*folder, ec));
    if (ec || relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative.generic_string();
}

} // namespace

void UseModelCaches(LevelServices& services)
{
    // The services live on the heap with their sources for the whole build.
    services.shapeSource = [&services](const std::string& file, const std::string& name) -> VeShape* {
        const auto cached = CacheName(services.levelFolder, file);
        return cached ? ShapeCache::Get(*cached, name) : nullptr;
    };
    services.hierarchySource = [&services](const std::string& file, const std::string& name) -> Hierarchy* {
        const auto cached = CacheName(services.levelFolder, file);
        return cached ? HierarchyCache::Get(*cached, name, services.SequenceSounds()) : nullptr;
    };
}
