/*
 * Tests the command wheel and its segments against a fake view and fake shapes, with a clock that
 * starts just below 2^32 ticks. The base fixture sets the tick rate and restores the shared wheel
 * settings afterwards. The command-wheel fixtures build the wheel through a factory that records
 * which file and part each segment asks for. Most tests run the same way: open the wheel, step the
 * clock with Draw or RunTo, hover a child, click, then check the state, the spread, the pending
 * action or the visual state. The last fixture adds a command unit with ammunition and standing
 * orders, so the sub-wheels have content.
 */
#include "ui/wheel.h"

#include "ui/game_view.h"
#include "ui/selection.h"

#include "fake_view.h"

#include <gtest/gtest.h>

#include <map>

namespace ui_test {
namespace {

// 1600 ticks a second: opening 500, closing 700, fast closing 300.
constexpr int64_t kTicks = 1600;
// A clock started just below 2^32 ticks, crossing it during the tests.
constexpr uint64_t kStart = (uint64_t(1) << 32) - 100;

// A segment shape that only counts its draws per part name in a map the fixture owns, and
// remembers the last material it was drawn with. Placement and angle are ignored, so only the
// choice of material and whether a draw happens can be checked.
struct FakeShape : WheelShape {
    explicit FakeShape(std::map<std::string, int>* draws, std::string part) : draws_(draws), part_(std::move(part)) {}
    void Place(float, float, float) override {}
    void SetAngle(float) override {}
    void Draw(Material material, const void*) override
    {
        ++(*draws_)[part_];
        last = material;
    }
    // Not owned: it points at the fixture's map, which lives in the base fixture and so outlives
    // every widget the tests release.
    std::map<std::string, int>* draws_;
    std::string part_;
    Material last = kNormal;
};

class WheelTest : public ::testing::Test {
protected:
    // The whole set of wheel settings is copied before the tick rate is changed, and the
    // destructor copies it back, so later tests see the original settings.
    WheelTest() : saved_(WheelEnvironment()) { WheelEnvironment().ticksPerSecond = kTicks; }
    ~WheelTest() override { WheelEnvironment() = saved_; }
    WheelServices saved_;

    Wheel* MakeWheel(int children)
    {
        auto* wheel = new Wheel;
        // The test holds no reference of its own to a child: each is released once right after
        // Add, and at the end of a test only the wheel is released.
        for (int i = 0; i < children; ++i) {
            auto* child = new WheelWidget;
            wheel->Add(child);
            child->Release();
        }
        return wheel;
    }
    std::map<std::string, int> draws_;
};

TEST_F(WheelTest, SpreadOverTime)
{
    struct Step {
        char action; // o open, c close, f fast close, - just look
        uint64_t at;
        float spread;
        Wheel::State state;
    };
    // The timing follows from 500 ticks to open, 700 to close and 300 to close fast. For example,
    // a close at 600 has lost 350/700 of its spread by 950, leaving 0.5. A reopen from 0.5 gains
    // 125/500 by 1075, giving 0.75. A slow close turned fast at 2775 (0.75 left) loses 75/300 by
    // 2850, leaving 0.5.
    const Step steps[] = {
        {'-', 0, 0, Wheel::kClosed},      {'o', 0, 0, Wheel::kOpening},  {'-', 250, 0.5f, Wheel::kOpening},
        {'-', 501, 1, Wheel::kOpen},      {'c', 600, 1, Wheel::kClosing}, {'-', 950, 0.5f, Wheel::kClosing},
        // Reopened half-way through the close: on from half spread.
        {'o', 950, 0.5f, Wheel::kOpening}, {'-', 1075, 0.75f, Wheel::kOpening}, {'-', 1201, 1, Wheel::kOpen},
        {'f', 1300, 1, Wheel::kClosing},  {'-', 1450, 0.5f, Wheel::kClosing}, {'-', 1601, 0, Wheel::kClosed},
        // A slow close turned fast keeps its spread.
        {'o', 2000, 0, Wheel::kOpening},  {'-', 2501, 1, Wheel::kOpen},   {'c', 2600, 1, Wheel::kClosing},
        {'f', 2775, 0.75f, Wheel::kClosing}, {'-', 2850, 0.5f, Wheel::kClosing},
    };
    // The same steps run with no children and with several, so the spread and state must not
    // depend on the child count.
    for (int children : {0, 1, 2, 7}) {
        SCOPED_TRACE(children);
        Wheel* wheel = MakeWheel(children);
        for (const Step& s : steps) {
            // Every step from 100 on lands past 2^32, so the open and close times and the times
            // they are compared with straddle that boundary.
            const uint64_t now = kStart + s.at;
            if (s.action == 'o')
                wheel->Open(now);
            else if (s.action == 'c' || s.action == 'f')
                wheel->Close(now, s.action == 'f');
            EXPECT_NEAR(wheel->Spread(now), s.spread, 0.01f) << s.at;
            EXPECT_EQ(wheel->GetState(), s.state) << s.at;
        }
        wheel->Release();
    }
}

TEST_F(WheelTest, ChildAnglesAndDepths)
{
    Wheel* wheel = MakeWheel(7);
    for (int i = 0; i < 7; ++i)
        wheel->Child(i)->SetWidth(WheelWidget::kNarrowWidth);
    wheel->Arrange();
    // Seven narrow children give six gaps of 341 each.
    EXPECT_FLOAT_EQ(wheel->TotalWidth(), 6 * 341.0f);
    wheel->Open(kStart);
    // 250 ticks into a 500-tick opening gives half spread, so each child sits at half its fully
    // open angle: child i at 0.5 × 341 × i, with the first child fixed at 0.
    wheel->Draw(kStart + 250); // half open
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(wheel->Child(i)->Angle(), 0.5f * 341.0f * float(i), 0.01f) << i;
    // Anchored at 0.5: the middle child stays, the fan opens both ways.
    wheel->SetAnchors(0.5f, 0.5f);
    // After the anchors change, Draw must run again before the angles and depths reflect them.
    wheel->Draw(kStart + 250);
    EXPECT_NEAR(wheel->Child(3)->Angle(), 0, 0.01f);
    EXPECT_NEAR(wheel->Child(0)->Angle(), -0.5f * 3 * 341.0f, 0.01f);
    EXPECT_FLOAT_EQ(wheel->Child(3)->Depth(), 0.4f);
    EXPECT_FLOAT_EQ(wheel->Child(6)->Depth(), 0.4f + 6.0f / 30); // farthest from the anchor
    wheel->Release();

    // One child: no width to divide by.
    Wheel* lone = MakeWheel(1);
    lone->Open(kStart);
    // 100 ticks in, the lone child still sits at angle 0 and the nearest depth, whatever the
    // spread is.
    lone->Draw(kStart + 100);
    EXPECT_FLOAT_EQ(lone->Child(0)->Angle(), 0);
    EXPECT_FLOAT_EQ(lone->Child(0)->Depth(), 0.4f);
    lone->Release();
}

TEST_F(WheelTest, LabelFromTheSecondHoveredFrame)
{
    auto* widget = new WheelWidget;
    widget->SetShape(std::make_unique<FakeShape>(&draws_, "seg"));
    widget->SetLabel("Crouch or stand");
    struct Frame {
        bool hovered;
        uint64_t at;
        int shown; // -1: no label
    };
    const Frame frames[] = {
        {true, 0, -1},  {true, 160, 2},  {true, 320, 5}, {true, 1600, 15}, // whole text at most
        {false, 1700, -1}, {true, 1800, -1}, {true, 1960, 2},            // restarts
    };
    for (const Frame& f : frames) {
        if (f.hovered)
            widget->SetHovered();
        widget->Draw(kStart + f.at);
        EXPECT_EQ(widget->LabelShown(), f.shown) << f.at;
        EXPECT_FALSE(widget->Hovered());
    }
    widget->Release();
}

TEST_F(WheelTest, PressAnimationAndMaterials)
{
    auto* widget = new WheelWidget;
    auto shape = std::make_unique<FakeShape>(&draws_, "seg");
    FakeShape* seen = shape.get();
    widget->SetShape(std::move(shape));
    widget->SetHovered();
    // A click counts only while the widget is hovered; it starts the press animation measured from
    // the click time.
    EXPECT_EQ(widget->Click(kStart), kClickTaken);
    EXPECT_FLOAT_EQ(widget->PressLevel(kStart + 200), 0.5f);
    widget->Draw(kStart + 200);
    EXPECT_EQ(seen->last, WheelShape::kPressed);
    EXPECT_FLOAT_EQ(widget->PressLevel(kStart + 700), 0.25f);
    // By 900 ticks after the click the press no longer chooses the material, so the plain state's
    // material returns.
    widget->Draw(kStart + 900);
    EXPECT_EQ(seen->last, WheelShape::kNormal);
    widget->SetVisualState(2);
    widget->Draw(kStart + 1000);
    EXPECT_EQ(seen->last, WheelShape::kHighlighted);
    // Not hovered, or disabled: not taken.
    EXPECT_EQ(widget->Click(kStart), 0);
    widget->SetEnabled(false);
    widget->SetHovered();
    EXPECT_EQ(widget->Click(kStart), 0);
    widget->Release();
}

class CommandWheelTest : public WheelTest {
protected:
    CommandWheelTest()
    {
        // This runs after the members are built: unit_ is declared after world_, so the world
        // exists when MakeUnit is called. Moving these declarations would break that order.
        view_.objects = {unit_};
        view_.selected = {unit_};
        // Each shape request is logged as a (file, part) pair and answered with a fake shape, so
        // tests can check which parts were asked for without model data.
        CommandWheel::Build([this](const std::string& file, const std::string& part) {
            made_.emplace_back(file, part);
            return std::make_unique<FakeShape>(&draws_, part);
        });
        // Any pending choice or command unit left by an earlier test is cleared, so each test
        // starts with "main a" disabled and nothing pending.
        CommandWheel::ClearPendingAction();
        Selection::SetCommandUnit(nullptr, nullptr);
    }
    // Releasing the wheel here runs before the base destructor restores the settings and frees the
    // map the fake shapes count into.
    ~CommandWheelTest() override { CommandWheel::Release(); }

    void RunTo(uint64_t at)
    {
        // Draws in 50-tick steps up to and including the target, leaving now_ one step past it,
        // e.g. RunTo(600) ends with now_ at kStart + 650. A target already passed draws nothing.
        for (; now_ <= kStart + at; now_ += 50)
            CommandWheel::Get()->Draw(now_);
    }
    ReplicaWorld world_;
    Unit* unit_ = world_.MakeUnit(1, 1, "vell");
    FakeView view_;
    uint64_t now_ = kStart;
    std::vector<std::pair<std::string, std::string>> made_; // file, part
};

TEST_F(CommandWheelTest, StandingOrderThroughTheSubWheel)
{
    Wheel* wheel = CommandWheel::Get();
    ASSERT_EQ(wheel->ChildCount(), 6);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    // 600 ticks is past the 500-tick opening, so the wheel is fully open.
    RunTo(600);
    EXPECT_EQ(wheel->GetState(), Wheel::kOpen);
    auto* standing = static_cast<Wheel*>(wheel->Child(1));
    ASSERT_TRUE(standing->IsStandingOrders());
    standing->SetHovered();
    EXPECT_EQ(wheel->Click(now_), kClickTaken);
    EXPECT_EQ(wheel->Child(0), standing) << "the clicked segment leads";
    RunTo(1300);
    ASSERT_EQ(standing->GetState(), Wheel::kOpen);
    ASSERT_EQ(standing->ChildCount(), 7);
    standing->Child(2)->SetHovered();
    // A choice inside the sub-wheel both takes the click and asks the holding wheel to close; the
    // choice is left pending with its index for later handling.
    EXPECT_EQ(wheel->Click(now_), kClickTaken | kClickCloseHolder);
    EXPECT_EQ(CommandWheel::PendingAction(), WheelAction::kStandingOrder);
    EXPECT_EQ(CommandWheel::PendingIndex(), 2);
    // This leaves enough time for the sub-wheel and the main wheel to finish closing.
    RunTo(3000);
    EXPECT_EQ(standing->GetState(), Wheel::kClosed);
    EXPECT_FALSE(CommandWheel::IsOpen());
}

// Opened again while still closing, the wheel brings its attack segment
// back to the front, as every opening does.
TEST_F(CommandWheelTest, EveryOpeningPutsTheAttackSegmentFirst)
{
    Wheel* wheel = CommandWheel::Get();
    WheelWidget* attack = wheel->Child(0);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    RunTo(600);
    auto* standing = static_cast<Wheel*>(wheel->Child(1));
    standing->SetHovered();
    ASSERT_EQ(wheel->Click(now_), kClickTaken);
    ASSERT_EQ(wheel->Child(0), standing);
    wheel->Close(now_, false);
    // Here now_ is kStart + 650, so this draws once at the close time, and the wheel is still
    // closing when it is reopened.
    RunTo(650);
    ASSERT_EQ(wheel->GetState(), Wheel::kClosing);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    EXPECT_EQ(wheel->Child(0), attack);
    EXPECT_EQ(wheel->GetState(), Wheel::kOpening);
}

TEST_F(CommandWheelTest, UpgradeSegmentAndEnabling)
{
    Wheel* wheel = CommandWheel::Get();
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    RunTo(600);
    // Without a command unit "main a" is disabled and does not take a click.
    wheel->Child(0)->SetHovered();
    // Clicking the disabled segment returns 0 and leaves no pending action.
    EXPECT_EQ(wheel->Click(now_), 0);
    wheel->Child(4)->SetHovered();
    EXPECT_EQ(wheel->Click(now_), kClickTaken | kClickCloseHolder);
    EXPECT_EQ(CommandWheel::PendingAction(), WheelAction::kUpgradeScreen);
    RunTo(2000);
    EXPECT_FALSE(CommandWheel::IsOpen());

    // The ammunition wheel opens empty without an armed command unit.
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    RunTo(2700);
    Wheel* ammo = nullptr;
    // The ammunition wheel is taken to be the one child that is a sub-wheel but not the standing
    // orders.
    for (int i = 0; i < wheel->ChildCount(); ++i)
        if (auto* w = dynamic_cast<Wheel*>(wheel->Child(i)); w && !w->IsStandingOrders())
            ammo = w;
    ASSERT_NE(ammo, nullptr);
    ammo->SetHovered();
    EXPECT_EQ(wheel->Click(now_), kClickTaken);
    RunTo(3500);
    EXPECT_EQ(ammo->GetState(), Wheel::kOpen);
    EXPECT_EQ(ammo->ChildCount(), 0);
}

// A choice still waiting for its click when the session ends does not
// reach into the next session (its cursor, its next click).
TEST_F(CommandWheelTest, AChoiceLeftWaitingEndsWithTheSession)
{
    Wheel* wheel = CommandWheel::Get();
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    RunTo(600);
    wheel->Child(4)->SetHovered();
    ASSERT_EQ(wheel->Click(now_), kClickTaken | kClickCloseHolder);
    ASSERT_EQ(CommandWheel::PendingAction(), WheelAction::kUpgradeScreen);
    // Ending the session has to clear the pending choice, or the next session would start with it
    // still waiting for a click.
    GameView::EndSession();
    EXPECT_EQ(CommandWheel::PendingAction(), WheelAction::kNone);
}

} // namespace
} // namespace ui_test

#include "objects/shape_cache.h"

#include <cstdlib>
#include <filesystem>

namespace ui_test {
namespace {

// The sample wheel model has every segment's part; a part it lacks gives a
// segment without a shape, which draws nothing and takes no click.
TEST_F(WheelTest, SegmentsFromTheSampleModel)
{
    const char* data = std::getenv("TREVOK_SAMPLE_DATA");
    ASSERT_NE(data, nullptr);
    const std::filesystem::path rifs = std::filesystem::path(data) / "rifs";
    // Shape files are looked up in the sample data's rifs folder only while the factory is used;
    // the source is cleared at the end.
    ChunkFileCache::SetFolderSource([rifs] { return std::optional<std::filesystem::path>(rifs); });
    Camera* camera = nullptr;
    // The factory is given the address of a camera pointer that stays null throughout this test.
    const WheelShapeFactory factory = CommandWheel::ModelShapes(&camera);
    FakeView view;
    CommandWheel::Build(factory);
    Wheel* wheel = CommandWheel::Get();
    for (int i = 0; i < wheel->ChildCount(); ++i)
        EXPECT_TRUE(wheel->Child(i)->HasShape()) << i;
    // A missing part or a missing file gives no shape, rather than an empty one.
    EXPECT_EQ(factory(CommandWheel::kModelFile, "no such part"), nullptr);
    EXPECT_EQ(factory("no such file.rif", "main a"), nullptr);
    // The part the sample's ammunition record names, in the props file.
    EXPECT_NE(factory("Props.rif", "laser cells"), nullptr);
    // Without a camera the shapes draw nothing.
    CommandWheel::OpenAt(0.5f, 0.4f, kStart);
    wheel->Draw(kStart + 100);
    // The wheel, whose shapes came from the caches, is released before the shape and chunk caches
    // are freed.
    CommandWheel::Release();
    ChunkFileCache::SetFolderSource({});
    ShapeCache::FreeAll();
    ChunkFileCache::FreeAll();
}

} // namespace
} // namespace ui_test

#include "app/directories.h"
#include "script/records.h"

namespace ui_test {
namespace {

// A squad unit with weapon type 3 carrying ammunition of types 1 and 4,
// standing order 5 and its side's formation 1.
class CommandUnitWheelTest : public CommandWheelTest {
protected:
    CommandUnitWheelTest()
    {
        // Ammunition types 1 and 4 are carried, while the weapon tables set up by the tests may
        // also list types the unit does not carry.
        ReplicaWorld::Carry(*commander_, ItemKind::kAmmoStack, 1, 50);
        ReplicaWorld::Carry(*commander_, ItemKind::kAmmoStack, 4, 51);
        commander_->SendStandingOrder(5);
        TeamTable::Find(1)->formation = 1;
        Selection::SetCommandUnit(commander_, nullptr);
    }
    ~CommandUnitWheelTest() override
    {
        Selection::ReleaseCommandUnit();
        // The weapon records each test stores are global, so they are cleared here, or they would
        // reach into later tests.
        script::RecordTables::Global().Clear();
    }
    // Returns the first sub-wheel of the main wheel whose standing-orders flag matches, or null if
    // there is none.
    Wheel* SubWheel(bool standing)
    {
        Wheel* wheel = CommandWheel::Get();
        for (int i = 0; i < wheel->ChildCount(); ++i)
            if (auto* w = dynamic_cast<Wheel*>(wheel->Child(i)); w && w->IsStandingOrders() == standing)
                return w;
        return nullptr;
    }
    Unit* commander_ = world_.MakeUnit(9, 1, "trevok");
};

TEST_F(CommandUnitWheelTest, AmmunitionSegmentsFollowTheWeaponTable)
{
    auto& tables = script::RecordTables::Global();
    tables.Clear();
    script::WeaponEntry entry;
    entry.magazineSize = 10;
    // Only entries under weapon type 3 count: types 1, 4 and 9 become segments, while type 2 under
    // weapon 5 does not.
    ASSERT_TRUE(tables.StoreWeapon(3, 1, entry));
    ASSERT_TRUE(tables.StoreWeapon(3, 4, entry));
    ASSERT_TRUE(tables.StoreWeapon(3, 9, entry));
    ASSERT_TRUE(tables.StoreWeapon(5, 2, entry));
    commander_->ChangeAmmo(4);
    ASSERT_EQ(commander_->AmmoType(), 4);
    Wheel* ammo = SubWheel(false);
    ASSERT_NE(ammo, nullptr);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    RunTo(600);
    ammo->Open(now_);
    ASSERT_EQ(ammo->ChildCount(), 3);
    // The segments' visual states are checked only after Refresh, which sets them from the unit.
    CommandWheel::Get()->Refresh();
    const int expected[][2] = {{1, 1}, {4, 2}, {9, 0}}; // carried, loaded, not carried
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ammo->Child(i)->Id(), expected[i][0]);
        EXPECT_EQ(ammo->Child(i)->VisualState(), expected[i][1]) << expected[i][0];
    }
    // A weapon type without ammunition entries gives an empty wheel.
    commander_->SetWeaponRole(7);
    // A fast close takes 300 ticks, so by 1200 the sub-wheel is shut and the next Open rebuilds it
    // from the new weapon type.
    ammo->Close(now_, true);
    RunTo(1200);
    ammo->Open(now_);
    EXPECT_EQ(ammo->ChildCount(), 0);
}

// Each ammunition segment is drawn from the model file and part its weapon
// record names; a record that names none leaves a segment without a shape.
TEST_F(CommandUnitWheelTest, AmmunitionSegmentsTakeTheirShapesFromTheirRecords)
{
    auto& tables = script::RecordTables::Global();
    tables.Clear();
    const struct {
        int type;
        const char* file;
        const char* part;
        bool shaped;
    } rows[] = {
        {1, "rifs\\Props.rif", "laser cells", true},
        {4, "Ammo\\Shells.RIF", "shell", true},
        {6, "", "shell", false},
        {9, "Ammo\\Shells.RIF", "", false},
    };
    for (const auto& r : rows) {
        script::WeaponEntry entry;
        entry.file = r.file;
        entry.name = r.part;
        ASSERT_TRUE(tables.StoreWeapon(3, r.type, entry));
    }
    Wheel* ammo = SubWheel(false);
    ASSERT_NE(ammo, nullptr);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    // The log is cleared after the main wheel opens, so it holds only the requests made while the
    // ammunition segments are built.
    made_.clear();
    ammo->Open(now_);
    ASSERT_EQ(ammo->ChildCount(), int(std::size(rows)));
    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(ammo->Child(int(i))->HasShape(), rows[i].shaped) << rows[i].type;
        if (rows[i].shaped)
            expected.emplace_back(rows[i].file, rows[i].part);
    }
    // The factory would hand a shape to any request, so rows with an empty file or part must never
    // reach it. The log lists exactly the shaped rows, in the table's order.
    EXPECT_EQ(made_, expected);
}

// In the game the records name model files from the data root, as the
// level's own shapes do: the sample's ammunition segment is found in the
// rifs folder's props file.
TEST_F(CommandUnitWheelTest, TheSampleAmmunitionSegmentIsFoundFromTheDataRoot)
{
    const char* data = std::getenv("TREVOK_SAMPLE_DATA");
    ASSERT_NE(data, nullptr);
    app::DataDirectories& dirs = app::DataDirectories::Global();
    // The global directories are copied here and copied back at the end, so the start directory
    // and the rifs path do not reach into other tests.
    const app::DataDirectories saved = dirs;
    dirs.SetStartDirectory(data);
    dirs.SetPath(app::kRifsDirectory, "rifs");
    ChunkFileCache::SetFolderSource([] { return app::DataDirectories::Global().Folder(app::kRifsDirectory); });
    auto& tables = script::RecordTables::Global();
    tables.Clear();
    script::WeaponEntry entry;
    entry.file = "rifs\\Props.rif";
    entry.name = "laser cells";
    ASSERT_TRUE(tables.StoreWeapon(3, 1, entry));
    Camera* camera = nullptr;
    // Rebuilding with model shapes replaces the fake-shape wheel the fixture built.
    CommandWheel::Build(CommandWheel::ModelShapes(&camera));
    Wheel* ammo = SubWheel(false);
    ASSERT_NE(ammo, nullptr);
    ammo->Open(now_);
    ASSERT_EQ(ammo->ChildCount(), 1);
    EXPECT_TRUE(ammo->Child(0)->HasShape());
    CommandWheel::Release();
    ShapeCache::FreeAll();
    ChunkFileCache::FreeAll();
    ChunkFileCache::SetFolderSource({});
    dirs = saved;
}

TEST_F(CommandUnitWheelTest, StandingOrdersHighlightTheUnitsSettings)
{
    Wheel* standing = SubWheel(true);
    ASSERT_NE(standing, nullptr);
    CommandWheel::OpenAt(0.5f, 0.4f, now_);
    standing->Open(now_);
    CommandWheel::Get()->Refresh();
    std::vector<int> lit;
    for (int i = 0; i < standing->ChildCount(); ++i)
        if (standing->Child(i)->VisualState() == 2)
            lit.push_back(standing->Child(i)->Id());
    EXPECT_EQ(lit, (std::vector<int>{1, 5}));
    // Sending 3 adds it to the lit segments and keeps 5 lit, rather than replacing it.
    commander_->SendStandingOrder(3); // the standing flag toggles
    CommandWheel::Get()->Refresh();
    lit.clear();
    for (int i = 0; i < standing->ChildCount(); ++i)
        if (standing->Child(i)->VisualState() == 2)
            lit.push_back(standing->Child(i)->Id());
    EXPECT_EQ(lit, (std::vector<int>{1, 3, 5}));
    // "main a" takes a click with a command unit: a location to attack.
    Wheel* wheel = CommandWheel::Get();
    RunTo(600);
    WheelWidget* attack = nullptr;
    for (int i = 0; i < wheel->ChildCount(); ++i)
        if (!dynamic_cast<Wheel*>(wheel->Child(i)) && wheel->Child(i)->Enabled() && i == 0)
            attack = wheel->Child(i);
    ASSERT_NE(attack, nullptr);
    attack->SetHovered();
    EXPECT_EQ(wheel->Click(now_), kClickTaken | kClickCloseHolder);
    EXPECT_EQ(CommandWheel::PendingAction(), WheelAction::kAttackLocation);
}

} // namespace
} // namespace ui_test
