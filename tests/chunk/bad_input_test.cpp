// Damaged chunk files load with the documented error code and a message, never a
// crash, a hang or an allocation sized by a bad number.
#include "chunk_test_support.h"

#include "chunk/chunk_file.h"
#include "chunk/huffman_coder.h"
#include "chunk/object_chunks.h"

#include <gtest/gtest.h>

using namespace trevok;
using namespace chunktest;

namespace {

// Writes v little-endian into the four bytes starting at `at` of a copy and returns it. For
// example, v = -12 becomes F4 FF FF FF. The caller must keep at + 4 within b, since operator[] is
// not checked.
std::vector<uint8_t> WithI32(std::vector<uint8_t> b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return b;
}

// Writes counts[i] at byte 16 + 4*i, so eleven counts fill bytes 16 through 59. In the compressed
// images used below, these bytes hold the code counts.
std::vector<uint8_t> WithCounts(std::vector<uint8_t> b, const std::vector<int32_t>& counts)
{
    for (size_t i = 0; i < counts.size(); ++i)
        b = WithI32(std::move(b), 16 + 4 * i, counts[i]);
    return b;
}

// Used only to cut an image short. A larger n would instead pad it with zero bytes.
std::vector<uint8_t> Truncated(std::vector<uint8_t> b, size_t n)
{
    b.resize(n);
    return b;
}

// RBOBJECT holding a child whose size field is given.
std::vector<uint8_t> ObjectWithChild(int32_t childSize, size_t childBytes = 16)
{
    // The child really occupies childBytes bytes (a 12-byte header plus childBytes - 12 zeros),
    // while its size field claims childSize. With the default 16, a claim of 17 runs one byte past
    // RBOBJECT. childBytes must be at least 12, or the size_t subtraction wraps.
    return PlainFile({MakeChunk("RBOBJECT", MakeChunk("ZZCHILD", std::vector<uint8_t>(childBytes - 12, 0), childSize))});
}

// OBINTDT chunks nested `depth` deep around one OBJNOTES, built front to back.
std::vector<uint8_t> Nested(int depth)
{
    // Sizes are computed in 64 bits before the cast, so a depth of several thousand cannot
    // overflow the int arithmetic.
    const int64_t inner = 16;
    // 12 for the root header, 12 per OBINTDT header and 16 for OBJNOTES. For depth 2 that is 12 +
    // 24 + 16 = 52.
    const int64_t total = 12 + 12 * int64_t{depth} + inner;
    Bytes b;
    b.Raw("VQNINFF2").I32(static_cast<int32_t>(total));
    for (int i = 0; i < depth; ++i)
        b.Id("OBINTDT").I32(static_cast<int32_t>(total - 12 - 12 * int64_t{i}));
    // OBJNOTES is a 12-byte header plus one word, matching the 16 reserved above.
    b.Id("OBJNOTES").I32(16).I32(1);
    return b.b;
}

std::vector<uint8_t> CompressedLights()
{
    // The compressed image that all of the compressed-header cases below damage.
    return HuffmanCoder::Compress(ReadBytes(FixturePath("lights.rif")));
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
    // This fragment must appear somewhere in the message. The loop below also requires the message
    // to begin with the file's name.
    const char* message; // a part of the message naming the fault
};

} // namespace

TEST(BadInput, EachDamageGivesItsLoadErrorAndMessage)
{
    auto objects = ReadBytes(FixturePath("objects.rif"));
    auto compressed = CompressedLights();
    // Offsets used here: a plain file's root size sits at byte 8, and its first child's size at 20
    // (12-byte root header plus the 8-byte identifier). A compressed image keeps the expanded
    // length at 12 and the code counts from 16. For VMDARRAY, the count 0x10000000 is 268435456.
    // Taking the 4-byte count from an 8-byte payload leaves the 4 bytes that the message names.
    const BadCase cases[] = {
        {"empty file", {}, kChunkReadFailed, "shorter than"},
        {"identifier cut short", Truncated(objects, 5), kChunkReadFailed, "shorter than"},
        {"size field cut short", Truncated(objects, 10), kChunkReadFailed, "header"},
        {"unknown identifier", Bytes().Raw("VQNINFF3").I32(12).b, kChunkBadData, "not a chunk file"},
        {"plain file truncated", Truncated(objects, objects.size() - 1), kChunkBadData, "differs from the file's length"},
        {"plain file one byte longer", [&] { auto b = objects; b.push_back(0); return b; }(), kChunkBadData,
         "differs"},
        {"root size negative", WithI32(objects, 8, -12), kChunkBadData, "differs"},
        {"child larger than the file", WithI32(objects, 20, 100000), kChunkBadData, "runs past"},
        {"child size zero", ObjectWithChild(0), kChunkBadData, "below 12"},
        {"child size negative", ObjectWithChild(-16), kChunkBadData, "below 12"},
        {"child size eleven", ObjectWithChild(11), kChunkBadData, "below 12"},
        {"last child one byte past its parent", ObjectWithChild(17), kChunkBadData, "runs past"},
        {"bytes left after the last child", PlainFile({MakeChunk("RBOBJECT", {1, 2, 3, 4, 5})}), kChunkBadData,
         "left over"},
        {"nesting too deep", Nested(kMaxChunkDepth + 5), kChunkBadData, "nested deeper"},
        {"count larger than its payload", PlainFile({MakeChunk("VMDARRAY", Bytes().I32(0x10000000).I32(1).b)}),
         kChunkBadData, "VMDARRAY: count 268435456 of 16-byte records does not fit the 4 bytes left of its payload"},
        {"negative count", PlainFile({MakeChunk("ALTLOCAT", Bytes().I32(0).I32(0).I32(-1).b)}), kChunkBadData,
         "ALTLOCAT: count -1 is negative"},
        {"second count huge after a good first",
         PlainFile({MakeChunk("OBANALLS", Bytes().I32(1).I32(0x7fffffff).I32(0).I32(0).I32(0).b)}), kChunkBadData,
         "OBANALLS: count 2147483647 of 36-byte records does not fit the 0 bytes left of its payload"},
        {"name without its NUL", PlainFile({MakeChunk("RBOBJECT", MakeChunk("OBJHEAD1", std::vector<uint8_t>(64, 'x')))}),
         kChunkBadData, "too short"},
        {"uv set with five pairs",
         PlainFile({MakeChunk("VQNSHAPE", MakeChunk("SHPUVCRD", Bytes().I32(1).I32(5).Add(std::vector<uint8_t>(40, 0)).b))}),
         kChunkBadData, "at most 4"},
        {"compressed header cut short", Truncated(compressed, 200), kChunkBadData, "header cut short"},
        {"compressed stream cut short", Truncated(compressed, compressed.size() - 8), kChunkBadData,
         "exceeds the file"},
        {"code counts do not add up", WithI32(compressed, 16 + 4 * 7, compressed[16 + 4 * 7] + 1), kChunkBadData, "add up"},
        {"negative code count", WithI32(compressed, 16, -1), kChunkBadData, "bad code count"},
        {"more codes than 11 bits hold", WithCounts(compressed, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}), kChunkBadData,
         "more codes"},
        {"expanded length beyond the stream", WithI32(compressed, 12, 0x7fffffff), kChunkBadData,
         "exceeds what the stream"},
        {"negative expanded length", WithI32(compressed, 12, -5), kChunkBadData, "negative"},
        {"expanded image shorter than a header", HuffmanCoder::Compress(std::vector<uint8_t>{'V', 'Q'}),
         kChunkBadData, "shorter than its 12-byte header"},
    };
    for (const auto& c : cases) {
        auto file = ChunkFile::FromFileImage(c.bytes, "bad.rif");
        EXPECT_EQ(file->ErrorCode(), c.code) << c.name;
        EXPECT_NE(file->ErrorMessage().find(c.message), std::string::npos)
            << c.name << ": " << file->ErrorMessage();
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the name passed to FromFileImage.
        EXPECT_EQ(file->ErrorMessage().rfind("bad.rif", 0), 0u) << c.name << ": " << file->ErrorMessage();
    }
}

TEST(BadInput, MissingFileIsAReadFailure)
{
    auto file = ChunkFile::Open("/nonexistent/folder/none.rif");
    EXPECT_EQ(file->ErrorCode(), kChunkReadFailed);
    // A path that cannot be opened gives kChunkReadFailed rather than kChunkBadData, and the
    // message still names the file.
    EXPECT_NE(file->ErrorMessage().find("none.rif"), std::string::npos);
}

TEST(BadInput, ChildrenBeforeTheFaultStayAndTheMessageGivesTheOffset)
{
    auto image = PlainFile({MakeChunk("RIFVERIN", Bytes().I32(2).b),
                            MakeChunk("RBOBJECT", [] {
                                auto b = MakeChunk("OBINTDT");
                                // Its size field says 17 while only 16 bytes follow, so ZZBROKEN
                                // runs past its parent. The chunks read before it must survive in
                                // the tree.
                                auto bad = MakeChunk("ZZBROKEN", std::vector<uint8_t>(4, 0), 17);
                                b.insert(b.end(), bad.begin(), bad.end());
                                return b;
                            }())});
    auto file = ChunkFile::FromFileImage(image, "partial.rif");
    EXPECT_EQ(file->ErrorCode(), kChunkBadData);
    EXPECT_TRUE(file->FindChild("RIFVERIN"));
    auto* object = file->FindChildAs<ObjectChunk>("RBOBJECT");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->FindChild("OBINTDT"));
    // ZZBROKEN starts at 12 (root header) + 16 (RIFVERIN) + 12 (RBOBJECT header) + 12 (OBINTDT).
    EXPECT_NE(file->ErrorMessage().find("offset 52"), std::string::npos) << file->ErrorMessage();
    EXPECT_NE(file->ErrorMessage().find("ZZBROKEN"), std::string::npos) << file->ErrorMessage();
}

// Compressed files built to expand into far more than they hold: the loader
// refuses each from its first bytes, or as soon as the expanded tree goes
// wrong, naming the file and the fault; read from memory, the same.
TEST(BadInput, ExpansionBombsAreRefusedEarly)
{
    const auto dir = TempDir("bombs");
    for (const auto& bomb : chunkbytes::ExpansionBombs()) {
        SCOPED_TRACE(bomb.file);
        const auto path = dir / bomb.file;
        // Each bomb is written to disk, so Open reads it from a file.
        chunkbytes::WriteExpansionBomb(path, bomb.start, bomb.expandedLength, bomb.fileSize);
        auto file = ChunkFile::Open(path);
        EXPECT_EQ(file->ErrorCode(), kChunkBadData);
        // The message must begin with the full path, followed by ": compressed data damaged: ".
        // The reason may follow anywhere after that.
        EXPECT_EQ(file->ErrorMessage().rfind(path.string() + ": compressed data damaged: ", 0), 0u)
            << file->ErrorMessage();
        EXPECT_NE(file->ErrorMessage().find(bomb.reason), std::string::npos) << file->ErrorMessage();
        // Only bombs whose file is at most 16 MiB (16 << 20 = 16777216 bytes) plus the compressed
        // header are also read into memory and loaded from the image.
        if (bomb.fileSize <= (uint64_t{16} << 20) + kCompressedHeaderSize) {
            auto image = ChunkFile::FromFileImage(ReadBytes(path), "bomb.rif");
            EXPECT_EQ(image->ErrorCode(), kChunkBadData);
            EXPECT_NE(image->ErrorMessage().find(bomb.reason), std::string::npos) << image->ErrorMessage();
        }
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
}

// The size field inside a compressed file's expanded image is not checked:
// the compressed header's expanded length is the image's length. Stored files
// whose inner field disagrees load as the plain file would, while a plain
// file with the same field is refused.
TEST(BadInput, CompressedFilesLoadWhateverTheirInnerSizeSays)
{
    const auto objects = ReadBytes(FixturePath("objects.rif"));
    const int32_t length = static_cast<int32_t>(objects.size());
    const struct {
        const char* name;
        int32_t innerSize;
    } cases[] = {
        {"a thousand bytes more", length + 1000},
        {"one byte less", length - 1},
        {"zero", 0},
        {"negative", -12},
        {"largest", 0x7fffffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the root size word at byte 8 changes, so this copy is a plain file whose size field
        // is wrong.
        const auto plain = WithI32(objects, 8, c.innerSize);
        // Loaded plain, the wrong size field is refused.
        EXPECT_EQ(ChunkFile::FromFileImage(plain, "plain.rif")->ErrorCode(), kChunkBadData);
        auto file = ChunkFile::FromFileImage(HuffmanCoder::Compress(plain), "inner.rif");
        ASSERT_EQ(file->ErrorCode(), kChunkOk) << file->ErrorMessage();
        EXPECT_TRUE(file->WasCompressed());
        // The comparison is with the untouched objects, not with plain. So the image read back
        // from the compressed copy carries the correct size field again.
        EXPECT_EQ(file->PlainImage(), objects);
    }
    // Compressed by the fixture's own coder, opened from its file.
    auto file = ChunkFile::Open(FixturePath("lights_compressed_inner_size.rif"));
    ASSERT_EQ(file->ErrorCode(), kChunkOk) << file->ErrorMessage();
    EXPECT_EQ(file->PlainImage(), ReadBytes(FixturePath("lights.rif")));
}

// A file nested far deeper than the limit: no stack exhaustion.
TEST(BadInput, HostileNestingIsRefusedWithoutRecursingIntoIt)
{
    // Nested(5000) comes to 12 + 60000 + 16 = 60028 bytes.
    auto image = Nested(5000); // far past the depth limit, cheap to build
    auto file = ChunkFile::FromFileImage(image);
    EXPECT_EQ(file->ErrorCode(), kChunkBadData);
}

TEST(BadInput, NestingUpToTheLimitLoads)
{
    // One level under the limit loads and rebuilds byte for byte. The limit itself, on the next
    // line, is refused, which pins the boundary exactly.
    auto file = ChunkFile::FromFileImage(Nested(kMaxChunkDepth - 1));
    EXPECT_EQ(file->ErrorCode(), kChunkOk) << file->ErrorMessage();
    EXPECT_EQ(file->PlainImage(), Nested(kMaxChunkDepth - 1));
    EXPECT_EQ(ChunkFile::FromFileImage(Nested(kMaxChunkDepth))->ErrorCode(), kChunkBadData);
}

// Table indices and shape numbers come from the file: huge or negative ones must
// neither size an allocation nor index out of bounds.
TEST(BadInput, HugeOrNegativeIndicesAllocateNothing)
{
    auto objhead = [](int32_t tableIndex, int32_t shapeNumber) {
        // The OBJHEAD1 payload: a zero word, 16 zero bytes, seven zero words, then the table
        // index, a zero word and the shape number. It ends with the name "o" NUL-padded to four
        // bytes, so the name has its terminator.
        Bytes b;
        b.I32(0).Raw(std::string(16, '\0'));
        for (int i = 0; i < 7; ++i)
            b.I32(0);
        b.I32(tableIndex).I32(0).I32(shapeNumber).Raw(std::string("o\0\0\0", 4));
        return MakeChunk("RBOBJECT", MakeChunk("OBJHEAD1", b.b));
    };
    auto shape = [](int32_t id) {
        Bytes b;
        // The SHPHEAD1 payload: a zero word, 16 zero bytes, the shape id, then ten zero words.
        b.I32(0).Raw(std::string(16, '\0')).I32(id);
        for (int i = 0; i < 10; ++i)
            b.I32(0);
        b.I32(0); // no object names
        return MakeChunk("VQNSHAPE", MakeChunk("SHPHEAD1", b.b));
    };
    struct Case {
        const char* name;
        int32_t tableIndex, shapeNumber, shapeId;
        bool linked;
    } cases[] = {
        {"largest numbers", 0x7fffffff, 0x7ffffffe, 0x7ffffffe, true},
        {"negative numbers", -7, -5, -5, false},
        {"ordinary", 3, 9, 9, true},
    };
    for (const auto& c : cases) {
        // Called before every load so that each case starts from the same shape numbering,
        // whatever the earlier cases left behind.
        ResetShapeNumbersForTesting();
        auto file = ChunkFile::FromFileImage(PlainFile({shape(c.shapeId), objhead(c.tableIndex, c.shapeNumber)}));
        ASSERT_EQ(file->ErrorCode(), kChunkOk) << c.name;
        std::vector<ObjectChunk*> objects;
        file->GetObjects(objects);
        ASSERT_EQ(objects.size(), 1u) << c.name;
        // The largest numbers still link an object to its shape, while negative ones leave it
        // unlinked.
        EXPECT_EQ(objects[0]->GetShape() != nullptr, c.linked) << c.name;
        // Only the ordinary index finds its object. A huge or negative index must return null
        // rather than index out of bounds.
        EXPECT_EQ(file->GetObjectByIndex(c.tableIndex), c.name == std::string("ordinary") ? objects[0] : nullptr)
            << c.name;
        // At most 4 objects, so a table index of 0x7fffffff did not size the object table.
        EXPECT_LE(file->ObjectCount(), 4) << c.name;
    }
}
