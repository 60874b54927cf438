#include "objects/shape_cache.h"

#include "Veapi/hierarchy.h"
#include "Veapi/ve_shape.h"
#include "app/directories.h"
#include "loaders/hierarchy_loader.h"

#include <utility>

namespace {

// A chained table of 64 buckets; new entries go to the head of their chain.
template <typename Entry>
struct ChainedTable {
    std::array<std::forward_list<Entry>, kCacheBuckets> buckets;
    size_t count = 0;

    template <typename Match>
    Entry* Find(uint32_t hash, Match match)
    {
        for (Entry& e : buckets[hash])
            if (match(e))
                return &e;
        return nullptr;
    }
    Entry& Insert(uint32_t hash, Entry entry)
    {
        ++count;
        buckets[hash].push_front(std::move(entry));
        return buckets[hash].front();
    }
    template <typename Each>
    void Clear(Each each)
    {
        for (auto& chain : buckets) {
            for (Entry& e : chain)
                each(e);
            chain.clear();
        }
        count = 0;
    }
};

struct ShapeEntry {
    NamePairKey key;
    VeShape* shape = nullptr;  // the cache holds one hold reference
};

struct HierarchyEntry {
    NamePairKey key;
    Hierarchy* tree = nullptr;  // the cache holds one hold reference
};

// The loaded files, owned here: the table itself holds only pointers.
struct FileTable {
    ChunkFileCache::Table table{6};
    ~FileTable() { FreeEntries(); }
    void FreeEntries()
    {
        for (ChunkFileCache::Table::Iterator it = table.Elements(); !it.AtEnd(); it.Next()) {
            ChunkFileCacheEntry* entry = it.Get();
            trevok::FreeEnvironmentRecord(entry->record);
            delete entry;
        }
        table.Clear();
    }
};

// At namespace scope: the shell's exit handlers free them, also when the
// program ends through exit(), after which function-local statics made
// later than the handlers' registration would already be gone.
FileTable g_files;
ChainedTable<ShapeEntry> g_shapes;
ChainedTable<HierarchyEntry> g_hierarchies;

// Shapes and hierarchies stay until the program ends; the holds are given
// back by ShapeCache::FreeAll, which the shell calls at exit.
ChainedTable<ShapeEntry>& Shapes() { return g_shapes; }
ChainedTable<HierarchyEntry>& Hierarchies() { return g_hierarchies; }

ChunkFileCache::FolderSource RifsFolder()
{
    return [] { return app::DataDirectories::Global().Folder(app::kRifsDirectory); };
}

ChunkFileCache::FolderSource& FolderSourceNow()
{
    static ChunkFileCache::FolderSource source = RifsFolder();
    return source;
}

template <typename Entry>
Entry* FindPair(ChainedTable<Entry>& table, std::string_view file, std::string_view name)
{
    return table.Find(NamePairKey::Hash(file, name),
                      [&](const Entry& e) { return e.key.Matches(file, name); });
}

} // namespace

uint32_t FileNameHash(std::string_view file)
{
    return static_cast<uint32_t>(HashName(file)) & (kCacheBuckets - 1);
}

uint32_t NamePairKey::Hash(std::string_view file, std::string_view name)
{
    return static_cast<uint32_t>(HashName(file) ^ NameHashUpper(name)) & (kCacheBuckets - 1);
}

bool NamePairKey::Matches(std::string_view otherFile, std::string_view otherName) const
{
    return trevok::SameNameIgnoringCase(file, otherFile) && trevok::SameNameIgnoringCase(name, otherName);
}

trevok::EnvironmentRecord* ChunkFileCacheEntry::Load()
{
    if (!record) {
        const auto folder = ChunkFileCache::Folder();
        if (folder)
            record = trevok::LoadEnvironmentFile(*folder, file);
    }
    return record.get();
}

namespace ChunkFileCache {

void SetFolderSource(FolderSource source)
{
    FolderSourceNow() = source ? std::move(source) : RifsFolder();
}

std::optional<std::filesystem::path> Folder()
{
    return FolderSourceNow() ? FolderSourceNow()() : std::nullopt;
}

Table::ChainNode* Find(const ChunkFileCacheEntry& key)
{
    return g_files.table.Find(&key);
}

ChunkFileCacheEntry& Insert(std::unique_ptr<ChunkFileCacheEntry> entry)
{
    ChunkFileCacheEntry* filed = entry.release();
    g_files.table.Insert(filed);
    return *filed;
}

trevok::EnvironmentRecord* Get(std::string_view file)
{
    ChunkFileCacheEntry key{std::string(file), nullptr};
    if (Table::ChainNode* node = Find(key))
        return node->element->Load();
    return Insert(std::make_unique<ChunkFileCacheEntry>(std::move(key))).Load();
}

void FreeAll()
{
    g_files.FreeEntries();
}

void ListHierarchies(std::string_view file, std::vector<const std::string*>& list)
{
    list.clear();
    if (trevok::EnvironmentRecord* record = Get(file))
        trevok::FindHierarchyChunks(*record, list);
}

size_t Count()
{
    return static_cast<size_t>(g_files.table.Count());
}

} // namespace ChunkFileCache

namespace ShapeCache {

VeShape* Get(std::string_view file, std::string_view object)
{
    if (ShapeEntry* hit = FindPair(Shapes(), file, object)) {
        hit->shape->AddRef();
        return hit->shape;
    }
    trevok::EnvironmentRecord* record = ChunkFileCache::Get(file);
    if (!record)
        return nullptr;
    VeShape* shape = trevok::LoadObjectFromChunks(*record, object, nullptr, nullptr, 1);
    if (!shape)
        return nullptr;
    shape->Hold();
    Shapes().Insert(NamePairKey::Hash(file, object), ShapeEntry{{std::string(file), std::string(object)}, shape});
    return shape;
}

void FreeAll()
{
    Hierarchies().Clear([](HierarchyEntry& e) { e.tree->ReleaseHold(); });
    Shapes().Clear([](ShapeEntry& e) { e.shape->ReleaseHold(); });
}

size_t Count()
{
    return Shapes().count;
}

} // namespace ShapeCache

namespace HierarchyCache {

// Sequence sets may be shared between nodes; resolving one twice gives the same ids.
void ResolveTreeSounds(Hierarchy& node, trevok::SequenceSoundSystem& sounds)
{
    if (node.sequences_)
        trevok::ResolveSequenceSounds(*node.sequences_, &sounds);
    for (Hierarchy* child : node.children_)
        ResolveTreeSounds(*child, sounds);
}

Hierarchy* Get(std::string_view file, std::string_view hierarchy, trevok::SequenceSoundSystem* sounds)
{
    if (HierarchyEntry* hit = FindPair(Hierarchies(), file, hierarchy)) {
        // The level sounds it was built with may be gone and their ids reused.
        if (sounds)
            ResolveTreeSounds(*hit->tree, *sounds);
        hit->tree->AddRef();
        return hit->tree;
    }
    trevok::EnvironmentRecord* record = ChunkFileCache::Get(file);
    if (!record)
        return nullptr;
    HierarchyPtr tree = trevok::LoadHierarchyFromChunks(hierarchy, *record, sounds);
    if (!tree)
        return nullptr;
    tree->AddHold();
    Hierarchy* raw = tree.release();
    Hierarchies().Insert(NamePairKey::Hash(file, hierarchy),
                         HierarchyEntry{{std::string(file), std::string(hierarchy)}, raw});
    return raw;
}

size_t Count()
{
    return Hierarchies().count;
}

} // namespace HierarchyCache

