/*
 * Reads the chunk file named on the command line and prints a text report: each top-level
 * hierarchy with its sequences and its node tree, then the shape sets, then the shape set
 * collections, then totals. RunChunkDump registers the tool's chunk types, opens the file, builds
 * the sound name table once and passes it to every sequence. One Totals object is threaded through
 * every PrintSequence call, so the closing lines sum over all hierarchies. The report goes to
 * `out`; only load error details go to `errors`.
 */
#include "tools/rifdump/chunk_report.h"

#include "chunk/chunk_families.h"
#include "chunk/chunk_file.h"
#include "chunk/chunk_ids.h"
#include "chunk/hierarchy_chunks.h"
#include "chunk/sequence_chunks.h"
#include "chunk/sound_chunks.h"
#include "tools/rifdump/tool_chunks.h"

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace trevok::rifdump {
namespace {

// Bits 0 to 15 of each frame's flag word are reported, one group per bit.
constexpr int kFrameFlagCount = 16;
// Header text shorter than this is padded with spaces so the fields after it start in one column;
// a longer header is left uncut.
constexpr size_t kHeaderColumnWidth = 50;
// A sequence without a stored length counts as one second.
constexpr int64_t kDefaultSequenceLength = 1000;

// The printf format attribute lets GCC and Clang check the arguments against the format string at
// each call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Measures first, then writes. For "%d" with 42, n is 2, the buffer grows to 3 for the terminator,
// and is then trimmed back to 2. An n of zero or below, from empty output or an encoding error,
// gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call consumes a va_list, so it gets a copy and the original stays usable for
    // the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}

// Writes the bytes as they are, so a '%' inside a name is never taken as a format directive; the
// fwrite result is not checked.
void Print(std::FILE* out, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), out);
}

struct Totals {
    int sequences_ = 0;
    int frames_ = 0;
    // Sequences without a time chunk add kDefaultSequenceLength here.
    int64_t length_ = 0; // thousandths of a second
};

template <class T>
T* FirstChild(const ParentChunk& parent, std::string_view identifier)
{
    return parent.FindChildAs<T>(identifier);
}

// Walks only the parent's direct children, in file order. A child with the identifier but of
// another type is dropped by the dynamic_cast.
template <class T>
std::vector<T*> ChildrenOf(const ParentChunk& parent, std::string_view identifier)
{
    std::vector<T*> list;
    for (Chunk* c = parent.FirstChild(); c; c = c->Next())
        if (c->Is(identifier))
            if (auto* t = dynamic_cast<T*>(c))
                list.push_back(t);
    return list;
}

// The frame's time value is its frame number field; the flag word holds the flags,
// the sound index and the delta mark.
int32_t FrameTime(const SequenceFrameChunk& frame)
{
    return frame.frameNumber_;
}

// The file's sound names by index, gathered once: a file repeats its
// hierarchies by the thousand, each frame with a sound looks one up.
class SoundNames {
public:
    explicit SoundNames(const ChunkFile& file)
    {
        // The first sound with an index names it.
        for (const auto* sound : ChildrenOf<IndexedSoundChunk>(file, chunk_id::kIndexedSound))
            names_.emplace(sound->index_, sound->name_);
    }
    // That index's name, else the index in decimal.
    std::string Name(int index) const
    {
        const auto it = names_.find(index);
        // An unnamed index 7 prints as "7".
        return it != names_.end() ? it->second : std::to_string(index);
    }

private:
    std::unordered_map<int, std::string> names_;
};

void PrintSequence(std::FILE* out, const SoundNames& sounds, const ParentChunk& sequence,
                   const SequenceHeaderChunk& header, Totals& totals)
{
    // A header named "run" with number 3 and index 1 gives "\trun 3 1", padded to 50 columns.
    std::string line = Format("\t%s %d %d", header.name_.c_str(), header.number_, header.index_);
    if (line.size() < kHeaderColumnWidth)
        line.resize(kHeaderColumnWidth, ' ');
    Print(out, line);

    if (auto* time = FirstChild<SequenceTimeChunk>(sequence, chunk_id::kSequenceTime)) {
        auto* speed = FirstChild<SequenceSpeedChunk>(sequence, chunk_id::kSequenceSpeed);
        // A missing speed chunk prints as speed 0.
        int32_t speedValue = speed ? speed->speed_ : 0;
        // Stored values are thousandths, so 1500 prints as "Time 1.5".
        Print(out, Format("\tTime %.1f Speed %.3f", time->milliseconds_ * 0.001, speedValue * 0.001));
        totals.length_ += time->milliseconds_;
    } else {
        // Four tabs stand in for the missing time and speed fields.
        Print(out, "\t\t\t\t");
        totals.length_ += kDefaultSequenceLength;
    }

    auto frames = ChildrenOf<SequenceFrameChunk>(sequence, chunk_id::kSequenceFrame);
    Print(out, Format("\tFrames %d", static_cast<int>(frames.size())));
    totals.frames_ += static_cast<int>(frames.size());
    totals.sequences_ += 1;

    // For frames at times 0 and 10 with bit 2 set, this prints "   Flag 2 : 0,10"; a bit no frame
    // has prints nothing.
    for (int bit = 0; bit < kFrameFlagCount; ++bit) {
        bool first = true;
        for (const auto* frame : frames) {
            if (!(frame->flags_ & (1u << bit)))
                continue;
            if (first)
                Print(out, Format("   Flag %d : %d", bit, FrameTime(*frame)));
            else
                Print(out, Format(",%d", FrameTime(*frame)));
            first = false;
        }
    }

    const SequenceFrameChunk* delta = nullptr;
    // With several reference frames, the last one decides.
    for (const auto* frame : frames)
        if (frame->IsReference())
            delta = frame;
    // Time 0 prints First and a positive time prints Middle; a negative time, or no reference
    // frame, prints nothing.
    if (delta && FrameTime(*delta) == 0)
        Print(out, "   Delta First");
    else if (delta && FrameTime(*delta) > 0)
        Print(out, "   Delta Middle");

    auto* flags = FirstChild<SequenceFlagsChunk>(sequence, chunk_id::kSequenceFlags);
    int32_t flagWord = flags ? flags->flags_ : 0;
    // When both bits are set, the upper-body mark wins.
    if (flagWord & kSequenceUpperBody)
        Print(out, "   Upper Sequence");
    else if (flagWord & kSequenceLowerBody)
        Print(out, "   Lower Sequence");
    Print(out, "\n");

    bool anySound = false;
    for (const auto* frame : frames) {
        // A sound of 0 means the frame has none.
        if (frame->Sound() == 0)
            continue;
        // The first sound carries the label and later ones are joined by " , ". The line is ended
        // only if a sound was printed.
        Print(out, anySound ? " , " : "           Sounds : ");
        Print(out, Format("%s at %d", sounds.Name(frame->Sound()).c_str(), FrameTime(*frame)));
        anySound = true;
    }
    if (anySound)
        Print(out, "\n");
}

void PrintHierarchy(std::FILE* out, const SoundNames& sounds, const HierarchyChunk& hierarchy, Totals& totals)
{
    Print(out, "********** HIERARCHY ***********\n\nName:\n");
    if (auto* name = hierarchy.GetName())
        Print(out, Format("\t'%s'\n", name->name_.c_str()));
    else
        Print(out, "\t'Template' (unnamed)\n");

    Print(out, "\nSequences:\n");
    // Only the first sequence list counts; a second one is left out.
    if (auto* list = FirstChild<SequenceListChunk>(hierarchy, chunk_id::kSequenceList)) {
        // Children that are not parent chunks are skipped, as are parents without a sequence
        // header.
        for (Chunk* c = list->FirstChild(); c; c = c->Next()) {
            auto* sequence = dynamic_cast<ParentChunk*>(c);
            if (!sequence)
                continue;
            if (auto* header = FirstChild<SequenceHeaderChunk>(*sequence, chunk_id::kSequenceHeader))
                PrintSequence(out, sounds, *sequence, *header, totals);
        }
    }

    Print(out, "\nHierarchy:\n");
    // The tree starts at depth 0, with no indent.
    PrintHierarchyNode(out, hierarchy, 0);
    Print(out, "\n\n");
}

void PrintShapeSets(std::FILE* out, const std::vector<ShapeSetChunk*>& sets)
{
    // An empty list prints nothing, not even the heading.
    if (sets.empty())
        return;
    Print(out, "********** SHAPESETS ***********\n\n");
    for (const auto* set : sets) {
        Print(out, Format("Name '%s'\n", set->name_.c_str()));
        Print(out, Format("Index %d\n", set->index_));
        Print(out, "Replacements :\n");
        for (const auto& r : set->replacements_)
            Print(out, Format("\t'%s' --> '%s'\n", r.shape_.c_str(), r.replacement_.c_str()));
        // Only the female bit is named, so other nonzero bits print the heading alone.
        if (set->properties_ != 0) {
            Print(out, "Properties :\n");
            if (set->properties_ & kShapeSetFemale)
                Print(out, "\tFemale\n");
        }
        Print(out, "\n\n");
    }
}

void PrintCollections(std::FILE* out, const std::vector<ShapeSetCollectionChunk*>& collections,
                      const std::vector<ShapeSetChunk*>& sets)
{
    if (collections.empty())
        return;
    Print(out, "********** SHAPESET COLLECTIONS ***********\n\n");
    // The first set with an index is the one a collection names.
    std::unordered_map<int32_t, const ShapeSetChunk*> byIndex;
    for (const auto* set : sets)
        byIndex.emplace(set->index_, set);
    for (const auto* collection : collections) {
        Print(out, Format("Name '%s'\n", collection->name_.c_str()));
        Print(out, Format("Index %d\n", collection->index_));
        Print(out, Format("Voice Index %d\n", collection->voiceIndex_));
        Print(out, "Shape Sets Used :\n");
        // An index that no set has prints as "Set N (Not Found)".
        for (int32_t setIndex : collection->setIndexes_) {
            if (const auto found = byIndex.find(setIndex); found != byIndex.end())
                Print(out, Format("\t%s\n", found->second->name_.c_str()));
            else
                Print(out, Format("\tSet %d (Not Found)\n", setIndex));
        }
        Print(out, "\n\n");
    }
}

} // namespace

// A node without data, or with an empty object name, prints no line. Its children still print at
// depth + 1, so the indent counts tree levels, not printed names.
void PrintHierarchyNode(std::FILE* out, const HierarchyChunk& node, int depth)
{
    if (auto* data = node.GetData(); data && !data->objectName_.empty()) {
        Print(out, std::string(static_cast<size_t>(depth), '\t'));
        Print(out, Format("%s\n", data->objectName_.c_str()));
    }
    std::vector<HierarchyChunk*> children;
    node.GetSubHierarchies(children);
    for (const auto* child : children)
        PrintHierarchyNode(out, *child, depth + 1);
}

int RunChunkDump(int argc, const char* const argv[], std::FILE* out, std::FILE* errors)
{
    // Exactly one argument is accepted. The usage text goes to `out`, and "rifdump" stands in when
    // argv[0] is absent.
    if (argc != 2) {
        Print(out, Format("Usage:\n%s filename\n", argc > 0 && argv[0] ? argv[0] : "rifdump"));
        return kUsageExitStatus;
    }
    RegisterRifdumpChunks();

    // The failure line always goes to `out`. The detail goes to `errors` only when that stream is
    // given and the detail is not empty.
    auto fail = [&](const std::string& detail) {
        Print(out, Format("Failed to load %s\n", argv[1]));
        if (errors && !detail.empty())
            Print(errors, detail + "\n");
        return kLoadFailedExitStatus;
    };
    // The file read refuses folders, devices, FIFOs and oversized files, and says which.
    auto file = ChunkFile::Open(argv[1]);
    if (file->ErrorCode() != kChunkOk)
        return fail(file->ErrorMessage());

    Totals totals;
    const SoundNames sounds(*file);
    for (const auto* hierarchy : ChildrenOf<HierarchyChunk>(*file, chunk_id::kHierarchy))
        PrintHierarchy(out, sounds, *hierarchy, totals);

    // The sets are gathered once and used twice: printed, then used as the index lookup for the
    // collections.
    auto sets = ChildrenOf<ShapeSetChunk>(*file, chunk_id::kShapeSet);
    PrintShapeSets(out, sets);
    PrintCollections(out, ChildrenOf<ShapeSetCollectionChunk>(*file, chunk_id::kShapeSetCollection), sets);

    Print(out, Format("Total number of sequences : %d\n", totals.sequences_));
    Print(out, Format("Total number of frames    : %d\n", totals.frames_));
    // Thousandths become seconds, so 2500 prints as 2.500.
    Print(out, Format("Total length of sequences : %.3f seconds\n", static_cast<double>(totals.length_) * 0.001));
    std::fflush(out);
    return 0;
}

} // namespace trevok::rifdump
