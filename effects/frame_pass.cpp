/*
 * Holds the shadow hook table and the state that chooses and feeds the display's frame pass.
 * FramePass gives the shadows' pass once InstallShadows has set it, else EffectsFramePass::Run
 * while Install is in force, else null. InstallShadows fills every table entry and hands the
 * shadow code callbacks into the late list, overlays, normal-view flag and item lists kept here.
 * The normal-view flag comes from an installed source when there is one, otherwise from the local
 * bool.
 */
#include "effects/frame_pass.h"

#include "Veapi/render_queue.h"
#include "effects/effect_list.h"
#include "effects/effect_object.h"
#include "effects/effect_shapes.h"
#include "effects/replica_shadows.h"
#include "effects/shadows.h"

namespace {
ShadowHookTable g_shadowHooks;
bool g_installed = false;
bool g_normalView = false;
bool (*g_normalViewSource)() = nullptr;
void (*g_itemLists)() = nullptr;
} // namespace

ShadowHookTable& ShadowHooks() { return g_shadowHooks; }

namespace Effects {

void DrawLateList(int64_t now) { UpdateAndDrawAll(now, LateList()); }
void DrawLateList() { DrawLateList(Now()); }

void (*FramePass())()
{
    if (g_shadowHooks.framePass)
        return g_shadowHooks.framePass;
    return g_installed ? &EffectsFramePass::Run : nullptr;
}

void SetItemListsHook(void (*draw)()) { g_itemLists = draw; }
void DrawItemLists()
{
    if (g_itemLists)
        g_itemLists();
}

void SetNormalView(bool on) { g_normalView = on; }
void SetNormalViewSource(bool (*source)()) { g_normalViewSource = source; }
bool NormalView() { return g_normalViewSource ? g_normalViewSource() : g_normalView; }

void InstallShadows()
{
    g_shadowHooks.startup = [] { Shadows::Startup(); };
    g_shadowHooks.shutdown = [] {
        ReplicaShadows::Clear();
        Shadows::Shutdown();
    };
    ReplicaShadows::Install();
    // The client objects that cast shadows are effect objects as well.
    g_shadowHooks.removeCaster = [](EffectObject* object) {
        // Only objects that are also ShadowCasters are removed from the shadows; any other effect
        // object passes through untouched.
        if (auto* caster = dynamic_cast<ShadowCaster*>(object))
            Shadows::RemoveCaster(caster);
    };
    // The mode decides the per-object shadows and the pass each frame.
    g_shadowHooks.objectShadows = [] { Shadows::ObjectCallback()(); };
    g_shadowHooks.framePass = [] { Shadows::FramePass()(); };
    Shadows::FrameHooks hooks;
    hooks.drawLateList = [](int64_t now) { DrawLateList(now); };
    hooks.drawOverlays = [] { DrawOverlays(); };
    hooks.normalView = [] { return NormalView(); };
    hooks.drawUpgradeItems = [] { DrawItemLists(); };
    Shadows::SetFrameHooks(hooks);
}

} // namespace Effects

namespace EffectsFramePass {

// The late list is queued before the overlays and the item lists, and the flush comes last so
// everything queued during the pass is submitted in it.
void Run()
{
    Effects::DrawLateList();
    if (!Effects::NormalView())
        Effects::DrawOverlays();
    Effects::DrawItemLists();
    RenderQueue::Flush();
}

void Install() { g_installed = true; }
void Uninstall() { g_installed = false; }

} // namespace EffectsFramePass
