/*
 * Serialises a cut level (placement vector, mesh tree, collision points, triangles and quads) into
 * one byte image and reads it back, refusing anything that does not match the caller's key
 * exactly. Encode builds the payload and prefixes an 8-byte file time and a 12-byte slot that
 * holds either three marker floats or the vector itself. It then appends a CRC over the header and
 * the plain body, and can Huffman-compress the body. Write stores the image through a temporary
 * file and a rename. Read loads a whole file for Decode, which undoes each step in reverse and
 * reports the first mismatch through Miss.
 */
#include "world/level_cache.h"

#include "Veapi/mesh_data.h"
#include "Veapi/ve_object.h"
#include "platform/byte_cursor.h"
#include "chunk/huffman_coder.h"

#include <array>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// When the body is compressed, three of these fill the 12 header bytes after the time stamp;
// Decode takes exactly three of them as the compressed flag.
constexpr float kMarker = FLT_MAX;
// A collision record: corners, normal, value.
constexpr size_t kTriangleBytes = 3 * 4 + 12 + 4;
// A triangle record is 28 bytes and a quad record 32: four-byte corners, a 12-byte normal and a
// four-byte flags word. Decode divides the remaining bytes by these sizes to bound the counts
// before it resizes anything.
constexpr size_t kQuadBytes = 4 * 4 + 12 + 4;

// Lowercases ASCII letters only, so PathFor's comparison ignores the case of A to Z and leaves
// every other byte unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every failed check in Decode and Read returns through here, so `why`, when given, names the
// first check that failed.
std::optional<LevelCacheContent> Miss(std::string* why, const char* what)
{
    if (why)
        *why = what;
    return std::nullopt;
}

} // namespace

// The special members are defaulted here rather than in the header, where ShapeInstance is only
// declared, because the unique_ptr member needs the complete type to delete it.
LevelCacheContent::LevelCacheContent() = default;
LevelCacheContent::~LevelCacheContent() = default;
LevelCacheContent::LevelCacheContent(LevelCacheContent&&) noexcept = default;
LevelCacheContent& LevelCacheContent::operator=(LevelCacheContent&&) noexcept = default;

namespace LevelCache {

// Table-driven reflected CRC-32 with the input and output inverted. Because of that inversion,
// passing an earlier result as `crc` continues the sum, so Crc32(b, Crc32(a)) equals the CRC of a
// followed by b. Encode and Decode use this to cover the header and the body without joining them.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc)
{
    // Built once, on the first call, as a function-local static.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (uint8_t b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::filesystem::path PathFor(const std::filesystem::path& levelFile, const std::filesystem::path& script)
{
    std::filesystem::path cache = levelFile;
    const std::string ext = levelFile.extension().string();
    // The length includes the dot, so "level.abc" becomes "level.cut", while "level.data" and an
    // extensionless "level" get ".cut" appended.
    if (ext.size() == 4)
        cache.replace_extension(".cut");
    else
        cache += ".cut";
    // Whatever the names, the cache must never land on a file it came from.
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        // An empty path never matches, so an absent script adds no constraint.
        return !b.empty() && Lower(a.lexically_normal().string()) == Lower(b.lexically_normal().string());
    };
    // For a level file already named "x.cut", the first candidate equals it and becomes
    // "x.cut.cut"; the loop repeats until neither source path matches.
    while (same(cache, levelFile) || same(cache, script))
        cache += ".cut";
    return cache;
}

uint64_t FileTime(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(file, ec);
    // A missing or unreadable file yields 0, which is also the key's default time.
    if (ec)
        return 0;
    // The cache stores file times in 100 ns units since 1601.
    constexpr int64_t kUnixEpochIn1601 = 116444736000000000;
    const auto sys = std::chrono::file_clock::to_sys(t);
    // Nanoseconds since the Unix epoch are cut to 100 ns ticks and shifted to the 1601 epoch; a
    // time before 1601 clamps to 0 below.
    const int64_t ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() / 100 + kUnixEpochIn1601;
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
}

namespace {

void WritePoint(trevok::ByteWriter& out, const Vec3& v)
{
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

Vec3 ReadPoint(trevok::ByteReader& in)
{
    Vec3 v;
    v.x = in.F32();
    v.y = in.F32();
    v.z = in.F32();
    return v;
}

// Triangles or quads: corners, normal, flags.
template <class Face> void WriteFaces(trevok::ByteWriter& out, const std::vector<Face>& faces)
{
    for (const Face& face : faces) {
        for (int32_t c : face.corners)
            out.I32(c);
        WritePoint(out, face.normal);
        out.I32(face.flags);
    }
}

} // namespace

std::vector<uint8_t> Encode(const LevelCacheKey& key, const Vec3& vector, const ShapeInstance& tree,
                            const CollisionSource& collision, bool compress)
{
    std::vector<uint8_t> payload;
    trevok::ByteWriter p(payload);
    // The vertex limit, format and build options lead the payload, and Decode checks them in this
    // same order before it reads any mesh data.
    p.U32(key.vertexLimit);
    p.U32(kFormat);
    p.U32(key.buildOptions);
    Shape::WriteMeshData(p, tree);
    p.U32(static_cast<uint32_t>(collision.points.size()));
    for (const Vec3& v : collision.points)
        WritePoint(p, v);
    p.U32(static_cast<uint32_t>(collision.triangles.size()));
    p.U32(static_cast<uint32_t>(collision.quads.size()));
    WriteFaces(p, collision.triangles);
    WriteFaces(p, collision.quads);

    std::vector<uint8_t> image;
    trevok::ByteWriter w(image);
    // The header is always kHeaderBytes long: the 8-byte time plus 12 bytes of markers or vector.
    // It stays uncompressed, so Decode can reject a stale file before expanding anything.
    w.U64(key.fileTime);
    std::vector<uint8_t> body;  // what follows the header, before compression
    trevok::ByteWriter b(body);
    // When compressing, the vector moves into the body and the header slot holds the markers;
    // otherwise the vector sits in the header and the body is the payload alone.
    if (compress) {
        for (int i = 0; i < 3; ++i)
            w.F32(kMarker);
        WritePoint(b, vector);
    } else {
        WritePoint(w, vector);
    }
    b.Bytes(payload);
    // The check covers the header and the plain payload, so a flipped bit in
    // either form reads as a miss.
    b.U32(Crc32(body, Crc32(image)));
    if (compress)
        w.Bytes(trevok::HuffmanCoder::Compress(body));
    else
        w.Bytes(body);
    return image;
}

bool Write(const std::filesystem::path& path, std::span<const uint8_t> image)
{
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing cache, so readers see either the old file or
    // the new one.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<LevelCacheContent> Decode(std::span<const uint8_t> image, const LevelCacheKey& key, std::string* why)
{
    if (image.size() < kHeaderBytes)
        return Miss(why, "cache shorter than its header");
    trevok::ByteReader h(image.first(kHeaderBytes));
    if (h.U64() != key.fileTime)
        return Miss(why, "cache written for another level file time");
    float head[3];
    for (float& f : head)
        f = h.F32();
    // Only all three floats equal to the marker select the compressed form; any other value is
    // read as the placement vector.
    const bool compressed = head[0] == kMarker && head[1] == kMarker && head[2] == kMarker;

    std::vector<uint8_t> expanded;
    std::span<const uint8_t> body = image.subspan(kHeaderBytes);
    if (compressed) {
        if (!trevok::HuffmanCoder::Decompress(body, expanded))
            return Miss(why, "cache payload does not expand");
        body = expanded;
    }
    // Both forms end in a four-byte CRC, so a body with fewer than four bytes cannot hold one.
    if (body.size() < 4)
        return Miss(why, "cache payload cut short");
    const auto checked = body.first(body.size() - 4);
    trevok::ByteReader tail(body.last(4));
    // Recomputed over the raw header and the plain body, chained exactly as Encode did it.
    if (tail.U32() != Crc32(checked, Crc32(image.first(kHeaderBytes))))
        return Miss(why, "cache check sum does not match");

    trevok::ByteReader in(checked);
    LevelCacheContent content;
    if (compressed) {
        content.vector = ReadPoint(in);
    } else {
        content.vector = {head[0], head[1], head[2]};
    }
    // Each read is followed by in.Ok(), so a body too short for the field reads as a miss rather
    // than as a chance match.
    if (in.U32() != key.vertexLimit || !in.Ok())
        return Miss(why, "cache cut with another vertex limit");
    if (in.U32() != kFormat || !in.Ok())
        return Miss(why, "cache written in another format");
    if (in.U32() != key.buildOptions || !in.Ok())
        return Miss(why, "cache cut with other build options");
    std::string error;
    content.tree.reset(MeshData::ReadMeshData(in, &error));
    if (!content.tree)
        return Miss(why, "cache mesh records damaged");

    const uint32_t points = in.U32();
    // Each point needs 12 bytes, so the count is bounded before resize. For example, 100 remaining
    // bytes allow at most 8 points.
    if (!in.Ok() || points > in.Remaining() / 12)
        return Miss(why, "cache point count exceeds the file");
    content.collision.points.resize(points);
    for (Vec3& v : content.collision.points)
        v = ReadPoint(in);
    const uint32_t triangles = in.U32();
    const uint32_t quads = in.U32();
    // The quad bound uses what remains after the triangles, and since the triangles already fit,
    // the subtraction cannot wrap. With 100 bytes left, 2 triangles take 56 and leave 44, so at
    // most 1 quad fits.
    if (!in.Ok() || triangles > in.Remaining() / kTriangleBytes ||
        quads > (in.Remaining() - size_t(triangles) * kTriangleBytes) / kQuadBytes)
        return Miss(why, "cache polygon counts exceed the file");
    // A corner must index a point read above; only a quad's fourth corner may also be -1.
    const auto corner = [&](int32_t c, bool mayBeAbsent) {
        return (c >= 0 && static_cast<uint32_t>(c) < points) || (mayBeAbsent && c == -1);
    };
    content.collision.triangles.resize(triangles);
    for (GeometryTriangle& t : content.collision.triangles) {
        for (int32_t& c : t.corners) {
            c = in.I32();
            if (!corner(c, false))
                return Miss(why, "cache triangle corner past the points");
        }
        t.normal = ReadPoint(in);
        t.flags = in.I32();
    }
    content.collision.quads.resize(quads);
    for (GeometryQuad& q : content.collision.quads) {
        for (int k = 0; k < 4; ++k) {
            q.corners[k] = in.I32();
            if (!corner(q.corners[k], k == 3))
                return Miss(why, "cache quad corner past the points");
        }
        q.normal = ReadPoint(in);
        q.flags = in.I32();
    }
    // The image must end exactly after the last quad; trailing bytes and a short read both count
    // as a miss.
    if (!in.Ok() || in.Remaining() != 0)
        return Miss(why, "cache holds bytes past its polygons");
    return content;
}

std::optional<LevelCacheContent> Read(const std::filesystem::path& path, const LevelCacheKey& key, std::string* why)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Miss(why, "no cache file");
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return Decode(image, key, why);
}

} // namespace LevelCache
