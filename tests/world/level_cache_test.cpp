// The level cache: a written cache reads back as the same tree and polygons;
// any damage, another time stamp or another vertex limit is a miss; the
// cache never lands on the level file or its script and is never half
// written.
#include "world/level_cache.h"

#include "Veapi/bounding_box.h"
#include "Veapi/mesh_data.h"
#include "Veapi/shape_builder.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A node with one textured sub-mesh of `vertices` vertices.
ShapeInstance* TexturedNode(const char* texture, uint32_t vertices, float at)
{
    // The shape spans one unit along x from `at`, so nodes built at 0 and 1 lie side by side
    // inside the root's box, which runs from 0 to 2.
    auto* shape = new VeShape;
    shape->min_ = {at, 0, 0};
    shape->max_ = {at + 1, 1, 1};
    SubMesh* m = shape->AddSubMesh(vertices, vertices, VeShape::kPrimitiveFormat, false);
    // The bytes follow a pattern seeded by the vertex count, so two sub-meshes of different sizes
    // never hold the same bytes; with 3 vertices, byte 1 is 1 * 7 + 3 = 10.
    for (size_t i = 0; i < m->vertices.size(); ++i)
        m->vertices[i] = static_cast<uint8_t>(i * 7 + vertices);
    // The indices run backwards, e.g. 2, 1, 0 for three vertices, so each one stays below the
    // vertex count and a reader that reordered them would show.
    for (uint32_t i = 0; i < vertices; ++i)
        m->indices[i] = static_cast<uint16_t>(vertices - 1 - i);
    // The shape adds the texture for itself before the lookup's own use is given back with Unuse.
    TextureEntry* t = TextureManager::Find(texture);
    shape->AddTexture(t);
    TextureManager::Unuse(t);
    m->texture = t;
    // Once the node is made from the shape, the test's reference to the shape is released.
    ShapeInstance* node = ShapeInstance::FromShape(shape, true);
    shape->Release();
    return node;
}

// A root without a shape and two textured children, as a cut level is.
std::unique_ptr<ShapeInstance> CutTree()
{
    auto root = std::make_unique<ShapeInstance>();
    // The root's box spans both children along x, from 0 to 2.
    root->box_ = std::make_unique<BoundingBox>(0.f, 0.f, 0.f, 2.f, 1.f, 1.f);
    root->AppendChild(TexturedNode("floor.bmp", 3, 0));
    root->AppendChild(TexturedNode("wall.bmp", 6, 1));
    return root;
}

CollisionSource Polygons()
{
    CollisionSource c;
    // Four corners of a unit square at y = 0; the triangle uses the first three and the quad all
    // four, and their flags 5 and 9 differ so a swap between them shows.
    c.points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    GeometryTriangle t;
    t.corners[0] = 0, t.corners[1] = 1, t.corners[2] = 2;
    t.normal = {0, -1, 0};
    t.flags = 5;
    GeometryQuad q;
    q.corners[0] = 0, q.corners[1] = 1, q.corners[2] = 2, q.corners[3] = 3;
    q.normal = {0, -1, 0};
    q.flags = 9;
    c.triangles = {t};
    c.quads = {q};
    return c;
}

// The file time has its top bit set, so it matches only if all 64 bits come back; 700 is the
// vertex limit the cache is keyed on.
const LevelCacheKey kKey{0x8000'0000'1234'5678ull, 700, ShapeBuild::kMergeTrianglePairs};
const Vec3 kVector{1, 2, 3};

void ExpectSameNode(ShapeInstance& a, ShapeInstance& b)
{
    // Only shape presence, the x and y of two box corners, sub-mesh bytes and texture names are
    // compared, then the children recursively.
    ASSERT_EQ(a.slots_[0] != nullptr, b.slots_[0] != nullptr);
    ASSERT_TRUE(a.box_ && b.box_);
    for (int c : {0, 5}) {
        EXPECT_EQ(a.box_->Corner(c).x, b.box_->Corner(c).x);
        EXPECT_EQ(a.box_->Corner(c).y, b.box_->Corner(c).y);
    }
    if (a.slots_[0]) {
        auto& ma = a.slots_[0]->SubMeshes();
        auto& mb = b.slots_[0]->SubMeshes();
        ASSERT_EQ(ma.Count(), mb.Count());
        // The iterator over b's sub-meshes moves in step with a's loop; the counts are checked
        // first, so it never runs past the end.
        auto ib = mb.begin();
        for (SubMesh* x : ma) {
            SubMesh* y = *ib;
            ++ib;
            EXPECT_EQ(x->format, y->format);
            EXPECT_EQ(x->vertices, y->vertices);
            EXPECT_EQ(x->indices, y->indices);
            EXPECT_EQ(x->texture->Name(), y->texture->Name());
        }
    }
    ASSERT_EQ(a.children_.Count(), b.children_.Count());
    auto cb = b.children_.begin();
    for (ShapeInstance* child : a.children_) {
        ExpectSameNode(*child, **cb);
        ++cb;
    }
}

TEST(LevelCacheTest, RoundTripKeepsTreeAndPolygonsInBothForms)
{
    auto tree = CutTree();
    const CollisionSource polygons = Polygons();
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        const auto image = LevelCache::Encode(kKey, kVector, *tree, polygons, compress);
        float marker;
        // Bytes 8 to 11 of the image, read as a float, are FLT_MAX only in the compressed form.
        std::memcpy(&marker, image.data() + 8, 4);
        EXPECT_EQ(marker == FLT_MAX, compress);  // the marker says what follows
        std::string why;
        auto content = LevelCache::Decode(image, kKey, &why);
        ASSERT_TRUE(content) << why;
        EXPECT_EQ(content->vector.z, 3);
        ExpectSameNode(*tree, *content->tree);
        ASSERT_EQ(content->collision.points.size(), 4u);
        ASSERT_EQ(content->collision.quads.size(), 1u);
        EXPECT_EQ(content->collision.quads[0].corners[3], 3);
        EXPECT_EQ(content->collision.triangles[0].flags, 5);
    }
}

TEST(LevelCacheTest, OneNodeRecordHasItsDocumentedSize)
{
    std::unique_ptr<ShapeInstance> node(TexturedNode("abcd", 5, 0));
    std::vector<uint8_t> bytes;
    trevok::ByteWriter w(bytes);
    Shape::WriteMeshData(w, *node);
    // A five-vertex node comes to 36 + 16 + 5 + 160 + 10 = 227 bytes: 32 bytes per vertex and 2
    // per 16-bit index.
    EXPECT_EQ(bytes.size(), 36u + 16 + (4 + 1) + 32 * 5 + 2 * 5);

    ShapeInstance empty;
    empty.box_ = std::make_unique<BoundingBox>(0.f, 0.f, 0.f, 1.f, 1.f, 1.f);
    bytes.clear();
    Shape::WriteMeshData(w, empty);
    // A node with no shape and no children is only its six bounding floats and two 32-bit counts:
    // 24 + 8 = 32 bytes.
    EXPECT_EQ(bytes.size(), 32u);
}

TEST(LevelCacheTest, DamagedOrForeignCachesAreMisses)
{
    auto tree = CutTree();
    const auto good = LevelCache::Encode(kKey, kVector, *tree, Polygons());
    const auto plain = LevelCache::Encode(kKey, kVector, *tree, Polygons(), false);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        LevelCacheKey key;
        bool sameContentAllowed = false;  // a flip in the stream's padding changes nothing
    };
    std::vector<Case> cases = {
        {"empty", {}, kKey},
        {"header only", {good.begin(), good.begin() + 20}, kKey},
        {"stale time", good, {kKey.fileTime + 1, kKey.vertexLimit, kKey.buildOptions}},
        {"other vertex limit", good, {kKey.fileTime, 701, kKey.buildOptions}},
        {"plain, other vertex limit", plain, {kKey.fileTime, 701, kKey.buildOptions}},
        {"other build options", good, {kKey.fileTime, kKey.vertexLimit, 0}},
        {"plain, other build options", plain, {kKey.fileTime, kKey.vertexLimit, 0}},
    };
    // The cut at 21 leaves one byte past the 20-byte header case, so the reader must also refuse a
    // body that has only just begun.
    for (size_t cut : {good.size() - 1, good.size() / 2, size_t(21)})
        cases.push_back({"truncated", {good.begin(), good.begin() + static_cast<long>(cut)}, kKey});
    for (size_t cut : {plain.size() - 1, plain.size() - 5, plain.size() / 2})
        cases.push_back({"plain truncated", {plain.begin(), plain.begin() + static_cast<long>(cut)}, kKey});
    for (const auto* source : {&good, &plain})
        for (size_t at : {size_t(3), size_t(9), size_t(16), size_t(24), source->size() / 2, source->size() - 1}) {
            auto flipped = *source;
            flipped[at] ^= 0x10;
            cases.push_back({source == &good ? "bit flipped" : "plain bit flipped", flipped, kKey, true});
        }
    // A single trailing zero byte must also be a miss, so the reader must see the stream end
    // exactly where the image does.
    auto longer = plain;
    longer.push_back(0);
    cases.push_back({"bytes past the end", longer, kKey});

    for (const Case& c : cases) {
        std::string why;
        auto content = LevelCache::Decode(c.image, c.key, &why);
        // A flip may land where it changes nothing; then the decoded content, written again in
        // plain form, must equal the original plain image byte for byte.
        if (content && c.sameContentAllowed) {
            EXPECT_EQ(LevelCache::Encode(kKey, content->vector, *content->tree, content->collision, false), plain)
                << c.name << ": damage read as another level";
            continue;
        }
        // Every other case must fail and say why.
        EXPECT_FALSE(content) << c.name << " of " << c.image.size();
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(LevelCacheTest, MeshReaderRefusesImpossibleCounts)
{
    struct Case {
        const char* name;
        std::function<void(trevok::ByteWriter&)> write;
    };
    // Six zero floats, the 24 bytes of a node's bounds, open each hand-written node.
    const auto bounds = [](trevok::ByteWriter& w) {
        for (int i = 0; i < 6; ++i)
            w.F32(0);
    };
    // Each case writes a record that looks real but claims more than it holds or breaks a rule,
    // e.g. 1000 children with no bytes after them, a shape flag of 2, or a name with no closing
    // zero.
    const Case cases[] = {
        {"child count past the image", [&](trevok::ByteWriter& w) { bounds(w); w.U32(0); w.U32(1000); }},
        {"shape flag 2", [&](trevok::ByteWriter& w) { bounds(w); w.U32(2); w.U32(0); }},
        {"sub-mesh count past the image", [&](trevok::ByteWriter& w) { bounds(w); w.U32(1); w.U32(0); w.U32(99); }},
        {"name without zero",
         [&](trevok::ByteWriter& w) {
             bounds(w); w.U32(1); w.U32(0); w.U32(1);
             w.U32(0); w.U32(0); w.U32(0x112); w.U32(2); w.U8('a'); w.U8('b');
         }},
        {"index past vertices",
         [&](trevok::ByteWriter& w) {
             bounds(w); w.U32(1); w.U32(0); w.U32(1);
             // One 32-byte vertex and one index of 1, which points past the only vertex, index 0.
             w.U32(1); w.U32(1); w.U32(0x112); w.U32(1); w.U8(0); w.Zeros(32); w.U16(1);
         }},
        {"nesting past the limit",
         [&](trevok::ByteWriter& w) {
             // Each of these kMaxDepth + 2 nodes claims one child, so the chain runs deeper than
             // the reader's limit before the last node closes it.
             for (int d = 0; d <= MeshData::kMaxDepth + 1; ++d) { bounds(w); w.U32(0); w.U32(1); }
             bounds(w); w.U32(0); w.U32(0);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        trevok::ByteWriter w(bytes);
        c.write(w);
        trevok::ByteReader in(bytes);
        std::string error;
        // The reader must return no tree and fill in an error.
        EXPECT_EQ(MeshData::ReadMeshData(in, &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(LevelCacheTest, CachePathNeverNamesItsSources)
{
    struct Case {
        const char* level;
        const char* script;
        const char* cache;
    };
    // The cache takes the level's name with ".cut" in place of its extension; where that name
    // would equal the level or script, ignoring case, ".cut" is added instead, as "rifs/x.map"
    // with script "rifs/X.CUT" gives "rifs/x.cut.cut".
    const Case cases[] = {
        {"rifs/level.rif", "", "rifs/level.cut"},
        {"rifs/a", "", "rifs/a.cut"},
        {"rifs/LEVEL.CUT", "", "rifs/LEVEL.cut.cut"},
        {"rifs/levelmap", "rifs/levelmap.cut", "rifs/levelmap.cut.cut"},
        {"rifs/x.map", "rifs/X.CUT", "rifs/x.cut.cut"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelCache::PathFor(c.level, c.script), fs::path(c.cache)) << c.level;
}

TEST(LevelCacheTest, FileTimeCountsFrom1601)
{
    const fs::path file = fs::temp_directory_path() / ("level_cache_time_" + std::to_string(::getpid()));
    { std::ofstream(file) << "x"; }
    // 2020-01-01 00:00:00 UTC.
    const auto at = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}});
    fs::last_write_time(file, at);
    // The value counts 100-nanosecond ticks: (11644473600 + 1577836800) seconds × 10^7 =
    // 132223104000000000.
    EXPECT_EQ(LevelCache::FileTime(file), 132223104000000000ull);
    fs::remove(file);
    // A file that no longer exists gives a time of 0.
    EXPECT_EQ(LevelCache::FileTime(file), 0u);
}

TEST(LevelCacheTest, WriteReplacesWholeAndLeavesNoTemporary)
{
    const fs::path dir = fs::temp_directory_path() / ("level_cache_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path cache = dir / "level.cut";
    { std::ofstream(cache) << "old"; }
    auto tree = CutTree();
    const auto image = LevelCache::Encode(kKey, kVector, *tree, Polygons());
    // The write lands over a file already there, leaves no ".tmp" beside it, and reads back under
    // the same key.
    ASSERT_TRUE(LevelCache::Write(cache, image));
    EXPECT_FALSE(fs::exists(dir / "level.cut.tmp"));
    EXPECT_TRUE(LevelCache::Read(cache, kKey));
    // A folder that is not there fails and creates nothing.
    EXPECT_FALSE(LevelCache::Write(dir / "missing" / "level.cut", image));
    EXPECT_FALSE(LevelCache::Read(dir / "missing" / "level.cut", kKey));
    fs::remove_all(dir);
}

} // namespace

namespace {

// A cache laid out by hand from the documented layout, not by the writer;
// the same cache laid out before the format number and build options were
// stored is a miss, whatever it holds.
TEST(LevelCacheTest, HandMadePlainCacheReads)
{
    const fs::path folder = fs::path(TREVOK_FIXTURES_DIR) / "world" / "level_cache";
    const fs::path file = folder / "plain_700.cut";
    std::string why;
    // A cache from before the format number was stored is refused with this exact reason.
    EXPECT_FALSE(LevelCache::Read(folder / "earlier_format_700.cut", kKey, &why));
    EXPECT_EQ(why, "cache written in another format");
    auto content = LevelCache::Read(file, kKey, &why);
    ASSERT_TRUE(content) << why;
    EXPECT_EQ(content->vector.y, 2);
    ASSERT_TRUE(content->tree->slots_[0]);
    SubMesh* mesh = *content->tree->slots_[0]->SubMeshes().begin();
    EXPECT_EQ(mesh->texture->Name(), "floor.bmp");
    // Three vertices of 32 bytes make 96; the last byte, 95, holds 95 in the hand-made file.
    EXPECT_EQ(mesh->vertices[95], 95);
    EXPECT_EQ(mesh->indices, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(content->collision.triangles.size(), 1u);
    EXPECT_EQ(content->collision.triangles[0].flags, 4);
    // A cache read with another vertex limit or other build options is a miss; for the build
    // options the reason is given.
    EXPECT_FALSE(LevelCache::Read(file, {kKey.fileTime, 4096, kKey.buildOptions}));
    EXPECT_FALSE(LevelCache::Read(file, {kKey.fileTime, 700, 0}, &why));
    EXPECT_EQ(why, "cache cut with other build options");
}

} // namespace
