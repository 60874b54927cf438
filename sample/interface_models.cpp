// Sample model files of the interface: the upgrade screen's 34 named parts
// and its eight slot dummies, the command wheel's 13 segments and the sky
// backdrop, each a flat plate of its own size, written under rifs/ where the
// screens look for them. The upgrade screen's plates are painted: a dark
// board, framed slots, and a label on every part a player reads or clicks
// (the screen's lights tint them all alike, so the labels are light on dark).
#include "sample/bitmap.h"
#include "sample/generator.h"
#include "sample/shape_helpers.h"

#include "chunk/bitmap_name_chunks.h"
#include "chunk/chunk_file.h"
#include "chunk/environment_chunks.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace trevok;

// A plate facing the viewer, w x h millimetres, its top-left corner at (x, y):
// the layout lies in the shapes, so the bounds alone place each part. The
// screen camera's y grows downwards, which turns the winding that faces it.
ShapeData Plate(int32_t x, int32_t y, int32_t w, int32_t h, bool screen = false)
{
    ShapeData d;
    d.points_ = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
    d.uvSets_ = {sample::Quad()};
    d.textureNames_ = {"plates.bmp"};
    if (screen)
        d.polygons_.push_back(sample::Polygon(20, {0, 3, 2, 1}, 0, 0));
    else
        d.polygons_.push_back(sample::Polygon(20, {0, 1, 2, 3}, 0, 0));
    sample::Finish(d);
    return d;
}

struct PartPlace {
    const char* name;
    int32_t x, y, w, h;
    const char* label = nullptr; // painted on the part; none: the part's plain look
};

// The looks the upgrade screen's parts are painted with.
enum class Paint { kBoard, kSlot, kLabel, kUp, kDown, kBox, kMarker };

// Laid out on a 1000 x 750 board. The screen puts the layout's origin half a
// screen right and down, so the board is centred on it (kBoardX, kBoardY)
// and fills the screen's width. The character stands on the board's left
// (the screen draws it a quarter of the way across), the three rows of
// slots with their arrows to its right, the leave, drop and pass buttons
// in the top right corner, and the description box along the bottom (where
// the screen writes the text). The backdrop is a bar along the board's top:
// the screen's sky shows behind the parts.
constexpr int32_t kBoardX = 500, kBoardY = 375;
const PartPlace kUpgradeParts[] = {
    {"background", 0, 0, 1000, 10},
    {"weapon", 440, 30, 160, 30, "WEAPONS"},   {"ammo", 440, 205, 160, 30, "AMMO"},
    {"module", 440, 380, 160, 30, "ITEMS"},    {"arrow1", 405, 30, 28, 30, ">"},
    {"arrow2", 405, 205, 28, 30, ">"},         {"arrow3", 405, 380, 28, 30, ">"},
    {"ammo up", 800, 240, 30, 50},             {"ammo down", 800, 300, 30, 50},
    {"weapon up", 800, 65, 30, 50},            {"weapon down", 800, 125, 30, 50},
    {"module up", 800, 415, 30, 50},           {"module down", 800, 475, 30, 50},
    {"up button", 820, 640, 30, 45},           {"down button", 820, 700, 30, 45},
    {"exit", 870, 20, 110, 45, "EXIT"},        {"drop", 870, 80, 110, 45, "DROP"},
    {"pass", 870, 140, 110, 45, "PASS"},       {"text", 100, 640, 700, 105},
    {"trevok", 30, 20, 320, 40, "TREVOK"},     {"vell", 30, 20, 320, 40, "VELL"},
    {"tovan", 30, 20, 320, 40, "TOVAN"},       {"sokra", 30, 20, 320, 40, "SOKRA"},
    {"dulvaine", 30, 20, 320, 40, "DULVAINE"}, {"info", 30, 70, 320, 40, "UPGRADES"},
    {"w1", 440, 65, 110, 110},                 {"w2", 560, 65, 110, 110},
    {"w3", 680, 65, 110, 110},                 {"a1", 440, 240, 110, 110},
    {"a2", 560, 240, 110, 110},                {"a3", 680, 240, 110, 110},
    {"m1", 440, 415, 110, 110},                {"m2", 560, 415, 110, 110},
    {"m3", 680, 415, 110, 110},
};

// The dummies "slota" to "sloth" mark eight slots (slot = row + 3 x column;
// the ninth takes its place from the others). The screen draws a slot's
// item at (dummy - 0.05) x 1.1111112 in screen fractions, so each dummy
// stands where that puts the item in the middle of its slot.
constexpr const char* kSlotDummies[] = {"slota", "slotb", "slotc", "slotd", "slote", "slotf", "slotg", "sloth"};
constexpr const char* kSlotsInDummyOrder[] = {"w1", "a1", "m1", "w2", "a2", "m2", "w3", "a3"};

std::vector<PartPlace> UpgradeLayout()
{
    std::vector<PartPlace> parts(std::begin(kUpgradeParts), std::end(kUpgradeParts));
    for (size_t i = 0; i < std::size(kSlotDummies); ++i)
        for (const PartPlace& slot : kUpgradeParts)
            if (std::string_view(slot.name) == kSlotsInDummyOrder[i]) {
                // Board millimetres to screen fractions: x / 1000, y / 1000 + 0.125.
                const double cx = (slot.x + slot.w / 2.0) / 1000, cy = (slot.y + slot.h / 2.0) / 1000 + 0.125;
                const double dx = cx / 1.1111112 + 0.05, dy = cy / 1.1111112 + 0.05;
                parts.push_back({kSlotDummies[i], int32_t(std::lround(dx * 1000)) - 1,
                                 int32_t(std::lround((dy - 0.125) * 1000)) - 1, 2, 2});
            }
    return parts;
}

Paint PaintOf(const PartPlace& part)
{
    const std::string_view name = part.name;
    if (name == "background")
        return Paint::kBoard;
    if (name == "text")
        return Paint::kBox;
    if (name.size() == 2 && (name[0] == 'w' || name[0] == 'a' || name[0] == 'm'))
        return Paint::kSlot;
    if (name.ends_with(" up") || name == "up button")
        return Paint::kUp;
    if (name.ends_with(" down") || name == "down button")
        return Paint::kDown;
    if (name.starts_with("slot"))
        return Paint::kMarker;
    return Paint::kLabel;
}

// A part's picture: `w` x `h` pixels, 0 the dark ground, 1 a frame or
// mark, 2 a light letter.
std::vector<uint8_t> PartPicture(const PartPlace& part, int w, int h)
{
    std::vector<uint8_t> p(size_t(w * h), 0);
    const auto set = [&](int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            p[size_t(y * w + x)] = v;
    };
    const Paint paint = PaintOf(part);
    if (paint != Paint::kBoard)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
                    set(x, y, 1);
    if (paint == Paint::kUp || paint == Paint::kDown)
        for (int y = h / 4; y < h * 3 / 4; ++y) {
            const int half = (paint == Paint::kUp ? y - h / 4 : h * 3 / 4 - y) * w / h;
            for (int x = w / 2 - half; x <= w / 2 + half; ++x)
                set(x, y, 2);
        }
    if (part.label) {
        // 5 x 7 letters, each cell drawn 2 x 2, centred.
        const std::string_view text = part.label;
        const int width = int(text.size()) * 12 - 2, x0 = (w - width) / 2, y0 = (h - 14) / 2;
        for (size_t i = 0; i < text.size(); ++i)
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 7; ++row)
                    if (sample::GlyphColumn(text[i], col) >> row & 1)
                        for (int d = 0; d < 4; ++d)
                            set(x0 + int(i) * 12 + col * 2 + d % 2, y0 + row * 2 + d / 2, 2);
    }
    return p;
}

// The picture's size: labels wide enough for their letters, everything a
// power of two.
void PictureSize(const PartPlace& part, int& w, int& h)
{
    switch (PaintOf(part)) {
    case Paint::kBoard: w = h = 16; return;
    case Paint::kSlot: w = h = 64; return;
    case Paint::kUp:
    case Paint::kDown: w = 32, h = 64; return;
    case Paint::kBox: w = 256, h = 64; return;
    case Paint::kMarker: w = h = 4; return;
    case Paint::kLabel: w = 128, h = 32; return;
    }
}

bool WritePicture(const std::filesystem::path& path, const PartPlace& part)
{
    int w = 0, h = 0;
    PictureSize(part, w, h);
    const uint8_t ground = PaintOf(part) == Paint::kBoard ? 140 : 56;
    const std::vector<sample::Rgb> palette = {{ground, ground, ground}, {140, 140, 140}, {255, 255, 255}};
    const std::vector<uint8_t> picture = PartPicture(part, w, h);
    return sample::SaveDocument(path, sample::Picture(uint32_t(w), uint32_t(h), palette,
                                                      std::vector<uint32_t>(picture.begin(), picture.end()), true));
}

std::string PictureName(const PartPlace& part) { return std::string("upgrade ") + part.name + ".rim"; }

// The wheel's segments: flat pieces of a ring about the model's origin,
// pointing up (the wheel turns each one about its centre to its place) and
// facing the interface camera, which looks along +z with y growing down. The
// main segments take a sixth of the turn, the standing orders a twelfth
// on an outer ring, so an open sub-wheel shows beside the main one.
using sample::RingPiece;
constexpr RingPiece kMain = {40, 110, 20, 58}, kOuter = {120, 170, 28, 41};
const char* const kWheelMain[] = {"main a", "main b", "main c", "main d", "main e", "main f"};
const char* const kWheelOuter[] = {"st orders ld", "st orders lc", "st orders lb", "st orders la",
                                   "st orders ra", "st orders rb", "st orders rc"};

// Named parts, each an object holding its shape at the model's origin.
std::unique_ptr<ChunkFile> BuildShapes(const std::vector<std::pair<const char*, ShapeData>>& parts)
{
    auto file = ChunkFile::CreateEmpty();
    int32_t id = 1;
    for (const auto& [name, data] : parts) {
        auto* shape = new ShapeChunk(file.get(), data);
        shape->SetName(name);
        shape->GetHeader()->shapeId_ = id++;
        ObjectHeader h;
        h.name_ = name;
        h.position_[0] = h.position_[1] = h.position_[2] = 0;
        h.orientation_[0] = h.orientation_[1] = h.orientation_[2] = 0;
        h.orientation_[3] = 1;
        auto* object = new ObjectChunk(file.get(), h);
        object->LinkShape(shape);
    }
    return file;
}

// The upgrade screen's parts, plates for the screen camera with the layout's
// point (kBoardX, kBoardY) as the model's origin, each painted with its own
// picture (texture i for part i; its coordinates in the picture's pixels).
std::unique_ptr<ChunkFile> BuildUpgradeParts()
{
    std::vector<std::pair<const char*, ShapeData>> shapes;
    std::vector<BitmapNameEntry> pictures;
    const std::vector<PartPlace> layout = UpgradeLayout();
    for (size_t i = 0; i < layout.size(); ++i) {
        const PartPlace& part = layout[i];
        ShapeData plate = Plate(part.x - kBoardX, part.y - kBoardY, part.w, part.h, true);        int w = 0, h = 0;
        PictureSize(part, w, h);
        // In the order of the polygon's corners (top left, bottom left,
        // bottom right, top right: wound for the screen camera).
        plate.uvSets_[0].pairs_[0] = {0, 0};
        plate.uvSets_[0].pairs_[1] = {0, float(h)};
        plate.uvSets_[0].pairs_[2] = {float(w), float(h)};
        plate.uvSets_[0].pairs_[3] = {float(w), 0};
        plate.polygons_[0].SetTextureNumber(int32_t(i));
        plate.textureNames_ = {PictureName(part)};
        shapes.emplace_back(part.name, plate);
        BitmapNameEntry picture(PictureName(part), int32_t(i));
        picture.number_ = int32_t(i);
        picture.imageSize_ = w | (h << 16);
        pictures.push_back(picture);
    }
    auto file = BuildShapes(shapes);
    auto* names = new BitmapNamesChunk(new EnvironmentChunk(file.get()));
    for (const BitmapNameEntry& picture : pictures)
        names->AddEntry(picture);
    return file;
}

std::unique_ptr<ChunkFile> BuildWheel()
{
    std::vector<std::pair<const char*, ShapeData>> shapes;
    for (const char* name : kWheelMain)
        shapes.emplace_back(name, sample::RingSegment(kMain));
    for (const char* name : kWheelOuter)
        shapes.emplace_back(name, sample::RingSegment(kOuter));
    return BuildShapes(shapes);
}

// The sky backdrop, part "sky": a box about its origin seen from inside,
// which the game keeps around the camera. Its faces stand 90 m out: past
// the farthest the play camera looks down from, inside the far planes of
// both views.
ShapeData SkyBox()
{
    constexpr int32_t kHalf = 90000;
    ShapeData d = sample::Box(kHalf, kHalf, kHalf);
    for (auto& point : d.points_)
        point.y += kHalf;
    d.minCorner_.y += kHalf;
    d.maxCorner_.y += kHalf;
    // Inward: each face wound the other way, its normal turned round.
    for (ShapePolygon& polygon : d.polygons_)
        std::reverse(polygon.vertices_, polygon.vertices_ + polygon.vertexCount_);
    for (ShapeNormal& normal : d.polygonNormals_)
        normal = {-normal.x, -normal.y, -normal.z};
    sample::FillVertexNormals(d);
    d.textureNames_ = {"gradient24.bmp"};
    return d;
}

bool WriteInterfaceModels(const sample::Context& ctx)
{
    const auto levels = ctx.out / "rifs" / "levels";
    std::error_code made;
    std::filesystem::create_directories(levels, made);
    if (!BuildShapes({{"sky", SkyBox()}})->Save(levels / "level01.rif")) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", (levels / "level01.rif").c_str());
        return false;
    }
    const auto dir = ctx.out / "rifs" / "user interface";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto upgrade = dir / "custom screen 02.rif", wheel = dir / "CommWheel01.RIF";
    if (!BuildUpgradeParts()->Save(upgrade) || !BuildWheel()->Save(wheel)) {
        std::fprintf(stderr, "sample_gen: cannot write %s\n", dir.c_str());
        return false;
    }
    std::filesystem::create_directories(ctx.out / "graphics", ec);
    for (const PartPlace& part : UpgradeLayout())
        if (!WritePicture(ctx.out / "graphics" / PictureName(part), part)) {
            std::fprintf(stderr, "sample_gen: cannot write the picture of %s\n", part.name);
            return false;
        }
    return true;
}

const sample::StepRegistration kInterfaceModels(22, "interface models", WriteInterfaceModels);

} // namespace
