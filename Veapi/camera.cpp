/*
 * Keeps every live camera in a shared registry and turns each camera's position, orientation,
 * viewport and depth settings into the view, projection and combined matrices the device draws
 * with. Most setters only store values and raise dirty flags; Update rebuilds the matrices lazily,
 * and SetCurrent makes one camera current, copies its near and far planes into the globals the
 * clip-code functions read, then pushes viewport, clip status, depth function and transforms to
 * the device. Each viewport edge is held both as pixels and as a fraction of the screen, and a
 * screen change recomputes whichever of the two is not marked absolute. Depth can be halved, with
 * a second range mirroring the first that each camera can select.
 */
#include "Veapi/camera.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <mutex>
#include <vector>

#include "Veapi/ve3d.h"
#include "app/math_tables.h"

namespace {

// Registry of every constructed camera and the one made current; the constructor and destructor
// change list only while holding lock.
struct Cameras {
    std::mutex lock;
    std::vector<Camera*> list;
    Camera* current = nullptr;
};

// Function-local static, built on the first call whatever order cameras are created in.
Cameras& All()
{
    static Cameras cameras;
    return cameras;
}

// Near and far distances that every clip-code function tests z against; SetPlanes replaces them
// for all callers at once.
float g_clipNear = 1.0f;
float g_clipFar = 100.0f;

float ScreenWidth()
{
    return float(Display::Width());
}
float ScreenHeight()
{
    return float(Display::Height());
}

// Row i of the matrix of q: where q takes the i-th axis (row vectors: v' = v M).
gfx::Matrix RotationOf(const Quaternion& q)
{
    // Only the upper-left 3×3 block is written; the fourth row and column keep what a
    // default-constructed matrix holds.
    gfx::Matrix m;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        const Vec3 r = q.Rotate(axes[i]);
        m(i, 0) = r.x;
        m(i, 1) = r.y;
        m(i, 2) = r.z;
    }
    return m;
}

// One clip-code function per mask: the tests outside the mask compile away.
template <uint32_t M>
uint32_t ClipCodeOf(const Vec3& p)
{
    // Bits 1 and 2 mark x below or at-or-above the bounds, 4 and 8 the same for y, 16 z nearer
    // than the near plane and 32 z at or beyond the far plane.
    uint32_t code = 0;
    // Bit 64 swaps the fixed -1..1 square for -z..z, for points not yet divided by w: mask 66 with
    // p = (2, 0, 1) gives lo = -1, hi = 1, and x ≥ hi yields code 2.
    constexpr bool kHomogeneous = (M & 64) != 0;
    const float lo = kHomogeneous ? -p.z : -1.0f;
    const float hi = kHomogeneous ? p.z : 1.0f;
    // Written as "not inside" so that NaN falls outside for the lower bounds.
    if constexpr ((M & 1) != 0)
        code |= !(p.x >= lo) ? 1u : 0u;
    // The upper bounds use a plain >=, so a NaN coordinate sets none of bits 2 and 8.
    if constexpr ((M & 2) != 0)
        code |= p.x >= hi ? 2u : 0u;
    if constexpr ((M & 4) != 0)
        code |= !(p.y >= lo) ? 4u : 0u;
    if constexpr ((M & 8) != 0)
        code |= p.y >= hi ? 8u : 0u;
    // With both depth bits, a point nearer than the near plane never also gets the far bit, and a
    // NaN z gets bit 16.
    if constexpr ((M & 48) == 48) {
        if (!(p.z >= g_clipNear))
            code |= 16u;
        else if (p.z >= g_clipFar)
            code |= 32u;
    } else if constexpr ((M & 16) != 0) {
        code |= !(p.z >= g_clipNear) ? 16u : 0u;
    } else if constexpr ((M & 32) != 0) {
        // The far bit alone still requires z at or beyond the near plane, so a point nearer than
        // both planes gets no bit.
        code |= (p.z >= g_clipNear && p.z >= g_clipFar) ? 32u : 0u;
    }
    return code;
}

// Expands to one function pointer per mask, in mask order, all resolved at compile time.
template <uint32_t... M>
constexpr std::array<ClipCodes::Function, sizeof...(M)> MakeTable(std::integer_sequence<uint32_t, M...>)
{
    return {&ClipCodeOf<M>...};
}

constexpr auto kClipTable = MakeTable(std::make_integer_sequence<uint32_t, 128>{});

} // namespace

namespace ClipCodes {
// Each E8 spells out eight consecutive kClipTable entries, so the sixteen uses fill all 128 slots
// and Table[m] is ClipCodeOf<m>.
const Function Table[128] = {
#define E8(b) kClipTable[b], kClipTable[b + 1], kClipTable[b + 2], kClipTable[b + 3], kClipTable[b + 4], \
              kClipTable[b + 5], kClipTable[b + 6], kClipTable[b + 7]
    E8(0),  E8(8),  E8(16), E8(24), E8(32), E8(40), E8(48), E8(56),
    E8(64), E8(72), E8(80), E8(88), E8(96), E8(104), E8(112), E8(120),
#undef E8
};
// Affects every later clip-code call, whichever camera made it; cameras call this when they are
// current so the planes match their near_ and far_.
void SetPlanes(float nearPlane, float farPlane)
{
    g_clipNear = nearPlane;
    g_clipFar = farPlane;
}
float NearPlane() { return g_clipNear; }
float FarPlane() { return g_clipFar; }
} // namespace ClipCodes

// Row-vector transform of (p, 1): out[k] is p dotted with column k plus the bottom-row term,
// giving x, y, z and w before any divide.
void TransformPoint4(const gfx::Matrix& m, const Vec3& p, float out[4])
{
    for (int k = 0; k < 4; ++k)
        out[k] = p.x * m(0, k) + p.y * m(1, k) + p.z * m(2, k) + m(3, k);
}

gfx::Matrix InverseMatrix(const gfx::Matrix& in)
{
    // Gauss-Jordan with partial pivoting in double; a singular matrix gives identity.
    double a[4][8];
    // Builds the augmented rows [in | identity]; reducing the left half to identity leaves the
    // inverse in the right half.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(in(r, c)) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Swaps up the row with the largest magnitude in this column, so the division below uses
        // the largest pivot available.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-30)
            return gfx::Matrix{};
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            // Rows already holding zero in this column need no elimination.
            if (r == col || a[r][col] == 0.0)
                continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    gfx::Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = float(a[r][c + 4]);
    return out;
}

namespace CameraList {
int Count()
{
    std::lock_guard<std::mutex> hold(All().lock);
    return int(All().list.size());
}
Camera* At(int index)
{
    std::lock_guard<std::mutex> hold(All().lock);
    // An index outside the list gives nullptr rather than failing.
    return index >= 0 && size_t(index) < All().list.size() ? All().list[size_t(index)] : nullptr;
}
void ScreenChanged()
{
    // Copies the list under the lock and calls each camera with it released; the constructor and
    // destructor take the same non-recursive mutex.
    std::vector<Camera*> copy;
    {
        std::lock_guard<std::mutex> hold(All().lock);
        copy = All().list;
    }
    for (Camera* c : copy)
        c->OnScreenChanged();
}
} // namespace CameraList

// Joins the registry first, then OnScreenChanged turns the initial pixel or fraction edges into a
// viewport.
Camera::Camera()
{
    {
        std::lock_guard<std::mutex> hold(All().lock);
        All().list.push_back(this);
    }
    OnScreenChanged();
}

// Removes every entry for this camera and clears current if it pointed here, so Current does not
// keep returning the destroyed object.
Camera::~Camera()
{
    std::lock_guard<std::mutex> hold(All().lock);
    auto& list = All().list;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (All().current == this)
        All().current = nullptr;
}

// The eye in RebuildView is position_ plus this offset; the base camera adds nothing.
void Camera::ViewOffset(Vec3& out) const
{
    out = {0, 0, 0};
}

// Hook run at the end of each Update that rebuilt the matrices.
void Camera::OnChanged() {}

Camera* Camera::Current()
{
    return All().current;
}

void Camera::ForgetCurrent()
{
    // Touches neither the device nor the clip planes.
    All().current = nullptr;
}

void Camera::OnScreenChanged()
{
    const float w = ScreenWidth(), h = ScreenHeight();
    // An absolute edge keeps its pixels and recomputes its fraction (200 pixels on a 1024-wide
    // screen gives 0.195; a zero extent gives 0); a relative edge recomputes its pixels, so 0.25
    // of 800 gives 200.
    auto fit = [](bool absolute, int& pixels, float& fraction, float extent) {
        if (absolute)
            fraction = extent > 0 ? float(pixels) / extent : 0.0f;
        else
            pixels = int(std::lround(fraction * extent));
    };
    fit(edgeFlags_ & kLeftAbsolute, pixLeft_, fracLeft_, w);
    fit(edgeFlags_ & kTopAbsolute, pixTop_, fracTop_, h);
    fit(edgeFlags_ & kWidthAbsolute, pixWidth_, fracWidth_, w);
    fit(edgeFlags_ & kHeightAbsolute, pixHeight_, fracHeight_, h);
    UpdateViewportX();
    UpdateViewportY();
}

namespace {
// One axis of the viewport: start kept on the screen, at least one pixel wide.
void FitAxis(int start, int length, int screen, int& outStart, int& outLength)
{
    // Example: start 700, length 200, screen 800 keeps x at 700 and clamps right from 900 to 800,
    // so the length becomes 100; a zero or negative length becomes 1.
    int x = std::min(start, screen - 1);
    x = std::max(x, 0);
    int right = x + length;
    if (right <= x)
        right = x + 1;
    else if (right > screen)
        right = screen;
    outStart = x;
    outLength = right - x;
}
} // namespace

void Camera::UpdateViewportX()
{
    int x = 0, width = 0;
    FitAxis(pixLeft_, pixWidth_, Display::Width(), x, width);
    viewport_.x = x;
    viewport_.width = width;
    halfWidth_ = float(width) * 0.5f;
    // x = 700, width = 100 gives halfWidth_ 50 and centreX_ 750, so Project maps clip-space x in
    // -1..1 onto 700..800.
    centreX_ = float(x + x + width) * 0.5f;
    invHalfWidth_ = 1.0f / halfWidth_;
    // Only dirty_ is raised; Update rebuilds the projection, which reads the viewport's depth
    // bounds.
    dirty_ = true;
}

void Camera::UpdateViewportY()
{
    int y = 0, height = 0;
    FitAxis(pixTop_, pixHeight_, Display::Height(), y, height);
    viewport_.y = y;
    viewport_.height = height;
    halfHeight_ = float(height) * 0.5f;
    centreY_ = float(y + y + height) * 0.5f;
    invHalfHeight_ = 1.0f / halfHeight_;
    dirty_ = true;
}

// A reversed range (maxZ below minZ) flips the comparison, so Less on minZ 1, maxZ 0 becomes
// Greater; NaN bounds count as not reversed and keep base.
uint32_t Camera::FunctionFor(const DepthRange& range, uint32_t base)
{
    if (!(range.maxZ < range.minZ))
        return base;
    switch (base) {
    case gfx::cmp::Less: return gfx::cmp::Greater;
    case gfx::cmp::Greater: return gfx::cmp::Less;
    case gfx::cmp::LessEqual: return gfx::cmp::GreaterEqual;
    case gfx::cmp::GreaterEqual: return gfx::cmp::LessEqual;
    default: return base;
    }
}

void Camera::ApplyZFunc()
{
    if (Current() != this)
        return;
    // When Display::SetZFunc returns a value other than zFunc_, ApplyViewport sets viewport, clip
    // status and the function again.
    if (Display::SetZFunc(zFunc_) != zFunc_)
        ApplyViewport();
}

// Both ranges are recomputed from the new base so switching ranges later needs no recompute; the
// active one follows secondRange_.
void Camera::SetZFunc(uint32_t function)
{
    baseZFunc_ = function;
    rangeA_.zFunc = FunctionFor(rangeA_, function);
    rangeB_.zFunc = FunctionFor(rangeB_, function);
    zFunc_ = secondRange_ ? rangeB_.zFunc : rangeA_.zFunc;
    ApplyZFunc();
}

// Copies the selected range into the working fields the projection, viewport and clip planes read
// from; every range change goes through here.
void Camera::CopySelectedRange()
{
    const DepthRange& r = secondRange_ ? rangeB_ : rangeA_;
    near_ = r.nearZ;
    far_ = r.farZ;
    invRange_ = r.invRange;
    viewport_.minZ = r.minZ;
    viewport_.maxZ = r.maxZ;
    zFunc_ = r.zFunc;
    projectionDirty_ = true;
    dirty_ = true;
}

void Camera::UpdateDepthRange()
{
    // Equal near and far give invRange 0 rather than a division by zero.
    rangeA_.invRange = rangeA_.farZ != rangeA_.nearZ ? 1.0f / (rangeA_.farZ - rangeA_.nearZ) : 0.0f;
    rangeA_.zFunc = FunctionFor(rangeA_, baseZFunc_);
    if (halving_) {
        // The second range mirrors the first across the device depth: a halved first range of
        // 0..0.5 gives 0.5..1 with the same near and far.
        rangeB_.minZ = 1.0f - rangeA_.maxZ;
        rangeB_.maxZ = 1.0f - rangeA_.minZ;
        rangeB_.nearZ = rangeA_.nearZ;
        rangeB_.farZ = rangeA_.farZ;
        rangeB_.invRange = rangeA_.invRange;
        rangeB_.zFunc = FunctionFor(rangeB_, baseZFunc_);
    }
    CopySelectedRange();
}

void Camera::SetDepthRangeA(float minZ, float maxZ, float nearZ, float farZ)
{
    rangeA_.minZ = minZ;
    rangeA_.maxZ = maxZ;
    rangeA_.nearZ = nearZ;
    rangeA_.farZ = farZ;
    UpdateDepthRange();
}

void Camera::SetDepthHalving(bool on)
{
    if (on == halving_)
        return;
    halving_ = on;
    // Halving scales the first range's device bounds, 0..1 becoming 0..0.5; turning it off doubles
    // them back.
    const float f = on ? 0.5f : 2.0f;
    rangeA_.minZ *= f;
    rangeA_.maxZ *= f;
    // Without halving the second range no longer exists, so the first is selected again.
    if (!on && secondRange_)
        secondRange_ = false;
    UpdateDepthRange();
}

// Rebuilds the matrices at once, and if this camera is current, also pushes depth function,
// viewport and clip planes to the device.
void Camera::SelectSecondRange(bool on)
{
    secondRange_ = on;
    CopySelectedRange();
    Update();
    if (Current() == this) {
        Display::SetZFunc(zFunc_);
        ApplyViewport();
        ClipCodes::SetPlanes(near_, far_);
    }
}

void Camera::ToggleAllSecondRanges()
{
    std::vector<Camera*> copy;
    {
        std::lock_guard<std::mutex> hold(All().lock);
        copy = All().list;
    }
    // Only cameras with halving on flip between their ranges.
    for (Camera* c : copy)
        if (c->halving_)
            c->SelectSecondRange(!c->secondRange_);
}

// scaleX_ and scaleY_ come from SetViewSize; the depth row depends on whether the projection is
// perspective.
void Camera::RebuildProjection()
{
    gfx::Matrix p;
    p.m.fill(0.0f);
    p(0, 0) = scaleX_;
    p(1, 1) = scaleY_;
    if (perspective_) {
        // Perspective puts view z in w and maps z to q(1 - near/z) after the divide: with near 1,
        // far 100, q = 100/99, z = 1 gives 0 and z = 100 gives 1.
        const float q = far_ * invRange_;
        p(2, 2) = q;
        p(2, 3) = 1.0f;
        p(3, 2) = -near_ * q;
    } else {
        // Orthographic maps z linearly, (z - near)/(far - near), with w left at 1.
        p(2, 2) = invRange_;
        p(3, 2) = -near_ * invRange_;
        p(3, 3) = 1.0f;
    }
    projection_ = p;
    // With device range 0..1 and orthographic near 1, far 101: invRange 0.01 gives depthScale_
    // 0.01 and depthOffset_ -0.01, so view z 51 gives depth 0.5.
    depthScale_ = viewport_.maxZ * projection_(2, 2) - viewport_.minZ;
    depthOffset_ = viewport_.minZ - near_ * depthScale_;
    invDepthScale_ = depthScale_ != 0.0f ? 1.0f / depthScale_ : 0.0f;
    projectionDirty_ = false;
}

void Camera::RebuildView()
{
    // The view turns the world by the heading first, about the world's
    // vertical, then by the pitch about the turned camera's own sideways
    // axis, then by the roll: so a camera looking straight down keeps doing
    // so at every heading. (The product reads right to left: the rotation
    // on the right comes first.)
    if (yawPitchDirty_) {
        yawPitch_ = pitch_ * yaw_;
        yawPitchDirty_ = false;
    }
    orientation_ = roll_ * yawPitch_;
    gfx::Matrix v = RotationOf(orientation_);
    Vec3 offset;
    ViewOffset(offset);
    const Vec3 eye = position_ + offset;
    // The bottom row is minus the eye dotted with each rotation column, so the eye lands on the
    // origin: identity orientation with eye (0, 0, -5) gives (0, 0, 5).
    for (int c = 0; c < 3; ++c)
        v(3, c) = -(eye.x * v(0, c) + eye.y * v(1, c) + eye.z * v(2, c));
    view_ = v;
    orientationDirty_ = false;
    viewDirty_ = false;
}

void Camera::Update()
{
    if (!IsDirty() && !orientationDirty_)
        return;
    // Counts each rebuild that gets past the dirty check.
    ++rebuilds_;
    // A changed range or viewport moves the depth terms too.
    RebuildProjection();
    if (orientationDirty_ || viewDirty_ || dirty_)
        RebuildView();
    // Row vectors, so points pass through view first and then projection; the inverse maps back
    // from clip space.
    combined_ = view_ * projection_;
    inverseCombined_ = InverseMatrix(combined_);
    // The world matrix is reset to a default matrix only when flagged, never built from other
    // camera state.
    if (worldDirty_) {
        world_ = gfx::Matrix{};
        worldDirty_ = false;
    }
    dirty_ = false;
    OnChanged();
}

void Camera::ApplyViewport()
{
    // Without a device nothing is applied, and the device keeps its previous viewport.
    gfx::Device* dev = Display::Device();
    if (!dev)
        return;
    dev->SetViewport(viewport_);
    gfx::ClipStatus status;
    // The clip-status extents are set to the viewport rectangle and its depth bounds.
    status.flags = gfx::kClipStatusExtents2;
    status.minX = float(viewport_.x);
    status.maxX = float(viewport_.x + viewport_.width);
    status.minY = float(viewport_.y);
    status.maxY = float(viewport_.y + viewport_.height);
    status.minZ = viewport_.minZ;
    status.maxZ = viewport_.maxZ;
    dev->SetClipStatus(status);
    Display::SetZFunc(zFunc_);
}

void Camera::ApplyTransforms()
{
    // Update runs first so the device receives matrices that include every pending change.
    Update();
    gfx::Device* dev = Display::Device();
    if (!dev)
        return;
    dev->SetTransform(gfx::TransformType::World, world_);
    dev->SetTransform(gfx::TransformType::View, view_);
    dev->SetTransform(gfx::TransformType::Projection, projection_);
}

void Camera::SetCurrent()
{
    // Order: become current, set the global clip planes, then viewport and depth function, then
    // transforms.
    All().current = this;
    ClipCodes::SetPlanes(near_, far_);
    ApplyViewport();
    ApplyTransforms();
}

void Camera::SetPosition(const Vec3& position)
{
    position_ = position;
    viewDirty_ = true;
    dirty_ = true;
}

void Camera::SetYaw(float radians)
{
    // Yaw turns about y, pitch about x and roll about z; changing yaw or pitch also invalidates
    // the cached yaw-pitch product.
    yaw_ = Quaternion::FromAxisAngle({0, 1, 0}, radians);
    yawPitchDirty_ = orientationDirty_ = true;
    dirty_ = true;
}

void Camera::SetPitch(float radians)
{
    pitch_ = Quaternion::FromAxisAngle({1, 0, 0}, radians);
    yawPitchDirty_ = orientationDirty_ = true;
    dirty_ = true;
}

void Camera::SetRoll(float radians)
{
    // Roll is applied outside the cached yaw-pitch product, so only orientationDirty_ is needed.
    roll_ = Quaternion::FromAxisAngle({0, 0, 1}, radians);
    orientationDirty_ = true;
    dirty_ = true;
}

void Camera::SetViewSize(float width, float height)
{
    viewSizeWidth_ = width;
    viewSizeHeight_ = height;
    // View size is the extent that maps to -1..1: width 2 gives scaleX_ 1; y is negated.
    scaleX_ = 2.0f / width;
    scaleY_ = -2.0f / height;
    projectionDirty_ = dirty_ = true;
}

void Camera::SetPerspective(bool on)
{
    if (perspective_ == on)
        return;
    perspective_ = on;
    projectionDirty_ = dirty_ = true;
}

void Camera::SetNearFar(float nearPlane, float farPlane)
{
    // Under halving the distances are halved: near 2, far 200 become 1 and 100.
    if (halving_) {
        nearPlane *= 0.5f;
        farPlane *= 0.5f;
    }
    rangeA_.nearZ = nearPlane;
    rangeA_.farZ = farPlane;
    UpdateDepthRange();
    if (Current() == this)
        ClipCodes::SetPlanes(near_, far_);
}

void Camera::SetViewportFractions(float left, float top, float width, float height)
{
    fracLeft_ = left;
    fracTop_ = top;
    fracWidth_ = width;
    fracHeight_ = height;
    // Clearing every absolute bit makes all four edges follow their fractions from now on.
    edgeFlags_ = 0;
    OnScreenChanged();
}

namespace {
// Rounds in double to the nearest pixel: 0.3333 of 600 gives 200.
int ScaledPixels(float fraction, float extent) { return static_cast<int>(std::lround(double(fraction) * extent)); }
} // namespace

void Camera::SetLeftFraction(float f)
{
    fracLeft_ = f;
    pixLeft_ = ScaledPixels(f, ScreenWidth());
    // Only this edge becomes relative; the other edges and the other axis stay as they were.
    edgeFlags_ &= static_cast<uint8_t>(~kLeftAbsolute);
    UpdateViewportX();
}

void Camera::SetWidthFraction(float f)
{
    fracWidth_ = f;
    pixWidth_ = ScaledPixels(f, ScreenWidth());
    edgeFlags_ &= static_cast<uint8_t>(~kWidthAbsolute);
    UpdateViewportX();
}

void Camera::SetTopFraction(float f)
{
    fracTop_ = f;
    pixTop_ = ScaledPixels(f, ScreenHeight());
    edgeFlags_ &= static_cast<uint8_t>(~kTopAbsolute);
    UpdateViewportY();
}

void Camera::SetHeightFraction(float f)
{
    fracHeight_ = f;
    pixHeight_ = ScaledPixels(f, ScreenHeight());
    edgeFlags_ &= static_cast<uint8_t>(~kHeightAbsolute);
    UpdateViewportY();
}

void Camera::SetViewport(const ViewportRecord& pixels)
{
    // edgeFlags_ is left as it was, so at the next screen change any edge still marked relative is
    // recomputed from its fraction.
    pixLeft_ = pixels.left;
    pixTop_ = pixels.top;
    pixWidth_ = pixels.width;
    pixHeight_ = pixels.height;
    UpdateViewportX();
    UpdateViewportY();
}

void Camera::SetDepthRangeAndRefresh(float nearZ, float farZ)
{
    // Unlike SetNearFar, the distances are stored as given, with no halving.
    rangeA_.nearZ = nearZ;
    rangeA_.farZ = farZ;
    UpdateDepthRange();
    dirty_ = projectionDirty_ = true;
    if (Current() == this)
        ClipCodes::SetPlanes(near_, far_);
}

void Camera::SetViewSizeFields(float width, float height)
{
    // Stores the size only; scaleX_, scaleY_ and the dirty flags are untouched, so the projection
    // does not change.
    viewSizeWidth_ = width;
    viewSizeHeight_ = height;
}

int32_t HalfAngleTableIndex(float steps)
{
    // Maps an angle in steps to the table index of its half, in 0..4095: 3 steps gives 2, -2 gives
    // 4095, and a non-finite value gives 0.
    if (!std::isfinite(steps))
        return 0;
    double half = std::fmod(double(steps) * 0.5, 4096.0);
    if (half < 0)
        half += 4096.0;
    // Rounding can reach 4096, which the mask wraps to 0.
    return static_cast<int32_t>(std::floor(half + 0.5)) & 0xFFF;
}

namespace {
// (sin, cos) of half the angle from the engine's sine table.
void HalfAngle(float steps, float& s, float& c)
{
    const int32_t i = HalfAngleTableIndex(steps);
    s = SineOf(i);
    c = CosineOf(i);
}
} // namespace

void Camera::SetHeadingSteps(float steps)
{
    float s, c;
    HalfAngle(steps, s, c);
    // The half-angle sine goes on the y component, the same axis SetYaw uses.
    yaw_ = {0, s, 0, c};
    yawPitchDirty_ = orientationDirty_ = dirty_ = true;
}

void Camera::SetPitchSteps(float steps)
{
    float s, c;
    HalfAngle(steps, s, c);
    pitch_ = {s, 0, 0, c};
    yawPitchDirty_ = orientationDirty_ = dirty_ = true;
}

void Camera::SetRollSteps(float steps)
{
    float s, c;
    HalfAngle(steps, s, c);
    roll_ = {0, 0, s, c};
    orientationDirty_ = dirty_ = true;
}

void Camera::SetViewportPixels(int left, int top, int width, int height)
{
    pixLeft_ = left;
    pixTop_ = top;
    pixWidth_ = width;
    pixHeight_ = height;
    // All four edges become absolute, and OnScreenChanged derives their fractions from these
    // pixels.
    edgeFlags_ = kLeftAbsolute | kTopAbsolute | kWidthAbsolute | kHeightAbsolute;
    OnScreenChanged();
}

Vec3 Camera::GetViewDirection()
{
    Update();
    // Column 2 of the view rotation is the world direction that maps onto view z, the way the
    // camera looks.
    return {view_(0, 2), view_(1, 2), view_(2, 2)};
}

float Camera::DepthToDistance(float depth) const
{
    // Solves depth = z·p22 + p32 for z and returns 1/z.
    return 1.0f / ((depth - projection_(3, 2)) / projection_(2, 2));
}

bool Camera::Project(const Vec3& world, Vec3& screen)
{
    Update();
    float c[4];
    TransformPoint4(combined_, world, c);
    // A point at or behind the eye plane (w not above zero, or NaN) cannot be projected, and
    // screen is left unchanged.
    if (!(c[3] > 0.0f))
        return false;
    const float rhw = 1.0f / c[3];
    // With centreX_ 400 and halfWidth_ 400, a clip x of 0.5 at w = 1 lands at 600; y is flipped
    // and z is spread over the viewport's depth bounds.
    screen.x = centreX_ + c[0] * rhw * halfWidth_;
    screen.y = centreY_ - c[1] * rhw * halfHeight_;
    screen.z = viewport_.minZ + c[2] * rhw * (viewport_.maxZ - viewport_.minZ);
    return true;
}

// ---- The main camera ----------------------------------------------------------

MainCamera& MainCamera::Get()
{
    // One main camera, built on the first call.
    static MainCamera camera;
    return camera;
}

void MainCamera::PlaceBehindFocus()
{
    // Example: focus (0, 0, 0), looking along (0, 0, 1), distance 10 gives (0, 0, -10); the
    // position is set only when it changes, so no dirty flag is raised needlessly.
    const Vec3 wanted = focus_ - GetViewDirection() * distance_;
    const Vec3& now = Position();
    if (wanted.x != now.x || wanted.y != now.y || wanted.z != now.z)
        SetPosition(wanted);
}

void MainCamera::FollowFocus()
{
    // The first Update settles orientation changes; the final one folds in the new view size and
    // position.
    Update();
    if (viewWidth_ != requestedWidth_ || viewHeight_ != requestedHeight_) {
        viewWidth_ = requestedWidth_;
        viewHeight_ = requestedHeight_;
        SetViewSize(viewWidth_, viewHeight_);
    }
    SetPerspective(true);
    PlaceBehindFocus();
    Update();
}

void MainCamera::Place()
{
    if (viewWidth_ != requestedWidth_ || viewHeight_ != requestedHeight_) {
        viewWidth_ = requestedWidth_;
        viewHeight_ = requestedHeight_;
        SetViewSize(viewWidth_, viewHeight_);
    }
    PlaceBehindFocus();
    Update();
    // Unlike FollowFocus, the projection mode is left alone, and the camera is then made current
    // and pushed to the device.
    SetCurrent();
}
