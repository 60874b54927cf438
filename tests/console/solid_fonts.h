// The console's three fonts for display tests: every glyph cell is solid,
// so each character draws as a box of the text colour.
#pragma once

#include "console/console.h"
#include "console/console_draw.h"
#include "Veapi/font.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fonttest {

// Writes "<root>/fonts/*.fnt" and their texture "<root>/graphics/font.bmp"
// (10-pixel lines, `glyph`-pixel glyphs, `thirdFontGlyph` in the third font
// so that text in it shows by its width); the texture loader must fill it
// white.
inline void WriteSolidFonts(const std::filesystem::path& root, int glyph = 6, int thirdFontGlyph = 6)
{
    std::filesystem::create_directories(root / "fonts");
    std::filesystem::create_directories(root / "graphics");
    std::ofstream(root / "graphics" / "font.bmp") << "x";
    FontFile file;
    file.lineHeight = 10;
    file.texture = "font.bmp";
    for (int i = 0; i < FontGlyphs::kGlyphs; ++i)
        file.rows.push_back(uint8_t(i / 20));
    for (int which = 0; which < ConsoleFonts::kCount; ++which) {
        file.widths.assign(FontGlyphs::kWidthCodes, which == ConsoleFonts::kSmall2 ? thirdFontGlyph : glyph);
        const std::vector<uint8_t> bytes = WriteFontFile(file);
        std::ofstream(root / "fonts" / ConsoleFonts::kFiles[which], std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

} // namespace fonttest
