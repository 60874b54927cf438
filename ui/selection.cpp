/*
 * Keeps the player's selection in a hash set keyed by object id, beside the command unit and its
 * point, the view unit and the quick-weapon flag. Adding a member takes a reference on it, and
 * every removal path releases one. Adding and removing end quick-weapon mode first and keep the
 * camera controller's tracking in step with the set. The order functions walk a copy of the
 * members and hand each unit to Orders. The next and previous steps walk ClientObjects::Squad
 * circularly and replace the selection with the unit they find.
 */
#include "ui/selection.h"

#include "app/hash_table.h"
#include "app/read_write_lock.h"
#include "objects/moving_object.h"
#include "objects/unit.h"
#include "ui/client_objects.h"
#include "ui/camera_controller.h"
#include "ui/game_cursor.h"
#include "ui/unit_keys.h"
#include "ui/game_view.h"
#include "ui/mouse.h"
#include "ui/orders.h"
#include "ui/recon_view.h"
#include "ui/screen_toggles.h"
#include "world/level.h"

#include <cmath>

namespace Selection {
namespace {

struct IdOf {
    uint32_t operator()(const WorldObject* unit) const { return unit->GetId(); }
};
using UnitSet = HashTable<WorldObject, IdOf>;

// At namespace scope: the shell's exit handlers may still read it.
UnitSet g_set{6};
// Holds a reference from SetCommandUnit until ReleaseCommandUnit.
WorldObject* g_commandUnit = nullptr;
Vec3 g_commandPoint{0, 0, 0};
// A separate flag, because the point outlives the release of the unit.
bool g_commandPointSet = false;
// Holds its own reference, apart from any reference it holds as a member.
WorldObject* g_viewUnit = nullptr;
bool g_quickWeapon = false;

constexpr int kMoveSound = 1;

void Deselected(WorldObject& unit)
{
    // Only a highlighted unit has control to give back; others just leave the set.
    if (unit.IsHighlighted())
        unit.ReleaseControl();
}

void Insert(WorldObject* unit)
{
    // No duplicate check here: callers test Contains first, and a second insert would take a
    // second reference.
    g_set.Insert(unit);
    unit->AddRef();
    if (CameraController::IsTracking())
        CameraController::Track(unit);
}

// Takes the unit out of the set; the caller still holds its reference.
void Unlink(WorldObject* unit)
{
    g_set.Remove(unit);
    if (CameraController::IsTracking()) {
        CameraController::Untrack(unit);
        // The last member leaving while the camera tracks ends the tracking, so it does not follow
        // an empty set.
        if (g_set.Count() == 0)
            CameraController::StopTracking();
    }
}

bool Selectable(const WorldObject* unit) { return unit && unit->IsSelectable(); }

// Forward or backward from the first member's squad position (the head
// without one) to the next selectable member, wrapping; null after a full
// circle without one.
WorldObject* Step(int direction)
{
    const std::vector<WorldObject*>& squad = ClientObjects::Squad();
    const int n = static_cast<int>(squad.size());
    if (n == 0)
        return nullptr;
    // When the first member is not in the squad, the walk starts from index 0. With duplicates,
    // the last match wins.
    int start = 0;
    if (WorldObject* first = First()) {
        for (int i = 0; i < n; ++i)
            if (squad[i] == first)
                start = i;
    }
    for (int k = 1; k <= n; ++k) {
        // For n = 4, start 0 and direction -1, k = 1 gives ((0 - 1) % 4 + 4) % 4 = 3. Because k
        // reaches n, the start unit itself is tried last, so a lone selectable member selects
        // itself again.
        WorldObject* candidate = squad[((start + direction * k) % n + n) % n];
        if (Selectable(candidate)) {
            Clear();
            Add(candidate);
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

// Null is never contained.
bool Contains(const WorldObject* unit) { return unit && g_set.Find(unit) != nullptr; }
int Count() { return g_set.Count(); }

// A copy, so callers may change the set while they walk it, as RemoveAll does.
std::vector<WorldObject*> Members()
{
    std::vector<WorldObject*> out;
    out.reserve(static_cast<size_t>(g_set.Count()));
    for (UnitSet::Iterator it(g_set); !it.AtEnd(); it.Next())
        out.push_back(it.Get());
    return out;
}

// The first in bucket order, the same order in which Members lists the set.
WorldObject* First()
{
    UnitSet::Iterator it(g_set);
    return it.Get();
}

void Add(WorldObject* unit)
{
    // Null and members already in the set change nothing, and quick-weapon mode stays on for them.
    if (!unit || Contains(unit))
        return;
    EndQuickWeapon();
    Insert(unit);
}

void Remove(WorldObject* unit)
{
    if (!Contains(unit))
        return;
    EndQuickWeapon();
    Unlink(unit);
    Deselected(*unit);
    // The reference goes last, so the unit is still held while Deselected uses it.
    unit->Release();
}

void Toggle(WorldObject* unit)
{
    if (!unit)
        return;
    EndQuickWeapon();
    if (Contains(unit)) {
        // Unlike Remove, the toggle-off path does not call Deselected, so a highlighted unit keeps
        // its control.
        Unlink(unit);
        unit->Release();
    } else {
        Insert(unit);
    }
}

void RemoveAll()
{
    EndQuickWeapon();
    // Walks the copy from Members and releases each reference, then empties the table in one step.
    for (WorldObject* unit : Members()) {
        Deselected(*unit);
        unit->Release();
    }
    g_set.Clear();
    if (CameraController::IsTracking())
        CameraController::StopTracking();
}

void Clear()
{
    // On an empty set RemoveAll is skipped, so quick-weapon mode survives clearing nothing.
    if (g_set.Count() != 0)
        RemoveAll();
}

// Adds to the current selection without clearing it. It returns the last unit newly added, or null
// when every selectable unit was already in.
WorldObject* SelectAllSquad()
{
    WorldObject* last = nullptr;
    for (WorldObject* unit : ClientObjects::Squad()) {
        if (Selectable(unit) && !Contains(unit)) {
            Add(unit);
            last = unit;
        }
    }
    return last;
}

// n counts from 1 over selectable squad members only: with [A unselectable, B, C], n = 2 gives C.
// An n that is 0 or less, or past the end, returns null and leaves the selection untouched.
WorldObject* SelectOnly(int n)
{
    int counted = 0;
    for (WorldObject* unit : ClientObjects::Squad()) {
        if (!Selectable(unit))
            continue;
        if (++counted == n) {
            Clear();
            Add(unit);
            return unit;
        }
    }
    return nullptr;
}

WorldObject* SelectNext() { return Step(1); }
WorldObject* SelectPrevious() { return Step(-1); }

WorldObject* SelectNextSquadMember(bool previous)
{
    WorldObject* unit = previous ? SelectPrevious() : SelectNext();
    // The camera moves only when a unit was found.
    if (unit) {
        const Vec3& p = unit->Position();
        CameraController::SetFocus(p.x, p.y, p.z);
    }
    return unit;
}

void ClearOrders()
{
    for (WorldObject* unit : Members()) {
        Orders::Stop(*unit);
        Orders::ClearTarget(*unit);
    }
}

void ToggleCrouch(uint32_t orderFlags)
{
    for (WorldObject* unit : Members())
        Orders::Crouch(*unit, orderFlags);
}

void UndoLastOrder()
{
    // Units that take no motion orders keep their orders.
    for (WorldObject* unit : Members())
        if (unit->TakesMotionOrders())
            Orders::ClearOrders(*unit);
}

namespace {

bool QuickWeaponReadied(WorldObject& object)
{
    // Objects that are not units count as not readied.
    Unit* unit = ClientObjects::AsUnit(&object);
    return unit && unit->Readied().readied;
}

template <typename Queue, typename Order>
void GiveAttack(uint32_t orderFlags, Queue queue, Order order)
{
    // An order is queued when any of the low eight flag bits is set or the game is paused. Flags
    // 0x100, unpaused, attack at once. Queued orders ignore quick-weapon mode; immediate ones in
    // that mode go only to units whose quick weapon is readied.
    const bool queued = (orderFlags & 0xFFu) != 0 || GameView::IsPaused();
    for (WorldObject* unit : Members()) {
        if (!ClientObjects::HasWeapon(*unit))
            continue;
        if (queued)
            queue(*unit);
        else if (!g_quickWeapon || QuickWeaponReadied(*unit))
            order(*unit);
    }
}

} // namespace

void OrderAttackTarget(WorldObject& target, uint32_t orderFlags)
{
    GiveAttack(
        orderFlags, [&](WorldObject& u) { Orders::QueueAttackTarget(u, target); },
        [&](WorldObject& u) { Orders::AttackTarget(u, target); });
    // The cursor shows whenever anything is selected, even if no member had a weapon.
    if (Count() > 0)
        GameCursor::ShowOnce(GameCursor::kAttack, 2);
}

void OrderAttackLocation(const Vec3& point, uint32_t orderFlags)
{
    GiveAttack(
        orderFlags, [&](WorldObject& u) { Orders::QueueAttackLocation(u, point); },
        [&](WorldObject& u) { Orders::AttackLocation(u, point); });
    if (Count() > 0)
        GameCursor::ShowOnce(GameCursor::kAttackGround, 2);
}

void OrderMove(const Vec3& point, uint32_t targetId, uint32_t orderFlags)
{
    Level* level = Level::Current();
    if (!level)
        return;
    // With modifier bit 1 set, each mobile member gets its own one-unit order. Otherwise one group
    // order goes to every member, mobile or not.
    if (GameView::Modifiers() & 1u) {
        bool anyContext = false;
        for (WorldObject* unit : Members()) {
            if (!unit->IsMobile())
                continue;
            anyContext = true;
            const CollisionPolygon* polygon = nullptr;
            {
                // The level lock is held only around the polygon lookup, not while the order is
                // sent.
                LockGuard hold(level->lock_, false);
                polygon = level->FindPolygonAt(point);
            }
            if (polygon) {
                WorldObject* alone[1] = {unit};
                Orders::SendGroupOrder(polygon->tableIndex_, targetId, orderFlags, alone);
            }
        }
        // With no mobile member there is no cursor and no sound. With one, both happen even when
        // no polygon lay under the point.
        if (!anyContext)
            return;
    } else {
        const CollisionPolygon* polygon = nullptr;
        {
            LockGuard hold(level->lock_, false);
            polygon = level->FindPolygonAt(point);
        }
        if (!polygon || Count() == 0)
            return;
        const std::vector<WorldObject*> members = Members();
        Orders::SendGroupOrder(polygon->tableIndex_, targetId, orderFlags, members);
    }
    GameCursor::ShowOnce(GameCursor::kStandard, 1);
    GameView::PlaySound(kMoveSound);
}

void SetViewUnit(WorldObject* unit)
{
    // The old view unit's reference goes before the new one is taken.
    if (g_viewUnit) {
        // A unit already gone is only let go: it has no state left to send.
        if (!g_viewUnit->IsDestroyed())
            g_viewUnit->ReleaseControl();
        g_viewUnit->Release();
        g_viewUnit = nullptr;
    }
    if (!unit)
        return;
    unit->AddRef();
    g_viewUnit = unit;
    // The view looks where the unit faces, level.
    ReconView::SetAngles(0, 0);
    // Sensitivity 0 keeps the pitch at 0. Turn wraps the unit's heading into 0 to 4096.
    ReconView::Turn(HeadingOf(unit->Orientation()), 0, 0);
    unit->SetHighlight(true);
    unit->SetDirectControl(true);
    unit->SetViewSteering(0);
}

WorldObject* ViewUnit() { return g_viewUnit; }
float ViewHeading() { return ReconView::Heading(); }
float ViewPitch() { return ReconView::Pitch(); }

void HandleEscape()
{
    // A cutscene camera move is skipped first. While a cutscene plays otherwise, Escape does
    // nothing else.
    if (CameraMove::Get().active_ && CameraMove::Get().cutscene_) {
        CameraMove::SkipCutscene();
        return;
    }
    if (GameView::CutscenePlaying())
        return;
    // Clearing the selection still closes an open wheel: it was opened on
    // units no longer selected.
    if (Count() > 0)
        Clear();
    else
        ScreenToggles::ToggleInGameMenu();
    if (GameView::WheelOpen()) {
        GameView::CloseWheel(GameView::RealNow());
        ReleaseCommandUnit();
        // The wheel's close also resets the mouse mode and turns edge scrolling back on.
        MouseMode::Set(0);
        CameraController::SetEdgeScrollEnabled(true);
    }
}

void SetCommandUnit(WorldObject* unit, const Vec3* point)
{
    // The new reference is taken before the old one is released, so setting the same unit again
    // never drops its last reference.
    if (unit)
        unit->AddRef();
    ReleaseCommandUnit();
    g_commandUnit = unit;
    // A null point forgets any remembered point.
    g_commandPointSet = point != nullptr;
    if (point)
        g_commandPoint = *point;
}

// The point stays remembered until the wheel opens again: without a unit,
// the wheel's attack segment aims there.
void ReleaseCommandUnit()
{
    if (g_commandUnit)
        g_commandUnit->Release();
    g_commandUnit = nullptr;
}

WorldObject* CommandUnit() { return g_commandUnit; }

bool CommandPoint(Vec3& out)
{
    // out is left untouched when no point is remembered.
    if (g_commandPointSet)
        out = g_commandPoint;
    return g_commandPointSet;
}

void SetQuickWeaponMode(bool on) { g_quickWeapon = on; }
bool QuickWeaponMode() { return g_quickWeapon; }

void EndQuickWeapon(bool restoreWeapons)
{
    // Does nothing when the mode is off, so the mouse mode is reset only when leaving the mode.
    if (!g_quickWeapon)
        return;
    g_quickWeapon = false;
    MouseMode::Set(0);
    if (restoreWeapons)
        RestoreWeapons();
}

} // namespace Selection
