/*
 * Keeps every render material in a ring and compiles each one into a device state block, so that
 * Apply switches states with one block apply and then brings the display's cached z and texture
 * state back in line. DefaultMaterial builds the ten shared materials by copying and adjusting
 * default 0. Default 0 is compiled first because every other Compile starts recording from its
 * applied state. Dynamic, restorable and processing vertex buffers register in process-wide lists,
 * so a device loss can drop their device buffers and a restore can recreate and refill them.
 * InstallSceneHooks points the display's hooks at these entry points.
 */
#include "Veapi/VertBuff.h"

#include <algorithm>

#include "Veapi/bounding_box.h"
#include "Veapi/camera.h"
#include "Veapi/hit_probe.h"
#include "Veapi/light_set.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve3d.h"
#include "app/log_file.h"
#include "platform/cpu.h"

namespace {

// The anchor of the ring of every material: it owns nothing, and the ring
// runs from it in the order the materials were made.
RingLink& MaterialRing()
{
    static auto* anchor = new RingLink;  // outlives the exit handlers
    return *anchor;
}

// Calls `each` on every material; the next link is taken before the call.
template <class Each> void ForEachMaterial(Each each)
{
    RingLink& anchor = MaterialRing();
    // The ring is circular: the walk stops on coming back to the anchor, which has no owner to
    // cast.
    for (RingLink* link = anchor.next; link != &anchor;) {
        auto* material = static_cast<RenderMaterial*>(link->owner);
        // Taking the next link first lets the callback unlink or destroy the material it is given
        // without breaking the walk.
        link = link->next;
        each(*material);
    }
}

// Holds every live DynamicVertexBuffer. Each constructor adds its buffer and each destructor
// removes it, so Create and Release can reach them all at once.
std::vector<DynamicVertexBuffer*>& DynamicBuffers()
{
    static auto* list = new std::vector<DynamicVertexBuffer*>;  // outlives the exit handlers
    return *list;
}

// Holds every live RestorableVertexBuffer, kept in the same way as the dynamic list, for
// ReleaseAll and RestoreAll.
std::vector<RestorableVertexBuffer*>& RestorableBuffers()
{
    static auto* list = new std::vector<RestorableVertexBuffer*>;  // outlives the exit handlers
    return *list;
}

// The material whose block was last applied. Apply skips the block when asked for this material
// again, so whatever changes device state behind Apply clears it (ForgetCurrent,
// DeleteStateBlocks, Compile, the destructor).
RenderMaterial* g_currentMaterial = nullptr;
MaterialProfile g_materialProfile;

// Scope timer: it subtracts the cycle counter at construction and adds it at destruction, so time
// grows by the scope's length in units of 1024 cycles; e.g. reads of 10240 and then 15360 add 5.
struct TimedApply {
    TimedApply() { g_materialProfile.time -= int64_t(platform::ReadCycleCounter() >> 10); }
    ~TimedApply() { g_materialProfile.time += int64_t(platform::ReadCycleCounter() >> 10); }
};
// Indexed by the DefaultMaterial numbers. CreateAll fills it and DestroyAll empties it, and slot 0
// is the base state that other materials' Compile starts from.
RenderMaterial* g_defaults[DefaultMaterial::Count] = {};

// Device buffers for transforming and clip-testing; assigning an empty Processing frees all of
// them together.
struct Processing {
    std::unique_ptr<gfx::VertexBuffer> clipTest, transform[2], positions;
} g_processing;

// Falls back to the display's null texture when no entry is given, and returns null only if that
// is missing too.
gfx::Texture* SurfaceOf(TextureEntry* entry)
{
    if (!entry)
        entry = Display::NullTexture();
    return entry ? entry->Surface() : nullptr;
}

} // namespace

// Joins the ring just before the anchor, that is at its end, so a walk meets materials in creation
// order.
RenderMaterial::RenderMaterial()
{
    link_.Init(this);
    link_.MoveBefore(&MaterialRing());
}

RenderMaterial::RenderMaterial(const RenderMaterial& from) : RefCounted()
{
    link_.Init(this);
    link_.MoveBefore(&MaterialRing());
    // The link is set up before Assign, which leaves it alone; the copy has no state block until
    // it is compiled.
    Assign(from);
}

void RenderMaterial::Assign(const RenderMaterial& source)
{
    // Self-assignment would otherwise throw away this material's own compiled block.
    if (&source == this)
        return;
    stageCount_ = source.stageCount_;
    zWrite_ = source.zWrite_;
    zEnable_ = source.zEnable_;
    alphaBlend_ = source.alphaBlend_;
    alphaTest_ = source.alphaTest_;
    srcBlend_ = source.srcBlend_;
    destBlend_ = source.destBlend_;
    clipping_ = source.clipping_;
    lighting_ = source.lighting_;
    sorted_ = source.sorted_;
    // All kMaxStages stages are copied, not just stageCount_, so raising the count later exposes
    // the source's settings for the extra stages.
    std::copy(std::begin(source.stages_), std::end(source.stages_), std::begin(stages_));
    // The setters give each link its own reference and release the reference this material held
    // before.
    SetAlternate(source.alternate_);
    SetNextPass(source.nextPass_);
    // The copy must be compiled before use; an old block would only leak.
    if (stateBlock_)
        if (gfx::Device* dev = Display::Device())
            dev->DeleteStateBlock(stateBlock_);
    stateBlock_ = 0;
}

RenderMaterial::~RenderMaterial()
{
    // Leaves the ring first, so DeleteStateBlocks and CompileAll cannot reach a material that is
    // being destroyed.
    link_.Unlink();
    if (stateBlock_)
        if (gfx::Device* dev = Display::Device())
            dev->DeleteStateBlock(stateBlock_);
    // Otherwise Apply would compare against a dangling pointer, and it could skip the block of a
    // new material that reuses this address.
    if (g_currentMaterial == this)
        g_currentMaterial = nullptr;
    if (alternate_)
        alternate_->Release();
    if (nextPass_)
        nextPass_->Release();
}

// Takes the new reference before dropping the old one, so setting the same material again cannot
// free it in between.
void RenderMaterial::SetAlternate(RenderMaterial* material)
{
    if (material)
        material->AddRef();
    if (alternate_)
        alternate_->Release();
    alternate_ = material;
}

// Same order as SetAlternate, for the same reason.
void RenderMaterial::SetNextPass(RenderMaterial* material)
{
    if (material)
        material->AddRef();
    if (nextPass_)
        nextPass_->Release();
    nextPass_ = material;
}

// Records the render and stage states into a new block and validates the device both inside and
// after recording. It then compiles the next pass, and returns false if any set, either validation
// or ending the block failed.
bool RenderMaterial::Compile()
{
    gfx::Device* dev = Display::Device();
    if (!dev)
        return false;
    // A block captures only the states set inside it. The device is therefore first put in a known
    // state, default 0's block, with the cache cleared so that Apply does not skip it.
    if (g_defaults[0] && g_defaults[0]->stateBlock_ && g_defaults[0] != this) {
        g_currentMaterial = nullptr;
        Apply(g_defaults[0]);
    } else {
        // No known state to start from: at least no stage may still name a
        // texture surface that a restore has replaced, or validation fails.
        for (uint32_t s = 0; s < kMaxStages; ++s) {
            dev->SetTexture(s, nullptr);
            Display::SetStageTexture(nullptr, s);
        }
    }
    if (stateBlock_) {
        dev->DeleteStateBlock(stateBlock_);
        stateBlock_ = 0;
    }
    // Read once here; a validation failure after recording can turn it off and compile again.
    const bool anisotropic = Display::Options().allowAnisotropic;
    using RS = gfx::RenderState;
    using SS = gfx::StageState;
    // The call sits to the left of && so that every state is still set after an earlier failure,
    // while ok remembers that failure.
    bool ok = dev->BeginStateBlock();
    ok = dev->SetRenderState(RS::ZWriteEnable, zWrite_) && ok;
    ok = dev->SetRenderState(RS::ZEnable, zEnable_) && ok;
    ok = dev->SetRenderState(RS::ZFunc, gfx::cmp::LessEqual) && ok;
    ok = dev->SetRenderState(RS::AlphaTestEnable, alphaTest_) && ok;
    ok = dev->SetRenderState(RS::AlphaBlendEnable, alphaBlend_) && ok;
    ok = dev->SetRenderState(RS::Clipping, clipping_) && ok;
    ok = dev->SetRenderState(RS::Lighting, lighting_) && ok;
    ok = dev->SetRenderState(RS::SrcBlend, srcBlend_) && ok;
    ok = dev->SetRenderState(RS::DestBlend, destBlend_) && ok;
    // A count of zero or less still compiles one stage, and counts above kMaxStages are capped;
    // e.g. stageCount_ 3 sets stages 2, 1 and 0 in that order.
    const int stages = std::clamp(stageCount_, 1, kMaxStages);
    for (int i = stages - 1; i >= 0; --i) {
        Stage& s = stages_[i];
        const uint32_t n = uint32_t(i);
        ok = dev->SetTexture(n, SurfaceOf(s.texture)) && ok;
        ok = dev->SetTextureStageState(n, SS::TexCoordIndex, n) && ok;
        ok = dev->SetTextureStageState(n, SS::ColorOp, s.colourOp) && ok;
        ok = dev->SetTextureStageState(n, SS::ColorOp, s.colourOp) && ok;
        ok = dev->SetTextureStageState(n, SS::ColorArg1, s.colourArg1) && ok;
        ok = dev->SetTextureStageState(n, SS::ColorArg2, s.colourArg2) && ok;
        ok = dev->SetTextureStageState(n, SS::AlphaOp, s.alphaOp) && ok;
        ok = dev->SetTextureStageState(n, SS::AlphaArg1, s.alphaArg1) && ok;
        ok = dev->SetTextureStageState(n, SS::AlphaArg2, s.alphaArg2) && ok;
        // Any filter value above linear is lowered to linear and written back into the stage, so
        // the lowered value stays after compiling.
        if (!anisotropic) {
            s.minFilter = std::min<uint32_t>(s.minFilter, gfx::filter::MinLinear);
            s.magFilter = std::min<uint32_t>(s.magFilter, gfx::filter::MagLinear);
        }
        ok = dev->SetTextureStageState(n, SS::MinFilter, s.minFilter) && ok;
        ok = dev->SetTextureStageState(n, SS::MagFilter, s.magFilter) && ok;
        ok = dev->SetTextureStageState(n, SS::MipFilter, s.mipFilter) && ok;
        ok = dev->SetTextureStageState(n, SS::TexCoordIndex, s.texCoordIndex) && ok;
    }
    // With one stage, stage 1 is disabled explicitly so the block leaves no second stage active
    // from earlier state.
    if (stages == 1) {
        ok = dev->SetTextureStageState(1, SS::ColorOp, gfx::texop::Disable) && ok;
        ok = dev->SetTextureStageState(1, SS::AlphaOp, gfx::texop::Disable) && ok;
    }
    uint32_t passes = 0;
    // A failed check is logged and marks the result, but recording goes on so the block can still
    // be ended.
    if (!dev->ValidateDevice(passes)) {
        LogFile::Write("Error: Validate Device failed on line %i in file %s.", kMaterialValidationLine,
                       kMaterialSourcePath);
        ok = false;
    }
    uint32_t handle = 0;
    // If the block cannot be ended the material stays uncompiled, and Apply would then use handle
    // 0.
    if (!dev->EndStateBlock(handle)) {
        stateBlock_ = 0;
        return false;
    }
    stateBlock_ = handle;
    if (!dev->ValidateDevice(passes)) {
        LogFile::Write("Error: Validate Device failed on line %i in file %s.", kMaterialValidationLineAfterBlock,
                       kMaterialSourcePath);
        ok = false;
        // Retries once with anisotropy off. The flag stays off, so the nested call cannot take
        // this branch again; its result is returned, and it compiles the next pass itself.
        if (Display::Options().allowAnisotropic) {
            // The device cannot take anisotropic filtering: off for good, then again.
            Display::Options().allowAnisotropic = false;
            return Compile();
        }
    }
    // Each pass compiles its own next pass, so a whole chain is compiled from its first material.
    if (nextPass_)
        ok = nextPass_->Compile() && ok;
    return ok;
}

RenderMaterial* RenderMaterial::Current()
{
    return g_currentMaterial;
}

void RenderMaterial::ForgetCurrent()
{
    g_currentMaterial = nullptr;
}

// Applies a material's block unless it is already current. Either way, the display's per-stage
// texture cache is refreshed for the material's stages, with missing textures recorded as the null
// texture.
void RenderMaterial::Apply(RenderMaterial* material)
{
    gfx::Device* dev = Display::Device();
    if (!material || !dev)
        return;
    ++g_materialProfile.applies;
    // Times everything from here to each return, the early return for the current material
    // included.
    TimedApply timed;
    const int stages = std::clamp(material->stageCount_, 1, kMaxStages);
    // For the same material the device state is taken to be still in place, and only the display's
    // stage cache is refreshed.
    if (material == g_currentMaterial) {
        for (int i = 0; i < stages; ++i)
            Display::SetStageTexture(material->stages_[i].texture ? material->stages_[i].texture
                                                                  : Display::NullTexture(),
                                     uint32_t(i));
        return;
    }
    g_currentMaterial = material;
    dev->ApplyStateBlock(material->stateBlock_);
    // The block wrote z-write, z function and textures behind the display's
    // caches: bring them in line, and give the current camera back its own
    // depth function (a camera on a swapped depth range draws with the
    // opposite compare, which the block's fixed one would undo).
    Display::SetZWrite(material->zWrite_ != 0);
    Display::SetZFunc(gfx::cmp::LessEqual);
    if (Camera* cam = Camera::Current())
        Display::SetZFunc(cam->CurrentZFunc());
    // Textures are set again after the block, so the device gets each entry's surface as it is now
    // rather than the one recorded at compile time.
    for (int i = 0; i < stages; ++i) {
        TextureEntry* t = material->stages_[i].texture ? material->stages_[i].texture : Display::NullTexture();
        dev->SetTexture(uint32_t(i), SurfaceOf(t));
        Display::SetStageTexture(t, uint32_t(i));
    }
}

MaterialProfile& MaterialProfiling()
{
    return g_materialProfile;
}

// Compiles every material even after a failure, and returns false if any compile failed.
bool RenderMaterial::CompileAll()
{
    bool ok = true;
    // Default material 0 first: the others start recording from it.
    if (g_defaults[0])
        ok = g_defaults[0]->Compile();
    ForEachMaterial([&](RenderMaterial& m) {
        // Default 0 was already compiled above.
        if (&m != g_defaults[0])
            ok = m.Compile() && ok;
    });
    return ok;
}

// Drops every block and forgets the current material; otherwise a later Apply of the same pointer
// would skip applying its new block.
void RenderMaterial::DeleteStateBlocks()
{
    gfx::Device* dev = Display::Device();
    ForEachMaterial([dev](RenderMaterial& m) {
        if (m.stateBlock_ && dev)
            dev->DeleteStateBlock(m.stateBlock_);
        // Zeroed even without a device, so the next Compile records a fresh block.
        m.stateBlock_ = 0;
    });
    g_currentMaterial = nullptr;
}

// ---- Default materials ----------------------------------------------------------

namespace DefaultMaterial {

// Numbers out of range give null, as do slots before CreateAll has run.
RenderMaterial* Get(int index)
{
    return index >= 0 && index < Count ? g_defaults[index] : nullptr;
}

void CreateAll()
{
    // Releases any earlier set first, so the slots are replaced rather than overwritten.
    DestroyAll();
    const DeviceCaps& caps = Display::Caps();
    const DisplayOptions& options = Display::Options();
    auto point = [](RenderMaterial* m, uint32_t mip) {
        m->stages_[0].minFilter = gfx::filter::MinPoint;
        m->stages_[0].magFilter = gfx::filter::MagPoint;
        m->stages_[0].mipFilter = mip;
    };
    auto vertexColour = [](RenderMaterial* m) {
        m->stages_[0].colourOp = gfx::texop::SelectArg2;
        m->stages_[0].alphaOp = gfx::texop::SelectArg2;
    };

    // Default 0 goes into its slot before it compiles; its own Compile then clears the stages,
    // because this == g_defaults[0], and every later compile starts from its block.
    RenderMaterial* m0 = new RenderMaterial;
    RenderMaterial::Stage& s = m0->stages_[0];
    s.texture = Display::NullTexture();
    s.colourOp = s.alphaOp = gfx::texop::Modulate;
    s.colourArg1 = s.alphaArg1 = gfx::texarg::Texture;
    s.colourArg2 = s.alphaArg2 = gfx::texarg::Diffuse;
    // The filters the default states found the device to take.
    s.minFilter = caps.minFilter <= gfx::filter::MinAnisotropic ? caps.minFilter : gfx::filter::MinLinear;
    s.magFilter = caps.magFilter <= gfx::filter::MagAnisotropic ? caps.magFilter : gfx::filter::MagLinear;
    // Mip filtering is used only when the options ask for it and the device's reported filter is
    // at most linear; otherwise mips use point filtering.
    s.mipFilter = options.useMipFilter && caps.mipFilter <= gfx::filter::MipLinear ? caps.mipFilter
                                                                                  : gfx::filter::MipPoint;
    g_defaults[0] = m0;
    m0->Compile();

    // Each default copies a compiled one and changes only the fields set after it; e.g. 3 is 2
    // without z-writes and unsorted, and 5 is 4 changed the same way.
    RenderMaterial* m2 = new RenderMaterial(*m0);
    m2->alphaBlend_ = 1;
    m2->alphaTest_ = 1;
    m2->sorted_ = 1;
    g_defaults[2] = m2;
    m2->Compile();

    RenderMaterial* m3 = new RenderMaterial(*m2);
    m3->zWrite_ = 0;
    m3->sorted_ = 0;
    g_defaults[3] = m3;
    m3->Compile();

    RenderMaterial* m1 = new RenderMaterial(*m0);
    point(m1, gfx::filter::MipPoint);
    g_defaults[1] = m1;
    m1->Compile();

    RenderMaterial* m4 = new RenderMaterial(*m2);
    point(m4, gfx::filter::MipNone);
    g_defaults[4] = m4;
    m4->Compile();

    RenderMaterial* m5 = new RenderMaterial(*m4);
    m5->zWrite_ = 0;
    m5->sorted_ = 0;
    g_defaults[5] = m5;
    m5->Compile();

    RenderMaterial* m6 = new RenderMaterial(*m2);
    m6->zWrite_ = 0;
    m6->destBlend_ = gfx::blend::One;
    m6->sorted_ = 0;
    g_defaults[6] = m6;
    m6->Compile();

    RenderMaterial* m7 = new RenderMaterial(*m6);
    point(m7, gfx::filter::MipNone);
    g_defaults[7] = m7;
    m7->Compile();

    // Colour and alpha come from argument 2, the diffuse vertex colour, with lighting and clipping
    // off.
    RenderMaterial* m8 = new RenderMaterial(*m0);
    vertexColour(m8);
    m8->lighting_ = 0;
    m8->clipping_ = 0;
    g_defaults[8] = m8;
    m8->Compile();

    RenderMaterial* m9 = new RenderMaterial(*m2);
    m9->zWrite_ = 0;
    vertexColour(m9);
    g_defaults[9] = m9;
    m9->Compile();

    // The links are set last. Each holds a reference on its alternate, and DestroyAll drops those
    // references before releasing the defaults.
    m0->SetAlternate(m2);
    m1->SetAlternate(m4);
    m8->SetAlternate(m9);
}

void DestroyAll()
{
    // Links between defaults are cut before any default is released, so the second loop releases
    // no default through another one's destructor.
    for (RenderMaterial*& m : g_defaults)
        if (m && m->Alternate())
            m->SetAlternate(nullptr);
    for (RenderMaterial*& m : g_defaults) {
        if (m)
            m->Release();
        // Every slot is cleared, so Get returns null afterwards.
        m = nullptr;
    }
}

} // namespace DefaultMaterial

// ---- Dynamic vertex buffers ----------------------------------------------------------

DynamicVertexBuffer::DynamicVertexBuffer()
{
    DynamicBuffers().push_back(this);
}

DynamicVertexBuffer::~DynamicVertexBuffer()
{
    auto& list = DynamicBuffers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Makes a device buffer of kVertices screen vertices and a zeroed array of kIndices indices. It
// resets both counts so nothing stale is drawn, and returns true whatever the buffer creation did.
bool DynamicVertexBuffer::Create()
{
    buffer_ = std::make_unique<gfx::VertexBuffer>(
        kFormat, kVertices, gfx::kVbWriteOnly | gfx::kVbDoNotClip | Display::Caps().vertexBufferFlags);
    indices_.assign(kIndices, 0);
    vertexCount_ = indexCount_ = 0;
    return true;
}

void DynamicVertexBuffer::Release()
{
    // locked_ is cleared too, so an Unlock after a release does not touch a freed buffer.
    buffer_.reset();
    locked_ = nullptr;
}

uint8_t* DynamicVertexBuffer::Lock()
{
    if (!buffer_)
        return nullptr;
    // A failed lock returns null, and a later Unlock then does nothing.
    locked_ = buffer_->Lock();
    return locked_;
}

void DynamicVertexBuffer::Unlock()
{
    if (buffer_ && locked_)
        buffer_->Unlock();
    locked_ = nullptr;
}

// Applies the buffer's material even when there is nothing to draw. The index count, or the vertex
// count when not indexed, is clamped to the buffer's size; e.g. an indexCount_ of 4000 draws 3072
// indices.
bool DynamicVertexBuffer::Draw(gfx::Primitive type, bool indexed)
{
    gfx::Device* dev = Display::Device();
    if (!dev || !buffer_)
        return false;
    RenderMaterial::Apply(material_);
    bool ok = true;
    // Zero vertices count as success.
    if (vertexCount_ > 0) {
        if (indexed)
            ok = dev->DrawIndexedPrimitive(type, kFormat, buffer_->Data(), vertexCount_, indices_.data(),
                                           std::min<uint32_t>(indexCount_, kIndices));
        else
            ok = dev->DrawPrimitiveVB(type, *buffer_, 0, std::min<uint32_t>(vertexCount_, kVertices));
    }
    return ok;
}

// ---- Restorable vertex buffers --------------------------------------------------------

RestorableVertexBuffer::RestorableVertexBuffer(uint32_t format, uint32_t count, Fill fill)
    : format_(format), count_(count), fill_(std::move(fill))
{
    // Filled at construction, so the buffer is usable at once.
    RestorableBuffers().push_back(this);
    Refill();
}

RestorableVertexBuffer::~RestorableVertexBuffer()
{
    auto& list = RestorableBuffers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void RestorableVertexBuffer::Refill()
{
    // Made only when missing: a refill without a release in between reuses and overwrites the
    // buffer.
    if (!buffer_)
        buffer_ = std::make_unique<gfx::VertexBuffer>(format_, count_, gfx::kVbWriteOnly | gfx::kVbDoNotClip);
    // Without a routine the buffer exists but stays unfilled.
    if (!fill_)
        return;
    // A failed lock leaves the contents unfilled without reporting it.
    if (uint8_t* data = buffer_->Lock()) {
        fill_(data, count_);
        buffer_->Unlock();
    }
}

void RestorableVertexBuffer::ReleaseBuffer()
{
    buffer_.reset();
}

void RestorableVertexBuffer::ReleaseAll()
{
    for (RestorableVertexBuffer* b : RestorableBuffers())
        b->ReleaseBuffer();
}

void RestorableVertexBuffer::RestoreAll()
{
    for (RestorableVertexBuffer* b : RestorableBuffers())
        b->Refill();
}

// ---- Processing buffers -----------------------------------------------------------------

namespace ProcessingBuffers {
gfx::VertexBuffer* ClipTest() { return g_processing.clipTest.get(); }
// which & 1 picks one of the two buffers, so any integer is accepted; e.g. 3 gives buffer 1.
gfx::VertexBuffer* Transform(int which) { return g_processing.transform[which & 1].get(); }
gfx::VertexBuffer* Positions() { return g_processing.positions.get(); }

void Create()
{
    // Eight vertices, one per corner of a box, which is what BoundingBox::ClipFlags processes into
    // it.
    g_processing.clipTest = std::make_unique<gfx::VertexBuffer>(gfx::kFvfXyzRhw, 8, gfx::kVbSystemMemory | gfx::kVbWriteOnly);
    for (auto& t : g_processing.transform)
        t = std::make_unique<gfx::VertexBuffer>(gfx::kFvfXyzRhw, 4096, gfx::kVbSystemMemory | gfx::kVbDoNotClip);
    g_processing.positions = std::make_unique<gfx::VertexBuffer>(
        gfx::kFvfXyz, 4096, gfx::kVbSystemMemory | gfx::kVbWriteOnly | gfx::kVbDoNotClip);
    // Dynamic and restorable buffers come back together with the processing ones.
    for (DynamicVertexBuffer* b : DynamicBuffers())
        b->Create();
    RestorableVertexBuffer::RestoreAll();
}

void Destroy()
{
    g_processing = Processing{};
    for (DynamicVertexBuffer* b : DynamicBuffers())
        b->Release();
    RestorableVertexBuffer::ReleaseAll();
}
} // namespace ProcessingBuffers

namespace VertexBuffers {
// On a device loss, drops every device buffer but keeps the lists and what each buffer is rebuilt
// from.
void ReleaseAll()
{
    BoxBatch::ReleaseAll();
    SharedVertexBuffer::ReleaseAll();
    RestorableVertexBuffer::ReleaseAll();
    for (DynamicVertexBuffer* b : DynamicBuffers())
        b->Release();
}

// Rebuilds box batches from their boxes' corners, shared buffers from their meshes and restorable
// buffers through their fill routines, and recreates the dynamic buffers empty.
void RestoreAll()
{
    BoxBatch::RestoreAll();
    SharedVertexBuffer::RestoreAll();
    RestorableVertexBuffer::RestoreAll();
    for (DynamicVertexBuffer* b : DynamicBuffers())
        b->Create();
}
} // namespace VertexBuffers

// Replaces whatever the display's hooks held; each hook only forwards to the functions in this
// file and its neighbours.
void InstallSceneHooks()
{
    DisplayHooks& h = Display::Hooks();
    h.screenChanged = [] {
        CameraList::ScreenChanged();
        HitProbe::UpdateAllScreenPositions();
    };
    // A null camera is ignored.
    h.makeCameraCurrent = [](Camera* camera) {
        if (camera)
            camera->SetCurrent();
    };
    h.createVertexBuffers = [] { ProcessingBuffers::Create(); };
    h.destroyVertexBuffers = [] { ProcessingBuffers::Destroy(); };
    h.releaseVertexBuffers = [] { VertexBuffers::ReleaseAll(); };
    h.restoreVertexBuffers = [] { VertexBuffers::RestoreAll(); };
    h.createDefaultMaterials = [] { DefaultMaterial::CreateAll(); };
    h.destroyDefaultMaterials = [] { DefaultMaterial::DestroyAll(); };
    h.deleteStateBlocks = [] { RenderMaterial::DeleteStateBlocks(); };
    h.compileMaterials = [] { RenderMaterial::CompileAll(); };
    h.forgetCurrentMaterial = [] { RenderMaterial::ForgetCurrent(); };
    h.resetLightSetMaterial = [] { LightSet::ForgetCurrent(); };
}

MaterialAlphaOverride::MaterialAlphaOverride(float alpha) : alpha_(alpha) {}

// Swaps values rather than setting one, so one routine serves both Apply and Restore; e.g. with
// alpha_ 0.5 and the set at 1.0, Apply leaves the set at 0.5 and alpha_ at 1.0, and Restore
// reverses this. With no current light set nothing changes.
void MaterialAlphaOverride::Exchange()
{
    LightSet* set = LightSet::Current();
    if (!set)
        return;
    const float current = set->Material().diffuse.a;
    set->SetAlpha(alpha_);
    alpha_ = current;
}

void MaterialAlphaOverride::Apply() { Exchange(); }
void MaterialAlphaOverride::Restore() { Exchange(); }
