// A copy of the generated sample set for a test to run on: the folders and
// files the generator's list names, and nothing that a game played there or
// another test wrote beside them (key file, log, caches, demos).
#pragma once

#include "sample/generator.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace support {

// False when `from` holds no list (not a generated set) or a copy failed.
inline bool CopyGeneratedSet(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    std::ifstream list(from / sample::kManifestName);
    if (!list)
        return false;
    std::error_code ec;
    fs::create_directories(to, ec);
    for (std::string entry; !ec && std::getline(list, entry);) {
        if (entry.empty())
            continue;
        if (entry.back() == '/') {
            fs::create_directories(to / entry, ec);
        } else {
            fs::create_directories((to / entry).parent_path(), ec);
            if (!ec)
                fs::copy_file(from / entry, to / entry, fs::copy_options::overwrite_existing, ec);
        }
    }
    return !ec;
}

} // namespace support
