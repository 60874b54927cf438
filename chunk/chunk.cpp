/*
 * Builds, reads and writes the chunk tree, and serves the memory its chunks live in. Each parent
 * keeps its children in a doubly linked list, which a child joins from its constructor and leaves
 * through Unlink. While a file loads, a thread-local ChunkLoadScope is current:
 * ParentChunk::ReadChildren checks each child's size, and CreateChild asks ChunkRegistry for a
 * builder by identifier and parent identifier, falling back to UnregisteredChunk. Chunk::operator
 * new cuts chunks from that scope's arena and tags each with its block, so operator delete can
 * return it; deletes during a teardown are counted per block before the block is told. Saving must
 * run ComputeSize, which stores size_ through the subtree, before Serialize, which writes those
 * stored sizes.
 */
#include "chunk/chunk.h"

#include <atomic>
#include <cassert>
#include <cinttypes>
#include <cstring>
#include <utility>

namespace trevok {
namespace {

// The load scope current on this thread; scopes nest through their previous_ pointer and restore
// it when destroyed.
thread_local ChunkLoadScope* tCurrentLoad = nullptr;

// Every chunk's memory starts with a word naming the arena block it was cut
// from (none for the heap), padded to keep the chunk on new's alignment.
constexpr size_t kChunkTagSize = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// The tag word must hold a Block pointer, or null for a heap chunk.
static_assert(kChunkTagSize >= sizeof(void*));

constexpr size_t RoundToTag(size_t n)
{
    // Rounds up to a multiple of the tag size, which works because alignments are powers of two;
    // with a tag of 16, a size of 20 rounds to 32.
    return (n + kChunkTagSize - 1) & ~(kChunkTagSize - 1);
}

// Under the address sanitizer every chunk is its own heap block, so a use
// after delete is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kArenaOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kArenaOn = false;
#else
constexpr bool kArenaOn = true;
#endif
#else
constexpr bool kArenaOn = true;
#endif

// At most eight bytes are copied, stopping at a NUL; byte 8 stays 0, so the result is always a
// terminated string.
void CopyIdentifier(char out[9], std::string_view id)
{
    std::memset(out, 0, 9);
    for (size_t i = 0; i < 8 && i < id.size() && id[i] != 0; ++i)
        out[i] = id[i];
}

// The eight identifier bytes as one word, for equality only (host byte order).
uint64_t IdentifierWord(const void* bytes)
{
    // memcpy reads the eight bytes whatever their alignment, without breaking aliasing rules.
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// A registered identifier, NUL-padded to eight bytes.
uint64_t IdentifierWord(std::string_view id)
{
    // "ABC" becomes A, B, C and five zeros, the same word that eight header bytes holding ABC and
    // NULs give.
    char padded[8] = {};
    for (size_t i = 0; i < 8 && i < id.size() && id[i] != 0; ++i)
        padded[i] = id[i];
    return IdentifierWord(static_cast<const void*>(padded));
}

std::string Printable(std::span<const uint8_t> id)
{
    std::string s;
    for (uint8_t c : id) {
        if (c == 0)
            break;
        // Bytes outside printable ASCII show as '?', so a damaged identifier still yields a
        // readable message.
        s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return s;
}

} // namespace

std::string ChildSizeFault(std::span<const uint8_t> header, size_t left, std::string_view parentName)
{
    // The size field sits at bytes 8 to 11 of the header, after the identifier.
    const int32_t size = ByteReader(header.subspan(8, 4)).I32();
    std::string name = Printable(header.first(8));
    if (!name.empty())
        name += ": ";
    // A size of 8, for example, gives "chunk size 8 is below 12".
    if (size < kChunkHeaderSize)
        return name + "chunk size " + std::to_string(size) + " is below 12";
    // With 40 bytes left, a size of 100 is reported together with the parent's name and the 40.
    if (static_cast<size_t>(size) > left)
        return name + "chunk size " + std::to_string(size) + " runs past the end of " + std::string(parentName) +
               " (" + std::to_string(left) + " bytes left)";
    return {};
}

// A missing character counts as NUL, so "ABC" and a view of "ABC\0" agree; only the first eight
// characters are ever compared.
bool SameIdentifier(std::string_view a, std::string_view b)
{
    for (size_t i = 0; i < 8; ++i) {
        char ca = i < a.size() ? a[i] : 0;
        char cb = i < b.size() ? b[i] : 0;
        if (ca != cb)
            return false;
        // Both strings end here together; bytes after a NUL are ignored.
        if (ca == 0)
            return true;
    }
    return true;
}

std::string_view ChunkBytes::Identifier() const
{
    size_t n = 0;
    // An identifier that fills all eight bytes has no NUL, and its view is then eight long.
    while (n < 8 && bytes[n] != 0)
        ++n;
    return {reinterpret_cast<const char*>(bytes.data()), n};
}

// ---------------------------------------------------------------------------

Chunk::Chunk(ParentChunk* parent, std::string_view identifier) : parent_(parent)
{
    CopyIdentifier(identifier_, identifier);
    // AppendChild sets parent_ and links the chunk at the end of the list, so children keep file
    // order.
    if (parent)
        parent->AppendChild(this);
}

Chunk::~Chunk()
{
    // Deleting any chunk thus removes it from its parent's list first.
    Unlink();
}

void Chunk::Unlink()
{
    if (!parent_)
        return;
    // The version moves so a RememberedChild of this parent searches again.
    ++parent_->childrenVersion_;
    // The head of the list has no previous link; the parent's firstChild_ takes its place.
    if (parent_->firstChild_ == this) {
        parent_->firstChild_ = next_;
        if (next_)
            next_->previous_ = nullptr;
    } else {
        if (previous_)
            previous_->next_ = next_;
        if (next_)
            next_->previous_ = previous_;
    }
    // The tail is checked separately, since a lone child is both head and tail.
    if (parent_->lastChild_ == this)
        parent_->lastChild_ = previous_;
    // Detached for good: a second Unlink (from the destructor) must not touch the list again.
    next_ = previous_ = nullptr;
    parent_ = nullptr;
}

Chunk* Chunk::GetRoot()
{
    Chunk* c = this;
    while (c->parent_)
        c = c->parent_;
    return c;
}

void Chunk::WriteHeader(ByteWriter& out) const
{
    // The size written is whatever size_ holds, so ComputeSize must have run on this chunk.
    out.Bytes(identifier_, 8);
    out.I32(size_);
}

void Chunk::ReportDamage(const ChunkBytes& at, const std::string& what)
{
    // The chunk is marked even outside a load; Fail records only the first error of the load.
    damaged_ = true;
    if (auto* load = ChunkLoadScope::Current())
        load->Fail(kChunkBadData, at.bytes.data(), Printable(at.bytes.first(8)) + ": " + what);
}

std::vector<uint8_t> Chunk::BuildBlock()
{
    std::vector<uint8_t> block;
    // ComputeSize stores size_ in every chunk below, which Serialize then writes into the headers.
    int32_t size = ComputeSize();
    if (size <= 0)
        return block;
    block.reserve(static_cast<size_t>(size));
    ByteWriter w(block);
    Serialize(w);
    // A subclass whose Serialize disagrees with its ComputeSize fails here in debug builds.
    assert(block.size() == static_cast<size_t>(size));
    return block;
}

std::vector<uint8_t> Chunk::BuildPartialBlock()
{
    std::vector<uint8_t> block;
    int32_t size = ComputePartialSize();
    if (size <= 0)
        return block;
    block.reserve(static_cast<size_t>(size));
    ByteWriter w(block);
    SerializePartial(w);
    return block;
}

bool Chunk::WriteToFile(std::FILE* file)
{
    auto block = BuildBlock();
    // An empty block is success only when the stored size is exactly 0, that is nothing was meant
    // to be written.
    if (block.empty())
        return size_ == 0;
    return std::fwrite(block.data(), 1, block.size(), file) == block.size();
}

// ---------------------------------------------------------------------------

namespace {
std::atomic<size_t> gArenaBlocks{0};
}

// While its arena cuts from it, a block's count holds a bias no set of deletes
// can reach; retiring the block takes off the bias less the chunks handed out,
// so the count is then the chunks still alive. The last delete frees it.
struct ChunkArena::Block {
    // Blocks are 64 KiB; chunks larger than a quarter of that go to the heap.
    static constexpr size_t kSize = size_t{64} << 10;
    static constexpr size_t kBias = size_t{1} << 62;
    std::atomic<size_t> live{kBias};

    Block() { gArenaBlocks.fetch_add(1, std::memory_order_relaxed); }
    ~Block() { gArenaBlocks.fetch_sub(1, std::memory_order_relaxed); }
    static size_t Start() { return RoundToTag(sizeof(Block)); }
    void Release(size_t count)
    {
        // fetch_sub returns the old count, so an old count equal to `count` means this release
        // brought it to zero. If three chunks were handed out and two were deleted first, the
        // count is bias - 2; retiring subtracts bias - 3, leaving 1, and the last delete frees the
        // block.
        if (live.fetch_sub(count, std::memory_order_acq_rel) == count) {
            // The block was built with placement new in raw memory, so it is destroyed and its raw
            // memory freed separately.
            this->~Block();
            ::operator delete(static_cast<void*>(this));
        }
    }
};

size_t ChunkArena::BlocksAlive()
{
    return gArenaBlocks.load(std::memory_order_relaxed);
}

ChunkArena::~ChunkArena()
{
    // An arena that goes away leaves its block alive until the last chunk cut from it is deleted.
    Retire();
}

void ChunkArena::Retire()
{
    // The bias less the chunks handed out is subtracted, so the count that remains is the number
    // of those chunks still alive.
    if (block_)
        block_->Release(Block::kBias - handedOut_);
    block_ = nullptr;
}

namespace {

// While a tree is torn down on this thread, deletes of chunks from one block
// are counted here and taken off the block's count once, not one atomic
// decrement each. The outermost teardown hands the rest back.
struct PendingRelease {
    ChunkArena::Block* block = nullptr;
    size_t count = 0;
    int teardowns = 0;
};
thread_local PendingRelease tPending;

} // namespace

void ChunkArena::ReleaseFromTeardown(Block* block)
{
    PendingRelease& pending = tPending;
    // Outside a teardown each delete is released at once.
    if (pending.teardowns == 0) {
        block->Release(1);
        return;
    }
    // A delete from another block flushes the count gathered for the previous one, so a run of
    // deletes from one block costs one atomic step.
    if (pending.block != block) {
        if (pending.block)
            pending.block->Release(pending.count);
        pending.block = block;
        pending.count = 0;
    }
    ++pending.count;
}

void ChunkArena::BeginTeardown()
{
    // Teardowns nest, since a child that is itself a parent tears down its own children inside its
    // parent's teardown.
    ++tPending.teardowns;
}

void ChunkArena::EndTeardown()
{
    PendingRelease& pending = tPending;
    // Only the outermost teardown hands back the count that is still pending.
    if (--pending.teardowns > 0 || !pending.block)
        return;
    Block* block = std::exchange(pending.block, nullptr);
    block->Release(std::exchange(pending.count, 0));
}

void* ChunkArena::Allocate(size_t size)
{
    // Each chunk takes a tag word plus its size rounded to the tag size, which keeps the next
    // chunk aligned.
    const size_t need = kChunkTagSize + RoundToTag(size);
    // A null result sends the caller to the heap.
    if (!kArenaOn || need > Block::kSize / 4)
        return nullptr;
    // The unused end of a full block is left unused; the block is retired and a fresh one started.
    if (!block_ || used_ + need > Block::kSize) {
        Retire();
        block_ = new (::operator new(Block::kSize)) Block;
        used_ = Block::Start();
        handedOut_ = 0;
    }
    auto* at = reinterpret_cast<uint8_t*>(block_) + used_;
    used_ += need;
    ++handedOut_;
    *reinterpret_cast<Block**>(at) = block_;
    return at + kChunkTagSize;
}

void* Chunk::operator new(size_t size)
{
    // Only chunks built while a load is current on this thread come from an arena.
    if (ChunkLoadScope* load = tCurrentLoad)
        if (void* block = load->arena_.Allocate(size))
            return block;
    // A heap chunk's tag is null, which tells operator delete to free it directly.
    auto* at = static_cast<uint8_t*>(::operator new(kChunkTagSize + size));
    *reinterpret_cast<ChunkArena::Block**>(at) = nullptr;
    return at + kChunkTagSize;
}

void Chunk::operator delete(void* block) noexcept
{
    if (!block)
        return;
    auto* at = static_cast<uint8_t*>(block) - kChunkTagSize;
    // The tag decides the route: an arena block is released by count, a heap chunk is freed.
    if (auto* arenaBlock = *reinterpret_cast<ChunkArena::Block**>(at))
        ChunkArena::ReleaseFromTeardown(arenaBlock);
    else
        ::operator delete(static_cast<void*>(at));
}

// ---------------------------------------------------------------------------

ParentChunk::ParentChunk(ParentChunk* parent, std::string_view identifier) : Chunk(parent, identifier) {}

ParentChunk::ParentChunk(ParentChunk* parent, const ChunkBytes& bytes) : Chunk(parent, bytes.Identifier())
{
    ReadChildren(bytes.Payload());
}

ParentChunk::~ParentChunk()
{
    DeleteChildren();
}

void ParentChunk::DeleteChildren()
{
    // The teardown brackets the deletes so that releases to arena blocks are counted together.
    ChunkArena::BeginTeardown();
    // Each delete unlinks its chunk, which moves firstChild_ on; the loop ends when the list is
    // empty.
    while (firstChild_)
        delete firstChild_; // each child unlinks itself
    ChunkArena::EndTeardown();
}

void ParentChunk::AppendChild(Chunk* child)
{
    ++childrenVersion_;
    child->parent_ = this;
    child->next_ = nullptr;
    child->previous_ = lastChild_;
    if (lastChild_)
        lastChild_->next_ = child;
    else
        firstChild_ = child;
    lastChild_ = child;
}

int32_t ParentChunk::SumSizes(int32_t (Chunk::*childSize)())
{
    // Each child's size comes from the same function through childSize, which also stores it in
    // that child's size_.
    int64_t size = kChunkHeaderSize;
    for (Chunk* c = firstChild_; c; c = c->next_)
        size += (c->*childSize)();
    size_ = static_cast<int32_t>(size);
    return size_;
}

int32_t ParentChunk::ComputeSize()
{
    return SumSizes(&Chunk::ComputeSize);
}

void ParentChunk::Serialize(ByteWriter& out)
{
    // Children are written in list order after this header.
    WriteHeader(out);
    for (Chunk* c = firstChild_; c; c = c->next_) {
        size_t before = out.Position();
        c->Serialize(out);
        assert(out.Position() - before == static_cast<size_t>(c->size_));
        (void)before;
    }
}

// Only the header is built here, with the stored size_; each child writes itself, so the file is
// never held in one buffer.
bool ParentChunk::WriteToFile(std::FILE* file)
{
    std::vector<uint8_t> header;
    ByteWriter w(header);
    WriteHeader(w);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
        return false;
    for (Chunk* c = firstChild_; c; c = c->next_)
        if (!c->WriteToFile(file))
            return false;
    return true;
}

int32_t ParentChunk::ComputePartialSize()
{
    return SumSizes(&Chunk::ComputePartialSize);
}

void ParentChunk::SerializePartial(ByteWriter& out)
{
    WriteHeader(out);
    for (Chunk* c = firstChild_; c; c = c->next_)
        c->SerializePartial(out);
}

void ParentChunk::BeforeSave()
{
    for (Chunk* c = firstChild_; c; c = c->next_)
        c->BeforeSave();
}

void ParentChunk::AfterLoad()
{
    // A child's AfterLoad may delete that child (a record that fails to assemble).
    for (Chunk* c = firstChild_; c;) {
        // The next link is taken before AfterLoad, which may delete c and unlink it.
        Chunk* next = c->next_;
        c->AfterLoad();
        c = next;
    }
}

Chunk* ParentChunk::FindChild(std::string_view identifier) const
{
    // The first match in list order is returned.
    for (Chunk* c = firstChild_; c; c = c->next_)
        if (c->Is(identifier))
            return c;
    return nullptr;
}

Chunk* ParentChunk::FindChild(const char* identifier) const
{
    for (Chunk* c = firstChild_; c; c = c->next_)
        if (c->Is(identifier))
            return c;
    return nullptr;
}

void ParentChunk::FindChildren(std::string_view identifier, std::vector<Chunk*>& list) const
{
    // The list is cleared first, so it holds only this search's results.
    list.clear();
    for (Chunk* c = firstChild_; c; c = c->next_)
        if (c->Is(identifier))
            list.push_back(c);
}

int ParentChunk::CountChildren(std::string_view identifier) const
{
    int n = 0;
    for (Chunk* c = firstChild_; c; c = c->next_)
        if (c->Is(identifier))
            ++n;
    return n;
}

void ParentChunk::Children(std::vector<Chunk*>& list) const
{
    list.clear();
    for (Chunk* c = firstChild_; c; c = c->next_)
        list.push_back(c);
}

Chunk* ParentChunk::CreateChild(const ChunkBytes& child)
{
    // The header bytes and this chunk's identifier choose the builder. A builder that drops a
    // damaged chunk returns null, and nothing is added.
    if (ChunkBuilder builder = ChunkRegistry::Instance().Find(child.bytes.data(), identifier_))
        return builder(this, child);
    // Identifiers without a builder keep their bytes as they are, and they are written back
    // unchanged.
    return new UnregisteredChunk(this, child);
}

void ParentChunk::ReadChildren(std::span<const uint8_t> payload)
{
    // A load in progress keeps its scope, so errors, depth and the arena are shared by the whole
    // tree.
    if (ChunkLoadScope* load = ChunkLoadScope::Current()) {
        ReadChildrenIn(load, payload);
        return;
    }
    // Reading outside a file load (a clone, a copy built from a block) reports into this chunk.
    // The scope is built only here: zeroing it on every call cost the load's walk.
    ChunkLoadScope local(this, std::string(), payload);
    ReadChildrenIn(&local, payload);
}

void ParentChunk::ReadChildrenIn(ChunkLoadScope* load, std::span<const uint8_t> payload)
{
    // Child parents read their own children inside their constructors, so depth rises once for
    // each level of nesting; it is decremented again before any return.
    if (++load->depth_ > kMaxChunkDepth) {
        load->Fail(kChunkBadData, payload.data(),
                   std::string(identifier_) + ": chunks nested deeper than " + std::to_string(kMaxChunkDepth));
        --load->depth_;
        return;
    }
    size_t p = 0;
    // A failure anywhere in the load stops every walk still in progress.
    while (p < payload.size() && !load->Failed()) {
        const uint8_t* at = payload.data() + p;
        size_t left = payload.size() - p;
        // Fewer than 12 bytes cannot hold a header.
        if (left < static_cast<size_t>(kChunkHeaderSize)) {
            load->Fail(kChunkBadData, at, std::string(identifier_) + ": " + std::to_string(left) +
                                              " bytes left over after the last child chunk");
            break;
        }
        ByteReader r(payload.subspan(p + 8, 4));
        int32_t size = r.I32();
        // With 30 bytes left, for example, a child claiming 40 bytes fails here before anything is
        // built.
        if (size < kChunkHeaderSize || static_cast<size_t>(size) > left) {
            load->Fail(kChunkBadData, at,
                       ChildSizeFault(payload.subspan(p, kChunkHeaderSize), left,
                                      parent_ || !std::string_view(identifier_).empty() ? identifier_ : "its parent"));
            break;
        }
        // The child attaches itself to this parent in its constructor, so the returned pointer is
        // not needed.
        CreateChild(ChunkBytes{payload.subspan(p, static_cast<size_t>(size))});
        p += static_cast<size_t>(size);
    }
    --load->depth_;
}

// ---------------------------------------------------------------------------

UnregisteredChunk::UnregisteredChunk(ParentChunk* parent, const ChunkBytes& bytes) : Chunk(parent, bytes.Identifier())
{
    // Keep the identifier bytes exactly, even past a NUL.
    std::memcpy(identifier_, bytes.bytes.data(), 8);
    // Only payloads of at least kHeldPayloadBytes that lie inside the load's held image refer to
    // it; HolderOf returns none for anything else.
    if (ChunkLoadScope* load = ChunkLoadScope::Current(); load && bytes.Payload().size() >= kHeldPayloadBytes)
        held_ = load->HolderOf(bytes.Payload());
    if (held_) {
        payload_ = bytes.Payload();
    } else {
        own_.assign(bytes.Payload().begin(), bytes.Payload().end());
        payload_ = own_;
    }
}

UnregisteredChunk::UnregisteredChunk(ParentChunk* parent, std::string_view identifier,
                                     std::span<const uint8_t> payload)
    : Chunk(parent, identifier), own_(payload.begin(), payload.end()), payload_(own_)
{
}

int32_t UnregisteredChunk::ComputeSize()
{
    // The payload plus the 12-byte header.
    size_ = static_cast<int32_t>(payload_.size()) + kChunkHeaderSize;
    return size_;
}

void UnregisteredChunk::Serialize(ByteWriter& out)
{
    WriteHeader(out);
    out.Bytes(payload_);
}

// ---------------------------------------------------------------------------

int32_t DataChunk::ComputeSize()
{
    // The header, the record and any bytes read past the record, written back as they came.
    size_ = static_cast<int32_t>(kChunkHeaderSize + PayloadSize() + tail_.size());
    return size_;
}

void DataChunk::Serialize(ByteWriter& out)
{
    WriteHeader(out);
    size_t before = out.Position();
    WritePayload(out);
    assert(out.Position() - before == PayloadSize());
    (void)before;
    out.Bytes(tail_);
}

bool DataChunk::FinishRead(ByteReader& r, const ChunkBytes& bytes)
{
    // A failed reader means the record ran past the payload.
    if (!r.Ok()) {
        ReportDamage(bytes, "payload of " + std::to_string(bytes.Payload().size()) +
                                " bytes is too short for its record");
        return false;
    }
    // Whatever follows the record becomes the tail.
    auto rest = r.Take(r.Remaining());
    tail_.assign(rest.begin(), rest.end());
    return true;
}

bool DataChunk::CheckCount(ByteReader& r, int64_t count, size_t recordSize, const ChunkBytes& bytes)
{
    const size_t left = r.Remaining();
    // Dividing the bytes left avoids multiplying the count, which could overflow; with 100 bytes
    // left and 12-byte records, 8 fit and 9 fail.
    if (count >= 0 && static_cast<uint64_t>(count) <= left / recordSize)
        return true;
    // A reader that has already failed has had its fault reported, so only the first is named.
    if (r.Ok())
        ReportDamage(bytes, count < 0 ? "count " + std::to_string(count) + " is negative"
                                      : "count " + std::to_string(count) + " of " + std::to_string(recordSize) +
                                            "-byte records does not fit the " + std::to_string(left) +
                                            " bytes left of its payload");
    r.Fail();
    return false;
}

// ---------------------------------------------------------------------------

ChunkRegistry& ChunkRegistry::Instance()
{
    // A function-local static is built on first use, whatever order registrations run in.
    static ChunkRegistry registry;
    return registry;
}

uint32_t ChunkRegistry::Bucket(const uint8_t identifier[8])
{
    auto word = [&](int at) {
        // The bytes are read as little-endian words whatever the host, so the bucket of an
        // identifier does not depend on the machine.
        return static_cast<uint32_t>(identifier[at]) | static_cast<uint32_t>(identifier[at + 1]) << 8 |
               static_cast<uint32_t>(identifier[at + 2]) << 16 | static_cast<uint32_t>(identifier[at + 3]) << 24;
    };
    uint32_t k = word(0) + word(4);
    // The mask keeps 6 bits, one of the 64 buckets.
    return (k ^ k >> 4 ^ k >> 9 ^ k >> 15 ^ k >> 22) & 63;
}

int ChunkRegistry::Register(std::string_view identifier, std::string_view parentIdentifier, ChunkBuilder builder)
{
    // An empty parent identifier becomes word 0, which Find treats as any parent.
    Entry e{IdentifierWord(identifier), IdentifierWord(parentIdentifier), builder};
    uint8_t bytes[8];
    // The bucket is taken from the same padded bytes that a header read from a file gives.
    std::memcpy(bytes, &e.identifier, 8);
    buckets_[Bucket(bytes)].push_back(e);
    return ++count_;
}

ChunkBuilder ChunkRegistry::Find(const uint8_t identifier[8], const char* parentIdentifier) const
{
    const uint64_t id = IdentifierWord(static_cast<const void*>(identifier));
    // Eight bytes are read from the parent's identifier, which is a 9-byte array.
    const uint64_t parent = IdentifierWord(static_cast<const void*>(parentIdentifier));
    const auto& bucket = buckets_[Bucket(identifier)];
    // Newest first, so a later registration of the same pair wins.
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
        if (it->identifier == id && (it->parent == 0 || parent == 0 || it->parent == parent))
            return it->builder;
    return nullptr;
}

// ---------------------------------------------------------------------------

ChunkLoadScope::ChunkLoadScope(Chunk* root, std::string fileName, std::span<const uint8_t> image,
                               std::shared_ptr<const void> holder)
    : root_(root), fileName_(std::move(fileName)), image_(image), holder_(std::move(holder)), previous_(tCurrentLoad)
{
    // This scope becomes current and stays so until it is destroyed; scopes must end in reverse
    // order.
    tCurrentLoad = this;
}

ChunkLoadScope::~ChunkLoadScope()
{
    tCurrentLoad = previous_;
}

ChunkLoadScope* ChunkLoadScope::Current()
{
    return tCurrentLoad;
}

std::shared_ptr<const void> ChunkLoadScope::HolderOf(std::span<const uint8_t> bytes) const
{
    // Compared as addresses: bytes from elsewhere (a block built during the load) are not the image's.
    const auto first = reinterpret_cast<uintptr_t>(image_.data());
    const auto at = reinterpret_cast<uintptr_t>(bytes.data());
    // The bytes must start and end inside the image; the comparisons are arranged so none of them
    // can overflow.
    if (!holder_ || at < first || at - first > image_.size() || bytes.size() > image_.size() - (at - first))
        return {};
    return holder_;
}

void ChunkLoadScope::Fail(int32_t code, const uint8_t* where, const std::string& what)
{
    // Without a root nothing is recorded, and once an error is set later ones are ignored.
    if (!root_ || root_->ErrorCode() != kChunkOk)
        return;
    root_->SetErrorCode(code);
    char offset[48] = "";
    // An offset is given only for a pointer that lies inside the image.
    if (where && where >= image_.data() && where <= image_.data() + image_.size())
        std::snprintf(offset, sizeof offset, "offset %" PRIuPTR ": ",
                      static_cast<uintptr_t>(where - image_.data()));
    message_ = (fileName_.empty() ? std::string() : fileName_ + ": ") + offset + what;
}

// ---------------------------------------------------------------------------

void ScanFileForChunks(std::vector<long>& offsets, std::FILE* file, std::string_view identifier)
{
    offsets.clear();
    // The position where the scan begins must be the parent's header; it is restored before that
    // header is read.
    long base = std::ftell(file);
    if (base < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return;
    long fileSize = std::ftell(file);
    std::fseek(file, base, SEEK_SET);
    uint8_t header[12];
    if (std::fread(header, 1, 12, file) != 12)
        return;
    ByteReader hr({header, 12});
    hr.Skip(8);
    int64_t total = hr.I32();
    // A parent that would run past the end of the file yields no offsets.
    if (total < kChunkHeaderSize || base + total > fileSize)
        return;
    long end = base + static_cast<long>(total);
    long q = base + kChunkHeaderSize;
    // Only a whole 12-byte header can be read as a child.
    while (q + kChunkHeaderSize <= end) {
        if (std::fseek(file, q, SEEK_SET) != 0 || std::fread(header, 1, 12, file) != 12)
            break;
        ByteReader r({header, 12});
        r.Skip(8);
        int32_t size = r.I32();
        // A size below 12 would stall or walk backwards; end the scan there.
        if (size < kChunkHeaderSize || size > end - q)
            break;
        if (SameIdentifier({reinterpret_cast<const char*>(header), 8}, identifier))
            offsets.push_back(q);
        // Each child is skipped by its size, so nothing inside it is read.
        q += size;
    }
    // The file is left where the scan stopped, the parent's end when every child could be read.
    std::fseek(file, q, SEEK_SET);
}

} // namespace trevok
