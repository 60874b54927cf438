// Chunk files put together by hand for the tests of the chunk library and of
// rifdump: a little-endian byte builder independent of the library's writer,
// chunk and file wrappers, fixture paths and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace chunkbytes {

// `name` in the fixture folder `folder` (TREVOK_FIXTURES, else the source tree's).
inline std::filesystem::path FixturePath(std::string_view folder, const std::string& name)
{
    const char* root = std::getenv("TREVOK_FIXTURES");
    std::filesystem::path base = root ? root : TREVOK_SOURCE_FIXTURES;
    return base / folder / name;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Little-endian bytes put together by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& Raw(std::string_view s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Add(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Zeros(size_t n)
    {
        b.insert(b.end(), n, uint8_t{0});
        return *this;
    }
    // An identifier NUL-padded to 8 bytes.
    Bytes& Id(std::string_view id)
    {
        for (size_t i = 0; i < 8; ++i)
            b.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : 0);
        return *this;
    }
};

inline constexpr int64_t kTrueSize = INT64_MIN;

// A chunk with its header; the size field is 12 + payload unless given.
inline std::vector<uint8_t> MakeChunk(std::string_view id, const std::vector<uint8_t>& payload = {},
                                      int64_t size = kTrueSize)
{
    Bytes c;
    c.Id(id).I32(static_cast<int32_t>(size == kTrueSize ? 12 + static_cast<int64_t>(payload.size()) : size)).Add(payload);
    return c.b;
}

// A plain chunk file holding `chunks` at the top level.
inline std::vector<uint8_t> PlainFile(const std::vector<std::vector<uint8_t>>& chunks)
{
    Bytes body;
    for (const auto& c : chunks)
        body.Add(c);
    Bytes f;
    f.Raw("VQNINFF2").I32(static_cast<int32_t>(12 + body.b.size())).Add(body.b);
    return f.b;
}

// A compressed chunk file of `fileSize` bytes, sparse past its first bytes,
// whose header claims `expandedLength` bytes: its stream codes `start` and
// then zero bytes for ever (0 is a one-bit code, every other byte nine bits),
// as a file built to expand into far more than it holds would.
inline void WriteExpansionBomb(const std::filesystem::path& p, const std::vector<uint8_t>& start,
                               uint32_t expandedLength, uint64_t fileSize)
{
    constexpr uint64_t kHeader = 316;
    Bytes f;
    f.Raw("VQNCRIF1").U32(static_cast<uint32_t>(fileSize - kHeader)).U32(expandedLength);
    for (int length = 1; length <= 11; ++length)
        f.I32(length == 1 ? 1 : length == 9 ? 256 : 0);
    // Byte 315 - i names the symbol of the i-th code: byte value i here.
    for (int i = 255; i >= 0; --i)
        f.b.push_back(static_cast<uint8_t>(i));
    uint64_t bit = 0;
    auto put = [&](uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0)
                f.b.push_back(0);
            f.b.back() = static_cast<uint8_t>(f.b.back() | ((code >> i) & 1u) << (bit % 8));
        }
    };
    for (uint8_t b : start)
        put(b == 0 ? 0u : 255u + b, b == 0 ? 1 : 9);
    WriteBytes(p, f.b);
    std::filesystem::resize_file(p, fileSize);
}

struct ExpansionBomb {
    const char* file;
    std::vector<uint8_t> start;
    uint32_t expandedLength;
    uint64_t fileSize;
    const char* reason;  // in the refusal
};

// Compressed files of a few kilobytes on disk that claim hundreds of
// megabytes or more: each is refused long before that much is expanded.
inline std::vector<ExpansionBomb> ExpansionBombs()
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    const auto header = [](uint32_t length) { return Bytes().Raw("VQNINFF2").U32(length); };
    return {
        {"claims_two_gigabytes.rif", {}, 0x7FFFF000u, 256 * kMiB, "expanded length exceeds the chunk-file limit"},
        {"expands_to_zeros.rif", {}, 512 * kMiB, 64 * kMiB + 316,
         "expanded image, offset 0: not a plain chunk file"},
        {"first_chunk_of_a_gigabyte.rif", header(512 * kMiB).Id("BIGCHUNK").U32(1024 * kMiB).b, 512 * kMiB,
         64 * kMiB + 316, "expanded image, offset 12: BIGCHUNK: chunk size 1073741824 runs past the end of VQNINFF2"},
        {"zeros_after_the_first_chunk.rif", header(128 * kMiB).Add(MakeChunk("SMALL", {1, 2, 3, 4})).b, 128 * kMiB,
         16 * kMiB + 316, "expanded image, offset 28: chunk size 0 is below 12"},
        // The size inside the image is not what bounds it: the compressed
        // header's expanded length is.
        {"small_inner_size_then_zeros.rif", header(28).Add(MakeChunk("SMALL", {1, 2, 3, 4})).b, 128 * kMiB,
         16 * kMiB + 316, "expanded image, offset 28: chunk size 0 is below 12"},
        {"inner_size_wider_than_the_expansion.rif", header(0x7FFFFFFFu).Id("BIGCHUNK").U32(512 * kMiB).b, 64 * kMiB,
         8 * kMiB + 316,
         "expanded image, offset 12: BIGCHUNK: chunk size 536870912 runs past the end of VQNINFF2 (67108852 bytes left)"},
    };
}

} // namespace chunkbytes
