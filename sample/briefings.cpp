// The briefings around the missions and after a lost game, written
// with every briefing command; the in-game menu's two backgrounds; and the
// cast folder a camera track loads its characters from.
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
        const int width = int(std::string_view(label.text).size()) * 6 - 1;
        const int tx = (x0 + x1 - width) / 2, ty = (y0 + y1 - 7) / 2;
        for (size_t i = 0; label.text[i]; ++i)
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 7; ++row)
                    if (GlyphColumn(label.text[i], col) >> row & 1)
                        shade[size_t((ty + row) * kSide + tx + int(i) * 6 + col)] = 0;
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

bool WriteBriefings(const Context& ctx)
{
    const fs::path scripts = ctx.out / "scripts";
    const bool briefings =
        WriteLines(scripts / "level05.brf",
                   {"DARK", "BACKGROUND bitmaps\\Title.rim", "FADE IN 2", "BRIEFING TEXT 11 0.05 0.6 0.1",
                    "BRIEFING SHAPE crate models.rif", "DISPLACE Crate 0 0.1 0", "BRIEFING HIERARCHY robot models.rif",
                    "REAL WAIT 3", "BITMAP 0.6 0.6 0.95 0.95 bitmaps\\please train.rim", "BRIEFING TEXT 12 0.05 0.6 0.3",
                    "REAL WAIT 4", "CLS", "BRIEFING TEXT 13 0.05 0.9 0.1", "REAL WAIT 4", "FADE OUT 1", "REAL WAIT 1",
                    "END BRIEFING"}) &&
        WriteLines(scripts / "level05.dbf",
                   {"BACKGROUND bitmaps\\VQNLOGO.rim", "FADE IN 1", "BRIEFING TEXT 14 0.1 0.9 0.2", "REAL WAIT 5",
                    "END BRIEFING"}) &&
        // Its debriefing: the mission's end leads on to the second mission's
        // briefing (a key or a click goes on at once).
        WriteLines(scripts / "training_level.dbf",
                   {"BACKGROUND bitmaps\\VQNLOGO.rim", "FADE IN 1", "BRIEFING TEXT 16 0.1 0.9 0.2", "REAL WAIT 5",
                    "END BRIEFING"}) &&
        // The first mission's: its text, its goal and what else there is to
        // do over the title picture at once; Space goes on to the level.
        WriteLines(scripts / "training_level.brf",
                   {"BACKGROUND bitmaps\\Title.rim", "FADE IN 0", "BRIEFING TEXT 10 0.05 0.6 0.1",
                    "BRIEFING TEXT 17 0.05 0.6 0.2", "BRIEFING TEXT 18 0.05 0.6 0.35"}) &&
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
