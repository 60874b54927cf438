/*
 * Decodes and encodes the payloads of three sound chunk kinds and registers a builder for each id.
 * A sound object holds a point, fixed integers, a name and an optional second text. Its stored
 * size follows a padding rule, and the reader measures that size so the same length is written
 * back. A sound extra is a parent chunk tied to its sound object only by name: its name child
 * holds the sound's name, and each side finds the other by scanning the siblings under their
 * shared parent.
 */
#include "chunk/sound_chunks.h"

#include "chunk/chunk_ids.h"
#include "chunk/object_chunks.h"

#include <algorithm>

namespace trevok {
namespace {

constexpr size_t kSoundObjectFixed = 40; // point and seven values

// The stored size rule: with a second text the strings are padded to 4; without
// one an empty text follows the name and the rule may leave four spare bytes.
size_t SoundObjectPayload(size_t nameLength, size_t secondLength, bool withSecond)
{
    const size_t l = static_cast<size_t>(kChunkHeaderSize) + kSoundObjectFixed + nameLength +
                     (withSecond ? secondLength + 1 : 2);
    // Rounding down to 4 and adding 4 always leaves spare bytes: a total of 49 gives 52, and a
    // total of exactly 48 also gives 52, which are the four spare bytes noted above; the header is
    // then taken off to leave the payload size.
    return (l & ~size_t{3}) + 4 - kChunkHeaderSize;
}

} // namespace

SoundObjectChunk::SoundObjectChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    for (auto& v : point_)
        v = r.I32();
    for (auto& v : values_)
        v = r.I32();
    name_ = r.CString();
    std::string second = r.CString();
    // Only a complete read measures the stored size; a short payload goes straight to FinishRead.
    if (r.Ok()) {
        size_t stored = r.Size();
        if (second.empty()) {
            // An empty second text has two possible sizes: if header, fixed part, name and one
            // byte total 47, the with-second rule gives 48 and the without-second rule gives 52,
            // and a stored 48 sets emptySecondTight_ so PayloadSize reproduces it.
            size_t tight = SoundObjectPayload(name_.size(), 0, true);
            emptySecondTight_ = stored == tight && tight != SoundObjectPayload(name_.size(), 0, false);
        } else {
            second_ = std::move(second);
        }
        // Padding up to the stored size rule; anything beyond it is kept as it is.
        r.Seek(std::max(r.Position(), std::min(stored, PayloadSize())));
    }
    FinishRead(r, bytes);
}

SoundObjectChunk::SoundObjectChunk(ParentChunk* parent, const int32_t point[3], std::string name)
    : DataChunk(parent, chunk_id::kSoundObject), name_(std::move(name))
{
    std::copy(point, point + 3, point_);
}

size_t SoundObjectChunk::PayloadSize() const
{
    // Without a second text, emptySecondTight_ picks whichever of the two empty-text sizes the
    // reader saw, so a chunk that is read and then written keeps its length.
    if (second_)
        return SoundObjectPayload(name_.size(), second_->size(), true);
    return SoundObjectPayload(name_.size(), 0, emptySecondTight_);
}

void SoundObjectChunk::WritePayload(ByteWriter& out) const
{
    // start lets the zero fill count only this payload's bytes, whatever the writer already holds.
    size_t start = out.Position();
    for (auto v : point_)
        out.I32(v);
    for (auto v : values_)
        out.I32(v);
    out.CString(name_);
    out.CString(second_ ? *second_ : std::string());
    // Padding to PayloadSize makes the written bytes match the size the chunk reports.
    out.Zeros(PayloadSize() - (out.Position() - start));
}

// Returns the first kSoundExtra sibling whose name child equals this sound's name; a sound without
// a parent has none.
SoundExtraChunk* SoundObjectChunk::FindExtra() const
{
    if (!parent_)
        return nullptr;
    for (Chunk* c = parent_->FirstChild(); c; c = c->Next())
        if (auto* e = c->Is(chunk_id::kSoundExtra) ? dynamic_cast<SoundExtraChunk*>(c) : nullptr)
            if (auto* n = e->GetName(); n && n->name_ == name_)
                return e;
    return nullptr;
}

SoundExtraChunk* SoundObjectChunk::GetOrCreateExtra()
{
    if (auto* e = FindExtra())
        return e;
    // The new extra gets a name child carrying this sound's name, which later FindExtra calls
    // match on.
    return parent_ ? new SoundExtraChunk(parent_, *this) : nullptr;
}

AlternativeLocationsChunk* SoundObjectChunk::FindAlternativeLocations() const
{
    auto* e = FindExtra();
    return e ? e->FindChildAs<AlternativeLocationsChunk>(chunk_id::kAlternativeLocations) : nullptr;
}

AlternativeLocationsChunk* SoundObjectChunk::GetOrCreateAlternativeLocations()
{
    auto* e = GetOrCreateExtra();
    if (!e)
        return nullptr;
    if (auto* a = e->FindChildAs<AlternativeLocationsChunk>(chunk_id::kAlternativeLocations))
        return a;
    // One call may build both the extra chunk and this child.
    return new AlternativeLocationsChunk(e);
}

// ---------------------------------------------------------------------------

SoundNameChunk::SoundNameChunk(ParentChunk* parent, const ChunkBytes& bytes) : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    name_ = r.PaddedString();
    FinishRead(r, bytes);
}

SoundNameChunk::SoundNameChunk(ParentChunk* parent, std::string name)
    : DataChunk(parent, chunk_id::kSoundName), name_(std::move(name))
{
}

SoundExtraChunk::SoundExtraChunk(ParentChunk* parent, const SoundObjectChunk& sound)
    : ParentChunk(parent, chunk_id::kSoundExtra)
{
    // The name child is the only link back to the sound, so it carries the sound's name from the
    // start.
    new SoundNameChunk(this, sound.name_);
}

SoundNameChunk* SoundExtraChunk::GetName() const
{
    return FindChildAs<SoundNameChunk>(chunk_id::kSoundName);
}

SoundObjectChunk* SoundExtraChunk::FindSound() const
{
    auto* n = GetName();
    if (!n || !parent_)
        return nullptr;
    for (Chunk* c = parent_->FirstChild(); c; c = c->Next())
        if (auto* s = c->Is(chunk_id::kSoundObject) ? dynamic_cast<SoundObjectChunk*>(c) : nullptr;
            s && s->name_ == n->name_)
            return s;
    return nullptr;
}

// ---------------------------------------------------------------------------

IndexedSoundChunk::IndexedSoundChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    index_ = r.I32();
    name_ = r.PaddedString();
    for (auto& v : values_)
        v = r.I32();
    int32_t n = r.I32();
    // When CheckCount rejects n, extra_ stays empty and no further values are read.
    if (CheckCount(r, n, 4, bytes)) {
        extra_.resize(static_cast<size_t>(n));
        for (auto& v : extra_)
            v = r.I32();
    }
    FinishRead(r, bytes);
}

IndexedSoundChunk::IndexedSoundChunk(ParentChunk* parent, int32_t index, std::string name)
    : DataChunk(parent, chunk_id::kIndexedSound), index_(index), name_(std::move(name))
{
}

void IndexedSoundChunk::WritePayload(ByteWriter& out) const
{
    out.I32(index_);
    out.PaddedString(name_);
    for (auto v : values_)
        out.I32(v);
    // Count first, then the values, in the order the constructor reads them.
    out.I32(static_cast<int32_t>(extra_.size()));
    for (auto v : extra_)
        out.I32(v);
}

void RegisterSoundChunks()
{
    auto& reg = ChunkRegistry::Instance();
    reg.Register(chunk_id::kSoundObject, "", BuildChunk<SoundObjectChunk>);
    reg.Register(chunk_id::kSoundExtra, "", BuildChunk<SoundExtraChunk>);
    reg.Register(chunk_id::kSoundName, "", BuildChunk<SoundNameChunk>);
    reg.Register(chunk_id::kIndexedSound, "", BuildChunk<IndexedSoundChunk>);
}

} // namespace trevok
