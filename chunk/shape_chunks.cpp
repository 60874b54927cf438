/*
 * Loads, edits and saves a shape made of chunks: a shape parent whose children each carry one part
 * of a ShapeData. When a shape is read from bytes, each child constructor decodes its payload and,
 * through OwningShapeData, copies the result into the parent shape's data. When a shape is built
 * or updated from a ShapeData, new children are made from that data instead. Centre, flags and
 * header chunks do not copy the data: they read and write the shape's fields through a pointer.
 * The header stores the name, id, version and the names of linked objects; BeforeSave refreshes
 * these from the current users, and LinkObjects resolves the names back into links.
 */
#include "chunk/shape_chunks.h"

#include "chunk/chunk_file.h"
#include "chunk/chunk_ids.h"
#include "chunk/object_chunks.h"

#include <algorithm>
#include <cstring>

namespace trevok {
namespace {

// Reads x, y and z in that order, as three 32-bit integers.
void ReadPoint(ByteReader& r, ShapePoint& p)
{
    p.x = r.I32();
    p.y = r.I32();
    p.z = r.I32();
}


} // namespace

ShapeData* OwningShapeData(ParentChunk* parent)
{
    // Only a direct kShape or kSubShape parent counts. Under any other parent this returns null,
    // so a geometry chunk there keeps its data only in itself.
    if (!parent || !(parent->Is(chunk_id::kShape) || parent->Is(chunk_id::kSubShape)))
        return nullptr;
    // The cast also rejects a parent that has one of these identifiers but is not a ShapeChunk.
    auto* shape = dynamic_cast<ShapeChunk*>(parent);
    return shape ? &shape->Data() : nullptr;
}

// ---------------------------------------------------------------------------

ShapeChunk::ShapeChunk(ParentChunk* parent, const ChunkBytes& bytes) : ParentChunk(parent, bytes.Identifier())
{
    // The data is cleared before any child is read, because each child constructor writes its own
    // part into shape_ while it is built.
    shape_.Clear();
    // Read here, not in the base, so the children find this shape's data.
    ReadChildren(bytes.Payload());
}

// Leaves shape_ default-constructed and adds no children; a derived class fills it.
ShapeChunk::ShapeChunk(ParentChunk* parent, std::string_view identifier) : ParentChunk(parent, identifier) {}

ShapeChunk::ShapeChunk(ParentChunk* parent, std::string_view identifier, const ShapeData& data)
    : ParentChunk(parent, identifier), shape_(data)
{
    // Adds only geometry children. The public constructor below adds the header, so a derived
    // class using this one adds its own.
    AppendGeometryChildren();
}

ShapeChunk::ShapeChunk(ParentChunk* parent, const ShapeData& data) : ShapeChunk(parent, chunk_id::kShape, data)
{
    // The new header starts with shapeId_ -1 and version 0; BeforeSave gives it a shape number
    // before the first save.
    new ShapeHeaderChunk(this);
}

ShapeChunk::~ShapeChunk()
{
    // While this is still a shape: the header's object links point back at it.
    DeleteChildren();
}

void ShapeChunk::AppendGeometryChildren()
{
    ShapeData& d = shape_;
    // The children copy the arrays; the shape data stays the one the shape reads.
    if (!d.points_.empty())
        new ShapePointsChunk(this, d.points_);
    if (!d.vertexFlags_.empty())
        new VertexFlagsChunk(this, d.vertexFlags_);
    if (!d.vertexNormals_.empty())
        new VertexNormalsChunk(this, d.vertexNormals_);
    if (!d.polygonNormals_.empty())
        new PolygonNormalsChunk(this, d.polygonNormals_);
    if (!d.polygons_.empty())
        new PolygonsChunk(this, d.polygons_);
    if (!d.uvSets_.empty())
        new UvCoordsChunk(this, d.uvSets_);
    if (!d.textureNames_.empty())
        new TextureNamesChunk(this, d.textureNames_);
    // The centre is computed before the centre chunk exists. That chunk holds no copy and writes
    // shape_'s centre at save, so it is made only when it is missing.
    d.ComputeCentre();
    if (!FindChild(chunk_id::kShapeCentre))
        new ShapeCentreChunk(this);
    // A zero flags value stores no flags chunk.
    if (d.shapeFlags_ != 0 && !FindChild(chunk_id::kShapeFlags))
        new ShapeFlagsChunk(this);
}

bool ShapeChunk::Update(const ShapeData& data)
{
    // Deleting null is a no-op when a child is absent. The header, merge data and extras are not
    // in this list, so they survive the update.
    for (const char* id : {chunk_id::kShapePoints, chunk_id::kVertexNormals, chunk_id::kPolygonNormals,
                           chunk_id::kPolygons, chunk_id::kUvCoords, chunk_id::kTextureNames, chunk_id::kShapeCentre,
                           chunk_id::kShapeFlags, chunk_id::kVertexFlags})
        delete FindChild(id);
    shape_ = data;
    AppendGeometryChildren();
    return true;
}

ShapeChunk* ShapeChunk::Clone()
{
    // The copy is rebuilt from this chunk's serialized bytes, so it reads its own ShapeData from
    // its children. Its replaced header has no users and shapeId_ -1.
    return CloneWithNewHeader<ShapeChunk, ShapeHeaderChunk>(chunk_id::kShapeHeader);
}

void ShapeChunk::StripExtras()
{
    static constexpr const char* kExtras[] = {
        chunk_id::kShapeZspData,      chunk_id::kMergeData,       chunk_id::kShapeMorph,
        chunk_id::kTextureAnimation,  chunk_id::kShapePcInfo,     chunk_id::kShapeFragments,
        chunk_id::kShapeAnimSequence, chunk_id::kAnimShapeCentre, chunk_id::kConnectedShape,
        chunk_id::kShapeAltTextures,  chunk_id::kShapeProperties, chunk_id::kVertexIntensity};
    // next is taken before the delete, because c cannot be read after it is deleted.
    for (Chunk* c = firstChild_; c;) {
        Chunk* next = c->Next();
        for (const char* id : kExtras)
            if (c->Is(id)) {
                delete c;
                break;
            }
        c = next;
    }
}

ShapeHeaderChunk* ShapeChunk::GetHeader() const
{
    return header_.Find(*this, chunk_id::kShapeHeader);
}

bool ShapeChunk::SetName(const std::string& name)
{
    auto* h = GetHeader();
    // All of the header-based calls below fail, or return an empty result, when there is no header
    // child.
    if (!h)
        return false;
    // Cut to the 16-byte field that WritePayload writes; a 20-character name keeps its first 16.
    h->name_ = name.substr(0, kShapeNameLength);
    return true;
}

bool ShapeChunk::IncrementVersion()
{
    auto* h = GetHeader();
    if (!h)
        return false;
    // BeforeSave also increments the version, so this call followed by a save raises it by two.
    ++h->version_;
    return true;
}

bool ShapeChunk::IsOlderVersionOf(const ShapeChunk& other) const
{
    auto* a = GetHeader();
    auto* b = other.GetHeader();
    // Needs the same id and a strictly lower version. Equal versions, or a missing header on
    // either side, give false.
    return a && b && a->shapeId_ == b->shapeId_ && a->version_ < b->version_;
}

const std::vector<ObjectChunk*>& ShapeChunk::GetUsers() const
{
    // A static empty vector lets the returned reference stay valid when there is no header.
    static const std::vector<ObjectChunk*> kNone;
    auto* h = GetHeader();
    return h ? h->users_ : kNone;
}

bool ShapeChunk::IsSameShapeInFile(std::FILE* file) const
{
    auto* h = GetHeader();
    if (!h)
        return false;
    // The caller's file position is saved here and restored below, whatever the result.
    long start = std::ftell(file);
    std::vector<long> heads;
    ScanFileForChunks(heads, file, chunk_id::kShapeHeader);
    bool same = false;
    uint8_t b[4];
    // Exactly one header must be found; none or several give false. The 4 bytes 32 past the found
    // position are taken as the stored id.
    if (heads.size() == 1 && std::fseek(file, heads[0] + 32, SEEK_SET) == 0 && std::fread(b, 1, 4, file) == 4) {
        ByteReader r({b, 4});
        same = r.I32() == h->shapeId_;
    }
    std::fseek(file, start, SEEK_SET);
    return same;
}

bool ShapeChunk::LinkObjects(ChunkFile* root)
{
    auto* h = GetHeader();
    if (!h || !root)
        return false;
    std::vector<ObjectChunk*> objects;
    root->GetObjects(objects);
    for (const auto& name : h->objectNames_) {
        // The first object with a matching name is linked. If a later name is not found, the names
        // before it stay linked.
        auto it = std::find_if(objects.begin(), objects.end(), [&](ObjectChunk* o) { return o->Name() == name; });
        if (it == objects.end())
            return false;
        (*it)->LinkShape(this);
    }
    return true;
}

void ShapeChunk::AttachObject(ObjectChunk* object)
{
    if (object)
        object->LinkShape(this);
}

void ShapeChunk::DetachObject(ObjectChunk* object)
{
    if (object)
        object->UnlinkShape(this);
}

// ---------------------------------------------------------------------------

UvCoordsChunk::UvCoordsChunk(ParentChunk* parent, std::vector<ShapeUvSet> sets)
    : DataChunk(parent, chunk_id::kUvCoords), sets_(std::move(sets))
{
}

UvCoordsChunk::UvCoordsChunk(ParentChunk* parent, const ChunkBytes& bytes) : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    int32_t n = r.I32();
    // Each set is a pair count followed by that many u,v float pairs.
    if (CheckCount(r, n, 4, bytes)) {
        sets_.resize(static_cast<size_t>(n));
        for (auto& s : sets_) {
            s.count_ = r.I32();
            // An out-of-range count reports damage and returns. The shape's data is then left
            // untouched and sets_ may be only partly filled.
            if (s.count_ < 0 || s.count_ > kMaxPolygonVertices) {
                ReportDamage(bytes, "texture-coordinate set with " + std::to_string(s.count_) + " pairs (at most 4)");
                return;
            }
            for (int i = 0; i < s.count_; ++i) {
                s.pairs_[i].u = r.F32();
                s.pairs_[i].v = r.F32();
            }
        }
    }
    if (!FinishRead(r, bytes))
        return;
    // Only a read that finished fills the shape, together with the set count.
    if (ShapeData* d = OwningShapeData(parent)) {
        d->uvSets_ = sets_;
        d->uvSetCount_ = static_cast<int32_t>(sets_.size());
    }
}

size_t UvCoordsChunk::PayloadSize() const
{
    size_t size = 4;
    for (const auto& s : sets_)
        size += 4 + 8 * static_cast<size_t>(std::clamp(s.count_, 0, kMaxPolygonVertices));
    return size;
}

void UvCoordsChunk::WritePayload(ByteWriter& out) const
{
    out.I32(static_cast<int32_t>(sets_.size()));
    for (const auto& s : sets_) {
        int n = std::clamp(s.count_, 0, kMaxPolygonVertices);
        out.I32(n);
        for (int i = 0; i < n; ++i) {
            out.F32(s.pairs_[i].u);
            out.F32(s.pairs_[i].v);
        }
    }
}

TextureNamesChunk::TextureNamesChunk(ParentChunk* parent, std::vector<std::string> names)
    : DataChunk(parent, chunk_id::kTextureNames), names_(std::move(names))
{
}

TextureNamesChunk::TextureNamesChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    int32_t n = r.I32();
    // The names are stored as NUL-terminated strings, one after another.
    if (CheckCount(r, n, 1, bytes)) {
        names_.resize(static_cast<size_t>(n));
        for (auto& name : names_)
            name = r.CString();
    }
    size_t used = r.Position();
    if (r.Ok())
        r.Seek(std::min(r.Size(), (used + 3) & ~size_t{3}));
    if (!FinishRead(r, bytes))
        return;
    if (ShapeData* d = OwningShapeData(parent)) {
        d->textureNames_ = names_;
        d->textureNameCount_ = static_cast<int32_t>(names_.size());
    }
}

size_t TextureNamesChunk::PayloadSize() const
{
    size_t size = 4;
    for (const auto& n : names_)
        size += n.size() + 1;
    // A count plus "ab" and "c" gives 4 + 3 + 2 = 9 bytes, rounded up to 12.
    return (size + 3) & ~size_t{3};
}

void TextureNamesChunk::WritePayload(ByteWriter& out) const
{
    size_t start = out.Position();
    out.I32(static_cast<int32_t>(names_.size()));
    for (const auto& n : names_)
        out.CString(n);
    // Pads with zeros up to the rounded size from PayloadSize.
    out.Zeros(PayloadSize() - (out.Position() - start));
}

ShapeFieldsChunk::ShapeFieldsChunk(ParentChunk* parent, std::string_view identifier) : DataChunk(parent, identifier)
{
    ShapeData* d = OwningShapeData(parent);
    // Under a shape, data_ points into that shape's shape_, which outlives this child because the
    // shape deletes its children. Anywhere else it points at own_.
    data_ = d ? d : &own_;
}

ShapeFieldsChunk::Bounds ShapeFieldsChunk::ReadBounds(ByteReader& r)
{
    Bounds b;
    // The layout is two counts, a radius, then the corners interleaved max/min on each axis.
    // WriteBounds mirrors this order exactly.
    b.points = r.I32();
    b.polygons = r.I32();
    b.radius = r.F32();
    b.maxCorner.x = r.I32();
    b.minCorner.x = r.I32();
    b.maxCorner.y = r.I32();
    b.minCorner.y = r.I32();
    b.maxCorner.z = r.I32();
    b.minCorner.z = r.I32();
    return b;
}

void ShapeFieldsChunk::KeepBounds(const Bounds& bounds)
{
    // Writes through data_, so under a shape these values land in the shape's data.
    data_->pointCount_ = bounds.points;
    data_->polygonCount_ = bounds.polygons;
    data_->radius_ = bounds.radius;
    data_->maxCorner_ = bounds.maxCorner;
    data_->minCorner_ = bounds.minCorner;
}

void ShapeFieldsChunk::WriteBounds(ByteWriter& out) const
{
    const ShapeData& d = *data_;
    out.I32(d.pointCount_);
    out.I32(d.polygonCount_);
    out.F32(d.radius_);
    out.I32(d.maxCorner_.x);
    out.I32(d.minCorner_.x);
    out.I32(d.maxCorner_.y);
    out.I32(d.minCorner_.y);
    out.I32(d.maxCorner_.z);
    out.I32(d.minCorner_.z);
}

ShapeCentreChunk::ShapeCentreChunk(ParentChunk* parent) : ShapeFieldsChunk(parent, chunk_id::kShapeCentre) {}

ShapeCentreChunk::ShapeCentreChunk(ParentChunk* parent, const ChunkBytes& bytes) : ShapeCentreChunk(parent)
{
    ByteReader r(bytes.Payload());
    ShapePoint c;
    // The values are read into locals and stored only after FinishRead succeeds, so a damaged
    // chunk changes nothing.
    ReadPoint(r, c);
    float radius = r.F32();
    if (!FinishRead(r, bytes))
        return;
    data_->centre_ = c;
    data_->centreRadius_ = radius;
}

void ShapeCentreChunk::WritePayload(ByteWriter& out) const
{
    // Three 32-bit integers and one float: the 16 bytes that PayloadSize reports.
    out.I32(data_->centre_.x);
    out.I32(data_->centre_.y);
    out.I32(data_->centre_.z);
    // The reader takes this word as the centre radius, so that is what is written:
    // a file read and written back keeps it.
    out.F32(data_->centreRadius_);
}

ShapeFlagsChunk::ShapeFlagsChunk(ParentChunk* parent) : ShapeFieldsChunk(parent, chunk_id::kShapeFlags) {}

ShapeFlagsChunk::ShapeFlagsChunk(ParentChunk* parent, const ChunkBytes& bytes) : ShapeFlagsChunk(parent)
{
    ByteReader r(bytes.Payload());
    int32_t flags = r.I32();
    // As with the centre, the flags are kept only when the read finished.
    if (FinishRead(r, bytes))
        data_->shapeFlags_ = flags;
}

void ShapeFlagsChunk::WritePayload(ByteWriter& out) const
{
    out.I32(data_->shapeFlags_);
}

// ---------------------------------------------------------------------------

ShapeHeaderChunk::ShapeHeaderChunk(ParentChunk* parent) : ShapeFieldsChunk(parent, chunk_id::kShapeHeader) {}

ShapeHeaderChunk::ShapeHeaderChunk(ParentChunk* parent, const ChunkBytes& bytes) : ShapeHeaderChunk(parent)
{
    ByteReader r(bytes.Payload());
    // The layout is a word, a 16-byte name, the id, 36 bytes of bounds, the version, a name count
    // and NUL-terminated object names, padded to 4 bytes.
    headerWord_ = r.I32();
    name_ = r.FixedString(kShapeNameLength);
    shapeId_ = r.I32();
    const Bounds bounds = ReadBounds(r);
    version_ = r.I32();
    int32_t n = r.I32();
    if (CheckCount(r, n, 1, bytes)) {
        objectNames_.resize(static_cast<size_t>(n));
        for (auto& name : objectNames_)
            name = r.CString();
    }
    size_t used = r.Position();
    if (r.Ok())
        r.Seek(std::min(r.Size(), (used + 3) & ~size_t{3}));
    // The bounds reach the shape's data only when the whole header read cleanly.
    if (FinishRead(r, bytes))
        KeepBounds(bounds);
}

ShapeHeaderChunk::~ShapeHeaderChunk()
{
    // A user links to the shape holding this header; comparing with the parent
    // spares a search of the shape's children for every user.
    for (ObjectChunk* o : users_)
        if (auto* head = o->GetHeaderChunk(); head && head->shape_ && head->shape_ == parent_)
            head->shape_ = nullptr;
}

size_t ShapeHeaderChunk::PayloadSize() const
{
    // The fixed part is 4 + 16 + 4 + 36 + 4 + 4 = 68 bytes. The names "car" and "van" add 4 each,
    // giving 76, which is already a multiple of 4.
    size_t size = 68;
    for (const auto& n : objectNames_)
        size += n.size() + 1;
    return (size + 3) & ~size_t{3};
}

void ShapeHeaderChunk::WritePayload(ByteWriter& out) const
{
    size_t start = out.Position();
    out.I32(headerWord_);
    out.FixedString(name_, kShapeNameLength);
    out.I32(shapeId_);
    WriteBounds(out);
    out.I32(version_);
    out.I32(static_cast<int32_t>(objectNames_.size()));
    for (const auto& n : objectNames_)
        out.CString(n);
    out.Zeros(PayloadSize() - (out.Position() - start));
}

void ShapeHeaderChunk::BeforeSave()
{
    // -1 marks a shape that has not yet been numbered.
    if (shapeId_ == -1)
        shapeId_ = NextShapeNumber();
    // The names are rebuilt from users_ on every save, so the stored list matches the current
    // links. Each user's header also gets this shape's number.
    objectNames_.clear();
    for (ObjectChunk* o : users_) {
        if (auto* head = o->GetHeaderChunk())
            head->shapeNumber_ = shapeId_;
        objectNames_.push_back(o->Name());
    }
    RaiseHighestShapeNumber(shapeId_);
    // Runs on every save, so a loaded version v is written as v + 1.
    ++version_;
}

// ---------------------------------------------------------------------------

ExternalFileChunk::ExternalFileChunk(ParentChunk* parent, const std::string& fileName)
    : ParentChunk(parent, chunk_id::kExternalFile)
{
    new ExternalFileNameChunk(this, fileName);
    // A chunk built here goes through the same base after-load step as a chunk read from bytes.
    ParentChunk::AfterLoad();
}

std::string ExternalFileChunk::GetDisplayName() const
{
    // The object's display name takes precedence over the file name.
    if (auto* o = FindChildAs<ExternalObjectNameChunk>(chunk_id::kExternalObjectName))
        return o->displayName_;
    if (auto* f = FindChildAs<FileNameChunk>(chunk_id::kFileName))
        return f->name_;
    return {};
}

ExternalFileNameChunk::ExternalFileNameChunk(ParentChunk* parent, std::string name)
    : DataChunk(parent, chunk_id::kExternalFileName), name_(std::move(name))
{
}

ExternalFileNameChunk::ExternalFileNameChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    // The layout is an 8-byte float, a 32-bit integer and a padded string; PayloadSize counts this
    // as 12 plus the padded length.
    value_ = r.F64();
    word_ = r.I32();
    name_ = r.PaddedString();
    FinishRead(r, bytes);
}

void ExternalFileNameChunk::WritePayload(ByteWriter& out) const
{
    out.F64(value_);
    out.I32(word_);
    out.PaddedString(name_);
}

ExternalObjectNameChunk::ExternalObjectNameChunk(ParentChunk* parent, std::string name)
    : DataChunk(parent, chunk_id::kExternalObjectName), name_(std::move(name))
{
    // Built here, the file name must already be a sibling, or the display name gets "*NotFound*".
    // Loaded chunks rebuild it in AfterLoad.
    MakeDisplayName();
}

ExternalObjectNameChunk::ExternalObjectNameChunk(ParentChunk* parent, const ChunkBytes& bytes)
    : DataChunk(parent, bytes.Identifier())
{
    ByteReader r(bytes.Payload());
    word_ = r.I32();
    name_ = r.PaddedString();
    FinishRead(r, bytes);
}

void ExternalObjectNameChunk::AfterLoad()
{
    MakeDisplayName();
}

void ExternalObjectNameChunk::MakeDisplayName()
{
    const FileNameChunk* file = parent_ ? parent_->FindChildAs<FileNameChunk>(chunk_id::kFileName) : nullptr;
    // The name "door" with the file "house" gives "door@house".
    displayName_ = name_ + "@" + (file ? file->name_ : std::string("*NotFound*"));
}

void ExternalObjectNameChunk::WritePayload(ByteWriter& out) const
{
    out.I32(word_);
    out.PaddedString(name_);
}

// ---------------------------------------------------------------------------

void RegisterShapeChunks()
{
    // Some arrays are also registered under anim frames and connected shapes. There
    // OwningShapeData returns null, so their records stay in the chunk itself.
    auto& reg = ChunkRegistry::Instance();
    reg.Register(chunk_id::kShape, "", BuildChunk<ShapeChunk>);
    for (const char* parent : {chunk_id::kShape, chunk_id::kSubShape, chunk_id::kShapeAnimFrame})
        reg.Register(chunk_id::kShapePoints, parent, BuildChunk<ShapePointsChunk>);
    for (const char* parent : {chunk_id::kShape, chunk_id::kSubShape}) {
        reg.Register(chunk_id::kVertexFlags, parent, BuildChunk<VertexFlagsChunk>);
        reg.Register(chunk_id::kVertexNormals, parent, BuildChunk<VertexNormalsChunk>);
        reg.Register(chunk_id::kTextureNames, parent, BuildChunk<TextureNamesChunk>);
        reg.Register(chunk_id::kMergeData, parent, BuildChunk<MergeDataChunk>);
    }
    for (const char* parent : {chunk_id::kShape, chunk_id::kSubShape, chunk_id::kShapeAnimFrame})
        reg.Register(chunk_id::kPolygonNormals, parent, BuildChunk<PolygonNormalsChunk>);
    for (const char* parent : {chunk_id::kShape, chunk_id::kSubShape, chunk_id::kConnectedShape}) {
        reg.Register(chunk_id::kPolygons, parent, BuildChunk<PolygonsChunk>);
        reg.Register(chunk_id::kUvCoords, parent, BuildChunk<UvCoordsChunk>);
    }
    reg.Register(chunk_id::kShapeHeader, chunk_id::kShape, BuildChunk<ShapeHeaderChunk>);
    reg.Register(chunk_id::kShapeCentre, "", BuildChunk<ShapeCentreChunk>);
    reg.Register(chunk_id::kShapeFlags, "", BuildChunk<ShapeFlagsChunk>);
    reg.Register(chunk_id::kExternalFile, "", BuildChunk<ExternalFileChunk>);
    reg.Register(chunk_id::kExternalFileName, "", BuildChunk<ExternalFileNameChunk>);
    reg.Register(chunk_id::kExternalObjectName, "", BuildChunk<ExternalObjectNameChunk>);
}

} // namespace trevok
