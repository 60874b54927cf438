/*
 * Loads an image from a named file, an open handle, a memory range or a reader kept from an
 * earlier load, into a plain surface or a texture made through the graphics factory. Load turns a
 * letter-coded option string into a LoadRequest, wraps the source in a data medium, picks a reader
 * by matching the leading bytes against registered magic sequences, and lets that reader parse the
 * header. ChooseFormats then picks the format rows are written in and the format the texture ends
 * in. BuildSurfaces drops unwanted levels, makes one record per output area, writes each level's
 * rows, and copies to a device texture when the two formats differ or the load is staged. All of
 * it shares the one LoaderState behind State(): the factory and device caps, the format choices,
 * the magic registry and the first error of the current load; the factory, the formats
 * (SetDefaultFormat before AddFormat) and, for textures, the caps must be set before a load, or it
 * fails with kTexNoDevice.
 */
#include "Veapi/texture_loader.h"

#include "app/log_file.h"
#include "platform/os.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ve {
namespace {

// A texture format the device offers, with limits on the images it may take; ChooseFormats tests
// every candidate in the order they were added and keeps the last one that passes.
struct Candidate {
    PixelFormat format;
    bool colourKeyCapable = false;
    // For a FourCC candidate, true means only compressed images may use it; for any other
    // candidate, true means only uncompressed images may.
    bool compressionBound = false;
    // Zero puts no bound on the palette; otherwise the image's palette size must be from 1 up to
    // this value.
    uint32_t paletteLimit = 0;
    // The most alpha bits an image may have and still use this format.
    uint32_t alphaBits = 0;
};

// Far above any texture's size, and below the 32-bit sizes the media use; a
// larger image file is refused unread.
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

// One level per magic byte; the deepest node with a factory wins.
struct RegistryNode {
    // Indexed by the next magic byte; a null child ends the match at that byte.
    std::array<std::unique_ptr<RegistryNode>, 256> children;
    // Set on the node reached by a registration's last byte; registering the same bytes again
    // replaces it.
    ImageReaderFactory factory = nullptr;
};

// Global settings and per-load results; the size limits and the power-of-two and square rules keep
// these defaults (1, unlimited, off) until ReadDeviceCaps succeeds.
struct LoaderState {
    gfx::SurfaceFactory* factory = nullptr;
    bool capsKnown = false;
    uint32_t minWidth = 1, minHeight = 1;
    uint32_t maxWidth = UINT32_MAX, maxHeight = UINT32_MAX;
    bool pow2 = false, squareOnly = false;
    // defaultFormat is kept when no candidate passes, plainFormat serves non-texture loads, argb
    // and xrgb receive uncompressed images bound for a FourCC target, target is what the texture
    // ends in and surface is what rows are written in.
    PixelFormat defaultFormat, plainFormat, argb, xrgb, target, surface;
    std::vector<Candidate> candidates;
    std::unique_ptr<RegistryNode> registry;
    // The first loader error of the current load, zero while there is none; Fail and FailOs leave
    // it alone once set.
    uint32_t lastError = 0;
    int lastOsError = 0;
    // Load does not clear this, so it can still hold a result from an earlier load.
    int lastGfxResult = 0;
};

// Built on first use as a function-local static; every function here reaches the shared state
// through it.
LoaderState& State()
{
    static LoaderState state;
    return state;
}

// The parsed option string; the has* members record that a letter was given where the value alone
// cannot tell, such as a handle of any value or a memory pointer that may be null.
struct LoadRequest {
    bool texture = false;
    const char* fileName = nullptr;
    int handle = -1;
    bool hasHandle = false;
    const void* memory = nullptr;
    bool hasMemory = false;
    ImageReader* kept = nullptr;
    // Stays UINT32_MAX unless 'x' gives a byte limit; it is also the size of a memory source.
    uint32_t limit = UINT32_MAX;
    bool hasLimit = false;
    uint32_t* consumed = nullptr;
    uint32_t flags = 0;
    bool hasFlags = false;
    uint32_t* outWidth = nullptr;
    uint32_t* outHeight = nullptr;
    uint32_t* imageWidth = nullptr;
    uint32_t* imageHeight = nullptr;
    ImageReader** keepOut = nullptr;
    gfx::Surface* target = nullptr;
    bool hasTarget = false;
    bool reuseRects = false;
    LoadCallback callback = nullptr;
    void* context = nullptr;
    bool hasCallback = false;
    uint32_t rectCount = 0;
    LoadRect* rects = nullptr;
    bool hasRects = false;
    bool levelOptions = false;
    uint32_t levelsToDrop = 0;
    // 0x1000000 (16777216) is the largest dimension used when neither 'n' nor the reader lowers
    // it.
    uint32_t largest = 0x1000000;
    uint32_t* alphaOut = nullptr;
    bool hasAlphaOut = false;
    // ParseOptions refuses a second source, so at most one of these is set.
    bool hasSource() const { return fileName || hasHandle || hasMemory || kept; }
};

// Walks the format string one letter at a time and takes each letter's arguments from args in the
// same order, so letters and arguments must line up. Each letter may appear once; a repeat, a
// conflict with an earlier letter, a null where a pointer is required, or an unknown letter
// records kTexBadOptions and returns false. Letters: s file name, h handle, p memory, r kept
// reader, x byte limit, N consumed count, f flags, W/H surface size out, OX/OY image size out, B
// keep reader, t target, c callback, a rectangles, m/n level options, A alpha bits out.
bool ParseOptions(LoadRequest& r, const char* format, va_list args)
{
    auto fail = [] {
        TextureLoader::Fail(kTexBadOptions);
        return false;
    };
    if (!format)
        return fail();
    for (const char* p = format; *p; ++p) {
        switch (*p) {
        case 's':
            if (r.hasSource())
                return fail();
            r.fileName = va_arg(args, const char*);
            if (!r.fileName)
                return fail();
            break;
        case 'h':
            if (r.hasSource())
                return fail();
            r.handle = va_arg(args, int);
            r.hasHandle = true;
            break;
        case 'p':
            if (r.hasSource())
                return fail();
            r.memory = va_arg(args, const void*);
            r.hasMemory = true;
            break;
        case 'r':
            // A kept reader has no medium, so it cannot take a byte limit, a consumed count or be
            // kept again; 'x', 'N' and 'B' refuse it in turn when they come after it.
            if (r.hasSource() || r.hasLimit || r.consumed || r.keepOut)
                return fail();
            r.kept = va_arg(args, ImageReader*);
            if (!r.kept)
                return fail();
            break;
        case 'x':
            if (r.hasLimit || r.kept)
                return fail();
            r.limit = va_arg(args, uint32_t);
            r.hasLimit = true;
            break;
        case 'N':
            if (r.consumed || r.kept)
                return fail();
            r.consumed = va_arg(args, uint32_t*);
            if (!r.consumed)
                return fail();
            break;
        case 'f':
            if (r.hasFlags)
                return fail();
            r.flags = va_arg(args, uint32_t);
            r.hasFlags = true;
            break;
        case 'W':
            if (r.outWidth || r.hasRects)
                return fail();
            r.outWidth = va_arg(args, uint32_t*);
            if (!r.outWidth)
                return fail();
            break;
        case 'H':
            if (r.outHeight || r.hasRects)
                return fail();
            r.outHeight = va_arg(args, uint32_t*);
            if (!r.outHeight)
                return fail();
            break;
        case 'O':
            // 'O' is a two-letter option; when the string ends after it, the else branch fails
            // before the loop could step past the terminator.
            ++p;
            if (*p == 'X') {
                if (r.imageWidth)
                    return fail();
                r.imageWidth = va_arg(args, uint32_t*);
                if (!r.imageWidth)
                    return fail();
            } else if (*p == 'Y') {
                if (r.imageHeight)
                    return fail();
                r.imageHeight = va_arg(args, uint32_t*);
                if (!r.imageHeight)
                    return fail();
            } else {
                return fail();
            }
            break;
        case 'B':
            if (r.keepOut || r.kept)
                return fail();
            r.keepOut = va_arg(args, ImageReader**);
            if (!r.keepOut)
                return fail();
            break;
        case 't':
            // Order matters: after 'a' no argument is taken and the rectangles' own surfaces are
            // refilled, while an 'a' after 't' is refused.
            if (r.hasTarget)
                return fail();
            r.hasTarget = true;
            if (r.hasRects)
                r.reuseRects = true;
            else
                r.target = va_arg(args, gfx::Surface*);
            break;
        case 'c':
            if (r.hasCallback)
                return fail();
            // Two arguments, the function first and then its context.
            r.callback = va_arg(args, LoadCallback);
            r.context = va_arg(args, void*);
            r.hasCallback = true;
            break;
        case 'a':
            if (r.hasRects || r.hasTarget || r.outWidth || r.outHeight)
                return fail();
            // The count comes first, then the array; a zero count may come with a null array.
            r.rectCount = va_arg(args, uint32_t);
            r.rects = va_arg(args, LoadRect*);
            r.hasRects = true;
            if (r.rectCount && !r.rects)
                return fail();
            break;
        case 'm':
            // 'm' and 'n' share one flag, so only one of them can be given and the other keeps its
            // default.
            if (r.levelOptions)
                return fail();
            r.levelsToDrop = va_arg(args, uint32_t);
            r.levelOptions = true;
            break;
        case 'n':
            if (r.levelOptions)
                return fail();
            r.largest = va_arg(args, uint32_t);
            r.levelOptions = true;
            break;
        case 'A':
            if (r.hasAlphaOut)
                return fail();
            // A null pointer is accepted here, and nothing is then written.
            r.alphaOut = va_arg(args, uint32_t*);
            r.hasAlphaOut = true;
            break;
        // Accepted on their own without taking an argument.
        case 'X':
        case 'Y':
            break;
        default:
            return fail();
        }
    }
    if (!r.hasSource())
        return fail();
    // Memory is read only within a stated size: 'p' needs its byte limit 'x'.
    if (r.hasMemory && !r.hasLimit)
        return fail();
    return true;
}

// Turns the medium's status into the loader's error; true when there is one.
bool CheckMedium(DataMedium* medium)
{
    // The first matching status bit decides: an I/O error, then short data, then an open or close
    // failure, then any other bit as a read failure. Since Fail keeps the first error, one
    // recorded earlier stays reported, yet true is still returned.
    uint32_t s = medium->Status();
    if (!s)
        return false;
    // A failed read also leaves the data short; the failure is what to report.
    if (s & kMediumIoError)
        TextureLoader::FailOs(kTexReadFailed, medium->OsError());
    else if (s & (kMediumEndOfData | kMediumShort))
        TextureLoader::Fail(kTexEndOfData);
    else if (s & (kMediumOpenFailed | kMediumCloseFailed))
        TextureLoader::FailOs(kTexOpenFailed, medium->OsError());
    else
        TextureLoader::FailOs(kTexReadFailed, medium->OsError());
    return true;
}

// kLoadImageFlags replaces the request's flags with the reader's; kLoadKeyFromImage keeps the
// request's flags but takes the colour key bit from the reader, so with kLoadColourKey asked for,
// an image without a key clears it.
uint32_t EffectiveFlags(ImageReader* reader, const LoadRequest& r)
{
    if (r.flags & kLoadImageFlags)
        return reader->Flags();
    if (r.flags & kLoadKeyFromImage)
        return (r.flags & ~kLoadColourKey) | (reader->Flags() & kLoadColourKey);
    return r.flags;
}

// Sets the shared target and surface formats for this reader: textures, or requests with
// kLoadTextureFormat, choose among the candidates, plain surfaces take plainFormat, and the
// surface format then follows from whether the image is compressed.
void ChooseFormats(ImageReader* reader, const LoadRequest& r)
{
    LoaderState& st = State();
    // Until the choice is stored below, the target reads as not valid.
    st.target.flags &= uint8_t(~PixelFormat::kValid);
    uint32_t flags = EffectiveFlags(reader, r);
    // The reader settles whether a colour key is used from the request's key bit; the stored
    // decision is read back here and in DecideColourKey.
    reader->SetColourKeyDecision(reader->WantsColourKey(flags & kLoadColourKey));
    bool compressed = reader->IsCompressed();
    PixelFormat choice;
    if (r.texture || (flags & kLoadTextureFormat)) {
        choice = st.defaultFormat;
        uint32_t palette = reader->PaletteSize();
        uint32_t colours = reader->ColourCount();
        uint32_t alpha = reader->AlphaBits();
        bool key = reader->ColourKeyDecision();
        // There is no early exit: a later passing candidate overwrites an earlier one.
        for (const Candidate& c : st.candidates) {
            bool ok;
            if (c.format.HasFourCC()) {
                // A FourCC candidate must carry DXT1 for images with at most one alpha bit and
                // DXT3 otherwise; an image with 8 alpha bits passes only a DXT3 candidate.
                ok = (!c.compressionBound || compressed) &&
                     c.format.desc.fourCC == (alpha <= 1 ? gfx::kFourCCDxt1 : gfx::kFourCCDxt3);
            } else {
                // The number of colours the candidate's depth can index, 256 for 8 bits; an image
                // with 300 colours fails an 8-bit palettised candidate, while unpalettised
                // candidates pass this test whatever the count.
                uint64_t holds = uint64_t(1) << c.format.bits;
                ok = ((colours >= 1 && colours <= holds) || !c.format.Palettised()) &&
                     (c.paletteLimit == 0 || (palette >= 1 && palette <= c.paletteLimit)) &&
                     (c.colourKeyCapable || !key) && alpha <= c.alphaBits &&
                     (!c.compressionBound || !compressed);
            }
            if (ok)
                choice = c.format;
        }
    } else {
        choice = st.plainFormat;
    }
    st.target = choice;
    // A compressed image is written in its own compression: with a non-FourCC target the surface
    // takes the image's code and the copy step converts, otherwise the target's code is replaced
    // by the image's. An uncompressed image for a FourCC target is written as 32-bit ARGB or XRGB,
    // chosen by whether it has alpha.
    if (compressed) {
        if (!st.target.HasFourCC()) {
            gfx::PixelFormatDesc own = gfx::FourCCFormat(reader->CompressedFourCC());
            st.surface.FromDDPixelFormat(&own);
        } else {
            st.target.desc.fourCC = reader->CompressedFourCC();
            st.surface = st.target;
        }
    } else if (!st.target.HasFourCC()) {
        st.surface = st.target;
    } else {
        st.surface = reader->AlphaBits() ? st.argb : st.xrgb;
    }
}

// Bits per pixel; the palette flags are tested from 8 down and take precedence over bitCount.
uint32_t Depth(const gfx::PixelFormatDesc& f)
{
    if (f.flags & gfx::kPfPaletteIndexed8)
        return 8;
    if (f.flags & gfx::kPfPaletteIndexed4)
        return 4;
    if (f.flags & gfx::kPfPaletteIndexed2)
        return 2;
    if (f.flags & gfx::kPfPaletteIndexed1)
        return 1;
    return f.bitCount;
}

// The caps SurfaceMatches compares between a given surface and the one the load wants.
constexpr uint32_t kMatchCaps = gfx::kCapsMipMap | gfx::kCapsVideoMemory | gfx::kCapsTexture |
                                gfx::kCapsSystemMemory | gfx::kCapsComplex;

// Whether a caller's surface can take the load as it stands: same size, same masked caps, same
// depth, same FourCC presence and code, and exactly extraLevels levels below the top. A surface
// that reports no mip count matches only a load without extra levels.
bool SurfaceMatches(gfx::Surface* s, const gfx::SurfaceDesc& want, uint32_t extraLevels)
{
    gfx::SurfaceDesc have;
    s->GetDesc(have);
    if (have.width != want.width || have.height != want.height)
        return false;
    uint32_t mask = kMatchCaps;
    // A surface asked for without a memory placement may live anywhere.
    if (!(want.caps & (gfx::kCapsSystemMemory | gfx::kCapsVideoMemory)))
        mask &= ~(gfx::kCapsSystemMemory | gfx::kCapsVideoMemory);
    if ((have.caps & mask) != (want.caps & mask))
        return false;
    if (Depth(have.pixelFormat) != Depth(want.pixelFormat))
        return false;
    if ((have.pixelFormat.flags & gfx::kPfFourCC) != (want.pixelFormat.flags & gfx::kPfFourCC) ||
        ((have.pixelFormat.flags & gfx::kPfFourCC) && have.pixelFormat.fourCC != want.pixelFormat.fourCC))
        return false;
    if (have.flags & gfx::kSdMipMapCount)
        return have.mipMapCount == extraLevels + 1;
    return extraLevels == 0;
}

// One output area, the whole image or one usable rectangle; its bounds are in the current level's
// pixels, clipped to the image, and halve with each further level.
struct Record {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t* outWidth = nullptr;
    uint32_t* outHeight = nullptr;
    LoadRect* rect = nullptr;
    RefPtr<gfx::Surface> surface;    // top level
    RefPtr<gfx::Surface> level;      // level being written
    RefPtr<gfx::Surface> stageInto;  // the caller's surface a staged load ends in
    // The current level's surface size, which stops writes past its last row.
    uint32_t surfWidth = 0, surfHeight = 0;
    // Set when kLoadOnlyIfLost finds the caller's surface not lost; every later step passes the
    // record by.
    bool skip = false;
    uint8_t* bits = nullptr;  // while the level is locked
    uint32_t pitch = 0;
};

// Unlocks every level left locked by a write that stopped early, then drops all records and their
// references.
void ReleaseRecords(std::vector<Record>& records)
{
    for (Record& r : records)
        if (r.level && r.bits)
            r.level->Unlock();
    records.clear();
}

// True once any error has been recorded since Load cleared it.
bool Failed() { return TextureLoader::LastError() != 0; }

// What a loader error says about the file's own bytes; null for the errors
// of the device or the caller.
const char* FileFault(uint32_t code)
{
    switch (code) {
    case kTexReadFailed: return "the image could not be read";
    case kTexEndOfData: return "the image data ends early (the file is cut short)";
    case kTexUnknownFormat: return "not an image of a known format";
    case kTexBadImage: return "the image is malformed";
    case kTexPaletteMismatch: return "the image's palette does not fit";
    case kTexCompressedPalette: return "a compressed image cannot have a palette";
    default: return nullptr;
    }
}

// Records a failed graphics result and kTexGfxFailed; lastGfxResult is overwritten on each
// failure, although lastError keeps the first.
bool GfxFailed(int result)
{
    if (result == gfx::kOk)
        return false;
    State().lastGfxResult = result;
    TextureLoader::Fail(kTexGfxFailed);
    return true;
}

// The new surface's reference is adopted; on failure the result is empty and the error recorded.
RefPtr<gfx::Surface> CreateSurface(const gfx::SurfaceDesc& desc)
{
    gfx::Surface* made = nullptr;
    if (GfxFailed(State().factory->CreateSurface(desc, &made)))
        return {};
    return RefPtr<gfx::Surface>::Adopt(made);
}

// The next smaller level of `surface`'s chain; empty at the end of the chain
// (`failed` tells an error from the end).
RefPtr<gfx::Surface> NextLevel(gfx::Surface* surface, bool& failed)
{
    gfx::Surface* next = nullptr;
    const int res = surface->GetAttachedSurface(gfx::kCapsTexture | gfx::kCapsMipMap, &next);
    // GfxFailed runs only for results other than ok and not-found, so the end of a chain records
    // no error.
    failed = res != gfx::kOk && res != gfx::kErrNotFound && GfxFailed(res);
    return RefPtr<gfx::Surface>::Adopt(res == gfx::kOk ? next : nullptr);
}

// Reads every row of the reader's current level once, in the order the data holds them, and
// converts each into every record whose span covers it. Surfaces are locked on their first row and
// all unlocked at the end; a failure returns with locks held for ReleaseRecords to undo. A
// compressed image is read in 4-row blocks, so the row index steps by 4.
void WriteLevel(ImageReader* reader, std::vector<Record>& records)
{
    const PixelFormat& sf = State().surface;
    bool compressed = reader->IsCompressed();
    uint32_t step = compressed ? 4 : 1;
    uint32_t height = reader->Height();
    const uint8_t* palette = reader->ReadPalette();
    if (height == 0)
        return;
    // The first row of the last block: for a compressed image 10 rows high, (9 / 4) * 4 = 8, so
    // rows 0, 4 and 8 are read, or 8, 4 and 0 when bottom-up.
    uint32_t last = ((height - 1) / step) * step;
    bool bottomUp = reader->IsBottomUp();
    for (uint32_t n = 0; n <= last / step; ++n) {
        uint32_t row = bottomUp ? last - n * step : n * step;
        void* values = reader->RowBuffer(row);
        void* alpha = reader->AlphaRowBuffer(row);
        // An error from fetching the buffers stops the level before the row is read.
        if (Failed())
            return;
        const void* pixels = reader->ReadRowInPlace(values);
        reader->ReadAlphaRow(alpha);
        for (Record& r : records) {
            if (r.skip || int32_t(row) < r.top || int32_t(row) >= r.bottom)
                continue;
            if (!r.bits) {
                void* bits = nullptr;
                if (GfxFailed(r.level->Lock(&bits, &r.pitch)))
                    return;
                r.bits = static_cast<uint8_t*>(bits);
            }
            // The surface row, counted in blocks when compressed: a record starting at row 8 that
            // receives image row 12 writes block row 1.
            uint32_t destRow = (row - uint32_t(r.top)) / step;
            uint32_t surfRows = gfx::RowCount(sf.desc, r.surfHeight);
            // Compressed surfaces have one row per 4-pixel block, so a surface 10 high has 3.
            if (compressed)
                surfRows = (r.surfHeight + 3) / 4;
            // Rows past the surface's end are passed by rather than written.
            if (destRow >= surfRows)
                continue;
            uint8_t* dest = r.bits + size_t(destRow) * r.pitch;
            uint32_t count = uint32_t(r.right - r.left);
            reader->ConvertRow(dest, r.surfWidth, pixels, alpha, uint32_t(r.left), count, palette);
            // When the record's last image row lands above the surface's end, that row is
            // converted again into the surface row below it; a 3-row image on a 4-row surface has
            // row 2 repeated in row 3. Only that one row is filled this way.
            bool lastRow = row + step >= uint32_t(r.bottom);
            if (lastRow && destRow + 1 < surfRows)
                reader->ConvertRow(dest + r.pitch, r.surfWidth, pixels, alpha, uint32_t(r.left), count,
                                   palette);
        }
        if (Failed())
            return;
    }
    for (Record& r : records) {
        if (r.bits) {
            // bits is cleared before Unlock, so ReleaseRecords never unlocks this level a second
            // time.
            r.bits = nullptr;
            if (GfxFailed(r.level->Unlock()))
                return;
        }
    }
}

// Builds a palette from the reader's current RGB triplets, three bytes each with the entry's
// fourth byte zero, and sets it on the surface. At most 256 colours are used; entries past the
// image's count, or all of them when the reader has no palette, stay zero. Depths 1, 2 and 4 get
// their own caps, any other depth the 8-bit, 256-entry caps. The local palette reference is
// released whether or not SetPalette succeeded.
bool ApplyPalette(ImageReader* reader, gfx::Surface* surface, uint32_t depth)
{
    std::array<gfx::PaletteEntry, 256> entries{};
    const uint8_t* p = reader->ReadPalette();
    uint32_t colours = std::min<uint32_t>(reader->PaletteColourCount(), 256);
    for (uint32_t i = 0; p && i < colours; ++i)
        entries[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0};
    uint32_t caps = depth == 1   ? gfx::kPalCaps1Bit
                    : depth == 2 ? gfx::kPalCaps2Bit
                    : depth == 4 ? gfx::kPalCaps4Bit
                                 : gfx::kPalCaps8Bit | gfx::kPalCapsAllow256;
    gfx::Palette* palette = nullptr;
    if (GfxFailed(State().factory->CreatePalette(caps, entries.data(), &palette)))
        return false;
    bool ok = !GfxFailed(surface->SetPalette(palette));
    palette->Release();
    return ok;
}

// Tries placements until the texture fits in (what the device calls) video memory.
int CreateDeviceTexture(const gfx::SurfaceDesc& base, RefPtr<gfx::Surface>& out)
{
    out.Reset();
    constexpr uint32_t memory = gfx::kCapsSystemMemory | gfx::kCapsVideoMemory |
                                gfx::kCapsLocalVidMem | gfx::kCapsNonLocalVidMem;
    // Each attempt starts from the base with every placement bit cleared: attempt 0 asks for a
    // managed texture, 1 for no placement, 2 for local and 3 for non-local video memory.
    for (int attempt = 0; attempt < 4; ++attempt) {
        gfx::SurfaceDesc d = base;
        d.caps &= ~memory;
        d.caps2 &= ~(gfx::kCaps2TextureManage | gfx::kCaps2DoNotPersist);
        if (attempt == 0)
            d.caps2 |= gfx::kCaps2TextureManage | gfx::kCaps2DoNotPersist;
        else if (attempt == 2)
            d.caps |= gfx::kCapsVideoMemory | gfx::kCapsLocalVidMem;
        else if (attempt == 3)
            d.caps |= gfx::kCapsVideoMemory | gfx::kCapsNonLocalVidMem;
        gfx::Surface* s = nullptr;
        int result = State().factory->CreateSurface(d, &s);
        // A creation failure ends the tries at once; the result is stored but no loader error,
        // which the caller records.
        if (result != gfx::kOk) {
            State().lastGfxResult = result;
            return 1;
        }
        auto made = RefPtr<gfx::Surface>::Adopt(s);
        // A surface outside video memory is dropped and the next placement tried; 1 is also
        // returned when no attempt lands in video memory.
        if (made->Caps() & gfx::kCapsVideoMemory) {
            out = std::move(made);
            return 0;
        }
    }
    return 1;
}

// What one load makes, worked out before any surface exists.
struct BuildPlan {
    // The flags this load follows, worked out by PlanBuild.
    uint32_t flags = 0;
    bool asTexture = false;
    bool compressed = false;
    bool staging = false;   // rows go to a new system-memory surface, copied at the end
    uint32_t levels = 0;    // further levels the image has after those dropped
    uint32_t dropped = 0;   // levels dropped before the first one written
    uint32_t extra = 0;     // further levels written (mip maps)
};

// With kLoadImageFlags every flag comes from the reader except kLoadRestoreLost and
// kLoadOnlyIfLost, which stay the request's; otherwise EffectiveFlags decides. Staging applies to
// textures only, and extra stays zero until BuildSurfaces knows the levels left after the drops.
BuildPlan PlanBuild(ImageReader* reader, const LoadRequest& req)
{
    BuildPlan plan;
    plan.flags = (req.flags & kLoadImageFlags) ? (reader->Flags() & ~(kLoadRestoreLost | kLoadOnlyIfLost)) |
                                                     (req.flags & (kLoadRestoreLost | kLoadOnlyIfLost))
                                               : EffectiveFlags(reader, req);
    plan.asTexture = req.texture || (plan.flags & kLoadTextureFormat);
    plan.compressed = reader->IsCompressed();
    plan.staging = req.texture && (plan.flags & kLoadStaging);
    plan.levels = reader->LevelCount();
    return plan;
}

// Drops the levels the request or the device cannot take: those asked for,
// then those larger than the largest dimension allowed.
bool DropLevels(ImageReader* reader, const LoadRequest& req, uint32_t entries, BuildPlan& plan)
{
    const LoaderState& st = State();
    uint32_t drop = reader->LevelsToDrop();
    uint32_t largest = reader->LargestDimension();
    // kLoadAllLevels overrides both the reader and the request: nothing is dropped and the largest
    // dimension is 1024, which the device limit may lower further.
    if (plan.flags & kLoadAllLevels) {
        drop = 0;
        largest = 1024;
    } else if (req.levelOptions) {
        drop = req.levelsToDrop;
        largest = std::min(req.largest, largest);
    }
    if (st.capsKnown)
        largest = std::min({largest, st.maxWidth, st.maxHeight});
    auto dropOne = [&] {
        // Each drop passes the reader the count dropped so far, then moves the first written level
        // one down.
        reader->SelectLevel(plan.dropped, entries);
        ++plan.dropped;
        --plan.levels;
    };
    while (plan.dropped < drop && plan.levels > 0 && !Failed())
        dropOne();
    // Each rectangle in turn is measured at the current scale and, when still too large, drops one
    // level and doubles the scale; a rectangle drops at most once, so with a largest of 256 a
    // single 1024-wide rectangle drops one level.
    if (req.hasRects) {
        uint32_t scale = 1;
        for (uint32_t i = 0; i < req.rectCount && !Failed(); ++i) {
            const LoadRect& rc = req.rects[i];
            int64_t w = (int64_t(rc.right) - rc.left) / scale, h = (int64_t(rc.bottom) - rc.top) / scale;
            if (plan.levels > 0 && (int64_t(largest) < w || int64_t(largest) < h)) {
                dropOne();
                scale *= 2;
            }
        }
    } else {
        // The whole image halves until it fits: 2048x1024 with a largest of 512 drops two levels,
        // to 512x256, when the image has them.
        uint32_t w = reader->Width(), h = reader->Height();
        while (plan.levels > 0 && (largest < w || largest < h) && !Failed()) {
            dropOne();
            w /= 2;
            h /= 2;
        }
    }
    return !Failed();
}

// The checks on the first level written, and the alpha bits the caller asked for.
bool CheckFirstLevel(ImageReader* reader, const LoadRequest& req, const BuildPlan& plan)
{
    const PixelFormat& sf = State().surface;
    uint32_t colours = reader->PaletteColourCount();
    // The surface's palette must hold the image's colours: from 1 to 2^bits, so up to 16 for a
    // 4-bit surface.
    if (sf.Palettised() && (colours == 0 || colours > (1u << sf.bits))) {
        TextureLoader::Fail(kTexPaletteMismatch);
        return false;
    }
    if (reader->Width() == 0 || reader->Height() == 0) {
        TextureLoader::Fail(kTexBadImage);
        return false;
    }
    // Mip maps exist only on textures.
    if ((plan.flags & kLoadMipMapped) && !plan.asTexture) {
        TextureLoader::Fail(kTexBadOptions);
        return false;
    }
    // The surface format's alpha bits: DXT3 gives 8, another FourCC gives 1 when marked
    // transparent and 0 otherwise, and an RGB format gives 8 minus its alpha loss, so 1 for a
    // one-bit alpha mask and 0 without alpha, whose loss is 8.
    if (req.alphaOut) {
        if (sf.HasFourCC())
            *req.alphaOut = sf.desc.fourCC == gfx::kFourCCDxt3       ? 8
                            : (sf.flags & PixelFormat::kTransparent) ? 1
                                                                     : 0;
        else
            *req.alphaOut = 8 - sf.alphaLoss;
    }
    return true;
}

// One record for the whole image, or one per usable rectangle.
bool MakeRecords(ImageReader* reader, LoadRequest& req, const BuildPlan& plan, std::vector<Record>& records)
{
    const uint32_t width = reader->Width(), height = reader->Height();
    if (!req.hasRects) {
        Record r;
        r.right = int32_t(width);
        r.bottom = int32_t(height);
        r.outWidth = req.outWidth;
        r.outHeight = req.outHeight;
        // A whole-image load writes into the 't' surface when one was given; otherwise
        // PrepareSurface makes one.
        r.surface = RefPtr<gfx::Surface>(req.target);
        records.push_back(std::move(r));
        return true;
    }
    for (uint32_t i = 0; i < req.rectCount; ++i) {
        LoadRect& rc = req.rects[i];
        // A rectangle is used only if it overlaps the image, is not empty and, when refilling, has
        // a surface; negative left or top are clipped, so {-4,-4,4,4} on a 16x16 image writes its
        // 4x4 corner.
        bool usable = rc.top < int32_t(height) && rc.left < int32_t(width) && rc.left < rc.right &&
                      rc.top < rc.bottom && rc.right > 0 && rc.bottom > 0 && !(req.reuseRects && !rc.surface);
        if (!usable) {
            // An unused rectangle hands back no surface unless it is the caller's own to refill;
            // its size outputs are left as they were.
            if (!req.reuseRects)
                rc.surface = nullptr;
            continue;
        }
        // The sizes read zero until PrepareSurface sets them.
        rc.outWidth = rc.outHeight = 0;
        // Compressed images are written in 4x4 blocks, so all four edges must be multiples of 4,
        // tested before clipping: a left of 2 fails, a left of -4 does not.
        if (plan.compressed && ((rc.left | rc.top | rc.right | rc.bottom) & 3)) {
            TextureLoader::Fail(kTexUnalignedRect);
            return false;
        }
        Record r;
        r.left = std::max(rc.left, 0);
        r.top = std::max(rc.top, 0);
        r.right = std::min(rc.right, int32_t(width));
        r.bottom = std::min(rc.bottom, int32_t(height));
        r.rect = &rc;
        r.surface = RefPtr<gfx::Surface>(req.reuseRects ? rc.surface : nullptr);
        records.push_back(std::move(r));
    }
    return true;
}

// The surface a record's rows go into: its size, its description, and the
// given surface checked (or restored) or a new one made.
bool PrepareSurface(Record& r, const BuildPlan& plan)
{
    const LoaderState& st = State();
    const PixelFormat& sf = st.surface;
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    // kLoadRectSize sizes the surface by the whole rectangle, not just the part inside the image.
    if ((plan.flags & kLoadRectSize) && r.rect) {
        w = uint32_t(r.rect->right - r.rect->left);
        h = uint32_t(r.rect->bottom - r.rect->top);
    }
    uint32_t sw = w, sh = h;
    if (plan.asTexture) {
        // AdjustTextureSize applies the device's rules; a nonzero result is a loader error code.
        if (int e = TextureLoader::AdjustTextureSize(&sw, &sh, w, h, plan.flags)) {
            TextureLoader::Fail(uint32_t(e));
            return false;
        }
    } else {
        // Plain surfaces are rounded up to multiples of 4, so 10x7 becomes 12x8.
        sw = (w + 3) & ~3u;
        sh = (h + 3) & ~3u;
    }
    r.surfWidth = sw;
    r.surfHeight = sh;
    if (r.outWidth)
        *r.outWidth = sw;
    if (r.outHeight)
        *r.outHeight = sh;
    if (r.rect) {
        r.rect->outWidth = sw;
        r.rect->outHeight = sh;
    }

    gfx::SurfaceDesc desc;
    desc.flags = gfx::kSdCaps | gfx::kSdHeight | gfx::kSdWidth | gfx::kSdPixelFormat;
    desc.width = sw;
    desc.height = sh;
    desc.pixelFormat = sf.desc;
    // Rows of whole-byte pixels without padding that cover a surface of the
    // picture's own size write every byte, so it need not be zeroed first.
    desc.topLevelWritten = !plan.compressed && !sf.FourCC() && sf.bits % 8 == 0 && sf.bits <= 32 && sf.bits > 0 &&
                           uint64_t(sw) * (sf.bits / 8) % 4 == 0 && uint32_t(r.right - r.left) == sw &&
                           uint32_t(r.bottom - r.top) == sh;
    // A texture goes to system memory when staged or when kLoadTextureFormat was asked for.
    if (plan.asTexture) {
        desc.caps = gfx::kCapsTexture;
        if (plan.flags & (kLoadStaging | kLoadTextureFormat))
            desc.caps |= gfx::kCapsSystemMemory;
    } else {
        desc.caps = gfx::kCapsOffscreenPlain |
                    ((plan.flags & kLoadVideoMemory) ? gfx::kCapsVideoMemory : gfx::kCapsSystemMemory);
    }
    // A surface whose rows are still to be converted to another FourCC is moved out of video
    // memory.
    if (sf.FourCC() != st.target.FourCC() && (desc.caps & gfx::kCapsVideoMemory))
        desc.caps = (desc.caps & ~gfx::kCapsVideoMemory) | gfx::kCapsSystemMemory;
    // mipMapCount counts the top level too: 3 extra levels give 4.
    if (plan.extra) {
        desc.flags |= gfx::kSdMipMapCount;
        desc.mipMapCount = plan.extra + 1;
        desc.caps |= gfx::kCapsMipMap | gfx::kCapsComplex;
    }

    if (r.surface) {
        // kLoadRestoreLost restores a lost surface; with kLoadOnlyIfLost a surface that was not
        // lost is left untouched and its record skipped.
        if (plan.flags & kLoadRestoreLost) {
            if (r.surface->IsLost()) {
                if (GfxFailed(r.surface->Restore()))
                    return false;
            } else if (plan.flags & kLoadOnlyIfLost) {
                r.skip = true;
                return true;
            }
        }
        // A staged load keeps the caller's surface for the final copy, where it is checked, and
        // writes into a new system-memory surface instead.
        if (plan.staging) {
            r.stageInto = std::move(r.surface);
        } else if (!SurfaceMatches(r.surface.Get(), desc, plan.extra)) {
            TextureLoader::Fail(kTexTargetMismatch);
            return false;
        }
    }
    if (!r.surface) {
        if (plan.staging)
            desc.caps = (desc.caps & ~gfx::kCapsVideoMemory) | gfx::kCapsSystemMemory;
        r.surface = CreateSurface(desc);
        if (!r.surface)
            return false;
    }
    // Writing starts at the top level.
    r.level = r.surface;
    return true;
}

// For a palettised surface format, sets the reader's current palette on each unskipped record's
// current level; called after every level written.
bool ApplyPalettes(ImageReader* reader, std::vector<Record>& records)
{
    const PixelFormat& sf = State().surface;
    if (sf.Palettised())
        for (Record& r : records)
            if (!r.skip && !ApplyPalette(reader, r.level.Get(), sf.bits))
                return false;
    return true;
}

// The mip levels after the first: each record moves down its chain, its
// rectangle halved, and the level's rows are written.
bool WriteFurtherLevels(ImageReader* reader, uint32_t entries, const BuildPlan& plan, std::vector<Record>& records)
{
    const PixelFormat& sf = State().surface;
    for (uint32_t level = 0; level < plan.extra; ++level) {
        // The index passed is the drop count plus the levels done so far, continuing the sequence
        // DropLevels began.
        reader->SelectLevel(plan.dropped + level, entries);
        if (Failed())
            return false;
        uint32_t c = reader->PaletteColourCount();
        // Each level may carry its own palette, so its fit is checked again.
        if (sf.Palettised() && (c == 0 || c > (1u << sf.bits))) {
            TextureLoader::Fail(kTexPaletteMismatch);
            return false;
        }
        for (Record& r : records) {
            if (r.skip)
                continue;
            bool failed = false;
            RefPtr<gfx::Surface> next = NextLevel(r.level.Get(), failed);
            if (failed)
                return false;
            // The first record whose chain ends stops all further levels for every record, without
            // writing the level just selected.
            if (!next)
                return true;  // the chain ends here
            r.level = std::move(next);
            // An odd left or top cannot be halved exactly, so it is refused: a left of 2 halves to
            // 1, and a level after that fails.
            if ((r.left | r.top) & 1) {
                TextureLoader::Fail(kTexOddMipRect);
                return false;
            }
            r.left /= 2;
            r.top /= 2;
            // The far edges round up, so right 9 becomes 5, then clip to the level's width.
            r.right = std::min<int32_t>((r.right + 1) / 2, int32_t(reader->Width()));
            r.bottom = std::min<int32_t>((r.bottom + 1) / 2, int32_t(reader->Height()));
            // The size comes from the level's own surface.
            r.surfWidth = r.level->Width();
            r.surfHeight = r.level->Height();
            if (r.left >= r.right || r.top >= r.bottom)
                r.right = r.left, r.bottom = r.top;  // nothing of this level falls inside
        }
        WriteLevel(reader, records);
        if (Failed() || !ApplyPalettes(reader, records))
            return false;
    }
    return true;
}

// Copies one level, by software when the device cannot copy it directly.
bool CopyLevel(gfx::Surface* source, gfx::Surface* dest)
{
    if (dest->Blt(source) == gfx::kOk)
        return true;
    // The fallback goes through a 32-bit ARGB system-memory surface the size of the source and a
    // system-memory surface with the destination's size and format, which ConvertBySoftware fills
    // in turn.
    gfx::SurfaceDesc wideDesc;
    source->GetDesc(wideDesc);
    wideDesc.flags = gfx::kSdCaps | gfx::kSdHeight | gfx::kSdWidth | gfx::kSdPixelFormat;
    wideDesc.caps = gfx::kCapsOffscreenPlain | gfx::kCapsSystemMemory;
    wideDesc.pixelFormat = gfx::RgbFormat(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    gfx::SurfaceDesc narrowDesc = wideDesc;
    dest->GetDesc(narrowDesc);
    // GetDesc overwrote the copied fields with the destination's, so flags and caps are set back
    // to a plain system-memory surface.
    narrowDesc.flags = wideDesc.flags;
    narrowDesc.caps = wideDesc.caps;
    RefPtr<gfx::Surface> wide = CreateSurface(wideDesc);
    RefPtr<gfx::Surface> narrow = wide ? CreateSurface(narrowDesc) : RefPtr<gfx::Surface>();
    return narrow && TextureLoader::ConvertBySoftware(source, wide.Get(), narrow.Get(), dest);
}

// Staged loads and loads whose surface format differs from the device's
// end in a device texture: every level is copied down both chains.
bool CopyToDeviceTextures(ImageReader* reader, const BuildPlan& plan, std::vector<Record>& records)
{
    const LoaderState& st = State();
    for (Record& r : records) {
        if (r.skip)
            continue;
        gfx::SurfaceDesc loaded;
        r.surface->GetDesc(loaded);
        RefPtr<gfx::Surface> dest;
        // A staged caller's surface must match the loaded one in size and level count, with the
        // target format and texture caps.
        if (r.stageInto) {
            gfx::SurfaceDesc want = loaded;
            want.pixelFormat = st.target.desc;
            want.caps = gfx::kCapsTexture | (plan.extra ? gfx::kCapsMipMap | gfx::kCapsComplex : 0);
            if (!SurfaceMatches(r.stageInto.Get(), want, plan.extra)) {
                TextureLoader::Fail(kTexTargetMismatch);
                return false;
            }
            dest = std::move(r.stageInto);
        } else {
            // A new texture has the loaded surface's size and the target format, with pitch and
            // linear size cleared and texture stage 0 set.
            gfx::SurfaceDesc d = loaded;
            d.flags &= ~(gfx::kSdPitch | gfx::kSdLinearSize);
            d.flags |= gfx::kSdTextureStage;
            d.textureStage = 0;
            d.pixelFormat = st.target.desc;
            if (CreateDeviceTexture(d, dest) != 0) {
                TextureLoader::Fail(kTexGfxFailed);
                return false;
            }
        }
        if (st.target.Palettised() && !ApplyPalette(reader, dest.Get(), st.target.bits))
            return false;
        // The copy follows both chains while both go on.
        auto next = [](const RefPtr<gfx::Surface>& s) {
            gfx::Surface* n = nullptr;
            s->GetAttachedSurface(gfx::kCapsTexture | gfx::kCapsMipMap, &n);
            return RefPtr<gfx::Surface>::Adopt(n);
        };
        // Levels are copied pairwise from the top; the shorter chain's end ends the copy.
        for (RefPtr<gfx::Surface> src = r.surface, dst = dest; src && dst; src = next(src), dst = next(dst)) {
            if (!CopyLevel(src.Get(), dst.Get())) {
                TextureLoader::Fail(kTexGfxFailed);
                return false;
            }
        }
        // The record now holds the device texture, which is what is handed over.
        r.surface = std::move(dest);
    }
    return true;
}

// The first level's colour key, when one is set (the levels after it may differ).
std::optional<uint32_t> DecideColourKey(ImageReader* reader, uint32_t flags)
{
    // A surface format with alpha takes a key only with kLoadKeyWithAlpha; BuildSurfaces calls
    // this before the further levels are selected.
    const PixelFormat& sf = State().surface;
    if (!reader->ColourKeyDecision() || (sf.HasAlpha() && !(flags & kLoadKeyWithAlpha)))
        return std::nullopt;
    return reader->ColourKey();
}

// FourCC surface formats get no key; others get the key as both ends of the range, on the top
// surface after any copy.
bool SetColourKeys(std::optional<uint32_t> key, std::vector<Record>& records)
{
    if (!key || State().surface.HasFourCC())
        return true;
    for (Record& r : records)
        if (!r.skip && GfxFailed(r.surface->SetColorKey(*key, *key)))
            return false;
    return true;
}

// The result: the one surface, or each rectangle's surface in its rectangle.
gfx::Surface* HandOver(LoadRequest& req, std::vector<Record>& records)
{
    // The caller receives the top surface's reference.
    if (!req.hasRects)
        return records[0].surface.Detach();
    for (Record& r : records) {
        // A refilled surface of the caller's keeps the caller's own reference.
        if (!req.reuseRects)
            r.rect->surface = r.surface.Detach();
        r.surface.Reset();
    }
    // With rectangles the result is null even on success; LastError tells a failure.
    return nullptr;
}

// Runs one load from a reader whose header is read: plan, drop levels, make records and surfaces,
// write the first level with its palettes, take the colour key, write further levels, copy to
// device textures, set keys. Each failure goes through fail, which zeroes every rectangle's
// reported size, clears fresh rectangles' surfaces and releases the records.
gfx::Surface* BuildSurfaces(ImageReader* reader, LoadRequest& req, uint32_t entries)
{
    BuildPlan plan = PlanBuild(reader, req);
    // The image size is reported before any level is dropped.
    if (req.imageWidth)
        *req.imageWidth = reader->Width();
    if (req.imageHeight)
        *req.imageHeight = reader->Height();
    if (!DropLevels(reader, req, entries, plan) || !CheckFirstLevel(reader, req, plan))
        return nullptr;

    std::vector<Record> records;
    auto fail = [&]() -> gfx::Surface* {
        for (Record& r : records)
            if (r.rect) {
                r.rect->outWidth = r.rect->outHeight = 0;
                if (!req.reuseRects)
                    r.rect->surface = nullptr;
            }
        ReleaseRecords(records);
        return nullptr;
    };
    if (!MakeRecords(reader, req, plan, records))
        return fail();
    // Mip mapping writes every level left after the drops.
    plan.extra = (plan.flags & kLoadMipMapped) ? plan.levels : 0;
    // More than 32 further levels are refused as a bad image.
    if (plan.extra > 32) {
        TextureLoader::Fail(kTexBadImage);
        return fail();
    }
    for (Record& r : records)
        if (!PrepareSurface(r, plan))
            return fail();

    WriteLevel(reader, records);
    if (Failed() || !ApplyPalettes(reader, records))
        return fail();
    // Taken now, while the reader is still on the first level.
    const std::optional<uint32_t> key = DecideColourKey(reader, plan.flags);
    if (!WriteFurtherLevels(reader, entries, plan, records))
        return fail();
    // A texture is copied when staged or when its rows were written in another FourCC than the
    // target's.
    const bool copy = req.texture && (plan.staging || State().surface.FourCC() != State().target.FourCC());
    if (copy && !CopyToDeviceTextures(reader, plan, records))
        return fail();
    if (!SetColourKeys(key, records))
        return fail();
    // Level references are dropped, so only the top surfaces remain to hand over.
    for (Record& r : records)
        r.level.Reset();
    return HandOver(req, records);
}

bool CheckReady(const LoadRequest& req)
{
    LoaderState& st = State();
    // A load needs a valid surface format and a factory, and a texture load the device caps too.
    if (!st.surface.Valid() || !st.factory || (!st.capsKnown && req.texture)) {
        TextureLoader::Fail(kTexNoDevice);
        return false;
    }
    return true;
}

// Drives one reader over a medium: header, format choice, checks, buffers, build and finish. After
// each reader step, any medium status discards the reader's own error so CheckMedium can report
// the medium's.
gfx::Surface* RunReader(ImageReader* reader, DataMedium* medium, LoadRequest& req)
{
    LoaderState& st = State();
    reader->SetRequest(req.levelsToDrop, req.largest, req.flags);
    st.lastError = 0;
    reader->ReadHeader(medium);
    // Values read past the end are not the image's: short data is what went wrong.
    if (medium->Status())
        st.lastError = 0;
    if (CheckMedium(medium) || Failed())
        return nullptr;
    ChooseFormats(reader, req);
    if (!CheckReady(req))
        return nullptr;
    // Compressed images cannot feed a palettised target.
    if (st.target.Palettised() && reader->IsCompressed()) {
        TextureLoader::Fail(kTexCompressedPalette);
        return nullptr;
    }
    // Palette entries for the surface format: 256 for 8 bits, 0 when not palettised.
    uint32_t entries = st.surface.Palettised() ? 1u << st.surface.bits : 0;
    // With 'B' the reader is told to keep its buffers for a later reload.
    reader->AllocateBuffers(req.keepOut != nullptr, entries);
    if (medium->Status())
        st.lastError = 0;
    if (CheckMedium(medium) || Failed()) {
        reader->Finish(false);
        return nullptr;
    }
    gfx::Surface* result = BuildSurfaces(reader, req, entries);
    bool ok = !Failed();
    // A medium problem found after an otherwise good build discards the results: the returned
    // surface, and each fresh rectangle's surface and sizes. After a failure CheckMedium still
    // runs but records nothing new.
    if (CheckMedium(medium) && ok) {
        ok = false;
        if (result) {
            result->Release();
            result = nullptr;
        }
        if (req.hasRects && !req.reuseRects)
            for (uint32_t i = 0; i < req.rectCount; ++i) {
                if (req.rects[i].surface)
                    req.rects[i].surface->Release();
                req.rects[i].surface = nullptr;
                req.rects[i].outWidth = req.rects[i].outHeight = 0;
            }
    }
    reader->Finish(ok);
    // The kept image is made only after a successful load.
    if (ok && req.keepOut)
        *req.keepOut = reader->MakeKeptImage();
    return result;
}

// Walks the registry one byte at a time, remembering the deepest node with a factory, until a byte
// no format continues with or a failed read; the bytes read are then skipped back so the reader
// starts at the beginning. With magics "AB" and "ABC" and data "ABD", three bytes are read and
// "AB" wins. A zero-length registration sits at the root and serves data no longer magic matches.
gfx::Surface* ChooseReader(DataMedium* medium, LoadRequest& req)
{
    RegistryNode* node = State().registry.get();
    ImageReaderFactory factory = nullptr;
    int32_t read = 0;
    while (node) {
        if (node->factory)
            factory = node->factory;
        uint8_t b = 0;
        if (!medium->ReadUInt8(b))
            break;
        ++read;
        node = node->children[b].get();
    }
    medium->SkipBytes(-read);
    if (!factory) {
        // With no match, an I/O error is reported by CheckMedium as a read failure; anything else
        // is an unknown format.
        if (!(medium->Status() & kMediumIoError) || !CheckMedium(medium))
            TextureLoader::Fail(kTexUnknownFormat);
        return nullptr;
    }
    ImageReader* reader = factory();
    gfx::Surface* result = RunReader(reader, medium, req);
    // The reader is released here; what 'B' keeps comes from MakeKeptImage.
    reader->Release();
    return result;
}

// Builds again from a reader kept by an earlier 'B': there is no medium or header, so the formats
// are chosen anew and the stored palette checked against the new entry count before building.
gfx::Surface* ReloadKept(LoadRequest& req)
{
    LoaderState& st = State();
    ImageReader* reader = req.kept;
    ChooseFormats(reader, req);
    if (!CheckReady(req))
        return nullptr;
    uint32_t entries = st.surface.Palettised() ? 1u << st.surface.bits : 0;
    reader->CheckPalette(entries);
    if (Failed())
        return nullptr;
    gfx::Surface* result = BuildSurfaces(reader, req, entries);
    reader->FinishReload(!Failed());
    return result;
}

// `image` holds a named file read whole; else the request names its source.
gfx::Surface* LoadFromMedium(LoadRequest& req, const platform::UnfilledBytes* image)
{
    // Without a file image, handle or memory, the source is the kept reader from 'r'.
    if (!image && !req.hasHandle && !req.hasMemory)
        return ReloadKept(req);
    if (req.hasMemory && !req.memory) {
        TextureLoader::FailOs(kTexOpenFailed, 0);  // a memory source without memory
        return nullptr;
    }
    FileMedium* file = req.hasHandle ? new FileMedium(req.handle) : nullptr;
    DataMedium* medium = file    ? static_cast<DataMedium*>(file)
                         : image ? new MemoryMedium(image->data(), static_cast<uint32_t>(image->size()))
                                 : new MemoryMedium(req.memory, req.limit);
    SubRangeMedium* window = nullptr;
    DataMedium* use = medium;
    // A window bounds the reader to the 'x' limit and counts the bytes used; with only 'N' the
    // limit is UINT32_MAX.
    if (req.hasLimit || req.consumed) {
        window = new SubRangeMedium(medium, req.limit);
        use = window;
    }
    gfx::Surface* result = ChooseReader(use, req);
    if (window) {
        window->Finish();
        // The count is read after Finish.
        if (req.consumed)
            *req.consumed = window->Consumed();
        window->Release();
    }
    medium->Flush();
    if (file)
        file->Detach();
    medium->Release();
    return result;
}

} // namespace

// Builds the loader's description of a pixel format and returns 2 for ones it cannot write: null,
// alpha-only, index-to-8, depth or YUV formats, more than one palette depth, palettised with
// alpha, RGB outside 4, 8, 16, 24 or 32 bits, or an alpha flag without a mask. The object is reset
// first, so a refusal leaves it not valid.
int PixelFormat::FromDDPixelFormat(const gfx::PixelFormatDesc* format)
{
    *this = PixelFormat{};
    if (!format)
        return 2;
    const uint32_t f = format->flags;
    if (f & (gfx::kPfAlpha | gfx::kPfPaletteIndexedTo8 | gfx::kPfZBuffer | gfx::kPfZPixels | gfx::kPfYuv))
        return 2;
    uint32_t palBits = f & (gfx::kPfPaletteIndexed1 | gfx::kPfPaletteIndexed2 | gfx::kPfPaletteIndexed4 |
                            gfx::kPfPaletteIndexed8);
    if (std::popcount(palBits) > 1)
        return 2;
    bool alpha = f & gfx::kPfAlphaPixels;
    if (palBits) {
        if (alpha)
            return 2;
        flags |= kPalettised;
        bits = Depth(*format);
    } else if (f & gfx::kPfFourCC) {
        // FourCC formats are treated as 16 bits with alpha.
        bits = 16;
        alpha = true;
    } else {
        uint32_t b = format->bitCount;
        if (!(f & gfx::kPfRgb) || !(b == 4 || b == 8 || b == 16 || b == 24 || b == 32))
            return 2;
        if (alpha && format->alphaMask == 0)
            return 2;
        bits = b;
    }
    if (alpha)
        flags |= kHasAlpha;
    // The position is the mask's lowest set bit and the loss how many bits short of 8 it is: red
    // 0xF800 gives position 11 and loss 3, green 0x07E0 gives 5 and 2, an empty mask gives 0 and
    // 8.
    auto posLoss = [](uint32_t mask, uint32_t& pos, uint32_t& loss) {
        pos = mask ? uint32_t(std::countr_zero(mask)) : 0;
        int width = std::popcount(mask);
        loss = width >= 8 ? 0 : uint32_t(8 - width);
    };
    posLoss(format->redMask, redPos, redLoss);
    posLoss(format->greenMask, greenPos, greenLoss);
    posLoss(format->blueMask, bluePos, blueLoss);
    posLoss(format->alphaMask, alphaPos, alphaLoss);
    desc = *format;
    if (!alpha || palBits)
        desc.alphaMask = 0;
    // A format without alpha keeps no alpha bits, whatever its mask said.
    if (!alpha)
        alphaLoss = 8;
    flags |= kValid;
    return 0;
}

// Loads a texture; the arguments follow the option letters.
gfx::Surface* TextureLoader::LoadTexture(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    gfx::Surface* s = Load(true, format, args);
    va_end(args);
    return s;
}

// Loads a plain surface; the arguments follow the option letters.
gfx::Surface* TextureLoader::LoadSurface(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    gfx::Surface* s = Load(false, format, args);
    va_end(args);
    return s;
}

// Clears the last load's error and OS error, parses the options on a copy of args, registers the
// built-in formats when nothing is registered, and reads a named file whole, up to
// kMaxImageFileBytes, before passing the bytes to LoadFromMedium. lastGfxResult is not cleared.
gfx::Surface* TextureLoader::Load(bool texture, const char* format, va_list args)
{
    LoaderState& st = State();
    st.lastError = 0;
    st.lastOsError = 0;
    LoadRequest req;
    req.texture = texture;
    va_list copy;
    va_copy(copy, args);
    bool ok = ParseOptions(req, format, copy);
    va_end(copy);
    if (!ok)
        return nullptr;
    // A RegisterFormat call before the first load creates the registry, and the built-in formats
    // are then not added here.
    if (!st.registry)
        RegisterBuiltinFormats();
    std::optional<platform::UnfilledBytes> image;
    if (req.fileName) {
        std::string error;
        image = platform::ReadWholeFileUnfilled(req.fileName, kMaxImageFileBytes, &error);
        if (!image) {
            // The OS error recorded is errno as it stands after the failed read.
            FailOs(kTexOpenFailed, errno);
            // A missing file is the caller's to name (some are looked for).
            if (st.lastOsError != ENOENT)
                LogFile::Report(error);
            return nullptr;
        }
    }
    gfx::Surface* surface = LoadFromMedium(req, image ? &*image : nullptr);
    // An image file that does not read as an image is named with its fault.
    if (!surface && req.fileName)
        if (const char* fault = FileFault(st.lastError))
            LogFile::Report(std::string(req.fileName) + ": " + fault);
    return surface;
}

// Adds or replaces the factory for a magic byte sequence, making a node per byte; a zero length
// sets the root's factory.
void TextureLoader::RegisterFormat(const void* magic, uint32_t length, ImageReaderFactory factory)
{
    LoaderState& st = State();
    if (!st.registry)
        st.registry = std::make_unique<RegistryNode>();
    RegistryNode* node = st.registry.get();
    const auto* bytes = static_cast<const uint8_t*>(magic);
    for (uint32_t i = 0; i < length; ++i) {
        auto& child = node->children[bytes[i]];
        if (!child)
            child = std::make_unique<RegistryNode>();
        node = child.get();
    }
    node->factory = factory;
}

// Sets the factory only; the device caps are kept.
void TextureLoader::SetDirectDraw(gfx::SurfaceFactory* factory) { State().factory = factory; }

int TextureLoader::SetDevice(gfx::SurfaceFactory* factory, const gfx::DeviceCaps* caps)
{
    SetDirectDraw(factory);
    return ReadDeviceCaps(caps);
}

// After this every load fails with kTexNoDevice until a factory is set, and texture loads until
// caps are read again.
void TextureLoader::ClearDirectDraw()
{
    State().factory = nullptr;
    State().capsKnown = false;
}

// Forgets the old caps first, so a null or refused caps struct leaves textures unavailable; null
// returns 0, caps without any texture memory return 2, and a maximum of 0 means no limit.
int TextureLoader::ReadDeviceCaps(const gfx::DeviceCaps* caps)
{
    LoaderState& st = State();
    st.capsKnown = false;
    if (!caps)
        return 0;
    if (!(caps->devCaps & (gfx::kDevCapsTextureSystemMemory | gfx::kDevCapsTextureVideoMemory |
                           gfx::kDevCapsTextureNonLocalVidMem)))
        return 2;
    st.minWidth = caps->minTextureWidth;
    st.minHeight = caps->minTextureHeight;
    st.maxWidth = caps->maxTextureWidth ? caps->maxTextureWidth : UINT32_MAX;
    st.maxHeight = caps->maxTextureHeight ? caps->maxTextureHeight : UINT32_MAX;
    st.pow2 = caps->textureCaps & gfx::kTexCapsPow2;
    st.squareOnly = caps->textureCaps & gfx::kTexCapsSquareOnly;
    st.capsKnown = true;
    return 0;
}

// Sets the format kept when no candidate fits and clears the candidates, so AddFormat calls must
// come after it; also builds the 32-bit ARGB and XRGB formats used for uncompressed images bound
// for a FourCC target.
int TextureLoader::SetDefaultFormat(const gfx::PixelFormatDesc& format)
{
    LoaderState& st = State();
    st.candidates.clear();
    gfx::PixelFormatDesc argb = gfx::RgbFormat(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    gfx::PixelFormatDesc xrgb = gfx::RgbFormat(32, 0xff0000, 0xff00, 0xff);
    st.argb.FromDDPixelFormat(&argb);
    st.xrgb.FromDDPixelFormat(&xrgb);
    return st.defaultFormat.FromDDPixelFormat(&format);
}

// Appends a candidate; ChooseFormats prefers later ones, so the format most wanted goes last. A
// format FromDDPixelFormat refuses is not added and its code returned.
int TextureLoader::AddFormat(const gfx::PixelFormatDesc& format, uint32_t alphaBits,
                             bool colourKeyCapable, uint32_t paletteLimit, bool compressionBound)
{
    Candidate c;
    if (int e = c.format.FromDDPixelFormat(&format))
        return e;
    c.alphaBits = alphaBits;
    c.colourKeyCapable = colourKeyCapable;
    c.paletteLimit = paletteLimit;
    c.compressionBound = compressionBound;
    State().candidates.push_back(c);
    return 0;
}

// The format of non-texture surfaces.
int TextureLoader::SetSurfaceFormat(const gfx::PixelFormatDesc& format)
{
    return State().plainFormat.FromDDPixelFormat(&format);
}

// Raises the size to the device minimum, to powers of two when mip mapped or the device needs
// them, to a square when the device needs one, then to multiples of 4: 100x30 mip mapped becomes
// 128x32, or 128x128 on a square-only device. The device maximum is not applied here; without caps
// the result is kTexNoDevice.
int TextureLoader::AdjustTextureSize(uint32_t* outWidth, uint32_t* outHeight, uint32_t width,
                                     uint32_t height, uint32_t flags)
{
    LoaderState& st = State();
    if (!st.capsKnown)
        return kTexNoDevice;
    uint32_t w = std::max(width, st.minWidth), h = std::max(height, st.minHeight);
    if ((flags & kLoadMipMapped) || st.pow2) {
        w = std::bit_ceil(std::max(w, 1u));
        h = std::bit_ceil(std::max(h, 1u));
    }
    if (st.squareOnly)
        w = h = std::max(w, h);
    *outWidth = (w + 3) & ~3u;
    *outHeight = (h + 3) & ~3u;
    return 0;
}

// Releases a reader kept by 'B'; null returns 2.
int TextureLoader::Release(ImageReader* kept)
{
    if (!kept)
        return 2;
    kept->Release();
    return 0;
}

// Clears the candidates and the registry, so the next load registers the built-in formats again;
// the factory, caps and other formats stay.
void TextureLoader::Shutdown()
{
    State().candidates.clear();
    State().registry.reset();
}

uint32_t TextureLoader::LastError() { return State().lastError; }
int TextureLoader::LastOsError() { return State().lastOsError; }
int TextureLoader::LastGfxResult() { return State().lastGfxResult; }
// Only stores the result; the loader error is unchanged.
void TextureLoader::NoteGfxResult(int result) { State().lastGfxResult = result; }
gfx::SurfaceFactory* TextureLoader::Display() { return State().factory; }

// Converts source into final through two system-memory surfaces: source is blitted into wide
// (32-bit ARGB), wide converted into narrow, narrow blitted into final. The middle step blits for
// FourCC, packs each pixel for 16 bits, copies three colour bytes for 24 and 32 bits, and refuses
// palettised or other depths. Each failing call records its result and kTexGfxFailed.
bool TextureLoader::ConvertBySoftware(gfx::Surface* source, gfx::Surface* wide, gfx::Surface* narrow,
                                      gfx::Surface* final)
{
    auto failed = [](int result) {
        if (result == gfx::kOk)
            return false;
        NoteGfxResult(result);
        Fail(kTexGfxFailed);
        return true;
    };
    if (failed(wide->Blt(source)))
        return false;
    PixelFormat to;
    to.FromDDPixelFormat(&narrow->Format());
    const uint32_t bytes = narrow->Format().bitCount / 8;
    if (narrow->Format().flags & gfx::kPfFourCC) {
        if (failed(narrow->Blt(wide)))
            return false;
    } else if (bytes < 2 || bytes > 4 || to.Palettised()) {
        // Three colour bytes fit only 16, 24 and 32-bit pixels.
        return !failed(gfx::kErrUnsupported);
    } else {
        void* wideBits = nullptr;
        void* narrowBits = nullptr;
        uint32_t widePitch = 0, narrowPitch = 0;
        if (failed(narrow->Lock(&narrowBits, &narrowPitch)))
            return false;
        if (failed(wide->Lock(&wideBits, &widePitch))) {
            narrow->Unlock();
            return false;
        }
        // Only the overlap of the two surfaces is converted.
        const uint32_t width = std::min(wide->Width(), narrow->Width());
        const uint32_t height = std::min(wide->Height(), narrow->Height());
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* in = static_cast<const uint8_t*>(wideBits) + size_t(y) * widePitch;
            uint8_t* out = static_cast<uint8_t*>(narrowBits) + size_t(y) * narrowPitch;
            for (uint32_t x = 0; x < width; ++x, in += 4, out += bytes) {
                // A8R8G8B8 bytes in memory: blue, green, red, alpha.
                if (bytes == 2) {
                    // Each channel drops its low bits by its loss and moves to its position, so
                    // white into 565 gives 0x1F<<11 | 0x3F<<5 | 0x1F = 0xFFFF; alpha is packed
                    // only when the target has it.
                    const uint32_t v = (uint32_t(in[0]) >> to.blueLoss) << to.bluePos |
                                       (uint32_t(in[1]) >> to.greenLoss) << to.greenPos |
                                       (uint32_t(in[2]) >> to.redLoss) << to.redPos |
                                       (to.HasAlpha() ? (uint32_t(in[3]) >> to.alphaLoss) << to.alphaPos : 0);
                    // Stored low byte first.
                    out[0] = uint8_t(v);
                    out[1] = uint8_t(v >> 8);
                } else {
                    std::copy(in, in + 3, out);
                    // The fourth byte of a 32-bit pixel is set to zero, not taken from the source
                    // alpha.
                    if (bytes == 4)
                        out[3] = 0;
                }
            }
        }
        // Both surfaces are unlocked even when the first unlock fails.
        const bool ok = !failed(wide->Unlock());
        if (failed(narrow->Unlock()) || !ok)
            return false;
    }
    return !failed(final->Blt(narrow));
}

// The first code of a load wins; later failures do not overwrite it until Load clears it.
void TextureLoader::Fail(uint32_t code)
{
    if (State().lastError == 0)
        State().lastError = code;
}

void TextureLoader::FailOs(uint32_t code, int osError)
{
    // The OS error is kept only together with the code it explains.
    if (State().lastError == 0) {
        State().lastError = code;
        State().lastOsError = osError;
    }
}

// Both return the formats from the most recent ChooseFormats.
PixelFormat& TextureLoader::SurfaceFormat() { return State().surface; }
const PixelFormat& TextureLoader::TargetFormat() { return State().target; }

} // namespace ve
