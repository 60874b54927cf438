// The briefings around the missions and after a lost game, with their
// background and the second mission's plan; the in-game menu's two
// backgrounds; and the cast folder a camera track loads its characters from.
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sample/generator.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

bool WriteLines(const fs::path& path, std::initializer_list<const char*> lines)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    for (const char* line : lines)
        out << line << "\r\n";
    return bool(out);
}

// A label painted on a picture: its text and where its box lies, as
// fractions of the picture.
struct PanelLabel {
    const char* text;
    float left, top, right, bottom;
};

// A 256x256 picture in one colour with a darker frame, so a screenshot
// shows where its quad lies; each label a darker box with its text in light
// letters, centred.
bool WritePanel(const fs::path& path, uint8_t r, uint8_t g, uint8_t b, std::initializer_list<PanelLabel> labels = {})
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    constexpr int kSide = 256, kFrame = 8;
    std::vector<uint8_t> shade(kSide * kSide, 2); // 2 the panel, 1 the frame or a box, 0 a letter
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (x < kFrame || y < kFrame || x >= kSide - kFrame || y >= kSide - kFrame)
                shade[size_t(y * kSide + x)] = 1;
    for (const PanelLabel& label : labels) {
        const int x0 = int(label.left * kSide), x1 = int(label.right * kSide);
        const int y0 = int(label.top * kSide), y1 = int(label.bottom * kSide);
        for (int y = y0 + 1; y < y1 - 1; ++y)
            for (int x = x0 + 1; x < x1 - 1; ++x)
                shade[size_t(y * kSide + x)] = 1;
        PaintText(label.text, (x0 + x1 - TextWidth(label.text, 1)) / 2, (y0 + y1 - 7) / 2, 1,
                  [&](int x, int y) { shade[size_t(y * kSide + x)] = 0; });
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kSide << ' ' << kSide << "\n255\n";
    for (uint8_t s : shade) {
        const uint8_t px[3] = {s == 0 ? uint8_t(255) : s == 1 ? uint8_t(r / 2) : r,
                               s == 0 ? uint8_t(230) : s == 1 ? uint8_t(g / 2) : g,
                               s == 0 ? uint8_t(200) : s == 1 ? uint8_t(b / 2) : b};
        out.write(reinterpret_cast<const char*>(px), 3);
    }
    return bool(out);
}

// The missions' briefing background, 256x192: a dark field, lighter
// towards the foot, with a lighter panel on the left where the texts stand
// (white letters, read on the dark) and a frame round it.
bool WriteBriefingBackground(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    constexpr int kWidth = 256, kHeight = 192;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool panel = x >= 8 && x < 160 && y >= 8 && y < 184;
            const bool frame = panel && (x < 10 || x >= 158 || y < 10 || y >= 182);
            const uint8_t px[3] = {uint8_t(frame ? 90 : panel ? 22 : 10), uint8_t(frame ? 110 : panel ? 30 : 14),
                                   uint8_t(frame ? 170 : panel ? 56 : 30 + y / 8)};
            out.write(reinterpret_cast<const char*>(px), 3);
        }
    return bool(out);
}

// The pumping station seen from above, for the second mission's briefing:
// the yard, the squad's start, the drones' beats along the far walls, the
// doorway east and the valve hall behind it.
bool WriteStationPlan(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    constexpr int kSide = 128;
    // 0 the ground, 1 the yard's and hall's floor, 2 a wall, 3 a letter.
    std::vector<uint8_t> shade(kSide * kSide, 0);
    const auto fill = [&](int x0, int y0, int x1, int y1, uint8_t value) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                shade[size_t(y * kSide + x)] = value;
    };
    // Four pixels a metre; north (z) up.
    const auto at = [](int metres) { return 4 + metres * 4; };
    fill(at(0), kSide - at(20), at(20), kSide - at(0), 1);
    fill(at(20), kSide - at(15), at(30), kSide - at(10), 1);
    fill(at(0) - 2, kSide - at(20), at(0), kSide - at(0), 2);
    fill(at(0) - 2, kSide - at(0), at(20), kSide - at(0) + 2, 2);
    const auto plot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide)
            shade[size_t(y * kSide + x)] = 3;
    };
    PaintText("S", at(5) - 2, kSide - at(4) - 4, 1, plot);
    PaintText("D", at(19) - 2, kSide - at(11) - 4, 1, plot);
    PaintText("D", at(8) - 2, kSide - at(19) - 4, 1, plot);
    PaintText("HALL", at(25) - 12, kSide - at(13) - 4, 1, plot);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kSide << ' ' << kSide << "\n255\n";
    const uint8_t colours[4][3] = {{12, 16, 34}, {70, 78, 96}, {150, 160, 190}, {250, 220, 90}};
    for (uint8_t s : shade)
        out.write(reinterpret_cast<const char*>(colours[s]), 3);
    return bool(out);
}

bool WriteBriefings(const Context& ctx)
{
    const fs::path scripts = ctx.out / "scripts";
    const fs::path bitmaps = ctx.out / "graphics" / "bitmaps";
    // The missions' briefings show their texts at once on the dark panel and
    // wait for the player: Space (any key or a click) starts the mission. The
    // second's plan of the station shows beside its panel. (A shape fitted to
    // the screen would cover the texts: the briefings show none.)
    const bool briefings =
        WriteBriefingBackground(bitmaps / "mission briefing.rim") && WriteStationPlan(bitmaps / "station plan.rim") &&
        WriteLines(scripts / "level05.brf",
                   {"DARK", "BACKGROUND bitmaps\\mission briefing.rim", "FADE IN 1",
                    "BITMAP 0.67 0.05 0.97 0.45 bitmaps\\station plan.rim", "BRIEFING TEXT 11 0.05 0.6 0.08",
                    "BRIEFING TEXT 12 0.05 0.6 0.2", "BRIEFING TEXT 20 0.05 0.6 0.36", "BRIEFING TEXT 13 0.05 0.6 0.6",
                    "BRIEFING TEXT 19 0.05 0.6 0.85"}) &&
        WriteLines(scripts / "level05.dbf",
                   {"BACKGROUND bitmaps\\VQNLOGO.rim", "FADE IN 1", "BRIEFING TEXT 14 0.1 0.9 0.2", "REAL WAIT 5",
                    "END BRIEFING"}) &&
        // Its debriefing: the mission's end leads on to the second mission's
        // briefing (a key or a click goes on at once).
        WriteLines(scripts / "training_level.dbf",
                   {"BACKGROUND bitmaps\\VQNLOGO.rim", "FADE IN 1", "BRIEFING TEXT 16 0.1 0.9 0.2", "REAL WAIT 5",
                    "END BRIEFING"}) &&
        // The first mission's: its text, its goal and what else there is to
        // do; Space goes on to the level.
        WriteLines(scripts / "training_level.brf",
                   {"BACKGROUND bitmaps\\mission briefing.rim", "FADE IN 0", "BRIEFING TEXT 10 0.05 0.6 0.08",
                    "BRIEFING TEXT 17 0.05 0.6 0.2", "BRIEFING TEXT 18 0.05 0.6 0.36",
                    "BRIEFING TEXT 19 0.05 0.6 0.85"}) &&
        WriteLines(scripts / "gameover.brf", {"DARK", "BACKGROUND bitmaps\\VQNLOGO.rim", "FADE IN 1",
                                             "BRIEFING TEXT 15 0.1 0.9 0.4", "REAL WAIT 5", "FADE OUT 2",
                                             "REAL WAIT 2", "END BRIEFING"});
    const fs::path units = ctx.out / "graphics" / "units";
    const bool menus = WritePanel(units / "main menu & in game menu 00.rim", 40, 60, 200) &&
                       // The save and load screens' buttons where their clicks land.
                       WritePanel(units / "save screen.rim", 200, 40, 40,
                                  {{"LOAD", 0.07f, 0.05f, 0.275f, 0.137f},
                                   {"SAVE", 0.285f, 0.05f, 0.495f, 0.137f},
                                   {"DELETE", 0.505f, 0.05f, 0.71f, 0.137f},
                                   {"BACK", 0.725f, 0.05f, 0.93f, 0.137f}});
    // The cast a camera track finds by name: "units\robot.rif".
    std::error_code ec;
    fs::create_directories(ctx.out / "rifs" / "units", ec);
    fs::copy_file(ctx.out / "rifs" / "robot_hierarchy.rif", ctx.out / "rifs" / "units" / "robot.rif",
                  fs::copy_options::overwrite_existing, ec);
    return briefings && menus && !ec;
}

const StepRegistration kBriefings(47, "briefings, menu backgrounds and the cast folder", WriteBriefings);

} // namespace
} // namespace sample
