/*
 * Keeps one carrier's items as an ordered list that opens with a sentinel item, with items of one
 * kind kept together, and ammo stacks filled up to each stack's per-slot limit before a new stack
 * is made. One panel is shared by every inventory: it has three rows of three slots, and each row
 * shows the three items after that row's cursor. Items get their panel shape objects lazily when
 * the panel is built. Every insert or erase resets all cursors to the front. Before an item leaves
 * the list, any panel slot or selection pointing at it is cleared.
 */
#include "objects/inventory.h"

#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "objects/role_table.h"
#include "platform/byte_cursor.h"
#include "world/fog_of_war.h"
#include "world/map_build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>

namespace CarriedItemIds {
namespace {
// Atomic as well: a test's or a tool's stray use off the hand-over must not
// hand out one id twice.
std::atomic<int32_t> g_next{1};
} // namespace
// Hands out the current value and advances the counter, so the first id is 1.
int32_t Next() { return g_next.fetch_add(1); }
int32_t Peek() { return g_next.load(); }
void Set(int32_t next) { g_next.store(next); }
} // namespace CarriedItemIds

void CarriedItem::WriteRecord(std::vector<uint8_t>& out) const
{
    trevok::ByteWriter w(out);
    w.I32(kind);
    // The four look and object pointer fields are written as zero words, so a record never carries
    // addresses; FindLooksAgain recovers the looks from roleId.
    for (int pointerWord = 0; pointerWord < 4; ++pointerWord)
        w.U32(0);
    w.I32(value);
    w.I32(amount);
    w.I32(roleId);
    w.I32(subtype);
    w.I32(id);
    w.U32(limit);
    w.U32(count);
    w.I32(roleLimit);
}

namespace {

void ReleaseObjects(CarriedItem& item)
{
    // Nulls each pointer after its release, so a second call on the same item releases nothing.
    for (VeObject** object : {&item.panelObject, &item.heldObject})
        if (*object) {
            (*object)->Release();
            *object = nullptr;
        }
}

// The panel shows items, not where they are kept: a slot pointing at an
// item that goes is cleared, and so is the selection.
void Forget(const CarriedItem& item)
{
    for (InventoryPanel::Slot& slot : InventoryPanel::Slots())
        if (slot.item == &item)
            slot.item = nullptr;
    if (InventoryPanel::Selected() == &item)
        InventoryPanel::Selected() = nullptr;
}

void TakeAmmoLooks(CarriedItem& stack, const script::AmmoEntry& info)
{
    // Only a look the entry actually has is taken, so a missing shape leaves the earlier pointer
    // in place.
    if (info.hierarchyShape)
        stack.inventoryLook = &info.hierarchyShape;
    if (info.shape)
        stack.look = &info.shape;
}

void TakeRoleLooks(CarriedItem& item, const script::Role& role)
{
    if (role.inventory && role.inventory->shape)
        item.inventoryLook = &role.inventory->shape;
    if (role.shape)
        item.look = &role.shape;
}

} // namespace

void FindLooksAgain(CarriedItem& item)
{
    // Cleared first, so an item whose role or ammo entry is gone ends with no look rather than a
    // stale pointer.
    item.inventoryLook = item.look = nullptr;
    // A negative roleId marks an ammo stack: StackItem stores -ammoType, so roleId -3 reads ammo
    // entry 3.
    if (item.roleId < 0) {
        if (const script::AmmoEntry* info = script::RecordTables::Global().Ammo(-item.roleId))
            TakeAmmoLooks(item, *info);
    } else if (const script::Role* role = RoleTable::Global().FindById(item.roleId)) {
        TakeRoleLooks(item, *role);
    }
}

Inventory::Inventory(int32_t defaultWeapon, int32_t secondValue)
    : defaultWeapon_(defaultWeapon), secondValue_(secondValue)
{
    // The sentinel sits at the front and every cursor starts on it; Step searches after the
    // cursor, so a cursor on the sentinel shows a row from its first item. FindById, CountOfRole
    // and InRow all skip it.
    CarriedItem initial;
    initial.kind = ItemKind::kInitial;
    initial.roleId = INT_MAX;
    initial.subtype = INT_MAX;
    items_.push_back(initial);
    ResetCursors();
}

Inventory::~Inventory()
{
    if (InventoryPanel::Shown() == this)
        InventoryPanel::Shown() = nullptr;
    for (CarriedItem& item : items_) {
        Forget(item);
        ReleaseObjects(item);
    }
}

void Inventory::ResetCursors() { cursors_.fill(items_.begin()); }

CarriedItem& Inventory::Add(CarriedItem item)
{
    // Inserts before the first item of the same kind, or at the end when there is none. This keeps
    // kinds grouped and puts the newest item of a kind first.
    auto at = std::find_if(items_.begin(), items_.end(), [&](const CarriedItem& i) { return i.kind == item.kind; });
    CarriedItem& added = *items_.insert(at, item);
    ResetCursors();
    return added;
}

CarriedItem& Inventory::Restore(CarriedItem item)
{
    // Unlike Add, this inserts after the last item of its kind, so items restored in saved order
    // keep that order.
    const auto last =
        std::find_if(items_.rbegin(), items_.rend(), [&](const CarriedItem& i) { return i.kind == item.kind; });
    CarriedItem& restored = *items_.insert(last == items_.rend() ? items_.end() : last.base(), item);
    ResetCursors();
    return restored;
}

void Inventory::AddFromRole(int32_t kind, const script::Role& role, int32_t itemId, Announcer announce)
{
    switch (kind) {
    case ItemKind::kNeverCarried:
        return;
    case ItemKind::kAmmoStack:
        // The stack's type is the role character's weapon, and the amount comes from ItemFromRole.
        // Without a character the amount is 0 and nothing is added, though the sound still plays.
        AddStackAmount(role.character ? role.character->weapon : 0, ItemFromRole(kind, role, itemId).amount, itemId);
        if (announce)
            announce(kSoundItemAdded);
        return;
    // Shield and armour are added silently.
    case ItemKind::kShield:
    case ItemKind::kArmour:
        break;
    default:
        if (announce)
            announce(kind == ItemKind::kHeal ? kSoundHealAdded : kSoundItemAdded);
        break;
    }
    Add(ItemFromRole(kind, role, itemId));
}

void Inventory::AddStackAmount(int32_t ammoType, int32_t amount, int32_t itemId)
{
    for (CarriedItem& stack : items_) {
        if (amount <= 0)
            return;
        if (stack.kind != ItemKind::kAmmoStack || stack.subtype != ammoType)
            continue;
        // Fills existing stacks of the type in list order and carries the overflow on. Example:
        // limit 50, count 40, amount 25 gives 65 > 50, so the stack goes to 50 and 15 is carried.
        // With no further stack, one new stack of 15 is made.
        if (stack.count + uint32_t(amount) <= stack.limit) {
            stack.count += uint32_t(amount);
            return;
        }
        // A stack already above its limit has no room rather than negative room.
        amount -= int32_t(stack.limit > stack.count ? stack.limit - stack.count : 0);
        stack.count = std::max(stack.count, stack.limit);
    }
    if (amount > 0)
        AddStack(ammoType, amount, itemId);
}

CarriedItem StackItem(int32_t ammoType, int32_t amount, int32_t id)
{
    CarriedItem stack;
    stack.kind = ItemKind::kAmmoStack;
    // In a stack, amount holds the ammo type, not a quantity; the quantity is count.
    stack.amount = ammoType;
    stack.roleId = -ammoType;
    stack.subtype = ammoType;
    stack.id = id;
    stack.count = uint32_t(amount);
    // Types from saves or messages may lie outside the table: no entry, no look.
    if (const script::AmmoEntry* info = script::RecordTables::Global().Ammo(ammoType)) {
        // A negative maxPerSlot becomes a limit of 0.
        stack.limit = uint32_t(std::max(info->maxPerSlot, 0));
        stack.value = info->nameId;
        TakeAmmoLooks(stack, *info);
    }
    return stack;
}

CarriedItem& Inventory::AddStack(int32_t ammoType, int32_t amount, int32_t itemId)
{
    return Add(StackItem(ammoType, amount, itemId));
}

bool Inventory::HasStackOf(int32_t ammoType) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const CarriedItem& i) {
        return i.kind == ItemKind::kAmmoStack && i.subtype == ammoType;
    });
}

CarriedItem* Inventory::FindById(int32_t id)
{
    for (CarriedItem& i : items_)
        if (i.id == id && i.kind != ItemKind::kInitial)
            return &i;
    return nullptr;
}

int32_t Inventory::CountOfRole(std::string_view roleName) const
{
    const script::Role* role = RoleTable::Global().FindByName(roleName);
    if (!role)
        return 0;
    return int32_t(std::count_if(items_.begin(), items_.end(), [&](const CarriedItem& i) {
        return i.kind != ItemKind::kInitial && i.roleId == role->id;
    }));
}

void Inventory::Remove(const CarriedItem& item)
{
    // Take hands back a copy that still holds the shape pointers; releasing that copy frees them
    // exactly once.
    CarriedItem gone = Take(item);
    ReleaseObjects(gone);
}

CarriedItem Inventory::Take(const CarriedItem& item)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (&*it != &item)
            continue;
        // Panel references are cleared while the item still exists, so no slot is left pointing at
        // the erased element.
        Forget(*it);
        CarriedItem taken = *it;
        items_.erase(it);
        ResetCursors();
        return taken;
    }
    // An item not in this inventory leaves the list unchanged and yields a default item.
    return {};
}

bool Inventory::InRow(const CarriedItem& item, int row)
{
    switch (row) {
    case kRowWeapons: return item.kind == ItemKind::kWeapon;
    case kRowStacks: return item.kind == ItemKind::kAmmoStack;
    default:
        // The third row takes every kind except weapons, stacks and the sentinel.
        return item.kind != ItemKind::kWeapon && item.kind != ItemKind::kAmmoStack && item.kind != ItemKind::kInitial;
    }
}

bool Inventory::Step(Cursor& c, int row, bool forward)
{
    if (forward) {
        // From end there is nothing after, so a forward step fails.
        for (Cursor it = c == items_.end() ? c : std::next(c); it != items_.end(); ++it)
            if (InRow(*it, row)) {
                c = it;
                return true;
            }
        return false;
    }
    if (c == items_.begin())
        return false;
    for (Cursor it = c; it != items_.begin();) {
        --it;
        if (InRow(*it, row)) {
            c = it;
            return true;
        }
    }
    // With no in-row item before the cursor, it returns to the sentinel and still counts as a
    // move: the row then shows from its first item.
    c = items_.begin();
    return true;
}

bool Inventory::Scroll(bool refresh, int32_t rowCode, bool forward, Announcer announce)
{
    int row;
    switch (rowCode) {
    // Each row answers to two codes; any other code scrolls nothing.
    case 16: case 22: row = kRowWeapons; break;
    case 17: case 24: row = kRowStacks; break;
    case 18: case 26: row = kRowOthers; break;
    default: return false;
    }
    Cursor& cursor = cursors_[size_t(row)];
    const Cursor was = cursor;
    if (forward) {
        // The row shows the three items after its cursor: it moves on only
        // when an item lies beyond them, so it never pages onto nothing.
        Cursor probe = cursor;
        int ahead = 0;
        while (ahead < 4 && Step(probe, row, true))
            ++ahead;
        if (ahead < 4)
            return false;
    }
    bool moved = false;
    for (int i = 0; i < 3 && Step(cursor, row, forward); ++i)
        moved = true;
    // Without refresh the cursor is put back, so the call only reports whether a scroll is
    // possible. Going forward it always reports true once the check of four items ahead has
    // passed.
    if (!moved || !refresh) {
        cursor = was;
        return moved;
    }
    if (announce)
        announce(kSoundScrolled);
    BuildPanel();
    return true;
}

bool Inventory::ScrollBack(bool refresh, int32_t rowCode, Announcer announce)
{
    return Scroll(refresh, rowCode, false, announce);
}

bool Inventory::ScrollForward(bool refresh, int32_t rowCode, Announcer announce)
{
    return Scroll(refresh, rowCode, true, announce);
}

void Inventory::BuildPanel()
{
    auto& slots = InventoryPanel::Slots();
    for (InventoryPanel::Slot& slot : slots)
        slot.item = nullptr;
    FogOfWar* fog = FogOfWar::Global();
    // Slot index is row + 3 * column: row 1, column 2 is slot 7.
    for (int row = 0; row < 3; ++row) {
        Cursor at = cursors_[size_t(row)];
        for (int column = 0; column < 3 && Step(at, row, true); ++column) {
            CarriedItem& item = *at;
            InventoryPanel::Slot& slot = slots[size_t(row + 3 * column)];
            slot.item = &item;
            const script::ShapeRef* model = item.PanelLook();
            if (!item.panelObject && model) {
                item.panelObject = MakeRoleObject(*model, true);
                // A failed model leaves the slot holding the item but showing nothing.
                if (!item.panelObject)
                    continue;
                // A model whose parts are not all fogged by their own
                // material takes the fog's coordinates.
                bool unfoggedPart = false;
                // Walks the shape tree depth-first and stops at the first node with no first slot
                // or without bit 0x200 in that slot's flags.
                std::vector<ShapeInstance*> open{item.panelObject->Root()};
                while (!open.empty() && !unfoggedPart) {
                    ShapeInstance* node = open.back();
                    open.pop_back();
                    if (!node)
                        continue;
                    unfoggedPart |= !node->slots_[0] || !(node->slots_[0]->flags_ & 0x200u);
                    for (ShapeInstance* child : node->children_)
                        open.push_back(child);
                }
                if (unfoggedPart && fog && item.panelObject->Root())
                    fog->MapShape(*item.panelObject->Root(), item.panelObject->placement_.Matrix());
            }
            VeObject* object = item.panelObject;
            if (!object)
                continue;
            // A model without bounds has size 0, which Scale turns into a unit-sized model.
            const Vec3 size = object->HasBounds() ? object->maximum_ - object->minimum_ : Vec3{0, 0, 0};
            const float largest = std::max({std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)});
            const float scale = InventoryPanel::Scale(row, largest);
            object->placement_.SetScale({scale, scale, scale});
            object->placement_.SetOrientation({0, 0, 0, 1});
            // The model is lowered by half its scaled height.
            object->placement_.SetPosition({(slot.x - 0.05f) * 1.1111112f,
                                            (slot.y - 0.05f) * 1.1111112f - 0.5f * std::fabs(size.y) * scale, 0.1f});
        }
    }
}

// Releases only panel objects, not held ones; BuildPanel creates them again on demand.
void Inventory::ReleasePanel()
{
    for (CarriedItem& item : items_)
        if (item.panelObject) {
            item.panelObject->Release();
            item.panelObject = nullptr;
        }
    for (InventoryPanel::Slot& slot : InventoryPanel::Slots())
        slot.item = nullptr;
}

namespace InventoryPanel {

// Function-local statics: one slot array, selection and shown inventory serve all inventories.
std::array<Slot, kSlots>& Slots()
{
    static std::array<Slot, kSlots> slots;
    return slots;
}

CarriedItem*& Selected()
{
    static CarriedItem* selected = nullptr;
    return selected;
}

Inventory*& Shown()
{
    static Inventory* shown = nullptr;
    return shown;
}

float Scale(int row, float largest)
{
    // No extent (a flat or box-less model) shows at the size of a unit one.
    if (!(largest > 1e-6f) || !std::isfinite(largest))
        largest = 1.0f;
    // Row 0 pulls extreme sizes toward the middle. Example: largest 2 gives 0.05, below 0.1, so
    // 0.06; largest 0.4 gives 0.25, above 0.22, so 0.2.
    if (row == 0) {
        float scale = 0.1f / largest;
        if (scale < 0.1f)
            scale *= 1.2f;
        else if (scale > 0.22f)
            scale *= 0.8f;
        return scale;
    }
    return (row == 1 ? 0.09f : 0.07f) / largest;
}

} // namespace InventoryPanel

int32_t PickUpAmount(const CarriedItem& stack)
{
    // Only a stack, with its negative roleId, has an amount to pick up; any other item gives 0.
    if (stack.roleId >= 0)
        return 0;
    const script::Role* role = RoleTable::Global().FindByKey(stack.subtype);
    // Rounds walkingSpeed divided by 65536, so 327680 gives 5; an unknown role or one without a
    // character gives 0.
    return role && role->character ? static_cast<int32_t>(std::lround(role->character->walkingSpeed / 65536.0)) : 0;
}

CarriedItem ItemFromRole(int32_t kind, const script::Role& role, int32_t id)
{
    CarriedItem item;
    item.kind = kind;
    item.roleId = role.id;
    item.id = id;
    item.roleLimit = role.limit;
    if (const script::CharacterRecord* character = role.character ? &*role.character : nullptr) {
        const double amount = std::round(double(character->walkingSpeed) / 65536.0);
        // Clamped before the conversion, because converting a double outside int's range to int is
        // undefined.
        item.amount = int32_t(std::clamp(amount, double(INT_MIN), double(INT_MAX)));
        item.subtype = character->weapon;
    }
    TakeRoleLooks(item, role);
    if (kind == ItemKind::kShield || kind == ItemKind::kArmour)
        item.limit = item.count = uint32_t(std::max(item.amount, 0));
    return item;
}
