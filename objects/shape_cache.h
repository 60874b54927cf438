// The caches that share model files between definitions: loaded chunk files
// by file name, shapes by (file, object) and hierarchies by (file, hierarchy),
// every name compared without regard to letter case. Files come from the
// "rifs" data directory through the data-path resolver. Roles, characters,
// ammunition information, the map and the interface screens ask here; the
// game thread only, so no lock.
#pragma once

#include "app/hash_table.h"
#include "loaders/environment_loader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <forward_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Hierarchy;
class VeShape;
namespace trevok {
class SequenceSoundSystem;
}


inline constexpr uint32_t kCacheBuckets = 64;

// Sum of the lower-cased characters, masked to a bucket.
uint32_t FileNameHash(std::string_view file);

struct NamePairKey {
    std::string file, name;
    // (lower-cased file sum) XOR (upper-cased name sum), masked to a bucket.
    static uint32_t Hash(std::string_view file, std::string_view name);
    bool Matches(std::string_view otherFile, std::string_view otherName) const;
};

struct ChunkFileCacheEntry {
    std::string file;
    trevok::EnvironmentRecordPtr record;  // none until loaded, or after a failed load
    std::string_view Name() const { return file; }
    trevok::EnvironmentRecord* Load();
};

namespace ChunkFileCache {
// Where file names are resolved; by default the rifs data directory. Tests
// and tools point it elsewhere, and null gives the default back; an empty
// answer means no file loads.
using FolderSource = std::function<std::optional<std::filesystem::path>()>;
void SetFolderSource(FolderSource source);
// The folder file names are resolved in now; none when no file loads.
std::optional<std::filesystem::path> Folder();

// Loaded files by name: 64 buckets of the lower-cased name sum, names equal
// in any letter case.
using Table = NameHashTable<ChunkFileCacheEntry>;

// The file's loaded record, loading it when it is not loaded; none when it
// cannot be read (the entry stays filed and the next request tries again).
trevok::EnvironmentRecord* Get(std::string_view file);
// The node of the entry filed under `key`'s file name; none when that file
// was not asked for since the last FreeAll.
Table::ChainNode* Find(const ChunkFileCacheEntry& key);
// Files `entry`, which the cache owns from now on, at the head of its chain.
ChunkFileCacheEntry& Insert(std::unique_ptr<ChunkFileCacheEntry> entry);
// Frees every loaded file; cached shapes and hierarchies stay.
void FreeAll();
// Empties `list`, then fills it with the file's named hierarchies (none
// when the file cannot be read); the names live until the next FreeAll.
void ListHierarchies(std::string_view file, std::vector<const std::string*>& list);
size_t Count();
} // namespace ChunkFileCache

namespace ShapeCache {
// The object's shape with one use for the caller, or none when the file or
// the object does not exist (nothing is cached for a failed build).
VeShape* Get(std::string_view file, std::string_view object);
// Releases the cache's holds on every shape and hierarchy (program exit).
void FreeAll();
size_t Count();
} // namespace ShapeCache

namespace HierarchyCache {
// The hierarchy with one use for the caller (release it with Release), or none.
// With a sound system, its sequence sounds are ids of that system's sounds
// loaded now (a tree kept from an earlier level resolves them again); without
// one, a new tree's sounds are 0 and a cached tree keeps its ids.
Hierarchy* Get(std::string_view file, std::string_view hierarchy, trevok::SequenceSoundSystem* sounds = nullptr);
size_t Count();
} // namespace HierarchyCache

