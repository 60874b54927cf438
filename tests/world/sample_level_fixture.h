// The generated sample level loaded as the level loader will: the level
// shape and its collision polygons (the doorway's among them), the cells
// laid out and linked.
#pragma once

#include "chunk/chunk_file.h"
#include "chunk/environment_record.h"
#include "chunk/object_chunks.h"
#include "chunk/shape_chunks.h"
#include "Veapi/ve_object.h"
#include "level_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace leveltest {

struct SampleLevel {
    std::unique_ptr<trevok::ChunkFile> file;
    VeShape* levelShape = nullptr;
    CollisionSource levelCollision;
    std::unique_ptr<Level> level;

    static std::filesystem::path Path()
    {
        const char* root = std::getenv("TREVOK_SAMPLE_DATA");
        return std::filesystem::path(root ? root : "") / "rifs" / "sample_level.rif";
    }

    // False when the sample data has not been generated.
    bool Load()
    {
        if (!std::filesystem::exists(Path()))
            return false;
        file = trevok::ChunkFile::Open(Path());
        if (!file || file->ErrorCode() != trevok::kChunkOk)
            return false;
        trevok::EnvironmentRecord millimetres;
        millimetres.scale_ = 0.001f;
        std::vector<trevok::ObjectChunk*> objects;
        file->GetObjects(objects);
        for (trevok::ObjectChunk* object : objects)
            if (object->Name() == "level" && !levelShape) {
                levelShape = BuildShape(*object->GetShape(), nullptr, millimetres, 0);
                levelCollision = CollisionSource::FromShape(*levelShape->geometry_);
            }
        if (!levelShape)
            return false;
        level = std::make_unique<Level>(levelShape, Vec3(0, 0, 0), &levelCollision);
        level->BuildCellGrid(98, 4, 98);
        level->LinkPolygons();
        return true;
    }

    // The doorway's polygons linked to, or cut from, the landings on either
    // side, as the door commands do.
    static constexpr uint32_t kDoorClass = 0x2000;
    void OpenDoor() const
    {
        level->FindMesh(level->GetShapeRoot())->ForEachPolygon([&](CollisionPolygon& p) {
            if (p.flags_ & kDoorClass)
                level->LinkClassNeighbours(p);
        });
    }
    void CloseDoor() const
    {
        level->FindMesh(level->GetShapeRoot())->ForEachPolygon([](CollisionPolygon& p) {
            if (p.flags_ & kDoorClass)
                p.PruneLinks();
        });
    }

    ~SampleLevel()
    {
        level.reset();
        if (levelShape)
            levelShape->Release();
    }
};

} // namespace leveltest
