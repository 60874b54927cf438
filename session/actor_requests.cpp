#include "session/actor_requests.h"

#include "objects/actor.h"
#include "objects/inventory.h"
#include "objects/object_registry.h"
#include "objects/projectile.h"
#include "objects/teams.h"
#include "objects/unit_actor.h"
#include "script/records.h"
#include "session/projectile_launch.h"
#include "session/request_table.h"

#include <cmath>
#include <utility>

namespace Server {
namespace {

using RequestTable::Acting;
using RequestTable::Request;

constexpr int32_t kLastSlot = 12;
constexpr int32_t kLastStandingOrder = 6;

Actor* AsActor(GameObject* object) { return object && object->IsActor() ? static_cast<Actor*>(object) : nullptr; }
UnitActor* AsUnit(GameObject* object)
{
    return object && object->IsUnit() ? static_cast<UnitActor*>(object) : nullptr;
}

int32_t Signed(const Request& request, uint32_t index) { return static_cast<int32_t>(request.Word(index)); }

// 6: {6, id, time}. The sender has already emptied its copy of the order
// list, so ours goes too, even when the stop itself is refused.
void StopRequest(const Request& request, GameObject* object)
{
    Actor* actor = AsActor(object);
    if (!actor)
        return;
    if (request.Finite(2, 1))
        actor->Stop(request.Float(2));
    actor->ClearOrders();
}

// 7, 9: {type, id, time, x, y, z}; 9 lobs the shot.
void AttackLocation(const Request& request, GameObject* object)
{
    UnitActor* unit = AsUnit(object);
    if (!unit || !request.Finite(2, 4))
        return;
    unit->ClearOrders();
    unit->AimAtPoint(request.Point(3), request.Float(2), false, request.Type() == 9);
}

// 8, 10: {type, id, time, target id}; a target that names no live object
// passes none and the unit stops aiming. Aiming at itself is dropped.
void AttackTarget(const Request& request, GameObject* object)
{
    UnitActor* unit = AsUnit(object);
    GameObject* target = ObjectRegistry::Global().Find(request.Word(3));
    if (!unit || target == object || !request.Finite(2, 1))
        return;
    if (target && !target->IsAlive())
        target = nullptr;
    unit->ClearOrders();
    unit->AimAtObject(target, request.Float(2), false, request.Type() == 10);
}

// 11: {11, id, time, unused}
void StopAimingRequest(const Request& request, GameObject* object)
{
    UnitActor* unit = AsUnit(object);
    if (unit && request.Finite(2, 1) && unit->IsAttacking())
        unit->StopAiming(request.Float(2));
}

// 12, 13: {type, id, item, slot}
void Equip(const Request& request, GameObject* object)
{
    Actor* actor = AsActor(object);
    const int32_t item = Signed(request, 2), slot = Signed(request, 3);
    if (!actor || slot < 0 || slot > kLastSlot || !actor->GetInventory() || !actor->GetInventory()->FindById(item))
        return;
    if (request.Type() == 13)
        actor->QueueEquip(slot, item);
    else
        actor->EquipItem(slot, item, false);
}

// 14 to 19: {type, id, item}; the odd types are the queued forms.
void ItemOrder(const Request& request, GameObject* object)
{
    Actor* actor = AsActor(object);
    const int32_t item = Signed(request, 2);
    if (!actor || !actor->GetInventory() || !actor->GetInventory()->FindById(item))
        return;
    switch (request.Type()) {
    case 14: actor->UseItem(item, false); break;
    case 15: actor->QueueUse(item); break;
    case 16: actor->DropItem(item); break;
    case 17: actor->QueueDrop(item); break;
    case 18: actor->UnequipAndAnnounce(item); break;
    case 19: actor->QueueUnequip(item); break;
    default: break;
    }
}

// 20, 21: {type, id, item, recipient, time}
void Give(const Request& request, GameObject* object)
{
    Actor* actor = AsActor(object);
    const int32_t item = Signed(request, 2);
    GameObject* recipient = ObjectRegistry::Global().Find(request.Word(3));
    if (!actor || !recipient || recipient == object || !recipient->GetInventory() || !actor->GetInventory() ||
        !actor->GetInventory()->FindById(item))
        return;
    if (request.Type() == 21) {
        actor->QueueGive(static_cast<int32_t>(recipient->GetId()), item);
        return;
    }
    // Done at once, not as an order: running one would send 94 and pop an
    // unrelated order from the sender's list, which never held this one.
    if (request.Finite(4, 1))
        actor->StartGive(*recipient, item, request.Float(4));
}

// 22: {22, id, ammunition}
void ChangeAmmo(const Request& request, GameObject* object)
{
    UnitActor* unit = AsUnit(object);
    const uint32_t ammo = request.Word(2);
    if (unit && ammo < script::kAmmoTypes)
        unit->ChangeAmmo(static_cast<int32_t>(ammo));
}

// 24: {24, id, order}
void StandingOrder(const Request& request, GameObject* object)
{
    Actor* actor = AsActor(object);
    const uint32_t order = request.Word(2);
    if (actor && order <= kLastStandingOrder)
        actor->SetStandingOrder(static_cast<int32_t>(order));
}

// 25: {25, id}
void Crouch(const Request&, GameObject* object)
{
    if (Actor* actor = AsActor(object))
        actor->ToggleCrouch();
}

// 32: {32, id}: the last order that is not a wait goes.
void UndoLastOrder(const Request&, GameObject* object)
{
    Actor* actor = AsActor(object);
    if (!actor)
        return;
    std::deque<OrderRecord> orders = actor->Orders();
    for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
        if (it->kind != OrderKind::kWait) {
            orders.erase(std::next(it).base());
            break;
        }
    }
    actor->ClearOrders();
    for (const OrderRecord& order : orders)
        actor->PushOrder(order);
}

// 34: {34, id}
void Release(const Request&, GameObject* object)
{
    if (Actor* actor = AsActor(object))
        actor->ReleaseWait();
}

} // namespace

void CheckTeamFlags()
{
    // Strictly within 2 m; any other team's actor may take it, one flag each.
    constexpr float kReachSquared = 4.0f;
    const int32_t teams = static_cast<int32_t>(TeamTable::Count());
    for (int32_t team = 0; team < teams; ++team) {
        const TeamRecord* record = TeamTable::Find(team);
        const FlagPlace* flag = record->server.flag ? &*record->server.flag : nullptr;
        for (int32_t other = 0; other < teams && flag && flag->present && !flag->carried; ++other) {
            if (other == team)
                continue;
            for (GameObject* object : SideLists::Global().Side(other)) {
                Actor* actor = AsActor(object);
                if (actor && actor->IsAlive() && (flag->position - actor->Position()).LengthSquared() < kReachSquared)
                    actor->TakeFlag(team);
                if (flag->carried)
                    break;
            }
        }
    }
}

void InstallActorRequests()
{
    RegisterActorClasses();
    SetProjectileMaker(MakeProjectile);
    // Every actor order needs an actor of the sender's that can act.
    static constexpr std::pair<uint32_t, RequestTable::Handler> kRows[] = {
        {6, StopRequest}, {7, AttackLocation}, {8, AttackTarget}, {9, AttackLocation}, {10, AttackTarget},
        {11, StopAimingRequest}, {12, Equip}, {13, Equip},
        {14, ItemOrder}, {15, ItemOrder}, {16, ItemOrder}, {17, ItemOrder}, {18, ItemOrder}, {19, ItemOrder},
        {20, Give}, {21, Give}, {22, ChangeAmmo}, {24, StandingOrder}, {25, Crouch},
        {32, UndoLastOrder}, {34, Release},
    };
    for (const auto& [type, handler] : kRows)
        RequestTable::SetRow(type, Acting::kCanAct, handler);
}

} // namespace Server
