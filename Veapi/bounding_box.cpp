/*
 * Gives each bounding box eight corner positions and packs boxes into shared batches, so that one
 * batch buffer holds many boxes and each box knows its first vertex in it. Registering picks the
 * least filled batch below the limit and marks it stale; the buffer is rebuilt lazily under the
 * batch lock when a box next needs it, which also renumbers every member. Boxes are then
 * transformed through the processing buffers for clip flags, screen rectangles and hit-probe
 * tests. Shared vertex buffers group meshes by texture and format in the same way but rebuild on
 * each attach and detach. Both kinds keep lists that device loss and restore walk.
 */
#include "Veapi/bounding_box.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Veapi/VertBuff.h"
#include "Veapi/hit_probe.h"
#include "Veapi/ve3d.h"
#include "Veapi/ve_shape.h"

namespace {

// Boxes come and go on both threads: the server's objects carry boxes too.
// The list, each batch's count of references and its vertex count change
// under this lock; a batch's members, buffer and their places in it under
// the batch's own, taken after this one where both are held.
std::mutex g_batchesLock;

// Every live batch; a batch leaves the list when its last box unregisters.
std::vector<BoxBatch*>& Batches()
{
    static auto* list = new std::vector<BoxBatch*>;  // outlives the exit handlers
    return *list;
}

// Every live shared buffer; its constructor adds it and its destructor removes it.
std::vector<SharedVertexBuffer*>& SharedBuffers()
{
    static auto* list = new std::vector<SharedVertexBuffer*>;  // outlives the exit handlers
    return *list;
}

// memcpy reads the float from raw vertex bytes without an unaligned or aliasing access.
float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

} // namespace

// ---- Bounding boxes ----------------------------------------------------------------

BoundingBox::BoundingBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // Corners 0 to 3 lie on the z0 face and 4 to 7 on the z1 face, in the order the face table of
    // TestProbes uses; e.g. corner 5 is (x1, y1, z1).
    corners_[0] = {x0, y0, z0};
    corners_[1] = {x1, y0, z0};
    corners_[2] = {x1, y1, z0};
    corners_[3] = {x0, y1, z0};
    corners_[4] = {x0, y1, z1};
    corners_[5] = {x1, y1, z1};
    corners_[6] = {x1, y0, z1};
    corners_[7] = {x0, y0, z1};
    Register();
}

BoundingBox::~BoundingBox()
{
    Unregister();
}

void BoundingBox::Register()
{
    BoxBatch* chosen = nullptr;
    {
        std::lock_guard<std::mutex> list(g_batchesLock);
        // Picks the batch with the fewest vertices among those below kVertexLimit; e.g. with
        // batches at 16 and 8 vertices it picks the one at 8.
        for (BoxBatch* b : Batches())
            if (b->vertexCount_ < BoxBatch::kVertexLimit && (!chosen || b->vertexCount_ < chosen->vertexCount_))
                chosen = b;
        // A new batch's initial reference stands for this box, and a chosen batch gains one, so
        // each member holds one reference.
        if (!chosen) {
            chosen = new BoxBatch;
            Batches().push_back(chosen);
        } else {
            chosen->AddRef();
        }
        std::lock_guard<std::mutex> hold(chosen->lock_);
        chosen->vertexCount_ += 8;
        chosen->members_.PushBack(this);
        // Marked stale so the next reader rebuilds the buffer and gives this box its first vertex.
        chosen->stale_ = true;
    }
    batch_ = chosen;
}

// Rebuilds first, so the index matches the current member order; without a batch the last stored
// value is returned.
uint32_t BoundingBox::FirstVertex() const
{
    if (!batch_)
        return firstVertex_;
    std::lock_guard<std::mutex> hold(batch_->lock_);
    batch_->BuildIfStaleLocked();
    return firstVertex_;
}

void BoundingBox::Unregister()
{
    BoxBatch* b = batch_;
    if (!b)
        return;
    // Cleared before locking, so this box no longer reaches the batch.
    batch_ = nullptr;
    std::lock_guard<std::mutex> list(g_batchesLock);
    {
        std::lock_guard<std::mutex> hold(b->lock_);
        // The count drops only if the box was actually a member.
        if (b->members_.Remove(this))
            b->vertexCount_ -= 8;
    }
    // The last box takes its batch off the list before anyone can choose it
    // again. The buffer is not rebuilt: the other members keep their places.
    if (b->RefCount() == 1) {
        auto& all = Batches();
        all.erase(std::remove(all.begin(), all.end(), b), all.end());
    }
    // Drops this box's reference to the batch.
    b->Release();
}

// Returns the clip flags that processing the box's eight corners into the clip-test buffer leaves
// in the device's clip status, or 0 when the device, that buffer or the batch is missing.
uint32_t BoundingBox::ClipFlags()
{
    gfx::Device* dev = Display::Device();
    gfx::VertexBuffer* clip = ProcessingBuffers::ClipTest();
    if (!dev || !clip || !batch_)
        return 0;
    // A box made on the other thread rebuilds the batch's buffer: it is
    // read only under the batch's lock.
    std::lock_guard<std::mutex> hold(batch_->lock_);
    batch_->BuildIfStaleLocked();
    // Without a device buffer the box cannot be tested: it counts as visible,
    // since drawing something unseen costs less than losing something seen.
    if (!batch_->buffer_)
        return 0;
    // Texture-coordinate transforms must not touch the positions processed here.
    RenderMaterial* material = RenderMaterial::Current();
    // Only stages with transform flags set are saved and restored; a saved 0 means nothing to put
    // back.
    uint32_t saved[RenderMaterial::kMaxStages] = {};
    const int stages = material ? std::clamp(material->stageCount_, 1, RenderMaterial::kMaxStages) : 0;
    for (int i = 0; i < stages; ++i)
        if (material->stages_[i].spare) {
            saved[i] = material->stages_[i].spare;
            dev->SetTextureStageState(uint32_t(i), gfx::StageState::TextureTransformFlags, 0);
        }
    gfx::ClipStatus status;
    status.flags = gfx::kClipStatusStatus;
    status.status = 0xFFF000;
    dev->SetClipStatus(status);
    dev->ProcessVertices(gfx::kProcessTransform | gfx::kProcessClip | gfx::kProcessNoCopyData, *clip, 0, 8,
                         *batch_->buffer_, firstVertex_);
    // Restored before the status is read, so the material's stage states are back in place
    // whatever the result.
    for (int i = 0; i < stages; ++i)
        if (saved[i])
            dev->SetTextureStageState(uint32_t(i), gfx::StageState::TextureTransformFlags, saved[i]);
    return (dev->GetClipStatus().status >> 12) & 0x1FFF;
}

// Processes the eight corners into the first transform buffer and copies four floats per vertex to
// out. The batch lock covers only the processing.
bool BoundingBox::TransformCorners(float out[8][4])
{
    gfx::Device* dev = Display::Device();
    gfx::VertexBuffer* t = ProcessingBuffers::Transform(0);
    if (!dev || !t || !batch_)
        return false;
    {
        std::lock_guard<std::mutex> hold(batch_->lock_);
        batch_->BuildIfStaleLocked();
        if (!batch_->buffer_ || !dev->ProcessVertices(gfx::kProcessTransform | gfx::kProcessNoCopyData, *t, 0, 8,
                                                      *batch_->buffer_, firstVertex_))
            return false;
    }
    const uint8_t* p = t->Data();
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            out[i][k] = ReadFloat(p + size_t(i) * 16 + size_t(k) * 4);
    return true;
}

bool BoundingBox::ScreenRect(ScreenRectangle& out)
{
    float t[8][4];
    if (!TransformCorners(t))
        return false;
    // Starts inverted, so the first corner sets all four edges.
    ScreenRectangle r{INT_MAX, INT_MAX, -2147483647, -2147483647};
    for (auto& c : t) {
        // Rounded toward minus infinity, as the engine converts screen positions.
        const float fx = std::floor(c[0]), fy = std::floor(c[1]);
        // Saturated to the int range, with NaN mapped to 0, before converting, because an
        // out-of-range float-to-int conversion is undefined; e.g. -3.2 floors to -4.
        const int x = fx >= float(INT_MAX) ? INT_MAX : fx <= float(INT_MIN) ? INT_MIN : std::isnan(fx) ? 0 : int(fx);
        const int y = fy >= float(INT_MAX) ? INT_MAX : fy <= float(INT_MIN) ? INT_MIN : std::isnan(fy) ? 0 : int(fy);
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
    out = r;
    return true;
}

// Tests each of the six faces as a quad against the hit probes, and keeps testing the remaining
// faces after a hit.
bool BoundingBox::TestProbes()
{
    float t[8][4];
    if (!TransformCorners(t))
        return false;
    ScreenPoint c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = {t[i][0], t[i][1], t[i][2], t[i][3]};
    // Faces as indices into the constructor's corner order: the first is the z0 face and the
    // fourth the z1 face.
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {2, 1, 6, 5}, {4, 3, 2, 5},
                                         {5, 6, 7, 4}, {7, 0, 3, 4}, {0, 7, 6, 1}};
    bool any = false;
    if (!HitProbe::Enabled())
        return false;
    for (const auto& f : kFaces) {
        const ScreenPoint quad[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
        any = HitProbe::TestQuad(quad) || any;
    }
    return any;
}

// ---- Box batches ---------------------------------------------------------------------

BoxBatch::BoxBatch() = default;

// Its last box took it off the list.
BoxBatch::~BoxBatch() = default;

void BoxBatch::Rebuild()
{
    std::lock_guard<std::mutex> hold(lock_);
    RebuildLocked();
}

void BoxBatch::BuildIfStaleLocked()
{
    if (stale_)
        RebuildLocked();
}

gfx::VertexBuffer* BoxBatch::Buffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    BuildIfStaleLocked();
    return buffer_.get();
}

// Gives members consecutive eight-vertex slots in list order and copies their corners, 12 bytes
// per vertex; e.g. the third member gets first vertex 16 at byte 192. An empty batch or a failed
// lock leaves no buffer.
void BoxBatch::RebuildLocked()
{
    // Cleared first, so a failed build is not retried on each read; the next join or restore tries
    // again.
    stale_ = false;
    buffer_.reset();
    if (vertexCount_ == 0)
        return;
    buffer_ = std::make_unique<gfx::VertexBuffer>(gfx::kFvfXyz, vertexCount_, gfx::kVbWriteOnly | gfx::kVbSystemMemory);
    uint8_t* p = buffer_->Lock();
    if (!p) {
        buffer_.reset();
        return;
    }
    uint32_t first = 0;
    for (BoundingBox* box : members_) {
        box->firstVertex_ = first;
        std::memcpy(p + size_t(first) * 12, box->corners_, sizeof box->corners_);
        first += 8;
    }
    buffer_->Unlock();
}

void BoxBatch::ReleaseBuffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Until the buffers are restored, as a build on joining would have left it.
    stale_ = false;
    buffer_.reset();
}

void BoxBatch::ReleaseAll()
{
    // The list lock comes before each batch's own lock, the same order Register uses.
    std::lock_guard<std::mutex> list(g_batchesLock);
    for (BoxBatch* b : Batches())
        b->ReleaseBuffer();
}

void BoxBatch::RestoreAll()
{
    std::lock_guard<std::mutex> list(g_batchesLock);
    for (BoxBatch* b : Batches())
        b->Rebuild();
}

int BoxBatch::BatchCount()
{
    std::lock_guard<std::mutex> list(g_batchesLock);
    return int(Batches().size());
}

BoxBatch* BoxBatch::BatchAt(int index)
{
    std::lock_guard<std::mutex> list(g_batchesLock);
    return index >= 0 && size_t(index) < Batches().size() ? Batches()[size_t(index)] : nullptr;
}

// ---- Shared vertex buffers ---------------------------------------------------------------

SharedVertexBuffer::SharedVertexBuffer(TextureEntry* texture, uint32_t format) : texture_(texture), format_(format)
{
    SharedBuffers().push_back(this);
}

SharedVertexBuffer::~SharedVertexBuffer()
{
    auto& list = SharedBuffers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Puts an unshared mesh into the first buffer with its texture and format that stays below
// kVertexLimit with it added, or into a new buffer, and then rebuilds that whole buffer.
void SharedVertexBuffer::Attach(SubMesh* mesh, bool optimise)
{
    // A null or already shared mesh is left as it is.
    if (!mesh || mesh->shared)
        return;
    SharedVertexBuffer* chosen = nullptr;
    for (SharedVertexBuffer* b : SharedBuffers())
        if (b->texture_ == mesh->texture && b->format_ == mesh->format && b->total_ + mesh->vertexCount < kVertexLimit) {
            chosen = b;
            break;
        }
    if (chosen)
        chosen->AddRef();
    else
        chosen = new SharedVertexBuffer(mesh->texture, mesh->format);
    chosen->total_ += mesh->vertexCount;
    chosen->members_.PushBack(mesh);
    mesh->shared = chosen;
    chosen->Rebuild(optimise);
}

void SharedVertexBuffer::Detach(SubMesh* mesh)
{
    SharedVertexBuffer* b = mesh ? mesh->shared : nullptr;
    if (!b)
        return;
    if (b->members_.Remove(mesh))
        b->total_ -= mesh->vertexCount;
    mesh->shared = nullptr;
    // Rebuilt before the release, so the remaining members get fresh offsets; once the last member
    // is gone the rebuild leaves no buffer.
    b->Rebuild(true);
    b->Release();
}

void SharedVertexBuffer::Rebuild(bool)
{
    // Optimising is a no-op on this device: buffers are already in the form it draws from.
    buffer_.reset();
    // Offsets and shifted indices are computed even without a device; e.g. a member after a
    // 100-vertex mesh stores its index 5 as 105.
    uint32_t first = 0;
    for (SubMesh* m : members_) {
        m->firstVertex = first;
        m->sharedIndices.resize(m->indexCount);
        for (uint32_t i = 0; i < m->indexCount && i < m->indices.size(); ++i)
            m->sharedIndices[i] = uint16_t(m->indices[i] + first);
        first += m->vertexCount;
    }
    // A device buffer is made only when members hold vertices and the display reports the
    // kOpenDirect3D state.
    if (total_ == 0 || !(Display::OpenState() & kOpenDirect3D))
        return;
    buffer_ = std::make_unique<gfx::VertexBuffer>(format_, total_, gfx::kVbWriteOnly | Display::Caps().vertexBufferFlags);
    uint8_t* p = buffer_->Lock();
    if (!p) {
        buffer_.reset();
        return;
    }
    for (SubMesh* m : members_)
        m->CopyToBuffer(p + size_t(m->firstVertex) * m->Stride());
    buffer_->Unlock();
}

void SharedVertexBuffer::ReleaseBuffer()
{
    buffer_.reset();
}

void SharedVertexBuffer::ReleaseAll()
{
    for (SharedVertexBuffer* b : SharedBuffers())
        b->ReleaseBuffer();
}

void SharedVertexBuffer::RestoreAll()
{
    // Restoring rebuilds each buffer from its members.
    for (SharedVertexBuffer* b : SharedBuffers())
        b->Rebuild(true);
}

int SharedVertexBuffer::BufferCount()
{
    return int(SharedBuffers().size());
}
