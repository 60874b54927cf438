/*
 * Holds the object chunks of a chunk file and their children: an editable parent that can be
 * patched into a plain file in place, objects with a header, notes, module tables, tracks and
 * sound data, and the registration of their builders. An ObjectChunk owns an ObjectHeader record.
 * Its ObjectHeaderChunk child reads and writes through a pointer to that record rather than a copy
 * of its own, so header edits made on the object show up in what is saved. Objects and shapes are
 * linked both ways: the header child points to a ShapeChunk, and the shape's header keeps a users
 * list, which LinkShape, UnlinkShape and the header child's destructor keep in step. Edits go
 * BeginEdit, then the changes, then EndEdit, then WriteInPlace; Delete marks the object discarded,
 * and WriteInPlace then removes its stored copy and deletes the object.
 */
#include "chunk/object_chunks.h"

#include "chunk/chunk_file.h"
#include "chunk/chunk_ids.h"
#include "chunk/environment_chunks.h"
#include "chunk/light_chunks.h"
#include "chunk/shape_chunks.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace trevok {

// ---------------------------------------------------------------------------

int32_t EditableChunk::ComputePartialSize()
{
    // A chunk not flagged for the partial pass counts as size 0 and adds nothing to it.
    if (!writeInPartialPass_) {
        size_ = 0;
        return 0;
    }
    return ParentChunk::ComputePartialSize();
}

void EditableChunk::SerializePartial(ByteWriter& out)
{
    // Written at most once per flag: the flag is cleared after writing, so a second partial pass
    // skips this chunk.
    if (!writeInPartialPass_)
        return;
    ParentChunk::SerializePartial(out);
    writeInPartialPass_ = 0;
}

bool EditableChunk::BeginEdit(ChunkFile* root)
{
    // Fails for a null root, a root with no file name, an edit already in progress, or a locked
    // object; a success stamps the editor name into the header.
    if (!root || root->FileName().empty() || beingEdited_ || locked_)
        return false;
    beingEdited_ = 1;
    SetEditor("Player");
    return true;
}

// The modified mark is sticky: passing false does not clear an earlier true. Only WriteInPlace
// clears it.
bool EditableChunk::EndEdit(ChunkFile*, bool modified)
{
    if (modified)
        modified_ = 1;
    beingEdited_ = 0;
    return true;
}

bool EditableChunk::WriteInPlace(std::FILE* file)
{
    // Without a header child there is nothing to match against the stored copies, so this fails
    // before the file is read.
    if (!GetHeaderIdentifier())
        return false;
    // Only a plain file can be patched in place; chunks written into a compressed
    // one would destroy it.
    char magic[8] = {};
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(magic, 1, 8, file) != 8 || std::memcmp(magic, chunk_id::kPlainFile, 8) != 0)
        return false;
    std::vector<long> offsets;
    std::fseek(file, 0, SEEK_SET);
    // Collects the offset of every stored chunk that has this chunk's identifier.
    ScanFileForChunks(offsets, file, identifier_);
    long match = -1;
    int32_t matchSize = 0;
    // Each candidate's size word sits 8 bytes past its start, and that size counts from the
    // chunk's start, since the next chunk begins at match + size. The first candidate whose stored
    // header name matches this object is taken.
    for (long o : offsets) {
        uint8_t b[4];
        if (std::fseek(file, o + 8, SEEK_SET) != 0 || std::fread(b, 1, 4, file) != 4)
            continue;
        ByteReader r({b, 4});
        int32_t s = r.I32();
        std::fseek(file, o, SEEK_SET);
        if (MatchesStoredEntry(file)) {
            match = o;
            matchSize = s;
            break;
        }
    }
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    bool ok = true;
    // With no stored copy, the object is appended at the end of the file; a discarded object that
    // was never stored writes nothing.
    if (match < 0) {
        if (!discardBeforeSave_) {
            ComputeSize();
            ok = WriteToFile(file);
        }
    } else {
        // Everything after the old copy is read into memory before it is overwritten, because the
        // new copy may be longer or shorter. For example, in a 1000-byte file with an old copy at
        // 200 of size 100 and a new size of 80, the 700 tail bytes go to 280 and the file ends at
        // 980.
        std::vector<uint8_t> tail;
        long after = match + matchSize;
        if (after < end) {
            tail.resize(static_cast<size_t>(end - after));
            std::fseek(file, after, SEEK_SET);
            ok = std::fread(tail.data(), 1, tail.size(), file) == tail.size();
        }
        std::fseek(file, match, SEEK_SET);
        if (ok && !discardBeforeSave_) {
            ComputeSize();
            ok = WriteToFile(file);
        }
        if (ok && !tail.empty())
            ok = std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    }
    if (!ok)
        return false;
    // The flush comes before ftell and ftruncate so that buffered bytes reach the descriptor. The
    // truncation drops stale bytes when the file shrank.
    std::fflush(file);
    long length = std::ftell(file);
    if (ftruncate(fileno(file), length) != 0)
        return false;
    beingEdited_ = 0;
    modified_ = 0;
    // Patches the file's total length into the size word at offset 8.
    std::vector<uint8_t> size;
    ByteWriter w(size);
    w.I32(static_cast<int32_t>(length));
    std::fseek(file, 8, SEEK_SET);
    ok = std::fwrite(size.data(), 1, 4, file) == 4;
    std::fflush(file);
    // Nothing in this object may be touched after this point; the result is returned from a local.
    if (discardBeforeSave_)
        delete this;
    return ok;
}

// ---------------------------------------------------------------------------

ObjectChunk::ObjectChunk(ParentChunk* parent, const ChunkBytes& bytes) : EditableChunk(parent, bytes.Identifier())
{
    // Read here, not in the base, so the header child finds this object's record.
    ReadChildren(bytes.Payload());
}

// Creates a new object with a header child whose 0x100 flag mirrors header.mirrored_, plus an
// internal-data parent holding a notes chunk. The 17-byte view covers the 16 characters of the
// literal and its terminating zero. The object is then registered with a ChunkFile parent, and
// only after that is the digest computed, because the digest looks at the parent.
ObjectChunk::ObjectChunk(ParentChunk* parent, const ObjectHeader& header) : EditableChunk(parent, chunk_id::kObject)
{
    header_ = header;
    header_.tableIndex_ = -1;
    auto* head = new ObjectHeaderChunk(this);
    head->flags_ = header_.mirrored_ ? 0x100 : 0;
    auto* internal = new ParentChunk(this, chunk_id::kObjectInternalData);
    new ObjectNotesChunk(internal, std::string_view("Enter notes here", 17));
    if (ChunkFile* file = parent ? parent->AsChunkFile() : nullptr)
        file->AddObject(this);
    ComputeNameDigest();
}

ObjectChunk::~ObjectChunk()
{
    // The file forgets the object before its children are deleted.
    if (ChunkFile* file = parent_ ? parent_->AsChunkFile() : nullptr)
        file->ForgetObject(this);
    DeleteChildren();
}

void ObjectChunk::AfterLoad()
{
    ComputeNameDigest();
    // Header flag bit 1 marks the object locked, which makes BeginEdit refuse.
    if (auto* head = GetHeaderChunk(); head && (head->flags_ & 1))
        locked_ = 1;
    ParentChunk::AfterLoad();
}

ObjectHeaderChunk* ObjectChunk::GetHeaderChunk() const
{
    return headerChunk_.Find(*this, chunk_id::kObjectHeader);
}

const char* ObjectChunk::GetHeaderIdentifier() const
{
    auto* head = GetHeaderChunk();
    return head ? head->Identifier() : nullptr;
}

// The editor field is 16 bytes: it is zero-filled and then takes up to 16 bytes, so a name of 16
// or more bytes has no terminator.
void ObjectChunk::SetEditor(const std::string& editor)
{
    if (auto* head = GetHeaderChunk()) {
        head->editor_.fill(0);
        std::memcpy(head->editor_.data(), editor.data(), std::min<size_t>(editor.size(), 16));
    }
}

ShapeChunk* ObjectChunk::GetShape() const
{
    auto* head = GetHeaderChunk();
    return head ? head->shape_ : nullptr;
}

// The table index is kept from the current header, so a caller cannot change it through SetHeader.
// The digest is recomputed because the name may change.
void ObjectChunk::SetHeader(const ObjectHeader& header)
{
    int32_t index = header_.tableIndex_;
    header_ = header;
    header_.tableIndex_ = index;
    ComputeNameDigest();
}

// The digest is taken over the environment's file name followed by the object name, for example
// "town" + "hall" hashes "townhall". During the file's AfterLoad, the name comes from the file;
// otherwise it comes from the FileName child of an Environment sibling. With neither available,
// the digest stays zeroed.
void ObjectChunk::ComputeNameDigest()
{
    header_.digest_ = {};
    if (!parent_)
        return;
    if (ChunkFile* file = parent_->AsChunkFile(); file && file->InAfterLoad()) {
        if (const std::string* name = file->EnvironmentNameDuringLoad())
            header_.digest_ = NameDigest::Of(*name + header_.name_);
        return;
    }
    auto* env = parent_->FindChild(chunk_id::kEnvironment);
    auto* envParent = dynamic_cast<ParentChunk*>(env);
    if (!envParent)
        return;
    auto* fileName = envParent->FindChildAs<FileNameChunk>(chunk_id::kFileName);
    if (!fileName)
        return;
    header_.digest_ = NameDigest::Of(fileName->name_ + header_.name_);
}

// Does nothing for a null shape, for the shape already linked, or when either side lacks a header.
// Otherwise it moves this object from the old shape's users to the new one's, adding it only once.
void ObjectChunk::LinkShape(ShapeChunk* shape)
{
    auto* head = GetHeaderChunk();
    if (!head || !shape || head->shape_ == shape)
        return;
    auto* shapeHead = shape->GetHeader();
    if (!shapeHead)
        return;
    if (head->shape_)
        if (auto* oldHead = head->shape_->GetHeader()) {
            auto& old = oldHead->users_;
            old.erase(std::remove(old.begin(), old.end(), this), old.end());
        }
    head->shape_ = shape;
    auto& users = shapeHead->users_;
    if (std::find(users.begin(), users.end(), this) == users.end())
        users.push_back(this);
}

// Clears this object's link even when `shape` is not the shape currently linked.
void ObjectChunk::UnlinkShape(ShapeChunk* shape)
{
    if (shape) {
        if (auto* sh = shape->GetHeader()) {
            auto& users = sh->users_;
            users.erase(std::remove(users.begin(), users.end(), this), users.end());
        }
    }
    if (auto* head = GetHeaderChunk())
        head->shape_ = nullptr;
}

// Links the first shape in the file whose header shapeId_ equals this header's shapeNumber_;
// returns false when none does.
bool ObjectChunk::LinkShapeFromFile(ChunkFile* root)
{
    auto* head = GetHeaderChunk();
    if (!head || !root)
        return false;
    std::vector<ShapeChunk*> shapes;
    root->GetShapes(shapes);
    for (auto* s : shapes)
        if (auto* sh = s->GetHeader(); sh && sh->shapeId_ == head->shapeNumber_) {
            LinkShape(s);
            return true;
        }
    return false;
}

void ObjectChunk::BumpRevision()
{
    if (auto* head = GetHeaderChunk())
        ++head->revision_;
}

// True only when both objects have headers, the names are equal, and this revision is strictly
// lower.
bool ObjectChunk::IsOlderRevisionOf(const ObjectChunk& other) const
{
    auto* a = GetHeaderChunk();
    auto* b = other.GetHeaderChunk();
    return a && b && a->revision_ < b->revision_ && Name() == other.Name();
}

ModuleArrayChunk* ObjectChunk::GetModuleArray() const
{
    auto* modules = FindChildAs<ParentChunk>(chunk_id::kModuleData);
    return modules ? modules->FindChildAs<ModuleArrayChunk>(chunk_id::kModuleArray) : nullptr;
}

// Removes every reference to this object's table index from the other objects' module arrays and
// adjacency lists, unlinks its shape, and marks it discarded so the next WriteInPlace drops it.
void ObjectChunk::Delete(ChunkFile* root)
{
    int32_t index = header_.tableIndex_;
    if (root) {
        std::vector<ObjectChunk*> objects;
        root->GetObjects(objects);
        for (auto* o : objects) {
            if (o == this)
                continue;
            if (auto* array = o->GetModuleArray()) {
                auto& entries = array->entries_;
                for (size_t i = 0; i < entries.size();) {
                    // The loop does not advance after an erase, so the entry that moved into slot
                    // i is checked next.
                    if (entries[i].objectIndex_ != index) {
                        ++i;
                        continue;
                    }
                    // Later entry indices shift down to stay contiguous: entries 0,1,2 with 1
                    // removed become 0,1.
                    int32_t removed = entries[i].entryIndex_;
                    entries.erase(entries.begin() + static_cast<ptrdiff_t>(i));
                    for (auto& e : entries)
                        if (e.entryIndex_ > removed)
                            --e.entryIndex_;
                }
                // An emptied array chunk is deleted outright; `entries` is not used after this.
                if (entries.empty())
                    delete array;
            }
            if (auto* modules = o->FindChildAs<ParentChunk>(chunk_id::kModuleData))
                if (auto* adjacent = modules->FindChildAs<AdjacentModulesChunk>(chunk_id::kAdjacentModules)) {
                    auto& e = adjacent->entries_;
                    e.erase(std::remove_if(e.begin(), e.end(),
                                           [&](const AdjacentModuleEntry& a) { return a.objectIndex_ == index; }),
                            e.end());
                }
        }
    }
    UnlinkShape(GetShape());
    BeginEdit(root);
    discardBeforeSave_ = 1;
    EndEdit(root, true);
}

// Slot 0 is this object. A sibling dummy named "L<d>#<name>" caps the levels below the smallest
// such d, and levels 1..cap-1 take the sibling object named "L<level>#<name>", or repeat the level
// before when it is missing. For "tower" with dummy "L3#tower" and only "L1#tower" present: slots
// 1 and 2 hold L1#tower, slots 3..9 stay null, and the result is 2.
int ObjectChunk::GetLevelsOfDetail(std::vector<ObjectChunk*>& list)
{
    list.assign(10, nullptr);
    list[0] = this;
    int limit = 10;
    if (parent_) {
        for (Chunk* c = parent_->FirstChild(); c; c = c->Next()) {
            auto* dummy = dynamic_cast<DummyObjectChunk*>(c);
            if (!dummy || !dummy->GetData())
                continue;
            const std::string& n = dummy->GetData()->name_;
            if (n.size() >= 3 && n[0] == 'L' && n[1] >= '1' && n[1] <= '9' && n[2] == '#' &&
                n.compare(3, std::string::npos, Name()) == 0)
                limit = std::min(limit, n[1] - '0');
        }
    }
    int found = 0;
    for (int level = 1; level <= 9; ++level) {
        if (level >= limit)
            break;
        std::string want = "L" + std::to_string(level) + "#" + Name();
        ObjectChunk* match = nullptr;
        if (parent_)
            for (Chunk* c = parent_->FirstChild(); c && !match; c = c->Next())
                if (auto* o = dynamic_cast<ObjectChunk*>(c); o && o->Name() == want)
                    match = o;
        if (match) {
            list[static_cast<size_t>(level)] = match;
            ++found;
        } else {
            list[static_cast<size_t>(level)] = list[static_cast<size_t>(level - 1)];
        }
    }
    return 1 + found;
}

// Scans from the current position for object-header chunks and matches only when exactly one is
// found. 72 is the 12-byte chunk head plus the 60 fixed payload bytes that come before the name.
bool ObjectChunk::MatchesStoredEntry(std::FILE* file) const
{
    long start = std::ftell(file);
    std::vector<long> heads;
    ScanFileForChunks(heads, file, chunk_id::kObjectHeader);
    bool match = false;
    if (heads.size() == 1 && std::fseek(file, heads[0] + 72, SEEK_SET) == 0) {
        std::string stored;
        int c;
        // Reading stops at a zero byte, at EOF, or once the text is one byte longer than the name,
        // so a longer stored name fails without reading on.
        while ((c = std::fgetc(file)) != EOF && c != 0 && stored.size() <= Name().size())
            stored += static_cast<char>(c);
        match = stored == Name();
    }
    // Restores the position the caller positioned the file at.
    std::fseek(file, start, SEEK_SET);
    return match;
}

// ---------------------------------------------------------------------------

ObjectHeaderChunk::ObjectHeaderChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kObjectHeader)
{
    // Inside an ObjectChunk the header data lives in the owner's record; anywhere else it lives in
    // own_.
    auto* owner = dynamic_cast<ObjectChunk*>(parent);
    header_ = owner ? &owner->Header() : &own_;
}

// Delegating first sets header_, so the fields below land in the owner's record.
ObjectHeaderChunk::ObjectHeaderChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : ObjectHeaderChunk(parent)
{
    ByteReader r(bytes.Payload());
    ObjectHeader& h = *header_;
    flags_ = r.I32();
    r.Bytes(editor_.data(), 16);
    for (auto& p : h.position_)
        p = r.I32();
    for (auto& q : h.orientation_)
        q = r.F32();
    h.mirrored_ = (flags_ & 0x100) ? 1 : 0;
    h.tableIndex_ = r.I32();
    revision_ = r.I32();
    shapeNumber_ = r.I32();
    h.name_ = r.CString();
    if (r.Ok())
        r.Seek(std::min(r.Size(), 60 + ((h.name_.size() + 4) & ~size_t{3})));
    FinishRead(r, bytes);
}

ObjectHeaderChunk::~ObjectHeaderChunk()
{
    if (shape_) {
        if (auto* sh = shape_->GetHeader()) {
            auto& users = sh->users_;
            // The owner is the object holding this header: only its header is
            // ever linked, so no user's children need searching.
            users.erase(std::remove_if(users.begin(), users.end(),
                                       [&](ObjectChunk* o) { return static_cast<ParentChunk*>(o) == parent_; }),
                        users.end());
        }
    }
}

size_t ObjectHeaderChunk::PayloadSize() const
{
    // 60 fixed bytes plus the padded name; this must agree with what WritePayload emits.
    return 60 + ((header_->name_.size() + 4) & ~size_t{3});
}

void ObjectHeaderChunk::WritePayload(ByteWriter& out) const
{
    const ObjectHeader& h = *header_;
    // Bit 0x100 always follows mirrored_, whatever the stored flags held.
    out.I32((flags_ & ~0x100) | (h.mirrored_ ? 0x100 : 0));
    out.Bytes(editor_.data(), 16);
    for (auto p : h.position_)
        out.I32(p);
    for (auto q : h.orientation_)
        out.F32(q);
    out.I32(h.tableIndex_);
    out.I32(revision_);
    out.I32(shapeNumber_);
    out.CString(h.name_);
    // For "hall" the padded field is 8 bytes, so 3 zeros follow the name and its terminator.
    out.Zeros(((h.name_.size() + 4) & ~size_t{3}) - h.name_.size() - 1);
}

// ---------------------------------------------------------------------------

ObjectNotesChunk::ObjectNotesChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier()), bytes_(bytes.Payload().begin(), bytes.Payload().end())
{
}

// Notes are kept as raw bytes, so the payload read is written back as it was.
ObjectNotesChunk::ObjectNotesChunk(ParentChunk* parent, std::string_view text)
    : DataChunk(parent, chunk_id::kObjectNotes), bytes_(text.begin(), text.end())
{
}

void ObjectNotesChunk::WritePayload(ByteWriter& out) const
{
    out.Bytes(bytes_);
    out.Zeros(PayloadSize() - bytes_.size());
}

// ---------------------------------------------------------------------------

ModuleArrayChunk::ModuleArrayChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kModuleArray) {}

ModuleArrayChunk::ModuleArrayChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    int32_t n = r.I32();
    // 16 bytes per entry: object index, entry index and two values.
    if (CheckCount(r, n, 16, bytes)) {
        entries_.resize(static_cast<size_t>(n));
        for (auto& e : entries_) {
            e.objectIndex_ = r.I32();
            e.entryIndex_ = r.I32();
            e.value1_ = r.I32();
            e.value2_ = r.I32();
        }
    }
    FinishRead(r, bytes);
}

void ModuleArrayChunk::WritePayload(ByteWriter& out) const
{
    out.I32(static_cast<int32_t>(entries_.size()));
    for (const auto& e : entries_) {
        out.I32(e.objectIndex_);
        out.I32(e.entryIndex_);
        out.I32(e.value1_);
        out.I32(e.value2_);
    }
}

AdjacentModulesChunk::AdjacentModulesChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kAdjacentModules) {}

AdjacentModulesChunk::AdjacentModulesChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    int32_t n = r.I32();
    // 20 bytes per entry: the object index followed by the values_ words.
    if (CheckCount(r, n, 20, bytes)) {
        entries_.resize(static_cast<size_t>(n));
        for (auto& e : entries_) {
            e.objectIndex_ = r.I32();
            for (auto& v : e.values_)
                v = r.I32();
        }
    }
    FinishRead(r, bytes);
}

void AdjacentModulesChunk::WritePayload(ByteWriter& out) const
{
    out.I32(static_cast<int32_t>(entries_.size()));
    for (const auto& e : entries_) {
        out.I32(e.objectIndex_);
        for (auto v : e.values_)
            out.I32(v);
    }
}

// ---------------------------------------------------------------------------

WordsChunk::WordsChunk(ParentChunk* parent, const ChunkBytes& bytes, size_t wordCount)
    : DataChunk(parent, bytes.Identifier()), words_(wordCount)
{
    ByteReader r(bytes.Payload());
    for (auto& w : words_)
        w = r.U32();
    FinishRead(r, bytes);
}

WordsChunk::WordsChunk(ParentChunk* parent, std::string_view identifier, std::vector<uint32_t> words)
    : DataChunk(parent, identifier), words_(std::move(words))
{
}

// Reinterprets the bits of word i as a float; i must be in range.
float WordsChunk::Float(size_t i) const
{
    return std::bit_cast<float>(words_[i]);
}

void WordsChunk::WritePayload(ByteWriter& out) const
{
    for (auto w : words_)
        out.U32(w);
}

// Three words, with the middle one holding the float's bit pattern.
WordsChunk* NewAcousticsChunk(ParentChunk* parent, std::string_view identifier, int32_t a, float b, int32_t c)
{
    return new WordsChunk(parent, identifier,
                          {static_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), static_cast<uint32_t>(c)});
}

// ---------------------------------------------------------------------------

ObjectTrackChunk::ObjectTrackChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kObjectTrack) {}

ObjectTrackChunk::ObjectTrackChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    int32_t n = r.I32();
    // 76 bytes per record, read as raw words.
    if (CheckCount(r, n, 76, bytes)) {
        records_.resize(static_cast<size_t>(n));
        for (auto& rec : records_)
            for (auto& w : rec.words_)
                w = r.U32();
    }
    a_ = r.I32();
    b_ = r.I32();
    // Each of the first two 4-word groups (x0,x1,x2,x3) becomes (-x3,x0,x1,-x2), since flipping
    // the top bit negates a float. Setting a_'s top bit makes it negative, so for example 5
    // becomes 0x80000005 and is never converted again. A file whose a_ is already negative, or
    // whose read failed, is left as stored.
    if (r.Ok() && a_ >= 0) {
        // Older files store the quaternions in another order and sign; convert once
        // and mark the chunk so a file written back is not converted again.
        for (auto& rec : records_) {
            for (int q = 0; q < 2; ++q) {
                uint32_t* v = rec.words_ + 4 * q;
                uint32_t q0 = v[0], q1 = v[1], q2 = v[2], q3 = v[3];
                v[0] = q3 ^ 0x80000000u;
                v[1] = q0;
                v[2] = q1;
                v[3] = q2 ^ 0x80000000u;
            }
        }
        a_ = static_cast<int32_t>(static_cast<uint32_t>(a_) | 0x80000000u);
    }
    FinishRead(r, bytes);
}

void ObjectTrackChunk::WritePayload(ByteWriter& out) const
{
    out.I32(static_cast<int32_t>(records_.size()));
    for (const auto& rec : records_)
        for (auto w : rec.words_)
            out.U32(w);
    out.I32(a_);
    out.I32(b_);
}

TrackSoundChunk::TrackSoundChunk(ParentChunk* parent, std::string soundName)
    : DataChunk(parent, chunk_id::kTrackSound), soundName_(std::move(soundName))
{
}

TrackSoundChunk::TrackSoundChunk(ParentChunk* parent, const ChunkBytes& bytes) : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    for (auto& v : values_)
        v = r.I32();
    // Fixed int values come first and the padded sound name after them; the category chunk below
    // stores the two in the opposite order.
    soundName_ = r.PaddedString();
    FinishRead(r, bytes);
}

void TrackSoundChunk::WritePayload(ByteWriter& out) const
{
    for (auto v : values_)
        out.I32(v);
    out.PaddedString(soundName_);
}

TrackSoundCategoryChunk::TrackSoundCategoryChunk(ParentChunk* parent, std::string text)
    : DataChunk(parent, chunk_id::kTrackSoundCategory), text_(std::move(text))
{
}

TrackSoundCategoryChunk::TrackSoundCategoryChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    text_ = r.PaddedString();
    for (auto& v : values_)
        v = r.I32();
    FinishRead(r, bytes);
}

void TrackSoundCategoryChunk::WritePayload(ByteWriter& out) const
{
    out.PaddedString(text_);
    for (auto v : values_)
        out.I32(v);
}

AlternativeLocationsChunk::AlternativeLocationsChunk(ParentChunk* parent)
    : DataChunk(parent, chunk_id::kAlternativeLocations)
{
}

AlternativeLocationsChunk::AlternativeLocationsChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    for (auto& v : values_)
        v = r.I32();
    int32_t n = r.I32();
    // 36 bytes per location, read as raw words.
    if (CheckCount(r, n, 36, bytes)) {
        locations_.resize(static_cast<size_t>(n));
        for (auto& l : locations_)
            for (auto& w : l.words_)
                w = r.U32();
    }
    FinishRead(r, bytes);
}

void AlternativeLocationsChunk::WritePayload(ByteWriter& out) const
{
    for (auto v : values_)
        out.I32(v);
    out.I32(static_cast<int32_t>(locations_.size()));
    for (const auto& l : locations_)
        for (auto w : l.words_)
            out.U32(w);
}

// ---------------------------------------------------------------------------

void RegisterObjectChunks()
{
    auto& reg = ChunkRegistry::Instance();
    reg.Register(chunk_id::kObject, "", BuildChunk<ObjectChunk>);
    reg.Register(chunk_id::kObjectHeader, "", BuildChunk<ObjectHeaderChunk>);
    // The container identifiers load as plain ParentChunks; flags, zone and acoustics load as word
    // chunks of 2, 2 and 3 words.
    reg.Register(chunk_id::kObjectInternalData, "", BuildChunk<ParentChunk>);
    reg.Register(chunk_id::kObjectNotes, "", BuildChunk<ObjectNotesChunk>);
    reg.Register(chunk_id::kModuleData, "", BuildChunk<ParentChunk>);
    reg.Register(chunk_id::kModuleArray, "", BuildChunk<ModuleArrayChunk>);
    reg.Register(chunk_id::kAdjacentModules, "", BuildChunk<AdjacentModulesChunk>);
    reg.Register(chunk_id::kModuleFlags, "", BuildWordsChunk<2>);
    reg.Register(chunk_id::kModuleZone, "", BuildWordsChunk<2>);
    reg.Register(chunk_id::kModuleAcoustics, "", BuildWordsChunk<3>);
    reg.Register(chunk_id::kObjectProjectData, "", BuildChunk<ParentChunk>);
    reg.Register(chunk_id::kObjectTrack, "", BuildChunk<ObjectTrackChunk>);
    reg.Register(chunk_id::kTrackSound, "", BuildChunk<TrackSoundChunk>);
    reg.Register(chunk_id::kTrackSoundCategory, "", BuildChunk<TrackSoundCategoryChunk>);
    reg.Register(chunk_id::kAlternativeLocations, "", BuildChunk<AlternativeLocationsChunk>);
}

} // namespace trevok
