// The laser fences' part of a full saved game: the fences go through the
// file and are built again in order; a fence whose points are not finite
// is not built.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_support.h"
#include "effects/effect_builders.h"
#include "effects/effect_shapes.h"
#include "effects/saved_fences.h"
#include "session/saved_game.h"
#include "support/saved_files.h"

using namespace effecttest;

namespace {

class SavedFencesTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        EffectShapes::Build();
        // Clearing the hooks before Install means the sections list holds only what Install adds,
        // so later loops run no sections left by an earlier test.
        SavedGame::GetHooks() = {};
        SavedFences::Install();
    }
    void TearDown() override
    {
        SavedGame::GetHooks() = {};
        EffectTest::TearDown();
        EffectShapes::Release();
    }
    static std::vector<std::vector<Vec3>> Fences()
    {
        std::vector<std::vector<Vec3>> fences;
        // Records are filtered by kind again, so only laser fences are collected, in list order.
        for (EffectRecord* r : Effects::ListFor(EffectKind::LaserFence))
            if (r->kind == EffectKind::LaserFence)
                fences.push_back(r->points);
        return fences;
    }
};

TEST_F(SavedFencesTest, FencesAreBuiltAgainInOrder)
{
    ASSERT_TRUE(Effects::AddLaserFence({0, 0, 0}, {4, 0, 0}));
    ASSERT_TRUE(Effects::AddLaserFence({1, 2, 3}, {1, 2, 9}));
    const auto saved = Fences();
    SavedGame::File file = savetest::EmptyFullSave();
    savetest::SaveInstalledSections(file);
    // The fence with a NaN point is added to the file after saving, so the read-back file holds
    // three fences while only two can be built.
    file.world->fences.push_back({{NAN, 0, 0}, {1, 1, 1}});
    SavedGame::File back;
    ASSERT_TRUE(savetest::WrittenAndReadBack(file, back));
    ASSERT_EQ(back.world->fences.size(), 3u);

    // Clearing first means any fence found afterwards was built by the loaded section.
    Effects::ClearAll();
    ASSERT_TRUE(Fences().empty());
    for (const auto& section : SavedGame::GetHooks().sections)
        ASSERT_TRUE(section.load(*back.world));
    // Equality with the two saved fences shows the order kept and the non-finite fence skipped.
    EXPECT_EQ(Fences(), saved);
}

} // namespace
