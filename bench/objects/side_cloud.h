// The k-d tree the benchmarks compare the server's side-list scans with
// (bench only): one side's objects at their aim points.
#pragma once

#include "objects/game_object.h"

#include <nanoflann.hpp>

#include <array>
#include <vector>

struct SideCloud {
    std::vector<GameObject*> objects;
    size_t kdtree_get_point_count() const { return objects.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const
    {
        const Vec3 p = objects[i]->GetAimPoint();
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, SideCloud>, SideCloud, 3>;

// A tree per side (1 and 2) over the units' aim points; the benchmarks build
// it every pass, as the units move between passes.
struct SideTrees {
    template <class Unit>
    explicit SideTrees(const std::vector<Unit*>& units) : clouds(Split(units)), first(3, clouds[0]), second(3, clouds[1])
    {
        first.buildIndex();
        second.buildIndex();
    }
    // The tree of the side a unit of `side` fights.
    const Tree& Enemies(int side) const { return side == 1 ? second : first; }

    template <class Unit>
    static std::array<SideCloud, 2> Split(const std::vector<Unit*>& units)
    {
        std::array<SideCloud, 2> sides;
        for (Unit* unit : units)
            sides[unit->Side() - 1].objects.push_back(unit);
        return sides;
    }

    std::array<SideCloud, 2> clouds;
    Tree first, second;
};
