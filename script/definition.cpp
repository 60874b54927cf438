/*
 * Implements the definition objects' slot storage, value checks, defaults and lifetime. The
 * Declare helpers make a slot for each key a kind uses and record its index in slotOf_. SetValue
 * checks each parsed value against its slot's type, range and accepted kinds, and ApplyDefaults
 * then warns of slots left on a default before calling Finish. Release frees definitions one after
 * another through a thread-local queue. Once a group is closed, a release that leaves other
 * holders runs CollectCycles, which keeps members that outside holders can reach and drops the
 * references of the rest.
 */
#include "script/definition.h"

#include "script/compiler_internal.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstring>

namespace script {

namespace {

// Indexed by the DefinitionKind value, so the order must follow the enum: entry 7 is "ammo info"
// for kAmmoInfo.
const char* const kKindWords[kKindCount] = {
    "directory", "hierarchy", "shape", "role", "map", "light", "ammo", "ammo info",
    "camera track", "character", "projectile", "pgenerator", "destructibility", "frag data", "frag script",
};

// A slot takes only a value of its own form; kUse and kLife items match no slot type, and an
// undeclared slot matches nothing.
bool FormMatches(SlotType type, ValueItem::Form form)
{
    switch (type) {
    case SlotType::kBool: return form == ValueItem::Form::kBool;
    case SlotType::kInt: return form == ValueItem::Form::kInt;
    case SlotType::kReal: return form == ValueItem::Form::kReal;
    case SlotType::kReference: return form == ValueItem::Form::kReference;
    case SlotType::kString: return form == ValueItem::Form::kString;
    case SlotType::kUndeclared: return false;
    }
    return false;
}

} // namespace

const char* KindWord(DefinitionKind kind)
{
    const int i = static_cast<int>(kind);
    // Values outside the table, such as 15 or -1 cast to the enum, read as "?" instead of indexing
    // past the array.
    return i >= 0 && i < kKindCount ? kKindWords[i] : "?";
}

namespace {
long liveDefinitions = 0;  // game thread only, like the compiler
}

// The empty slot GetSlot returns for keys a kind never declared, so reading one gives false, 0,
// null or no text.
const Slot ScriptDefinition::kUndeclaredSlot{};

ScriptDefinition::ScriptDefinition(DefinitionKind kind) : kind_(kind)
{
    // No key has a slot until Declare makes one.
    std::fill(std::begin(slotOf_), std::end(slotOf_), kNoSlot);
    ++liveDefinitions;
}

// Declaring a key again reuses its slot and overwrites the type and name; the first declaration
// appends a slot and stores its index in slotOf_.
Slot& ScriptDefinition::Declare(int key, SlotType type, const char* name)
{
    // Room for as many slots as the kind declared last time, in one allocation.
    static std::atomic<std::uint8_t> declaredByKind[kKindCount] = {};
    std::atomic<std::uint8_t>& declared = declaredByKind[static_cast<int>(kind_)];
    std::uint8_t& at = slotOf_[key];
    if (at == kNoSlot) {
        if (slots_.empty())
            slots_.reserve(declared.load(std::memory_order_relaxed));
        at = static_cast<std::uint8_t>(slots_.size());
        slots_.emplace_back();
        // The per-kind count only grows: once a kind has declared 12 slots, later objects of that
        // kind reserve 12 at their first declaration.
        if (slots_.size() > declared.load(std::memory_order_relaxed))
            declared.store(static_cast<std::uint8_t>(slots_.size()), std::memory_order_relaxed);
    }
    Slot& s = slots_[at];
    // A slot is listed in referenceSlots_ only when it turns into a reference, so declaring a
    // reference slot again does not list it twice.
    if (type == SlotType::kReference && s.type != SlotType::kReference)
        referenceSlots_.push_back(at);
    s.type = type;
    s.displayName = name;
    return s;
}

ScriptDefinition::~ScriptDefinition()
{
    // Leaves the group so that no later collection sees a freed member; Forget ignores a
    // definition that Release has already removed.
    if (group_)
        group_->Forget(*this);
    --liveDefinitions;
}

long ScriptDefinition::LiveCount()
{
    return liveDefinitions;
}

void ScriptDefinition::JoinGroup(std::shared_ptr<DefinitionGroup> group)
{
    group_ = std::move(group);
    if (group_)
        group_->Add(*this);
}

void ScriptDefinition::ForEachReference(const std::function<void(ScriptDefinition&)>& visit) const
{
    for (std::uint8_t at : referenceSlots_)
        if (const Slot& s = slots_[at]; s.reference)
            visit(*s.reference);
}

void ScriptDefinition::DropReferences()
{
    for (std::uint8_t at : referenceSlots_)
        slots_[at].reference.reset();
}

void DefinitionGroup::Add(ScriptDefinition& d)
{
    // groupIndex_ is the member's position in members_, which lets Forget remove it without a
    // search.
    d.groupIndex_ = members_.size();
    members_.push_back(&d);
}

void DefinitionGroup::Forget(ScriptDefinition& d)
{
    const std::size_t i = d.groupIndex_;
    // A stale index, such as one for a member already forgotten, is ignored.
    if (i >= members_.size() || members_[i] != &d)
        return;
    // Swap-with-last removal: the moved member's index is updated, and the order of members is not
    // kept.
    members_[i] = members_.back();
    members_[i]->groupIndex_ = i;
    members_.pop_back();
}

void DefinitionGroup::CollectCycles()
{
    // Releases made while the garbage is being freed come back here and return at once.
    if (collecting_)
        return;
    collecting_ = true;
    // A member is held from outside when it has more references than the
    // group's own members give it; whatever such members reach stays.
    std::vector<int> internal(members_.size(), 0);
    // Counts, for each member, the references that members of this same group hold on it.
    for (ScriptDefinition* d : members_)
        d->ForEachReference([&](ScriptDefinition& target) {
            if (target.group_.get() == this)
                ++internal[target.groupIndex_];
        });
    std::vector<char> kept(members_.size(), 0);
    std::vector<ScriptDefinition*> pending;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // For example, a member with count 3 and 2 references from members has one outside holder,
        // so it is kept.
        if (members_[i]->RefCount() > internal[i]) {
            kept[i] = 1;
            pending.push_back(members_[i]);
        }
    }
    // Marks every member that kept members reach through references inside the group.
    while (!pending.empty()) {
        ScriptDefinition* d = pending.back();
        pending.pop_back();
        d->ForEachReference([&](ScriptDefinition& target) {
            if (target.group_.get() == this && !kept[target.groupIndex_]) {
                kept[target.groupIndex_] = 1;
                pending.push_back(&target);
            }
        });
    }
    std::vector<DefinitionRef> garbage;
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (!kept[i])
            garbage.push_back(DefinitionRef::Share(members_[i]));
    // Dropping references first breaks the rings, so each member is freed when its Share count
    // goes as garbage is cleared.
    for (DefinitionRef& d : garbage)
        d->DropReferences();
    // Keep the group alive while its last members go.
    const std::shared_ptr<DefinitionGroup> self = garbage.empty() ? nullptr : garbage.front()->group_;
    garbage.clear();  // the last references go here
    collecting_ = false;
}

namespace {
// Definitions whose last holder let go while another was being destroyed.
// They are freed one after another by the first release, so a long chain of
// definitions (each holding the next) never recurses along its length.
thread_local std::vector<ScriptDefinition*> dying;
thread_local bool freeing = false;
} // namespace

void ScriptDefinition::Release()
{
    // This is not the last count. In a closed group, a release that leaves holders may have left a
    // ring unheld, so the group collects.
    if (RefCount() != 1) {
        if (RefCounted::Release() > 0 && group_ && group_->Closed())
            group_->CollectCycles();
        return;
    }
    // The last holder lets go: leave the group before the members are
    // destroyed, or a collection their releases start would see this
    // definition, take a reference on it and destroy it a second time.
    if (group_)
        group_->Forget(*this);
    // Queued instead of destroyed here, so a destructor that releases the next definition in a
    // chain only adds it to dying.
    dying.push_back(this);
    // A release nested inside the loop below returns here, and the outer loop frees its
    // definition.
    if (freeing)
        return;
    freeing = true;
    while (!dying.empty()) {
        ScriptDefinition* d = dying.back();
        dying.pop_back();
        d->RefCounted::Release();  // its last count: destroyed, its own references join the queue
    }
    freeing = false;
}

// A declared slot with neither a default nor a given value makes the definition incomplete.
bool ScriptDefinition::IsComplete() const
{
    for (const Slot& s : slots_)
        if (s.type != SlotType::kUndeclared && !s.hasValue)
            return false;
    return true;
}

bool ScriptDefinition::ValidateReferences() const
{
    // Checks one level only: this definition and each definition it references directly, not what
    // those reference.
    if (!IsComplete())
        return false;
    for (std::uint8_t at : referenceSlots_)
        if (const Slot& s = slots_[at]; s.reference && !s.reference->IsComplete())
            return false;
    return true;
}

bool ScriptDefinition::SuitsFileMode(int mode) const
{
    // The base class suits any mode with bit 0 (kLevelScriptMode) set; mode 2 alone, the directory
    // list, is refused.
    return (mode & kLevelScriptMode) != 0;
}

// Copies values but keeps this object's own types, ranges and names. setHere is not copied, so the
// child may still set each key once.
void ScriptDefinition::CopyFrom(const ScriptDefinition& parent, ScriptCompiler&)
{
    // A parent is of the same kind, so it declares the same keys.
    for (int k = 0; k < kKeyCount; ++k) {
        if (slotOf_[k] == kNoSlot)
            continue;
        Slot& to = slots_[slotOf_[k]];
        const Slot& from = parent.GetSlot(k);
        to.boolean = from.boolean;
        to.integer = from.integer;
        to.real = from.real;
        to.reference = from.reference;
        to.text = from.text;
        to.hasValue = from.hasValue;
        to.given = from.given;
    }
}

void ScriptDefinition::SetValue(const ValueItem& item, ScriptCompiler& sc)
{
    // Three cases give the same error: a key out of range, a key this kind does not declare, and
    // an undeclared slot.
    if (item.key < 0 || item.key >= kKeyCount) {
        sc.Error("invalid data type");
        return;
    }
    if (slotOf_[item.key] == kNoSlot) {
        sc.Error("invalid data type");
        return;
    }
    Slot& s = slots_[slotOf_[item.key]];
    if (s.type == SlotType::kUndeclared) {
        sc.Error("invalid data type");
        return;
    }
    // setHere marks a value given in this definition's own body; values copied from a parent leave
    // it false and may be replaced.
    if (s.setHere) {
        sc.Error("value for '%s' is defined more than once", s.displayName);
        return;
    }
    if (!FormMatches(s.type, item.form)) {
        // "identifier" followed by a number reaches the string slot 65 here.
        sc.Error("invalid data type");
        return;
    }
    switch (s.type) {
    case SlotType::kBool:
        s.boolean = item.boolean;
        break;
    case SlotType::kInt:
        // A value out of range is refused and the slot keeps its old value; 12 in a slot declared
        // 0 to 10 gives "cannot be more than 10".
        if (item.integer < s.minInt) {
            sc.Error("value for '%s' cannot be less than %d", s.displayName, s.minInt);
            return;
        }
        if (item.integer > s.maxInt) {
            sc.Error("value for '%s' cannot be more than %d", s.displayName, s.maxInt);
            return;
        }
        s.integer = item.integer;
        break;
    case SlotType::kReal:
        if (item.real < s.minReal) {
            sc.Error("value for '%s' cannot be less than %f", s.displayName, s.minReal);
            return;
        }
        if (item.real > s.maxReal) {
            sc.Error("value for '%s' cannot be more than %f", s.displayName, s.maxReal);
            return;
        }
        s.real = item.real;
        break;
    case SlotType::kReference:
        // An empty reference stands for none, which only a mayBeNone slot accepts.
        if (!item.reference) {
            if (!s.mayBeNone) {
                sc.Error("value for '%s' cannot be none", s.displayName);
                return;
            }
            s.reference.reset();
        } else {
            if (!s.Accepts(item.reference->Kind())) {
                sc.Error("value for '%s' is not a suitable type", s.displayName);
                return;
            }
            s.reference = item.reference;
        }
        break;
    case SlotType::kString:
        if (!item.text && !s.mayBeNone) {
            sc.Error("value for '%s' cannot be none", s.displayName);
            return;
        }
        s.text = item.text;
        break;
    case SlotType::kUndeclared:
        return;
    }
    // Only a value that passes every check marks the slot as set.
    s.hasValue = true;
    s.given = true;
    s.setHere = true;
}

void ScriptDefinition::ApplyDefaults(ScriptCompiler& sc)
{
    defined_ = true;
    // In key order, as the warnings have always come. A kind declares a dozen
    // of the keys: eight keys at a time are skipped while none is declared.
    for (int first = 0; first < kKeyCount; first += 8) {
        const int end = std::min(first + 8, kKeyCount);
        if (end - first == 8) {
            std::uint64_t eight;
            // Eight slotOf_ bytes that are all 0xFF (kNoSlot) mean none of those keys is declared.
            // The last group of the 108 keys has only four and is checked one by one.
            std::memcpy(&eight, slotOf_ + first, 8);
            if (eight == ~std::uint64_t{0})
                continue;
        }
        for (int k = first; k < end; ++k)
            if (slotOf_[k] != kNoSlot)
                if (const Slot& s = slots_[slotOf_[k]]; s.type != SlotType::kUndeclared && s.hasValue && !s.given)
                    sc.DefaultAssumed(s.displayName);
    }
    Finish();
}

void ScriptDefinition::DeclareBool(const char* name, int key, bool hasDefault, bool value)
{
    Slot& s = Declare(key, SlotType::kBool, name);
    s.hasValue = hasDefault;
    s.boolean = value;
}

void ScriptDefinition::DeclareInt(const char* name, int key, std::int32_t min, std::int32_t max, bool hasDefault,
                                  std::int32_t value)
{
    Slot& s = Declare(key, SlotType::kInt, name);
    s.minInt = min;
    s.maxInt = max;
    s.hasValue = hasDefault;
    s.integer = value;
}

void ScriptDefinition::DeclareFixedInt(const char* name, int key, std::int32_t value)
{
    DeclareInt(name, key, value, value, true, value);
    // Marked as given, so ApplyDefaults never warns about it.
    Declare(key, SlotType::kInt, name).given = true;
}

void ScriptDefinition::DeclareReal(const char* name, int key, double min, double max, bool hasDefault, double value)
{
    Slot& s = Declare(key, SlotType::kReal, name);
    s.minReal = min;
    s.maxReal = max;
    s.hasValue = hasDefault;
    s.real = value;
}

void ScriptDefinition::DeclareReference(const char* name, int key, DefinitionKind accepted, bool mayBeNone,
                                        bool hasDefault)
{
    Slot& s = Declare(key, SlotType::kReference, name);
    s.mayBeNone = mayBeNone;
    s.hasValue = hasDefault;
    // Accepted kinds add up: declaring the key again with another kind sets that kind's bit too,
    // so kinds 2 and 6 give 0x44.
    s.accepted = static_cast<std::uint16_t>(s.accepted | (1u << static_cast<int>(accepted)));
}

void ScriptDefinition::DeclareString(const char* name, int key, bool mayBeNone, bool hasDefault, const char* value)
{
    Slot& s = Declare(key, SlotType::kString, name);
    s.mayBeNone = mayBeNone;
    s.hasValue = hasDefault;
    // A null value leaves the text empty, which reads as none.
    if (value)
        s.text = value;
}

} // namespace script
