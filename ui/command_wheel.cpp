/*
 * Builds and runs the command wheel: a main wheel of six segments (attack a location, a
 * standing-orders sub-wheel, crouch, clear orders, the upgrade screen and an ammunition
 * sub-wheel), all shaped from one model file through a caller-supplied factory. Build must run
 * before OpenAt; Release drops the wheel and Get or OpenAt then find nothing. A segment click
 * either acts at once through Selection or Orders, or leaves its choice in g_pending for the
 * caller to read with PendingAction and PendingIndex and then clear. The two sub-wheels rebuild
 * their segments on every opening, so they follow the command unit's current team and weapon.
 */
#include "app/directories.h"
#include "app/string_table.h"
#include "console/text_console.h"
#include "objects/teams.h"
#include "objects/unit.h"
#include "ui/client_objects.h"
#include "script/records.h"
#include "ui/game_view.h"
#include "ui/hud_view.h"
#include "ui/orders.h"
#include "ui/selection.h"
#include "ui/wheel.h"
#include "platform/data_path.h"

namespace {

// The choice a click leaves behind: an action with its index (a standing order or an ammunition
// type). The defaults, kNone and 0, are what ClearPendingAction restores.
struct Pending {
    int action = WheelAction::kNone;
    int index = 0;
};
Pending g_pending;

// The selection holds the unit the wheel was opened for, and the ground
// point clicked with it; the wheel only reads them.
WorldObject* CommandObject() { return Selection::CommandUnit(); }
const Unit* CommandUnit() { return ClientObjects::AsUnit(CommandObject()); }

// One model part per standing-order segment; the segment's id is its index into this table and
// into kStandingLabels.
constexpr const char* kStandingParts[7] = {"st orders ld", "st orders lc", "st orders lb", "st orders la",
                                           "st orders ra", "st orders rb", "st orders rc"};

bool HasSelection() { return !HudView::Current().Selected().empty(); }

const char* Label(int id) { return TextConsole::Text(uint32_t(id)); }

// Definition records name model files from the data root ("rifs\Props.rif"),
// the way the level loads them; the wheel's shapes come from the rifs
// folder. A name that leads from the root into that folder becomes the
// rest of its path there; any other name is kept as it is.
std::string RifsName(const std::string& file)
{
    // The path is left as given when there is no rifs folder, no start directory, or no way to
    // resolve it, so the factory still gets a usable name.
    const app::DataDirectories& dirs = app::DataDirectories::Global();
    const auto rifs = dirs.Folder(app::kRifsDirectory);
    if (!rifs || dirs.StartDirectory().empty())
        return file;
    const auto path = platform::ResolveDataPath(dirs.StartDirectory(), file);
    if (!path)
        return file;
    // A leading ".." means the file lies outside the rifs folder; for example, "rifs\Props.rif"
    // resolved under the start directory gives "Props.rif".
    const std::filesystem::path inside = path->lexically_relative(*rifs);
    if (inside.empty() || *inside.begin() == "..")
        return file;
    return inside.generic_string();
}

// Seven standing-order segments, rebuilt at every opening.
class StandingOrdersWheel : public Wheel {
public:
    explicit StandingOrdersWheel(WheelShapeFactory factory) : factory_(std::move(factory)) {}
    bool IsStandingOrders() const override { return true; }
    void Refresh() override
    {
        const WorldObject* commander = CommandObject();
        // Without a commander that takes motion orders, the segments keep the states they had; the
        // static_cast below relies on this check.
        if (!commander || !commander->TakesMotionOrders())
            return;
        const auto& unit = static_cast<const MovingObject&>(*commander);
        const TeamRecord* team = TeamTable::Find(unit.Side());
        // With no team record, -1 matches no formation segment, so none of ids 0 to 2 shows as
        // current.
        const int formation = team ? team->formation : -1;
        for (int i = 0; i < ChildCount(); ++i) {
            WheelWidget* child = Child(i);
            const int id = child->Id();
            // Id 3 reflects the standing flag, ids 4 and up the unit's standing order, and ids 0
            // to 2 the team's formation; the current one gets state 2 and the rest state 1.
            const bool current = id == 3   ? unit.StandingFlag()
                                 : id >= 4 ? id == unit.StandingOrder()
                                           : id == formation;
            child->SetVisualState(current ? 2 : 1);
        }
        Wheel::Refresh();
    }
    void Open(uint64_t now) override
    {
        // Segments are rebuilt on each opening so their enabled state follows the selection as it
        // is now.
        RemoveAll();
        for (int i = 0; i < 7; ++i) {
            // The click only records the chosen index; the caller carries out the order after the
            // wheel closes.
            auto* segment = new ActionSegment([i](uint64_t) {
                g_pending = {WheelAction::kStandingOrder, i};
                return kClickCloseHolder;
            });
            segment->SetWidth(kNarrowWidth);
            segment->SetId(i);
            segment->SetLabel(Label(CommandWheel::kStandingLabels[i]));
            segment->SetEnabled(HasSelection());
            if (factory_)
                segment->SetShape(factory_(CommandWheel::kModelFile, kStandingParts[i]));
            Add(segment);
            segment->Release();
        }
        SetAnchors(0.65f, 0.65f);
        SetPlacement(PlacementX(), PlacementY());
        Wheel::Open(now);
    }

private:
    WheelShapeFactory factory_;
};

// One segment per ammunition type the command unit's weapon takes in the
// weapon table; empty without an armed command unit.
class AmmunitionWheel : public Wheel {
public:
    explicit AmmunitionWheel(WheelShapeFactory factory) : factory_(std::move(factory)) {}
    void Refresh() override
    {
        // The command unit is fetched again for each segment, and a segment gets state 0 when
        // there is no unit, it has no weapon, or it does not carry that ammunition.
        for (int i = 0; i < ChildCount(); ++i) {
            WheelWidget* child = Child(i);
            const int type = child->Id();
            const Unit* unit = CommandUnit();
            if (!unit || unit->WeaponType() < 0 || !unit->CarriesAmmo(type))
                child->SetVisualState(0);
            else
                child->SetVisualState(unit->AmmoType() == type ? 2 : 1);
        }
        Wheel::Refresh();
    }
    void Open(uint64_t now) override
    {
        RemoveAll();
        // A weapon of -1 keeps the loop below from running, so the wheel opens empty.
        const int weapon = CommandUnit() ? CommandUnit()->WeaponType() : -1;
        const script::RecordTables& tables = script::RecordTables::Global();
        for (int type = 0; weapon >= 0 && type < script::kAmmoTypes; ++type) {
            // The weapon table decides which ammunition types get a segment; a missing record
            // skips that type.
            const script::WeaponEntry* record = tables.Weapon(weapon, type);
            if (!record)
                continue;
            auto* segment = new ActionSegment([type](uint64_t) {
                g_pending = {WheelAction::kLoadAmmunition, type};
                return kClickCloseHolder;
            });
            segment->SetWidth(kNarrowWidth);
            // The segment id is the ammunition type, which Refresh compares with the unit's
            // carried and loaded types.
            segment->SetId(type);
            if (const script::AmmoEntry* ammo = tables.Ammo(type))
                segment->SetLabel(Label(ammo->nameId));
            // The record names its own model file and part; a record
            // without them leaves a segment that draws nothing.
            if (factory_ && !record->file.empty() && !record->name.empty())
                segment->SetShape(factory_(RifsName(record->file), record->name));
            Add(segment);
            segment->Release();
        }
        SetAnchors(0.5f, 0.5f);
        SetPlacement(PlacementX(), PlacementY());
        Wheel::Open(now);
    }

private:
    WheelShapeFactory factory_;
};

class MainWheel : public Wheel {
public:
    void Open(uint64_t now) override
    {
        // Opening always starts with the attack segment at the front; before Build has added any
        // children there is nothing to rotate.
        if (ChildCount() > 0)
            RotateToFront(main_a_);
        // Anchors left over from the last opening are cleared so Arrange places the segments
        // afresh.
        anchorChild_ = secondAnchorChild_ = nullptr;
        anchorFraction_ = secondAnchorFraction_ = 0;
        RefreshEnabled();
        Arrange();
        if (WheelEnvironment().playSound)
            WheelEnvironment().playSound(10);
        Wheel::Open(now);
    }
    void RefreshEnabled()
    {
        // Only the attack and crouch segments can act without a selection, because each has a path
        // that uses the command unit alone.
        const bool selection = HasSelection();
        const bool commander = CommandObject() != nullptr;
        Vec3 point;
        for (int i = 0; i < ChildCount(); ++i) {
            WheelWidget* child = Child(i);
            if (child == main_a_)
                child->SetEnabled(commander || (Selection::CommandPoint(point) && selection));
            else if (child == main_c_)
                child->SetEnabled(commander || selection);
            else
                child->SetEnabled(selection);
        }
    }
    WheelWidget* main_a_ = nullptr;
    WheelWidget* main_c_ = nullptr;
};

// The single main wheel; it is null before Build and after Release.
MainWheel* g_wheel = nullptr;

} // namespace

namespace CommandWheel {

void Build(const WheelShapeFactory& factory)
{
    // An earlier wheel is released first, so rebuilding replaces it rather than keeping two.
    Release();
    g_wheel = new MainWheel;
    // Sets the label from kMainLabels and the model part, hands the widget to the main wheel, and
    // returns it so main_a_ and main_c_ can be remembered.
    const auto shaped = [&](WheelWidget* w, const char* part, int labelIndex) {
        w->SetLabel(Label(kMainLabels[labelIndex]));
        if (factory)
            w->SetShape(factory(kModelFile, part));
        g_wheel->Add(w);
        w->Release();
        return w;
    };
    // With a unit the attack waits for the location's click; without one
    // the selection attacks the point the wheel was opened on.
    g_wheel->main_a_ = shaped(new ActionSegment([](uint64_t) {
                                  Vec3 point;
                                  if (CommandObject()) {
                                      g_pending = {WheelAction::kAttackLocation, 0};
                                      TextConsole::Print("Select a location to attack");
                                  } else if (Selection::CommandPoint(point)) {
                                      Selection::OrderAttackLocation(point, GameView::CurrentOrderFlags());
                                  }
                                  return kClickCloseHolder;
                              }),
                              "main a", 0);
    shaped(new StandingOrdersWheel(factory), "main b", 1);
    // The unit the wheel was opened for crouches or stands alone; without
    // one, the whole selection. Ctrl queues it.
    g_wheel->main_c_ = shaped(new ActionSegment([](uint64_t) {
                                  const uint32_t flags = GameView::CurrentOrderFlags();
                                  if (WorldObject* unit = CommandObject()) {
                                      // Crouching happens at once, so any choice still pending
                                      // from an earlier click is cleared.
                                      g_pending = {WheelAction::kNone, 0};
                                      Orders::Crouch(*unit, flags);
                                  } else {
                                      Selection::ToggleCrouch(flags);
                                  }
                                  return kClickCloseHolder;
                              }),
                              "main c", 2);
    shaped(new ActionSegment([](uint64_t) {
               Selection::ClearOrders();
               return kClickCloseHolder;
           }),
           "main d", 3);
    shaped(new ActionSegment([](uint64_t) {
               g_pending = {WheelAction::kUpgradeScreen, 0};
               return kClickCloseHolder;
           }),
           "main e", 4);
    shaped(new AmmunitionWheel(factory), "main f", 5);
}

void Release()
{
    // Release is safe to call twice, since the pointer is nulled after the first call.
    if (g_wheel)
        g_wheel->Release();
    g_wheel = nullptr;
}

Wheel* Get() { return g_wheel; }

bool IsOpen() { return g_wheel && g_wheel->GetState() != Wheel::kClosed; }

void OpenAt(float x, float y, uint64_t now)
{
    // Opening before Build does nothing.
    if (!g_wheel)
        return;
    g_wheel->SetPlacement(x, y);
    g_wheel->Open(now);
}

int PendingAction() { return g_pending.action; }
int PendingIndex() { return g_pending.index; }
void ClearPendingAction() { g_pending = {}; }

} // namespace CommandWheel
