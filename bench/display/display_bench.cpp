// Frame begin and end with nothing drawn, and texture uploads, on the display
// as the game opens it (off-screen when no X display is given).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/bench_display.h"
#include "Veapi/ve3d.h"
#include "platform/gfx.h"

namespace {

// Argument 0 is the display depth, 16 or 32; each pass begins, clears and ends one frame with
// nothing drawn.
void FrameBeginEnd(benchmark::State& state)
{
    if (!OpenBenchDisplay(int(state.range(0)))) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        Display::BeginScene();
        Display::Clear();
        Display::EndFrame(nullptr, nullptr);
    }
    Display::Shutdown();
}
BENCHMARK(FrameBeginEnd)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void TextureUpload256(benchmark::State& state)
{
    if (!OpenBenchDisplay(32)) {
        state.SkipWithError("no display");
        return;
    }
    // DenseRange 0 to 3 picks one of these four formats for the 256 x 256 texture.
    const gfx::FormatDesc formats[] = {gfx::Rgb565(), gfx::Argb8888(), gfx::Dxt(gfx::kDxt1), gfx::Palette8()};
    auto texture = gfx::Texture::Create(256, 256, formats[state.range(0)], 1);
    uint32_t pitch = 0;
    uint8_t* p = texture->Lock(0, pitch);
    // Only pitch x 64 bytes, the first 64 rows at that pitch, get a pattern before timing.
    for (uint32_t i = 0; i < pitch * 64; ++i)
        p[i] = uint8_t(i * 7);
    // Each pass is one lock and unlock pair, counted as the texture's full Bytes().
    for (auto _ : state) {
        texture->Lock(0, pitch);
        texture->Unlock(0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(texture->Bytes()));
    // The texture is released before the display it belongs to shuts down.
    texture.reset();
    Display::Shutdown();
}
BENCHMARK(TextureUpload256)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// Many small screen quads a frame, as text and particles draw them.
void SmallDraws(benchmark::State& state)
{
    if (!OpenBenchDisplay(32)) {
        state.SkipWithError("no display");
        return;
    }
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    // An 8-pixel white square from (10, 10) to (18, 18), with rhw 1 and texture coordinates 0 to
    // 1.
    const V quad[] = {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {18, 10, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                      {18, 18, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1}, {10, 18, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
    // One scene spans every pass; each pass is a single four-vertex fan, which draws two
    // triangles.
    Display::BeginScene();
    for (auto _ : state)
        Display::Device()->DrawPrimitive(gfx::Primitive::TriangleFan, gfx::kFvfTLVertex, quad, 4);
    Display::EndFrame(nullptr, nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()));
    Display::Shutdown();
}
BENCHMARK(SmallDraws)->Unit(benchmark::kMicrosecond);

} // namespace
