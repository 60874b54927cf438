// The four start-up still screens: the maker's logo, the brand splash, the
// title and the training reminder, each a 256x192 picture in a colour of its
// own (so a screenshot shows which) with a darker band across the middle
// that carries its words in light letters, and along the foot how to go on.
#include <fstream>
#include <string>
#include <vector>

#include "sample/generator.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

// A line of a still: its text, its letters' scale and its top as a
// fraction of the height.
struct StillLine {
    const char* text;
    int scale;
    float top;
};

bool WriteStill(const fs::path& path, uint8_t r, uint8_t g, uint8_t b, std::initializer_list<StillLine> lines)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    constexpr int kWidth = 256, kHeight = 192;
    // 0 the field, 1 the band, 2 a letter.
    std::vector<uint8_t> shade(kWidth * kHeight, 0);
    for (int y = kHeight * 3 / 10; y < kHeight * 7 / 10; ++y)
        for (int x = 0; x < kWidth; ++x)
            shade[size_t(y * kWidth + x)] = 1;
    const auto plot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
            shade[size_t(y * kWidth + x)] = 2;
    };
    for (const StillLine& line : lines)
        PaintText(line.text, (kWidth - TextWidth(line.text, line.scale)) / 2, int(line.top * kHeight), line.scale,
                  plot);
    PaintText("Return, Space or a click goes on", (kWidth - TextWidth("Return, Space or a click goes on", 1)) / 2,
              kHeight * 87 / 100, 1, plot);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    // The letters a light grey of no hue, the band the field's colour darkened.
    for (uint8_t s : shade) {
        const uint8_t px[3] = {s == 2 ? uint8_t(240) : s == 1 ? uint8_t(r / 3) : r,
                               s == 2 ? uint8_t(240) : s == 1 ? uint8_t(g / 3) : g,
                               s == 2 ? uint8_t(240) : s == 1 ? uint8_t(b / 3) : b};
        out.write(reinterpret_cast<const char*>(px), 3);
    }
    return bool(out);
}

bool WriteStillScreens(const Context& ctx)
{
    const fs::path g = ctx.out / "graphics" / "bitmaps";
    return WriteStill(g / "VQNLOGO.rim", 200, 40, 40, {{"TREVOK", 4, 0.36f}, {"presents", 2, 0.56f}}) &&
           WriteStill(g / "Orbix splash screen.rim", 40, 160, 40,
                      {{"Trevok engine", 2, 0.38f}, {"squad tactics in 3-D", 1, 0.56f}}) &&
           WriteStill(g / "Title.rim", 40, 60, 200, {{"TREVOK", 4, 0.36f}, {"The sample campaign", 1, 0.58f}}) &&
           WriteStill(g / "please train.rim", 200, 160, 20,
                      {{"New here?", 2, 0.34f},
                       {"Play the training first:", 1, 0.48f},
                       {"Single player, Missions, Training", 1, 0.58f}});
}

const StepRegistration kStillScreens(33, "still screens", WriteStillScreens);

} // namespace
} // namespace sample
