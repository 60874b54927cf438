// Full saved games as the tests write them: level "l.tvs" with its companion
// "l.tcs", not at the level's start, through the game's own writer and
// reader.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "session/saved_game.h"

namespace savetest {

// The file with an empty world.
inline SavedGame::File EmptyFullSave()
{
    SavedGame::File file;
    file.levelScript = "l.tvs";
    file.companion = "l.tcs";
    file.levelStart = false;
    file.world.emplace();
    return file;
}

// Every installed section saves into the file's world.
inline void SaveInstalledSections(SavedGame::File& file)
{
    for (const auto& section : SavedGame::GetHooks().sections)
        section.save(*file.world);
}

// The file written and read back into `back`; the reader's error when it
// refuses.
inline ::testing::AssertionResult WrittenAndReadBack(const SavedGame::File& file, SavedGame::File& back)
{
    std::string error;
    if (SavedGame::Parse(SavedGame::Write(file), back, &error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
}

} // namespace savetest
