// A small screen for drawing tests: opens the graphics layer (off-screen when
// no X display is given), builds a mode and a device, and reads pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/gfx.h"

namespace gfxtest {

// Open calls this before gfx::Open. It sets SDL_VIDEODRIVER to offscreen only when DISPLAY is
// unset or empty and no driver has been chosen yet, so a driver the caller picked is never
// overwritten.
inline void UseHeadlessDisplayWhenNoneIsGiven()
{
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

struct TlVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// DrawPrimitive receives these vertices as a raw pointer tagged kFvfTLVertex, so the struct must
// keep this packed layout of eight 4-byte fields, 32 bytes in all.
static_assert(sizeof(TlVertex) == 32);

struct LVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};

struct NVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Two triangles covering [x0, x1) x [y0, y1) in screen pixels.
inline std::vector<TlVertex> ScreenQuad(float x0, float y0, float x1, float y1, uint32_t colour,
                                        float z = 0.5f)
{
    // rhw is 1 and specular 0. The texture coordinates run from 0 to 1 across the quad, so the
    // whole texture is stretched over it.
    TlVertex a{x0, y0, z, 1, colour, 0, 0, 0}, b{x1, y0, z, 1, colour, 0, 1, 0},
        c{x1, y1, z, 1, colour, 0, 1, 1}, d{x0, y1, z, 1, colour, 0, 0, 1};
    // Both triangles share the diagonal a–c, which gives the six vertices a triangle list needs.
    return {a, b, c, a, c, d};
}

class Screen : public ::testing::Test {
protected:
    void Open(int width, int height, int depth, bool withZ = true)
    {
        UseHeadlessDisplayWhenNoneIsGiven();
        // Clearing faults first keeps settings made through CurrentFaults by an earlier test out
        // of this one.
        gfx::ResetFaults();
        ASSERT_TRUE(gfx::Open(nullptr));
        ASSERT_TRUE(gfx::CreateScreen(width, height, depth, true, 2));
        if (withZ) {
            // Takes the last format in the list, so the list must not be empty.
            ASSERT_TRUE(gfx::CreateZBuffer(gfx::EnumerateZFormats().back()));
        }
        device_ = gfx::CreateDevice(gfx::kTnlDeviceName);
        ASSERT_NE(device_, nullptr);
        // A failed ASSERT returns from Open early, so the sizes are stored only once every step
        // has succeeded. Until then depth_ stays 0.
        width_ = width;
        height_ = height;
        depth_ = depth;
    }
    void TearDown() override
    {
        // The device is released before Close so it never outlives the layer it was made from.
        device_.reset();
        gfx::ResetFaults();
        gfx::Close();
    }

    // Back-buffer pixels and the colour each should have.
    struct PixelIs {
        int x, y;
        uint32_t rgb;
    };
    void ExpectPixels(std::initializer_list<PixelIs> pixels)
    {
        for (const PixelIs& p : pixels)
            EXPECT_EQ(Pixel(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
    }

    // A pixel of the back buffer as 0xRRGGBB.
    uint32_t Pixel(int x, int y, bool front = false)
    {
        std::vector<uint8_t> px;
        int pitch = 0;
        // The whole buffer is read again for every pixel. Pitch comes back in bytes per row.
        EXPECT_TRUE(gfx::ReadScreen(front, px, pitch));
        // The sentinel has a nonzero top byte, so it can never equal a 0xRRGGBB value a test
        // expects.
        if (px.empty())
            return 0xDEADBEEF;
        // The byte offset is y * pitch + x * bytes per pixel. For example, at depth 32 with pitch
        // 128, pixel (4, 4) sits at 512 + 16 = 528.
        const uint8_t* p = &px[size_t(y) * size_t(pitch) + size_t(x) * size_t(depth_ / 8)];
        if (depth_ == 16) {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            // Widens 565 to 888 by shifting each field to the top of its byte, leaving the low
            // bits zero. White 0xFFFF therefore reads as 0xF8FCF8, not 0xFFFFFF.
            return ((v >> 11) & 0x1F) << 19 | ((v >> 5) & 0x3F) << 10 | (v & 0x1F) << 3;
        }
        // Any depth other than 16 is read as three little-endian bytes, blue then green then red.
        // A fourth byte is ignored.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }

    void Draw(const std::vector<TlVertex>& v, gfx::Primitive type = gfx::Primitive::TriangleList)
    {
        ASSERT_TRUE(device_->DrawPrimitive(type, gfx::kFvfTLVertex, v.data(), uint32_t(v.size())));
    }

    void ClearTo(uint32_t argb)
    {
        // The Z buffer is cleared to 1.0 as well only when one exists, so a screen opened without
        // Z still clears.
        ASSERT_TRUE(device_->Clear({}, gfx::kClearTarget | (gfx::HasZBuffer() ? gfx::kClearZBuffer : 0u),
                                   argb, 1.0f, 0));
    }

    std::unique_ptr<gfx::Device> device_;
    int width_ = 0, height_ = 0, depth_ = 0;
};

} // namespace gfxtest
