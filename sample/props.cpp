// Sample props, rifs/props.rif: the single-shape objects the level scripts'
// roles name. "lift" is a slab whose top carries a class bit, so a lift
// gathers the units standing on it; "lift deck" is the training level's
// lift, whose top is cut like the floors so it links to the landings beside
// it; "door leaf" slides down into the floor when the door opens; "cart"
// rides a track; "crate" is the training level's pick-up; the rest give
// every object kind of the second level something to draw. "laser cells",
// "plasma bolts" and "flares" are the command wheel's segments for the
// squad's ammunition, pieces of the wheel's outer ring. The items the squad
// picks up and carries each have a box of their own build.
#include "sample/generator.h"
#include "sample/shape_helpers.h"

#include "chunk/chunk_file.h"
#include "chunk/shape_chunks.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace trevok;

constexpr size_t kBoxTop = 3;  // Box's face at y = -2 hy, facing up

struct Prop {
    const char* name;
    int32_t hx, hy, hz;  // half sizes, millimetres
};

// Fixed shape ids from 201 on, in this order: the same bytes on every build.
constexpr Prop kProps[] = {
    {"lift", 1500, 125, 1500}, {"cart", 600, 400, 900},   {"pebble", 300, 300, 300}, {"print", 400, 5, 600},
    {"beacon", 200, 1000, 200}, {"parcel", 350, 250, 350}, {"crate", 500, 500, 500},
};

// A slab filling the lift shaft, its top at the origin's height, cut in
// half-metre squares of the lift's class (each links on its own to the
// landing square it meets).
ShapeData LiftDeck()
{
    const sample::LiftShaft& shaft = sample::kLiftShaft;
    const int32_t hx = (shaft.x1 - shaft.x0) / 2, hz = (shaft.z1 - shaft.z0) / 2, depth = 250, cell = 500;
    ShapeData d = sample::Box(hx, depth / 2, hz);
    // The box stands on y = 0 rising to -depth: lowered so its top is at 0.
    for (ShapePoint& p : d.points_)
        p.y += depth;
    d.polygons_.erase(d.polygons_.begin() + kBoxTop);
    d.polygonNormals_.erase(d.polygonNormals_.begin() + kBoxTop);
    // The squares share their corners, so they link to each other.
    std::map<std::pair<int32_t, int32_t>, int32_t> corners;
    const auto at = [&d, &corners](int32_t px, int32_t pz) {
        auto [it, added] = corners.emplace(std::make_pair(px, pz), int32_t(d.points_.size()));
        if (added)
            d.points_.push_back({px, 0, pz});
        return it->second;
    };
    for (int32_t x = -hx; x < hx; x += cell)
        for (int32_t z = -hz; z < hz; z += cell) {
            ShapePolygon top = sample::Polygon(20, {at(x, z), at(x + cell, z), at(x + cell, z + cell), at(x, z + cell)}, 0, 0);
            top.flags_ = sample::kLiftClass;
            d.polygons_.push_back(top);
        }
    sample::Finish(d);
    return d;
}

// A leaf 5 m wide and 3 m high across the doorway (along z), seen from both
// sides, standing on the origin.
ShapeData DoorLeaf()
{
    ShapeData d;
    d.points_ = {{0, 0, 0}, {0, -3000, 0}, {0, -3000, 5000}, {0, 0, 5000}};
    d.uvSets_ = {sample::Quad()};
    d.textureNames_ = {"robot_metal.bmp"};
    d.polygons_ = {sample::Polygon(20, {0, 1, 2, 3}, 0, 0), sample::Polygon(20, {3, 2, 1, 0}, 0, 0)};
    sample::Finish(d);
    return d;
}

// The carried items' looks, after the others (ids go on from theirs).
constexpr Prop kItems[] = {
    {"pistol", 90, 70, 260},       {"cell pack", 160, 110, 160}, {"sight module", 220, 40, 220},
    {"armour plate", 320, 30, 320}, {"repair kit", 220, 150, 160},
};

bool WriteProps(const sample::Context& ctx)
{
    auto file = sample::NewModelFile("props.rif");
    int32_t id = 201;
    for (const Prop& p : kProps) {
        ShapeData shape = sample::Box(p.hx, p.hy, p.hz);
        if (std::string_view(p.name) == "lift")
            shape.polygons_[kBoxTop].flags_ = sample::kLiftClass;
        ShapeChunk* made = sample::AddPart(file.get(), p.name, shape, 0, 0, 0);
        made->GetHeader()->shapeId_ = id++;
    }
    ShapeChunk* cells = sample::AddPart(file.get(), "laser cells", sample::RingSegment({120, 170, 28, 41}), 0, 0, 0);
    cells->GetHeader()->shapeId_ = id++;
    sample::AddPart(file.get(), "lift deck", LiftDeck(), 0, 0, 0)->GetHeader()->shapeId_ = id++;
    sample::AddPart(file.get(), "door leaf", DoorLeaf(), 0, 0, 0)->GetHeader()->shapeId_ = id++;
    for (const char* segment : {"plasma bolts", "flares"})
        sample::AddPart(file.get(), segment, sample::RingSegment({120, 170, 28, 41}), 0, 0, 0)->GetHeader()->shapeId_ =
            id++;
    for (const Prop& p : kItems)
        sample::AddPart(file.get(), p.name, sample::Box(p.hx, p.hy, p.hz), 0, 0, 0)->GetHeader()->shapeId_ = id++;
    // The same items as the upgrade screen's slots show them: hanging below
    // their origin, which the screen puts half their height above the
    // slot's middle.
    for (const Prop& p : kItems) {
        ShapeData hanging = sample::Box(p.hx, p.hy, p.hz);
        for (ShapePoint& point : hanging.points_)
            point.y += 2 * p.hy;
        sample::Finish(hanging);
        sample::AddPart(file.get(), (std::string(p.name) + " panel").c_str(), hanging, 0, 0, 0)->GetHeader()->shapeId_ =
            id++;
    }
    return sample::SaveModelFile(ctx, "props.rif", *file);
}

const sample::StepRegistration kPropsStep(22, "props", WriteProps);

} // namespace
