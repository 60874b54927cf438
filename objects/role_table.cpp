/*
 * Files roles into 64 hashed chains keyed by id, handing out ids in filing order. An id lookup
 * scans one chain, while name and weapon lookups scan every chain. ForgetAll clears the chains and
 * the count, then restarts ids.
 */
#include "objects/role_table.h"

#include "loaders/environment_loader.h"

RoleTable& RoleTable::Global()
{
    static RoleTable table;
    return table;
}

void RoleTable::Install()
{
    script::RecordTables::Global().SetRoleFiler(&Global());
}

void RoleTable::ForgetAll()
{
    Clear();
    ResetIds();
}

void RoleTable::File(script::Role& role)
{
    role.id = nextId_++;
    // Masking with kBuckets - 1 works because 64 is a power of two; for example, id 70 lands in
    // bucket 6.
    buckets_[uint32_t(role.id) & (kBuckets - 1)].push_front(&role);
    ++count_;
}

script::Role* RoleTable::FindByName(std::string_view name) const
{
    for (const auto& chain : buckets_)
        for (script::Role* r : chain)
            if (!r->identifier.empty() && trevok::SameNameIgnoringCase(r->identifier, name))
                return r;
    return nullptr;
}

script::Role* RoleTable::FindById(int32_t id) const
{
    // Ids from messages and saves may be anything: the mask keeps the bucket
    // in range and the comparison rejects a stranger.
    for (script::Role* r : buckets_[uint32_t(id) & (kBuckets - 1)])
        if (r->id == id)
            return r;
    return nullptr;
}

script::Role* RoleTable::FindByWeaponRating(int32_t weapon, int32_t rating) const
{
    // The rating is asked only of roles that have a character.
    for (const auto& chain : buckets_)
        for (script::Role* r : chain)
            if (r->character && r->character->weapon == weapon && r->GetRating() == rating)
                return r;
    return nullptr;
}

void RoleTable::Clear()
{
    for (auto& chain : buckets_)
        chain.clear();
    count_ = 0;
}
