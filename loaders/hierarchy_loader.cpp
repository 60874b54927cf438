/*
 * Builds an engine Hierarchy tree from a named top-level hierarchy chunk. LoadHierarchyFromChunks
 * finds the model and its root part, then BuildHierarchyNode recurses through the parts. Each node
 * gets its level shapes from FillShapes, a sequence set from a sequence-list child, and its
 * children in file order. Every node of one load shares a HierarchyBuild whose sequence context
 * points at the static SequenceTables, which are cleared at the start of each load. Once the tree
 * is built, the root takes scaled bounds, switching distances and, when it has sequences,
 * velocities read from those tables.
 */
#include "loaders/hierarchy_loader.h"

#include "Veapi/sequence_player.h"
#include "Veapi/shape_builder.h"
#include "app/clock.h"
#include "chunk/chunk_file.h"
#include "chunk/light_chunks.h"
#include "loaders/environment_loader.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"

#include <algorithm>
#include <iterator>

namespace trevok {
namespace {

// State shared by every node of one load: the record that shapes are built from, and the context
// handed to each BuildSequenceSet call.
struct HierarchyBuild {
    EnvironmentRecord& record;
    SequenceBuildContext sequences;
};

// Levels are filled from the least detailed up, so a level showing the same
// object as the one above it shares that shape.
// Each slot holds one use of its shape.
void FillShapes(Hierarchy& node, ObjectChunk& object, EnvironmentRecord& record)
{
    std::vector<ObjectChunk*> levels;
    object.GetLevelsOfDetail(levels);
    // Padding with null leaves levels the object does not give empty and keeps the level + 1
    // lookup in range; a longer list is cut to kLevelsOfDetail.
    levels.resize(kLevelsOfDetail, nullptr);
    for (int level = kLevelsOfDetail - 1; level >= 0; --level) {
        ObjectChunk* o = levels[size_t(level)];
        if (!o)
            continue;
        // Only a level equal to the one just above it shares. For levels {A, A, B}, level 1 builds
        // A and level 0 reuses it with one more reference, but the same object two levels apart is
        // built twice.
        if (level + 1 < kLevelsOfDetail && levels[size_t(level + 1)] == o) {
            node.shapes_[level] = node.shapes_[level + 1];
            // A shared slot can be null when BuildObjectShape gave no shape, and then there is no
            // use to add.
            if (node.shapes_[level])
                node.shapes_[level]->AddRef();
            continue;
        }
        node.shapes_[level] = BuildObjectShape(*o, record, 0);
    }
}

// A new node holds one use, as do its children through it.
Hierarchy* BuildHierarchyNode(const HierarchyChunk& part, HierarchyBuild& build)
{
    auto* node = new Hierarchy;
    HierarchyDataChunk* data = part.GetData();
    ObjectChunk* object = data ? data->GetObject() : nullptr;
    if (object)
        FillShapes(*node, *object, build.record);
    // Each sequence-list child replaces the set built before it, so when there are several, the
    // last one in file order is kept.
    for (Chunk* c = part.FirstChild(); c; c = c->Next())
        if (auto* list = dynamic_cast<const SequenceListChunk*>(c))
            node->sequences_ = std::shared_ptr<SequenceSet>(BuildSequenceSet(*list, build.sequences));
    // Children are built recursively and appended in the order they appear in the file.
    for (Chunk* c = part.FirstChild(); c; c = c->Next())
        if (auto* child = dynamic_cast<const HierarchyChunk*>(c))
            node->children_.PushBack(BuildHierarchyNode(*child, build));
    // A node whose data has no name, or that has no data at all, keeps the default name.
    if (data && !data->objectName_.empty())
        node->name_ = data->objectName_;
    return node;
}

// Looks only at the file's direct children and returns the first hierarchy whose name chunk
// matches. Hierarchies without a name chunk are skipped.
const HierarchyChunk* FindTopLevel(const ChunkFile& file, std::string_view name)
{
    for (Chunk* c = file.FirstChild(); c; c = c->Next())
        if (auto* h = dynamic_cast<const HierarchyChunk*>(c))
            if (auto* n = h->GetName(); n && SameNameIgnoringCase(n->name_, name))
                return h;
    return nullptr;
}

// The caller must have set root.sequences_. The count is capped at kSequenceSlots. For example,
// direction (0,0,1), speed 2 and 0.01 seconds a tick give perSecond (0,0,2) and perTick
// (0,0,0.02).
void SetVelocities(Hierarchy& root, const SequenceTables& tables)
{
    const size_t n = std::min(root.sequences_->entries_.size(), size_t(kSequenceSlots));
    root.perSecond_.assign(n, Vec3(0, 0, 0));
    root.perTick_.assign(n, Vec3(0, 0, 0));
    root.speeds_.assign(n, 0.0f);
    const float secondsPerTick = Clock::GlobalSecondsPerTick();
    for (size_t i = n; i-- > 0;) {
        const Vec3 d = tables.direction_[i];
        const float s = tables.speed_[i];
        root.speeds_[i] = s;
        root.perSecond_[i] = Vec3(d.x * s, d.y * s, d.z * s);
        root.perTick_[i] = Vec3(d.x * s * secondsPerTick, d.y * s * secondsPerTick, d.z * s * secondsPerTick);
    }
}

} // namespace

// A single function-local table is used by every load; its contents belong to the most recent call
// to LoadHierarchyFromChunks.
SequenceTables& HierarchyLoadTables()
{
    static SequenceTables tables;
    return tables;
}

HierarchyPtr LoadHierarchyFromChunks(std::string_view name, EnvironmentRecord& record,
                                                   SequenceSoundSystem* sounds)
{
    SequenceTables& tables = HierarchyLoadTables();
    // Clearing comes before any check, so a load that finds nothing also leaves the tables empty.
    tables.Clear();
    if (!record.file_)
        return nullptr;
    const ChunkFile& file = *record.file_;
    const auto* distances = file.FindChildAs<DegradationDistancesChunk>(chunk_id::kDegradationDistances);
    const HierarchyChunk* model = FindTopLevel(file, name);
    if (!model)
        return nullptr;
    // A model without a root part has nothing to show.
    const HierarchyChunk* rootPart = model->FindChildAs<HierarchyChunk>(chunk_id::kHierarchy);
    if (!rootPart)
        return nullptr;

    // The file's scale, the player's tick rate, the record's sounds and the caller's sound system
    // go to every sequence built in this load.
    HierarchyBuild build{record, {}};
    build.sequences.scale_ = record.scale_;
    build.sequences.ticksPerSecond_ = SequencePlayer::TicksPerSecond();
    build.sequences.sounds_ = record.sounds_;
    build.sequences.soundSystem_ = sounds;
    build.sequences.tables_ = &tables;
    HierarchyPtr root(BuildHierarchyNode(*rootPart, build));

    // Bounds are stored unscaled in the file. A maximum of 100 with scale 0.01 becomes 1.0.
    if (const HierarchyBoundsChunk* box = model->GetBounds()) {
        const float s = record.scale_;
        root->boundsValid_ = true;
        root->maximum_ = Vec3(float(box->maximum_[0]) * s, float(box->maximum_[1]) * s, float(box->maximum_[2]) * s);
        root->minimum_ = Vec3(float(box->minimum_[0]) * s, float(box->minimum_[1]) * s, float(box->minimum_[2]) * s);
    }
    // Distances a short list does not give keep the default.
    std::fill(std::begin(root->distances_), std::end(root->distances_), kDefaultSwitchDistance);
    // Copies up to the shorter of the two lengths; extra distances in the file are ignored.
    if (distances)
        for (size_t i = 0; i < std::size(root->distances_) && i < distances->distances_.size(); ++i)
            root->distances_[i] = distances->distances_[i];
    // A root without a sequence set gets no velocity tables.
    if (root->sequences_)
        SetVelocities(*root, tables);
    return root;
}

} // namespace trevok
