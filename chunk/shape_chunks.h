// Shape chunks: a VQNSHAPE parent whose children carry the arrays and scalars of
// one ShapeData (points, normals, polygons, texture coordinates and names, centre,
// flags, the header with name, id and version, and the merge table).
#pragma once

#include "chunk/chunk.h"
#include "chunk/chunk_ids.h"
#include "chunk/record_array.h"
#include "chunk/shape_data.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trevok {

class ObjectChunk;
class ShapeHeaderChunk;
class ChunkFile;

class ShapeChunk : public ParentChunk {
public:
    ShapeChunk(ParentChunk* parent, const ChunkBytes& bytes);
    // A new shape: a copy of the data, its geometry children, then a new header.
    ShapeChunk(ParentChunk* parent, const ShapeData& data);
    ~ShapeChunk() override;

    ShapeData& Data() { return shape_; }
    const ShapeData& Data() const { return shape_; }

    // Replaces the data and rebuilds the geometry children (the header and others stay).
    bool Update(const ShapeData& data);
    // A copy under the same parent with a new header.
    ShapeChunk* Clone();
    // Drops morphs, animations, fragments and the other extras, keeping geometry and header.
    void StripExtras();

    ShapeHeaderChunk* GetHeader() const;
    bool SetName(const std::string& name);
    bool IncrementVersion();
    bool IsOlderVersionOf(const ShapeChunk& other) const;
    const std::vector<ObjectChunk*>& GetUsers() const;
    // The stored chunk at the file's position is this shape (one header with this id).
    bool IsSameShapeInFile(std::FILE* file) const;
    // Links the root's objects named in the header; false at the first name not found.
    bool LinkObjects(ChunkFile* root);
    void AttachObject(ObjectChunk* object);
    void DetachObject(ObjectChunk* object);

protected:
    // For classes sharing the shape layout under another identifier.
    ShapeChunk(ParentChunk* parent, std::string_view identifier, const ShapeData& data);
    ShapeChunk(ParentChunk* parent, std::string_view identifier);
    void AppendGeometryChildren();
    // This chunk's bytes read back as a new child of the same parent, with the copied
    // header `headerId` replaced by a new `Header`; none when they do not make a `Shape`.
    template <class Shape, class Header>
    Shape* CloneWithNewHeader(std::string_view headerId);

    ShapeData shape_;

private:
    RememberedChild<ShapeHeaderChunk> header_;
};

template <class Shape, class Header>
Shape* ShapeChunk::CloneWithNewHeader(std::string_view headerId)
{
    auto block = BuildBlock();
    if (block.size() < static_cast<size_t>(kChunkHeaderSize) || !parent_)
        return nullptr;
    Chunk* made = parent_->CreateChild(ChunkBytes{block});
    auto* copy = dynamic_cast<Shape*>(made);
    if (!copy) {
        delete made;
        return nullptr;
    }
    delete copy->FindChild(headerId);
    new Header(copy);
    copy->AfterLoad();
    return copy;
}

// The shape data a geometry chunk fills when it lies directly under a shape; none elsewhere.
ShapeData* OwningShapeData(ParentChunk* parent);

// A chunk whose payload is one array of fixed-size records. Under a shape the
// records are decoded once, into the shape's data; the chunk then keeps only
// its stored bytes (while the load's file image is held) and decodes its own
// copy when something asks for it. Saving writes the stored records either way.
template <class Record>
class RecordArrayChunk : public DataChunk {
public:
    std::vector<Record>& Records()
    {
        Decode();
        return records_;
    }
    const std::vector<Record>& Records() const
    {
        Decode();
        return records_;
    }
    // False while the records still lie only in the held file image.
    bool Decoded() const { return held_ == nullptr; }

protected:
    RecordArrayChunk(ParentChunk* parent, std::string_view identifier, std::vector<Record> records = {})
        : DataChunk(parent, identifier), records_(std::move(records))
    {
    }
    // Whole records fill the array (and `shared`, when given); a remainder stays
    // with the chunk's tail.
    void ReadArray(const ChunkBytes& bytes, std::vector<Record>* shared = nullptr)
    {
        constexpr size_t size = RecordLayout<Record>::kSize;
        ByteReader r(bytes.Payload());
        const size_t count = r.Remaining() / size;
        ChunkLoadScope* load = ChunkLoadScope::Current();
        if (shared && count > 0 && load) {
            const auto stored = r.Take(count * size);
            if (auto held = load->HolderOf(stored)) {
                ByteReader records(stored);
                ReadRecords(records, *shared, static_cast<int64_t>(count));
                held_ = std::move(held);
                stored_ = stored;
                FinishRead(r, bytes);
                return;
            }
            r = ByteReader(bytes.Payload());
        }
        ReadRecords(r, records_, static_cast<int64_t>(count));
        FinishRead(r, bytes);
        if (shared)
            *shared = records_;
    }
    size_t PayloadSize() const override
    {
        return held_ ? stored_.size() : RecordLayout<Record>::kSize * records_.size();
    }
    void WritePayload(ByteWriter& out) const override
    {
        if (!held_) {
            WriteRecords(out, records_);
            return;
        }
        // Through the record, as a decoded copy would write it.
        constexpr size_t size = RecordLayout<Record>::kSize;
        Record record;
        for (size_t at = 0; at < stored_.size(); at += size) {
            ReadRecordInto(record, stored_.data() + at);
            RecordLayout<Record>::Write(out, record);
        }
    }

private:
    void Decode() const
    {
        if (!held_)
            return;
        ByteReader r(stored_);
        ReadRecords(r, records_, static_cast<int64_t>(stored_.size() / RecordLayout<Record>::kSize));
        stored_ = {};
        held_.reset();
    }

    mutable std::vector<Record> records_;
    mutable std::span<const uint8_t> stored_;
    mutable std::shared_ptr<const void> held_;
};

// A record array with its own identifier. Under a shape it is read into the
// shape's `Field` (when it has one), and the shape's `Count` becomes the number of
// records read (when the format keeps one apart).
template <class Record, const char* Id, std::vector<Record> ShapeData::*Field = nullptr,
          int32_t ShapeData::*Count = nullptr>
class ShapeArrayChunk : public RecordArrayChunk<Record> {
public:
    ShapeArrayChunk(ParentChunk* parent, const ChunkBytes& bytes) : RecordArrayChunk<Record>(parent, bytes.Identifier())
    {
        if constexpr (Field == nullptr) {
            this->ReadArray(bytes);
        } else {
            ShapeData* d = OwningShapeData(parent);
            this->ReadArray(bytes, d ? &(d->*Field) : nullptr);
            if constexpr (Count != nullptr)
                if (d)
                    d->*Count = static_cast<int32_t>((d->*Field).size());
        }
    }
    ShapeArrayChunk(ParentChunk* parent, std::vector<Record> records)
        : RecordArrayChunk<Record>(parent, Id, std::move(records))
    {
    }
};

using ShapePointsChunk =
    ShapeArrayChunk<ShapePoint, chunk_id::kShapePoints, &ShapeData::points_, &ShapeData::pointCount_>;
using VertexNormalsChunk = ShapeArrayChunk<ShapeNormal, chunk_id::kVertexNormals, &ShapeData::vertexNormals_>;
using PolygonNormalsChunk = ShapeArrayChunk<ShapeNormal, chunk_id::kPolygonNormals, &ShapeData::polygonNormals_>;
// Vertex flags set the point count too: a shape may have flags and no points.
using VertexFlagsChunk =
    ShapeArrayChunk<int32_t, chunk_id::kVertexFlags, &ShapeData::vertexFlags_, &ShapeData::pointCount_>;
using MergeDataChunk = ShapeArrayChunk<int32_t, chunk_id::kMergeData>;

inline constexpr size_t kPolygonRecordSize = RecordLayout<ShapePolygon>::kSize;

using PolygonsChunk =
    ShapeArrayChunk<ShapePolygon, chunk_id::kPolygons, &ShapeData::polygons_, &ShapeData::polygonCount_>;

class UvCoordsChunk : public DataChunk {
public:
    UvCoordsChunk(ParentChunk* parent, const ChunkBytes& bytes);
    UvCoordsChunk(ParentChunk* parent, std::vector<ShapeUvSet> sets);
    std::vector<ShapeUvSet> sets_;

protected:
    size_t PayloadSize() const override;
    void WritePayload(ByteWriter& out) const override;
};

class TextureNamesChunk : public DataChunk {
public:
    TextureNamesChunk(ParentChunk* parent, const ChunkBytes& bytes);
    TextureNamesChunk(ParentChunk* parent, std::vector<std::string> names);
    std::vector<std::string> names_;

protected:
    size_t PayloadSize() const override;
    void WritePayload(ByteWriter& out) const override;
};

// A chunk that reads and writes fields of the shape it lies under (the centre,
// the flags, the two headers); away from a shape it keeps a shape data of its own.
class ShapeFieldsChunk : public DataChunk {
protected:
    ShapeFieldsChunk(ParentChunk* parent, std::string_view identifier);

    // The counts, radius and corners that both shape headers store (36 bytes).
    struct Bounds {
        int32_t points = 0;
        int32_t polygons = 0;
        float radius = 0;
        ShapePoint maxCorner, minCorner;
    };
    static Bounds ReadBounds(ByteReader& r);
    void KeepBounds(const Bounds& bounds);
    void WriteBounds(ByteWriter& out) const;

    ShapeData own_;
    ShapeData* data_;
};

class ShapeCentreChunk : public ShapeFieldsChunk {
public:
    ShapeCentreChunk(ParentChunk* parent, const ChunkBytes& bytes);
    explicit ShapeCentreChunk(ParentChunk* parent);

protected:
    size_t PayloadSize() const override { return 16; }
    void WritePayload(ByteWriter& out) const override;
};

class ShapeFlagsChunk : public ShapeFieldsChunk {
public:
    ShapeFlagsChunk(ParentChunk* parent, const ChunkBytes& bytes);
    explicit ShapeFlagsChunk(ParentChunk* parent);

protected:
    size_t PayloadSize() const override { return 4; }
    void WritePayload(ByteWriter& out) const override;
};

inline constexpr size_t kShapeNameLength = 16;

class ShapeHeaderChunk : public ShapeFieldsChunk {
public:
    ShapeHeaderChunk(ParentChunk* parent, const ChunkBytes& bytes);
    explicit ShapeHeaderChunk(ParentChunk* parent);
    ~ShapeHeaderChunk() override;

    void BeforeSave() override;

    int32_t headerWord_ = 0;
    std::string name_;
    int32_t shapeId_ = -1;
    int32_t version_ = 0;
    std::vector<std::string> objectNames_;
    std::vector<ObjectChunk*> users_;

protected:
    size_t PayloadSize() const override;
    void WritePayload(ByteWriter& out) const override;
};

class ExternalFileChunk : public ParentChunk {
public:
    ExternalFileChunk(ParentChunk* parent, const ChunkBytes& bytes) : ParentChunk(parent, bytes) {}
    ExternalFileChunk(ParentChunk* parent, const std::string& fileName);
    // The object's display name, else the RIFFNAME file name, else empty.
    std::string GetDisplayName() const;
};

class ExternalFileNameChunk : public DataChunk {
public:
    ExternalFileNameChunk(ParentChunk* parent, const ChunkBytes& bytes);
    ExternalFileNameChunk(ParentChunk* parent, std::string name);
    std::string name_;
    double value_ = 1.0;
    int32_t word_ = -1;

protected:
    size_t PayloadSize() const override { return 12 + ByteReader::PaddedLength(name_.size()); }
    void WritePayload(ByteWriter& out) const override;
};

class ExternalObjectNameChunk : public DataChunk {
public:
    ExternalObjectNameChunk(ParentChunk* parent, const ChunkBytes& bytes);
    ExternalObjectNameChunk(ParentChunk* parent, std::string name);
    void AfterLoad() override;
    int32_t word_ = 0;
    std::string name_;
    std::string displayName_;

protected:
    size_t PayloadSize() const override { return 4 + ByteReader::PaddedLength(name_.size()); }
    void WritePayload(ByteWriter& out) const override;

private:
    void MakeDisplayName();
};

void RegisterShapeChunks();

} // namespace trevok
