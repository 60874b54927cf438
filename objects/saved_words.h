// Pieces of a saved game's state blocks that a server object and its client
// replica write alike, little-endian.
#pragma once

#include "platform/byte_cursor.h"

#include <cstdint>
#include <vector>

namespace SavedWords {
// The object's id + 1; 0 for none.
template <typename Pointer>
uint32_t IdPlusOne(const Pointer& object)
{
    return object ? object->GetId() + 1 : 0;
}

// Worn items: a count, then each entry's item id and body slot.
template <typename Entry>
void WriteWorn(trevok::ByteWriter& out, const std::vector<Entry>& entries)
{
    out.U32(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        out.I32(e.itemId);
        out.I32(e.slot);
    }
}

// False on a short read or a slot outside 0 to `lastSlot`; the entries
// read before it stay.
template <typename Entry>
bool ReadWorn(trevok::ByteReader& in, std::vector<Entry>& entries, int32_t lastSlot)
{
    const uint32_t count = in.U32();
    if (!in.Ok() || count > in.Remaining() / 8)
        return false;
    entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Entry e{};
        e.itemId = in.I32();
        e.slot = in.I32();
        if (!in.Ok() || e.slot < 0 || e.slot > lastSlot)
            return false;
        entries.push_back(e);
    }
    return true;
}

// Objects carried along (a lift's riders): a count, then each one's id.
template <typename Ref>
void WriteIds(trevok::ByteWriter& out, const std::vector<Ref>& objects)
{
    out.U32(static_cast<uint32_t>(objects.size()));
    for (const Ref& object : objects)
        out.U32(object->GetId());
}

// The ids as stored, to be looked up once every object of the save exists.
inline bool ReadIds(trevok::ByteReader& in, std::vector<uint32_t>& ids)
{
    const uint32_t count = in.U32();
    if (!in.Ok() || count > in.Remaining() / 4)
        return false;
    ids.clear();
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(in.U32());
    return in.Ok();
}
} // namespace SavedWords
