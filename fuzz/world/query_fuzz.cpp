// Shapes, paths and fog units as any bits could make them (NaN, infinity,
// huge and degenerate values, indices past the vertices): every collision
// query keeps its record within [0, limit] or untouched, and fog stamps and
// queries stay inside the grid.
#include "Veapi/ve_shape.h"
#include "fuzz/world/geometry_input.h"
#include "platform/byte_cursor.h"
#include "tests/world/still_defogger.h"
#include "world/collision_query.h"
#include "world/fog_of_war.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using Unit = leveltest::StillDefogger;

// A NaN fraction fails both tests, so it is never kept.
bool Kept(const CollisionHit& hit, float limit)
{
    return hit.fraction == limit || (hit.fraction >= 0.0f && hit.fraction <= limit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trevok::ByteReader in(std::span<const uint8_t>(data, size));
    // Up to 15 vertices and 31 indices; since each index is a byte mod 20, values up to 19 can
    // point past the vertices.
    const uint32_t vertexCount = in.U8() % 16;
    const uint32_t indexCount = in.U8() % 32;
    auto* shape = new VeShape;
    SubMesh* mesh = shape->AddSubMesh(vertexCount, indexCount, gfx::kFvfVertex, false);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const Vec3 p = ReadPoint(in);
        std::memcpy(mesh->Vertex(i), &p, sizeof p);
    }
    for (uint32_t i = 0; i < indexCount; ++i)
        mesh->indices[i] = in.U8() % 20; // some past the vertices
    shape->min_ = ReadPoint(in);
    shape->max_ = ReadPoint(in);
    // Only the box-skip bit of the flag byte is kept.
    shape->flags_ = in.U8() & VeShape::kSkipBoxTest;
    shape->sphereCentre_ = ReadPoint(in);
    shape->sphereRadius_ = in.F32();
    const Vec3 p = ReadPoint(in), v = ReadPoint(in), a = ReadPoint(in);
    const float limit = std::fabs(in.F32());
    // The absolute value of any float: NaN or infinity becomes 1, so the starting fraction is
    // always finite and non-negative.
    const float start = std::isfinite(limit) ? limit : 1.0f;

    // One record goes through all four queries in turn, so each must leave the value the previous
    // one kept within range.
    CollisionHit hit{start, {0, 0, 0}};
    CollideSegmentWithMesh(hit, shape, p, v);
    Check(Kept(hit, start));
    CollideTrajectoryWithMesh(hit, shape, p, v, a);
    Check(Kept(hit, start));
    CollideSegmentWithBox(hit, shape->min_, shape->max_, p, v);
    Check(Kept(hit, start));
    CollideTrajectoryWithBox(hit, shape->min_, shape->max_, p, v, a);
    Check(Kept(hit, start));
    shape->Release();

    FogOfWar fog(1 + in.U8() % 64, 2048);
    fog.SetWorldArea(in.F32(), in.F32(), in.F32(), in.F32());
    fog.SetEnabled(true);
    Unit units[3];
    for (Unit& u : units) {
        u.at = ReadPoint(in);
        u.range = in.F32();
        u.projectile = in.U8() & 1;
        fog.AddDefogger(&u);
    }
    // Any 32-bit time is accepted here.
    fog.UpdateAt(in.U32());
    for (Unit& u : units) {
        // Whatever the units' positions, ranges or the world area, visibility at each unit's own
        // point must stay at most 254.
        Check(fog.VisibilityAt(u.at) <= 254);
        fog.RemoveDefogger(&u);
    }
    return 0;
}
