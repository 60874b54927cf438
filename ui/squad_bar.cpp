#include "ui/squad_bar.h"

#include "console/console_draw.h"
#include "objects/world_object.h"
#include "ui/client_objects.h"
#include "ui/hud_view.h"
#include "ui/plate_pool.h"
#include "ui/sprite_batch.h"
#include "ui/status_window.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace SquadBar {
namespace {

// Along the bottom of the screen, clear of the countdowns on the left, the
// recon view's bar on the right and the upgrade screen's buttons.
UiElement DefaultWindow()
{
    UiElement w;
    w.kind = kBarKind;
    w.left = 0.35f;
    w.top = 0.885f;
    w.width = 0.3f;
    w.height = 0.1f;
    w.movable = w.resizable = true;
    return w;
}

UiElement g_window = DefaultWindow();
// Kept in place from frame to frame: a press holds the element it met.
std::array<UiElement, kMostPortraits> g_portraits{};
int g_count = 0;

// The plate of a portrait in the plate atlas.
constexpr TextureRect kPlate{0.2324f, 0.4941f, 0.2656f, 0.4609f};
constexpr uint32_t kSelectedTint = 0xFFFFFFFFu, kTint = 0xFF8C8C8Cu, kWindowTint = 0xFF404040u;

// The window's own parts, by which it is dragged: a strip along its top
// (moves it) and one down its right edge (its bottom-right corner resizes
// it), as fractions of its size.
constexpr float kTitleStrip = 0.2f, kGripStrip = 0.08f;

// The portraits laid out across the rest of the window for the squad as
// it is now.
void Layout()
{
    const std::vector<WorldObject*>& squad = ClientObjects::Squad();
    g_count = int(std::min<size_t>(squad.size(), kMostPortraits));
    const float width = g_window.width * (1 - kGripStrip) / float(std::max(g_count, 1));
    for (int i = 0; i < kMostPortraits; ++i) {
        UiElement& p = g_portraits[size_t(i)];
        p = UiElement{};
        if (i >= g_count)
            continue;
        p.kind = kPortraitKind;
        p.character = squad[size_t(i)];
        p.left = g_window.left + float(i) * width;
        p.top = g_window.top + g_window.height * kTitleStrip;
        p.width = width;
        p.height = g_window.height * (1 - kTitleStrip);
    }
}

bool Inside(const UiElement& e, float x, float y)
{
    return x >= e.left && x < e.left + e.width && y >= e.top && y < e.top + e.height;
}

} // namespace

UiElement& Window() { return g_window; }

UiElement* ElementAt(int x, int y)
{
    HudView& view = HudView::Current();
    const float fx = (float(x) + 0.5f) / std::max(view.ScreenWidth(), 1.0f);
    const float fy = (float(y) + 0.5f) / std::max(view.ScreenHeight(), 1.0f);
    Layout();
    if (g_count == 0 || !Inside(g_window, fx, fy))
        return nullptr;
    for (int i = 0; i < g_count; ++i)
        if (Inside(g_portraits[size_t(i)], fx, fy))
            return &g_portraits[size_t(i)];
    return &g_window;
}

void Draw()
{
    Layout();
    RenderMaterial* plates = StatusWindow::PlateMaterial();
    if (g_count == 0 || !plates)
        return;
    HudView& view = HudView::Current();
    const std::span<WorldObject* const> selected = view.Selected();
    const auto tintOf = [&](const WorldObject* unit) {
        return std::find(selected.begin(), selected.end(), unit) != selected.end() ? kSelectedTint : kTint;
    };
    SpriteBatch batch(SpriteBatch::DeviceSink());
    batch.SetScreen(view.ScreenWidth(), view.ScreenHeight());
    PlateBatch plate(batch);
    plate.SetMaterial(plates);
    plate.Begin();
    const float digitWidth = 0.02f, digitHeight = 0.03f, gaugeWidth = 0.012f, margin = 0.008f;
    // The window under its portraits: its strips are what a drag takes.
    batch.DrawQuadFractions({g_window.left, g_window.left + g_window.width, g_window.top, g_window.top + g_window.height},
                            kPlate, kWindowTint, 0);
    for (int i = 0; i < g_count; ++i) {
        const UiElement& p = g_portraits[size_t(i)];
        const WorldObject& unit = *p.character;
        const uint32_t tint = tintOf(&unit);
        const float x1 = p.left + p.width, y1 = p.top + p.height;
        batch.DrawQuadFractions({p.left + margin / 2, x1 - margin / 2, p.top, y1}, kPlate, tint, 0);
        // The key that selects it, at the top left.
        const float w = float(view.ScreenWidth()), h = float(view.ScreenHeight());
        const float dx = p.left + margin;
        batch.DrawNumber({dx * w, (dx + digitWidth) * w, (p.top + margin) * h, (p.top + margin + digitHeight) * h},
                         i + 1, tint, 0);
        // Its health, filled from the bottom at the right edge.
        const float health = std::clamp(unit.IsAlive() ? unit.GetHealthFraction() : 0.0f, 0.0f, 1.0f);
        const float gx0 = x1 - margin - gaugeWidth, gTop = p.top + margin, gBottom = y1 - margin;
        const float filled = gBottom - (gBottom - gTop) * (std::isfinite(health) ? health : 0.0f);
        if (filled < gBottom)
            batch.DrawGauge({gx0 * w, (gx0 + gaugeWidth) * w, filled * h, gBottom * h}, health, tint, 0);
    }
    plate.End();
    for (int i = 0; i < g_count; ++i) {
        const UiElement& p = g_portraits[size_t(i)];
        if (const char* name = ClientObjects::RoleName(*p.character))
            Text::DrawSmall(name, p.left + margin, p.top + p.height - 0.04f, tintOf(p.character));
    }
}

void Reset()
{
    g_window = DefaultWindow();
    g_portraits.fill(UiElement{});
    g_count = 0;
}

} // namespace SquadBar
