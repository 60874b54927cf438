/*
 * Finds routes across linked collision polygons, either by a greedy walk toward the destination's
 * centre or by a best-first search bounded by a node budget, and supplies the sorted tree that
 * search keeps its open and closed sets in. The best-first search marks each reached polygon by
 * writing its predecessor into that polygon's searchParent_, a field shared by the whole level, so
 * it serializes on gSearchScratch and clears every field it wrote before returning. The tree keeps
 * first and last pointers and per-node subtree counts, so the smallest entry is popped without a
 * search. Both searches hold the level lock shared for their whole run.
 */
#include "objects/path_search.h"

#include "app/read_write_lock.h"
#include "world/level_grid.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace {

// Starts at the struct defaults (200 nodes, 1 plan) until something assigns through
// CurrentPathBudgets.
PathBudgets gBudgets;

// The polygons' search parents are one scratch for the whole level: two
// searches must never fill it at once.
std::mutex gSearchScratch;

float DistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

const Vec3& CentreOf(const CollisionPolygon& p)
{
    // Dereferences the centre pointer without a check.
    return *p.Centre();
}

PathNode* Leftmost(PathNode* n)
{
    while (n && n->left)
        n = n->left;
    return n;
}

PathNode* Rightmost(PathNode* n)
{
    while (n && n->right)
        n = n->right;
    return n;
}

// Nulls the search parent of every polygon held in the tree; every polygon that BestFirst gives a
// parent is in open or closed at the end, so calling this on both trees undoes all its marks.
void ResetParents(const PathNodeTree& tree)
{
    for (const PathNode* n = tree.First(); n; n = PathNodeTree::Next(n))
        n->entry.polygon->searchParent_ = nullptr;
}

// isGoal is tested on each polygon as it is popped, not when it is first reached, so the end is
// the first goal to come out of open.
template <typename IsGoal>
bool BestFirst(LevelGrid& level, CollisionPolygon* start, const Vec3& target, IsGoal&& isGoal,
               std::vector<CollisionPolygon*>& route, uint32_t blockingMask, int32_t nodeBudget,
               PathSearchTrace* trace)
{
    route.clear();
    if (!start)
        return false;
    // The level lock is taken before the scratch mutex, and both are held until the parents are
    // reset.
    LockGuard links(level.lock_, false);
    std::lock_guard scratch(gSearchScratch);
    // A budget of 0 or less means the level's current node budget.
    int32_t budget = nodeBudget > 0 ? nodeBudget : CurrentPathBudgets().nodes;

    PathNodeTree open, closed;
    // g starts at 0 and h is the squared distance from the start's centre to the target; later g
    // values are sums of squared edge lengths, so the key is not a true path length.
    open.Insert({start, 0, DistanceSquared(CentreOf(*start), target)});
    // The start counts as visited, so a neighbour never hands it a parent
    // and the route walk cannot circle back through it.
    start->searchParent_ = start;
    CollisionPolygon* end = nullptr;
    while (open.Count() > 0) {
        const PathEntry popped = open.PopFirst();
        // Every popped entry goes to closed, so closed is never empty after the first pass; the
        // fallback end below relies on that.
        closed.Insert(popped);
        if (trace)
            trace->popped.push_back(popped);
        // The goal test comes before the budget check, so the pop that finds the budget spent can
        // still reach the goal.
        if (isGoal(*popped.polygon)) {
            end = popped.polygon;
            break;
        }
        // With budget N, N popped polygons are expanded and the next pop is only tested as a goal:
        // a budget of 200 allows up to 201 pops.
        if (budget-- <= 0)
            break;
        const Vec3& from = CentreOf(*popped.polygon);
        for (uint32_t i = 0; i < popped.polygon->LinkCount(); ++i) {
            CollisionPolygon* next = popped.polygon->LinkAt(i);
            if (!next || (next->flags_ & blockingMask))
                continue;
            const Vec3& at = CentreOf(*next);
            const PathEntry entry{next, popped.g + DistanceSquared(from, at), DistanceSquared(at, target)};
            // A null parent means the polygon has never been reached; closed polygons keep their
            // parent and are never reopened.
            if (!next->searchParent_) {
                next->searchParent_ = popped.polygon;
                open.Insert(entry);
            } else if (PathNode* old = open.Find(next); old && old->entry.g > entry.g) {
                next->searchParent_ = popped.polygon;
                open.Remove(old);
                open.Insert(entry);
            }
        }
    }
    const bool reached = end != nullptr;
    // When the goal was not reached, the route leads to the closed entry with the smallest g + h,
    // which may be the start itself and then gives an empty route.
    if (!end)
        end = closed.First()->entry.polygon;

    // Every parent points at a polygon popped earlier, so the walk meets the
    // start within as many steps as there were pops.
    int32_t steps = 0;
    // The route is collected end first and stops before the start, so the start is never in it.
    for (CollisionPolygon* p = end; p != start; p = p->searchParent_) {
        // The step count stops a broken parent chain; the route is then emptied, but the return
        // value still reports whether the goal was reached.
        if (!p || ++steps > closed.Count()) {
            assert(!"route walk left the popped polygons");
            route.clear();
            break;
        }
        route.push_back(p);
    }
    ResetParents(open);
    ResetParents(closed);
    return reached;
}

} // namespace

PathBudgets PathBudgets::ForClockRate(int64_t ticksPerSecond)
{
    PathBudgets b;
    // Negative rates count as 0.
    const int64_t rate = std::max<int64_t>(ticksPerSecond, 0);
    // Nodes are 0.2% of the tick rate held to 200..500: 150,000 ticks a second gives 300, and any
    // rate under 100,000 gives 200.
    b.nodes = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(rate) * 0.002), 200, 500));
    // Plans are one per 100,000 ticks held to 1..2: 150,000 gives 1 and 250,000 gives 2.
    b.plans = static_cast<int32_t>(std::clamp<int64_t>(rate / 100000, 1, 2));
    return b;
}

PathBudgets& CurrentPathBudgets()
{
    // Returns the mutable global, so an assignment through it changes the budget for every later
    // search that passes no budget of its own.
    return gBudgets;
}

float PolygonDistanceSquared(const CollisionPolygon& polygon, const Vec3& point)
{
    return DistanceSquared(CentreOf(polygon), point);
}

// Equal keys go right, so a later equal entry follows earlier ones in order; every node on the
// path gains one in the count of the side taken.
PathNode* PathNodeTree::Insert(const PathEntry& entry)
{
    auto* node = new PathNode{entry};
    ++count_;
    if (!root_) {
        root_ = first_ = last_ = node;
        return node;
    }
    const float key = entry.Key();
    // A path that only went left ends at a new minimum, and one that only went right ends at a new
    // maximum.
    bool onlyLeft = true, onlyRight = true;
    PathNode* at = root_;
    for (;;) {
        if (at->entry.Key() > key) {
            ++at->leftCount;
            onlyRight = false;
            if (!at->left) {
                at->left = node;
                break;
            }
            at = at->left;
        } else {
            ++at->rightCount;
            onlyLeft = false;
            if (!at->right) {
                at->right = node;
                break;
            }
            at = at->right;
        }
    }
    node->parent = at;
    if (onlyLeft)
        first_ = node;
    if (onlyRight)
        last_ = node;
    return node;
}

// Only the parent side is relinked; node's own child pointers and counts are left for the caller.
void PathNodeTree::Splice(PathNode* node, PathNode* with)
{
    if (with)
        with->parent = node->parent;
    if (!node->parent)
        root_ = with;
    else if (node->parent->left == node)
        node->parent->left = with;
    else
        node->parent->right = with;
}

// The first node has no left child and lies in the left subtree of every ancestor, so each
// ancestor's leftCount loses one and the node's right subtree takes its place.
PathEntry PathNodeTree::PopFirst()
{
    PathNode* node = first_;
    if (!node)
        return {};
    const PathEntry entry = node->entry;
    for (PathNode* a = node->parent; a; a = a->parent)
        --a->leftCount;
    Splice(node, node->right);
    // The next smallest is the leftmost node of that right subtree, or the parent when there is
    // none; a lone root leaves first_ null.
    first_ = node->right ? Leftmost(node->right) : node->parent;
    if (last_ == node)
        last_ = nullptr; // it was the only node
    delete node;
    --count_;
    return entry;
}

// Mirrors PopFirst: the last node has no right child and lies in every ancestor's right subtree.
PathEntry PathNodeTree::PopLast()
{
    PathNode* node = last_;
    if (!node)
        return {};
    const PathEntry entry = node->entry;
    for (PathNode* a = node->parent; a; a = a->parent)
        --a->rightCount;
    Splice(node, node->left);
    last_ = node->left ? Rightmost(node->left) : node->parent;
    if (first_ == node)
        first_ = nullptr;
    delete node;
    --count_;
    return entry;
}

void PathNodeTree::Remove(PathNode* node)
{
    // The ends go through the pop functions, which keep first_ and last_ right; removing any other
    // node never changes them.
    if (node == first_) {
        PopFirst();
        return;
    }
    if (node == last_) {
        PopLast();
        return;
    }
    // Each ancestor loses one from the side that holds the removed node.
    for (PathNode *child = node, *a = node->parent; a; child = a, a = a->parent) {
        if (a->left == child)
            --a->leftCount;
        else
            --a->rightCount;
    }
    // With no left child, the right subtree replaces the node directly.
    PathNode* with = node->right;
    if (node->left) {
        // The nearest smaller node takes the place: in-order stays as it was.
        with = node->left;
        // Nodes passed on the way down to the predecessor lose it from their right subtrees.
        while (with->right) {
            --with->rightCount;
            with = with->right;
        }
        // When the predecessor lies deeper than node->left, its own left subtree takes its old
        // place and it adopts node's left subtree.
        if (with != node->left) {
            with->parent->right = with->left;
            if (with->left)
                with->left->parent = with->parent;
            with->left = node->left;
            node->left->parent = with;
        }
        // The removed node's left subtree, less the predecessor itself.
        with->leftCount = node->leftCount - 1;
        with->right = node->right;
        if (node->right)
            node->right->parent = with;
        with->rightCount = node->rightCount;
    }
    Splice(node, with);
    delete node;
    --count_;
}

void PathNodeTree::Clear()
{
    // Frees leaf by leaf through the parent links: no recursion however
    // lopsided the tree.
    PathNode* n = root_;
    while (n) {
        if (n->left) {
            n = n->left;
        } else if (n->right) {
            n = n->right;
        } else {
            PathNode* up = n->parent;
            if (up && up->left == n)
                up->left = nullptr;
            else if (up)
                up->right = nullptr;
            delete n;
            n = up;
        }
    }
    root_ = first_ = last_ = nullptr;
    count_ = 0;
}

// A linear in-order scan, O(n) per call; the first match in key order wins.
PathNode* PathNodeTree::Find(const CollisionPolygon* polygon) const
{
    for (PathNode* n = first_; n; n = Next(n)) {
        if (n->entry.polygon == polygon)
            return n;
    }
    return nullptr;
}

// Successor: the leftmost node of the right subtree, or else the first ancestor reached from a
// left child; null after the last node.
PathNode* PathNodeTree::Next(const PathNode* node)
{
    if (node->right)
        return Leftmost(node->right);
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

void PathNodeTree::Iterator::RemoveAndAdvance()
{
    // The successor is taken before Remove frees the node; Remove frees only that node and keeps
    // in-order, so the saved successor stays valid.
    PathNode* at = node_;
    node_ = Next(at);
    tree_->Remove(at);
}

namespace PathSearch {

bool FindPathGreedy(LevelGrid& level, CollisionPolygon* start, CollisionPolygon* destination,
                    std::vector<CollisionPolygon*>& route, uint32_t blockingMask)
{
    route.clear();
    if (!start || !destination)
        return false;
    // Writes no search parents, so it needs no scratch mutex.
    LockGuard links(level.lock_, false);
    const Vec3& goal = CentreOf(*destination);
    CollisionPolygon* current = start;
    // Each step gets strictly nearer, so the walk ends.
    while (current != destination) {
        // A neighbour must beat the current polygon's own distance; among neighbours at an equal
        // best distance the first in link order is kept.
        float best = DistanceSquared(CentreOf(*current), goal);
        CollisionPolygon* next = nullptr;
        for (uint32_t i = 0; i < current->LinkCount(); ++i) {
            CollisionPolygon* n = current->LinkAt(i);
            if (!n || (n->flags_ & blockingMask))
                continue;
            const float d = DistanceSquared(CentreOf(*n), goal);
            if (d < best) {
                best = d;
                next = n;
            }
        }
        if (!next)
            break;
        // The route holds each polygon stepped to, so it ends with the destination when reached
        // and never holds the start.
        route.push_back(next);
        current = next;
    }
    return current == destination;
}

bool FindPath(LevelGrid& level, CollisionPolygon* start, CollisionPolygon* destination,
              std::vector<CollisionPolygon*>& route, uint32_t blockingMask, int32_t nodeBudget,
              PathSearchTrace* trace)
{
    // A null destination is rejected here because BestFirst would read its centre.
    if (!destination) {
        route.clear();
        return false;
    }
    return BestFirst(
        level, start, CentreOf(*destination), [&](const CollisionPolygon& p) { return &p == destination; }, route,
        blockingMask, nodeBudget, trace);
}

bool FindPathToRange(LevelGrid& level, CollisionPolygon* start, const Vec3& target,
                     std::vector<CollisionPolygon*>& route, uint32_t blockingMask, float rangeSquared,
                     int32_t nodeBudget, PathSearchTrace* trace,
                     const std::function<bool(const CollisionPolygon&)>& accepts)
{
    return BestFirst(
        level, start, target,
        [&](const CollisionPolygon& p) {
            // The range test is strict and runs before accepts; an empty accepts lets any in-range
            // polygon end the search, and the start itself can be the end, giving an empty route
            // and true.
            return DistanceSquared(CentreOf(p), target) < rangeSquared && (!accepts || accepts(p));
        },
        route, blockingMask, nodeBudget, trace);
}

} // namespace PathSearch
