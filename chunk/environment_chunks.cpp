/*
 * Reads and writes the environment chunks: a header holding flags, a 16-byte editor field and a
 * revision; the environment parent, which creates that header, sets its lock from the header after
 * loading, and edits the editor and revision; sound scale, sound directory and texture id list
 * chunks; and their registration. Each reading constructor parses in the same order its
 * WritePayload writes.
 */
#include "chunk/environment_chunks.h"

#include "chunk/chunk_file.h"
#include "chunk/chunk_ids.h"

#include <cstring>

namespace trevok {

EnvironmentHeaderChunk::EnvironmentHeaderChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kEnvironmentHeader) {}

EnvironmentHeaderChunk::EnvironmentHeaderChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    flags_ = r.I32();
    // Exactly 16 raw bytes, with no terminator required.
    r.Bytes(editor_.data(), 16);
    revision_ = r.I32();
    FinishRead(r, bytes);
}

void EnvironmentHeaderChunk::WritePayload(ByteWriter& out) const
{
    out.I32(flags_);
    out.Bytes(editor_.data(), 16);
    out.I32(revision_);
}

EnvironmentChunk::EnvironmentChunk(ParentChunk* parent) : EditableChunk(parent, chunk_id::kEnvironment)
{
    new EnvironmentHeaderChunk(this);
}

void EnvironmentChunk::AfterLoad()
{
    // Bit 0 of the flags sets locked_, and this happens before the children's AfterLoad runs.
    if (auto* head = GetHeaderChunk(); head && (head->flags_ & 1))
        locked_ = 1;
    ParentChunk::AfterLoad();
}

EnvironmentHeaderChunk* EnvironmentChunk::GetHeaderChunk() const
{
    return FindChildAs<EnvironmentHeaderChunk>(chunk_id::kEnvironmentHeader);
}

const char* EnvironmentChunk::GetHeaderIdentifier() const
{
    auto* head = GetHeaderChunk();
    // The header chunk's own identifier, or null when there is no header.
    return head ? head->Identifier() : nullptr;
}

void EnvironmentChunk::SetEditor(const std::string& editor)
{
    if (auto* head = GetHeaderChunk()) {
        // Zero-fill and then copy at most 16 bytes. "tool" leaves twelve zero bytes after it,
        // while a name of 16 or more characters fills the field with no terminating zero.
        head->editor_.fill(0);
        std::memcpy(head->editor_.data(), editor.data(), std::min<size_t>(editor.size(), 16));
    }
}

void EnvironmentChunk::BumpRevision()
{
    // Does nothing when there is no header.
    if (auto* head = GetHeaderChunk())
        ++head->revision_;
}

std::string EnvironmentChunk::FileName() const
{
    auto* name = FindChildAs<FileNameChunk>(chunk_id::kFileName);
    // An empty string when no file-name child exists.
    return name ? name->name_ : std::string();
}

SoundScaleChunk::SoundScaleChunk(ParentChunk* parent, double scale)
    : DataChunk(parent, chunk_id::kSoundScale), scale_(scale)
{
}

SoundScaleChunk::SoundScaleChunk(ParentChunk* parent, const ChunkBytes& bytes) : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    // One 8-byte double.
    scale_ = r.F64();
    FinishRead(r, bytes);
}

SoundDirectoryChunk::SoundDirectoryChunk(ParentChunk* parent, std::string folder)
    : DataChunk(parent, chunk_id::kSoundDirectory), folder_(std::move(folder))
{
}

SoundDirectoryChunk::SoundDirectoryChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    folder_ = r.PaddedString();
    FinishRead(r, bytes);
}

TextureIdListChunk::TextureIdListChunk(ParentChunk* parent, std::string text)
    : DataChunk(parent, chunk_id::kTextureIdList), text_(std::move(text))
{
}

TextureIdListChunk::TextureIdListChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    text_ = r.PaddedString();
    int32_t n = r.I32();
    // Ids are read only if CheckCount accepts n at 4 bytes each.
    if (CheckCount(r, n, 4, bytes)) {
        ids_.resize(static_cast<size_t>(n));
        for (auto& id : ids_)
            id = r.I32();
    }
    // The fixed trailing values are read whether or not the ids were.
    for (auto& v : values_)
        v = r.I32();
    FinishRead(r, bytes);
}

void TextureIdListChunk::WritePayload(ByteWriter& out) const
{
    out.PaddedString(text_);
    // The count comes from ids_.size(), so it always matches the ids written.
    out.I32(static_cast<int32_t>(ids_.size()));
    for (auto id : ids_)
        out.I32(id);
    for (auto v : values_)
        out.I32(v);
}

void RegisterEnvironmentChunks()
{
    auto& reg = ChunkRegistry::Instance();
    reg.Register(chunk_id::kEnvironment, "", BuildChunk<EnvironmentChunk>);
    reg.Register(chunk_id::kEnvironmentHeader, "", BuildChunk<EnvironmentHeaderChunk>);
    reg.Register(chunk_id::kSoundScale, "", BuildChunk<SoundScaleChunk>);
    // Acoustics uses the generic three-word builder, and special objects are a plain parent of
    // further chunks.
    reg.Register(chunk_id::kEnvironmentAcoustics, "", BuildWordsChunk<3>);
    reg.Register(chunk_id::kSoundDirectory, "", BuildChunk<SoundDirectoryChunk>);
    reg.Register(chunk_id::kTextureIdList, "", BuildChunk<TextureIdListChunk>);
    reg.Register(chunk_id::kSpecialObjects, "", BuildChunk<ParentChunk>);
}

} // namespace trevok
