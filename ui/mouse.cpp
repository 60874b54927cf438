/*
 * Turns raw mouse events into game actions. Each of the three buttons tracks one press from down
 * to up and decides by a resolution-scaled distance whether it became a drag. It then calls the
 * handler registered for the current mouse mode and for what lay under the press point.
 * MouseActionMap fills those handler tables, built lazily on the first press. MouseMode switches
 * the mode and cancels or drops presses whose handler would change. The MouseAction handlers issue
 * selection, move, attack, camera, command-wheel and widget actions, and the Mouse functions take
 * the window's events and keep the last pointer position.
 */
#include "ui/mouse.h"

#include "Veapi/camera.h"
#include "app/display_mode.h"
#include "console/text_console.h"
#include "objects/unit.h"
#include "ui/client_objects.h"
#include "ui/camera_commands.h"
#include "ui/camera_controller.h"
#include "ui/game_cursor.h"
#include "ui/game_view.h"
#include "ui/key_config.h"
#include "ui/orders.h"
#include "ui/screen_toggles.h"
#include "ui/selection.h"
#include "ui/upgrade_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One state object per physical button; g_buttons lets mode changes, moves and DropAll reach all
// three in the same order.
MouseButton g_left, g_middle, g_right;
MouseButton* const g_buttons[3] = {&g_left, &g_middle, &g_right};
// The mode index that picks the handler slot; MouseMode::Set keeps it inside 0 to kModes-1.
int g_mode = MouseMode::kStandard;
// Set by MouseActionMap::Build; Press builds the unswapped map while this is still false.
bool g_built = false;
int g_lastX = 0, g_lastY = 0;
// The rubber band drawn while DragSelectBox runs; its shown flag is cleared when that drag ends or
// is cancelled.
MouseAction::Box g_box;
// Decided once per widget drag, in its start phase, and read by every later phase of the same
// drag.
bool g_widgetResizing = false;

constexpr int kNoAmmunitionSound = 17;

// Clamped to 1 so PastThreshold never divides by zero while the display mode has no size.
float ScreenW() { return float(std::max(App::CurrentMode().width, 1)); }
float ScreenH() { return float(std::max(App::CurrentMode().height, 1)); }

// Hold and Let pair a reference count on the object under a press: Press holds it and Drop lets it
// go, so the pointer kept in press_ stays referenced for as long as the button keeps it.
void Hold(WorldObject* unit)
{
    if (unit)
        unit->AddRef();
}
// The pointer is nulled as well, so a second Let, as when Drop runs twice, releases nothing.
void Let(WorldObject*& unit)
{
    if (unit)
        unit->Release();
    unit = nullptr;
}

} // namespace

// ---- MouseButton ----

MouseButton& MouseButton::Left() { return g_left; }
MouseButton& MouseButton::Middle() { return g_middle; }
MouseButton& MouseButton::Right() { return g_right; }

// Mask bits 0 to kModes-1 pick modes and bit 7+r picks relation r; each chosen pair gets the
// handler at slot r*kModes+m, and bits outside both ranges are ignored. For example 0x201 sets
// bits 0 and 9, so mode 0 with relation 2, an object of another team.
void MouseButton::SetClickHandler(uint32_t mask, ClickHandler handler)
{
    for (int r = 0; r < kRelations; ++r)
        for (int m = 0; m < kModes; ++m)
            if ((mask >> m & 1u) && (mask >> (7 + r) & 1u))
                click_[r * kModes + m] = handler;
}

// Uses the same mask layout as SetClickHandler, filling the drag table instead.
void MouseButton::SetDragHandler(uint32_t mask, DragHandler handler)
{
    for (int r = 0; r < kRelations; ++r)
        for (int m = 0; m < kModes; ++m)
            if ((mask >> m & 1u) && (mask >> (7 + r) & 1u))
                drag_[r * kModes + m] = handler;
}

// Lets Build start from empty tables, so a rebuild with the other button layout leaves no stale
// handler behind.
void MouseButton::ClearHandlers()
{
    std::fill(std::begin(drag_), std::end(drag_), nullptr);
    std::fill(std::begin(click_), std::end(click_), nullptr);
}

// Classifies the press point: a UI element wins over anything behind it (5), then an object of the
// neutral team (3), of the local team (4) or of any other team (2), then bare ground (1), else
// nothing (0). It reads press_, so the relation stays fixed for the whole press however far the
// pointer moves.
int MouseButton::Relation() const
{
    if (press_.element)
        return 5;
    if (press_.object) {
        if (GameView::IsNeutralTeam(press_.object->Side()))
            return 3;
        return press_.object->Side() == GameView::LocalTeam() ? 4 : 2;
    }
    return press_.ground ? 1 : 0;
}

bool MouseButton::PastThreshold(int x, int y) const
{
    // The distance is scaled to a 640 by 400 reference screen, so on a 1280 by 800 display a press
    // becomes a drag after 40 pixels across or 40 pixels down.
    return std::abs(x - press_.x) * 640.0f / ScreenW() >= 20.0f || std::abs(y - press_.y) * 400.0f / ScreenH() >= 20.0f;
}

// Updates only the current pointer state; the ground point is copied into currentGround_ so
// current_.ground points at storage the button owns.
void MouseButton::Refresh(int x, int y, uint32_t flags)
{
    const PickResult pick = Picking::At(x, y);
    current_.x = x;
    current_.y = y;
    current_.flags = flags;
    current_.object = pick.object;
    current_.element = pick.element;
    currentGround_ = pick.ground;
    current_.ground = pick.hasGround ? &currentGround_ : nullptr;
}

// Ends the press without calling any handler.
void MouseButton::Drop()
{
    Let(press_.object);
    held_ = dragging_ = false;
}

void MouseButton::Press(int x, int y, uint32_t flags)
{
    // Builds the default layout on the first press if nothing has built the map yet.
    if (!MouseActionMap::IsBuilt())
        MouseActionMap::Build(false);
    if (held_) {
        // The release was lost: the old press ends as a cancelled drag.
        if (dragging_) {
            Refresh(x, y, flags);
            if (DragHandler h = DragAt(Relation(), g_mode))
                h(*this, current_, kPhaseCancel | kPhaseEnd);
        }
        // A held press that was not yet dragging is dropped silently, so no click fires for it.
        Drop();
    }
    const PickResult pick = Picking::At(x, y);
    press_.x = x;
    press_.y = y;
    press_.flags = flags;
    press_.object = pick.object;
    // The object stays referenced until Drop, because click handlers read it from press_ only at
    // release.
    Hold(press_.object);
    press_.element = pick.element;
    pressGround_ = pick.ground;
    press_.ground = pick.hasGround ? &pressGround_ : nullptr;
    // The current state starts as a copy of the press, with its ground pointer on pressGround_
    // until the first Refresh.
    current_ = press_;
    current_.ground = press_.ground;
    // The last point starts at the press point, so the first camera drag step measures from there.
    lastX_ = x;
    lastY_ = y;
    held_ = true;
    dragging_ = false;
}

void MouseButton::Move(int x, int y, uint32_t flags)
{
    if (!held_)
        return;
    // Phase 0 marks an ordinary step; the first step past the threshold carries kPhaseStart
    // instead, and moves inside the threshold do nothing, so the press can still end as a click.
    int phase = 0;
    if (!dragging_) {
        if (!PastThreshold(x, y))
            return;
        dragging_ = true;
        phase = kPhaseStart;
    }
    Refresh(x, y, flags);
    DragHandler h = DragAt(Relation(), g_mode);
    if (!h)
        return;
    // A handler returning false ends the press at once, so later moves and the release are
    // ignored; the last point advances only after a handled step, which is what RotateCamera and
    // PanCamera measure from.
    if (!h(*this, current_, phase))
        Drop();
    else
        lastX_ = x, lastY_ = y;
}

void MouseButton::Release(int x, int y, uint32_t flags)
{
    if (!held_)
        return;
    // A release past the threshold with no move reported in between is still a drag, delivered as
    // start and end in one call.
    int phase = kPhaseEnd;
    if (!dragging_ && PastThreshold(x, y)) {
        dragging_ = true;
        phase |= kPhaseStart;
    }
    if (dragging_) {
        Refresh(x, y, flags);
        if (DragHandler h = DragAt(Relation(), g_mode))
            h(*this, current_, phase);
    } else if (ClickHandler h = ClickAt(Relation(), g_mode)) {
        h(*this);
    }
    Drop();
}

// Runs before g_mode changes. A drag survives only when the same handler serves both modes;
// otherwise the old handler gets cancel and end. A press not yet dragging is dropped outright, so
// no click fires in the new mode.
void MouseButton::OnModeChange(int oldMode, int newMode)
{
    if (!held_)
        return;
    const int relation = Relation();
    if (dragging_) {
        DragHandler before = DragAt(relation, oldMode);
        if (before == DragAt(relation, newMode))
            return;
        if (before) {
            Refresh(current_.x, current_.y, current_.flags);
            before(*this, current_, kPhaseCancel | kPhaseEnd);
        }
    }
    Drop();
}

// ---- MouseMode ----

namespace MouseMode {
int Get() { return g_mode; }

void Set(int mode)
{
    // Out-of-range modes are ignored, which keeps every handler slot index inside the tables.
    if (mode < 0 || mode >= MouseButton::kModes)
        return;
    const int old = g_mode;
    // Buttons see both modes before g_mode changes, so a held drag cancels through the handler of
    // the mode it began in.
    for (MouseButton* b : g_buttons)
        b->OnModeChange(old, mode);
    g_mode = mode;
}

void Reset()
{
    // Edge scrolling comes back on even when the change cancels no drag; the cursor is then
    // updated for the standard mode.
    CameraController::RestoreEdgeScroll();
    Set(kStandard);
    GameCursor::Update();
}

void EnterCutscene()
{
    CameraController::RestoreEdgeScroll();
    Set(kCutscene);
}
} // namespace MouseMode

// ---- MouseActionMap ----

namespace MouseActionMap {
void Build(bool swapped)
{
    for (MouseButton* b : g_buttons)
        b->ClearHandlers();
    // swapped exchanges which of the middle and right buttons rotates and which pans; the click
    // handlers keep their buttons either way.
    MouseButton& turn = swapped ? g_middle : g_right;
    MouseButton& pan = swapped ? g_right : g_middle;
    using namespace MouseAction;
    // In these masks 0xF80 covers relations 0 to 4, 0x1000 relation 5 (a UI element) and 0x1F80
    // all six; the low bits pick modes, so 0xF85 serves modes 0 and 2 and 0x1019 modes 0, 3 and 4.
    g_left.SetDragHandler(0xF81, DragSelectBox);
    g_left.SetDragHandler(0x1001, DragWidget);
    turn.SetDragHandler(0xF85, RotateCamera);
    pan.SetDragHandler(0xF85, PanCamera);
    // Left clicks in mode 0 move on ground or neutral objects (0x500), attack other teams (0x200)
    // and select own units (0x800).
    g_left.SetClickHandler(0x501, MoveTo);
    g_left.SetClickHandler(0x201, AttackTarget);
    g_left.SetClickHandler(0x801, SelectUnit);
    g_left.SetClickHandler(0x1019, ClickWidget);
    // The middle button attacks the ground (relation 1) or any object (relations 2 to 4).
    g_middle.SetClickHandler(0x101, AttackLocation);
    g_middle.SetClickHandler(0xE01, AttackTarget);
    // Right clicks on neutral or own objects or on a UI element (0x1C00) open the wheel for that
    // unit; on nothing or on ground (0x180) they open it for a single selected unit.
    g_right.SetClickHandler(0x1C01, OpenCommandWheel);
    g_right.SetClickHandler(0x181, OpenWheelForSingle);
    // Modes 1, 2, 3 and 5 take every relation, so in those modes what lies under the pointer does
    // not choose the action.
    g_left.SetClickHandler(0x1F82, WheelClick);
    g_right.SetClickHandler(0x1F82, CloseCommandWheel);
    g_left.SetClickHandler(0x1F84, ConfirmAttack);
    g_right.SetClickHandler(0x1F84, CancelMode);
    g_left.SetDragHandler(0x1F88, DragUpgradeScreen);
    g_left.SetClickHandler(0x1FA0, LaunchProjectile);
    g_built = true;
}
bool IsBuilt() { return g_built; }
} // namespace MouseActionMap

// ---- MouseAction ----

namespace MouseAction {
namespace {

// Order flags come from the modifier flags at the press, not at the release.
uint32_t PressOrderFlags(const MouseButton& b) { return GameView::OrderFlags(b.PressState().flags); }
// Flag value 2 is read as Ctrl by every handler here.
bool Ctrl(uint32_t flags) { return (flags & 2u) != 0; }

bool Selectable(const WorldObject* u) { return u && u->IsSelectable(); }
// The command wheel opens for the units of the squad.
bool WheelPickable(const WorldObject* u) { return u && u->IsUnit() && u->IsSelectable(); }

// Converts a pixel to a fraction of the main camera's viewport, measured at the pixel centre: with
// the viewport at x 0 and 800 wide, pixel 399 gives 399.5/800, just under 0.5.
void Fraction(int px, int py, float& fx, float& fy)
{
    const gfx::Viewport& v = MainCamera::Get().DeviceViewport();
    fx = (float(px) + 0.5f - float(v.x)) / float(std::max<int>(v.width, 1));
    fy = (float(py) + 0.5f - float(v.y)) / float(std::max<int>(v.height, 1));
}

// Without Ctrl the selection becomes the unit alone; with it the unit's
// membership toggles.
void SelectByClick(WorldObject* unit, uint32_t flags)
{
    if (!Selectable(unit))
        return;
    if (Ctrl(flags)) {
        Selection::Toggle(unit);
    } else {
        Selection::Clear();
        Selection::Add(unit);
    }
}

void CentreOn(const WorldObject& unit)
{
    const Vec3& p = unit.Position();
    CameraController::SetFocus(p.x, p.y, p.z);
}

// A unit outside the selection joins it, replacing the selection unless Ctrl was held at the
// press.
void OpenWheelFor(WorldObject* unit, const MouseButton& b)
{
    if (!Selection::Contains(unit)) {
        if (!Ctrl(b.PressState().flags))
            Selection::Clear();
        Selection::Add(unit);
    }
    const gfx::Viewport& v = MainCamera::Get().DeviceViewport();
    // The wheel centre is the press point as a viewport fraction, clamped to 0.125..0.875 across
    // and, after scaling by 0.75, to 0.125..0.625 down: a press at the very bottom gives 0.75,
    // clamped to 0.625.
    const float x = std::clamp((float(b.PressState().x) + 0.5f - float(v.x)) / float(std::max<int>(v.width, 1)),
                               0.125f, 0.875f);
    const float y = std::clamp(0.75f * (float(b.PressState().y) + 0.5f - float(v.y)) / float(std::max<int>(v.height, 1)),
                               0.125f, 0.625f);
    Selection::SetCommandUnit(unit, b.PressState().ground);
    GameView::ShowWheel(x, y, GameView::RealNow());
    // The mode switches only after the wheel is shown; the switch also cancels or drops any other
    // held press.
    MouseMode::Set(MouseMode::kWheel);
}

void ToStandard()
{
    Selection::ReleaseCommandUnit();
    MouseMode::Set(MouseMode::kStandard);
}

} // namespace

const Box& SelectionBox() { return g_box; }
bool& EpwEnabled() { return CameraCommands::epwEnabled; }

bool DragSelectBox(MouseButton& b, const PointerState& s, int phase)
{
    // The box is normalised from the press and current points, so it works whichever way the
    // pointer is dragged.
    g_box = {std::min(b.PressState().x, s.x), std::min(b.PressState().y, s.y), std::max(b.PressState().x, s.x),
             std::max(b.PressState().y, s.y), true};
    // The option keeps the view scrolling while a box is drawn to the edge.
    if ((phase & MouseButton::kPhaseStart) && KeyConfig::CurrentOptions().option281 != 1)
        CameraController::SetEdgeScrollEnabled(false);
    // Mid-drag steps only redraw the box; at the end edge scrolling is turned back on whatever the
    // option chose at the start.
    if (!(phase & (MouseButton::kPhaseEnd | MouseButton::kPhaseCancel)))
        return true;
    CameraController::SetEdgeScrollEnabled(true);
    g_box.shown = false;
    if (phase & MouseButton::kPhaseCancel)
        return false;
    const ScreenRect box{float(g_box.left), float(g_box.top), float(g_box.right), float(g_box.bottom)};
    std::vector<WorldObject*> inside;
    // Only squad units whose screen rectangle overlaps the box count. An empty result leaves the
    // selection as it was, even without Ctrl.
    for (WorldObject* unit : ClientObjects::Squad()) {
        ScreenRect rect;
        if (Selectable(unit) && Picking::ScreenRectOf(*unit, rect) && rect.Overlaps(box))
            inside.push_back(unit);
    }
    if (inside.empty())
        return false;
    if (!Ctrl(s.flags))
        Selection::Clear();
    for (WorldObject* unit : inside)
        Selection::Add(unit);
    return false;
}

bool DragWidget(MouseButton& b, const PointerState& s, int phase)
{
    UiElement* w = b.PressState().element;
    if (!w)
        return false;
    float px, py;
    Fraction(s.x, s.y, px, py);
    if (phase & MouseButton::kPhaseStart) {
        float sx, sy;
        Fraction(b.PressState().x, b.PressState().y, sx, sy);
        // Resizing is chosen when the press lies near the widget's bottom-right corner, within 0.3
        // of its width on both axes: a widget at left 0.2 and 0.2 wide ends at 0.4, so a press at
        // 0.35 across is 0.05 away, under 0.06.
        g_widgetResizing = std::fabs(w->left + w->width - sx) < 0.3f * w->width &&
                           std::fabs(w->top + w->height - sy) < 0.3f * w->width;
    }
    if (phase & (MouseButton::kPhaseEnd | MouseButton::kPhaseCancel))
        return false;
    if (g_widgetResizing) {
        if (!w->resizable || w->locked)
            return false;
        // Sizes stay between 0.1 and 0.4 of the viewport; a locked or fixed-size widget ends the
        // drag instead.
        w->width = std::clamp(px - w->left, 0.1f, 0.4f);
        w->height = std::clamp(py - w->top, 0.1f, 0.4f);
    } else {
        if (!w->movable)
            return false;
        // Moving centres the widget on the pointer and clears its lock.
        w->left = px - w->width / 2;
        w->top = py - w->height / 2;
        w->locked = false;
    }
    return true;
}

bool RotateCamera(MouseButton& b, const PointerState& s, int phase)
{
    if (phase & MouseButton::kPhaseStart)
        CameraController::SetEdgeScrollEnabled(false);
    if (phase & (MouseButton::kPhaseEnd | MouseButton::kPhaseCancel)) {
        CameraController::SetEdgeScrollEnabled(true);
        return false;
    }
    // Each pixel since the last handled step turns 5 units and pitches 2, with the pitch sign
    // flipped by the invert option; last minus current means a rightward move gives a negative
    // turn.
    const float pitchFactor = CameraController::Get().invertMouse ? -2.0f : 2.0f;
    CameraController::TurnBy(float(b.lastX_ - s.x) * 5.0f, float(b.lastY_ - s.y) * pitchFactor);
    return true;
}

bool PanCamera(MouseButton& b, const PointerState& s, int phase)
{
    if (phase & (MouseButton::kPhaseEnd | MouseButton::kPhaseCancel)) {
        CameraController::SetEdgeScrollEnabled(true);
        return false;
    }
    const gfx::Viewport& v = MainCamera::Get().DeviceViewport();
    // The pan is a viewport fraction scaled by 4 across and 3 down: 200 pixels in an 800-wide
    // viewport move 1.0. Edge scrolling is not turned off at the start here but is turned back on
    // at the end.
    CameraController::MoveRelative(4.0f * float(s.x - b.lastX_) / float(std::max<int>(v.width, 1)),
                                   3.0f * float(s.y - b.lastY_) / float(std::max<int>(v.height, 1)));
    return true;
}

bool DragUpgradeScreen(MouseButton& b, const PointerState& s, int phase)
{
    if (!GameView::UpgradeOpen())
        return false;
    // Without a drag callback from the screens, only the horizontal press and current positions
    // reach the model drag.
    if (!GameView::GetScreens().upgradeDrag)
        return UpgradeScreen::DragModel(b.PressState().x, s.x, phase);
    return GameView::GetScreens().upgradeDrag(b.PressState().x, b.PressState().y, s.x, s.y, phase,
                                              b.PressState().flags);
}

void MoveTo(MouseButton& b)
{
    const PointerState& p = b.PressState();
    const uint32_t flags = PressOrderFlags(b);
    // A visible item under the press draws the move to its position with its id; otherwise the
    // ground point is used with the all-ones id in place of an object id. With neither, no order
    // goes out.
    if (p.object && ClientObjects::IsItem(*p.object) && !ClientObjects::HiddenByFog(*p.object))
        Selection::OrderMove(p.object->Position(), p.object->GetId(), flags);
    else if (p.ground)
        Selection::OrderMove(*p.ground, 0xFFFFFFFFu, flags);
}

void AttackTarget(MouseButton& b)
{
    WorldObject* target = b.PressState().object;
    if (target && target->CanBeAttacked())
        Selection::OrderAttackTarget(*target, PressOrderFlags(b));
}

void AttackLocation(MouseButton& b)
{
    if (b.PressState().ground)
        Selection::OrderAttackLocation(*b.PressState().ground, PressOrderFlags(b));
}

void SelectUnit(MouseButton& b)
{
    WorldObject* unit = b.PressState().object;
    if (!unit)
        return;
    // Flag 0x800 at the press also centres the camera on the unit before it is selected.
    if (b.PressState().flags & 0x800u)
        CentreOn(*unit);
    SelectByClick(unit, b.PressState().flags);
}

void ClickWidget(MouseButton& b)
{
    const PointerState& p = b.PressState();
    UiElement* e = p.element;
    if (!e)
        return;
    GameView::Screens& screens = GameView::GetScreens();
    // A menu screen element takes the click itself. A character element (kind 5) first offers the
    // click to giveHeldItem, which ends it on true; it then centres, selects and, with the upgrade
    // screen open, shows that character there. Any other element goes to upgradeElementClick.
    if (e->kind == UiElement::kMenuScreen) {
        if (screens.screenClick)
            screens.screenClick(p.x, p.y);
        return;
    }
    if (e->kind == 5 && e->character) {
        if (screens.giveHeldItem && screens.giveHeldItem(*e->character))
            return;
        if (p.flags & 0x800u)
            CentreOn(*e->character);
        SelectByClick(e->character, p.flags);
        if (GameView::UpgradeOpen()) {
            if (screens.upgradeShow)
                screens.upgradeShow(*e->character);
            else
                UpgradeScreen::Show(e->character);
        }
        return;
    }
    if (screens.upgradeElementClick)
        screens.upgradeElementClick(*e, p.flags);
}

void OpenCommandWheel(MouseButton& b)
{
    const PointerState& p = b.PressState();
    // A screen over the view takes its own clicks; no wheel opens under it.
    if (p.element && p.element->kind == UiElement::kMenuScreen)
        return;
    // A character element stands for its unit; otherwise the picked object is used.
    WorldObject* unit = p.element && p.element->kind == 5 ? p.element->character : p.object;
    // Failing an own, selectable unit, the squad member whose screen rectangle holds the pointer
    // and whose centre is nearest wins: centres 5 and 10 pixels away give 25 and 100, so the
    // first. The !unit test lets the first hit in although best starts at 0.
    if (!unit || unit->Side() != GameView::LocalTeam() || !Selectable(unit)) {
        unit = nullptr;
        float best = 0;
        const float x = float(p.x) + 0.5f, y = float(p.y) + 0.5f;
        for (WorldObject* member : ClientObjects::Squad()) {
            ScreenRect r;
            if (!WheelPickable(member) || !Picking::ScreenRectOf(*member, r) || !r.Contains(x, y))
                continue;
            const float cx = (r.left + r.right) / 2 - x, cy = (r.top + r.bottom) / 2 - y;
            const float d = cx * cx + cy * cy;
            if (!unit || d < best) {
                unit = member;
                best = d;
            }
        }
    }
    if (!Selectable(unit))
        return;
    OpenWheelFor(unit, b);
}

void OpenWheelForSingle(MouseButton& b)
{
    // Only a selection of exactly one unit opens the wheel this way.
    if (Selection::Count() != 1)
        return;
    WorldObject* unit = Selection::First();
    if (!WheelPickable(unit))
        return;
    // The wheel and the status window act on the marked unit.
    WorldObjectTable::MakeCurrent(unit);
    MainCamera::Get().SetCurrent();
    OpenWheelFor(unit, b);
}

void WheelClick(MouseButton& b)
{
    GameView::Screens& screens = GameView::GetScreens();
    // action starts at 4, which matches no case, so an action ClickWheel leaves unset only returns
    // to standard mode.
    int action = 4, index = 0;
    const int64_t now = GameView::RealNow();
    // A click that ClickWheel does not take leaves the wheel open and the mode unchanged.
    if (!GameView::ClickWheel(b.PressState().x, b.PressState().y, now, action, index))
        return;
    CameraController::SetEdgeScrollEnabled(true);
    switch (action) {
    // Cases 0 and 1 return before ToStandard, so the command unit stays held; case 1 also leaves
    // the mode as it is.
    case 0: MouseMode::Set(MouseMode::kAttack); return;
    case 1: ScreenToggles::ToggleUpgradeScreen(); return;
    case 2: {
        WorldObject* unit = Selection::CommandUnit();
        // A missing unit or callback, or a refused change, plays the no-ammunition sound; the
        // wheel closes either way.
        if (!unit || !screens.changeAmmunition ||
            !screens.changeAmmunition(*unit, index, GameView::CurrentOrderFlags()))
            GameView::PlaySound(kNoAmmunitionSound);
        GameView::CloseWheel(now);
        break;
    }
    case 3:
        // The wheel index is sent as the standing order to each selected member that takes motion
        // orders.
        for (WorldObject* unit : Selection::Members())
            if (unit->TakesMotionOrders())
                Orders::SendStandingOrder(*unit, static_cast<uint32_t>(index));
        GameView::CloseWheel(now);
        break;
    default: break;
    }
    ToStandard();
}

void CloseCommandWheel(MouseButton&)
{
    GameView::CloseWheel(GameView::RealNow());
    ToStandard();
    CameraController::SetEdgeScrollEnabled(true);
}

void ConfirmAttack(MouseButton& b)
{
    const PointerState& p = b.PressState();
    WorldObject* target = p.object;
    // Only a living object off the local team becomes a target, sent with the low 8 order flags
    // cleared; otherwise the ground point is attacked with all flags. With neither, the message is
    // shown and the mode stays for another try.
    if (target && target->IsAlive() && target->Side() != GameView::LocalTeam()) {
        Selection::OrderAttackTarget(*target, PressOrderFlags(b) & ~0xFFu);
    } else if (p.ground) {
        Selection::OrderAttackLocation(*p.ground, PressOrderFlags(b));
    } else {
        TextConsole::Print("Select a valid location to attack");
        return;
    }
    ToStandard();
    Selection::EndQuickWeapon(false);
}

void CancelMode(MouseButton&)
{
    TextConsole::Print("Cancelled");
    // Drops the command unit and ends a quick weapon if one is active; the mode itself is not set
    // here.
    Selection::ReleaseCommandUnit();
    if (Selection::QuickWeaponMode())
        Selection::EndQuickWeapon(true);
}

void LaunchProjectile(MouseButton&)
{
    if (!CameraCommands::epwEnabled)
        return;
    // The shot costs a third of the maximum charge (the role's shields), as
    // the server reckons it; the charge must exceed that before it is sent.
    Unit* unit = ClientObjects::AsUnit(Selection::First());
    if (!unit || !ClientObjects::HasCharacterKey(*unit, "trevok") || !unit->GetRole())
        return;
    const int32_t maximum = unit->GetRole()->shields;
    if (!(unit->Shield() > static_cast<float>(maximum) / 3.0f))
        return;
    // With a maximum of 300 the charge must be above 100, and the cost taken is 300 × 0.33333 =
    // 99.999, truncated to 99.
    unit->ReduceShield(static_cast<int32_t>(static_cast<float>(maximum) * 0.33333f));
    // The projectile is aimed at the camera's focus point, not at the pointer.
    Orders::LaunchProjectile(*unit, CameraController::Get().focus);
}

} // namespace MouseAction

// ---- Mouse ----

namespace Mouse {
namespace {
// Every button event records its point for LastPoint, double clicks included, though those call no
// handler.
void Keep(int x, int y)
{
    g_lastX = x;
    g_lastY = y;
}
} // namespace

void OnMove(int x, int y, uint32_t flags)
{
    Keep(x, y);
    // Each button decides for itself; only held ones react to the move.
    for (MouseButton* b : g_buttons)
        b->Move(x, y, flags);
}
void OnLeftDown(int x, int y, uint32_t flags) { Keep(x, y), g_left.Press(x, y, flags); }
void OnLeftUp(int x, int y, uint32_t flags) { Keep(x, y), g_left.Release(x, y, flags); }
void OnLeftDoubleClick(int x, int y, uint32_t) { Keep(x, y); }
void OnRightDown(int x, int y, uint32_t flags) { Keep(x, y), g_right.Press(x, y, flags); }
void OnRightUp(int x, int y, uint32_t flags) { Keep(x, y), g_right.Release(x, y, flags); }
void OnMiddleDown(int x, int y, uint32_t flags) { Keep(x, y), g_middle.Press(x, y, flags); }
void OnMiddleUp(int x, int y, uint32_t flags) { Keep(x, y), g_middle.Release(x, y, flags); }
void OnWheel(int delta) { CameraController::OnWheel(delta); }
void LastPoint(int& x, int& y)
{
    x = g_lastX;
    y = g_lastY;
}
// Ends every press without calling a handler, so an active drag gets no end or cancel phase.
void DropAll()
{
    for (MouseButton* b : g_buttons)
        b->Drop();
}
} // namespace Mouse
