/*
 * GameWaitForWorld answers WaitFor's questions about the running game by reading live state: the
 * camera controller, the command wheel, the upgrade screen, the pause hook, the squad, the
 * selection, objects looked up by id, their inventories, roles and teams. Every query looks its
 * object up afresh by id, so an id that is gone yields the default answer (false, zero, the origin
 * or -1) instead of failing. The single instance only serves queries after InstallWaitForWorld
 * hands its address to WaitFor.
 */
#include "ui/wait_for_world.h"

#include "objects/inventory.h"
#include "objects/moving_object.h"
#include "objects/role_table.h"
#include "objects/teams.h"
#include "objects/weapon_state.h"
#include "objects/world_object.h"
#include "ui/camera_controller.h"
#include "ui/game_view.h"
#include "ui/selection.h"
#include "ui/upgrade_screen.h"
#include "ui/wheel.h"

namespace {

// Lives for the whole program, so the pointer given to WaitFor never dangles.
GameWaitForWorld g_world;

WorldObject* Find(uint32_t id) { return WorldObjectTable::FindById(id); }

} // namespace

// Any entry in the controller's lock list counts as locked.
bool GameWaitForWorld::CameraLocked() const { return !CameraController::Get().locked.empty(); }
float GameWaitForWorld::CameraHeading() const { return CameraController::Get().heading; }
float GameWaitForWorld::CameraElevation() const { return CameraController::Get().pitch; }
float GameWaitForWorld::Zoom() const { return CameraController::Get().zoom; }
Vec3 GameWaitForWorld::CameraFocus() const { return CameraController::Get().focus; }
bool GameWaitForWorld::NormalView() const { return FreeCameraFlag; }

// Scans the wheel's children and answers for the first standing-orders child only; -1 when there
// is no wheel, no such child, or that child is not itself a Wheel.
int32_t GameWaitForWorld::StandingOrdersState() const
{
    const Wheel* wheel = CommandWheel::Get();
    if (!wheel)
        return -1;
    for (int i = 0; i < wheel->ChildCount(); ++i)
        if (const WheelWidget* child = wheel->Child(i); child && child->IsStandingOrders()) {
            const auto* standing = dynamic_cast<const Wheel*>(child);
            return standing ? int32_t(standing->GetState()) : -1;
        }
    return -1;
}

bool GameWaitForWorld::CommandWheelExists() const { return CommandWheel::Get() != nullptr; }
bool GameWaitForWorld::CommandWheelShown() const { return CommandWheel::IsOpen(); }
bool GameWaitForWorld::UpgradeScreenOpen() const { return UpgradeScreen::IsOpen(); }

bool GameWaitForWorld::Paused() const
{
    // An unset hook counts as not paused.
    const auto& paused = GameView::GetHooks().isPaused;
    return paused && paused();
}

std::vector<uint32_t> GameWaitForWorld::Squad() const
{
    std::vector<uint32_t> ids;
    // Null squad entries are skipped; the rest keep the squad list's order.
    for (const WorldObject* member : WorldObjectTable::SquadList())
        if (member)
            ids.push_back(member->GetId());
    return ids;
}

bool GameWaitForWorld::Exists(uint32_t id) const { return Find(id) != nullptr; }

Vec3 GameWaitForWorld::Position(uint32_t id) const
{
    const WorldObject* object = Find(id);
    // An unknown id gives the origin, so callers tell it apart with Exists.
    return object ? object->Position() : Vec3{0, 0, 0};
}

bool GameWaitForWorld::Moving(uint32_t id) const
{
    const WorldObject* object = Find(id);
    return object && object->IsWalking();
}

bool GameWaitForWorld::Attacking(uint32_t id) const
{
    const WorldObject* object = Find(id);
    return object && object->IsAttacking();
}

uint32_t GameWaitForWorld::Target(uint32_t id) const
{
    const WorldObject* object = Find(id);
    const WorldObject* target = object ? object->GetTarget() : nullptr;
    // 0 both for an unknown id and for an object without a target.
    return target ? target->GetId() : 0;
}

bool GameWaitForWorld::Selected(uint32_t id) const
{
    for (const WorldObject* unit : Selection::Members())
        if (unit && unit->GetId() == id)
            return true;
    return false;
}

bool GameWaitForWorld::Collected(uint32_t id) const
{
    const WorldObject* object = Find(id);
    return object && object->IsCarried();
}

// Only a mobile object can hide: crouched, and out of every enemy's sight
// (the hidden byte the server sent with the crouch).
bool GameWaitForWorld::Hides(uint32_t id) const
{
    const WorldObject* object = Find(id);
    if (!object || !object->IsMobile())
        return false;
    const auto* mover = dynamic_cast<const MovingObject*>(object);
    return mover && mover->IsCrouched() && mover->IsTranslucent();
}

// On false, type and ammo are left as the caller passed them.
bool GameWaitForWorld::CurrentWeapon(uint32_t id, int32_t& type, int32_t& ammo) const
{
    WorldObject* object = Find(id);
    const WeaponState* weapon = object ? object->GetWeapon() : nullptr;
    if (!weapon)
        return false;
    type = weapon->weaponType;
    ammo = weapon->ammoType;
    return true;
}

bool GameWaitForWorld::InventoryEmpty(uint32_t id) const
{
    WorldObject* object = Find(id);
    const Inventory* inventory = object ? object->GetInventory() : nullptr;
    if (!inventory)
        return true;
    // The initial entry (kind -1) is no item.
    for (const CarriedItem& item : inventory->Items())
        if (item.kind >= 0)
            return false;
    return true;
}

bool GameWaitForWorld::HoldsItem(uint32_t id, int32_t kind, int32_t subtype) const
{
    WorldObject* object = Find(id);
    const Inventory* inventory = object ? object->GetInventory() : nullptr;
    if (!inventory)
        return false;
    // Kind and subtype must both match; asking for kind -1 would match the initial entry.
    for (const CarriedItem& item : inventory->Items())
        if (item.kind == kind && item.subtype == subtype)
            return true;
    return false;
}

int32_t GameWaitForWorld::FindRole(const std::string& name) const
{
    const script::Role* role = RoleTable::Global().FindByName(name);
    return role ? role->id : -1;
}

std::vector<uint32_t> GameWaitForWorld::ObjectsOfRole(const std::string& name) const
{
    std::vector<uint32_t> ids;
    // Matches on the role's identifier string, whereas FindRole looks the name up through the role
    // table.
    for (const WorldObject* object : WorldObjectTable::Snapshot())
        if (const script::Role* role = object->GetRole(); role && role->identifier == name)
            ids.push_back(object->GetId());
    return ids;
}

int32_t GameWaitForWorld::PlayerFormation() const
{
    // Teams are tried in index order and the first squad-side team's formation wins; -1 when no
    // team is on the squad side.
    for (uint32_t side = 0; side < TeamTable::Count(); ++side)
        if (const TeamRecord* team = TeamTable::Find(int32_t(side)); team && team->squadSide)
            return team->formation;
    return -1;
}

namespace GameView {
void InstallWaitForWorld() { WaitFor::SetWorld(&g_world); }
} // namespace GameView
