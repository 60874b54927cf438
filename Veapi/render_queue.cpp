/*
 * Collects draw requests during a frame and draws them all in one flush. Add routes each request
 * by its material: sorted materials go into one list ordered by key, and the others go into
 * per-material buckets, opaque and alpha-blended kept apart, each holding one list of requests per
 * texture. A material's next pass is queued as a copy of the request. Flush draws the plain
 * buckets, then the blended ones, then the sorted list, switching camera, material and lights per
 * request, and then restores the frame's camera.
 */
#include "Veapi/render_queue.h"

#include <algorithm>
#include <vector>

#include "Veapi/VertBuff.h"
#include "Veapi/camera.h"
#include "Veapi/hit_probe.h"
#include "Veapi/light_set.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve3d.h"
#include "Veapi/ve_object.h"
#include "platform/cpu.h"

namespace {

using RequestRef = RefPtr<DrawRequest>;

// The texture is null for requests queued without textures.
struct TextureList {
    TextureEntry* texture;
    std::vector<RequestRef> requests;  // in the order they came
};

struct Bucket {
    RenderMaterial* material;
    std::vector<TextureList> lists;
};

// Next-pass materials chain; a chain that loops back is cut here.
constexpr int kMaxPasses = 8;

struct QueueState {
    std::vector<Bucket> plain;    // newest material first
    std::vector<Bucket> blended;  // oldest material first
    std::vector<RequestRef> sorted;  // ascending key; equal keys newest first
    int64_t flushTime = 0;
};

QueueState& Q()
{
    static auto* q = new QueueState;  // outlives the exit handlers
    return *q;
}

// Linear search by material. A new plain bucket goes to the front and a new blended one to the
// back, so plain materials queued A then B draw as B, A, while blended ones draw as A, B.
Bucket& FindBucket(std::vector<Bucket>& buckets, RenderMaterial* material, bool appendNew)
{
    for (Bucket& b : buckets)
        if (b.material == material)
            return b;
    if (appendNew)
        return buckets.emplace_back(Bucket{material, {}});
    return *buckets.insert(buckets.begin(), Bucket{material, {}});
}

// lower_bound stops at the first entry whose key is not less, so a new request lands before older
// ones with an equal key: keys 1, 2 plus a new 2 give 1, new 2, old 2.
void InsertSorted(DrawRequest* request)
{
    auto& sorted = Q().sorted;
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), request->key_,
                                     [](const RequestRef& r, float key) { return r->key_ < key; });
    sorted.insert(at, RequestRef(request));
}

void AddPass(const List<TextureEntry*>* textures, DrawRequest* request, int pass)
{
    // References are taken before anything stores the request, and only once. A request that sits
    // in several texture lists and the sorted list therefore releases its object, lights and hooks
    // just once.
    request->TakeReferencesOnce();
    // A request without a material is drawn with the default one: it keeps
    // it, so a draw from the sorted list applies it (or its translucent
    // alternate) rather than whatever state the last draw left.
    if (!request->material_)
        request->material_ = DefaultMaterial::Get(DefaultMaterial::Opaque);
    RenderMaterial* material = request->material_;
    if (material && material->sorted_) {
        InsertSorted(request);
    } else {
        const bool blended = material && material->alphaBlend_;
        Bucket& bucket = FindBucket(blended ? Q().blended : Q().plain, material, blended);
        bool inSorted = false;
        // Without textures the object still draws, every sub-mesh at once.
        static const List<TextureEntry*> untextured{nullptr};
        if (!textures || textures->IsEmpty())
            textures = &untextured;
        for (TextureEntry* texture : *textures) {
            // A texture with options under a material that has an alternate moves the request to
            // the sorted list. It is inserted there once, however many such textures it has, and
            // the sorted draw passes no texture.
            if (texture && texture->Options() != 0 && material && material->Alternate()) {
                if (!inSorted)
                    InsertSorted(request);
                inSorted = true;
                continue;
            }
            auto list = std::find_if(bucket.lists.begin(), bucket.lists.end(),
                                     [&](const TextureList& l) { return l.texture == texture; });
            if (list == bucket.lists.end())
                list = bucket.lists.insert(bucket.lists.end(), TextureList{texture, {}});
            list->requests.emplace_back(request);
        }
    }
    RenderMaterial* next = material ? material->NextPass() : nullptr;
    // Passes run from 0 to 7, so a material whose next pass is itself yields eight queued
    // requests.
    if (!next || pass + 1 >= kMaxPasses)
        return;
    // The copy shares the object, lights and hooks but carries no hit hook. It takes its own
    // references when AddPass queues it.
    auto* copy = new DrawRequest(request->object_, request->time_,
                                 (request->flags_ | RequestFlag::kNextPassCopy) & ~RequestFlag::kClearedOnCopy, next,
                                 request->camera_, request->lights_, nullptr, request->slot_, request->key_,
                                 request->hooks_);
    AddPass(textures, copy, pass + 1);
    // Drops the reference from new; the queue's entries hold the copy from here on.
    copy->Release();
}

void SelectDefaultProbe(DrawRequest& r)
{
    HitProbe& probe = HitProbe::Default();
    // The shared default probe follows each request as it draws. It is registered and pointed at
    // the request's hit hook when flagged, and otherwise unregistered, so a later unflagged
    // request turns it off.
    if (r.flags_ & RequestFlag::kDefaultProbe) {
        if (!probe.active_)
            HitProbe::Register(&probe);
        probe.hook_ = r.hitHook_;
        probe.exactDepth_ = (r.flags_ & RequestFlag::kProbeExactDepth) != 0;
    } else if (probe.active_) {
        HitProbe::Unregister(&probe);
    }
}

void DrawOne(DrawRequest& r, TextureEntry* texture, bool fromSorted)
{
    if (r.camera_) {
        if (r.camera_->IsDirty())
            r.camera_->Update();
        if (Camera::Current() != r.camera_)
            r.camera_->SetCurrent();
    }
    if (fromSorted) {
        RenderMaterial*& material = r.material_;
        // This changes the request's own material, so the alternate stays on the request
        // afterwards. Its lights are set to full alpha.
        if (material && !material->alphaBlend_ && material->Alternate()) {
            material = material->Alternate();
            r.flags_ |= RequestFlag::kAlternate;
            if (r.lights_)
                r.lights_->SetAlpha(1.0f);
        }
        if (material && RenderMaterial::Current() != material)
            RenderMaterial::Apply(material);
    }
    if (r.lights_ && LightSet::Current() != r.lights_)
        r.lights_->Apply();
    SelectDefaultProbe(r);
    if (r.hooks_)
        r.hooks_->BeforeDraw(r, texture);
    if (r.object_)
        r.object_->Draw(r.time_, r.slot_, r.flags_ | DrawFlag::kFromQueue, texture);
    if (r.hooks_)
        r.hooks_->AfterDraw(r, texture);
    // A request in several texture lists is drawn once per list; these flags hold only for its
    // first draw.
    r.flags_ &= ~RequestFlag::kClearedAfterDraw;
}

void DrawBuckets(std::vector<Bucket>& buckets)
{
    // Taken out first: a draw hook may queue more for the next flush.
    std::vector<Bucket> work;
    // Requests queued by the hooks of these draws land in a fresh vector and wait for the next
    // flush.
    work.swap(buckets);
    for (Bucket& bucket : work) {
        RenderMaterial::Apply(bucket.material);
        for (TextureList& list : bucket.lists)
            for (RequestRef& r : list.requests)
                DrawOne(*r, list.texture, false);
    }
}

} // namespace

DrawRequest::DrawRequest(VeObject* object, uint64_t time, uint32_t flags, RenderMaterial* material, Camera* camera,
                         LightSet* lights, HitHook* hitHook, int32_t slot, float key, DrawHooks* hooks)
    : object_(object), time_(time), flags_(flags), material_(material), camera_(camera), lights_(lights),
      hitHook_(hitHook), slot_(slot), key_(key), hooks_(hooks)
{
}

DrawRequest::~DrawRequest()
{
    // A request that was never queued took no references, so it releases none.
    if (!referenced_)
        return;
    if (object_)
        object_->Release();
    if (lights_)
        lights_->Release();
    if (hooks_)
        hooks_->Release();
}

void DrawRequest::TakeReferencesOnce()
{
    if (referenced_)
        return;
    referenced_ = true;
    if (object_)
        object_->AddRef();
    if (lights_)
        lights_->AddRef();
    if (hooks_)
        hooks_->AddRef();
}

void RenderQueue::Add(const List<TextureEntry*>* textures, DrawRequest* request)
{
    if (request)
        AddPass(textures, request, 0);
}

void RenderQueue::Flush()
{
    QueueState& q = Q();
    // With nothing queued, no scene is begun and no time is counted.
    if (q.plain.empty() && q.blended.empty() && q.sorted.empty())
        return;
    const int64_t started = int64_t(platform::ReadCycleCounter() >> 10);
    // Requests bring their own cameras; what draws after the flush (the
    // frame's particles among them) goes on through the frame's, not
    // whichever request came last.
    Camera* const frameCamera = Camera::Current();
    Display::BeginScene();
    DrawBuckets(q.plain);
    DrawBuckets(q.blended);
    // Taken out like the buckets, so requests queued during these draws wait for the next flush.
    std::vector<RequestRef> sorted;
    sorted.swap(q.sorted);
    for (RequestRef& r : sorted)
        DrawOne(*r, nullptr, true);
    if (frameCamera && Camera::Current() != frameCamera)
        frameCamera->SetCurrent();
    q.flushTime += int64_t(platform::ReadCycleCounter() >> 10) - started;
}

void RenderQueue::Clear()
{
    QueueState& q = Q();
    // Drops everything queued without drawing it; the entries' references go with it.
    q.plain.clear();
    q.blended.clear();
    q.sorted.clear();
}

size_t RenderQueue::Count()
{
    QueueState& q = Q();
    size_t n = q.sorted.size();
    // Counts entries, not requests: a request in three texture lists counts three, and each
    // next-pass copy counts on its own.
    for (const auto* buckets : {&q.plain, &q.blended})
        for (const Bucket& b : *buckets)
            for (const TextureList& l : b.lists)
                n += l.requests.size();
    return n;
}

int64_t RenderQueue::FlushTime()
{
    // Summed over all flushes and never reset here, in units of 1024 processor cycles.
    return Q().flushTime;
}
