/*
 * Checks how sequence chunks become timed keys, sound starts and shared per-index tables, and how
 * the chunks read, size, copy and refuse damage. MakeSequence turns a SequenceSpec into a header,
 * frames and optional time, speed and flags chunks under a list; BuildSequence or BuildSequenceSet
 * then builds Sequence objects through a SequenceBuildContext. Builder holds the context together
 * with the tables and recording sound system it points at, so builds sharing one Builder share
 * those tables, and a later build of the same index reads what an earlier one recorded.
 */
#include "hierarchy_test_util.h"

#include "chunk/sequence_chunks.h"
#include "chunk/sound_chunks.h"

#include <cmath>

namespace trevok::test {
namespace {

// A 1 MHz clock: milliseconds become thousands of ticks, so 250 ms is 250000 and a sequence
// without a time chunk is 1000000 ticks long.
constexpr int32_t kTicksPerSecond = 1000000;
// A rotation with only its last component set, the same value FrameSpec gives a frame by default.
const float kIdentity[4] = {0, 0, 0, 1};

struct FrameSpec {
    int32_t frameNumber;
    // Example: 0xC000 is three quarters, so a frame at 0xC000 in a 1000 ms sequence lands at
    // 750000 ticks; 0x10000 lands on the length itself.
    int32_t time; // 16.16 fraction of the length
    // Stored in thousandths: 1000, 2000, 3000 build to the position (1, 2, 3).
    int32_t position[3];
    // May carry kFrameReference and a sound index shifted left by kFrameSoundShift.
    uint32_t flags = 0;
    float rotation[4] = {0, 0, 0, 1};
};

// Only the chunks whose fields are set are made: milliseconds and flags use -1 for absent, and
// speed decides whether speedValue and heading are written. The brace lists below fill the fields
// in declared order: index, frames, milliseconds, speed, speedValue, heading, flags.
struct SequenceSpec {
    int32_t index = 0;
    std::vector<FrameSpec> frames;
    int32_t milliseconds = -1; // -1: no OBASEQTM
    bool speed = false;
    // speedValue is in thousandths and heading in degrees: 2500 and 90 build to a speed of 2.5 and
    // a direction whose x is the sine of the heading and z its cosine.
    int32_t speedValue = 0, heading = 0;
    int32_t flags = -1; // -1: no OBASEQFL
};

// Chunks are made with new and given their parent: header first, frames in spec order, then the
// optional chunks. Frames keep the order given, which lets a test store them out of frame-number
// order; the returned sequence chunk is the only pointer the caller keeps.
SequenceChunk* MakeSequence(ParentChunk* list, const SequenceSpec& spec)
{
    auto* seq = new SequenceChunk(list);
    new SequenceHeaderChunk(seq, 1, spec.index, "seq");
    for (const auto& f : spec.frames)
        new SequenceFrameChunk(seq, f.rotation, f.position, f.time, f.frameNumber, f.flags);
    if (spec.milliseconds >= 0)
        new SequenceTimeChunk(seq, spec.milliseconds);
    if (spec.speed)
        new SequenceSpeedChunk(seq, spec.speedValue, spec.heading, 0);
    if (spec.flags >= 0)
        seq->SetFlags(spec.flags);
    return seq;
}

// LoadSoundChunks records the name and returns 0 only for "missing", else 7; MakeVariant records
// its arguments and returns 101, 102 and so on, so tests can predict the ids a build stores.
class RecordingSounds : public SequenceSoundSystem {
public:
    int32_t LoadSoundChunks(const std::string& name) override
    {
        loads_.push_back(name);
        return name == "missing" ? 0 : 7;
    }
    int32_t MakeVariant(int32_t id, int32_t volume, float pitch, float inner, float outer) override
    {
        // id and volume are stored as floats so each call compares as one five-float array.
        variants_.push_back({static_cast<float>(id), static_cast<float>(volume), pitch, inner, outer});
        return 100 + static_cast<int32_t>(variants_.size());
    }
    std::vector<std::string> loads_;
    std::vector<std::array<float, 5>> variants_;
};

// What a build reads at the test's clock rate: the tables it fills and,
// when asked for, a sound system that records what it is given.
struct Builder {
    // Without withSounds the context's soundSystem_ is left as it was, and these builds are given
    // no sound system.
    explicit Builder(bool withSounds = false)
    {
        context.ticksPerSecond_ = kTicksPerSecond;
        context.tables_ = &tables;
        if (withSounds)
            context.soundSystem_ = &sounds;
    }
    // Copying is deleted because context holds pointers to this object's own tables and sounds, so
    // a copy would keep pointing at the original. Deleting the copy also removes the move, which
    // is why Build hands Built back through unique_ptr.
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    SequenceTables tables;
    RecordingSounds sounds;
    SequenceBuildContext context;
};

// Keeps a built sequence beside the Builder whose tables and sound system produced it.
struct Built : Builder {
    std::unique_ptr<Sequence> sequence;
};

// The file and its chunks go away when Build returns, so each test using it relies on the built
// sequence holding no pointers into them; the tables and context stay alive in the returned
// object.
std::unique_ptr<Built> Build(const SequenceSpec& spec)
{
    auto file = ChunkFile::CreateEmpty();
    auto* list = new SequenceListChunk(file.get());
    auto* seq = MakeSequence(list, spec);
    auto built = std::make_unique<Built>();
    built->sequence = BuildSequence(*seq, built->context);
    return built;
}

// Frame times, spans, key flags and sequence flags in clock ticks (1 MHz here).
TEST(SequenceBuilding, KeysComeOutInClockTicks)
{
    // sqrt(0.5) in one axis slot and in the last slot makes a quarter turn about that axis.
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        SequenceSpec spec;
        int32_t length;
        int32_t sequenceFlags;
        std::vector<int32_t> times, spans, keyFlags;
        std::vector<Vec3> positions;
    };
    // flags_ comes out 7 where a reference frame is present and 3 otherwise; the body-part flags
    // do not change it. In "delta first" the reference at x 1000 becomes the origin, so the frame
    // at 3000 builds to x 2. Its time, 0x8000 of 2000 ms, is 1000000 ticks, and the last key's
    // span runs to the length, 2000000 - 1000000.
    const Case cases[] = {
        {"zero-length sequence", {0, {{0, 0, {5, 0, 0}}, {1, 0x8000, {9, 0, 0}}}, 0}, 0, 3, {0, 0}, {0, 0}, {2, 2},
         {{0.005f, 0, 0}, {0.009f, 0, 0}}},
        {"one frame, no time chunk: one second", {0, {{0, 0, {0, 0, 0}}}}, kTicksPerSecond, 3, {0}, {kTicksPerSecond},
         {0}, {{0, 0, 0}}},
        {"one frame at 250 ms", {0, {{0, 0, {1000, 2000, 3000}}}, 250}, 250000, 3, {0}, {250000}, {0},
         {{1, 2, 3}}},
        {"delta first", {0, {{0, 0, {1000, 0, 0}, kFrameReference}, {1, 0x8000, {3000, 0, 0}}}, 2000}, 2000000, 7,
         {0, 1000000}, {1000000, 1000000}, {kKeyReference | kKeyMoves, kKeyMoves}, {{0, 0, 0}, {2, 0, 0}}},
        {"delta middle, frames stored 2, 0, 1, reference turned a quarter about y",
         {0,
          {{2, 0xC000, {0, 0, 1000}},
           {0, 0, {1000, 0, 1000}},
           {1, 0x8000, {0, 0, 1000}, kFrameReference, {0, s, 0, s}}},
          1000},
         1000000, 7, {0, 500000, 750000}, {500000, 250000, 250000},
         {kKeyMoves | kKeyRotates, kKeyReference | kKeyRotates, kKeyMoves},
         {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
        {"upper-body sequence moving at 2 m/s", {0, {{0, 0, {0, 0, 0}}}, 500, true, 2000, 90, kSequenceUpperBody},
         500000, 3, {0}, {500000}, {0}, {{0, 0, 0}}},
        {"lower-body sequence", {0, {{0, 0, {0, 0, 0}}, {1, 0x10000, {0, 0, 0}}}, 100, false, 0, 0, kSequenceLowerBody},
         100000, 3, {0, 100000}, {100000, 0}, {0, 0}, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto built = Build(c.spec);
        ASSERT_NE(built->sequence, nullptr);
        const Sequence& seq = *built->sequence;
        // A frame at 0x10000, as in "lower-body sequence", sits at the length itself and gets a
        // span of 0.
        EXPECT_EQ(seq.length_, c.length);
        EXPECT_EQ(seq.flags_, c.sequenceFlags);
        ASSERT_EQ(seq.keys_.size(), c.times.size());
        for (size_t i = 0; i < seq.keys_.size(); ++i) {
            const SequenceKey& k = seq.keys_[i];
            // ordinal_ follows frame number, not stored order: in "delta middle" frames stored 2,
            // 0, 1 come out as keys at 0, 500000 and 750000 ticks, each span reaching the next key
            // and the last reaching the length. Frame 0 lies one unit along x from the reference,
            // which reads as (0, 0, 1) once the reference's quarter turn about y is taken out.
            EXPECT_EQ(k.ordinal_, static_cast<int32_t>(i));
            EXPECT_EQ(k.time_, c.times[i]) << "key " << i;
            EXPECT_EQ(k.span_, c.spans[i]) << "key " << i;
            EXPECT_EQ(k.flags_, c.keyFlags[i]) << "key " << i;
            EXPECT_NEAR(k.position_.x, c.positions[i].x, 1e-5) << "key " << i;
            EXPECT_NEAR(k.position_.y, c.positions[i].y, 1e-5) << "key " << i;
            EXPECT_NEAR(k.position_.z, c.positions[i].z, 1e-5) << "key " << i;
        }
        // No case gives a sound system or sound bits, so no sound starts.
        EXPECT_TRUE(seq.sounds_.empty());
    }
}

TEST(SequenceBuilding, ReferenceFrameBecomesTheIdentity)
{
    const float s = std::sqrt(0.5f);
    // The only frame is the reference, so its own position and rotation are taken out: the key
    // sits at the origin with no turn. w is checked through fabs because q and -q give the same
    // rotation.
    auto built = Build({0, {{0, 0, {500, 600, 700}, kFrameReference, {s, 0, 0, s}}}, 1000});
    ASSERT_NE(built->sequence, nullptr);
    const SequenceKey& k = built->sequence->keys_[0];
    EXPECT_NEAR(k.position_.x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(k.rotation_.w), 1, 1e-6);
    EXPECT_NEAR(k.rotation_.x, 0, 1e-6);
}

TEST(SequenceBuilding, SpeedAndHeadingGoToTheSharedTables)
{
    // All results land in slot 5 of the tables: speed 2500 gives 2.5, heading 90 gives the
    // direction below, and 500 ms gives a length of 500000. ticksPerFraction is the length over
    // 65536, so a 16.16 fraction of 0x8000 times it gives 250000 ticks.
    auto built = Build({5, {{0, 0, {0, 0, 0}}}, 500, true, 2500, 90});
    ASSERT_NE(built->sequence, nullptr);
    EXPECT_FLOAT_EQ(built->tables.speed_[5], 2.5f);
    double a = 90.0 / 360.0 * 6.2830556;
    EXPECT_FLOAT_EQ(built->tables.direction_[5].x, static_cast<float>(std::sin(a)));
    EXPECT_FLOAT_EQ(built->tables.direction_[5].z, static_cast<float>(std::cos(a)));
    EXPECT_EQ(built->tables.length_[5], 500000);
    EXPECT_FLOAT_EQ(built->tables.ticksPerFraction_[5], 500000.0f / 65536.0f);
}

TEST(SequenceBuilding, LaterPartsKeepTheFirstLengthOfAnIndex)
{
    // Both sequences have index 2 and share one Builder, so the second takes the 400 ms the first
    // recorded in the tables rather than its own 900 ms: its length is 400000, and its frame at
    // 0x8000 lands at 200000.
    auto file = ChunkFile::CreateEmpty();
    auto* list = new SequenceListChunk(file.get());
    auto* first = MakeSequence(list, {2, {{0, 0, {0, 0, 0}}, {1, 0x8000, {0, 0, 0}}}, 400});
    auto* second = MakeSequence(list, {2, {{0, 0, {0, 0, 0}}, {1, 0x8000, {0, 0, 0}}}, 900});
    Builder build;
    auto a = BuildSequence(*first, build.context);
    auto b = BuildSequence(*second, build.context);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->length_, 400000);
    EXPECT_EQ(b->keys_[1].time_, 200000);
}

// Two sounds start at 500000, from frames 0 and 1 at 0x8000 of 1000 ms. The one from the later
// frame, "missing", comes first with id 0, then clank's variant 101. Its record holds id 7 from
// the load, volume 64 * 100 / 128 = 50, and 256, 500 and 9000 turned into 2, 0.5 and 9.
TEST(SequenceBuilding, SoundsStartAtTheirKeysNewestFirstAmongEqualTimes)
{
    auto file = ChunkFile::CreateEmpty();
    auto* clank = new IndexedSoundChunk(file.get(), 2, "clank");
    const int32_t values[5] = {500, 9000, 64, 256, 0};
    std::copy(values, values + 5, clank->values_);
    auto* missing = new IndexedSoundChunk(file.get(), 3, "missing");
    auto* list = new SequenceListChunk(file.get());
    auto* seq = MakeSequence(list, {0,
                                    {{0, 0x8000, {0, 0, 0}, 2u << kFrameSoundShift},
                                     {1, 0x8000, {0, 0, 0}, 3u << kFrameSoundShift},
                                     {2, 0, {0, 0, 0}, 9u << kFrameSoundShift},
                                     {3, 0, {0, 0, 0}}},
                                    1000});
    Builder build(true);
    build.context.sounds_[2] = clank;
    build.context.sounds_[3] = missing;
    auto built = BuildSequence(*seq, build.context);
    ASSERT_NE(built, nullptr);
    // Index 9 names no sound of the file and starts nothing; a sound that fails to load keeps its id.
    EXPECT_EQ(built->sounds_, (std::vector<SequenceSound>{{500000, 0}, {500000, 101}}));
    // Only clank gets a variant; the failed load of "missing" makes none.
    ASSERT_EQ(build.sounds.variants_.size(), 1u);
    EXPECT_EQ(build.sounds.variants_[0], (std::array<float, 5>{7, 50, 2, 0.5f, 9}));
}

// Frame times and sound values come from the file: extreme ones saturate instead of
// overflowing.
TEST(SequenceBuilding, ExtremeFrameTimesAndSoundValuesDoNotOverflow)
{
    // Time fractions at INT32_MIN and INT32_MAX would overflow when scaled to ticks. Instead the
    // key times stop at the int32 limits, the first span at INT32_MAX, and the last span is the
    // length minus INT32_MAX. The volume check computes INT32_MAX * 100 / 128 in 64 bits to match.
    auto file = ChunkFile::CreateEmpty();
    auto* loud = new IndexedSoundChunk(file.get(), 1, "loud");
    loud->values_[2] = INT32_MAX;
    auto* list = new SequenceListChunk(file.get());
    auto* seq = MakeSequence(
        list, {0, {{0, INT32_MIN, {0, 0, 0}, 1u << kFrameSoundShift}, {1, INT32_MAX, {0, 0, 0}}}, 1000});
    Builder build(true);
    build.context.sounds_[1] = loud;
    auto built = BuildSequence(*seq, build.context);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->keys_[0].time_, INT32_MIN);
    EXPECT_EQ(built->keys_[1].time_, INT32_MAX);
    EXPECT_EQ(built->keys_[0].span_, INT32_MAX);
    EXPECT_EQ(built->keys_[1].span_, 1000000 - INT32_MAX);
    ASSERT_EQ(build.sounds.variants_.size(), 1u);
    EXPECT_EQ(build.sounds.variants_[0][1], static_cast<float>(int64_t{INT32_MAX} * 100 / 128));
}

TEST(SequenceBuilding, SetIsIndexedBySequenceIndex)
{
    // entries_ runs to the highest index built, empty slots hold null, and with nothing built the
    // set itself is null. Indexes 200 and -5 fall outside the 128 slots and are dropped; of two
    // sequences with index 1, the first listed fills the slot.
    struct Case {
        const char* what;
        std::vector<int32_t> indexes; // one sequence per entry; -2 means one without frames
        std::vector<int32_t> table;   // index held by each entry, -1 for none
    };
    const Case cases[] = {
        {"indexes 0 and 3", {3, 0}, {0, -1, -1, 3}},
        {"one sequence at 2", {2}, {-1, -1, 2}},
        {"index outside the 128 slots is skipped", {200, 1, -5}, {-1, 1}},
        {"the first of two with one index plays", {1, 1}, {-1, 1}},
        {"a sequence without frames is skipped", {-2, 0}, {0}},
        {"no sequence builds", {-2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = ChunkFile::CreateEmpty();
        auto* list = new SequenceListChunk(file.get());
        std::vector<SequenceChunk*> made;
        for (int32_t i : c.indexes)
            made.push_back(i == -2 ? MakeSequence(list, {0, {}}) : MakeSequence(list, {i, {{0, 0, {i, 0, 0}}}}));
        Builder build;
        auto set = BuildSequenceSet(*list, build.context);
        if (c.table.empty()) {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->entries_.size(), c.table.size());
        for (size_t i = 0; i < c.table.size(); ++i) {
            if (c.table[i] < 0) {
                EXPECT_EQ(set->entries_[i], nullptr) << i;
            } else {
                ASSERT_NE(set->entries_[i], nullptr) << i;
                EXPECT_EQ(set->entries_[i]->index_, c.table[i]);
            }
        }
    }
}

// Reads the fixture, checks its stored fields, builds from it, and only then writes it back, so
// building must leave the chunks unchanged.
TEST(SequenceChunks, HandBuiltFileReadsEveryFieldAndWritesBackUnchanged)
{
    ByteVector image = ReadFixture("sequence_model.rif");
    auto file = LoadImage(image);
    ASSERT_EQ(file->ErrorCode(), kChunkOk) << file->ErrorMessage();

    auto* model = file->FindChildAs<HierarchyChunk>("OBJCHIER");
    ASSERT_NE(model, nullptr);
    std::vector<HierarchyChunk*> parts;
    model->GetSubHierarchies(parts);
    ASSERT_EQ(parts.size(), 1u);
    SequenceListChunk* list = parts[0]->GetSequenceList();
    ASSERT_NE(list, nullptr);
    std::vector<SequenceChunk*> seqs;
    list->GetSequences(seqs);
    ASSERT_EQ(seqs.size(), 2u);

    SequenceChunk* walk = list->FindSequence(12, 0);
    ASSERT_EQ(walk, seqs[0]);
    EXPECT_EQ(list->FindSequence(12, 3), nullptr);
    EXPECT_EQ(walk->GetHeader()->first_, kFixedOne);
    EXPECT_EQ(walk->GetHeader()->values_, std::vector<int32_t>{99});
    EXPECT_EQ(walk->GetHeader()->name_, "walk");
    EXPECT_EQ(walk->GetTime(), 1500);
    EXPECT_EQ(walk->GetSpeed(), 2000);
    EXPECT_EQ(walk->GetFlags(), kSequenceUpperBody);
    ASSERT_NE(walk->GetBounds(), nullptr);
    EXPECT_EQ(walk->GetBounds()->maximum_[1], 1800);
    std::vector<SequenceFrameChunk*> frames;
    walk->GetFrames(frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->frameNumber_, 1);
    EXPECT_EQ(frames[0]->time_, 0x8000);
    EXPECT_EQ(frames[0]->position_[2], 30);
    EXPECT_EQ(frames[0]->flags_, 1u);
    EXPECT_EQ(frames[1]->values_, (std::vector<int32_t>{-5, 6}));

    SequenceChunk* wave = seqs[1];
    EXPECT_EQ(wave->GetHeader()->index_, 3);
    EXPECT_EQ(wave->GetTime(), 0);
    wave->GetFrames(frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]->IsReference());
    EXPECT_EQ(frames[0]->Sound(), 2);
    EXPECT_EQ(frames[0]->flags_ & kFrameFreeFlagsMask, 0x8002u);

    auto* all = file->FindChildAs<AllSequencesChunk>("OBANALLS");
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->records_.size(), 1u);
    EXPECT_EQ(all->records_[0].values_[2], 9);
    EXPECT_EQ(all->records_[0].entries_.at(0)[8], 9);

    // Built with the file's own sound table: the delta frame of "wave" starts "clank".
    auto* clank = file->FindChildAs<IndexedSoundChunk>("INDSOUND");
    ASSERT_NE(clank, nullptr);
    Builder build(true);
    // Only the file's INDSOUND chunk goes into sounds_, at its own index, so the reference frame
    // of "wave" naming sound 2 is the one sound that can start.
    build.context.sounds_[static_cast<size_t>(clank->index_)] = clank;
    auto set = BuildSequenceSet(*list, build.context);
    ASSERT_NE(set, nullptr);
    // Four entries because wave has index 3. Walk fills entry 0 with 1500 ms as 1500000 ticks, and
    // its frame at 0x8000 gives 750000.
    ASSERT_EQ(set->entries_.size(), 4u);
    EXPECT_EQ(set->entries_[0]->length_, 1500000);
    EXPECT_EQ(set->entries_[0]->keys_[1].time_, 750000);
    EXPECT_EQ(set->entries_[3]->flags_, 7);
    EXPECT_EQ(set->entries_[3]->sounds_.size(), 1u);
    EXPECT_EQ(build.sounds.loads_, std::vector<std::string>{"clank"});

    EXPECT_EQ(file->PlainImage(), image);
}

TEST(SequenceChunks, NewChunksHaveTheStoredSizes)
{
    // ComputeSize must agree with the bytes Written produces. A frame grows four bytes per value,
    // 56 + 2 * 4 = 64, and a header with one value and the name "abcde" is 8 bytes over the empty
    // one.
    auto file = ChunkFile::CreateEmpty();
    const int32_t pos[3] = {1, 2, 3};
    auto* frame = new SequenceFrameChunk(file.get(), kIdentity, pos, 0, 0, 0);
    frame->values_ = {1, 2};
    auto* header = new SequenceHeaderChunk(file.get(), 1, 2, "abcde");
    header->values_ = {4};
    auto* all = new AllSequencesChunk(file.get());
    all->records_.resize(2);
    all->records_[1].entries_.resize(3);
    struct Case {
        Chunk* chunk;
        int32_t size;
    } cases[] = {
        {new SequenceHeaderChunk(file.get(), -1, -1, ""), 32},
        {header, 32 + 4 + 4},
        {new SequenceFrameChunk(file.get(), kIdentity, pos, 0, 0, 0), 56},
        {frame, 64},
        {new SequenceTimeChunk(file.get(), 1), 16},
        {new SequenceSpeedChunk(file.get(), 1, 2, 3), 24},
        {new SequenceFlagsChunk(file.get(), 1), 16},
        {new AllSequencesChunk(file.get()), 16},
        {all, 16 * 3 + 36 * 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chunk->ComputeSize(), c.size) << c.chunk->Identifier();
        EXPECT_EQ(Written(*c.chunk).size(), static_cast<size_t>(c.size)) << c.chunk->Identifier();
    }
}

TEST(SequenceChunks, SetSoundKeepsTheOtherFlagBits)
{
    struct Case {
        int32_t n;
        uint32_t flags;
    };
    // Only the low seven bits of the top byte change: 0 gives 0x80008001, 5 gives 0x85008001 and
    // 127 gives 0xFF008001, while -1 and 128 leave the starting value.
    const Case cases[] = {{0, 0x80008001u}, {5, 0x85008001u}, {127, 0xFF008001u}, {-1, 0x83008001u}, {128, 0x83008001u}};
    const int32_t pos[3] = {};
    for (const auto& c : cases) {
        auto file = ChunkFile::CreateEmpty();
        auto* frame = new SequenceFrameChunk(file.get(), kIdentity, pos, 0, 0, 0x83008001u);
        frame->SetSound(c.n);
        EXPECT_EQ(frame->flags_, c.flags) << c.n;
    }
}

TEST(SequenceChunks, DirectionAndFlagsAccessors)
{
    // Without a speed chunk GetDirection fails and still sets d to (0, 0, 1); a heading of 180
    // later turns z to -1. Calling SetFlags twice leaves one flags chunk holding the last value.
    auto file = ChunkFile::CreateEmpty();
    auto* seq = new SequenceChunk(file.get());
    Vec3 d;
    EXPECT_FALSE(seq->GetDirection(d));
    EXPECT_EQ(d, (Vec3{0, 0, 1}));
    EXPECT_EQ(seq->GetFlags(), 0);
    seq->SetFlags(kSequenceLowerBody);
    seq->SetFlags(kSequenceUpperBody);
    EXPECT_EQ(seq->CountChildren("OBASEQFL"), 1);
    EXPECT_EQ(seq->GetFlags(), kSequenceUpperBody);
    new SequenceSpeedChunk(seq, 100, 180, 0);
    EXPECT_TRUE(seq->GetDirection(d));
    EXPECT_NEAR(d.z, -1, 1e-5);
}

TEST(SequenceChunks, OneFrameCopyKeepsNameNumbersAndTheReferenceMark)
{
    auto file = ChunkFile::CreateEmpty();
    auto* list = new SequenceListChunk(file.get());
    auto* source = MakeSequence(list, {7, {{0, 0, {0, 0, 0}}, {1, 10, {0, 0, 0}, kFrameReference}}});
    const float rotation[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const int32_t position[3] = {4, 5, 6};
    // The copy keeps the source's header but has only one frame, built from the given rotation and
    // position. That frame carries the reference mark of the source's second frame.
    auto* copy = new SequenceChunk(list, *source, rotation, position);
    ASSERT_NE(copy->GetHeader(), nullptr);
    EXPECT_EQ(copy->GetHeader()->first_, kFixedOne);
    EXPECT_EQ(copy->GetHeader()->number_, 1);
    EXPECT_EQ(copy->GetHeader()->index_, 7);
    EXPECT_EQ(copy->GetHeader()->name_, "seq");
    std::vector<SequenceFrameChunk*> frames;
    copy->GetFrames(frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->flags_, kFrameReference);
    EXPECT_EQ(frames[0]->position_[2], 6);
    EXPECT_EQ(frames[0]->rotation_[3], 0.5f);
}

TEST(SequenceChunks, DamagedPayloadsAreRefusedWithTheLoadError)
{
    // Each payload is cut short or claims more than it holds, such as a header counting 50 values
    // after a short name, or a list child sized 13 that runs past its parent. By the test's name,
    // each must be refused with the load error.
    const DamagedChunk cases[] = {
        {"header cut before its name", ChunkOf("OBASEQHD", Bytes().I32({0x10000, 1, 0, 0}).b)},
        {"header with more values than bytes", ChunkOf("OBASEQHD", Bytes().I32({0x10000, 1, 0, 50}).Padded("a").b)},
        {"header with a negative count", ChunkOf("OBASEQHD", Bytes().I32({0x10000, 1, 0, -3}).Padded("a").b)},
        {"frame of 40 bytes", ChunkOf("OBASEQFR", Bytes().Zeros(40).b)},
        {"frame with a huge count", ChunkOf("OBASEQFR", Bytes().Zeros(40).I32({0x40000000}).b)},
        {"empty time", ChunkOf("OBASEQTM", {})},
        {"speed of two values", ChunkOf("OBASEQSP", Bytes().I32({1, 2}).b)},
        {"flags of two bytes", ChunkOf("OBASEQFL", {1, 0})},
        {"all-sequences with a huge record count", ChunkOf("OBANALLS", Bytes().I32({0x10000000}).b)},
        {"all-sequences with a huge entry count", ChunkOf("OBANALLS", Bytes().I32({1, 0x1000000, 0, 0, 0}).b)},
        {"sequence list whose child runs past it", ChunkOf("OBANSEQS", Bytes().Raw("OBANSEQC").I32({13}).b)},
        {"sequence whose child header is cut", ChunkOf("OBANSEQC", Bytes().Raw("OBASEQTM").b)},
    };
    ExpectEachRefused(cases);
}

} // namespace
} // namespace trevok::test
