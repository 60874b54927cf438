// Chunk-file throughput: the Huffman coder against zlib on the same chunk data,
// and loading a large chunk file against merely reading its bytes.
#include "chunk/chunk_file.h"
#include "chunk/huffman_coder.h"
#include "chunk/light_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include <stdlib.h>

namespace {

using namespace trevok;

// A level-sized file: terrain-like shapes and many placed objects.
const std::vector<uint8_t>& LargeImage()
{
    // Built once on first use and shared by every benchmark; the fixed seed 11 gives the same
    // bytes on every run.
    static const std::vector<uint8_t> image = [] {
        auto file = ChunkFile::CreateEmpty();
        std::mt19937 rng(11);
        for (int s = 0; s < 120; ++s) {
            ShapeData d;
            // Each shape is a 24 x 24 grid, giving 576 points and 23 x 23 = 529 quads; there are
            // 120 such shapes.
            const int n = 24;
            for (int z = 0; z < n; ++z)
                for (int x = 0; x < n; ++x)
                    d.points_.push_back({x * 1000, static_cast<int32_t>(rng() % 800), z * 1000});
            for (int z = 0; z + 1 < n; ++z)
                for (int x = 0; x + 1 < n; ++x) {
                    ShapePolygon p;
                    p.type_ = 5;
                    p.vertexCount_ = 4;
                    // The quad's corners go down a row and back along it; at z = 0, x = 0 they are
                    // 0, 24, 25 and 1.
                    int32_t a = z * n + x;
                    p.vertices_[0] = a;
                    p.vertices_[1] = a + n;
                    p.vertices_[2] = a + n + 1;
                    p.vertices_[3] = a + 1;
                    // Texture numbers 0 to 3 pick from the four texture names set below.
                    p.SetTextureNumber(static_cast<int32_t>(rng() % 4));
                    d.polygons_.push_back(p);
                    d.polygonNormals_.push_back({0, 1, 0});
                }
            d.vertexNormals_.assign(d.points_.size(), {0, 1, 0});
            d.pointCount_ = static_cast<int32_t>(d.points_.size());
            d.polygonCount_ = static_cast<int32_t>(d.polygons_.size());
            d.textureNames_ = {"grass.bmp", "rock.bmp", "sand.bmp", "mud.bmp"};
            auto* shape = new ShapeChunk(file.get(), d);
            shape->GetHeader()->shapeId_ = s + 1;
        }
        for (int o = 0; o < 3000; ++o) {
            ObjectHeader h;
            h.name_ = "object" + std::to_string(o);
            h.position_[0] = static_cast<int32_t>(rng() % 100000);
            h.orientation_[3] = 1;
            auto* object = new ObjectChunk(file.get(), h);
            // Shape numbers run from 1 to 120, the same as the shape ids s + 1; for example,
            // object 120 uses shape 1 again.
            object->GetHeaderChunk()->shapeNumber_ = 1 + o % 120;
        }
        // The plain, uncompressed bytes of the file, used as the input to every benchmark here.
        return file->PlainImage();
    }();
    return image;
}

// Definition-script text, the other kind of data the coder packs.
const std::vector<uint8_t>& ScriptText()
{
    static const std::vector<uint8_t> text = [] {
        std::string s;
        // Whole entries are added until the text reaches at least 2,000,000 bytes, so the last
        // entry can take it a little past.
        for (int i = 0; s.size() < 2'000'000; ++i)
            s += "shape shape_" + std::to_string(i) + " { name \"shape " + std::to_string(i) +
                 "\" file \"rifs\\props.rif\" }\ncharacter body_" + std::to_string(i) +
                 " { walking speed 2.5 turning speed 180 strength 100 aim 0.8 }\n";
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return text;
}

// Argument 0: the level file; 1: script text.
const std::vector<uint8_t>& BenchData(const benchmark::State& state)
{
    // Reads argument 0 as the data choice; only the expand and inflate benchmarks are registered
    // with both values.
    return state.range(0) == 0 ? LargeImage() : ScriptText();
}

// A file of its own per process and run: parallel benchmark runs must not
// overwrite each other's input.
std::filesystem::path WriteTemp(const char* stem, const std::vector<uint8_t>& bytes)
{
    // mkstemp replaces the trailing XXXXXX with unique characters and creates the file.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The path that mkstemp filled in, so the caller removes exactly that file.
    return pattern;
}

void BM_HuffmanCompress(benchmark::State& state)
{
    const auto& data = LargeImage();
    size_t out = 0;
    for (auto _ : state) {
        auto image = HuffmanCoder::Compress(data);
        out = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // The compressed size over the plain size, taken from the last pass; below 1 means the output
    // is smaller.
    state.counters["ratio"] = double(out) / double(data.size());
}

void BM_HuffmanExpand(benchmark::State& state)
{
    const auto& data = BenchData(state);
    // Compressed once outside the timed loop, so only Decompress is timed, reusing the same output
    // vector.
    auto image = HuffmanCoder::Compress(data);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        HuffmanCoder::Decompress(image, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZlibDeflate(benchmark::State& state)
{
    const auto& data = LargeImage();
    // compressBound is zlib's worst-case output size for this input, so compress2 always has room.
    std::vector<uint8_t> out(compressBound(data.size()));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 overwrites size with the bytes it wrote, so the room has to be reset before
        // each pass.
        size = out.size();
        compress2(out.data(), &size, data.data(), data.size(), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = double(size) / double(data.size());
}

void BM_ZlibInflate(benchmark::State& state)
{
    const auto& data = BenchData(state);
    std::vector<uint8_t> packed(compressBound(data.size()));
    uLongf packedSize = packed.size();
    // Packed once at level 6; each pass inflates into a buffer of exactly the original size.
    compress2(packed.data(), &packedSize, data.data(), data.size(), 6);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ReadFileBytes(benchmark::State& state)
{
    auto path = WriteTemp("trevok_bench_plain", LargeImage());
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        // Only the raw read, as the baseline against which OpenFile's parsing cost is measured.
        ReadChunkFileImage(path, bytes, error);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeImage().size()));
    std::filesystem::remove(path);
}

// Opens the large image stored as `bytes` (plain or compressed) from a file.
void OpenFile(benchmark::State& state, const char* stem, const std::vector<uint8_t>& bytes)
{
    auto path = WriteTemp(stem, bytes);
    for (auto _ : state) {
        auto file = ChunkFile::Open(path);
        if (file->ErrorCode() != kChunkOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.get());
    }
    // Throughput is counted on the plain size even for the compressed file, so both open
    // benchmarks compare on the same data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LargeImage().size()));
    std::filesystem::remove(path);
}

void BM_OpenPlainFile(benchmark::State& state)
{
    OpenFile(state, "trevok_bench_plain", LargeImage());
}

void BM_OpenCompressedFile(benchmark::State& state)
{
    // The image is compressed once here, before any timing starts.
    OpenFile(state, "trevok_bench_compressed", HuffmanCoder::Compress(LargeImage()));
}

} // namespace

BENCHMARK(BM_HuffmanCompress)->Unit(benchmark::kMillisecond);
// Argument 0 expands the level file; argument 1 expands the script text.
BENCHMARK(BM_HuffmanExpand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The arguments are zlib compression levels 1 and 6.
BENCHMARK(BM_ZlibDeflate)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPlainFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCompressedFile)->Unit(benchmark::kMillisecond);
