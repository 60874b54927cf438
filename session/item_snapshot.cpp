/*
 * Implements the saved-game counted strings and the squad's item snapshot. Take walks the object
 * registry under a game-state hold, appending one entry per named squad-side unit with its items,
 * each recorded as a built-in row or a role name, three value words and its equipped slot. Restore
 * matches entries to the current objects by role name, rebuilds each item under a fresh id,
 * mirrors it to a replica inventory where the client runs, and re-equips it. WriteUnits and Read
 * are the file form, and Read stages records locally so that a failure changes nothing.
 */
#include "session/item_snapshot.h"

#include "objects/actor.h"
#include "objects/game_object.h"
#include "objects/inventory.h"
#include "objects/object_registry.h"
#include "objects/role_table.h"
#include "objects/teams.h"
#include "objects/world_object.h"
#include "session/client.h"
#include "session/game_state.h"

#include <cstring>

namespace CountedString {
void Write(trevok::ByteWriter& out, std::string_view text)
{
    // The length counts the trailing NUL, so "abc" writes 4, then the three bytes, then a 0.
    out.U32(static_cast<uint32_t>(text.size() + 1));
    out.Bytes(text.data(), text.size());
    out.U8(0);
}

std::optional<std::string> Read(trevok::ByteReader& in, uint32_t maxLength, Fault* fault)
{
    // Every refusal also marks the reader failed, so later reads on it fail as well and the caller
    // can test Ok.
    auto refuse = [&](Fault why) -> std::optional<std::string> {
        if (fault)
            *fault = why;
        in.Fail();
        return std::nullopt;
    };
    uint32_t n = in.U32();
    if (!in.Ok())
        return refuse(Fault::kFileEnds);
    if (n == 0)
        return refuse(Fault::kEmpty);
    // n is at least 1 here, so n - 1 cannot wrap; with maxLength 4096, n = 4097 passes and 4098 is
    // refused.
    if (n - 1 > maxLength)
        return refuse(Fault::kTooLong);
    // The length is checked against the bytes left before Take, so a huge n never reaches Take.
    if (!in.Has(n))
        return refuse(Fault::kFileEnds);
    auto bytes = in.Take(n);
    // Both the last byte and no earlier byte may be NUL: n = 4 with bytes 'a','b',0,0 is refused
    // as unterminated.
    if (bytes[n - 1] != 0 || std::memchr(bytes.data(), 0, n - 1))
        return refuse(Fault::kUnterminated);
    if (fault)
        *fault = Fault::kNone;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n - 1);
}

std::string Describe(Fault fault, std::string_view what, uint32_t maxLength)
{
    const std::string name(what);
    switch (fault) {
    // kNone breaks out to the closing "is sound" text.
    case Fault::kNone: break;
    case Fault::kFileEnds: return "the file ends inside the " + name;
    case Fault::kEmpty: return name + " has length 0 (a stored text keeps its NUL)";
    case Fault::kTooLong: return name + " is longer than " + std::to_string(maxLength) + " bytes";
    case Fault::kUnterminated: return name + " does not end at its NUL";
    }
    return name + " is sound";
}
} // namespace CountedString

namespace {
// Items of this kind are left out of the snapshot, like the inventory's initial entry.
constexpr int32_t kUnrecordedKind = 10;

bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

Actor* AsActor(GameObject& object) { return object.IsActor() ? static_cast<Actor*>(&object) : nullptr; }

// The equipment slot that holds this very item, -1 when none does.
int32_t SlotOf(GameObject& unit, const CarriedItem& item)
{
    const Actor* actor = AsActor(unit);
    const EquippedItem* equipped = actor ? actor->FindEquipped(item.id) : nullptr;
    return equipped ? equipped->slot : -1;
}

// The last replica met whose role bears the name and that keeps items.
Inventory* ReplicaInventory(const std::string& name)
{
    Inventory* found = nullptr;
    // The loop never breaks, so when several replicas share the name the one latest in the table
    // wins.
    for (WorldObject* replica : WorldObjectTable::Snapshot()) {
        if (replica->GetRole() && replica->GetRole()->identifier == name && replica->GetInventory())
            found = replica->GetInventory();
    }
    return found;
}
} // namespace

InventorySnapshot& InventorySnapshot::Global()
{
    static InventorySnapshot snapshot;
    return snapshot;
}

void InventorySnapshot::Clear()
{
    units_.clear();
    valid_ = false;
}

void InventorySnapshot::Take()
{
    // The inventories are the server's: read between two of its passes.
    GameState::Hold hold;
    Clear();
    for (GameObject* object : ObjectRegistry::Global().Snapshot())
        AddUnitItems(*object);
    // Valid even when no unit qualified; the snapshot is then simply empty.
    valid_ = true;
}

bool InventorySnapshot::AddUnit(GameObject& unit)
{
    Inventory* inventory = unit.GetInventory();
    script::Role* role = unit.GetRole();
    if (!inventory || !role || role->identifier.empty())
        return false;
    // The entry starts with no items; AddUnitItems fills them through units_.back().
    units_.push_back({&unit, role->identifier, {}});
    valid_ = true;
    return true;
}

bool InventorySnapshot::AddUnitItems(GameObject& unit)
{
    Inventory* inventory = unit.GetInventory();
    // Short-circuit order: a unit off the squad sides fails the side test before AddUnit, so
    // nothing is appended for it.
    if (!inventory || !TeamTable::IsSquadSide(unit.Side()) || !AddUnit(unit))
        return false;
    UnitItems& entry = units_.back();
    for (const CarriedItem& item : inventory->Items()) {
        // The initial entry is no item; every real one is recorded.
        if (item.kind == ItemKind::kInitial || item.kind == kUnrecordedKind)
            continue;
        SnapshotItem s;
        s.value0 = item.amount;
        s.value1 = static_cast<int32_t>(item.limit);
        s.value2 = static_cast<int32_t>(item.count);
        if (item.roleId < 0) {
            // A negative role id is stored negated as the built-in row: roleId -5 gives
            // builtinIndex 5, while a role item keeps the default -1.
            s.builtinIndex = -item.roleId;
        } else if (script::Role* role = RoleTable::Global().FindById(item.roleId)) {
            s.roleName = role->identifier;
        } else {
            continue;  // a role gone from the table cannot be given back
        }
        s.slot = SlotOf(unit, item);
        entry.items.push_back(std::move(s));
    }
    return true;
}

void InventorySnapshot::Restore() const
{
    // The registry is read once; each entry then scans it linearly, the last matching object
    // winning.
    auto objects = ObjectRegistry::Global().Snapshot();
    const bool clientHere = Client::IsRunning();
    for (const UnitItems& entry : units_) {
        GameObject* unit = nullptr;
        for (GameObject* object : objects) {
            if (object->GetRole() && object->GetRole()->identifier == entry.name && object->GetInventory())
                unit = object;
        }
        if (!unit)
            continue;
        Inventory& inventory = *unit->GetInventory();
        Inventory* copies = clientHere ? ReplicaInventory(entry.name) : nullptr;
        for (const SnapshotItem& s : entry.items) {
            // This id is shared by the restored item, its replica copy and the equip call below.
            int32_t id = CarriedItemIds::Next();
            CarriedItem* added = nullptr;
            // Put back in the order they were taken, as the player left them.
            if (s.roleName) {
                script::Role* role = RoleTable::Global().FindByName(*s.roleName);
                if (!role)
                    continue;
                // The item as the role makes it: its kind is the role's rating,
                // as a pick-up of the role gives it.
                added = &inventory.Restore(ItemFromRole(role->GetRating(), *role, id));
            } else {
                added = &inventory.Restore(StackItem(s.builtinIndex, s.value2, id));
            }
            // The stored words overwrite whatever the constructors set, so amount, limit and count
            // come back as taken.
            added->amount = s.value0;
            added->limit = static_cast<uint32_t>(s.value1);
            added->count = static_cast<uint32_t>(s.value2);
            // The replica holds its copy before the equip message reaches it;
            // the models an item owns are each inventory's own.
            if (copies) {
                CarriedItem copy = *added;
                // The copy drops the model pointers, which belong to the unit's own inventory.
                copy.panelObject = copy.heldObject = nullptr;
                copies->Restore(copy);
            }
            // Slot -1 marks an item that was not equipped, so only recorded slots are equipped
            // again.
            if (Actor* actor = AsActor(*unit); actor && s.slot != -1)
                actor->EquipItem(s.slot, id, true);
        }
    }
}

void InventorySnapshot::WriteUnits(trevok::ByteWriter& out, const std::vector<UnitItems>& units)
{
    // Field order per item is value0, value1, slot, value2, builtinIndex, the same order Read
    // expects.
    out.U32(static_cast<uint32_t>(units.size()));
    for (const UnitItems& unit : units) {
        CountedString::Write(out, unit.name);
        out.U32(static_cast<uint32_t>(unit.items.size()));
        for (const SnapshotItem& item : unit.items) {
            out.I32(item.value0);
            out.I32(item.value1);
            out.I32(item.slot);
            out.I32(item.value2);
            out.I32(item.builtinIndex);
            if (item.builtinIndex == -1)
                CountedString::Write(out, item.roleName.value_or(""));
        }
    }
}

bool InventorySnapshot::Read(trevok::ByteReader& in, std::string* error)
{
    // Smallest records: a unit is a 2-byte name and a count, an item 5 words.
    constexpr size_t kMinUnit = 4 + 2 + 4, kMinItem = 5 * 4;
    // A failure leaves the reader at the start of the field at fault.
    auto count = [&](const char* what, size_t minSize, uint32_t& n) {
        const size_t at = in.Position();
        n = in.U32();
        if (!in.Ok())
            return Fail(error, std::string("item snapshot: the file ends inside the ") + what);
        // Dividing instead of multiplying cannot overflow: 100 bytes left with kMinItem 20 allow
        // at most 5 items, so a count of 6 is refused.
        if (n <= in.Remaining() / minSize)
            return true;
        // Rewinds to the count word itself, so the reader points at the field named in the error.
        in.Seek(at);
        return Fail(error, std::string("item snapshot: ") + what + " " + std::to_string(n) + " beyond the file");
    };
    auto text = [&](const char* what, std::optional<std::string>& out) {
        const size_t at = in.Position();
        CountedString::Fault fault{};
        out = CountedString::Read(in, CountedString::kMaxLength, &fault);
        if (out)
            return true;
        // Rewinds to the string's length word; CountedString::Read has already marked the reader
        // failed.
        in.Seek(at);
        return Fail(error, "item snapshot: " + CountedString::Describe(fault, what));
    };
    std::vector<UnitItems> read;
    uint32_t units = 0;
    if (!count("unit count", kMinUnit, units))
        return false;
    for (uint32_t u = 0; u < units; ++u) {
        UnitItems unit;
        std::optional<std::string> name;
        if (!text("unit name", name))
            return false;
        unit.name = std::move(*name);
        uint32_t items = 0;
        if (!count("item count", kMinItem, items))
            return false;
        for (uint32_t i = 0; i < items; ++i) {
            SnapshotItem item;
            const size_t at = in.Position();
            item.value0 = in.I32();
            item.value1 = in.I32();
            item.slot = in.I32();
            item.value2 = in.I32();
            item.builtinIndex = in.I32();
            // One check after the five reads covers any of them running short.
            if (!in.Ok())
                return Fail(error, "item snapshot: the file ends inside an item");
            // Accepted ranges are -1 to kMaxSlot (31) for the slot and -1 to kBuiltinRows - 1 (63)
            // for the row.
            if (item.slot < -1 || item.slot > kMaxSlot) {
                in.Seek(at);
                return Fail(error, "item snapshot: slot " + std::to_string(item.slot) + " out of range");
            }
            if (item.builtinIndex < -1 || item.builtinIndex >= kBuiltinRows) {
                in.Seek(at);
                return Fail(error, "item snapshot: built-in index " + std::to_string(item.builtinIndex) +
                                       " out of range");
            }
            // Only role-made items carry a name, matching what WriteUnits emits.
            if (item.builtinIndex == -1 && !text("item role name", item.roleName))
                return false;
            unit.items.push_back(std::move(item));
        }
        read.push_back(std::move(unit));
    }
    // Entries are appended only after every record read, so on any failure units_ keeps its
    // earlier contents.
    for (UnitItems& unit : read)
        units_.push_back(std::move(unit));
    return true;
}
