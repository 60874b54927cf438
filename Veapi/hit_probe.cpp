/*
 * Finds what is drawn under given screen points. Each probe keeps its point both in pixels and as
 * a fraction of the display, and registered probes sit in one list. While a shape is drawn,
 * TestBoxForShape copies into a second, active list the probes whose point may fall inside the
 * shape's projected box. TestTriangle then tests only those active probes, while TestQuad tests
 * every registered probe. Each probe keeps the nearest depth it has seen and the object being
 * drawn at that moment. ResetAll clears the hits, and CreateGlobals must run first so that the
 * default probe is registered.
 */
#include "Veapi/hit_probe.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "Veapi/bounding_box.h"
#include "Veapi/camera.h"
#include "Veapi/ve3d.h"

namespace {

// Never destroyed: the program's exit handlers unregister probes after the
// static destructors of objects made later than their registration ran.
std::vector<HitProbe*>& AllProbes()
{
    static auto* list = new std::vector<HitProbe*>;
    return *list;
}
std::vector<HitProbe*>& ActiveProbes()
{
    static auto* list = new std::vector<HitProbe*>;
    return *list;
}

// The game thread tests and resets the probes as it draws, while objects
// freed on the server thread (its objects carry shapes too) have every
// probe forget them: the lists, the probes' hits and the object being drawn
// change under this lock. Recursive: a hit's hook may call back in.
std::recursive_mutex g_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

HitProbe g_default;
bool g_enabled = false;
const float* g_drawMatrix = nullptr;
const Vec3* g_centroid = nullptr;
const VeObject* g_drawnObject = nullptr;

// The edge test: the point lies on the inner side of a -> b, or on it.
bool InsideEdge(float x, float y, const ScreenPoint& a, const ScreenPoint& b)
{
    // Compares the cross product of the edge with the point's offset from a, so a point exactly on
    // the edge passes. Example: a=(0,0), b=(1,0), point (0.5,1) gives 1 >= 0, so it passes.
    return (y - a.y) * (b.x - a.x) >= (x - a.x) * (b.y - a.y);
}

// Depth of the plane through a, b, c at (x, y); NaN when the triangle is edge-on.
float PlaneDepthAt(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, float x, float y)
{
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    // n = u × v is the triangle's normal. Solving n·(p − a) = 0 for z gives the depth. Example: a
    // flat triangle with every z at 0.3 has nx = ny = 0, so the depth is 0.3 everywhere.
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if (nz == 0.0f)
        return NAN;
    return a.z - (nx * (x - a.x) + ny * (y - a.y)) / nz;
}

float CameraNearZ()
{
    Camera* c = Camera::Current();
    // With no camera, depths are taken to run from 0 (near) to 1 (far).
    return c ? c->DeviceViewport().minZ : 0.0f;
}
float CameraFarZ()
{
    Camera* c = Camera::Current();
    return c ? c->DeviceViewport().maxZ : 1.0f;
}

// Smallest depth among the points beyond the near z; the far z when none is.
float NearestDepth(const ScreenPoint* points, int count)
{
    const float nearZ = CameraNearZ();
    float depth = CameraFarZ();
    // Points at or in front of the near z are ignored. Example: near 0 and z values -0.1, 0.4, 0.7
    // give 0.4.
    for (int i = 0; i < count; ++i)
        if (points[i].z > nearZ && points[i].z < depth)
            depth = points[i].z;
    return depth;
}

} // namespace

void HitProbe::UpdateScreenPosition()
{
    // Recomputes pixels from the stored fractions, so the point keeps its relative place after the
    // display changes size.
    screenX_ = float(Display::Width()) * fractionX_;
    screenY_ = float(Display::Height()) * fractionY_;
}

void HitProbe::SetScreenPoint(float x, float y)
{
    screenX_ = x;
    screenY_ = y;
    const float w = float(Display::Width()), h = float(Display::Height());
    // A display of zero width or height puts the point at the centre.
    fractionX_ = w > 0 ? x / w : 0.5f;
    fractionY_ = h > 0 ? y / h : 0.5f;
}

void HitProbe::Reset()
{
    const Guard guard(g_lock);
    hit_ = false;
    // Starting at kFarthest lets any surface count as nearer.
    bestDepth_ = kFarthest;
    hitObject_ = nullptr;
}

bool HitProbe::IsNearer(const Vec3& world) const
{
    Camera* c = Camera::Current();
    if (!c)
        return false;
    float v[4];
    TransformPoint4(c->View(), world, v);
    // Maps view-space z through the camera's depth offset and scale, so it can be compared with
    // bestDepth_. Returns false when there is no camera.
    return (v[2] - c->DepthOffset()) * c->DepthScale() < bestDepth_;
}

bool HitProbe::TestPolygon(const ScreenPoint* points, float depth, int count)
{
    if (count < 3)
        return false;
    const float x = screenX_, y = screenY_;
    // The closing edge (last point to first) is tested first. The point must pass every edge, so
    // the polygon's on-screen winding must match InsideEdge's side.
    if (!InsideEdge(x, y, points[count - 1], points[0]))
        return false;
    for (int i = 0; i + 1 < count; ++i)
        if (!InsideEdge(x, y, points[i], points[i + 1]))
            return false;
    // Here the depth is the polygon's nearest vertex. The hook runs before bestDepth_ and
    // hitObject_ change, so it still sees the previous hit.
    if (!exactDepth_) {
        if (hook_)
            hook_->OnHit(*this);
        bestDepth_ = depth;
        hitObject_ = g_drawnObject;
        return true;
    }
    // Fans triangles out from points[0] and takes the first whose plane lies nearer at the point.
    // Returns true even when no fan triangle is nearer.
    for (int i = 1; i + 1 < count; ++i) {
        const float z = PlaneDepthAt(points[0], points[i], points[i + 1], x, y);
        if (std::isfinite(z) && z < bestDepth_) {
            bestDepth_ = z;
            // The hit point is set only when SetCurrentTriangle supplied both the matrix and the
            // centroid.
            if (g_drawMatrix && g_centroid) {
                const float(*m)[4] = reinterpret_cast<const float(*)[4]>(g_drawMatrix);
                hitPoint_ = Matrix44::TransformPoint(m, *g_centroid);
            }
            hit_ = true;
            hitObject_ = g_drawnObject;
            if (hook_)
                hook_->OnHit(*this);
            break;
        }
    }
    return true;
}

bool HitProbe::InsideBox(const ScreenPoint c[8]) const
{
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {2, 1, 6, 5}, {4, 3, 2, 5},
                                         {5, 6, 7, 4}, {7, 0, 3, 4}, {0, 7, 6, 1}};
    // Returns true as soon as one face has the point on the outer side of all four of its edges.
    for (const auto& f : kFaces) {
        bool allFail = true;
        for (int e = 0; e < 4 && allFail; ++e) {
            const ScreenPoint& a = c[f[e]];
            // The & 3 wraps edge 3 back to the face's first corner.
            const ScreenPoint& b = c[f[(e + 1) & 3]];
            allFail = !InsideEdge(screenX_, screenY_, a, b);
        }
        if (allFail)
            return true;
    }
    return false;
}

void HitProbe::Register(HitProbe* probe)
{
    const Guard guard(g_lock);
    auto& all = AllProbes();
    // A duplicate registration is ignored. Registering does not put the probe in the active list.
    if (std::find(all.begin(), all.end(), probe) == all.end())
        all.push_back(probe);
    probe->active_ = true;
}

void HitProbe::Unregister(HitProbe* probe)
{
    const Guard guard(g_lock);
    auto& all = AllProbes();
    // Removes the probe from both lists, so neither can keep a pointer to it.
    all.erase(std::remove(all.begin(), all.end(), probe), all.end());
    auto& act = ActiveProbes();
    act.erase(std::remove(act.begin(), act.end(), probe), act.end());
    probe->active_ = false;
}

void HitProbe::CreateGlobals()
{
    const Guard guard(g_lock);
    g_default = HitProbe{};
    // The lists are cleared before the default probe is registered, which drops any probes
    // registered earlier.
    AllProbes().clear();
    ActiveProbes().clear();
    Register(&g_default);
    g_default.UpdateScreenPosition();
}

void HitProbe::DestroyGlobals()
{
    const Guard guard(g_lock);
    Unregister(&g_default);
    AllProbes().clear();
    ActiveProbes().clear();
}

HitProbe& HitProbe::Default()
{
    return g_default;
}

void HitProbe::UpdateAllScreenPositions()
{
    const Guard guard(g_lock);
    for (HitProbe* p : AllProbes())
        p->UpdateScreenPosition();
}

void HitProbe::ResetAll()
{
    const Guard guard(g_lock);
    for (HitProbe* p : AllProbes())
        p->Reset();
}

bool& HitProbe::Enabled()
{
    return g_enabled;
}

bool HitProbe::TestQuad(const ScreenPoint points[4])
{
    const float depth = NearestDepth(points, 4);
    const Guard guard(g_lock);
    bool any = false;
    for (HitProbe* p : AllProbes())
        if (!(p->bestDepth_ < depth))
            any = p->TestPolygon(points, depth, 4) || any;
    return any;
}

bool HitProbe::TestTriangle(const ScreenPoint points[3])
{
    const float depth = NearestDepth(points, 3);
    const Guard guard(g_lock);
    bool any = false;
    for (HitProbe* p : ActiveProbes())
        if (!(p->bestDepth_ < depth))
            any = p->TestPolygon(points, depth, 3) || any;
    return any;
}

bool HitProbe::TestBoxForShape(BoundingBox& box)
{
    {
        const Guard guard(g_lock);
        // Cleared before the early returns, so a disabled probe set or a failed transform leaves
        // TestTriangle with no probes.
        ActiveProbes().clear();
    }
    if (!g_enabled)
        return false;
    float t[8][4];
    if (!box.TransformCorners(t))
        return false;
    Camera* cam = Camera::Current();
    // Example: a near plane of 0.5 gives a limit of 2 on a corner's w.
    const float nearLimit = cam && cam->NearPlane() > 0 ? 1.0f / cam->NearPlane() : kFarthest;
    ScreenPoint corners[8];
    bool reachesNear = false;
    for (int i = 0; i < 8; ++i) {
        corners[i] = {t[i][0], t[i][1], t[i][2], t[i][3]};
        // A corner behind the eye projects nowhere useful either.
        reachesNear = reachesNear || t[i][3] > nearLimit || !(t[i][3] > 0.0f);
    }
    const Guard guard(g_lock);
    auto& active = ActiveProbes();
    for (HitProbe* p : AllProbes())
        if (reachesNear || p->InsideBox(corners))
            active.push_back(p);
    return !active.empty();
}

bool HitProbe::AnyActive()
{
    const Guard guard(g_lock);
    return !ActiveProbes().empty();
}

void HitProbe::SetCurrentTriangle(const float* world4x4, const Vec3* centroid)
{
    // Only the pointers are kept, so both must stay valid while triangles are tested.
    g_drawMatrix = world4x4;
    g_centroid = centroid;
}

const VeObject* HitProbe::CurrentObject()
{
    const Guard guard(g_lock);
    return g_drawnObject;
}

void HitProbe::SetCurrentObject(const VeObject* object)
{
    const Guard guard(g_lock);
    g_drawnObject = object;
}

void HitProbe::ForgetObject(const VeObject* object)
{
    const Guard guard(g_lock);
    // Holding the lock, clears every reference to the object, so no probe's hit can name it
    // afterwards. The default probe is checked on its own even if it is not registered.
    if (g_drawnObject == object)
        g_drawnObject = nullptr;
    if (g_default.hitObject_ == object)
        g_default.hitObject_ = nullptr;
    for (HitProbe* p : AllProbes())
        if (p->hitObject_ == object)
            p->hitObject_ = nullptr;
}
