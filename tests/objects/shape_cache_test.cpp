// The model caches over a small chunk file written to a scratch folder.
#include <gtest/gtest.h>

#include "Veapi/hierarchy.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve_shape.h"
#include "chunk/chunk_families.h"
#include "chunk/hierarchy_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"
#include "objects/level_shapes.h"
#include "objects/shape_cache.h"
#include "world/map_build.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace trevok;

namespace {

// Builds the one-polygon test shape: points at the origin, at 100 along x and at 100 along y, one
// polygon over indices 0, 1 and 2, and every normal along +z. The maximum corner (100, 100, 0)
// bounds all three points, and the counts 3 and 1 agree with the vectors.
ShapeData Triangle()
{
    ShapeData d;
    d.points_ = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    d.vertexNormals_.assign(3, {0, 0, 1});
    ShapePolygon p;
    p.type_ = 0;
    p.vertexCount_ = 3;
    p.vertices_[0] = 0, p.vertices_[1] = 1, p.vertices_[2] = 2;
    d.polygons_ = {p};
    d.polygonNormals_ = {{0, 0, 1}};
    d.pointCount_ = 3, d.polygonCount_ = 1;
    d.maxCorner_ = {100, 100, 0};
    return d;
}

// A model file with the object "Crate" and the hierarchy "Robot" showing it.
std::vector<uint8_t> ModelImage()
{
    EnsureChunkFamiliesRegistered();
    auto file = ChunkFile::CreateEmpty();
    ChunkFile* root = file.get();
    // Each chunk takes its parent as its first argument. The shape and object chunks go under the
    // root, and the name chunk and a nested hierarchy chunk go under the model. The data chunk
    // naming "Crate" goes under that nested chunk, which gives "Robot" one node showing the
    // object.
    auto* shape = new ShapeChunk(root, Triangle());
    shape->SetName("Crate");
    ObjectHeader h;
    h.name_ = "Crate";
    h.orientation_[3] = 1;
    (new ObjectChunk(root, h))->LinkShape(shape);
    auto* model = new HierarchyChunk(root);
    new HierarchyNameChunk(model, "Robot");
    new HierarchyDataChunk(new HierarchyChunk(model), "Crate");
    // BeforeSave runs before the image is taken, and PlainImage then returns the bytes the fixture
    // writes to Models.rif.
    file->BeforeSave();
    return file->PlainImage();
}

// Each test gets a scratch folder holding Models.rif and a chunk file cache whose folder source
// points at it. TearDown frees the shape cache before the chunk file cache, unhooks the folder
// source, and only then deletes the folder.
class ShapeCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TextureManager::Clear();
        // The process id in the folder name keeps test processes that run at once from sharing one
        // folder.
        dir_ = fs::temp_directory_path() / ("shape-cache-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const auto image = ModelImage();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any test reads it.
        std::ofstream(dir_ / "Models.rif", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // The lambda captures this and returns dir_, so TearDown unhooks it before the fixture
        // goes away.
        ChunkFileCache::SetFolderSource([this] { return std::optional<fs::path>(dir_); });
    }
    void TearDown() override
    {
        ShapeCache::FreeAll();
        ChunkFileCache::FreeAll();
        ChunkFileCache::SetFolderSource(nullptr);
        TextureManager::Clear();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(ShapeCacheTest, NameHashesFoldCaseAsDocumented)
{
    // For one-letter names, FileNameHash lowercases and sums: 'a' + 'b' = 97 + 98 = 195, and 195 &
    // 63 = 3. NamePairKey::Hash xors the lowercased file letter with the uppercased object letter,
    // 97 ^ 66 = 35, and keeps the low six bits.
    EXPECT_EQ(FileNameHash("AB"), (uint32_t('a') + 'b') & 63);
    EXPECT_EQ(NamePairKey::Hash("a", "b"), (uint32_t('a') ^ uint32_t('B')) & 63);
    EXPECT_EQ(NamePairKey::Hash("MODELS.RIF", "crate"), NamePairKey::Hash("models.rif", "CRATE"));
}

// The rows run in order against one cache, so each expected count includes every earlier row. The
// second row hits the pair filed by the first, and the last two rows each file one more chunk file
// entry although they find nothing.
TEST_F(ShapeCacheTest, RequestsShareOneShapePerPairIgnoringCase)
{
    struct Case {
        const char* file;
        const char* object;
        bool found;
        int32_t uses;  // of the shared shape after the request
        size_t shapes, files;
    } cases[] = {
        {"Models.rif", "Crate", true, 1, 1, 1},
        {"MODELS.RIF", "crate", true, 2, 1, 1},  // same shape, one more use
        {"models.rif", "missing", false, 2, 1, 1},  // file stays loaded, nothing filed
        {"absent.rif", "Crate", false, 2, 1, 2},  // a failed load stays filed, empty
        {"..\\Models.rif", "Crate", false, 2, 1, 3},  // never outside the folder
    };
    // first takes the shape of the first row, and the ASSERT below stops the loop if that row
    // failed, since every later check reads through it.
    VeShape* first = nullptr;
    for (const Case& c : cases) {
        VeShape* s = ShapeCache::Get(c.file, c.object);
        EXPECT_EQ(s != nullptr, c.found) << c.file << " " << c.object;
        if (!first)
            first = s;
        if (s) {
            EXPECT_EQ(s, first) << c.file << " " << c.object;
        }
        ASSERT_TRUE(first);
        EXPECT_EQ(first->UseCount(), c.uses) << c.file << " " << c.object;
        // The hold count stays at 1 through all rows, while the use count rises only on a
        // successful request.
        EXPECT_EQ(first->HoldCount(), 1);
        EXPECT_EQ(ShapeCache::Count(), c.shapes);
        EXPECT_EQ(ChunkFileCache::Count(), c.files);
    }
    // Looks a file up in the chunk file table by name alone, with a null record in the probe key.
    // It returns the filed entry, or null when nothing was filed; the mixed-case names below show
    // the lookup ignores case.
    const auto filed = [](const char* file) {
        ChunkFileCache::Table::ChainNode* node = ChunkFileCache::Find(ChunkFileCacheEntry{file, nullptr});
        return node ? node->element : nullptr;
    };
    ASSERT_NE(filed("models.RIF"), nullptr);
    EXPECT_NE(filed("models.RIF")->record, nullptr);
    ASSERT_NE(filed("ABSENT.rif"), nullptr);
    EXPECT_EQ(filed("ABSENT.rif")->record, nullptr);
    EXPECT_EQ(filed("never.rif"), nullptr);
    // One Release for each of the two successful requests.
    first->Release();
    first->Release();
}

// Requests made after the chunk files are freed and the model file is deleted are answered from
// the shape and hierarchy caches alone, as the file count staying at zero shows.
TEST_F(ShapeCacheTest, CachedPairsAnswerAfterTheFilesAreFreedAndGone)
{
    VeShape* shape = ShapeCache::Get("Models.rif", "Crate");
    Hierarchy* tree = HierarchyCache::Get("Models.rif", "Robot");
    ASSERT_TRUE(shape);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->holdCount_, 1);
    ChunkFileCache::FreeAll();
    EXPECT_EQ(ChunkFileCache::Count(), 0u);
    fs::remove(dir_ / "Models.rif");

    EXPECT_EQ(ShapeCache::Get("models.rif", "CRATE"), shape);
    EXPECT_EQ(HierarchyCache::Get("MODELS.rif", "robot"), tree);
    // Each use count of 2 is the first and the second Get of that pair; the loop below gives both
    // back.
    EXPECT_EQ(shape->UseCount(), 2);
    EXPECT_EQ(tree->useCount_, 2);
    EXPECT_EQ(ChunkFileCache::Count(), 0u);  // the file was never asked for
    // An uncached pair of the removed file now finds nothing.
    EXPECT_EQ(HierarchyCache::Get("Models.rif", "Other"), nullptr);
    for (int i = 0; i < 2; ++i) {
        shape->Release();
        tree->Release();
    }
}

TEST_F(ShapeCacheTest, ListHierarchiesReplacesTheListAndLoadsOnDemand)
{
    // Two null entries go in first, so the single-entry result shows that the list is replaced
    // rather than appended to.
    std::vector<const std::string*> list{nullptr, nullptr};
    ChunkFileCache::ListHierarchies("MODELS.RIF", list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(*list[0], "Robot");
    // An absent file empties the list instead of leaving the earlier "Robot" entry.
    ChunkFileCache::ListHierarchies("absent.rif", list);
    EXPECT_TRUE(list.empty());
}

} // namespace

namespace {

TEST_F(ShapeCacheTest, LevelShapeRequestsShareTheCachedModels)
{
    LevelServices services;
    // After UseModelCaches the services' shape requests go through ShapeCache and HierarchyCache,
    // which is why the counts below are those caches' counts.
    UseModelCaches(services);
    {
        // The refs live only inside this block; leaving it gives their uses back before the cache
        // is asked again.
        script::ShapeRef a = services.CachedShape("Models.rif", "Crate");
        script::ShapeRef b = services.CachedShape("MODELS.RIF", "crate");
        script::ShapeRef tree = services.HierarchyShape("models.rif", "ROBOT", std::nullopt, std::nullopt);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.shape, b.shape);
        EXPECT_TRUE(tree);
        EXPECT_EQ(ShapeCache::Count(), 1u);
        EXPECT_EQ(HierarchyCache::Count(), 1u);
        EXPECT_EQ(ChunkFileCache::Count(), 1u);  // the file was read once
        // A use count of 2 is one use for each ref, a and b; the cache's hold is counted apart.
        EXPECT_EQ(static_cast<VeShape*>(a.shape.get())->UseCount(), 2);
        EXPECT_FALSE(services.CachedShape("Models.rif", "missing"));
    }
    // The records gave their uses back; the cache still holds the shape.
    VeShape* again = ShapeCache::Get("models.rif", "crate");
    ASSERT_TRUE(again);
    // Only this Get's use remains, since the refs have released theirs.
    EXPECT_EQ(again->UseCount(), 1);
    EXPECT_EQ(again->HoldCount(), 1);
    again->Release();
}

} // namespace
