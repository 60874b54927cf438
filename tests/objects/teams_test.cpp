// Teams: relations by game type, objectives and their messages, flags at
// their dummies, and the formation points of group moves.
#include "objects/teams.h"

#include "app/directories.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records one call of the show hook: the text, kind and rate, with the two unnamed float arguments
// dropped. The defaulted equality lets whole vectors of calls be compared.
struct Shown {
    std::string text;
    int kind;
    float rate;
    bool operator==(const Shown&) const = default;
};

// SetUp records every shown message and makes each text id read back as "#" followed by its
// number, so expected strings name ids directly. TearDown unhooks both and clears the team table,
// so no test inherits another's teams.
class TeamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Objectives::SetShow([this](const std::string& text, float, float, int kind, float rate) {
            shown.push_back({text, kind, rate});
        });
        Objectives::SetTextSource([](int32_t id) { return "#" + std::to_string(id); });
    }
    void TearDown() override
    {
        Objectives::SetShow(nullptr);
        Objectives::SetTextSource(nullptr);
        TeamTable::Clear();
    }
    std::vector<Shown> shown;
};

TEST_F(TeamsTest, RelationsBySideAndGameType)
{
    struct Case {
        uint32_t gameType;
        int32_t own;
        const char* squad;  // one letter per side: s squad, - not
    };
    // Read the rows this way: side 0 is never a squad side, game type 4 adds side 2 to the squad
    // sides that types 0 and 1 leave out, and the own side is the one squad side that is not
    // hostile.
    const Case cases[] = {
        {0, 1, "-s-ss"}, {4, 1, "-ssss"}, {4, 2, "-ssss"}, {1, 3, "-s-ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.gameType << " own " << c.own);
        // Build takes the side count, the own side and the game type; each pass rebuilds the
        // table.
        TeamTable::Build(5, c.own, c.gameType);
        ASSERT_EQ(TeamTable::Count(), 5u);
        for (int32_t side = 0; side < 5; ++side) {
            const TeamRecord* r = TeamTable::Find(side);
            EXPECT_EQ(r->squadSide, c.squad[side] == 's') << side;
            EXPECT_EQ(r->hostileSquad, r->squadSide && side != c.own) << side;
            EXPECT_EQ(r->neutral, side == 0);
            EXPECT_TRUE(r->inPlay);
            EXPECT_EQ(r->formation, 2);
            EXPECT_EQ(r->server.formation, 2);
        }
        EXPECT_EQ(TeamTable::Find(5), nullptr);
        EXPECT_EQ(TeamTable::Find(-1), nullptr);
        EXPECT_FALSE(TeamTable::IsNeutral(-1));
    }
    // Side 3 gets an objective before the rebuild, so the shrink has to free a record that holds
    // data.
    TeamTable::Find(3)->objectives.push_back({});
    TeamTable::Build(2, 1, 0);
    EXPECT_EQ(TeamTable::Count(), 2u) << "a smaller table frees the extra records";
    EXPECT_EQ(TeamTable::Find(3), nullptr);
}

TEST_F(TeamsTest, ObjectivesCountDownAndShowTheirMessages)
{
    // Text ids are the given numbers plus Objectives::kStringBase; the expected "#2010" for 10
    // shows that 2000 is added.
    TeamTable::Build(3, 1, 0);
    TeamRecord& own = *TeamTable::Find(1);
    Objectives::Add(own, Objectives::KindOf("primary"), 7, 3, 10, 11, 12);
    // KindOf ignores case, as "SECONDARY" shows, and "bonus" maps to kind 2.
    Objectives::Add(own, Objectives::KindOf("SECONDARY"), 8, 1, 20, 21, 22);
    Objectives::Add(own, Objectives::KindOf("bonus"), 9, 1, 30, 31, 32);
    EXPECT_EQ(own.objectives[2].kind, 2);
    EXPECT_EQ(own.objectives[0].prefix, "#2010");

    // Objective 7 counts down from 3. Each of the first two completions shows the prefix, the
    // steps left and the suffix (2, then 1) with kind 1 and rate 0.4.
    Objectives::Complete(own, 7);
    Objectives::Complete(own, 7);
    Objectives::Complete(own, 7);
    Objectives::Complete(own, 7);  // completed: nothing
    Objectives::Fail(own, 9);
    Objectives::Complete(own, 9);  // failed: nothing
    Objectives::Complete(own, 8);
    const std::vector<Shown> expected = {
        {"#2010" "2" "#2011", 1, 0.4f}, {"#2010" "1" "#2011", 1, 0.4f}, {"#9067", 0, 1.0f}, {"#9068", 0, 1.0f}};
    EXPECT_EQ(shown, expected);
    // The failed objective keeps -1 steps, which is why completing it afterwards shows nothing.
    EXPECT_EQ(own.objectives[2].stepsLeft, -1);

    shown.clear();
    // Update shows only objective 10, the one left open, through its third text number: 40 reads
    // as "#2040".
    Objectives::Add(own, 0, 10, 2, 0, 0, 40);
    Objectives::Update();
    EXPECT_EQ(shown, (std::vector<Shown>{{"#2040", 0, 0.4f}})) << "only the open ones";

    const int32_t last = std::numeric_limits<int32_t>::max();
    // INT32_MAX plus kStringBase lies past the largest id, so no prefix text is found. last -
    // kStringBase maps back to exactly last for the suffix.
    Objectives::Add(own, 0, 11, 1, last, last - Objectives::kStringBase, last);
    EXPECT_EQ(own.objectives.back().prefix, "") << "a number past the last string names none";
    EXPECT_EQ(own.objectives.back().suffix, "#" + std::to_string(last));
}

TEST_F(TeamsTest, FlagsStandAtTheirDummiesOrAtTheSideIndex)
{
    CollisionSource source;
    // A local level with two dummies for side 3 is made current; std::exchange keeps the previous
    // level so it can be put back at the end.
    Level stage(nullptr, Vec3{0, 0, 0}, &source);
    Level* level = &stage;
    level->dummies_.push_back({"flag_3", {5, -1, 6}});
    level->dummies_.push_back({"Capture_3", {7, 0, 8}});
    Level* previous = std::exchange(Level::Current(), level);
    // With game type 5 and own side 1, the checks show that sides 3 and 4 get flags and side 0
    // does not.
    TeamTable::Build(5, 1, 5);
    TeamFlags::Setup(1234);
    const TeamRecord& three = *TeamTable::Find(3);
    EXPECT_EQ(three.flagHome, (Vec3{5, -1, 6}));
    EXPECT_EQ(three.capturePoint, (Vec3{7, 0, 8}));
    ASSERT_NE(three.flag, nullptr);
    EXPECT_TRUE(three.flag->present);
    EXPECT_FALSE(three.flag->carried);
    ASSERT_TRUE(three.server.flag) << "the server keeps its own flag";
    EXPECT_EQ(three.server.flag->position, three.flagHome);
    EXPECT_TRUE(three.server.flag->present);
    EXPECT_EQ(three.lightColour.green, 0.7f);
    const TeamRecord& four = *TeamTable::Find(4);
    EXPECT_EQ(four.flagHome, (Vec3{4, 0, 4})) << "no dummy: (i, 0, i)";
    EXPECT_EQ(four.capturePoint, (Vec3{4, 0, 4}));
    EXPECT_EQ(TeamTable::Find(0)->flag, nullptr) << "only squad sides";
    EXPECT_FALSE(TeamTable::Find(0)->server.flag);
    Level::Current() = previous;
}

// A flag made while no data folder is known stands bare, but does not keep
// the flags of a later level from their model.
TEST_F(TeamsTest, AFlagMadeBeforeTheDataFoldersAreKnownLeavesLaterFlagsTheirModel)
{
    // The sample folder comes from a build-time definition; the test skips when the flag model was
    // not generated there.
    const std::filesystem::path sample = TREVOK_SAMPLE_DATA_DIR;
    if (!std::filesystem::exists(sample / "rifs" / "objects" / "tf_flag.rif"))
        GTEST_SKIP() << "sample data not generated";
    app::DataDirectories& folders = app::DataDirectories::Global();
    // Clearing first means the first flag is made with no data folder known.
    folders.Clear();
    {
        // Bare, unless a flag earlier in the program already loaded the model.
        TeamFlag first(0, 0, 0, 0);
    }
    folders.SetStartDirectory(sample);
    folders.SetPath(app::kRifsDirectory, "rifs");
    {
        // This flag is made after the start directory and the rifs path are set, so it finds its
        // model.
        TeamFlag dressed(1, 0, 1, 0);
        EXPECT_NE(dressed.Object(), nullptr) << "the model loads once the folder is known";
    }
    // Both resets leave no folder behind for later tests.
    folders.Clear();
    folders.SetStartDirectory({});
}

TEST_F(TeamsTest, FormationPointsFollowTheDirection)
{
    TeamTable::Build(2, 1, 0);
    TeamRecord& r = *TeamTable::Find(1);
    const Vec3 reference{10, 0, 10}, direction{0, 0, 2}, offset{1, 0, 0};
    struct Case {
        int32_t formation;
        Vec3 expected;
    };
    const Case cases[] = {{0, {11, 0, 10}}, {1, {8, 0, 10}}, {2, {10, 0, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formation);
        r.server.formation = c.formation;
        Vec3 at{0, 0, 0};
        // With no node list passed, no node is returned and only the point is written.
        EXPECT_EQ(r.PickFormationNode(reference, direction, offset, nullptr, &at), nullptr);
        EXPECT_NEAR(at.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(at.z, c.expected.z, 1e-4f);
    }
    r.server.formation = 0;
    Vec3 turned{0, 0, 0};
    // Facing +x instead, the same offset turns to (0, 0, -1), so formation 0 lands at (10, 0, 9).
    r.PickFormationNode(reference, Vec3{2, 0, 0}, offset, nullptr, &turned);
    EXPECT_NEAR(turned.x, 10, 1e-4f) << "a quarter turn takes x to -z";
    EXPECT_NEAR(turned.z, 9, 1e-4f);
}

} // namespace
