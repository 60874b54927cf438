/*
 * Carries out keys that act on each selected unit, and tests for enemy attacks. ReadyQuickWeapon
 * stores each unit's previous weapon and ammunition in its Readied state, equips weapon type 0
 * with ammunition type 1, and marks the unit readied. RestoreWeapons re-equips the stored pair,
 * but only for units so marked. Any unit that gets ready turns quick weapon mode on and sets
 * cursor mode 2.
 */
#include "ui/unit_keys.h"

#include "console/text_console.h"
#include "objects/unit.h"
#include "ui/client_objects.h"
#include "ui/hud_view.h"
#include "ui/selection.h"

#include <string>

namespace Selection {

void ItemHotkey(int hotkey)
{
    HudView& view = HudView::Current();
    // With Ctrl held, each use is passed on as queued.
    const bool queued = (view.Modifiers() & kModifierCtrl) != 0;
    for (WorldObject* object : view.Selected())
        if (Unit* unit = ClientObjects::AsUnit(object))
            unit->UseHotkeyItem(hotkey, queued);
}

void ReadyQuickWeapon()
{
    HudView& view = HudView::Current();
    // Does nothing while the mode is already on or the cursor is in any other mode.
    if (QuickWeaponMode() || view.CursorMode() != 0)
        return;
    for (WorldObject* object : view.Selected()) {
        Unit* unit = ClientObjects::AsUnit(object);
        if (!unit)
            continue;
        Unit::ReadiedWeapon& readied = unit->Readied();
        const bool armed = unit->WeaponType() >= 0;
        // Stored before the checks below, so a unit that fails them still has its previous weapon
        // and ammunition stored, though it is not marked readied.
        readied.previousWeapon = armed ? unit->WeaponType() : kQuickWeaponType;
        readied.previousAmmo = armed ? unit->AmmoType() : kNoWeaponAmmoType;
        // A unit already holding the quick weapon passes this check even if it does not carry one.
        if (!unit->CarriesWeapon(kQuickWeaponType) && unit->WeaponType() != kQuickWeaponType) {
            ClientObjects::SayBeside(*unit, kNoWeaponText);
            continue;
        }
        if (!unit->CarriesAmmo(kQuickAmmoType)) {
            // Nothing changes: the unit keeps what it holds.
            ClientObjects::SayBeside(*unit, kNoAmmoText);
            continue;
        }
        unit->EquipWeaponOfType(kQuickWeaponType);
        unit->LoadAmmoOfType(kQuickAmmoType);
        // Only units that get this far are marked, so RestoreWeapons skips the ones that were
        // refused.
        readied.readied = true;
        SetQuickWeaponMode(true);
    }
    // Set once, if at least one unit got ready.
    if (QuickWeaponMode())
        view.SetCursorMode(2);
}

void RestoreWeapons()
{
    for (WorldObject* object : HudView::Current().Selected()) {
        Unit* unit = ClientObjects::AsUnit(object);
        if (!unit || !unit->Readied().readied)
            continue;
        Unit::ReadiedWeapon& readied = unit->Readied();
        readied.readied = false;
        unit->EquipWeaponOfType(readied.previousWeapon);
        unit->LoadAmmoOfType(readied.previousAmmo);
    }
}

} // namespace Selection

namespace Game {
// The enemy's side is team 2: the battle music plays while one of its
// live, active objects attacks.
bool IsBattleUnderway()
{
    for (const WorldObject* object : ClientObjects::All())
        if (object && object->Side() == kEnemyTeam && object->IsAlive() && ClientObjects::IsActive(*object) &&
            object->IsAttacking())
            return true;
    return false;
}
} // namespace Game
