/*
 * Exercises the selection's bookkeeping on a fixture whose squad is trevok_, vell_ and tovan_,
 * with enemy_ beside them. Membership is checked through reference counts, the squad walk with
 * wrapping, the camera lock, mouse mode and edge scrolling. Outgoing requests are checked through
 * the string Drain returns, and sounds and modifier keys through view_. Escape handling runs
 * against lambdas put into the screen hooks, which record the calls they get. The last tests check
 * that session end and level stop release every reference the selection, camera and mouse took.
 */
#include "ui_fixture.h"

#include "ui/hud_view.h"
#include "world/level_fixture.h"

#include <cmath>

namespace {


class SelectionTest : public uitest::FloorViewTest {};

// A second Add of the same member changes neither the count nor the reference count. Toggle then
// removes it, drops the one reference, and sends nothing, unlike a Remove.
TEST_F(SelectionTest, AMemberAddedTwiceHoldsOneReference)
{
    const int32_t before = trevok_->RefCount();
    Selection::Add(trevok_);
    Selection::Add(trevok_);
    EXPECT_EQ(Selection::Count(), 1);
    EXPECT_EQ(trevok_->RefCount(), before + 1);
    Selection::Toggle(trevok_);
    EXPECT_EQ(trevok_->RefCount(), before);
    EXPECT_EQ(Drain(), ""); // a toggle sends no deselect message
}

// With tovan_ dead, SelectOnly counts from 1 over the living squad: 1 gives trevok_ and 2 gives
// vell_. 3 is past the end, so it returns null and leaves vell_ selected. A successful call leaves
// exactly one member.
TEST_F(SelectionTest, SelectOnlyBeyondTheSelectableLeavesTheSelection)
{
    ui_test::ReplicaWorld::Kill(*tovan_);
    Selection::Add(vell_);
    EXPECT_EQ(Selection::SelectOnly(3), nullptr);
    EXPECT_TRUE(Selection::Contains(vell_));
    EXPECT_EQ(Selection::SelectOnly(2), vell_);
    EXPECT_EQ(Selection::SelectOnly(1), trevok_);
    EXPECT_EQ(Selection::Count(), 1);
}

// With vell_ dead, the walk goes between trevok_ and tovan_ and wraps both ways. With nothing
// selected, SelectNext starts at the head, trevok_, and gives tovan_. Each step leaves only the
// unit it returns. The tail kills the others: with trevok_ the only one left, SelectNext returns
// null and keeps it.
TEST_F(SelectionTest, NextAndPreviousWalkTheSquadWrapping)
{
    ui_test::ReplicaWorld::Kill(*vell_);
    struct Row {
        WorldObject* start;
        bool next;
        WorldObject* expected;
    } rows[] = {
        {nullptr, true, tovan_},  // from the head, the one after it
        {trevok_, true, tovan_},
        {tovan_, true, trevok_},
        {trevok_, false, tovan_},
        {tovan_, false, trevok_},
    };
    for (const Row& r : rows) {
        Selection::RemoveAll();
        if (r.start)
            Selection::Add(r.start);
        WorldObject* got = r.next ? Selection::SelectNext() : Selection::SelectPrevious();
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(Selection::Count(), 1);
        EXPECT_TRUE(Selection::Contains(r.expected));
    }
    ui_test::ReplicaWorld::Kill(*trevok_);
    ui_test::ReplicaWorld::Kill(*tovan_);
    Selection::RemoveAll();
    Selection::Add(trevok_);
    EXPECT_EQ(Selection::SelectNext(), nullptr);
    EXPECT_TRUE(Selection::Contains(trevok_));
}

// The lock follows the selection: a member added after locking is tracked too, and tracking ends
// only when the last member leaves.
TEST_F(SelectionTest, RemovingTheLastLockedMemberUnlocksTheCamera)
{
    Selection::Add(trevok_);
    CameraController::LockOnSelection();
    Selection::Add(vell_);
    EXPECT_TRUE(CameraController::IsTracked(vell_));
    Selection::Remove(trevok_);
    EXPECT_TRUE(CameraController::IsTracking());
    Selection::Remove(vell_);
    EXPECT_FALSE(CameraController::IsTracking());
}

// Removing a highlighted, directly controlled member clears its highlight and every state flag. It
// also sends exactly one request of a fixed length.
TEST_F(SelectionTest, DeselectingAHighlightedMoverSendsItsMotionState)
{
    Selection::Add(trevok_);
    trevok_->SetHighlight(true);
    trevok_->SetDirectControl(true);
    Selection::Remove(trevok_);
    EXPECT_FALSE(trevok_->IsHighlighted());
    EXPECT_EQ(trevok_->StateFlags(), 0u);
    const std::string sent = Drain();
    EXPECT_EQ(sent.substr(0, 9), " 2a000000");
    EXPECT_EQ(sent.size(), 1u + 2 * 56);
}

// Any change of membership ends quick weapon mode and puts the mouse mode back to 0.
TEST_F(SelectionTest, MembershipChangesEndQuickWeaponMode)
{
    Selection::SetQuickWeaponMode(true);
    MouseMode::Set(MouseMode::kAttack);
    Selection::Add(trevok_);
    EXPECT_FALSE(Selection::QuickWeaponMode());
    EXPECT_EQ(MouseMode::Get(), 0);
}

// Each row starts from an emptied selection, drained output and cleared sounds, so only this order
// is compared. A plain move drops trevok_'s attack order, while Ctrl sends a different request and
// keeps it. A point outside every polygon sends nothing and plays no sound. A selection whose only
// member has static placement sends nothing but still plays the sound.
TEST_F(SelectionTest, MoveOrders)
{
    struct Row {
        const char* name;
        Vec3 point;
        uint32_t modifiers;
        bool onlyExcluded;
        const char* type; // first word of the request, empty for none
        bool keepsOrders;
        bool sound;
    } rows[] = {
        {"plain", {1, 0, 1}, 0, false, " 05000000", false, true},
        {"ctrl", {1, 0, 1}, 2, false, " 1e000000", true, true},
        {"outside every polygon", {100, 0, 100}, 0, false, "", true, false},
        {"only excluded members", {1, 0, 1}, 0, true, "", true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Selection::RemoveAll();
        Drain();
        view_.sounds.clear();
        view_.modifiers = r.modifiers;
        Selection::Add(trevok_);
        trevok_->SetStaticPlacement(r.onlyExcluded);
        ui_test::ReplicaWorld::SetOrders(*trevok_, {LocalOrder::kAttackTarget});
        Selection::OrderMove(r.point, 0xFFFFFFFFu, GameView::OrderFlags(r.modifiers));
        const std::string sent = Drain();
        // An empty type matches any prefix, so the next check demands that nothing was sent at
        // all.
        EXPECT_EQ(sent.substr(0, std::string(r.type).size()), r.type);
        if (!*r.type) {
            EXPECT_EQ(sent, "");
        }
        EXPECT_EQ(trevok_->Orders().empty(), !r.keepsOrders);
        EXPECT_EQ(view_.sounds == std::vector<int>{1}, r.sound);
    }
}

// With Shift (modifier 1) each member gets its own request. The crate is skipped, so the output is
// one request and one sound.
TEST_F(SelectionTest, ShiftMovesEachMemberAlone)
{
    // An item in the selection has no navigation: it is left out.
    WorldObject* crate = world_->Make(301, 0, world_->NewRole("crate", 10));
    Selection::Add(trevok_);
    Selection::Add(crate);
    view_.modifiers = 1;
    Selection::OrderMove({1, 0, 1}, 0xFFFFFFFFu, 0);
    const std::string sent = Drain();
    EXPECT_EQ(sent.size(), 1u + 2 * 24) << sent; // one request, trevok alone
    EXPECT_EQ(view_.sounds, std::vector<int>{1});
}

// A quarter turn about the vertical axis reads as heading 1024. Taking vell_ as the view unit
// highlights it, gives it direct control and zeroes its leftover steering. Moving the view to
// trevok_ unhighlights vell_ and sends a request of the same type as a deselect.
TEST_F(SelectionTest, ViewUnitTakesTheHeadingOfItsOrientation)
{
    vell_->SetOrientation(Quaternion::FromAxisAngle({0, 1, 0}, float(M_PI / 2)));
    // Left steering from an earlier turn under control: the new view starts still.
    vell_->SetViewSteering(1);
    Selection::SetViewUnit(vell_);
    EXPECT_NEAR(Selection::ViewHeading(), 1024.0f, 0.01f);
    EXPECT_TRUE(vell_->IsHighlighted());
    EXPECT_TRUE(vell_->StateFlags() & WorldObject::kDirectControl);
    EXPECT_EQ(vell_->ViewSteering(), 0);
    Selection::SetViewUnit(trevok_);
    EXPECT_FALSE(vell_->IsHighlighted());
    EXPECT_EQ(Drain().substr(0, 9), " 2a000000");
}

// The first Escape only empties the selection. The second sees the recon view on, toggles it off,
// and opens the menu, setting menu mouse mode and stopping edge scrolling. The third closes the
// menu and restores both.
TEST_F(SelectionTest, EscapeClearsThenOpensAndClosesTheMenu)
{
    auto& screens = GameView::GetScreens();
    bool menuOpen = false, recon = true;
    std::vector<std::string> calls;
    screens.menuOpen = [&] { return menuOpen; };
    screens.menuBeginClose = [&] { calls.push_back("close"); menuOpen = false; };
    screens.openInGameMenu = [&] { calls.push_back("open"); menuOpen = true; };
    screens.reconViewOn = [&] { return recon; };
    screens.reconViewToggle = [&] { calls.push_back("recon"); recon = !recon; };

    Selection::Add(trevok_);
    Selection::HandleEscape();
    EXPECT_EQ(Selection::Count(), 0);
    EXPECT_TRUE(calls.empty());

    Selection::HandleEscape();
    EXPECT_EQ(calls, (std::vector<std::string>{"recon", "open"}));
    EXPECT_EQ(MouseMode::Get(), MouseMode::kMenu);
    EXPECT_FALSE(CameraController::EdgeScrollEnabled());

    Selection::HandleEscape();
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(MouseMode::Get(), 0);
    EXPECT_TRUE(CameraController::EdgeScrollEnabled());
}

// The wheel was opened on the units Escape deselects: it closes with them,
// and the in-game menu stays shut.
TEST_F(SelectionTest, EscapeWithTheWheelOpenClearsAndClosesIt)
{
    auto& screens = GameView::GetScreens();
    bool wheelOpen = true;
    std::vector<std::string> calls;
    screens.wheelOpen = [&] { return wheelOpen; };
    screens.wheelClose = [&](int64_t) { calls.push_back("wheel"); wheelOpen = false; };
    screens.menuOpen = [] { return false; };
    screens.openInGameMenu = [&] { calls.push_back("open"); };

    Selection::Add(trevok_);
    Selection::SetCommandUnit(trevok_, nullptr);
    // Mouse mode and edge scrolling are set away from their resting values so the checks show that
    // this Escape restores them.
    MouseMode::Set(1);
    CameraController::SetEdgeScrollEnabled(false);
    Selection::HandleEscape();
    EXPECT_EQ(Selection::Count(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"wheel"});
    EXPECT_EQ(Selection::CommandUnit(), nullptr);
    EXPECT_EQ(MouseMode::Get(), 0);
    EXPECT_TRUE(CameraController::EdgeScrollEnabled());
}

} // namespace

namespace {

// The end of a session leaves no reference behind.
TEST_F(SelectionTest, SessionEndDropsEveryHold)
{
    // Selection, camera lock, command unit, view unit and the held left press each take one
    // reference, five in all. EndSession must drop every one of them, as well as the lock and the
    // press.
    const int32_t base = trevok_->RefCount();
    Selection::Add(trevok_);
    CameraController::LockOnSelection();
    Selection::SetCommandUnit(trevok_, nullptr);
    Selection::SetViewUnit(trevok_);
    pick_.object = trevok_;
    Mouse::OnLeftDown(10, 10, 0);
    EXPECT_EQ(trevok_->RefCount(), base + 5);
    GameView::EndSession();
    EXPECT_EQ(trevok_->RefCount(), base);
    EXPECT_EQ(Selection::Count(), 0);
    EXPECT_FALSE(CameraController::IsTracking());
    EXPECT_FALSE(MouseButton::Left().Held());
}

// Stopping the level releases a press held in attack mode, with the reference it took, and returns
// the mouse to standard mode.
TEST_F(SelectionTest, LevelStopDropsAHeldPress)
{
    const int32_t base = trevok_->RefCount();
    MouseMode::Set(MouseMode::kAttack);
    pick_.object = trevok_;
    Mouse::OnLeftDown(10, 10, 0);
    ASSERT_TRUE(MouseButton::Left().Held());
    ASSERT_GT(trevok_->RefCount(), base);
    GameView::LevelStopping();
    EXPECT_EQ(trevok_->RefCount(), base);
    EXPECT_FALSE(MouseButton::Left().Held());
    EXPECT_EQ(MouseMode::Get(), MouseMode::kStandard);
}

} // namespace

namespace {

// The HUD's default view shows the real selection and the client objects;
// Tab steps through the squad with the camera's focus on the member.
TEST_F(SelectionTest, TheDefaultViewAndTab)
{
    // The HUD's selected list matches Members in the same order, and its objects number as many as
    // the object table.
    Selection::Add(vell_);
    Selection::Add(tovan_);
    const auto selected = HudView::Current().Selected();
    EXPECT_EQ(std::vector<WorldObject*>(selected.begin(), selected.end()), Selection::Members());
    EXPECT_EQ(HudView::Current().Objects().size(), WorldObjectTable::Count());

    // tovan_ is moved so the camera's focus after Tab can be matched against its position. The
    // second call returns to vell_ and leaves it the only member.
    tovan_->SetPosition({3, 0, 1});
    Selection::RemoveAll();
    Selection::Add(vell_);
    EXPECT_EQ(Selection::SelectNextSquadMember(false), tovan_);
    EXPECT_EQ(CameraController::Get().focus, (Vec3{3, 0, 1}));
    EXPECT_EQ(Selection::SelectNextSquadMember(true), vell_);
    EXPECT_EQ(Selection::Members(), std::vector<WorldObject*>{vell_});
}

} // namespace
