// Render materials: the ten default materials as the device makes them, a
// copy that keeps its links, and the see-through draw override.
#include "Veapi/VertBuff.h"
#include "Veapi/light_set.h"
#include "camera_fixture.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

using scenetest::SceneTest;

class RenderMaterials : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Default materials exist only once a scene has started, so every test here starts one.
        StartScene(320, 240);
    }
};

TEST_F(RenderMaterials, TenDefaultMaterials)
{
    using namespace gfx;
    enum Filters { Chosen, Point };
    struct Case {
        int index;
        uint32_t zWrite, alphaBlend, alphaTest, destBlend, sorted, lighting, clipping, op;
        Filters filters;
        uint32_t pointMip;
        int alternate;  // -1: none
    };
    // These are short names for the expected stage op and the blend most rows use.
    constexpr uint32_t M = texop::Modulate, V = texop::SelectArg2, Inv = blend::InvSrcAlpha;
    // Each row gives the material index, its flags, stage 0's colour and alpha op, its filters and
    // its alternate. Chosen means the same filters as material 0, whatever the device picked.
    const Case cases[] = {
        {0, 1, 0, 0, Inv, 0, 1, 1, M, Chosen, 0, 2},
        {1, 1, 0, 0, Inv, 0, 1, 1, M, Point, filter::MipPoint, 4},
        {2, 1, 1, 1, Inv, 1, 1, 1, M, Chosen, 0, -1},
        {3, 0, 1, 1, Inv, 0, 1, 1, M, Chosen, 0, -1},
        {4, 1, 1, 1, Inv, 1, 1, 1, M, Point, filter::MipNone, -1},
        {5, 0, 1, 1, Inv, 0, 1, 1, M, Point, filter::MipNone, -1},
        {6, 0, 1, 1, blend::One, 0, 1, 1, M, Chosen, 0, -1},
        {7, 0, 1, 1, blend::One, 0, 1, 1, M, Point, filter::MipNone, -1},
        {8, 1, 0, 0, Inv, 0, 0, 0, V, Chosen, 0, 9},
        {9, 0, 1, 1, Inv, 1, 1, 1, V, Chosen, 0, -1},
    };
    // Material 0's filters are the reference for every Chosen row.
    const RenderMaterial::Stage& chosen = DefaultMaterial::Get(0)->stages_[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const RenderMaterial* m = DefaultMaterial::Get(c.index);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->stageCount_, 1);
        EXPECT_EQ(m->zWrite_, c.zWrite);
        EXPECT_EQ(m->zEnable_, 1u);
        EXPECT_EQ(m->alphaBlend_, c.alphaBlend);
        EXPECT_EQ(m->alphaTest_, c.alphaTest);
        EXPECT_EQ(m->srcBlend_, blend::SrcAlpha);
        EXPECT_EQ(m->destBlend_, c.destBlend);
        EXPECT_EQ(m->sorted_, c.sorted);
        EXPECT_EQ(m->lighting_, c.lighting);
        EXPECT_EQ(m->clipping_, c.clipping);
        const RenderMaterial::Stage& s = m->stages_[0];
        EXPECT_EQ(s.texture, Display::NullTexture());
        EXPECT_EQ(s.colourOp, c.op);
        EXPECT_EQ(s.alphaOp, c.op);
        EXPECT_EQ(s.colourArg1, texarg::Texture);
        EXPECT_EQ(s.colourArg2, texarg::Diffuse);
        if (c.filters == Point) {
            EXPECT_EQ(s.minFilter, filter::MinPoint);
            EXPECT_EQ(s.magFilter, filter::MagPoint);
            EXPECT_EQ(s.mipFilter, c.pointMip);
        } else {
            EXPECT_EQ(s.minFilter, chosen.minFilter);
            EXPECT_EQ(s.magFilter, chosen.magFilter);
            EXPECT_EQ(s.mipFilter, chosen.mipFilter);
        }
        // With stage 1 disabled, the stage chain ends after stage 0.
        EXPECT_EQ(m->stages_[1].colourOp, texop::Disable);
        // Materials 0, 1 and 8 have alternates 2, 4 and 9; the rest have none.
        EXPECT_EQ(m->Alternate(), c.alternate < 0 ? nullptr : DefaultMaterial::Get(c.alternate));
        EXPECT_EQ(m->NextPass(), nullptr);
        EXPECT_NE(m->StateBlock(), 0u) << "compiled when made";
    }
}

// A copy keeps the alternate and the next pass, each with a reference of its
// own, and must be compiled before use.
TEST_F(RenderMaterials, AssignCopiesTheLinksAndDropsTheBlock)
{
    RenderMaterial* alternate = new RenderMaterial;
    RenderMaterial* next = new RenderMaterial;
    RenderMaterial* source = new RenderMaterial(*DefaultMaterial::Get(DefaultMaterial::Blended));
    source->SetAlternate(alternate);
    source->SetNextPass(next);
    // The source's own changes, zWrite 0 and stage 3's texCoordIndex 7, must show up in each copy.
    source->zWrite_ = 0;
    source->stages_[3].texCoordIndex = 7;

    struct Case {
        const char* name;
        bool construct;
    };
    // Both ways of copying must give the same result.
    for (const Case c : {Case{"assigned over a compiled material", false}, Case{"copy-constructed", true}}) {
        SCOPED_TRACE(c.name);
        RenderMaterial* copy = nullptr;
        if (c.construct) {
            copy = new RenderMaterial(*source);
        } else {
            copy = new RenderMaterial;
            ASSERT_TRUE(copy->Compile());
            // The material must hold a block first, so the test can see Assign drop it.
            ASSERT_NE(copy->StateBlock(), 0u);
            copy->Assign(*source);
        }
        EXPECT_EQ(copy->Alternate(), alternate);
        EXPECT_EQ(copy->NextPass(), next);
        EXPECT_EQ(alternate->RefCount(), 3);  // its maker, the source and the copy
        EXPECT_EQ(next->RefCount(), 3);
        EXPECT_EQ(copy->StateBlock(), 0u);
        EXPECT_EQ(copy->zWrite_, 0u);
        EXPECT_EQ(copy->alphaBlend_, 1u);
        EXPECT_EQ(copy->stages_[3].texCoordIndex, 7u);
        // Compiling the copy records a new block from its copied state.
        EXPECT_TRUE(copy->Compile());
        copy->Release();
        // Releasing the copy gives back its references, leaving those of the maker and the source.
        EXPECT_EQ(alternate->RefCount(), 2);
        EXPECT_EQ(next->RefCount(), 2);
    }
    source->Release();
    // With the source released, the makers hold the last reference, so each Release returns 0.
    EXPECT_EQ(alternate->Release(), 0);
    EXPECT_EQ(next->Release(), 0);
}

TEST_F(RenderMaterials, AlphaOverrideExchangesWithTheCurrentLightSet)
{
    LightSet* set = new LightSet;
    // Apply makes the set current, which the override acts on.
    set->Apply();
    ASSERT_EQ(LightSet::Current(), set);
    for (const float alpha : {0.6f, 0.7f}) {
        SCOPED_TRACE(alpha);
        set->SetAlpha(0.9f);
        MaterialAlphaOverride* override = new MaterialAlphaOverride(alpha);
        // Apply swaps alphas: the set's diffuse alpha becomes the override's, and the override
        // keeps the set's 0.9. Restore swaps them back.
        override->Apply();
        EXPECT_FLOAT_EQ(set->Material().diffuse.a, alpha);
        EXPECT_FLOAT_EQ(override->Alpha(), 0.9f);
        override->Restore();
        EXPECT_FLOAT_EQ(set->Material().diffuse.a, 0.9f);
        EXPECT_FLOAT_EQ(override->Alpha(), alpha);
        // Release returns the references left, and 0 means the override is gone.
        EXPECT_EQ(override->Release(), 0);
    }
    LightSet::ForgetCurrent();
    // With no set current there is nothing to change.
    MaterialAlphaOverride* override = new MaterialAlphaOverride(0.6f);
    override->Apply();
    // With nothing swapped, the override keeps its own value.
    EXPECT_FLOAT_EQ(override->Alpha(), 0.6f);
    override->Release();
    set->Release();
}

// A restorable buffer goes with the device's objects and comes back filled
// from what its owner says at the restore, whichever way the device went.
TEST_F(RenderMaterials, RestorableBufferIsRefilledWhenTheDeviceComesBack)
{
    struct Case {
        const char* name;
        void (*lose)();
        void (*restore)();
    };
    const Case cases[] = {
        {"objects lost", Display::ReleaseDeviceObjects, Display::RestoreDeviceObjects},
        {"device reopened", Display::CloseDevice, [] { ASSERT_TRUE(Display::OpenDevice()); }},
    };
    uint8_t value = 1;
    // The callback fills count vertices of 32 bytes each. value is captured by reference, so each
    // refill writes its latest value.
    auto* buffer = new RestorableVertexBuffer(gfx::kFvfTLVertex, 4, [&](uint8_t* vertices, uint32_t count) {
        std::fill(vertices, vertices + count * 32u, value);
    });
    ASSERT_NE(buffer->Buffer(), nullptr);
    // Byte 127 is the last of 4 * 32 bytes, so the whole buffer was filled when it was made.
    EXPECT_EQ(buffer->Buffer()->Data()[127], 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new value before each loss shows that the restore refilled the buffer rather than
        // keeping the old contents.
        ++value;
        c.lose();
        // The buffer goes away with the device's objects.
        EXPECT_EQ(buffer->Buffer(), nullptr);
        c.restore();
        ASSERT_NE(buffer->Buffer(), nullptr);
        EXPECT_EQ(buffer->Buffer()->Count(), 4u);
        EXPECT_EQ(buffer->Buffer()->Data()[0], value);
        EXPECT_EQ(buffer->Buffer()->Data()[127], value);
    }
    buffer->Release();
    Display::ReleaseDeviceObjects();  // a released buffer is off the list
    Display::RestoreDeviceObjects();
}

// A material whose storage stays after its end, filled with a mark: a walk
// over the materials that still reached it would write into the mark, or
// follow the mark's bytes as links.
struct KeptMaterial : RenderMaterial {
    static constexpr unsigned char kMark = 0xA5;
    // kept holds the last allocation's bytes, for StillMarked and the final free.
    static inline std::span<unsigned char> kept;
    static void* operator new(std::size_t size)
    {
        void* storage = ::operator new(size);
        kept = {static_cast<unsigned char*>(storage), size};
        return storage;
    }
    // Delete only marks the storage and does not free it. The bytes stay readable, and any write
    // through a stale pointer would change them.
    static void operator delete(void* storage, std::size_t size) { std::memset(storage, kMark, size); }
    static bool StillMarked()
    {
        // This is true only while every kept byte still holds the mark.
        return std::all_of(kept.begin(), kept.end(), [](unsigned char b) { return b == kMark; });
    }
};

// A device loss deletes every live material's state block and the restore
// records each again, whenever the material was made; one that ended before
// is walked by neither.
TEST_F(RenderMaterials, ADeviceLossRecompilesEveryLiveMaterialAndNoEndedOne)
{
    RenderMaterial* made[] = {new RenderMaterial(*DefaultMaterial::Get(DefaultMaterial::Opaque)), new KeptMaterial,
                              new RenderMaterial};
    for (RenderMaterial* m : made)
        ASSERT_TRUE(m->Compile());
    // A Release that returns 0 runs the marking delete.
    EXPECT_EQ(made[1]->Release(), 0);
    ASSERT_TRUE(KeptMaterial::StillMarked());
    // The live materials are the two still held plus every default material.
    std::vector<const RenderMaterial*> live = {made[0], made[2]};
    for (int i = 0; i < DefaultMaterial::Count; ++i)
        live.push_back(DefaultMaterial::Get(i));

    Display::ReleaseDeviceObjects();
    gfx::SimulateSurfaceLoss();
    for (const RenderMaterial* m : live)
        EXPECT_EQ(m->StateBlock(), 0u) << "a lost device keeps no block";
    Display::RestoreDeviceObjects();
    for (const RenderMaterial* m : live)
        EXPECT_NE(m->StateBlock(), 0u) << "compiled again at the restore";
    EXPECT_TRUE(KeptMaterial::StillMarked()) << "the ended material was walked";

    made[0]->Release();
    made[2]->Release();
    ::operator delete(KeptMaterial::kept.data());
}

} // namespace
