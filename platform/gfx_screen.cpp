// The screen of the graphics layer: window and GL context, display devices and
// modes, the back and front buffers as frame-buffer objects, the z-buffer,
// presentation and device loss.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gfx_internal.h"

namespace gfx {
namespace detail {

// Never destroyed: textures held by other statics (the texture manager's
// entries) unregister from it during static destruction at exit.
State& Gl()
{
    // Allocated on the first call and reached only through this function, so every part of the
    // graphics layer shares one State.
    static State* state = new State;
    return *state;
}

// Returns false when no window is open or the context cannot be made. Otherwise it creates the
// context on the first call, sets up its fixed state and the white texture, and afterwards only
// makes it current again when another context has become current. Callers use the result to decide
// whether any GL call may be issued.
bool EnsureContext()
{
    State& s = Gl();
    if (!s.window)
        return false;
    if (!s.context) {
        // The attributes are set before SDL_GL_CreateContext because SDL applies them only to
        // contexts created afterwards.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Drawing goes to our own frame buffers; the window only shows them.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        s.context = detail::GlContext(SDL_GL_CreateContext(s.window));
        if (!s.context)
            return false;
        SDL_GL_SetSwapInterval(0);  // presentation never waits for the vertical blank
        // Rows of our frame buffers run top-down like Direct3D's screen, so its
        // fill rule for edges through pixel centres holds as it is.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glDisable(GL_DITHER);
        // Pixel rows are given and taken with no padding, so a 16-bit row 3 pixels wide is 6 bytes
        // and is not rounded up to 8. ReadScreen's pitch of width times bytes per pixel depends on
        // this.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Either extension name offers the same query. maxAnisotropy is read only when one of them
        // is present; otherwise it keeps the value it already had.
        s.anisotropyExt = SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
                          SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic");
        if (s.anisotropyExt)
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &s.maxAnisotropy);
        // A one-texel texture with all four bytes 0xFF. Nearest filtering makes every sample of it
        // exactly opaque white.
        s.whiteTexture = MakeGlName<GlTexture>(glGenTextures);
        glBindTexture(GL_TEXTURE_2D, s.whiteTexture);
        const uint32_t white = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // A context current on this thread is left alone. Only a switch back to ours makes it current
    // and calls Touch.
    if (SDL_GL_GetCurrentContext() != s.context) {
        SDL_GL_MakeCurrent(s.window, s.context);
        Touch();
    }
    return true;
}

// In 16-bit mode each channel is first cut to the 5, 6 or 5 bits an RGB565 buffer keeps, so the
// clear gives the pixel that colour would have there: red 0x80 becomes 16 of 31, about 0.516.
// Alpha is 1 because RGB565 stores none. In 32-bit mode all four 8-bit channels map straight to
// 0..1.
void SetClearColour(uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (Gl().screen.depth == 16)
        glClearColor(float(r >> 3) / 31.0f, float(g >> 2) / 63.0f, float(b >> 3) / 31.0f, 1.0f);
    else
        glClearColor(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(argb >> 24) / 255.0f);
}

// A render target, when one is set, is reported with both depth and stencil. Otherwise it is the
// screen's back buffer: its depth flag follows whether a z-buffer exists, and its stencil flag
// also needs stencil bits in the z format.
DrawTarget CurrentDrawTarget()
{
    const State& s = Gl();
    if (s.target)
        return {s.target->GlFramebuffer(), int(s.target->Width()), int(s.target->Height()), true, true};
    const Screen& sc = s.screen;
    return {sc.backFbo, sc.width, sc.height, sc.zBuffer != 0, sc.zBuffer != 0 && sc.zFormat.stencilBits != 0};
}

void BindBackBuffer()
{
    // This binds whatever CurrentDrawTarget names. After the screen is cleared or read, a render
    // target the caller set stays the one that is drawn to.
    glBindFramebuffer(GL_FRAMEBUFFER, CurrentDrawTarget().frame);
}

} // namespace detail

using detail::Gl;

namespace {

// Settings exposed by CurrentFaults and restored by ResetFaults. The display device, modes, video
// memory, identifier ids and z-buffer depth limit below are all read from them.
Faults g_faults;

// Frees the screen's frame buffers (the context is current).
void DeleteScreenObjects(detail::Screen& sc)
{
    // Assigning a default Screen replaces every field at once, so the sizes, depth, lost flag and
    // z-buffer format go back to their defaults along with the buffers.
    sc = detail::Screen{};
}

// A colour buffer of `internal` format and the frame buffer drawing into it.
void MakeColourBuffer(GLenum internal, int w, int h, detail::GlFramebuffer& fbo, detail::GlRenderbuffer& colour)
{
    // Leaves fbo bound to GL_FRAMEBUFFER. CreateScreen relies on this when it checks completeness
    // right after each call.
    colour = detail::MakeGlName<detail::GlRenderbuffer>(glGenRenderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, w, h);
    fbo = detail::MakeGlName<detail::GlFramebuffer>(glGenFramebuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
}

// False only when missingModes holds exactly this width and height. An empty list leaves every
// size listed.
bool ModeListed(int w, int h)
{
    for (auto& m : g_faults.missingModes)
        if (m.first == w && m.second == h)
            return false;
    return true;
}

} // namespace

Faults& CurrentFaults()
{
    return g_faults;
}

// Null or empty text keeps the default silently. Anything else that is not a whole decimal number
// from 1 to 65536 keeps the default and prints a message to stderr. Valid text is megabytes
// shifted into bytes: "256" gives 256 << 20 = 268435456.
uint64_t VideoMemoryFromText(const char* megabytes)
{
    if (!megabytes || !*megabytes)
        return kDefaultVideoMemory;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(megabytes, &end, 10);
    // errno catches overflow and *end catches trailing text such as "12MB". The '-' test catches a
    // negative number, which strtoull would otherwise wrap into a huge value.
    if (errno != 0 || *end != '\0' || megabytes[0] == '-' || value < 1 || value > 65536) {
        std::fprintf(stderr, "TREVOK_VIDEO_MEMORY_MB: \"%s\" is no number of megabytes from 1 to 65536; %llu stands\n",
                     megabytes, static_cast<unsigned long long>(kDefaultVideoMemory >> 20));
        return kDefaultVideoMemory;
    }
    return uint64_t(value) << 20;
}

uint64_t ConfiguredVideoMemory()
{
    // The environment is read once, on the first call. Later changes to the variable have no
    // effect.
    static const uint64_t figure = VideoMemoryFromText(std::getenv("TREVOK_VIDEO_MEMORY_MB"));
    return figure;
}

void ResetFaults()
{
    g_faults = Faults{};
}

// ---- Formats -----------------------------------------------------------------

FormatDesc Rgb565()
{
    // Each descriptor gives, in order, the flags, the four-character code, the bits per pixel, the
    // red, green, blue and alpha masks, and the stencil bits. Here red sits in the top 5 bits,
    // green in the middle 6 and blue in the low 5.
    return {kFmtRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0, 0};
}
FormatDesc Xrgb8888()
{
    return {kFmtRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0};
}
FormatDesc Argb8888()
{
    return {kFmtRgb | kFmtAlpha, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0};
}
FormatDesc Argb1555()
{
    return {kFmtRgb | kFmtAlpha, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0};
}
FormatDesc Argb4444()
{
    return {kFmtRgb | kFmtAlpha, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0};
}
FormatDesc Palette8()
{
    // A palette format has no channel masks because its 8 bits are an index.
    return {kFmtPalette8 | kFmtRgb, 0, 8, 0, 0, 0, 0, 0};
}
FormatDesc Dxt(uint32_t fourCC)
{
    // Compressed formats leave bits at 0. RowBytes and RowCount size them by 4x4 blocks instead.
    return {kFmtFourCC, fourCC, 0, 0, 0, 0, 0, 0};
}

// A block-compressed row covers four pixel rows and holds at least one block: 8 bytes per block
// for kDxt1 and 16 for any other code. Width 10 gives 3 blocks, so 24 or 48 bytes. Other formats
// round bits up to whole bytes: 5 pixels at 16 bits give 10.
uint32_t RowBytes(const FormatDesc& f, uint32_t width)
{
    if (f.flags & kFmtFourCC)
        return std::max(1u, (width + 3) / 4) * (f.fourCC == kDxt1 ? 8u : 16u);
    return (width * f.bits + 7) / 8;
}

// For block formats this counts rows of blocks, with at least one: height 9 gives 3 and height 1
// gives 1.
uint32_t RowCount(const FormatDesc& f, uint32_t height)
{
    if (f.flags & kFmtFourCC)
        return std::max(1u, (height + 3) / 4);
    return height;
}

// ---- Window and devices --------------------------------------------------------

bool Open(void* nativeWindow)
{
    // Once a window is set Open does nothing more, so switching windows needs a Close first.
    detail::State& s = Gl();
    if (s.window)
        return true;
    if (!s.sdlVideo) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // No window system: draw off-screen, the same pixels without a screen.
            if (SDL_getenv("SDL_VIDEODRIVER"))
                return false;
            // The off-screen driver is tried only when the environment names no driver. A driver
            // that was chosen explicitly and fails is reported as a failure rather than replaced.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return false;
        }
        s.sdlVideo = true;
        // The GL library stays loaded for the life of the process: unloading
        // a driver that keeps global state would turn that state into leaks
        // and a later re-open would pay for loading it again.
        static const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
        (void)glLoaded;
    }
    if (nativeWindow) {
        s.window = static_cast<SDL_Window*>(nativeWindow);
        // The caller keeps ownership of a window it passes in, and ownWindow is left holding none,
        // so Close does not destroy that window.
        s.ownWindow.Forget();
        // A GL context needs a window made for one.
        if (!(SDL_GetWindowFlags(s.window) & SDL_WINDOW_OPENGL)) {
            s.window = nullptr;
            return false;
        }
    } else {
        // The window created here is 640 by 480, centred and made for GL. CreateScreen later
        // resizes it to match the mode.
        s.ownWindow = detail::OwnedWindow(SDL_CreateWindow("Trevok", SDL_WINDOWPOS_CENTERED,
                                                           SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_OPENGL));
        s.window = s.ownWindow;
        if (!s.window)
            return false;
    }
    // The id lets Close check later whether this pointer still names a live window.
    s.windowId = SDL_GetWindowID(s.window);
    return true;
}

void Close()
{
    detail::State& s = Gl();
    // The window module may have destroyed its window already (at exit the
    // window closes first); its GL objects then go with the context.
    const bool windowAlive = s.window && SDL_GetWindowFromID(s.windowId) == s.window;
    if (s.context) {
        // A live window lets the context be made current so the GL names can be deleted. Without
        // one, the wrappers are only told to forget their names and no GL call is made.
        if (windowAlive) {
            SDL_GL_MakeCurrent(s.window, s.context);
            DeleteScreenObjects(s.screen);
            s.whiteTexture.Reset();
            s.litProgram.Reset();
        } else {
            s.screen.Forget();
            s.whiteTexture.Forget();
            s.litProgram.Forget();
        }
        s.screen = detail::Screen{};
        // Cleared so the lit program is tried again once a new context exists.
        s.litProgramTried = false;
        s.context.Reset();
        detail::Touch();
        // Textures outliving the context keep their pixels' shape but no storage.
        for (Texture* t : s.textures)
            t->MarkLost();
    }
    // Only a window this module created, and that still exists, is destroyed. A caller's window
    // was already forgotten in Open.
    if (windowAlive)
        s.ownWindow.Reset();
    else
        s.ownWindow.Forget();
    s.window = nullptr;
    // The video subsystem stays up with the GL library (see Open).

}

bool IsOpen()
{
    return Gl().window != nullptr;
}

DisplayMode DesktopMode()
{
    SDL_DisplayMode m{};
    // Falls back to 640 by 480 when video is not up or the query fails. The depth is reported as
    // 32 in every case.
    if (!Gl().sdlVideo || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return {640, 480, 32, 0};
    return {m.w, m.h, 32, m.refresh_rate};
}

std::vector<DisplayDevice> EnumerateDisplayDevices()
{
    // Only one device is listed, and it is primary. Its desktop sharing and memory figures come
    // from the fault settings.
    DisplayDevice d;
    d.primary = true;
    d.description = "OpenGL display";
    d.driverName = "display";
    d.hardware3d = true;
    d.sharesDesktop = !g_faults.noDesktopSharing;
    d.totalVideoMemory = g_faults.videoMemory;
    return {d};
}

std::vector<DisplayMode> EnumerateDisplayModes()
{
    static const int kSizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}, {640, 400},
                                    {640, 480}, {800, 600}, {1024, 768}, {1152, 864},
                                    {1280, 960}, {1280, 1024}, {1600, 1200}};
    // Example: a 1024 by 768 desktop with maxDisplayDepth 16 lists the eight sizes up to 1024 by
    // 768, each once at 16 bits. A maxDisplayDepth below 16 lists nothing. Every mode has a
    // refresh rate of 0.
    const DisplayMode desk = DesktopMode();
    std::vector<DisplayMode> modes;
    for (auto& sz : kSizes) {
        // 640 x 480 always exists: full screen scales it into any desktop.
        bool fits = (sz[0] <= desk.width && sz[1] <= desk.height) || (sz[0] == 640 && sz[1] == 480);
        if (!fits || !ModeListed(sz[0], sz[1]))
            continue;
        for (int depth : {16, 32})
            if (depth <= g_faults.maxDisplayDepth)
                modes.push_back({sz[0], sz[1], depth, 0});
    }
    return modes;
}

namespace {

// FNV-1a, 32 bits: small and fixed for good, since the key file stores it.
uint32_t HashText(uint32_t h, std::string_view text)
{
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string GlText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    // A null answer from glGetString becomes an empty string.
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

// stableId is built from the vendor and renderer strings and the two fault ids. Without a context
// the strings are empty, so only the ids count.
DeviceIdentifier Identifier()
{
    DeviceIdentifier id;
    id.vendorId = g_faults.vendorId;
    id.deviceId = g_faults.deviceId;
    id.driver = "gl";
    id.description = "OpenGL display";
    const bool gl = detail::EnsureContext();
    const std::string vendor = gl ? GlText(GL_VENDOR) : "", renderer = gl ? GlText(GL_RENDERER) : "";
    uint32_t h = HashText(2166136261u, vendor);
    // The newline keeps vendor "ab" with renderer "c" apart from vendor "a" with renderer "bc".
    h = HashText(h, "\n");
    h = HashText(h, renderer);
    h = HashText(h, std::to_string(id.vendorId) + ":" + std::to_string(id.deviceId));
    id.stableId = h == 0 ? 1 : h; // 0 is what a missing key file gives
    return id;
}

// The kind argument is ignored. Free memory is the total minus the bytes textures hold, never
// below 0: 64 MB in total with 80 MB of textures gives 0.
VideoMemory QueryVideoMemory(uint32_t /*kind*/)
{
    VideoMemory v;
    v.total = g_faults.videoMemory;
    const uint64_t used = Gl().textureBytes;
    v.free = used < v.total ? v.total - used : 0;
    return v;
}

// ---- The screen -------------------------------------------------------------

namespace {
// Raised whenever the front buffer's picture may have changed: on release, on a fill that covers
// the front buffer, and on each present. A caller compares two readings to learn whether it must
// read the picture again.
uint64_t g_frontVersion = 0;
}

uint64_t FrontBufferVersion()
{
    return g_frontVersion;
}

bool CreateScreen(int width, int height, int depth, bool windowed, int buffers)
{
    detail::Touch();
    detail::State& s = Gl();
    // Bad arguments, or no context, fail before anything is released, so the current screen
    // survives them. A later failure leaves no screen at all.
    if (width <= 0 || height <= 0 || (depth != 16 && depth != 32) || !detail::EnsureContext())
        return false;
    // ReleaseScreen also removes the old z-buffer, because it lives in the Screen that is reset.
    ReleaseScreen();
    detail::Screen& sc = s.screen;
    const GLenum internal = depth == 16 ? GL_RGB565 : GL_RGBA8;
    MakeColourBuffer(internal, width, height, sc.backFbo, sc.backColour);
    // Each completeness check reads the frame buffer that the preceding MakeColourBuffer left
    // bound.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    MakeColourBuffer(internal, width, height, sc.frontFbo, sc.frontColour);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) {
        DeleteScreenObjects(sc);
        return false;
    }
    sc.width = width;
    sc.height = height;
    // depth has to be stored before the black fill below, because SetClearColour reads it to
    // choose its 16-bit path.
    sc.depth = depth;
    sc.windowed = windowed;
    sc.buffers = buffers;
    // New buffers hold whatever the driver last freed (an earlier screen's
    // picture, at times): start both black.
    ColourFillScreen(0xFF000000, true);
    if (windowed) {
        // Windowed: leave full screen, restore the frame and make the client area exactly the
        // mode's size.
        SDL_SetWindowFullscreen(s.window, 0);
        SDL_SetWindowBordered(s.window, SDL_TRUE);
        SDL_SetWindowSize(s.window, width, height);
    } else if (!(SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN)) {
        // The desktop keeps its resolution; the mode is scaled into it. The
        // window takes its display's size first: with no window manager to
        // honour the full-screen request, it would keep its framed size while
        // the picture is laid out for the whole display.
        SDL_Rect bounds{};
        const int display = std::max(SDL_GetWindowDisplayIndex(s.window), 0);
        if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
            SDL_SetWindowBordered(s.window, SDL_FALSE);
            SDL_SetWindowPosition(s.window, bounds.x, bounds.y);
            SDL_SetWindowSize(s.window, bounds.w, bounds.h);
        }
        // Already full screen: the window is not moved or resized again.
        SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    // Drawing starts on the back buffer, or on a render target if one is already set.
    detail::BindBackBuffer();
    return true;
}

void ReleaseScreen()
{
    detail::Touch();
    detail::State& s = Gl();
    // Without a context there are no buffers to free, and the front version stays the same.
    if (!s.context)
        return;
    DeleteScreenObjects(s.screen);
    // The default frame buffer is bound so that no deleted name stays bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++g_frontVersion;
}

bool HasScreen()
{
    return Gl().screen.backFbo != 0;
}

FormatDesc ScreenFormat()
{
    // Any depth other than 16 reports Xrgb8888.
    return Gl().screen.depth == 16 ? Rgb565() : Xrgb8888();
}

int ScreenPitch()
{
    const detail::Screen& sc = Gl().screen;
    // Example: 640 pixels wide at 16 bits gives 1280 bytes. Rows carry no padding.
    return sc.width * (sc.depth / 8);
}

bool ColourFillScreen(uint32_t argb, bool frontToo)
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    // Fails with no screen or while the screen is lost. The scissor test is turned off and all
    // channels made writable so the clear reaches every pixel, whatever state drawing left behind.
    // The scissor test stays off afterwards.
    if (!sc.backFbo || sc.lost)
        return false;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    detail::SetClearColour(argb);
    glBindFramebuffer(GL_FRAMEBUFFER, sc.backFbo);
    glClear(GL_COLOR_BUFFER_BIT);
    if (frontToo) {
        glBindFramebuffer(GL_FRAMEBUFFER, sc.frontFbo);
        glClear(GL_COLOR_BUFFER_BIT);
        // Only a fill that covers the front buffer counts as a change to the picture.
        ++g_frontVersion;
    }
    detail::BindBackBuffer();
    return true;
}

bool Present()
{
    detail::Touch();
    detail::State& s = Gl();
    detail::Screen& sc = s.screen;
    // Present works in two blits: back to front at full size, then the front buffer scaled into
    // the window. The front buffer therefore always holds the last picture presented.
    if (!sc.backFbo || sc.lost)
        return false;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sc.backFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sc.frontFbo);
    glBlitFramebuffer(0, 0, sc.width, sc.height, 0, 0, sc.width, sc.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(s.window, &dw, &dh);
    // Letter-box: the largest rectangle of the mode's shape, centred.
    int w = dw, h = dh;
    // Shapes are compared by multiplying across in 64 bits, so large sizes cannot overflow. A 1920
    // by 1080 drawable with a 640 by 480 mode gives 921600 > 691200, so w = 1080 * 640 / 480 =
    // 1440, h = 1080 and x = 240: two bars of 240 pixels.
    if (int64_t(dw) * sc.height > int64_t(dh) * sc.width)
        w = int(int64_t(dh) * sc.width / sc.height);
    else
        h = int(int64_t(dw) * sc.height / sc.width);
    const int x = (dw - w) / 2, y = (dh - h) / 2;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sc.frontFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    // The whole window is cleared first so the bars come out black.
    glClear(GL_COLOR_BUFFER_BIT);
    // A mode drawn a whole number of times its size keeps each of its
    // pixels a sharp square of screen pixels; other sizes are smoothed.
    const bool whole = w % sc.width == 0 && h % sc.height == 0 && w / sc.width == h / sc.height;
    // The source rows run from the height down to 0, which flips the picture, because the screen's
    // buffers keep their top row first and the window's frame buffer does not. In the example
    // above 1440 is not a multiple of 640, so the scaling is linear. A 1280 by 960 drawable is
    // exactly twice the mode, so it uses nearest.
    glBlitFramebuffer(0, sc.height, sc.width, 0, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT,
                      whole ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(s.window);
    detail::BindBackBuffer();
    ++g_frontVersion;
    return true;
}

bool ReadScreen(bool front, std::vector<uint8_t>& pixels, int& pitch)
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    if (!sc.backFbo || sc.lost)
        return false;
    const int bpp = sc.depth / 8;
    pitch = sc.width * bpp;
    // One row is pitch bytes apart from the next. 16-bit pixels come out as packed 565 shorts.
    // 32-bit pixels come out as words laid out 0xAARRGGBB, which matches the Xrgb8888 and Argb8888
    // masks.
    pixels.resize(size_t(pitch) * size_t(sc.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, front ? sc.frontFbo : sc.backFbo);
    // Our buffers hold the top row first already.
    if (sc.depth == 16)
        glReadPixels(0, 0, sc.width, sc.height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels.data());
    else
        glReadPixels(0, 0, sc.width, sc.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    detail::BindBackBuffer();
    // Any pending GL error makes the result false.
    return glGetError() == GL_NO_ERROR;
}

bool ReadStencil(std::vector<uint8_t>& values)
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    // Needs a z-buffer whose format has stencil bits. The result is one byte per pixel, width
    // times height bytes.
    if (!sc.backFbo || sc.lost || !sc.zBuffer || !sc.zFormat.stencilBits)
        return false;
    values.resize(size_t(sc.width) * size_t(sc.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sc.backFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, sc.width, sc.height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    detail::BindBackBuffer();
    return glGetError() == GL_NO_ERROR;
}

bool ReadDepth(std::vector<float>& values)
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    if (!sc.backFbo || sc.lost || !sc.zBuffer)
        return false;
    // One float per pixel, width times height of them.
    values.resize(size_t(sc.width) * size_t(sc.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sc.backFbo);
    glReadPixels(0, 0, sc.width, sc.height, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
    detail::BindBackBuffer();
    return glGetError() == GL_NO_ERROR;
}

// ---- Z-buffer -------------------------------------------------------------------

std::vector<FormatDesc> EnumerateZFormats()
{
    FormatDesc d16{kFmtZBuffer, 0, 16, 0, 0, 0, 0, 0};
    FormatDesc d24{kFmtZBuffer, 0, 24, 0, 0, 0, 0, 0};
    // Depth 24 with stencil 8 is counted as 32 bits with 8 stencil bits. CreateZBuffer chooses the
    // packed depth-stencil storage from stencilBits alone.
    FormatDesc d24s8{kFmtZBuffer | kFmtStencil, 0, 32, 0, 0, 0, 0, 8};
    FormatDesc d32{kFmtZBuffer, 0, 32, 0, 0, 0, 0, 0};
    return {d16, d24, d32, d24s8};
}

bool CreateZBuffer(const FormatDesc& format)
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    // bits are checked against the limit before anything else changes. With maxZBits set to 24,
    // the 32-bit and depth-stencil formats are both refused and the current z-buffer stays.
    if (!sc.backFbo || !(format.flags & kFmtZBuffer) || int(format.bits) > g_faults.maxZBits)
        return false;
    GLenum internal;
    if (format.stencilBits)
        internal = GL_DEPTH24_STENCIL8;
    else if (format.bits == 16)
        internal = GL_DEPTH_COMPONENT16;
    else if (format.bits == 24)
        internal = GL_DEPTH_COMPONENT24;
    else if (format.bits == 32)
        internal = GL_DEPTH_COMPONENT32;
    else
        return false;
    // The old z-buffer is removed before the new one is made. A format that then proves incomplete
    // leaves no z-buffer at all.
    ReleaseZBuffer();
    sc.zBuffer = detail::MakeGlName<detail::GlRenderbuffer>(glGenRenderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, sc.zBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, sc.width, sc.height);
    glBindFramebuffer(GL_FRAMEBUFFER, sc.backFbo);
    const GLenum attach = format.stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attach, GL_RENDERBUFFER, sc.zBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        ReleaseZBuffer();
        return false;
    }
    // zFormat is set only once the buffer is attached and complete, so CurrentDrawTarget never
    // reports a stencil that isn't attached.
    sc.zFormat = format;
    return true;
}

void ReleaseZBuffer()
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    if (!sc.zBuffer)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, sc.backFbo);
    // Both attachment points are cleared, because a depth-stencil buffer attached at the combined
    // point fills both of them.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    sc.zBuffer.Reset();
    sc.zFormat = FormatDesc{};
}

bool HasZBuffer()
{
    return Gl().screen.zBuffer != 0;
}

// ---- Loss -----------------------------------------------------------------------

void SimulateSurfaceLoss()
{
    detail::Touch();
    detail::State& s = Gl();
    // Only an existing screen can be marked lost. Textures are marked lost in every case. While
    // the screen is lost, fills, presents and reads refuse to run.
    if (s.screen.backFbo)
        s.screen.lost = true;
    for (Texture* t : s.textures)
        t->MarkLost();
}

bool IsScreenLost()
{
    return Gl().screen.lost;
}

bool RestoreScreen()
{
    detail::Touch();
    detail::Screen& sc = Gl().screen;
    if (!sc.backFbo)
        return false;
    if (sc.lost) {
        // The flag is cleared before the fill because ColourFillScreen refuses to run while the
        // screen is lost.
        sc.lost = false;
        ColourFillScreen(0, true);  // contents of lost buffers are gone
    }
    return true;
}

} // namespace gfx
