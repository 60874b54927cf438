/*
 * Builds collision meshes from shape trees and gives each polygon a slot in a shared index table.
 * It files the polygons into a grid of cells over the union of the mesh boxes, links neighbouring
 * ground polygons, and answers ground-height and box-height queries from the cells. A mesh added
 * before a grid exists waits until LayOutCells files every mesh and any pending lights; after
 * that, AddMesh links and files the new mesh at once. Each mesh counts its filed entries in
 * filedEntries_, which RemoveMesh drains before unlinking the mesh, clearing its table slots and
 * deleting it. Lights are filed only in layer-0 cells whose x and z indices are multiples of four.
 */
#include "world/level_grid.h"

#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>

namespace {

// Upper bound on the cells per axis after the caller's request is clamped.
constexpr uint32_t kMaxCellsPerAxis = 1024;
// Vertices closer than 0.1 (a squared distance below 0.01) count as shared in PolygonsTouch.
constexpr float kTouchDistanceSquared = 0.01f;

float Axis(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

bool IsGround(const CollisionPolygon& p)
{
    // Tests the sign bit, so a normal y of -0 also counts as ground.
    return std::signbit(p.normal_.y);
}

bool TakesLinks(const CollisionPolygon& p)
{
    // Only ground polygons without the steep flag take part in the link passes.
    return IsGround(p) && !(p.flags_ & polygon_flags::kSteep);
}

void LinkBothWays(CollisionPolygon& p, CollisionPolygon& q)
{
    // Each side is checked separately, so a one-way link is completed without adding a duplicate.
    if (!p.IsLinkedTo(&q))
        p.AddLink(&q);
    if (!q.IsLinkedTo(&p))
        q.AddLink(&p);
}

// How many of P's neighbours Q also links.
int CommonLinks(const CollisionPolygon& p, const CollisionPolygon& q)
{
    int common = 0;
    for (uint32_t i = 0; i < p.LinkCount(); ++i)
        common += q.IsLinkedTo(p.LinkAt(i));
    return common;
}

Vec3 MeanOfVertices(const CollisionPolygon& p)
{
    Vec3 sum{0, 0, 0};
    for (int i = 0; i < p.VertexCount(); ++i)
        sum += *p.Vertices()[i];
    return sum * (1.0f / static_cast<float>(p.VertexCount()));
}

bool CornerExists(int32_t corner, size_t count)
{
    // A -1 corner fails here, so Build drops a quad with an absent fourth corner just as it drops
    // one with an out-of-range index.
    return corner >= 0 && static_cast<size_t>(corner) < count;
}

template <int N>
bool CornersExist(const int32_t (&corners)[N], size_t count)
{
    return std::all_of(corners, corners + N, [count](int32_t c) { return CornerExists(c, count); });
}

template <typename Polygon, int N>
void Place(Polygon& polygon, ShapeInstance* owner, const Matrix34& m, const Vec3& normal, int32_t flags,
           const int32_t (&corners)[N], Vec3* base)
{
    // The vertices are pointers into the mesh's shared array at `base`, so that array must not
    // move afterwards. The centre is the mean of the transformed corners.
    polygon.SetSurface(owner, m.TransformVector(normal), static_cast<uint32_t>(flags));
    Vec3 sum{0, 0, 0};
    for (int i = 0; i < N; ++i) {
        polygon.vertices_[i] = base + corners[i];
        sum += *polygon.vertices_[i];
    }
    sum *= 1.0f / static_cast<float>(N);
    polygon.SetCentre(sum.x, sum.y, sum.z);
}

} // namespace

CollisionSource CollisionSource::FromShape(const ShapeGeometry& geometry)
{
    return {geometry.points, geometry.triangles, geometry.quads};
}

namespace {

// Walks the tree depth first, composing each node's local matrix under its parent's. With `lend`
// set, the first node in that order that holds a shape takes `lent` in place of its own geometry,
// or nothing when `lent` is null. `lend` is passed by reference, so every later node sees it
// cleared and adds its own geometry through out.sources.
void CollectPieces(ShapeInstance& node, const Matrix34& parent, TreePieces& out, bool& lend,
                   const CollisionSource* lent)
{
    const Matrix34 m = parent * node.local_.Matrix();
    if (const VeShape* shape = node.slots_[0]) {
        if (lend) {
            lend = false;
            if (lent)
                out.pieces.push_back({lent, m});
        } else if (shape->geometry_) {
            out.pieces.push_back({&out.sources.emplace_back(CollisionSource::FromShape(*shape->geometry_)), m});
        }
    }
    for (ShapeInstance* child : node.children_)
        CollectPieces(*child, m, out, lend, lent);
}

} // namespace

TreePieces TreePieces::Of(ShapeInstance& root, bool lend, const CollisionSource* lent)
{
    TreePieces out;
    // Starting from the identity makes every placement relative to the root.
    CollectPieces(root, Matrix34::kIdentity, out, lend, lent);
    return out;
}

// Builds in two passes over the pieces. The first counts the points and the faces whose corners
// all exist, so the vertex and polygon arrays are sized once. The second transforms the points,
// grows the box and places the faces, skipping exactly those the count skipped, so the arrays fill
// exactly.
std::unique_ptr<CollisionMesh> CollisionMesh::Build(ShapeInstance* owner, const std::vector<CollisionPiece>& pieces,
                                                    const Matrix34& placement)
{
    auto mesh = std::make_unique<CollisionMesh>();
    mesh->owner_ = owner;
    size_t vertexCount = 0;
    for (const CollisionPiece& piece : pieces) {
        if (!piece.source)
            continue;
        const size_t points = piece.source->points.size();
        vertexCount += points;
        for (const auto& t : piece.source->triangles)
            mesh->triangleCount_ += CornersExist(t.corners, points);
        for (const auto& q : piece.source->quads)
            mesh->quadCount_ += CornersExist(q.corners, points);
    }
    // Sized before any polygon takes a pointer into it; growing the array later would leave those
    // pointers dangling.
    mesh->vertices_.resize(vertexCount);
    mesh->triangles_ = std::make_unique<CollisionTriangle[]>(mesh->triangleCount_);
    mesh->quads_ = std::make_unique<CollisionQuad[]>(mesh->quadCount_);

    size_t firstVertex = 0;
    uint32_t nextTriangle = 0, nextQuad = 0;
    for (const CollisionPiece& piece : pieces) {
        if (!piece.source)
            continue;
        const Matrix34 m = placement * piece.placement;
        const CollisionSource& s = *piece.source;
        // Corners index within their own piece, so each piece's vertex block starts where the
        // previous piece's block ended.
        Vec3* base = mesh->vertices_.data() + firstVertex;
        for (size_t i = 0; i < s.points.size(); ++i) {
            const Vec3 v = m.TransformPoint(s.points[i]);
            base[i] = v;
            mesh->boxMin_ = {std::min(mesh->boxMin_.x, v.x), std::min(mesh->boxMin_.y, v.y),
                             std::min(mesh->boxMin_.z, v.z)};
            mesh->boxMax_ = {std::max(mesh->boxMax_.x, v.x), std::max(mesh->boxMax_.y, v.y),
                             std::max(mesh->boxMax_.z, v.z)};
        }
        for (const auto& t : s.triangles) {
            if (CornersExist(t.corners, s.points.size()))
                Place(mesh->triangles_[nextTriangle++], owner, m, t.normal, t.flags, t.corners, base);
        }
        for (const auto& q : s.quads) {
            if (CornersExist(q.corners, s.points.size()))
                Place(mesh->quads_[nextQuad++], owner, m, q.normal, q.flags, q.corners, base);
        }
        firstVertex += s.points.size();
    }
    return mesh;
}

bool CollisionMesh::Owns(const CollisionPolygon* polygon) const
{
    // std::less orders pointers into unrelated arrays too.
    const std::less<const CollisionPolygon*> before;
    // Works on the concrete array type, so `end` lies count elements past `first`; an empty array
    // owns nothing.
    auto within = [&](const auto* first, uint32_t count) {
        const CollisionPolygon* end = first + count; // stepped as the array's own class
        return count != 0 && !before(polygon, first) && before(polygon, end);
    };
    return within(triangles_.get(), triangleCount_) || within(quads_.get(), quadCount_);
}

void CollisionMesh::Translate(const Vec3& delta)
{
    // Only the centres and vertices move. The box and the cells the polygons were filed in stay as
    // they were, so refitting with FitBox and refiling are left to the caller.
    ForEachPolygon([&](CollisionPolygon& polygon) {
        const Vec3 centre = *polygon.Centre() + delta;
        polygon.SetCentre(centre.x, centre.y, centre.z);
    });
    for (Vec3& vertex : vertices_)
        vertex += delta;
}

void CollisionMesh::FitBox()
{
    // The box starts inverted so the first vertex sets both ends, and with no vertices it stays
    // inverted. std::fmin and std::fmax skip a NaN coordinate in favour of the other argument.
    boxMin_ = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    boxMax_ = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (const Vec3& v : vertices_) {
        boxMin_ = {std::fmin(boxMin_.x, v.x), std::fmin(boxMin_.y, v.y), std::fmin(boxMin_.z, v.z)};
        boxMax_ = {std::fmax(boxMax_.x, v.x), std::fmax(boxMax_.y, v.y), std::fmax(boxMax_.z, v.z)};
    }
}

void LevelCell::Add(CollisionPolygon* polygon)
{
    // Grows by a quarter plus three when full: capacity 0 becomes 3, 3 becomes 6, and 8 becomes
    // 13.
    if (polygons.size() == polygons.capacity())
        polygons.reserve(polygons.capacity() + polygons.capacity() / 4 + 3);
    polygons.push_back(polygon);
}

size_t LevelCell::RemoveIf(const CollisionMesh& mesh)
{
    size_t removed = 0;
    for (size_t i = 0; i < polygons.size();) {
        if (mesh.Owns(polygons[i])) {
            // Swap-with-last removal, so the order is not kept; i does not advance, so the element
            // moved in is tested next.
            polygons[i] = polygons.back();
            polygons.pop_back();
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

bool PolygonsTouch(const CollisionPolygon& p, const CollisionPolygon& q)
{
    const int n = p.VertexCount();
    int shared[2] = {-1, -1};
    int sharedCount = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < q.VertexCount(); ++j) {
            if ((*p.Vertices()[i] - *q.Vertices()[j]).LengthSquared() < kTouchDistanceSquared) {
                // Only the first two matches are recorded, but the count keeps rising, so a third
                // match rejects the pair below. Because i only increases, shared[0] is never above
                // shared[1].
                if (sharedCount < 2)
                    shared[sharedCount] = i;
                ++sharedCount;
            }
        }
    }
    if (sharedCount != 2)
        return false;
    const Vec3 c1 = MeanOfVertices(p);
    const Vec3 d = MeanOfVertices(q) - c1;
    // The pair (0, n-1) is the closing edge, so its direction runs from the last vertex to the
    // first; every other pair runs from the lower index to the higher.
    const bool closing = shared[0] == 0 && shared[1] == n - 1;
    const Vec3& a = *p.Vertices()[closing ? n - 1 : shared[0]];
    const Vec3& b = *p.Vertices()[closing ? 0 : shared[1]];
    const float ex = b.x - a.x;
    const float ez = b.z - a.z;
    const float lengthSquared = ex * ex + ez * ez;
    float k = lengthSquared > 0 ? 1.0f / std::sqrt(lengthSquared) : std::bit_cast<float>(0x7dffffffu);
    // The edge normal (ez, -ex), scaled by k, points to the side set by p's normal. For example,
    // a=(0,0,0) and b=(2,0,0) give ex=2, ez=0 and k=0.5. For a p whose normal y is negative, the
    // edge normal is then (0, -1) in XZ, so q's vertex mean must lie at a lower z than p's for the
    // denominator to be positive.
    if (!std::signbit(p.normal_.y))
        k = -k;
    const float exn = k * ez;
    const float ezn = -k * ex;
    const float denominator = d.x * exn + d.z * ezn;
    // Written as a negated comparison, so a NaN denominator also fails.
    if (!(denominator > 0))
        return false;
    // t places where the line between the two vertex means crosses the edge's line, and u gives
    // that crossing's position along the edge, from 0 at a to 1 at b. In the example above, a
    // crossing at x=1 gives u=(1*2)/4=0.5, so the polygons touch.
    const float t = ((b.x - c1.x) * exn + (b.z - c1.z) * ezn) / denominator;
    const Vec3 crossing = c1 + d * t;
    const float u = ((crossing.x - a.x) * ex + (crossing.z - a.z) * ez) / lengthSquared;
    return u >= 0 && u <= 1;
}

LevelGrid::LevelGrid() = default;

// The grid owns its meshes through raw pointers; each one is deleted either here or in RemoveMesh.
LevelGrid::~LevelGrid()
{
    for (CollisionMesh* mesh : meshes_)
        delete mesh;
}

// Does nothing here. RemoveMesh calls it after unlinking the mesh and before the mesh's table
// slots are cleared and the mesh is freed.
void LevelGrid::OnMeshRemoved(CollisionMesh&) {}

// polygonCount_ is a high-water mark. A slot comes first from below the table size, then from the
// first slot a removed mesh left null, and only when none is free does the table grow by a quarter
// plus 256: 0 becomes 256, and 1024 becomes 1536.
uint32_t LevelGrid::TakeIndex()
{
    if (polygonCount_ < polygonTable_.size())
        return polygonCount_++;
    for (uint32_t i = 0; i < polygonCount_; ++i) {
        if (!polygonTable_[i])
            return i;
    }
    polygonTable_.resize(polygonTable_.size() + polygonTable_.size() / 4 + 256, nullptr);
    return polygonCount_++;
}

CollisionMesh* LevelGrid::AddMesh(ShapeInstance* owner, const std::vector<CollisionPiece>& pieces,
                                  const Matrix34& placement)
{
    // Ownership passes into meshes_ as a raw pointer.
    CollisionMesh* mesh = CollisionMesh::Build(owner, pieces, placement).release();
    mesh->ForEachPolygon([&](CollisionPolygon& p) {
        p.tableIndex_ = TakeIndex();
        polygonTable_[p.tableIndex_] = &p;
    });
    meshes_.PushBack(mesh);
    // Without a grid, the mesh waits for LayOutCells to file it. The linking here pairs only this
    // mesh's own polygons.
    if (HasCells()) {
        LinkMeshPolygons(*mesh);
        FileGeometry(*mesh);
    }
    return mesh;
}

CollisionMesh* LevelGrid::AddMesh(ShapeInstance& root, const Matrix34& placement)
{
    // Removes any mesh already owned by root before building its replacement.
    RemoveMesh(&root);
    return AddMesh(&root, TreePieces::Of(root).pieces, placement);
}

CollisionMesh* LevelGrid::FindMesh(ShapeInstance* owner) const
{
    // Linear scan that returns the first mesh with this owner.
    for (CollisionMesh* mesh : meshes_) {
        if (mesh->owner_ == owner)
            return mesh;
    }
    return nullptr;
}

bool LevelGrid::RemoveMesh(ShapeInstance* owner)
{
    CollisionMesh* mesh = FindMesh(owner);
    if (!mesh)
        return false;
    UnfileGeometry(*mesh);
    // A mesh moved without being filed again left entries outside its box.
    for (LevelCell& cell : cells_) {
        // This sweep runs only while filed entries remain and stops as soon as the count reaches
        // zero; std::min keeps the count from wrapping.
        if (mesh->filedEntries_ == 0)
            break;
        mesh->filedEntries_ -= std::min(mesh->filedEntries_, cell.RemoveIf(*mesh));
    }
    // Unlinked before deletion so no other polygon keeps a link into freed memory; the cleared
    // table slots can then be reused by TakeIndex.
    UnlinkMesh(*mesh);
    OnMeshRemoved(*mesh);
    mesh->ForEachPolygon([&](CollisionPolygon& p) { polygonTable_[p.tableIndex_] = nullptr; });
    meshes_.Remove(mesh);
    delete mesh;
    return true;
}

// Both directions, so no polygon of another mesh keeps a link to the freed
// polygons (a one-way link is removed as well).
void LevelGrid::UnlinkMesh(CollisionMesh& mesh)
{
    mesh.ForEachPolygon([](CollisionPolygon& p) {
        while (p.LinkCount() != 0) {
            // Always takes the first link; RemoveLinkAt(0) shortens the list until it is empty.
            CollisionPolygon* other = p.LinkAt(0);
            if (other->IsLinkedTo(&p))
                other->RemoveLink(&p);
            p.RemoveLinkAt(0);
        }
    });
}

void LevelGrid::BuildCellGrid(uint32_t nx, uint32_t ny, uint32_t nz)
{
    // With no meshes the bounds stay inverted, so LayOutCells gives every axis a single cell.
    Vec3 minimum{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const CollisionMesh* mesh : meshes_) {
        minimum = {std::min(minimum.x, mesh->boxMin_.x), std::min(minimum.y, mesh->boxMin_.y),
                   std::min(minimum.z, mesh->boxMin_.z)};
        maximum = {std::max(maximum.x, mesh->boxMax_.x), std::max(maximum.y, mesh->boxMax_.y),
                   std::max(maximum.z, mesh->boxMax_.z)};
    }
    LayOutCells(nx, ny, nz, minimum, maximum);
}

void LevelGrid::LayOutCells(uint32_t nx, uint32_t ny, uint32_t nz, const Vec3& minimum, const Vec3& maximum)
{
    // Lights wait in the pending list while the cells are laid out again.
    for (LevelCell& cell : cells_) {
        for (FiledLight* light : cell.lights) {
            // A light is listed in many columns, so it enters the pending list only once.
            if (std::find(pendingLights_.begin(), pendingLights_.end(), light) == pendingLights_.end())
                pendingLights_.push_back(light);
        }
    }
    const uint32_t requested[3] = {nx, ny, nz};
    gridMin_ = minimum;
    gridMax_ = maximum;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = Axis(maximum, axis) - Axis(minimum, axis);
        const float inverse = 1.0f / extent;
        // A flat or empty axis has one cell: with no extent every point would
        // map through 0 x infinity.
        const bool usable = extent > 0 && std::isfinite(extent) && std::isfinite(inverse);
        const uint32_t n = usable ? std::clamp(requested[axis], 1u, kMaxCellsPerAxis) : 1u;
        counts_[axis] = n;
        countsF_[axis] = static_cast<float>(n);
        inverseExtent_[axis] = usable ? inverse : 0.0f;
        std::vector<float>& b = boundaries_[axis];
        // The outer boundaries are -FLT_MAX and FLT_MAX, so points beyond the mesh bounds still
        // fall in an edge cell. With minimum 0, maximum 100 and n 4, the boundaries are -FLT_MAX,
        // 25, 50, 75, FLT_MAX.
        b.assign(n + 1, 0.0f);
        b[0] = -FLT_MAX;
        b[n] = FLT_MAX;
        for (uint32_t i = 1; i < n; ++i)
            b[i] = Axis(minimum, axis) + static_cast<float>(i) * (extent / static_cast<float>(n));
    }
    // The cells are rebuilt empty, so every mesh's filed count restarts at zero before the mesh is
    // filed again.
    cells_.clear();
    cells_.resize(static_cast<size_t>(counts_[0]) * counts_[1] * counts_[2]);
    for (CollisionMesh* mesh : meshes_) {
        mesh->filedEntries_ = 0;
        FileGeometry(*mesh);
    }
    std::vector<FiledLight*> pending;
    // Swapped out, so FileLight sees an empty pending list while the saved lights are filed again.
    pending.swap(pendingLights_);
    for (FiledLight* light : pending)
        FileLight(*light);
}

void LevelGrid::FileLight(FiledLight& light)
{
    if (!HasCells()) {
        if (std::find(pendingLights_.begin(), pendingLights_.end(), &light) == pendingLights_.end())
            pendingLights_.push_back(&light);
        return;
    }
    const Vec3 reach{light.radius, light.radius, light.radius};
    const CellIndex lo = CellOf(light.centre - reach);
    const CellIndex hi = CellOf(light.centre + reach);
    // The columns are rounded down to multiples of four: lo.x 5 and hi.x 10 become 4 and 8, so the
    // light lands in x columns 4 and 8 at layer 0. They are stored so that UnfileLight visits the
    // same cells.
    light.filedColumns[0] = std::min(lo.x, hi.x) & ~3;
    light.filedColumns[1] = std::min(lo.z, hi.z) & ~3;
    light.filedColumns[2] = std::max(lo.x, hi.x) & ~3;
    light.filedColumns[3] = std::max(lo.z, hi.z) & ~3;
    for (int32_t x = light.filedColumns[0]; x <= light.filedColumns[2]; x += 4) {
        for (int32_t z = light.filedColumns[1]; z <= light.filedColumns[3]; z += 4)
            CellAt(x, 0, z).lights.push_back(&light);
    }
}

void LevelGrid::UnfileLight(FiledLight& light)
{
    if (!HasCells()) {
        pendingLights_.erase(std::remove(pendingLights_.begin(), pendingLights_.end(), &light), pendingLights_.end());
        return;
    }
    const int32_t* c = light.filedColumns;
    const int32_t maxX = static_cast<int32_t>(counts_[0]) - 1;
    const int32_t maxZ = static_cast<int32_t>(counts_[2]) - 1;
    // Clamped to the current counts in case the stored columns lie beyond the present grid.
    for (int32_t x = std::max(c[0], 0); x <= std::min(c[2], maxX); x += 4) {
        for (int32_t z = std::max(c[1], 0); z <= std::min(c[3], maxZ); z += 4) {
            std::vector<FiledLight*>& list = CellAt(x, 0, z).lights;
            list.erase(std::remove(list.begin(), list.end(), &light), list.end());
        }
    }
}

CellIndex LevelGrid::CellOf(const Vec3& point) const
{
    if (!HasCells())
        return {0, 0, 0};
    int32_t index[3];
    for (int axis = 0; axis < 3; ++axis) {
        // On an axis with no usable extent, inverseExtent_ is 0, so t is 0 and the index is 0.
        // With gridMin_ 0, an extent of 100 and 4 cells, a point at 60 gives t 2.4 and index 2.
        const float t = (Axis(point, axis) - Axis(gridMin_, axis)) * countsF_[axis] * inverseExtent_[axis];
        // Compared before converting: NaN, negatives and anything at or past
        // the far end never reach the integer conversion.
        if (!(t > 0))
            index[axis] = 0;
        else if (t >= countsF_[axis])
            index[axis] = static_cast<int32_t>(counts_[axis] - 1);
        else
            index[axis] = std::min(static_cast<int32_t>(t), static_cast<int32_t>(counts_[axis] - 1));
        // The scaled value and the stored boundaries round differently; the
        // boundaries decide, so the cell's box always holds the point and a
        // polygon through the point is filed in that cell.
        const std::vector<float>& b = boundaries_[axis];
        const float v = Axis(point, axis);
        while (index[axis] > 0 && v < b[static_cast<size_t>(index[axis])])
            --index[axis];
        while (index[axis] + 1 < static_cast<int32_t>(counts_[axis]) && v > b[static_cast<size_t>(index[axis]) + 1])
            ++index[axis];
    }
    return {index[0], index[1], index[2]};
}

void LevelGrid::CellBox(const CellIndex& c, Vec3& boxMin, Vec3& boxMax) const
{
    boxMin = {boundaries_[0][c.x], boundaries_[1][c.y], boundaries_[2][c.z]};
    // The boundary arrays hold count+1 entries, so c+1 is in range for every cell.
    boxMax = {boundaries_[0][c.x + 1], boundaries_[1][c.y + 1], boundaries_[2][c.z + 1]};
}

// A mesh whose corners are not numbers has an empty box (minimum above
// maximum); its range is still taken lowest to highest.
void LevelGrid::CellRange(const CollisionMesh& mesh, CellIndex& lo, CellIndex& hi) const
{
    const CellIndex a = CellOf(mesh.boxMin_);
    const CellIndex b = CellOf(mesh.boxMax_);
    lo = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    hi = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

size_t LevelGrid::FileInRange(CollisionPolygon& polygon, const CellIndex& lo, const CellIndex& hi)
{
    size_t taken = 0;
    for (int32_t x = lo.x; x <= hi.x; ++x) {
        for (int32_t y = lo.y; y <= hi.y; ++y) {
            for (int32_t z = lo.z; z <= hi.z; ++z) {
                Vec3 boxMin, boxMax;
                CellBox({x, y, z}, boxMin, boxMax);
                // Zero means the polygon misses this cell; a result of 2 ends the search right
                // after the polygon is filed here.
                const int overlap = polygon.ClipToBox(boxMin, boxMax);
                if (overlap == 0)
                    continue;
                CellAt(x, y, z).Add(&polygon);
                ++taken;
                if (overlap == 2)
                    return taken;
            }
        }
    }
    return taken;
}

void LevelGrid::FileGeometry(CollisionMesh& mesh)
{
    if (!HasCells() || mesh.PolygonCount() == 0)
        return;
    CellIndex lo, hi;
    CellRange(mesh, lo, hi);
    const int64_t meshCells = int64_t(hi.x - lo.x + 1) * (hi.y - lo.y + 1) * (hi.z - lo.z + 1);
    mesh.ForEachPolygon([&](CollisionPolygon& p) {
        const auto fileAt = [&](const CellIndex& c) {
            CellAt(c.x, c.y, c.z).Add(&p);
            ++mesh.filedEntries_;
        };
        // In a mesh that spans one cell, every polygon is filed there without clipping.
        if (meshCells == 1)
            return fileAt(lo);
        CellIndex from = lo, to = hi;
        // With 10 or more cells, each polygon searches only the cells of its own box, and one that
        // fits a single cell is filed there directly. Smaller meshes clip every polygon against
        // the whole mesh range.
        if (meshCells >= 10) {
            from = CellOf(p.MinCorner());
            to = CellOf(p.MaxCorner());
            if (from == to)
                return fileAt(from);
        }
        // A polygon the clip places in no cell is still filed in its centre's cell, so every
        // polygon ends up in at least one cell.
        if (const size_t taken = FileInRange(p, from, to))
            mesh.filedEntries_ += taken;
        else
            fileAt(CellOf(*p.Centre()));
    });
}

void LevelGrid::UnfileGeometry(CollisionMesh& mesh)
{
    if (!HasCells() || mesh.PolygonCount() == 0)
        return;
    CellIndex lo, hi;
    CellRange(mesh, lo, hi);
    // The x loop stops once the filed entries are gone; entries outside the current range are
    // swept up by RemoveMesh.
    for (int32_t x = lo.x; x <= hi.x && mesh.filedEntries_ != 0; ++x) {
        for (int32_t y = lo.y; y <= hi.y; ++y) {
            for (int32_t z = lo.z; z <= hi.z; ++z)
                mesh.filedEntries_ -= std::min(mesh.filedEntries_, CellAt(x, y, z).RemoveIf(mesh));
        }
    }
    if (lo == hi)
        CellAt(lo.x, lo.y, lo.z).polygons.shrink_to_fit();
}

// First pass: neighbours across an edge. Second pass: polygons that only
// share a corner but more than one neighbour (a fan around a vertex).
template <typename Candidates>
void LevelGrid::LinkPasses(Candidates&& forEachPair)
{
    forEachPair([](CollisionPolygon& p, CollisionPolygon& q) {
        if (p.IsNeighbourAcrossEdge(q))
            LinkBothWays(p, q);
    });
    // This pass reads the links made by the first pass, so the two passes must run in this order.
    forEachPair([](CollisionPolygon& p, CollisionPolygon& q) {
        if (!p.IsLinkedTo(&q) && p.SharesVertex(q) && p.LinkCount() != 0 && CommonLinks(p, q) > 1)
            LinkBothWays(p, q);
    });
}

void LevelGrid::LinkPolygons()
{
    if (!HasCells())
        return;
    const int32_t nx = static_cast<int32_t>(counts_[0]);
    const int32_t ny = static_cast<int32_t>(counts_[1]);
    const int32_t nz = static_cast<int32_t>(counts_[2]);
    // Each linkable polygon meets the linkable polygons of its own cell and of the seven cells
    // that are one lower on any combination of axes. LinkBothWays keeps repeated visits, such as
    // from a polygon filed in several cells, from making duplicate links.
    LinkPasses([&](auto&& visit) {
        for (int32_t z = 0; z < nz; ++z) {
            for (int32_t y = 0; y < ny; ++y) {
                for (int32_t x = 0; x < nx; ++x) {
                    for (CollisionPolygon* p : CellAt(x, y, z).polygons) {
                        if (!TakesLinks(*p))
                            continue;
                        for (int32_t cx = std::max(x - 1, 0); cx <= x; ++cx) {
                            for (int32_t cy = std::max(y - 1, 0); cy <= y; ++cy) {
                                for (int32_t cz = std::max(z - 1, 0); cz <= z; ++cz) {
                                    for (CollisionPolygon* q : CellAt(cx, cy, cz).polygons) {
                                        if (q != p && TakesLinks(*q))
                                            visit(*p, *q);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    });
}

void LevelGrid::LinkMeshPolygons(CollisionMesh& mesh)
{
    // Visits every ordered pair of linkable polygons in this mesh, so the cost grows with the
    // square of its polygon count; polygons of other meshes are not considered.
    LinkPasses([&](auto&& visit) {
        mesh.ForEachPolygon([&](CollisionPolygon& p) {
            if (!TakesLinks(p))
                return;
            mesh.ForEachPolygon([&](CollisionPolygon& q) {
                if (&q != &p && TakesLinks(q))
                    visit(p, q);
            });
        });
    });
}

void LevelGrid::LinkClassNeighbours(CollisionPolygon& polygon)
{
    if (!HasCells())
        return;
    // Every cell the polygon's box covers and one more around: a polygon
    // wider than a cell touches neighbours far from its centre's cell.
    const CellIndex lo = CellOf(polygon.MinCorner());
    const CellIndex up = CellOf(polygon.MaxCorner());
    const int32_t hi[3] = {static_cast<int32_t>(counts_[0]) - 1, static_cast<int32_t>(counts_[1]) - 1,
                           static_cast<int32_t>(counts_[2]) - 1};
    for (int32_t x = std::max(lo.x - 1, 0); x <= std::min(up.x + 1, hi[0]); ++x) {
        for (int32_t y = std::max(lo.y - 1, 0); y <= std::min(up.y + 1, hi[1]); ++y) {
            for (int32_t z = std::max(lo.z - 1, 0); z <= std::min(up.z + 1, hi[2]); ++z) {
                for (CollisionPolygon* q : CellAt(x, y, z).polygons) {
                    // A candidate must carry class bits and share none with this polygon; only
                    // then is touching tested.
                    const uint32_t theirClass = q->flags_ & polygon_flags::kClassMask;
                    if (q == &polygon || theirClass == 0 || (polygon.flags_ & theirClass) != 0)
                        continue;
                    if (!polygon.IsLinkedTo(q) && PolygonsTouch(polygon, *q))
                        LinkBothWays(polygon, *q);
                }
            }
        }
    }
}

void LevelGrid::ScanCell(const LevelCell& cell, const Vec3& point, CollisionPolygon*& best, float& bestHeight) const
{
    for (CollisionPolygon* p : cell.polygons) {
        Vec3 onPlane = point;
        Vec3 normal;
        // Candidates are the polygons the point projects onto vertically whose normal y has its
        // sign bit set. The one closest in height wins, and the first candidate found always
        // replaces none.
        if (!p->ProjectY(onPlane, &normal) || !std::signbit(normal.y))
            continue;
        if (!best || std::fabs(onPlane.y - point.y) < std::fabs(bestHeight - point.y)) {
            best = p;
            bestHeight = onPlane.y;
        }
    }
}

// The starting layer, then the layers below it, then those above, each
// direction ending once the next layer boundary lies no nearer in height
// than the best surface found.
CollisionPolygon* LevelGrid::SearchGround(const Vec3& point, float& height) const
{
    if (!HasCells())
        return nullptr;
    const CellIndex c = CellOf(point);
    const std::vector<float>& by = boundaries_[1];
    CollisionPolygon* best = nullptr;
    height = point.y;
    ScanCell(Cell(c), point, best, height);
    int32_t lower = c.y;
    // Going down stops once a best exists and this layer's bottom boundary lies at least as far
    // below the point as the best surface does. With the point at y 10 and the best at 9, a
    // boundary at 8 is 2 away, which is not less than 1, so the search stops.
    while (lower > 0 && !(best && point.y - by[static_cast<size_t>(lower)] >= std::fabs(height - point.y))) {
        --lower;
        ScanCell(Cell({c.x, lower, c.z}), point, best, height);
    }
    // Going up works the same way, checking each layer's bottom boundary before the layer is
    // scanned.
    for (int32_t upper = c.y + 1; upper < static_cast<int32_t>(counts_[1]); ++upper) {
        if (best && by[static_cast<size_t>(upper)] - point.y >= std::fabs(height - point.y))
            break;
        ScanCell(Cell({c.x, upper, c.z}), point, best, height);
    }
    return best;
}

CollisionPolygon* LevelGrid::FindPolygonAt(const Vec3& point) const
{
    float height;
    return SearchGround(point, height);
}

bool LevelGrid::SnapToPolygon(Vec3& point) const
{
    float height;
    if (!SearchGround(point, height))
        return false;
    // Only y changes, and only when a polygon was found.
    point.y = height;
    return true;
}

float LevelGrid::HighestPointInBox(const Vec3& boxMin, const Vec3& boxMax) const
{
    float best = -FLT_MAX;
    auto consider = [&](const CollisionPolygon& p) {
        const float top = p.MaxCorner().y;
        // The top is compared first, so the clip test runs only for polygons that could raise the
        // result. The result stays -FLT_MAX when nothing qualifies.
        if (top > best && p.ClipToBox(boxMin, boxMax) != 0)
            best = top;
    };
    if (!HasCells()) {
        // Without cells, every polygon of every mesh is tested.
        for (CollisionMesh* mesh : meshes_)
            mesh->ForEachPolygon(consider);
        return best;
    }
    // Only the cells the box covers: a polygon reaching into the box reaches
    // one of them, and is filed there.
    const CellIndex lo = CellOf(boxMin);
    const CellIndex hi = CellOf(boxMax);
    for (int32_t x = lo.x; x <= hi.x; ++x) {
        for (int32_t y = lo.y; y <= hi.y; ++y) {
            for (int32_t z = lo.z; z <= hi.z; ++z) {
                for (const CollisionPolygon* p : Cell({x, y, z}).polygons)
                    consider(*p);
            }
        }
    }
    return best;
}
