/*
 * Shows one object made from a hierarchy in a fixed parallel view of the screen. All state lives
 * in one Preview record. Startup builds and resets the camera, and SetHierarchy replaces the
 * object through the installed factory and fits it in a cube. The screen point and orientation are
 * pushed to the object whenever either changes, and Suspend and Resume park the object without
 * destroying it. A one-shot play overrides a looping sequence until QueueDraw sees its done flag;
 * QueueDraw then restarts the loop and reports completion to the caller.
 */
#include "Veapi/object_preview.h"

#include <algorithm>

#include "Veapi/camera.h"
#include "Veapi/light_set.h"
#include "Veapi/ve3d.h"
#include "Veapi/ve_object.h"
#include "app/clock.h"

namespace {

struct Preview {
    // Builds the object in SetHierarchy; while none is set, no object is ever made.
    ObjectPreview::ObjectFactory factory;
    std::unique_ptr<PreviewObject> object, suspended;
    // Counts Suspend calls made while no object was showing; set to 1 when an object is parked.
    int32_t suspendCount = 0;
    std::unique_ptr<Camera> camera;
    // The camera's first Update is put off until the first SetHierarchy after Startup.
    bool cameraReady = false;
    int32_t x = 0, y = 0;
    // Pixel-to-view scales: x over the display width, and y over the display height times 0.75.
    // See UpdateScale.
    float invWidth = 1.0f / 640.0f, heightFactor = 0.75f / 480.0f;
    Quaternion orientation{0, 0, 0, 1};
    // The sequence to return to after a one-shot play; -1 when there is none.
    int32_t looped = -1;
    bool oneShotRunning = false;
    // The done flag handed to the object for a one-shot play; QueueDraw polls it.
    uint8_t oneShotDone = 0;
    // The caller's flag, set to 1 when the one-shot finishes; null when nobody waits.
    uint8_t* callerDone = nullptr;
    // Null lighting falls back to global light set 1 when drawing.
    LightSet* lights = nullptr;
    RenderMaterial* material = nullptr;
};

// Outlives the exit handlers that shut the preview down.
Preview& P()
{
    static auto* p = new Preview;
    return *p;
}

Vec3 PlacedAt()
{
    const Preview& p = P();
    // At 640 x 480, pixel (320, 240) maps to (0.5, 0.5, 0), the camera's centre, and pixel (0, 0)
    // maps to (0, 0.125).
    return {float(p.x) * p.invWidth, float(p.y) * p.heightFactor + 0.125f, 0.0f};
}

// The preview's object as a 3-D object made from the hierarchy. Plays start
// on the real-time clock the preview draws with.
class VeObjectPreview final : public PreviewObject {
public:
    // The hierarchy becomes a VeObject here. The wrapper holds that one pointer and releases it on
    // destruction.
    explicit VeObjectPreview(Hierarchy* hierarchy) : object_(VeObject::FromHierarchy(hierarchy, false)) {}
    ~VeObjectPreview() override { object_->Release(); }
    VeObjectPreview(const VeObjectPreview&) = delete;
    VeObjectPreview& operator=(const VeObjectPreview&) = delete;

    void Bounds(Vec3& minimum, Vec3& maximum) const override
    {
        minimum = object_->minimum_;
        maximum = object_->maximum_;
    }
    void SetBounds(const Vec3& minimum, const Vec3& maximum) override
    {
        object_->minimum_ = minimum;
        object_->maximum_ = maximum;
        // The object's derived bounds are rebuilt after the minimum and maximum change.
        object_->RebuildBounds();
    }
    void SetPosition(const Vec3& position) override { object_->placement_.SetPosition(position); }
    void SetOrientation(const Quaternion& orientation) override { object_->placement_.SetOrientation(orientation); }
    bool SequenceIsStatic(int32_t index) const override { return object_->SequenceIsStatic(index); }
    void PlaySequence(int32_t index, int32_t speed, int32_t repeat, uint32_t mode, uint8_t* done) override
    {
        // Speed is passed by address, so the object sees this function's local copy. The play is
        // stamped with the real-time clock's current value.
        object_->PlaySequence(index, &speed, repeat, RealTime.Now64(), done, mode, true);
    }
    void QueueDraw(uint64_t now, Camera& camera, LightSet* lights, RenderMaterial* material, int slot,
                   uint32_t flags) override
    {
        object_->QueueDraw(now, &camera, lights, material, slot, flags, nullptr, nullptr, nullptr);
    }
private:
    VeObject* object_;
};

} // namespace

namespace ObjectPreview {

std::unique_ptr<PreviewObject> MakeObject(Hierarchy* hierarchy)
{
    return std::make_unique<VeObjectPreview>(hierarchy);
}

void SetObjectFactory(ObjectFactory factory) { P().factory = std::move(factory); }

void Startup()
{
    Preview& p = P();
    // Any object, or parked object, left from an earlier run is dropped before the camera is
    // rebuilt.
    p.object.reset();
    p.suspended.reset();
    p.suspendCount = 0;
    // A parallel view of the screen in the units the screen point is placed
    // in: x from 0 to 1 across, y from 0.125 to 0.875 down (square pixels on
    // a 4:3 mode), looking along z through the object's own depth range.
    p.camera = std::make_unique<Camera>();
    p.camera->SetPerspective(false);
    p.camera->SetViewSize(1.0f, 0.75f);
    p.camera->SetPosition({0.5f, 0.5f, 0.0f});
    p.cameraReady = false;
    p.orientation = {0, 0, 0, 1};
    p.looped = -1;
    p.oneShotRunning = false;
    p.oneShotDone = 0;
    p.callerDone = nullptr;
    // Picks up the current display size.
    UpdateScale();
}

void Shutdown()
{
    Preview& p = P();
    p.object.reset();
    p.suspended.reset();
    p.camera.reset();
    p.callerDone = nullptr;
}

void SetHierarchy(Hierarchy* hierarchy)
{
    Preview& p = P();
    // Runs the camera's first Update once, before the first object is fitted.
    if (p.camera && !p.cameraReady) {
        p.camera->Update();
        p.cameraReady = true;
    }
    // The old object goes even if no new one can be made, and the one-shot and loop state is
    // forgotten with it.
    p.object.reset();
    if (hierarchy && p.factory)
        p.object = p.factory(hierarchy);
    p.oneShotRunning = false;
    p.looped = -1;
    if (!p.object)
        return;
    // Fit the object in a cube about its origin, and the camera's depth to it.
    Vec3 lo, hi;
    p.object->Bounds(lo, hi);
    // The largest distance from the origin along any axis. For example, bounds (-1, -2, 0) to (3,
    // 1, 0.5) give m = 3 and a cube from -3 to 3.
    const float m = std::max({hi.x, hi.y, hi.z, -lo.x, -lo.y, -lo.z});
    p.object->SetBounds({-m, -m, -m}, {m, m, m});
    if (p.camera) {
        const DepthRange& r = p.camera->RangeA();
        // Passes the range's own minZ and maxZ, with -m and m as the other pair.
        p.camera->SetDepthRangeA(r.minZ, r.maxZ, -m, m);
        p.camera->UpdateDepthRange();
    }
    // A new object takes the last screen point and orientation set, even ones set before it
    // existed.
    p.object->SetPosition(PlacedAt());
    p.object->SetOrientation(p.orientation);
}

void SetScreenPosition(int x, int y)
{
    Preview& p = P();
    p.x = x;
    p.y = y;
    if (p.object)
        p.object->SetPosition(PlacedAt());
}

void SetOrientation(const Quaternion& orientation)
{
    Preview& p = P();
    p.orientation = orientation;
    if (p.object)
        p.object->SetOrientation(orientation);
}

void UpdateScale()
{
    Preview& p = P();
    const int w = Display::Width(), h = Display::Height();
    // Before the first mode the classic 640 x 480 stands in.
    p.invWidth = 1.0f / float(w > 0 ? w : 640);
    // Example: a height of 600 gives 0.75 / 600 = 0.00125 per pixel, so y from 0 to 600 spans
    // 0.75.
    p.heightFactor = 0.75f / float(h > 0 ? h : 480);
}

void Suspend()
{
    Preview& p = P();
    // With nothing showing, only the nesting count grows and no object is parked.
    if (!p.object) {
        ++p.suspendCount;
        return;
    }
    // Parking an object resets the count to 1, overwriting any earlier nested count.
    p.suspendCount = 1;
    p.suspended = std::move(p.object);
}

void Resume()
{
    Preview& p = P();
    // Only the call that takes the count to zero or below restores the parked object, and the
    // count is then held at zero.
    if (--p.suspendCount > 0)
        return;
    p.suspendCount = 0;
    // Whatever was parked, possibly nothing, replaces the current object.
    p.object = std::move(p.suspended);
}

void PlayLooped(int32_t index)
{
    Preview& p = P();
    if (!p.object)
        return;
    // Remembered even while a one-shot runs, so the end of the one-shot switches to it.
    p.looped = index;
    if (!p.oneShotRunning)
        p.object->PlaySequence(index, kNormalSpeed, -1, 0, nullptr);
}

void PlayOnce(int32_t index, uint8_t* done)
{
    Preview& p = P();
    if (!p.object) {
        // With no object there is nothing to play, so the caller is told at once that it is done.
        if (done)
            *done = 1;
        return;
    }
    // Static sequences play with the caller's own flag, which is cleared first, and they stay out
    // of the one-shot tracking.
    if (p.object->SequenceIsStatic(index)) {
        if (done)
            *done = 0;
        p.object->PlaySequence(index, kNormalSpeed, 1, kPlayOnceStatic, done);
        return;
    }
    // Non-static sequences report through the preview's own flag, so QueueDraw can restart the
    // loop before telling the caller.
    p.oneShotDone = 0;
    p.object->PlaySequence(index, kNormalSpeed, 1, kPlayOnce, &p.oneShotDone);
    p.oneShotRunning = true;
    p.callerDone = done;
    if (done)
        *done = p.oneShotDone;
}

void QueueDraw()
{
    Preview& p = P();
    if (p.object && p.camera)
        p.object->QueueDraw(RealTime.Now64(), *p.camera, p.lights ? p.lights : LightSet::Global(1),
                            p.material, 0, kDrawFlags);
    // Checked on each call: once the object sets the flag, the looped sequence restarts, and the
    // caller's flag is set to 1 and then forgotten.
    if (p.oneShotRunning && p.oneShotDone) {
        p.oneShotRunning = false;
        if (p.object && p.looped >= 0)
            p.object->PlaySequence(p.looped, kNormalSpeed, -1, 0, nullptr);
        if (p.callerDone)
            *p.callerDone = 1;
        p.callerDone = nullptr;
    }
}

Camera* GetCamera() { return P().camera.get(); }

// Both pointers are stored as given and are not owned here.
void SetLighting(LightSet* lights, RenderMaterial* material)
{
    P().lights = lights;
    P().material = material;
}

PreviewObject* Current() { return P().object.get(); }
int32_t SuspendCount() { return P().suspendCount; }
int32_t LoopedSequence() { return P().looped; }

} // namespace ObjectPreview
