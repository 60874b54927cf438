// Pictures the sample writes: files of bytes, and IFF pictures (the game's
// own format, which the texture loader takes as opaque unless they say
// otherwise) made from a palette and one value a pixel.
#pragma once

#include "Veapi/iff.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sample {

struct Rgb {
    uint8_t r, g, b;
};

// Writes the bytes, making the folder; false after printing what went wrong.
bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// An 8-plane IFF picture of `w` x `h` palette values (row by row from the
// top), with ByteRun1 when `compress`, and an alpha plane when given.
ve::IffForm* Picture(uint32_t w, uint32_t h, const std::vector<Rgb>& palette, const std::vector<uint32_t>& values,
                     bool compress, const std::vector<uint32_t>* alpha = nullptr);

// Writes the document rooted at `root` (which it takes); false after
// printing what went wrong.
bool SaveDocument(const std::filesystem::path& path, ve::IffContainer* root);

} // namespace sample
