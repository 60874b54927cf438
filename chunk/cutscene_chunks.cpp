/*
 * Reads, holds and writes the cut-scene chunk tree: a cut-scene holds users, and each user holds
 * data, a hierarchy name, sound settings, positions and tracks, while each track holds a name,
 * points, a field of view and event lists. Most leaf chunks derive from CutsceneRecordChunk, which
 * reads the words before a name, then the name, then the words after it, and writes them back in
 * that same order, so PayloadSize must agree with WritePayload. An event chunk reads a count of
 * variable-size records, and ReadEvent turns each one into a typed event or keeps its bytes raw.
 * The builder constructors add default children, and RegisterCutsceneChunks maps each identifier
 * to its builder.
 */
#include "chunk/cutscene_chunks.h"

#include "chunk/md5.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace trevok {
namespace {

// The longest layout among the event types; counts from a file are checked
// against the shortest record, the header alone.
constexpr size_t kLongestWordsEvent = 7;

// The layout of one words event: its type, the number of words after the header, and their
// defaults. Only the first count entries of words are used.
struct WordsEventDefaults {
    int32_t type;
    size_t count;
    int32_t words[kLongestWordsEvent];
};

// The bit pattern of 90.0f held as a word, because record words keep floats bit for bit. It is the
// default for type 9 and for the field of view.
constexpr int32_t kFloat90 = std::bit_cast<int32_t>(90.0f);

// Types 5 and 10 are absent because their own classes handle them. For example, type 2 has 7
// words, so its body is 28 bytes and its whole record is 52.
constexpr WordsEventDefaults kWordsEvents[] = {
    {1, 5, {0, 0, -1, 0, 0}},
    {2, 7, {0, 0, 0, -1, 0, 0, 0}},
    {3, 4, {0, -1, 0, 0}},
    {4, 5, {0, 0, 0, 0, 0}},
    {6, 4, {0, -1, 0, 0}},
    {7, 3, {0, 0, 0}},
    {8, 7, {0, 0, 0, -1, 0, 0, 0}},
    {9, 4, {kFloat90, 0, 0, 0}},
};

// Linear search. It returns nullptr for types 5, 10 and any unknown type, which WordCount turns
// into 0.
const WordsEventDefaults* WordsEventOf(int32_t type)
{
    for (const auto& d : kWordsEvents)
        if (d.type == type)
            return &d;
    return nullptr;
}

// The children of one class, in file order.
template <class T>
void ChildrenOf(const ParentChunk& parent, std::vector<T*>& list)
{
    // The list is cleared first, so it holds only this parent's matches. Children are chosen by
    // class through dynamic_cast, not by identifier.
    list.clear();
    for (Chunk* c = parent.FirstChild(); c; c = c->Next())
        if (auto* t = dynamic_cast<T*>(c))
            list.push_back(t);
}

// Builds the record a stored event describes. A known type whose stored size
// is not its layout's is kept raw, so no byte of it is lost.
std::unique_ptr<CutsceneEvent> ReadEvent(int32_t type, std::span<const uint8_t> body)
{
    ByteReader r(body);
    // A type 3 body of 16 bytes gives four words, while a 20-byte body for type 3 fails this test
    // and is kept raw further down.
    if (const WordsEventDefaults* d = WordsEventOf(type); d && body.size() == 4 * d->count) {
        auto e = std::make_unique<CutsceneWordsEvent>(type);
        // The constructor has already sized words_ to count, so this loop consumes exactly the
        // whole body.
        for (int32_t& w : e->words_)
            w = r.I32();
        return e;
    }
    // The name and its ten words are accepted only if the reader is still OK and the body is used
    // up exactly. Otherwise the partly filled event is discarded and the bytes fall through to the
    // raw case.
    if (type == CutsceneNamedEvent::kType) {
        auto e = std::make_unique<CutsceneNamedEvent>();
        e->name_ = r.PaddedString();
        for (int32_t& w : e->words_)
            w = r.I32();
        if (r.Ok() && r.Remaining() == 0)
            return e;
    }
    // 16 bytes are one float and three words. The float is kept as an integer, cut toward zero per
    // the header, so a stored 2.7 is written back as 2.0. The default 3000 that the constructor
    // puts in words_[0] is overwritten here.
    if (type == CutsceneRoundedEvent::kType && body.size() == 16) {
        auto e = std::make_unique<CutsceneRoundedEvent>();
        e->rounded_ = TruncateToInt32(r.F32());
        for (int32_t& w : e->words_)
            w = r.I32();
        return e;
    }
    // This catches unknown types and size mismatches, keeping every body byte after the 24-byte
    // header.
    auto e = std::make_unique<CutsceneRawEvent>(type);
    e->bytes_.assign(body.begin(), body.end());
    return e;
}

} // namespace

// ---------------------------------------------------------------------------

CutsceneRecordChunk::CutsceneRecordChunk(ParentChunk* parent, const ChunkBytes& bytes, CutsceneRecordLayout layout)
    : DataChunk(parent, bytes.Identifier()), layout_(layout)
{
    // words_ is sized before reading, so it always holds before + after entries whatever the
    // payload contains.
    ByteReader r(bytes.Payload());
    words_.resize(layout.before + layout.after);
    for (size_t i = 0; i < layout.before; ++i)
        words_[i] = r.I32();
    if (layout.named)
        name_ = r.PaddedString();
    for (size_t i = layout.before; i < words_.size(); ++i)
        words_[i] = r.I32();
    FinishRead(r, bytes);
}

// The resize pads short lists with zeros and cuts long ones to fit the layout. For example, the
// user data default {-1, -1} with 12 words gains ten zeros.
CutsceneRecordChunk::CutsceneRecordChunk(ParentChunk* parent, const char* identifier, CutsceneRecordLayout layout,
                                         std::vector<int32_t> words, std::string name)
    : DataChunk(parent, identifier), words_(std::move(words)), name_(std::move(name)), layout_(layout)
{
    words_.resize(layout.before + layout.after);
}

float CutsceneRecordChunk::FloatWord(size_t i) const
{
    // Reinterprets the bits. Word gives 0 for an index out of range, so this gives 0.0f there.
    return std::bit_cast<float>(Word(i));
}

size_t CutsceneRecordChunk::PayloadSize() const
{
    // This must match WritePayload: 4 bytes per word, plus the padded name only when the layout is
    // named. CutsceneDataChunk, for example, is 28 bytes plus its padded name.
    return 4 * words_.size() + (layout_.named ? ByteReader::PaddedLength(name_.size()) : 0);
}

void CutsceneRecordChunk::WritePayload(ByteWriter& out) const
{
    // Same order as the reading constructor: the words before, the name, then the words after.
    for (size_t i = 0; i < layout_.before; ++i)
        out.I32(words_[i]);
    if (layout_.named)
        out.PaddedString(name_);
    for (size_t i = layout_.before; i < words_.size(); ++i)
        out.I32(words_[i]);
}

CutsceneDataChunk::CutsceneDataChunk(ParentChunk* parent)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneData, kLayout, {})
{
}

// a, b and c fill words 0 to 2, d and e (words 3 and 4) stay 0, and f and g (words 5 and 6) come
// from the digest below.
CutsceneDataChunk::CutsceneDataChunk(ParentChunk* parent, std::string name, int32_t a, int32_t b, int32_t c)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneData, kLayout, {a, b, c, 0, 0, 0, 0}, std::move(name))
{
    // Reads the digest's first 8 bytes as two 32-bit words, in the byte order ByteReader uses for
    // I32.
    const Md5Value digest = Md5::Digest("Cutscene:" + name_);
    ByteReader r(digest);
    words_[5] = r.I32();
    words_[6] = r.I32();
}

CutsceneUserDataChunk::CutsceneUserDataChunk(ParentChunk* parent)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneUserData, kLayout, {-1, -1})
{
}

CutsceneUserHierarchyChunk::CutsceneUserHierarchyChunk(ParentChunk* parent, std::string name)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneUserHierarchy, kLayout, {}, std::move(name))
{
}

// Default sound settings: 10000, 20000, 127, then three zeros.
CutsceneUserSoundChunk::CutsceneUserSoundChunk(ParentChunk* parent)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneUserSound, kLayout, {10000, 20000, 127, 0, 0, 0})
{
}

CutsceneTrackNameChunk::CutsceneTrackNameChunk(ParentChunk* parent, std::string name)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneTrackName, kLayout, {}, std::move(name))
{
}

// A 90-degree field of view as float bits, followed by two zero words.
CutsceneFovChunk::CutsceneFovChunk(ParentChunk* parent)
    : CutsceneRecordChunk(parent, chunk_id::kCutsceneFov, kLayout, {kFloat90, 0, 0})
{
}

// ---------------------------------------------------------------------------

CutsceneUserPositionsChunk::CutsceneUserPositionsChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    const int32_t n = r.I32();
    // Records are read only when CheckCount accepts n at 36 bytes each. Otherwise records_ stays
    // empty and reading moves on to the three trailing words.
    if (CheckCount(r, n, 4 * kRecordWords, bytes)) {
        records_.resize(size_t(n));
        for (auto& rec : records_)
            for (int32_t& w : rec)
                w = r.I32();
    }
    for (int32_t& w : trailing_)
        w = r.I32();
    FinishRead(r, bytes);
}

CutsceneUserPositionsChunk::CutsceneUserPositionsChunk(ParentChunk* parent)
    : DataChunk(parent, chunk_id::kCutsceneUserPositions)
{
}

void CutsceneUserPositionsChunk::WritePayload(ByteWriter& out) const
{
    // The count comes from records_.size(), so PayloadSize is 4 + 36n + 12. Two records give 88
    // bytes.
    out.I32(int32_t(records_.size()));
    for (const auto& rec : records_)
        for (int32_t w : rec)
            out.I32(w);
    for (int32_t w : trailing_)
        out.I32(w);
}

CutscenePointsChunk::CutscenePointsChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    const int32_t n = r.I32();
    // Each point is four words, or 16 bytes.
    if (CheckCount(r, n, 16, bytes)) {
        points_.resize(size_t(n));
        for (auto& p : points_)
            for (int32_t& w : p)
                w = r.I32();
    }
    for (int32_t& w : trailing_)
        w = r.I32();
    FinishRead(r, bytes);
}

CutscenePointsChunk::CutscenePointsChunk(ParentChunk* parent) : DataChunk(parent, chunk_id::kCutscenePoints) {}

void CutscenePointsChunk::WritePayload(ByteWriter& out) const
{
    // Three points give 4 + 48 + 48 = 100 bytes, which matches PayloadSize.
    out.I32(int32_t(points_.size()));
    for (const auto& p : points_)
        for (int32_t w : p)
            out.I32(w);
    for (int32_t w : trailing_)
        out.I32(w);
}

// ---------------------------------------------------------------------------

void CutsceneEvent::Write(ByteWriter& out) const
{
    // Six header words, 24 bytes in all, which is kCutsceneEventHeaderSize. The size field is
    // taken from Size() at write time, so edits to names or words stay consistent.
    out.I32(type_);
    out.I32(int32_t(Size()));
    out.I32(time_);
    out.I32(value_);
    out.I32(secondTime_);
    out.I32(secondValue_);
}

CutsceneWordsEvent::CutsceneWordsEvent(int32_t type) : CutsceneEvent(type)
{
    // A type missing from the table leaves words_ empty, so Size() is just the 24-byte header.
    if (const WordsEventDefaults* d = WordsEventOf(type))
        words_.assign(d->words, d->words + d->count);
}

size_t CutsceneWordsEvent::WordCount(int32_t type)
{
    const WordsEventDefaults* d = WordsEventOf(type);
    return d ? d->count : 0;
}

void CutsceneWordsEvent::Write(ByteWriter& out) const
{
    CutsceneEvent::Write(out);
    for (int32_t w : words_)
        out.I32(w);
}

float CutsceneWordsEvent::FloatWord(size_t i) const
{
    // An index out of range gives 0.0f instead of failing.
    return i < words_.size() ? std::bit_cast<float>(words_[i]) : 0.0f;
}

size_t CutsceneNamedEvent::Size() const
{
    // The header, the padded name, and ten words (40 bytes).
    return kCutsceneEventHeaderSize + ByteReader::PaddedLength(name_.size()) + 4 * kWords;
}

void CutsceneNamedEvent::Write(ByteWriter& out) const
{
    CutsceneEvent::Write(out);
    out.PaddedString(name_);
    for (int32_t w : words_)
        out.I32(w);
}

CutsceneRoundedEvent::CutsceneRoundedEvent() : CutsceneEvent(kType)
{
    // Default for the first of the three trailing words.
    words_[0] = 3000;
}

void CutsceneRoundedEvent::Write(ByteWriter& out) const
{
    CutsceneEvent::Write(out);
    // The integer goes back out as a float, so the file holds a whole-number float.
    out.F32(float(rounded_));
    for (int32_t w : words_)
        out.I32(w);
}

void CutsceneRawEvent::Write(ByteWriter& out) const
{
    CutsceneEvent::Write(out);
    // Written unchanged. Size() is 24 plus bytes_.size(), so the stored size survives a round
    // trip.
    out.Bytes(bytes_);
}

CutsceneEventChunk::CutsceneEventChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    // Three words, the name, then a count that CheckCount tests at 24 bytes per event, the
    // smallest possible record.
    for (int32_t& w : words_)
        w = r.I32();
    name_ = r.PaddedString();
    const int32_t count = r.I32();
    if (!CheckCount(r, count, kCutsceneEventHeaderSize, bytes))
        return;
    for (int32_t i = 0; i < count; ++i) {
        // Kept only for the damage message.
        const size_t at = r.Position();
        const int32_t type = r.I32();
        const int32_t size = r.I32();
        // Each record advances by its own stored size, once that size is known
        // to cover its header and to stay inside the chunk.
        if (!r.Ok() || size < int32_t(kCutsceneEventHeaderSize) || size_t(size) - 8 > r.Remaining()) {
            // Reading stops at the first bad record. Events read before it stay in events_.
            ReportDamage(bytes, "event " + std::to_string(i) + " at payload offset " + std::to_string(at) +
                                    " has a bad size " + std::to_string(size));
            return;
        }
        // The type and size words are already consumed, which is why the check uses size - 8. A
        // size of 40 leaves 16 body bytes after these four words.
        const int32_t time = r.I32(), value = r.I32(), secondTime = r.I32(), secondValue = r.I32();
        // Take hands over exactly this record's body and moves the reader past it.
        std::unique_ptr<CutsceneEvent> e = ReadEvent(type, r.Take(size_t(size) - kCutsceneEventHeaderSize));
        // ReadEvent sees only the type and body, so the header values are filled in here.
        e->time_ = time;
        e->value_ = value;
        e->secondTime_ = secondTime;
        e->secondValue_ = secondValue;
        events_.push_back(std::move(e));
    }
    FinishRead(r, bytes);
}

CutsceneEventChunk::CutsceneEventChunk(ParentChunk* parent, std::string name)
    : DataChunk(parent, chunk_id::kCutsceneEvents), name_(std::move(name))
{
}

float CutsceneEventChunk::StartTime() const
{
    // The first of the three words, read as a float.
    return std::bit_cast<float>(words_[0]);
}

size_t CutsceneEventChunk::PayloadSize() const
{
    // 12 bytes for the three words, the padded name, and 4 for the count. Each event's Size() then
    // adds its own header.
    size_t size = 12 + ByteReader::PaddedLength(name_.size()) + 4;
    for (const auto& e : events_)
        size += e->Size();
    return size;
}

void CutsceneEventChunk::WritePayload(ByteWriter& out) const
{
    for (int32_t w : words_)
        out.I32(w);
    out.PaddedString(name_);
    // The count comes from events_, matching the loop below.
    out.I32(int32_t(events_.size()));
    for (const auto& e : events_)
        e->Write(out);
}

// ---------------------------------------------------------------------------

CutsceneTrackChunk::CutsceneTrackChunk(ParentChunk* parent, std::string name)
    : ParentChunk(parent, chunk_id::kCutsceneTrack)
{
    // The name child is created with this as its parent. The returned pointer is not kept.
    new CutsceneTrackNameChunk(this, std::move(name));
}

CutscenePointsChunk* CutsceneTrackChunk::GetPoints() const
{
    // Looked up by identifier. The result is null when there is no such child.
    return FindChildAs<CutscenePointsChunk>(chunk_id::kCutscenePoints);
}

CutsceneFovChunk* CutsceneTrackChunk::GetFieldOfView() const
{
    return FindChildAs<CutsceneFovChunk>(chunk_id::kCutsceneFov);
}

const std::string* CutsceneTrackChunk::GetName() const
{
    auto* n = FindChildAs<CutsceneTrackNameChunk>(chunk_id::kCutsceneTrackName);
    // Points into the child's name, so it is valid only while that child exists.
    return n ? &n->name_ : nullptr;
}

void CutsceneTrackChunk::GetEvents(std::vector<CutsceneEventChunk*>& list) const
{
    ChildrenOf(*this, list);
}

CutsceneUserChunk::CutsceneUserChunk(ParentChunk* parent) : ParentChunk(parent, chunk_id::kCutsceneUser)
{
    // A new user starts with a default data child holding -1, -1 and ten zeros.
    new CutsceneUserDataChunk(this);
}

CutsceneUserDataChunk* CutsceneUserChunk::GetData() const
{
    return FindChildAs<CutsceneUserDataChunk>(chunk_id::kCutsceneUserData);
}

const std::string* CutsceneUserChunk::GetHierarchyName() const
{
    auto* h = FindChildAs<CutsceneUserHierarchyChunk>(chunk_id::kCutsceneUserHierarchy);
    return h ? &h->name_ : nullptr;
}

CutsceneUserSoundChunk* CutsceneUserChunk::GetSoundProperties() const
{
    return FindChildAs<CutsceneUserSoundChunk>(chunk_id::kCutsceneUserSound);
}

CutsceneUserPositionsChunk* CutsceneUserChunk::GetPositions() const
{
    return FindChildAs<CutsceneUserPositionsChunk>(chunk_id::kCutsceneUserPositions);
}

void CutsceneUserChunk::GetTracks(std::vector<CutsceneTrackChunk*>& list) const
{
    ChildrenOf(*this, list);
}

CutsceneChunk::CutsceneChunk(ParentChunk* parent, std::string name, int32_t a, int32_t b, int32_t c)
    : ParentChunk(parent, chunk_id::kCutscene)
{
    // The data child also derives its digest words from the name.
    new CutsceneDataChunk(this, std::move(name), a, b, c);
}

CutsceneDataChunk* CutsceneChunk::GetData() const
{
    return FindChildAs<CutsceneDataChunk>(chunk_id::kCutsceneData);
}

void CutsceneChunk::GetUsers(std::vector<CutsceneUserChunk*>& list) const
{
    ChildrenOf(*this, list);
}

void RegisterCutsceneChunks()
{
    // Each identifier is registered with an empty second argument and the builder for its class.
    auto& reg = ChunkRegistry::Instance();
    reg.Register(chunk_id::kCutscene, "", BuildChunk<CutsceneChunk>);
    reg.Register(chunk_id::kCutsceneData, "", BuildChunk<CutsceneDataChunk>);
    reg.Register(chunk_id::kCutsceneUser, "", BuildChunk<CutsceneUserChunk>);
    reg.Register(chunk_id::kCutsceneUserData, "", BuildChunk<CutsceneUserDataChunk>);
    reg.Register(chunk_id::kCutsceneUserHierarchy, "", BuildChunk<CutsceneUserHierarchyChunk>);
    reg.Register(chunk_id::kCutsceneUserSound, "", BuildChunk<CutsceneUserSoundChunk>);
    reg.Register(chunk_id::kCutsceneUserPositions, "", BuildChunk<CutsceneUserPositionsChunk>);
    reg.Register(chunk_id::kCutsceneTrack, "", BuildChunk<CutsceneTrackChunk>);
    reg.Register(chunk_id::kCutsceneTrackName, "", BuildChunk<CutsceneTrackNameChunk>);
    reg.Register(chunk_id::kCutscenePoints, "", BuildChunk<CutscenePointsChunk>);
    reg.Register(chunk_id::kCutsceneFov, "", BuildChunk<CutsceneFovChunk>);
    reg.Register(chunk_id::kCutsceneEvents, "", BuildChunk<CutsceneEventChunk>);
}

} // namespace trevok
