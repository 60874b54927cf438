/*
 * Builds and owns the shared engine resources the effects draw with: one shape for each entry of a
 * spec table, a multiplying overlay material, two sphere-map materials over one reflection
 * texture, the trace texture, an orthographic overlay camera, and the HUD scanner object with its
 * own light set. Build creates only what is still null, so a repeat call fills gaps. Release gives
 * each resource back and nulls its pointer; the scanner goes too, through Hud::ReleaseScanner.
 * SphereMap::LoadTexture and Hud::CreateScanner create their parts on demand.
 * Effects::DrawOverlays then uses the scanner, overlay material and camera each frame, and draws
 * nothing until a scanner exists.
 */
#include "effects/effect_shapes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Veapi/VertBuff.h"
#include "Veapi/bounding_box.h"
#include "Veapi/camera.h"
#include "Veapi/light_set.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve3d.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "world/level.h"

namespace {

struct UV {
    float u, v;
};

// One primitive to build: kind, p1 and p2 go straight into the PrimitiveDesc, and the uvs then
// overwrite the built vertices' texture coordinates in order.
struct ShapeSpec {
    int32_t kind, p1, p2;
    const char* texture;  // null: the engine's default texture
    std::vector<UV> uvs;  // written in vertex order; empty: as built
};

// One entry per EffectShapes::Which in index order, so Build's i-th shape comes from the i-th
// entry; the table is a function-local static, built on first use.
const std::array<ShapeSpec, EffectShapes::Count>& Specs()
{
    static const std::array<ShapeSpec, EffectShapes::Count> specs{{
        {2, 1024, 1024, EffectShapes::kParticleTexture,
         {{0.6513672f, 0.1005859f}, {0.8955078f, 0.1005859f}, {0.8955078f, 0.3447266f}, {0.6513672f, 0.3447266f}}},
        {2, 1024, 1024, EffectShapes::kAlphaJunkTexture,
         {{0.5102539f, 0.5278320f}, {0.7231445f, 0.5278320f}, {0.7231445f, 0.7416992f}, {0.5102539f, 0.7416992f}}},
        {0, 1024, 1024, EffectShapes::kAlphaJunkTexture, {{0, 0}, {-0.5f, 0}, {0, 1.0f}}},
        {3, 1, 1, EffectShapes::kParticleTexture,
         {{0.0908203f, 0.0068359f}, {0.1337891f, 0.0068359f}, {0.1337891f, 0.5068359f}, {0.0908203f, 0.5068359f},
          {0.0908203f, 0.0068359f}, {0.0908203f, 0.5068359f}, {0.1337891f, 0.5068359f}, {0.1337891f, 0.0068359f}}},
        {11, 1, 6, nullptr, {}},
        {6, 1, 1, nullptr, {}},
    }};
    return specs;
}

// Indexed by EffectShapes::Which; a slot is null before Build and again after Release.
std::array<VeShape*, EffectShapes::Count> g_shapes{};
RenderMaterial* g_overlay = nullptr;
RenderMaterial* g_sphereMap = nullptr;
TextureEntry* g_reflect = nullptr; // one use, for both sphere-map materials
RenderMaterial* g_levelSphereMap = nullptr;
VeObject* g_scanner = nullptr;
// The scanner's own lights: no lamp reaches the overlay, so it glows faintly
// of itself and the scene shows through it.
LightSet* g_scannerLights = nullptr;
// The alpha of the scanner's emissive glow, set in CreateScanner.
constexpr float kScannerAlpha = 0.3f;
Camera* g_overlayCamera = nullptr;
TextureEntry* g_traceTexture = nullptr;
// Counts the DrawOverlays calls that find a scanner; its low bit picks the shake offset.
uint32_t g_overlayFrame = 0;

// Writes the rectangle into the vertices' last texture pair, in order over
// the sub-meshes; extra vertices keep what the primitive gave them.
void WriteTextureRectangle(VeShape& shape, const std::vector<UV>& uvs)
{
    // k runs on across sub-meshes, so the coordinate list continues from one sub-mesh into the
    // next until it is used up.
    size_t k = 0;
    for (SubMesh* mesh : shape.SubMeshes()) {
        // The stride in floats: the pair written below is the last two floats of each vertex, e.g.
        // a 32-byte vertex gives 8 and writes floats 6 and 7.
        const uint32_t stride = mesh->Stride() / sizeof(float);
        for (uint32_t i = 0; i < mesh->vertexCount && k < uvs.size(); ++i, ++k) {
            float* vertex = mesh->Vertex(i);
            vertex[stride - 2] = uvs[k].u;
            vertex[stride - 1] = uvs[k].v;
        }
        // Only shared sub-meshes are copied to their buffer, and they are copied even when no
        // coordinate was written into them.
        if (mesh->shared)
            mesh->CopyToBuffer(nullptr);
    }
}

VeShape* BuildShape(const ShapeSpec& spec)
{
    PrimitiveDesc desc;
    desc.kind = spec.kind;
    desc.p1 = spec.p1;
    desc.p2 = spec.p2;
    // With no texture name the display's null texture is used, and no pending load is needed for
    // it.
    desc.texture = spec.texture ? TextureManager::Find(spec.texture) : Display::NullTexture();
    if (spec.texture)
        TextureManager::LoadPending();
    VeShape* shape = VeShape::FromPrimitive(desc);
    WriteTextureRectangle(*shape, spec.uvs);
    if (Display::Device())
        shape->OptimizeVertexBuffers();
    // The shape holds its own use now.
    if (spec.texture && desc.texture)
        TextureManager::Unuse(desc.texture);
    return shape;
}

// The global is nulled before Release, so it never names a released material; a null pointer does
// nothing.
void ReleaseMaterial(RenderMaterial*& material)
{
    if (RenderMaterial* m = material) {
        material = nullptr;
        m->Release();
    }
}

// A new material assigned from the default at that index, or null when that default is missing;
// the copies made here are later dropped through ReleaseMaterial.
RenderMaterial* CopyOf(int defaultIndex)
{
    RenderMaterial* source = DefaultMaterial::Get(defaultIndex);
    if (!source)
        return nullptr;
    auto* copy = new RenderMaterial;
    copy->Assign(*source);
    return copy;
}

// A second stage adds the reflection texture's colour to the first stage's result, keeps the first
// stage's alpha and reads texture coordinate set 1; the result is null when the BlendedNoZWrite
// default is missing.
RenderMaterial* MakeSphereMapMaterial(TextureEntry* reflect)
{
    RenderMaterial* m = CopyOf(DefaultMaterial::BlendedNoZWrite);
    if (!m)
        return nullptr;
    m->stageCount_ = 2;
    RenderMaterial::Stage& s = m->stages_[1];
    s.texture = reflect;
    s.colourOp = gfx::texop::Add;
    s.colourArg1 = gfx::texarg::Texture;
    s.colourArg2 = gfx::texarg::Current;
    s.alphaOp = gfx::texop::SelectArg2;
    s.alphaArg1 = gfx::texarg::Texture;
    s.alphaArg2 = gfx::texarg::Current;
    s.texCoordIndex = 1;
    if (Display::Device())
        m->Compile();
    return m;
}

} // namespace

namespace EffectShapes {

void Build()
{
    for (int i = 0; i < Count; ++i) {
        if (!g_shapes[size_t(i)])
            g_shapes[size_t(i)] = BuildShape(Specs()[size_t(i)]);
    }
    if (!g_overlay) {
        // Multiplies the frame buffer: ZERO x source + SRCCOLOR x destination.
        g_overlay = CopyOf(DefaultMaterial::Count - 1);
        if (g_overlay) {
            g_overlay->srcBlend_ = gfx::blend::Zero;
            g_overlay->destBlend_ = gfx::blend::SrcColor;
            g_overlay->alphaBlend_ = 1;
            g_overlay->zWrite_ = 0;
            g_overlay->zEnable_ = 0;
            if (Display::Device())
                g_overlay->Compile();
        }
    }
    if (!g_traceTexture) {
        // One use of the texture is taken here and given back in Release.
        g_traceTexture = TextureManager::Find(EffectShapes::kParticleTexture);
        TextureManager::LoadPending();
    }
    if (!g_overlayCamera) {
        // The unit square fills the screen, y down, and the depth planes
        // stand either side of z = 0: the fade quad and the scanner lie
        // there, and a near plane at 1 would cut them away.
        g_overlayCamera = new Camera;
        g_overlayCamera->SetPerspective(false);
        g_overlayCamera->SetViewSize(1.0f, 1.0f);
        g_overlayCamera->SetPosition({0.5f, 0.5f, 0.0f});
        g_overlayCamera->SetNearFar(-1.0f, 1.0f);
    }
}

// The reflection request is cleared before the sphere-map materials go, and the single
// reflection-texture use is given back once for both materials.
void Release()
{
    for (VeShape*& shape : g_shapes) {
        if (VeShape* s = shape) {
            shape = nullptr;
            s->Release();
        }
    }
    // A reflection asked for but not drawn would name the released material.
    if (Level* level = Level::Current())
        level->RequestReflection(nullptr, nullptr, nullptr);
    ReleaseMaterial(g_sphereMap);
    ReleaseMaterial(g_levelSphereMap);
    if (g_reflect)
        TextureManager::Unuse(g_reflect);
    g_reflect = nullptr;
    ReleaseMaterial(g_overlay);
    if (g_traceTexture)
        TextureManager::Unuse(g_traceTexture);
    g_traceTexture = nullptr;
    // Release also undoes CreateScanner, so a later Build starts with no scanner.
    Hud::ReleaseScanner();
    delete g_overlayCamera;
    g_overlayCamera = nullptr;
}

// Any index outside 0..Count-1, Count included, gives null.
VeShape* Get(Which which) { return which >= 0 && which < Count ? g_shapes[size_t(which)] : nullptr; }

// Null when the shape is not built, before Build or after Release.
VeObject* NewInstance(Which which, bool withBox)
{
    VeShape* shape = Get(which);
    return shape ? VeObject::FromShape(shape, withBox) : nullptr;
}

TextureEntry* TraceTexture() { return g_traceTexture; }
RenderMaterial* OverlayMaterial() { return g_overlay; }
RenderMaterial* SphereMapMaterial() { return g_sphereMap; }
RenderMaterial* LevelSphereMapMaterial() { return g_levelSphereMap; }
Camera* OverlayCamera() { return g_overlayCamera; }

} // namespace EffectShapes

// Returns at once when the materials exist or the BlendedNoZWrite default is missing, so it can be
// called repeatedly.
void SphereMap::LoadTexture()
{
    if (g_sphereMap || !DefaultMaterial::Get(DefaultMaterial::BlendedNoZWrite))
        return;
    TextureEntry* reflect = TextureManager::Find(EffectShapes::kReflectTexture);
    TextureManager::LoadPending();
    // The materials name the texture; the use Find gave is theirs, dropped
    // with them.
    g_reflect = reflect;
    g_sphereMap = MakeSphereMapMaterial(reflect);
    g_levelSphereMap = MakeSphereMapMaterial(reflect);
}

namespace Hud {

void CreateScanner()
{
    if (g_scanner)
        return;
    TextureEntry* texture = TextureManager::Find(EffectShapes::kScannerTexture);
    TextureManager::LoadPending();
    // A texture with neither a surface nor an image gives its use back and leaves no scanner, so
    // DrawOverlays keeps drawing nothing.
    if (!texture->Surface() && !texture->HasImage()) {
        TextureManager::Unuse(texture);
        return;
    }
    PrimitiveDesc desc;
    desc.kind = 1;
    // p1 is the width times 128 and p2 the height times 256, e.g. an 800 by 600 display gives
    // 102400 and 153600.
    desc.p1 = Display::Width() << 7;
    desc.p2 = Display::Height() << 8;
    desc.texture = texture;
    VeShape* shape = VeShape::FromPrimitive(desc);
    // As in BuildShape, the use Find gave is returned once the shape is built, and the local shape
    // reference is released once the object is made from it.
    TextureManager::Unuse(texture);
    g_scanner = VeObject::FromShape(shape, false);
    shape->Release();
    g_scanner->placement_.SetPosition({0, 0, 0});
    g_scanner->placement_.SetScale({1, 2, 1});
    g_scannerLights = new LightSet;
    Colour glow;
    glow.Set(1, 1, 1, kScannerAlpha);
    g_scannerLights->SetEmissive(glow);
}

// Each pointer is nulled before its Release; calling it with no scanner does nothing.
void ReleaseScanner()
{
    if (VeObject* s = g_scanner) {
        g_scanner = nullptr;
        s->Release();
    }
    if (LightSet* lights = g_scannerLights) {
        g_scannerLights = nullptr;
        lights->Release();
    }
}

VeObject* Scanner() { return g_scanner; }

} // namespace Hud

namespace Effects {

void DrawOverlays()
{
    if (!g_scanner)
        return;
    ++g_overlayFrame;
    // On odd frames no offset, on even frames 2 / height, e.g. 600 lines give about 0.0033, two
    // pixels of the unit-square camera; the height is held at least 1 so zero never divides.
    const float shake = (g_overlayFrame & 1) ? 0.0f : 2.0f / float(std::max(Display::Height(), 1));
    g_scanner->placement_.SetPosition({0, shake, 0});
    Camera* camera = EffectShapes::OverlayCamera();
    // The overlay camera is made current only when another one is.
    if (camera && Camera::Current() != camera)
        camera->SetCurrent();
    if (gfx::Device* dev = Display::Device(); dev && g_overlay) {
        RenderMaterial::Apply(g_overlay);
        struct ScreenVertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        };
        const float w = float(Display::Width()), h = float(Display::Height());
        // Pre-transformed screen vertices in pixels with rhw 1, strip-ordered so the two triangles
        // cover the screen; all share one diffuse colour, which the multiplying material applies
        // to the frame buffer.
        const ScreenVertex quad[4] = {{0, 0, 0, 1, 0x7F00FF00u, 0, 0, 0},
                                      {w, 0, 0, 1, 0x7F00FF00u, 0, 0, 0},
                                      {0, h, 0, 1, 0x7F00FF00u, 0, 0, 0},
                                      {w, h, 0, 1, 0x7F00FF00u, 0, 0, 0}};
        dev->DrawPrimitive(gfx::Primitive::TriangleStrip, gfx::kFvfTLVertex, quad, 4);
    }
    // The scanner is queued after the quad, with the Blended default material and its own lights
    // rather than the scene's.
    g_scanner->QueueDraw(0, camera, g_scannerLights, DefaultMaterial::Get(DefaultMaterial::Blended), 0,
                         0x4000000, nullptr, nullptr, nullptr);
}

} // namespace Effects
