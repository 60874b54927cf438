/*
 * Drives the display over the gfx platform layer, with all state in one DisplayState reached
 * through D(). Startup opens the platform and the display device, and SetMode makes the screen
 * surfaces through CreateSurfaces. OpenDevice sets kOpenDirect3D, so that Enumerate3DDevices, run
 * from there and from every later CreateSurfaces, builds the z-buffer, the device, the texture
 * formats and the default states. A frame runs BeginScene, an optional DrawScene, then EndFrame,
 * which flushes the render queue, calls the hooks, ends the scene and presents.
 * ReleaseDeviceObjects and RestoreDeviceObjects bracket a lost device through the texture manager
 * and the hooks, each guarded by d.ready, and the free Choose functions take plain lists or
 * numbers and touch no state.
 */
#include "Veapi/ve3d.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Veapi/camera.h"
#include "Veapi/render_queue.h"
#include "Veapi/texture_loader.h"
#include "Veapi/texture_manager.h"
#include "app/clock.h"
#include "app/display_mode.h"
#include "app/fatal.h"
#include "app/log_file.h"
#include "platform/cpu.h"
#include "platform/message_box.h"
#include "platform/gfx_surface.h"

namespace {

uint64_t RealTimeNow()
{
    return RealTime.Now64();
}

// Processor-clock units for the profiler: the cycle count shifted right by 10.
int64_t ProfileNow()
{
    return int64_t(platform::ReadCycleCounter() >> 10);
}

// Adds the time a scope takes to a profile counter. The constructor subtracts the start reading
// and the destructor adds the end reading, so repeated scopes on one counter accumulate their
// total. The counter is held by reference and must outlive the scope.
struct Timed {
    explicit Timed(int64_t& counter) : counter_(counter) { counter_ -= ProfileNow(); }
    ~Timed() { counter_ += ProfileNow(); }
    int64_t& counter_;
};

// All display state, in the one instance behind D(); every Display method and helper here reads
// and writes it.
struct DisplayState {
    void* window = nullptr;
    bool started = false;
    // Where the exit handler goes: the run-time's list unless a shell has its own.
    void (*registrar)(void (*)()) = [](void (*handler)()) { std::atexit(handler); };
    // Guards the exit handler, so repeated Startup calls register Display::Shutdown only once.
    bool shutdownRegistered = false;
    // Bit set of the open steps (kOpenTimer, kOpenDirectDraw, kOpenDirect3D). Shutdown and the
    // close methods test and clear single bits, and Enumerate3DDevices makes a device only while
    // kOpenDirect3D is set.
    uint32_t open = 0;
    // True once device objects are restored. RestoreDeviceObjects sets it; release, close and
    // shut-down clear it; the frame methods test it before drawing.
    bool ready = false;
    bool inScene = false;
    // The scene of this frame was drawn ahead of its end (DrawScene).
    bool sceneDrawn = false;
    bool screenCleared = false;
    std::string selection = "DEFAULT";
    int width = 640, height = 480, depth = 16, pitch = 0;
    float widthF = 640.0f, heightF = 480.0f;
    ColourPacking packing;
    // frameDelta starts at 1, and UpdateFrameTime, its only writer, never sets it to 0, so callers
    // can divide by it.
    uint32_t frames = 0, frameDelta = 1;
    uint64_t lastFrame = 0;
    uint64_t (*clock)() = RealTimeNow;
    // The entry of the white null texture. It carries a keep count from Startup, so freeing costs
    // it only its surface, which CreateNullTexture makes again.
    TextureEntry* nullTexture = nullptr;
    uint32_t clearColour = 0;
    DeviceCaps caps;
    DisplayOptions options;
    std::vector<DisplayDeviceRecord> devices;
    std::vector<DisplayModeRecord> modes;
    // IsModeSupported builds the mode list on first use; CloseDirectDraw clears this so the list
    // is read again after reopening.
    bool modesBuilt = false;
    std::vector<gfx::DeviceDesc> devices3d;
    std::vector<gfx::FormatDesc> zFormats;
    TextureFormatChoice textureFormats;
    std::unique_ptr<gfx::Device> device;
    // Depth of the desktop, read in OpenDirectDraw when windowed; windowed modes must use exactly
    // this depth.
    uint32_t desktopDepth = 32;
    // Device-state caches of the state setters.
    TextureEntry* stageTextures[8] = {};
    uint32_t zFunc = 0;
    // False until the first ZFunc is set, so the first SetZFunc call always reaches the device
    // instead of matching the zero in the cache.
    bool zFuncSet = false;
    bool zWrite = true;
    DisplayHooks hooks;
    DisplayProfile profile;
};

// Where the texture loader makes its surfaces: memory, uploaded to GL by the manager.
gfx::MemorySurfaceFactory g_surfaceFactory;

// A function-local static made on first call. Because it exists before Startup registers the exit
// handler with std::atexit, that handler runs before this state is destroyed.
DisplayState& D()
{
    static DisplayState state;
    return state;
}

// Runs a hook only when one is set; every hook of DisplayHooks is optional here.
void Call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void ResetCaps()
{
    D().caps = DeviceCaps{};
}

// Gives the null-texture entry an 8 by 8 white surface. With no entry yet (before Startup) it does
// nothing, and with no suitable format the entry keeps whatever surface it had. If creation fails,
// the null pointer handed on clears the entry's surface.
void CreateNullTexture()
{
    DisplayState& d = D();
    if (!d.nullTexture)
        return;
    // The smallest RGB format of 9 to 31 bits per pixel, filled white.
    const gfx::FormatDesc* best = nullptr;
    const auto formats = gfx::EnumerateTextureFormats();
    for (const auto& f : formats)
        if ((f.flags & gfx::kFmtRgb) && !(f.flags & (gfx::kFmtPalette8 | gfx::kFmtPalette4 | gfx::kFmtFourCC)) &&
            f.bits >= 9 && f.bits <= 31 && (!best || f.bits < best->bits))
            best = &f;
    if (!best)
        return;
    auto t = gfx::Texture::Create(8, 8, *best, 1);
    if (t)
        t->ColourFill(0xFFFFFFFF);
    d.nullTexture->SetSurface(std::move(t));
}

// Clears the per-stage cache of SetStageTexture. The cache compares entry pointers, so after
// surfaces are released or the device is remade an entry could match while the device holds
// something else; forgetting makes the next bind reach the device.
void ForgetStageTextures()
{
    for (auto& t : D().stageTextures)
        t = nullptr;
}

} // namespace

// ---- Choices --------------------------------------------------------------------

ChannelPacking PackingFromMask(uint32_t mask)
{
    // Turns a channel mask into two numbers: 8 minus its set bits, and the position of its lowest
    // set bit. A 565 red mask 0xF800 has 5 bits starting at bit 11, giving {3, 11}; an empty mask
    // gives {8, 0}.
    if (!mask)
        return {8, 0};
    return {uint32_t(8 - std::popcount(mask)), uint32_t(std::countr_zero(mask))};
}

// Maps a pixel depth to its mode-mask bit. Any other depth, such as 15, gives 0, which
// IsModeSupported treats as matching no mode.
uint32_t DepthBit(int depth)
{
    switch (depth) {
    case 8: return kDepthBit8;
    case 16: return kDepthBit16;
    case 24: return kDepthBit24;
    case 32: return kDepthBit32;
    default: return 0;
    }
}

// Picks an index into devices, or -1. A named selection must equal a driver name exactly, else -1.
// With "DEFAULT", windowed mode always takes -1, and OpenDirectDraw then falls back to a primary
// device. Full screen takes the hardware-3-D device with the most video memory, the first of equal
// ones, or -1 if none has hardware 3-D.
int ChooseDisplayDevice(const std::vector<DisplayDeviceRecord>& devices, const std::string& selection,
                        bool windowed)
{
    if (selection != "DEFAULT") {
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].driverName == selection)
                return int(i);
        return -1;
    }
    if (windowed)
        return -1;
    int best = -1;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].hardware3d && (best < 0 || devices[i].totalVideoMemory > devices[size_t(best)].totalVideoMemory))
            best = int(i);
    return best;
}

// Returns the index of the deepest z format no deeper than limit, or -1. If any format in the list
// has stencil bits, stencil formats within the limit are tried first, with the plain search as
// fallback; ties go to the later format because of >=. With {16 plain, 24 with stencil, 32 plain},
// limit 32 picks 24, while limit 16 finds no stencil format and picks 16.
int ChooseZFormat(const std::vector<gfx::FormatDesc>& formats, int limit)
{
    const bool anyStencil = std::any_of(formats.begin(), formats.end(),
                                        [](const gfx::FormatDesc& f) { return f.stencilBits != 0; });
    auto deepest = [&](bool stencilOnly) {
        int best = -1;
        for (size_t i = 0; i < formats.size(); ++i) {
            const auto& f = formats[i];
            if (int(f.bits) > limit || (stencilOnly && !f.stencilBits))
                continue;
            if (best < 0 || f.bits >= formats[size_t(best)].bits)
                best = int(i);
        }
        return best;
    };
    int pick = anyStencil ? deepest(true) : -1;
    return pick >= 0 ? pick : deepest(false);
}

// Sorts the device's texture formats into kinds, keeping the first of each: DXT1, DXT3, 8- and
// 4-bit palettes, 32-bit, and 16-bit as one-bit alpha, four-bit alpha (12 colour bits) or plain. A
// 16-bit alpha format matching neither alpha rule is dropped, as are formats of other depths.
TextureFormatChoice ChooseTextureFormatsFrom(const std::vector<gfx::FormatDesc>& formats, bool prefer32)
{
    const gfx::FormatDesc *f32 = nullptr, *alpha1 = nullptr, *alpha4 = nullptr, *plain16 = nullptr,
                          *pal8 = nullptr, *pal4 = nullptr, *dxt1 = nullptr, *dxt3 = nullptr;
    for (const auto& f : formats) {
        if (f.flags & gfx::kFmtFourCC) {
            if (f.fourCC == gfx::kDxt1 && !dxt1)
                dxt1 = &f;
            if (f.fourCC == gfx::kDxt3 && !dxt3)
                dxt3 = &f;
        } else if (f.flags & gfx::kFmtPalette8) {
            if (!pal8)
                pal8 = &f;
        } else if (f.flags & gfx::kFmtPalette4) {
            if (!pal4)
                pal4 = &f;
        } else if (f.bits == 32) {
            if (!f32)
                f32 = &f;
        } else if (f.bits == 16) {
            const int colourBits = std::popcount(f.redMask) + std::popcount(f.greenMask) + std::popcount(f.blueMask);
            if ((f.flags & gfx::kFmtAlpha) && f.alphaMask) {
                // One alpha bit beside 15 colour bits, or four beside 12.
                if (std::popcount(f.alphaMask) == 1 && !alpha1)
                    alpha1 = &f;
                else if (colourBits == 12 && !alpha4)
                    alpha4 = &f;
            } else if (!plain16) {
                plain16 = &f;
            }
        }
    }
    TextureFormatChoice c;
    c.has32Bit = f32 != nullptr;
    c.hasDxt = dxt1 || dxt3;
    const gfx::FormatDesc* def = nullptr;
    // The default is the 32-bit format when it is asked for and present. Otherwise it is the first
    // found in the order DXT3, four-bit alpha, DXT1, one-bit alpha, plain 16, 8-bit palette, 4-bit
    // palette. So with only a 32-bit format and no request, found stays false.
    if (prefer32 && f32)
        def = f32;
    else
        for (const gfx::FormatDesc* f : {dxt3, alpha4, dxt1, alpha1, plain16, pal8, pal4})
            if (f) {
                def = f;
                break;
            }
    if (!def)
        return c;
    c.found = true;
    c.defaultFormat = *def;
    // A 32-bit format with real alpha bits is offered separately as fullAlpha when it is not
    // already the default.
    if (f32 && f32 != def && (f32->flags & gfx::kFmtAlpha) && f32->alphaMask)
        c.fullAlpha = *f32;
    // Every other kind found is listed with a code: 4 for four-bit alpha (DXT3 counts here), 1 for
    // one-bit alpha (DXT1 counts here), 0 for plain 16-bit, and 256 or 16 for the palette sizes.
    // ChooseTextureFormats decodes the same codes.
    const std::pair<uint32_t, const gfx::FormatDesc*> kinds[] = {
        {4, dxt3}, {4, alpha4}, {1, dxt1}, {1, alpha1}, {0, plain16}, {256, pal8}, {16, pal4}};
    for (const auto& [kind, f] : kinds)
        if (f && f != def)
            c.byKind.push_back({kind, *f});
    return c;
}

// Picks a texture budget and how many times textures are quartered. The budget is free memory over
// a divisor that shrinks as the resident charge rises, scaled by 8 over bits per texel, then taken
// at three quarters. Example: 64 MiB free, charge 0, 16 bits gives divisor 12288 >> 8 = 48, then
// 67108864 / 48 = 1398101, times 8 over 16 is 699050, and three quarters is 524287. 1048576 is
// quartered once to 262144, giving reduction 1.
TextureDetail ChooseTextureDetailFrom(uint64_t freeMemory, uint64_t residentCharge, uint32_t bitsPerTexel)
{
    // At a charge of 12033 or more the shift below would give 0, so such a charge takes reduction
    // 3, with all free memory as the budget.
    if (residentCharge >= 12033)
        return {freeMemory, 3};
    // 64-bit throughout: free memory of several gigabytes times eight must not wrap.
    const uint64_t divisor = std::max<uint64_t>(1, (0x3000 - residentCharge) >> 8);
    const uint64_t budget = freeMemory / divisor * 8 / std::max(1u, bitsPerTexel) * 3 / 4;
    // A budget of at least 0x100000 needs no reduction.
    if (budget > 0xFFFFF)
        return {0x100000, 0};
    TextureDetail d{0x100000, 0};
    // Quarters 0x100000 until it fits. A computed budget of 0 ends the loop at budget 0 with
    // reduction 11.
    while (d.budget > budget) {
        d.budget /= 4;
        ++d.reduction;
    }
    return d;
}

// True only for device id 5 from one of the three vendor ids listed; SetDefaultStates then leaves
// specular lighting off.
bool SpecularDisabledFor(const gfx::DeviceIdentifier& id)
{
    return (id.vendorId == 0x10D9 || id.vendorId == 0x1142 || id.vendorId == 0x121A) && id.deviceId == 5;
}

// Saturates at the 32-bit maximum, so the report prints large memory sizes as 4294967295 rather
// than wrapped values.
uint32_t ClampTo32(uint64_t value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
}

DisplayProfile& DisplayProfiling()
{
    return D().profile;
}

// ---- Start-up and shut-down ---------------------------------------------------------

bool Display::Startup(void* window)
{
    // The platform opens first, the built-in image formats register before any load, and the
    // display device list follows. Only then are the null-texture entry made and the exit handler
    // registered. Any failure returns false with started left false.
    DisplayState& d = D();
    if (!gfx::Open(window))
        return false;
    d.window = window;
    d.selection = "DEFAULT";
    ve::TextureLoader::RegisterBuiltinFormats();
    // Whether windowed is read from the shell's current mode flags.
    if (!OpenDirectDraw(Display::Flags() & kModeWindowed))
        return false;
    // Linux needs no multimedia timer period; the bit still marks the step done.
    d.open |= kOpenTimer;
    // Find never fails, so the entry exists at once; its surface comes later from
    // CreateNullTexture, once a device is open.
    d.nullTexture = TextureManager::Find(" NullTexture");
    d.nullTexture->RaiseKeep();
    // Registered once, after the tables it frees exist, so it runs before they go.
    if (!d.shutdownRegistered) {
        d.shutdownRegistered = true;
        // Uses the registrar given to SetExitRegistrar, which affects only a registrar set before
        // the first Startup.
        d.registrar([] { Display::Shutdown(); });
    }
    d.started = true;
    return true;
}

// Undoes Startup: the null texture loses its surface and its use, the 3-D device and the display
// device close only if their open bits say so, and the platform closes last. A second call finds
// the bits and the entry cleared, and only closes the platform again.
void Display::Shutdown()
{
    DisplayState& d = D();
    if (d.nullTexture) {
        d.nullTexture->SetSurface(nullptr);
        d.nullTexture->Unuse();
        d.nullTexture = nullptr;
    }
    // The timer bit only marks a step, so clearing it is all there is to undo.
    d.open &= ~kOpenTimer;
    if (d.open & kOpenDirect3D) {
        if (d.inScene && d.device)
            d.device->EndScene();
        d.inScene = false;
        TextureManager::FreeAllUnused();
        Call(d.hooks.destroyVertexBuffers);
        Call(d.hooks.destroyDefaultMaterials);
        CloseDevice();
    }
    if (d.open & kOpenDirectDraw)
        CloseDirectDraw();
    d.started = false;
    d.ready = false;
    gfx::Close();
}

// Fills the device list and picks one by the selection, else a primary device; it fails only when
// neither exists. The chosen device decides whether windowed rendering is offered (kCapsGdi, read
// by the canRenderWindowed hook), then the texture loader is pointed at the memory surface
// factory.
bool Display::OpenDirectDraw(bool windowed)
{
    DisplayState& d = D();
    d.devices.clear();
    for (const gfx::DisplayDevice& g : gfx::EnumerateDisplayDevices())
        d.devices.push_back({g.primary, g.description, g.driverName, g.hardware3d, g.sharesDesktop, g.totalVideoMemory});
    const int chosen = ChooseDisplayDevice(d.devices, d.selection, windowed);
    // One display device on this platform: the choice names it or the primary driver.
    const DisplayDeviceRecord* dev = chosen >= 0 ? &d.devices[size_t(chosen)] : nullptr;
    // The loop has no break, so with several primary entries the last one wins.
    if (!dev)
        for (const auto& r : d.devices)
            if (r.primary)
                dev = &r;
    if (!dev)
        return false;
    if (dev->sharesDesktop)
        d.caps.flags |= kCapsGdi;
    else
        d.caps.flags &= ~kCapsGdi;
    d.caps.identifier = gfx::Identifier();
    ve::TextureLoader::SetDirectDraw(&g_surfaceFactory);
    ReportVideoMemory();
    // Windowed modes take the desktop's depth, stored as both the current depth and desktopDepth.
    if (windowed)
        d.depth = int(d.desktopDepth = uint32_t(gfx::DesktopMode().depth));
    d.open |= kOpenDirectDraw;
    return true;
}

void Display::CloseDirectDraw()
{
    DisplayState& d = D();
    d.open &= ~kOpenDirectDraw;
    ve::TextureLoader::ClearDirectDraw();
    d.devices.clear();
    d.modes.clear();
    d.modesBuilt = false;
    // Releasing the surfaces also resets the 3-D device.
    ReleaseSurfaces();
    gfx::ReleaseZBuffer();
}

void Display::RestoreDisplayMode()
{
    // Full screen never changes the desktop's mode here (the game's mode is
    // scaled into it), so there is nothing to give back; the window module
    // hides or minimises the window itself.
}

// ---- Modes and surfaces -------------------------------------------------------------

bool Display::IsModeSupported(int width, int height, int depth, uint32_t flags)
{
    // Tells whether width, height and depth can be shown. The first call builds d.modes with one
    // record per size and a bit per depth, so 640x480 listed at 16 and 32 bits becomes one record
    // with both bits. Windowed requests must use the desktop depth. Full-screen depth is capped at
    // 16 + 8 x largestDepthIndex, so index 1 allows 24. The device's render depths must include
    // the depth.
    DisplayState& d = D();
    if (!d.modesBuilt) {
        d.modes.clear();
        for (const gfx::DisplayMode& m : gfx::EnumerateDisplayModes()) {
            if (m.width <= 0 || m.height <= 0)
                continue;
            auto it = std::find_if(d.modes.begin(), d.modes.end(), [&](const DisplayModeRecord& r) {
                return r.width == m.width && r.height == m.height;
            });
            if (it == d.modes.end())
                d.modes.push_back({DepthBit(m.depth), m.width, m.height, m.refreshRate});
            else
                it->depthMask |= DepthBit(m.depth);
        }
        d.modesBuilt = true;
    }
    if (flags & kModeWindowed) {
        if (uint32_t(depth) != d.desktopDepth)
            return false;
    } else if (depth > 16 + 8 * d.options.largestDepthIndex) {
        return false;
    }
    const uint32_t bit = DepthBit(depth);
    if (bit && !(d.caps.renderBitDepths & bit))
        return false;
    return std::any_of(d.modes.begin(), d.modes.end(), [&](const DisplayModeRecord& r) {
        return r.width == width && r.height == height && (r.depthMask & bit);
    });
}

void Display::ReleaseSurfaces()
{
    DisplayState& d = D();
    // The device is reset before the z-buffer and screen are released.
    d.device.reset();
    gfx::ReleaseZBuffer();
    gfx::ReleaseScreen();
}

// Returns 1 when the screen, the 3-D device list and, with kOpenDirect3D set, the device itself
// are made, else -1. On failure the old surfaces are already gone, while d's size fields still
// hold the previous mode, which SetMode uses to go back.
int Display::CreateSurfaces(int width, int height, int depth, uint32_t flags)
{
    DisplayState& d = D();
    // Waits only while device objects are live.
    if (d.ready)
        WaitForSurfaces();
    ReleaseSurfaces();
    const bool windowed = flags & kModeWindowed;
    if (windowed) {
        // A windowed screen is double buffered at the desktop depth; a different depth fails
        // before anything is made.
        if (uint32_t(depth) != d.desktopDepth || !gfx::CreateScreen(width, height, depth, true, 2))
            return -1;
    } else {
        // Setting the display mode: only modes the display lists can be set.
        bool listed = false;
        for (const gfx::DisplayMode& m : gfx::EnumerateDisplayModes())
            listed = listed || (m.width == width && m.height == height && m.depth == depth);
        // Three buffers when kModeTripleBuffer is asked for, two otherwise; a mode the platform
        // does not list fails without trying.
        if (!listed || !gfx::CreateScreen(width, height, depth, false, (flags & kModeTripleBuffer) ? 3 : 2))
            return -1;
    }
    // The new screen starts black, and full screen presents once so that black frame is shown.
    gfx::ColourFillScreen(0, true);
    if (!windowed)
        gfx::Present();
    d.width = width;
    d.height = height;
    d.widthF = float(width);
    d.heightF = float(height);
    d.depth = depth;
    // Only the windowed bit of the shared display flags changes here; SetMode manages the
    // triple-buffer bit.
    Display::Flags() = windowed ? (Display::Flags() | kModeWindowed) : (Display::Flags() & ~kModeWindowed);
    d.pitch = gfx::ScreenPitch();
    const gfx::FormatDesc f = gfx::ScreenFormat();
    // Palettised or non-RGB screens keep the previous packing.
    if ((f.flags & gfx::kFmtRgb) && !(f.flags & (gfx::kFmtPalette8 | gfx::kFmtPalette4)))
        d.packing = {PackingFromMask(f.redMask), PackingFromMask(f.greenMask), PackingFromMask(f.blueMask)};
    Call(d.hooks.screenChanged);
    // The 3-D device lives on the surfaces; it is re-made with them. Before
    // the device is opened only the device list is refreshed, so a device
    // that cannot be made ends in the retries of the device opening (and its
    // exit code), not in a failed mode.
    if (!Enumerate3DDevices())
        return -1;
    // Runs after the device is made because the detail reads its caps; the loader's surface format
    // follows the new screen.
    ChooseTextureDetail();
    ve::TextureLoader::SetSurfaceFormat(gfx::ToSurfaceFormat(gfx::ScreenFormat()));
    return 1;
}

// Returns 1 for triple-buffered full screen or windowed, 2 for double-buffered full screen or a
// lower depth, 0 when it failed but the previous mode came back, and -1 when even that failed.
// Windowed requests ignore depth, use the desktop depth and have no fallback.
int Display::SetMode(int width, int height, int depth, uint32_t flags)
{
    DisplayState& d = D();
    const int oldW = d.width, oldH = d.height, oldDepth = d.depth;
    const uint32_t oldWindowed = Display::Flags() & kModeWindowed;
    if (!(flags & kModeWindowed)) {
        if (d.options.allowTripleBuffering && CreateSurfaces(width, height, depth, flags | kModeTripleBuffer) == 1) {
            Display::Flags() |= kModeTripleBuffer;
            Display::Flags() &= ~kModeWindowed;
            return 1;
        }
        Display::Flags() &= ~kModeTripleBuffer;
        if (CreateSurfaces(width, height, depth, flags & ~kModeTripleBuffer) == 1) {
            Display::Flags() &= ~kModeWindowed;
            return 2;
        }
        // Each lower depth runs a full SetMode, so depth 32 tries 24 then 16. A failed inner call
        // has already brought back the previous mode and returns 0, which the loop takes as
        // failure before going on.
        for (int lower = depth - 8; lower >= 16; lower -= 8)
            if (IsModeSupported(width, height, lower, flags) && SetMode(width, height, lower, flags) > 0)
                return 2;
    } else if (CreateSurfaces(width, height, int(d.desktopDepth), flags) == 1) {
        Display::Flags() |= kModeWindowed;
        return 1;
    }
    // Back to the mode we had.
    const uint32_t oldFlags = oldWindowed | (Display::Flags() & kModeReference);
    const int back = CreateSurfaces(oldW, oldH, oldWindowed ? int(d.desktopDepth) : oldDepth, oldFlags);
    return back == 1 ? 0 : -1;
}

// ---- The 3-D device -------------------------------------------------------------------

// Refreshes the device list; once the device is open (flag 0x10) also
// chooses and makes the 3-D device on the current surfaces.
bool Display::Enumerate3DDevices()
{
    // Resets d.device first, so the old device is gone whatever happens; a later failure may leave
    // the new device in place with its setup unfinished.
    DisplayState& d = D();
    d.device.reset();
    d.devices3d = gfx::Enumerate3DDevices();
    if (!(d.open & kOpenDirect3D))
        return true;
    auto find = [&](const char* name) -> const gfx::DeviceDesc* {
        for (const auto& dev : d.devices3d)
            if (dev.name == name)
                return &dev;
        return nullptr;
    };
    // The reference device when kModeReference is set, otherwise the hardware-transform device.
    // Failing both, the HAL device is taken with its vertex buffers in system memory, and with
    // none of them the call fails.
    const gfx::DeviceDesc* chosen = find((Display::Flags() & kModeReference) ? gfx::kReferenceDeviceName : gfx::kTnlDeviceName);
    if (chosen) {
        d.caps.vertexBufferFlags = 0;
    } else {
        chosen = find(gfx::kHalDeviceName);
        if (!chosen)
            return false;
        d.caps.vertexBufferFlags = gfx::kVbSystemMemory;
    }
    const std::string name = chosen->name;
    const gfx::DeviceDesc desc = *chosen;

    // Z-buffer and device, lowering the z depth until both can be made.
    d.zFormats = gfx::EnumerateZFormats();
    // kCapsStencilZ tells Clear whether to clear stencil; it reflects the whole list, not the
    // format picked.
    d.caps.flags &= ~kCapsStencilZ;
    for (const auto& f : d.zFormats)
        if (f.stencilBits)
            d.caps.flags |= kCapsStencilZ;
    // Each failed round lowers the limit by 8: from 32 it tries 32, 24 and 16, then gives up below
    // 17 and puts the limit back. A success keeps the lowered limit in the options, so later calls
    // start there.
    const int savedLimit = d.options.maxZDepth;
    for (;;) {
        const int pick = ChooseZFormat(d.zFormats, d.options.maxZDepth);
        bool zMade = pick >= 0 && gfx::CreateZBuffer(d.zFormats[size_t(pick)]);
        if (zMade) {
            d.device = gfx::CreateDevice(name);
            if (d.device) {
                d.caps.zBufferDepth = d.zFormats[size_t(pick)].bits;
                break;
            }
            // A z-buffer that was made for a device that could not be is released before the next
            // round.
            gfx::ReleaseZBuffer();
        }
        if (d.options.maxZDepth < 17) {
            d.options.maxZDepth = savedLimit;
            return false;
        }
        d.options.maxZDepth -= 8;
    }

    // Texture formats and the texture budget.
    const auto formats = gfx::EnumerateTextureFormats();
    d.caps.flags &= ~(kCaps32BitTexture | kCapsDxt);
    for (const auto& f : formats) {
        if (f.flags & gfx::kFmtFourCC && (f.fourCC == gfx::kDxt1 || f.fourCC == gfx::kDxt3))
            d.caps.flags |= kCapsDxt;
        if (!(f.flags & gfx::kFmtFourCC) && f.bits == 32)
            d.caps.flags |= kCaps32BitTexture;
    }
    ChooseTextureDetail();

    // Capabilities.
    d.caps.minTextureSize = std::max(desc.minTextureWidth, desc.minTextureHeight);
    // Capped at 2048; ChooseTextureFormats may lower it further to the largest size that can
    // actually be made.
    d.caps.maxTextureSize = std::min({desc.maxTextureWidth, desc.maxTextureHeight, 2048u});
    d.caps.maxSimultaneousTextures = desc.maxSimultaneousTextures;
    d.caps.renderBitDepths = desc.renderBitDepths;
    d.caps.zBufferBitDepths = desc.zBufferBitDepths;
    d.caps.maxAnisotropy = desc.maxAnisotropy;
    d.caps.maxUserClipPlanes = desc.maxUserClipPlanes;
    if (desc.separateTextureMemories)
        d.caps.flags &= ~kCapsSharedMemory;
    else
        d.caps.flags |= kCapsSharedMemory;
    // 0 and 0xFFFFFFFF are ignored, leaving the previous light count.
    if (desc.maxActiveLights != 0 && desc.maxActiveLights != 0xFFFFFFFFu)
        d.caps.maxActiveLights = desc.maxActiveLights;
    d.caps.identifier = gfx::Identifier();

    // Checked only after renderBitDepths is set above, since IsModeSupported tests it.
    if (!IsModeSupported(d.width, d.height, d.depth, Display::Flags() & kModeWindowed))
        return false;
    // Sets default states before the loader and formats are set up; it also clears every buffer of
    // the chain.
    SetDefaultStates();
    gfx::DeviceCaps loaderCaps;
    loaderCaps.devCaps = gfx::kDevCapsTextureVideoMemory;
    loaderCaps.minTextureWidth = loaderCaps.minTextureHeight = d.caps.minTextureSize;
    loaderCaps.maxTextureWidth = loaderCaps.maxTextureHeight = d.caps.maxTextureSize;
    // The loader sees only the texture size limits and that textures live in video memory; a
    // non-zero result fails the call.
    if (ve::TextureLoader::SetDevice(&g_surfaceFactory, &loaderCaps) != 0)
        return false;
    if (!ChooseTextureFormats())
        return false;
    // Runs on every remake, so the null texture gets a surface of the new device.
    CreateNullTexture();
    Call(d.hooks.resetLightSetMaterial);
    // The transforms below replace whatever camera was current on the old
    // device, so no camera is current until one is made so again.
    Camera::ForgetCurrent();
    const gfx::Matrix identity;
    for (auto t : {gfx::TransformType::World, gfx::TransformType::View, gfx::TransformType::Projection})
        d.device->SetTransform(t, identity);
    return true;
}

// Sets the loader's default format and registers the others, then finds the largest square texture
// that can be made. It fails only when no default format is found.
bool Display::ChooseTextureFormats()
{
    DisplayState& d = D();
    d.textureFormats = ChooseTextureFormatsFrom(gfx::EnumerateTextureFormats(), d.options.prefer32BitTextures);
    if (!d.textureFormats.found)
        return false;
    ve::TextureLoader::SetDefaultFormat(gfx::ToSurfaceFormat(d.textureFormats.defaultFormat));
    // First, so any smaller format that carries the image's alpha wins over it.
    if (d.textureFormats.fullAlpha)
        ve::TextureLoader::AddFormat(gfx::ToSurfaceFormat(*d.textureFormats.fullAlpha), 8, true, 0, true);
    for (const auto& [kind, format] : d.textureFormats.byKind) {
        // Palette kinds pass 0 second and their size (256 or 16) fourth. Other kinds pass their
        // alpha code second, with the third argument true for codes 1 and 4. The last argument
        // marks the FourCC (DXT) formats.
        const bool palettised = kind == 256 || kind == 16;
        ve::TextureLoader::AddFormat(gfx::ToSurfaceFormat(format), palettised ? 0 : kind, kind == 1 || kind == 4,
                                     palettised ? kind : 0, (format.flags & gfx::kFmtFourCC) != 0);
    }
    // The largest square texture of the default format that can be made.
    for (uint32_t size = d.caps.maxTextureSize; size >= 1; size /= 2)
        if (gfx::Texture::Create(size, size, d.textureFormats.defaultFormat, 1)) {
            // Halving from the cap: if 2048 fails and 1024 is made, the size becomes 1024, and the
            // trial texture is dropped at once. If none can be made, the loop ends at size 0 and
            // the cap stays.
            d.caps.maxTextureSize = size;
            break;
        }
    return true;
}

bool Display::OpenDevice()
{
    DisplayState& d = D();
    // The bit goes on first because Enumerate3DDevices makes a device only while it is set; on
    // failure CloseDevice clears it again.
    d.open |= kOpenDirect3D;
    if (!Enumerate3DDevices()) {
        CloseDevice();
        return false;
    }
    Call(d.hooks.createVertexBuffers);
    Call(d.hooks.createDefaultMaterials);
    // A fresh device has no restored objects, and restoring them marks it ready.
    if (!d.ready)
        RestoreDeviceObjects();
    return true;
}

void Display::CloseDevice()
{
    DisplayState& d = D();
    // Any open scene ends, unused textures and the hooks' buffers and materials go, caps and the
    // stage cache are reset, and the device is dropped last. ready goes false, so
    // RestoreDeviceObjects runs again after reopening.
    d.open &= ~kOpenDirect3D;
    if (d.inScene && d.device)
        d.device->EndScene();
    d.inScene = false;
    TextureManager::FreeAllUnused();
    Call(d.hooks.destroyVertexBuffers);
    Call(d.hooks.destroyDefaultMaterials);
    d.devices3d.clear();
    d.zFormats.clear();
    ResetCaps();
    ForgetStageTextures();
    d.device.reset();
    d.ready = false;
}

// ---- Frames ----------------------------------------------------------------------------

int Display::Width() { return D().width; }
int Display::Height() { return D().height; }
int Display::Depth() { return D().depth; }
int Display::Pitch() { return D().pitch; }
const ColourPacking& Display::Packing() { return D().packing; }

bool Display::BeginScene()
{
    DisplayState& d = D();
    // A scene already open counts as success, so callers may begin again without ending.
    if (d.inScene)
        return true;
    if (!d.device)
        return false;
    Timed t(d.profile.beginScene);
    d.device->BeginScene();  // a failure is only reported, as every device call
    d.inScene = true;
    return true;
}

void Display::UpdateFrameTime()
{
    DisplayState& d = D();
    const uint64_t now = d.clock();
    const uint64_t delta = now - d.lastFrame;
    // Delta is clock units since the previous frame, so 1000 then 1016 gives 16. A zero delta
    // becomes 1, and more than 32 bits saturates. The first call measures from 0, the start value
    // of lastFrame.
    d.frameDelta = delta == 0 ? 1u : uint32_t(std::min<uint64_t>(delta, 0xFFFFFFFFu));
    d.lastFrame = now;
    ++d.frames;
}

namespace {
// The render queue, the particles, then the overlay's passes.
void DrawQueuedScene(DisplayState& d, Camera* camera, void (*overlay)(), bool particles)
{
    RenderQueue::Flush();
    // The world transform is reset to identity after the queue's draws and before the camera hook,
    // the particles and the overlay.
    d.device->SetTransform(gfx::TransformType::World, gfx::Matrix{});
    if (d.hooks.makeCameraCurrent)
        d.hooks.makeCameraCurrent(camera);
    if (particles)
        Call(d.hooks.drawParticles);
    if (overlay)
        overlay();
}
} // namespace

// Draws the scene once before the frame ends, with particles. The flag makes later calls in the
// same frame return, and EndFrame then draws only what was queued since, without particles.
void Display::DrawScene(Camera* camera, void (*overlay)())
{
    DisplayState& d = D();
    if (!d.ready || !d.device || d.sceneDrawn)
        return;
    DrawQueuedScene(d, camera, overlay, true);
    d.sceneDrawn = true;
}

void Display::EndFrame(Camera* camera, void (*overlay)())
{
    DisplayState& d = D();
    Timed frame(d.profile.frame);
    // Read and cleared at once, so the next frame may call DrawScene again even when this one
    // returns early.
    const bool sceneDrawn = std::exchange(d.sceneDrawn, false);
    if (!d.ready || !d.device) {
        // Nothing can draw: the frame's requests go, or they would pile up
        // (and keep their objects) for as long as the device is away.
        RenderQueue::Clear();
        UpdateFrameTime();
        return;
    }
    Call(d.hooks.previewFrame);
    // After DrawScene the queue holds what was drawn over the scene (the
    // interface, the cursor): its particles are on the screen already.
    DrawQueuedScene(d, camera, overlay, !sceneDrawn);
    Call(d.hooks.flushText);
    {
        Timed t(d.profile.endScene);
        if (d.inScene)
            d.device->EndScene();
        d.inScene = false;
    }
    UpdateFrameTime();
    // The windowed present counts as a blit and the full-screen one as a flip. This timer spans
    // only Present, while the frame timer started above spans the whole call.
    Timed t(Display::Flags() & kModeWindowed ? d.profile.blit : d.profile.flip);
    gfx::Present();
}

void Display::Clear()
{
    DisplayState& d = D();
    if (!d.device)
        return;
    // Stencil is cleared only when the z formats include stencil and a z-buffer exists; the target
    // takes clearColour and depth goes to 1.0.
    const uint32_t flags = gfx::kClearTarget | (gfx::HasZBuffer() ? gfx::kClearZBuffer : 0u) |
                           ((d.caps.flags & kCapsStencilZ) && gfx::HasZBuffer() ? gfx::kClearStencil : 0u);
    d.device->Clear({}, flags, d.clearColour, 1.0f, 0);
    d.screenCleared = true;
}

void Display::ClearAllBuffers()
{
    DisplayState& d = D();
    if (!d.device)
        return;
    // One buffer windowed, three with triple buffering, two otherwise. Clearing and presenting
    // each in turn blackens every buffer of the chain, using colour 0 rather than the clear
    // colour.
    const int flips = (Display::Flags() & kModeWindowed) ? 1 : (Display::Flags() & kModeTripleBuffer) ? 3 : 2;
    for (int i = 0; i < flips; ++i) {
        d.device->Clear({}, gfx::kClearTarget | (gfx::HasZBuffer() ? gfx::kClearZBuffer : 0u), 0, 1.0f, 0);
        gfx::Present();
    }
}

// ---- Loss and restore ----------------------------------------------------------------

void Display::ReleaseDeviceObjects()
{
    DisplayState& d = D();
    // Guarded by ready, so a second release before a restore does nothing.
    if (!d.ready)
        return;
    TextureManager::ReleaseAll();
    if (d.nullTexture)
        d.nullTexture->SetSurface(nullptr);
    // The stage cache would still name entries whose surfaces are now gone.
    ForgetStageTextures();
    Call(d.hooks.releaseVertexBuffers);
    Call(d.hooks.deleteStateBlocks);
    d.ready = false;
}

void Display::RestoreDeviceObjects()
{
    DisplayState& d = D();
    // Needs a device, and runs only once after each release.
    if (d.ready || !d.device)
        return;
    // Restores the screen first; if it was lost, its own texture restore runs, and the textures
    // are restored once more below either way.
    RestoreLostSurfaces();
    TextureManager::RestoreAll();
    CreateNullTexture();
    Call(d.hooks.restoreVertexBuffers);
    Call(d.hooks.forgetCurrentMaterial);
    Call(d.hooks.compileMaterials);
    d.ready = true;
}

void Display::RestoreLostSurfaces()
{
    if (gfx::IsScreenLost() && gfx::RestoreScreen())
        TextureManager::RestoreAll();
}

int Display::FindGdiBuffer()
{
    // The desktop always shows the front buffer: what the player sees. A
    // chain without it cannot take a system dialog over it.
    if (gfx::CurrentFaults().noGdiBuffer)
        FatalExit(kExitNoGdiBuffer);
    // Returns 0 whenever that fault is not set.
    return 0;
}

void Display::WaitForSurfaces()
{
    // GL finishes its blits before the next call that needs them.
}

VideoMemoryReport Display::QueryVideoMemory()
{
    VideoMemoryReport r;
    // Before the display device is open, the report keeps its default values.
    if (!(D().open & kOpenDirectDraw))
        return r;
    // Three platform queries with the masks shown give the local, video and texture pairs.
    const gfx::VideoMemory local = gfx::QueryVideoMemory(0x10000000), video = gfx::QueryVideoMemory(0x4000),
                           tex = gfx::QueryVideoMemory(0x1000);
    r.localTotal = local.total;
    r.localFree = local.free;
    r.videoTotal = video.total;
    r.videoFree = video.free;
    r.textureTotal = tex.total;
    r.textureFree = tex.free;
    return r;
}

std::string Display::ReportVideoMemory()
{
    const VideoMemoryReport r = QueryVideoMemory();
    char text[96];
    // The figures are clamped to 32 bits for %u; the text is returned, and OpenDirectDraw discards
    // it.
    std::snprintf(text, sizeof text, "Total VRAM = %u Free VRAM = %u", ClampTo32(r.videoTotal), ClampTo32(r.videoFree));
    return text;
}

// Records the memory totals in caps, then sets options.textureReduction from free texture memory,
// the resident charge and an estimated texel size, and returns the budget.
uint64_t Display::ChooseTextureDetail()
{
    DisplayState& d = D();
    const VideoMemoryReport r = QueryVideoMemory();
    d.caps.textureMemory.total = r.videoTotal;
    d.caps.textureMemory.local = r.localTotal;
    d.caps.textureMemory.free = r.textureFree;
    // Texel bits are 32 when 32-bit textures are preferred, 4 with DXT, else 16. They are doubled
    // when texture memory is separate, so DXT on such a device counts as 8.
    uint32_t bits = d.options.prefer32BitTextures ? 32 : (d.caps.flags & kCapsDxt) ? 4 : 16;
    if (!(d.caps.flags & kCapsSharedMemory))
        bits *= 2;
    const TextureDetail detail = ChooseTextureDetailFrom(r.textureFree, TextureManager::ResidentCharge(), bits);
    d.options.textureReduction = detail.reduction;
    return detail.budget;
}

// ---- The shell's display mode ---------------------------------------------------------

void Display::InstallModeHooks()
{
    // Points the shell's mode hooks at this layer. setMode, openDevice and the rest are replaced
    // on every call, while resizeWindow and showError are filled in only when the shell left them
    // empty.
    DisplayModeHooks& h = App::ModeHooks();
    h.setMode = [](int w, int hgt, int depth, uint32_t flags) {
        // The reference-device bit travels in the display flags, not in the request.
        Display::Flags() = (Display::Flags() & ~kModeReference) | (flags & kModeReference);
        // Only the windowed bit reaches SetMode, so a request cannot force triple buffering;
        // SetMode decides that from the options.
        return Display::SetMode(w, hgt, depth, flags & kModeWindowed);
    };
    h.openDevice = [] { return Display::OpenDevice(); };
    h.shutdown = [] { Display::Shutdown(); };
    h.releaseDeviceObjects = [] { Display::ReleaseDeviceObjects(); };
    h.restoreDeviceObjects = [] { Display::RestoreDeviceObjects(); };
    // Windowed rendering is offered only when the chosen display device shares the desktop.
    h.canRenderWindowed = [] { return (Display::Caps().flags & kCapsGdi) != 0; };
    h.updateTextureLoadFlags = [] { TextureManager::UpdateLoadFlags(); };
    // Without a shell to size the window, the layer's own sizing stands.
    if (!h.resizeWindow)
        h.resizeWindow = [](int, int) { return true; };
    if (!h.showError)
        h.showError = [](const char* text) {
            platform::ShowMessageBox(text, "Error", platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
        };
    h.desktopRect = [] {
        const gfx::DisplayMode m = gfx::DesktopMode();
        return ClipRect{0, 0, m.width, m.height};
    };
}

// The hooks must be in place before the shell sets its first mode through them.
bool Display::SetInitialMode()
{
    InstallModeHooks();
    return App::SetInitialMode();
}

int Display::RestorePreviousMode()
{
    return App::RestorePreviousMode();
}

void Display::OnResize(int width, int height)
{
    App::OnResize(width, height);
}

// ---- Default states and the cached setters --------------------------------------------

void Display::SetDefaultStates()
{
    // Sets every render state and all eight texture stages on a fresh device inside a scene of its
    // own. It then validates, ends the scene, brings the z caches in line with the states just
    // set, and finally clears every buffer of the chain.
    DisplayState& d = D();
    gfx::Device* dev = d.device.get();
    if (!dev)
        return;
    dev->BeginScene();
    d.inScene = true;
    using RS = gfx::RenderState;
    // Specular starts on except for the devices SpecularDisabledFor names.
    const bool specular = !SpecularDisabledFor(d.caps.identifier);
    const std::pair<RS, uint32_t> states[] = {
        {RS::Antialias, 0}, {RS::TexturePerspective, 1}, {RS::ZEnable, 1}, {RS::FillMode, 3},
        {RS::ShadeMode, 2}, {RS::LinePattern, 0}, {RS::ZWriteEnable, 1}, {RS::AlphaTestEnable, 0},
        {RS::LastPixel, 1}, {RS::SrcBlend, gfx::blend::SrcAlpha}, {RS::DestBlend, gfx::blend::InvSrcAlpha},
        {RS::CullMode, gfx::cull::CounterClockwise}, {RS::ZFunc, gfx::cmp::LessEqual}, {RS::AlphaRef, 31},
        {RS::AlphaFunc, gfx::cmp::GreaterEqual}, {RS::DitherEnable, 0}, {RS::AlphaBlendEnable, 0},
        {RS::FogEnable, 0}, {RS::SpecularEnable, specular ? 1u : 0u}, {RS::ZVisible, 0},
        {RS::StippledAlpha, 0}, {RS::FogColor, 0}, {RS::FogTableMode, gfx::fog::None},
        {RS::FogStart, std::bit_cast<uint32_t>(0.0f)}, {RS::FogEnd, std::bit_cast<uint32_t>(1.0f)},
        {RS::FogDensity, std::bit_cast<uint32_t>(1.0f)}, {RS::EdgeAntialias, 0}, {RS::ColorKeyEnable, 0},
        {RS::RangeFogEnable, 0}, {RS::Anisotropy, 0}, {RS::StencilEnable, 0},
        {RS::StencilFail, gfx::stencilop::Keep}, {RS::StencilZFail, gfx::stencilop::Keep},
        {RS::StencilPass, gfx::stencilop::Keep}, {RS::StencilFunc, gfx::cmp::Always}, {RS::StencilRef, 0},
        {RS::StencilMask, 0xFFFFFFFFu}, {RS::StencilWriteMask, 0xFFFFFFFFu}, {RS::TextureFactor, 0},
        {RS::Wrap0, 0}, {RS::Wrap1, 0}, {RS::Wrap2, 0}, {RS::Wrap3, 0}, {RS::Wrap4, 0}, {RS::Wrap5, 0},
        {RS::Wrap6, 0}, {RS::Wrap7, 0}, {RS::Clipping, 1}, {RS::Lighting, 1}, {RS::Extents, 1},
        {RS::Ambient, 0}, {RS::FogVertexMode, gfx::fog::None}, {RS::ColorVertex, 1}, {RS::LocalViewer, 1},
        {RS::NormalizeNormals, 0}, {RS::ColorKeyBlendEnable, 0}, {RS::DiffuseMaterialSource, 1},
        {RS::SpecularMaterialSource, 2}, {RS::EmissiveMaterialSource, 0}, {RS::VertexBlend, 0},
        {RS::ClipPlaneEnable, 0},
    };
    for (const auto& [state, value] : states)
        dev->SetRenderState(state, value);

    using SS = gfx::StageState;
    // Anisotropic filters are tried only when the device supports more than one level and the
    // options allow them.
    const bool anisotropic = d.caps.maxAnisotropy > 1 && d.options.allowAnisotropic;
    // Device id 0x5246 gets a mip bias of -1, and every other device gets 0.
    const float lodBias = d.caps.identifier.deviceId == 0x5246 ? -1.0f : 0.0f;
    // The stages go from 7 down to 0, so stage 0 is set last; only stage 0 modulates colour and
    // alpha, and the rest are disabled.
    for (int stage = 7; stage >= 0; --stage) {
        const uint32_t s = uint32_t(stage);
        dev->SetTexture(s, nullptr);
        dev->SetTextureStageState(s, SS::ColorOp, s == 0 ? gfx::texop::Modulate : gfx::texop::Disable);
        dev->SetTextureStageState(s, SS::ColorArg1, gfx::texarg::Texture);
        dev->SetTextureStageState(s, SS::ColorArg2, gfx::texarg::Current);
        dev->SetTextureStageState(s, SS::AlphaOp, s == 0 ? gfx::texop::Modulate : gfx::texop::Disable);
        dev->SetTextureStageState(s, SS::AlphaArg1, gfx::texarg::Texture);
        dev->SetTextureStageState(s, SS::AlphaArg2, gfx::texarg::Current);
        dev->SetTextureStageState(s, SS::TexCoordIndex, s);
        dev->SetTextureStageState(s, SS::Address, gfx::address::Wrap);
        dev->SetTextureStageState(s, SS::MaxAnisotropy, d.caps.maxAnisotropy);
        // Each filter falls back until the device takes one; the last tried is kept.
        auto tryFilters = [&](SS state, std::initializer_list<uint32_t> values, uint32_t& kept) {
            for (uint32_t v : values) {
                kept = v;
                if (dev->SetTextureStageState(s, state, v))
                    break;
            }
        };
        if (anisotropic)
            tryFilters(SS::MagFilter, {gfx::filter::MagAnisotropic, gfx::filter::MagLinear, gfx::filter::MagPoint}, d.caps.magFilter);
        else
            tryFilters(SS::MagFilter, {gfx::filter::MagLinear, gfx::filter::MagPoint}, d.caps.magFilter);
        if (anisotropic)
            tryFilters(SS::MinFilter, {gfx::filter::MinAnisotropic, gfx::filter::MinLinear, gfx::filter::MinPoint}, d.caps.minFilter);
        else
            tryFilters(SS::MinFilter, {gfx::filter::MinLinear, gfx::filter::MinPoint}, d.caps.minFilter);
        tryFilters(SS::MipFilter, {gfx::filter::MipLinear, gfx::filter::MipPoint, gfx::filter::MipNone}, d.caps.mipFilter);
        dev->SetTextureStageState(s, SS::MipMapLodBias, std::bit_cast<uint32_t>(lodBias));
    }
    // The stages were just emptied, which matches the cleared cache.
    ForgetStageTextures();

    uint32_t passes = 0;
    // A failed validation is logged and otherwise ignored.
    if (!dev->ValidateDevice(passes))
        LogFile::Write("Error: Validate Device failed on line %i in file %s.", kDefaultStatesValidationLine,
                       kDisplaySourcePath);
    dev->EndScene();
    Call(d.hooks.forgetCurrentMaterial);
    d.inScene = false;
    // The z caches now match the defaults set above: less-or-equal, with writes on.
    d.zFunc = gfx::cmp::LessEqual;
    d.zFuncSet = true;
    d.zWrite = true;
    ClearAllBuffers();
}

// Binds an entry's surface to a stage, skipping the device call when the same entry is already
// cached there. Stage 8 or above, or no device, fails, and a failed device call leaves the cache
// unchanged. Entries are compared, not surfaces, so a rebind after a surface changes needs
// ForgetStageTextures first.
bool Display::SetStageTexture(TextureEntry* texture, uint32_t stage)
{
    DisplayState& d = D();
    if (stage >= 8 || !d.device)
        return false;
    if (d.stageTextures[stage] == texture)
        return true;
    Timed t(d.profile.stageTexture);
    if (!d.device->SetTexture(stage, texture ? texture->Surface() : nullptr))
        return false;
    d.stageTextures[stage] = texture;
    return true;
}

uint32_t Display::SetZFunc(uint32_t function)
{
    DisplayState& d = D();
    const uint32_t previous = d.zFunc;
    // Returns the previous cached function even when the device rejects the new one; the cache
    // changes only on success.
    if ((!d.zFuncSet || function != d.zFunc) && d.device &&
        d.device->SetRenderState(gfx::RenderState::ZFunc, function)) {
        d.zFunc = function;
        d.zFuncSet = true;
    }
    return previous;
}

// Unlike SetZFunc, there is no cache check, so every call reaches the device.
bool Display::SetZWrite(bool enable)
{
    DisplayState& d = D();
    if (!d.device || !d.device->SetRenderState(gfx::RenderState::ZWriteEnable, enable ? 1 : 0))
        return false;
    d.zWrite = enable;
    return true;
}

void Display::ResetSortIndependence()
{
    if (D().device)
        D().device->SetRenderState(gfx::RenderState::TranslucentSortIndependent, 0);
}

// ---- Accessors ---------------------------------------------------------------------------

uint32_t& Display::Flags() { return App::CurrentMode().flags; }

// A null registrar is ignored. The registrar matters only before the exit handler is registered in
// the first Startup.
void Display::SetExitRegistrar(void (*registrar)(void (*)()))
{
    if (registrar)
        D().registrar = registrar;
}

uint32_t Display::DeviceId()
{
    return D().caps.identifier.stableId;
}
uint32_t Display::OpenState() { return D().open; }
bool Display::DeviceReady() { return D().ready; }
bool Display::InScene() { return D().inScene; }
bool Display::ScreenCleared() { return D().screenCleared; }
std::string& Display::SelectionName() { return D().selection; }
uint32_t& Display::ClearColour() { return D().clearColour; }
DisplayOptions& Display::Options() { return D().options; }
DeviceCaps& Display::Caps() { return D().caps; }
gfx::Device* Display::Device() { return D().device.get(); }
TextureEntry* Display::NullTexture() { return D().nullTexture; }
const TextureFormatChoice& Display::TextureFormats() { return D().textureFormats; }
const std::vector<DisplayDeviceRecord>& Display::DisplayDevices() { return D().devices; }
const std::vector<DisplayModeRecord>& Display::DisplayModes() { return D().modes; }
uint32_t Display::FrameCount() { return D().frames; }
uint32_t Display::FrameDelta() { return D().frameDelta; }
uint32_t Display::TextureReductionLevel() { return D().options.textureReduction; }
uint32_t Display::GlobalMinimumReduction() { return D().options.globalMinimumReduction; }
DisplayHooks& Display::Hooks() { return D().hooks; }
// A null clock puts the real-time clock back.
void Display::SetFrameClock(uint64_t (*now)()) { D().clock = now ? now : RealTimeNow; }
