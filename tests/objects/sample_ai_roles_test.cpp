// The sample campaign's AI roles, built through their definitions: each
// makes the server class its AI type picks, with the keys the AI reads.
#include "objects/role_table.h"
#include "objects/server_classes.h"
#include "objects/server_kinds.h"
#include "objects/path_mover.h"
#include "objects/unit_actor.h"
#include "script/compiler.h"
#include "script/object_list.h"
#include "script/records.h"
#include "tests/objects/server_fixture.h"
#include "tests/objects/sample_roles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using SampleAiRoles = ServerWorld;

// The sample script is read from disk; its absence skips the test, but a script that fails to
// build fails it through the ASSERT below.
TEST_F(SampleAiRoles, EachRoleMakesItsKindWithItsKeys)
{
    const std::filesystem::path file = sampletest::SampleScript("ai_roles.tvs");
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no sample data at " << file;
    ASSERT_TRUE(sampletest::BuildSampleRoles(file));
    // Registering the actor classes lets ServerClasses::Make build the class each role's AI type
    // selects. The fixture's EmptyTables resets the classes to none, so the registration is needed
    // here.
    RegisterActorClasses();
    const RoleTable& table = RoleTable::Global();

    // Each row gives a role name, the aiType its definition must carry and whether the object made
    // from it must report IsUnit.
    const struct {
        const char* name;
        int32_t aiType;
        bool unit;
    } rows[] = {{"Emplacement Narrow", 0, true}, {"Emplacement Wide", 0, true}, {"Patrol Guard", 0, true},
                // Type 2 is an actor; the other types a unit only when the character is armed.
                {"Mine", 2, false},               {"Decoy", 2, false},           {"Homing Bomb", 3, false},
                {"Lone Bomb", 15, false},        {"Nest", 14, false},           {"Critter", 1, false},
                {"bug", 1, false},                {"centibody", 13, true},       {"Centihead", 12, true},
                {"Medkit Pickup", 10, false},    {"Ammo Crate", 10, false},     {"Footprint", 5, false},
                {"Sleeper", 16, true},           {"Escortee", 17, false},       {"Platform", 8, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script::Role* role = table.FindByName(row.name);
        ASSERT_NE(role, nullptr);
        EXPECT_EQ(role->aiType, row.aiType);
        // Each object takes a fresh registry id; the fixture releases every registered object in
        // TearDown, so none is freed here.
        GameObject* object =
            ServerClasses::Make(1, role, {0, 0, 0}, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->IsUnit(), row.unit);
        // Only aiTypes of 5 and above, other than 15, are checked through IsKind; the rest are
        // checked by IsUnit alone. For example, "Nest" (14) must report IsKind(14), while "Lone
        // Bomb" (15) is not asked.
        if (row.aiType >= 5 && row.aiType != 15) {
            EXPECT_TRUE(object->IsKind(row.aiType));
        }
    }
    // The keys the AI reads.
    EXPECT_EQ(table.FindByName("Emplacement Narrow")->character->sightAngle, 0);
    EXPECT_EQ(table.FindByName("Emplacement Wide")->character->sightAngle, 1012) << "89 degrees, the widest, rounded down";
    EXPECT_EQ(table.FindByName("Emplacement Wide")->character->walkingSpeed, 0);
    EXPECT_FLOAT_EQ(table.FindByName("Patrol Guard")->character->alertRadius, 25.0f);
    // The four weapon values, 0 to 3, tell the three mine roles and the decoy apart in the order
    // listed.
    for (const auto& [name, weapon] : {std::pair{"Mine", 0}, {"Remote Mine", 1}, {"Timed Mine", 2}, {"Decoy", 3}})
        EXPECT_EQ(table.FindByName(name)->character->weapon, weapon) << name;
    // The Nest's severPoints hold exactly one name, the "bug" role from the rows above, and its
    // generation limit is 5.
    EXPECT_EQ(table.FindByName("Nest")->severPoints, std::vector<std::string>{"bug"});
    EXPECT_EQ(table.FindByName("Nest")->character->generationLimit, 5);
    EXPECT_TRUE(table.FindByName("Medkit Pickup")->flags & script::kRoleDestroyAfterCollection);
    EXPECT_FALSE(table.FindByName("Ammo Crate")->flags & script::kRoleDestroyAfterCollection);
    // Rider and Stayer appear only here, checked for the lift flag one way and the other.
    EXPECT_TRUE(table.FindByName("Rider")->flags & script::kRoleMovesOnLifts);
    EXPECT_FALSE(table.FindByName("Stayer")->flags & script::kRoleMovesOnLifts);
    // Clears the classes RegisterActorClasses set, as EmptyTables does, so later tests in the
    // program make plain objects again.
    ServerClasses::Set(0, nullptr);
}

} // namespace
