// Axis-aligned bounding boxes whose corners sit in shared device vertex
// buffers (box batches), so the device's own transform-and-clip pipeline says
// whether a box can be seen and where it lies on the screen; and the shared
// vertex buffers that sub-meshes of one texture and format draw from. Boxes
// are made and freed on both threads (the server's objects carry them too);
// only the game thread tests them against the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/list.h"
#include "app/maths.h"
#include "app/ref_counted.h"
#include "platform/gfx.h"

class BoxBatch;
class TextureEntry;
struct SubMesh;

struct ScreenRectangle {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class BoundingBox {
public:
    BoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    ~BoundingBox();
    BoundingBox(const BoundingBox&) = delete;
    BoundingBox& operator=(const BoundingBox&) = delete;

    // Clip-intersection bits of the eight corners: non-zero when every corner
    // lies outside one plane, so nothing of the box can be seen.
    uint32_t ClipFlags();
    // False (rectangle unset) when the corners cannot be transformed.
    bool ScreenRect(ScreenRectangle& out);
    // Tests the six faces against every probe (objects drawn for picking).
    bool TestProbes();
    // The corners as the current transforms place them on the screen.
    bool TransformCorners(float out[8][4]);

    const Vec3& Corner(int i) const { return corners_[i]; }
    BoxBatch* Batch() const { return batch_; }
    // Its place in its batch's buffer, as the buffer stands when looked at.
    uint32_t FirstVertex() const;

private:
    friend class BoxBatch;
    void Register();
    void Unregister();
    Vec3 corners_[8];
    BoxBatch* batch_ = nullptr;
    uint32_t firstVertex_ = 0;
};

class BoxBatch : public RefCountedResource {
public:
    static constexpr uint32_t kVertexLimit = 1200;  // 150 boxes of 8 corners

    BoxBatch();
    ~BoxBatch() override;
    void Rebuild();
    void ReleaseBuffer();
    void RestoreBuffer() { Rebuild(); }
    // The buffer with every member's corners, built first if boxes joined
    // since it last was.
    gfx::VertexBuffer* Buffer();
    uint32_t VertexCount() const { return vertexCount_; }
    int32_t MemberCount() const { return members_.Count(); }

    static void ReleaseAll();
    static void RestoreAll();
    static int BatchCount();
    static BoxBatch* BatchAt(int index);

private:
    friend class BoundingBox;
    // Both with lock_ held.
    void RebuildLocked();
    void BuildIfStaleLocked();
    // Guards members_, buffer_, stale_ and the members' places in the
    // buffer; vertexCount_ changes under it and the batch list's lock together.
    std::mutex lock_;
    std::unique_ptr<gfx::VertexBuffer> buffer_;
    List<BoundingBox*> members_;
    uint32_t vertexCount_ = 0;
    // A box joined since the buffer was built. The buffer is built when
    // first looked at, not on every join: a model's boxes arrive one by one,
    // and a build per box copied the whole batch each time.
    bool stale_ = false;
};

class SharedVertexBuffer : public RefCountedResource {
public:
    static constexpr uint32_t kVertexLimit = 30000;

    SharedVertexBuffer(TextureEntry* texture, uint32_t format);
    ~SharedVertexBuffer() override;

    static void Attach(SubMesh* mesh, bool optimise);
    static void Detach(SubMesh* mesh);
    void Rebuild(bool optimise);
    void ReleaseBuffer();
    void RestoreBuffer() { Rebuild(true); }

    gfx::VertexBuffer* Buffer() const { return buffer_.get(); }
    uint32_t TotalVertices() const { return total_; }
    uint32_t Format() const { return format_; }
    TextureEntry* Texture() const { return texture_; }
    int32_t MemberCount() const { return members_.Count(); }

    static void ReleaseAll();
    static void RestoreAll();
    static int BufferCount();

private:
    std::unique_ptr<gfx::VertexBuffer> buffer_;
    List<SubMesh*> members_;
    TextureEntry* texture_;
    uint32_t format_;
    uint32_t total_ = 0;
};
