/*
 * Holds the status read-out's mode, the interface light sets, and the dark panel with the plate
 * atlas material, all as file-level state. The panel and material are built lazily, only once a
 * display device exists. Setup hooks the console command, colours the light sets and tries to
 * build the panel; Release unhooks and frees them. Each frame, Draw queues the panel unless the
 * mode is off, then prints the lines from BuildLines. GENERAL reads the level's figures, the frame
 * rate and a lone selected unit; WATCH finds the watched id among the view's objects and asks the
 * server probe what its AI is doing.
 */
#include "ui/status_window.h"

#include "console/console.h"
#include "console/console_draw.h"
#include "console/readers.h"
#include "console/text_console.h"
#include "objects/game_object.h"
#include "objects/object_registry.h"
#include "objects/world_object.h"
#include "script/records.h"
#include "session/game_state.h"
#include "session/server_thread.h"
#include "ui/client_objects.h"
#include "ui/hud_view.h"
#include "Veapi/VertBuff.h"
#include "Veapi/light_set.h"
#include "Veapi/texture_manager.h"
#include "Veapi/ve3d.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "ui/plate_pool.h"
#include "ui/screen_camera.h"
#include "world/level.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <strings.h>

// SetMode keeps this in step with the mode.
bool StatusWindowFlag = false;

namespace {

struct LightColour {
    float r, g, b, a;
};
// One emissive colour per light set, in InterfaceLights::Which order. The array stops at
// kDisabled, so Setup leaves the disabled set and any later ones uncoloured.
constexpr std::array<LightColour, InterfaceLights::kDisabled> kLightColours = {{
    {1, 1, 1, 0.6f},
    {0, 0.9f, 0, 0.8f},
    {0, 0.5f, 0, 0.5f},
    {0.1f, 0.1f, 0.9f, 0.25f},
    {0.1f, 0.9f, 0.1f, 0.25f},
    {0.9f, 0.1f, 0.1f, 0.25f},
}};

// Indexed by InterfaceLights::Which. Setup allocates each missing entry; Release releases each one
// and nulls it.
std::array<LightSet*, InterfaceLights::kCount> g_lights{};

// The panel behind the read-out, and the plate atlas's material and plates
// that the interface's plate batches draw with. Made once a display exists.
constexpr int kDarkLights = 3; // the shared dark light set
// BuildPanel asks the pool for this many plates and then resets the pool, so they exist before the
// first frame draws.
constexpr size_t kFirstPlates = 10;
VeObject* g_panel = nullptr;
RenderMaterial* g_plateMaterial = nullptr;
TextureEntry* g_plateTexture = nullptr;
// The pool's factory: a kind-1 primitive scaled to a hundredth, which keeps no shape reference of
// its own. It reads g_plateTexture, so BuildPanel makes the atlas material before it asks for any
// plates.
VeObject* MakePlate()
{
    PrimitiveDesc desc;
    desc.kind = 1;
    desc.p1 = desc.p2 = 1024;
    desc.texture = g_plateTexture;
    VeShape* shape = VeShape::FromPrimitive(desc);
    if (!shape)
        return nullptr;
    VeObject* plate = VeObject::FromShape(shape, false);
    shape->Release();
    plate->placement_.SetScale({0.01f, 0.01f, 1.0f});
    return plate;
}
// Never destroyed by C++ exit: its plates hold textures the texture manager
// may already have freed by then; ReleasePanel gives them back in order.
PlatePoolOf<VeObject>& g_plates = *new PlatePoolOf<VeObject>(MakePlate);

// Returns true at once when the panel exists, and false while there is no device. This lets Setup,
// DrawPanel and PlateMaterial all call it until a display is up. A failed shape builds nothing and
// is tried again on the next call.
bool BuildPanel()
{
    if (g_panel)
        return true;
    if (!Display::Device())
        return false;
    PrimitiveDesc desc;
    desc.kind = 1;
    desc.p1 = desc.p2 = 1024;
    desc.texture = Display::NullTexture();
    VeShape* shape = VeShape::FromPrimitive(desc);
    if (!shape)
        return false;
    g_panel = VeObject::FromShape(shape, false);
    shape->Release();
    g_panel->placement_.SetScale({0.6f, 0.4f, 1.0f});
    g_panel->placement_.SetPosition({StatusWindow::kOriginX, StatusWindow::kOriginY, ScreenCamera::kQuadDepth});
    // Must come before the plates below: MakePlate textures each plate with g_plateTexture.
    g_plateMaterial = MakeAtlasMaterial(PlateBatch::kTexture, g_plateTexture);
    for (size_t i = 0; i < kFirstPlates; ++i)
        g_plates.Next();
    g_plates.Reset();
    return true;
}

void ReleasePanel()
{
    // Plates go first, while the atlas texture they draw with is still held; the material and its
    // texture entry are released last.
    g_plates.Clear();
    if (g_panel)
        g_panel->Release();
    g_panel = nullptr;
    ReleaseAtlasMaterial(g_plateMaterial, g_plateTexture);
}
StatusWindow::Mode g_mode = StatusWindow::kOff;
uint32_t g_watched = 0;
// The server object of the id, read while the server thread is parked. A
// decision time of 0 or "never" is none. Role names live in the role
// table, not in the object, so they stay readable after the hand-over.
bool ReadLiveServer(uint32_t id, StatusWindow::ServerReadout& out)
{
    if (!Server::IsRunning())
        return false;
    // The hold parks the server thread for the rest of the function, so the object is read
    // unchanged.
    GameState::Hold hold;
    const GameObject* object = ObjectRegistry::Global().Find(id);
    if (!object)
        return false;
    // Cleared only once the object is found, so a false return leaves `out` as it was.
    out = {};
    out.alive = object->IsAlive();
    out.attacking = object->IsAttacking();
    if (const GameObject* target = object->GetTarget())
        if (const script::Role* role = target->GetRole(); role && !role->identifier.empty())
            out.targetRole = role->identifier.c_str();
    out.aiState = object->aiState_;
    out.fleeing = object->fleeing_;
    out.moving = object->IsMoving();
    const uint64_t decision = object->nextThink_;
    // A time of 0, or at or above INT64_MAX, counts as none; the bound also keeps the signed cast
    // below exact. Example: nextThink_ 500 with the clock at 420 gives 80 ticks, and a time
    // already passed gives a negative count.
    out.hasDecisionTime = decision != 0 && decision < uint64_t(INT64_MAX);
    if (out.hasDecisionTime)
        out.ticksToDecision = int64_t(decision) - int64_t(GameClock::Now());
    return true;
}

// The reader WatchLines calls; SetServerProbe swaps it.
StatusWindow::ServerProbe g_probe = ReadLiveServer;

// A word matches a text only when the text exists: a missing string never
// stands for a mode.
bool Matches(const std::string& word, uint32_t id)
{
    const char* text = TextConsole::Text(id);
    // An empty text counts as missing too, and the comparison ignores case.
    return text && text[0] && strcasecmp(word.c_str(), text) == 0;
}

uint32_t ModeText(StatusWindow::Mode mode)
{
    // The text id naming each mode; these are the ids Command matches. kOff, and any value that is
    // neither watch nor general, gets the off text.
    return mode == StatusWindow::kWatch ? 7040 : mode == StatusWindow::kGeneral ? 7041 : 7008;
}

std::string Str(uint32_t id) { return TextConsole::Text(id); }

} // namespace

namespace InterfaceLights {
// Out-of-range values give null.
LightSet* Get(Which which) { return which >= 0 && which < kCount ? g_lights[size_t(which)] : nullptr; }
} // namespace InterfaceLights

namespace StatusWindow {

// An empty function puts ReadLiveServer back, so this call never leaves g_probe empty.
void SetServerProbe(ServerProbe probe) { g_probe = probe ? std::move(probe) : ReadLiveServer; }

void Setup()
{
    // Light sets are allocated only where missing, so a second Setup recolours the existing sets
    // instead of making new ones.
    ConsoleHooks::statusWindow = Command;
    for (size_t i = 0; i < g_lights.size(); ++i) {
        if (!g_lights[i])
            g_lights[i] = new LightSet;
        if (i >= kLightColours.size())
            continue;  // coloured by the game session
        Colour c;
        c.Set(kLightColours[i].r, kLightColours[i].g, kLightColours[i].b, kLightColours[i].a);
        g_lights[i]->SetEmissive(c);
    }
    // May fail without a display; DrawPanel and PlateMaterial build the panel later.
    BuildPanel();
}

void DrawPanel()
{
    if (!BuildPanel())
        return;
    // A negative real time is clamped to 0 before the unsigned cast.
    g_panel->QueueDraw(uint64_t(std::max<int64_t>(HudView::Current().RealNow(), 0)), ScreenCamera::Get(),
                       LightSet::Global(kDarkLights), nullptr, 0, 0, nullptr, nullptr, nullptr);
}

RenderMaterial* PlateMaterial() { return BuildPanel() ? g_plateMaterial : nullptr; }


// Unhooks the command first, then frees the panel, plates and light sets, nulling each so that a
// later Setup rebuilds them.
void Release()
{
    ConsoleHooks::statusWindow = nullptr;
    ReleasePanel();
    for (LightSet*& set : g_lights) {
        if (set)
            set->Release();
        set = nullptr;
    }
}

Mode CurrentMode() { return g_mode; }
void SetMode(Mode mode)
{
    g_mode = mode;
    StatusWindowFlag = mode != kOff;
}
void SetWatched(uint32_t id) { g_watched = id; }

// Compares the word, ignoring case, with the off, watch and general texts in that order. A word
// that matches none, including an empty one, only reports the current mode.
void Command()
{
    const std::string word = TextConsole::ReadWord();
    if (Matches(word, 7008)) {
        SetMode(kOff);
        TextConsole::Print("Status window turned off.");
    } else if (Matches(word, 7040)) {
        SetMode(kWatch);
        TextConsole::Print("Status window set to WATCH mode.");
    } else if (Matches(word, 7041)) {
        SetMode(kGeneral);
        TextConsole::Print("Status window set to GENERAL mode.");
    } else {
        TextConsole::Print(("Status window mode is currently " + Str(ModeText(g_mode))).c_str());
    }
}

namespace {

void GeneralLines(std::vector<Hud::Line>& out, int64_t lastFrameTicks)
{
    const float x = kOriginX, y = kOriginY;
    HudView& view = HudView::Current();
    const uint32_t colour = Hud::kWhite;
    out.push_back({Str(7042), x, y, colour});
    Level* level = Level::Current();
    // Without a ready level, the three figures show as dashes at slightly shifted columns.
    if (level && level->ready_) {
        const Level::StatusFigures figures = level->Figures();
        out.push_back({"polygons " + std::to_string(figures.polygons), x + 0.01f, y + 0.03f, colour});
        out.push_back({"meshes " + std::to_string(figures.meshes), x + 0.21f, y + 0.03f, colour});
        out.push_back({"movers " + std::to_string(figures.movers), x + 0.41f, y + 0.03f, colour});
    } else {
        out.push_back({"-", x + 0.01f, y + 0.03f, colour});
        out.push_back({"-", x + 0.23f, y + 0.03f, colour});
        out.push_back({"-", x + 0.43f, y + 0.03f, colour});
    }
    out.push_back({Str(7043), x, y + 0.09f, colour});
    // Frames per second are ticks per second over the last frame's ticks, at least 1. For example,
    // 1000 ticks per second and a 16-tick frame give 62. A frame of zero or negative ticks shows
    // 1.
    const int64_t rate = lastFrameTicks > 0 ? std::max<int64_t>(1, view.TicksPerSecond() / lastFrameTicks) : 1;
    out.push_back({std::to_string(rate), x + 0.41f, y + 0.09f, colour});
    const auto selected = view.Selected();
    // Only a single, non-null selection gets its role, side and id lines.
    if (selected.size() == 1 && selected[0]) {
        const WorldObject& unit = *selected[0];
        const char* role = ClientObjects::RoleName(unit);
        out.push_back({Str(7045) + (role ? role : Str(7048)), x, y + 0.15f, colour});
        out.push_back({Str(7046), x, y + 0.18f, colour});
        out.push_back({std::to_string(unit.Side()), x + 0.09f, y + 0.18f, colour});
        out.push_back({Str(7047), x + 0.2f, y + 0.18f, colour});
        out.push_back({std::to_string(unit.GetId()), x + 0.33f, y + 0.18f, colour});
    }
}

std::string StateLine(const ServerReadout& s)
{
    // Takes the first case that holds: dead, then attacking (with the target's role when known),
    // then aiState 8, 4 or 6, else fleeing, walking or idle.
    if (!s.alive)
        return "Dead";
    if (s.attacking)
        return s.targetRole ? std::string("Attacking ") + s.targetRole : std::string("Attacking ");
    switch (s.aiState) {
    case 8:
        return "Pathfinding";
    case 4:
        return "Aggravated";
    case 6:
        return "Heading For";
    default:
        return s.fleeing ? "Fleeing" : s.moving ? "Walking" : "Standing around aimlessly";
    }
}

void WatchLines(std::vector<Hud::Line>& out)
{
    const float x = kOriginX, y = kOriginY;
    const uint32_t colour = Hud::kWhite;
    WorldObject* watched = nullptr;
    // Every object is scanned; when several share the id, the last one wins.
    for (WorldObject* object : HudView::Current().Objects())
        if (object && object->GetId() == g_watched)
            watched = object;
    // Nothing is shown unless the watched object is in view and has a role.
    if (!watched || !watched->GetRole())
        return;
    const char* role = ClientObjects::RoleName(*watched);
    out.push_back({Str(7044) + (role ? role : Str(7035)), x, y, colour});
    out.push_back({ClientObjects::IsCharacter(*watched) ? (ClientObjects::HasWeapon(*watched) ? "Armed" : "Unarmed")
                                                        : "No character",
                   x, y + 0.03f, colour});
    out.push_back({"Position", x, y + 0.06f, colour});
    const Vec3 p = watched->Position();
    out.push_back({FormatFloat(p.x), x + 0.01f, y + 0.09f, colour});
    out.push_back({FormatFloat(p.y), x + 0.14f, y + 0.09f, colour});
    out.push_back({FormatFloat(p.z), x + 0.27f, y + 0.09f, colour});
    if (const WorldObject* target = watched->GetTarget()) {
        const Vec3 t = target->Position();
        // Squared, so no square root is taken; offsets 3, 4 and 0 give 25.
        const float dx = t.x - p.x, dy = t.y - p.y, dz = t.z - p.z;
        out.push_back({"Distance squared from target", x, y + 0.15f, colour});
        out.push_back({FormatFloat(dx * dx + dy * dy + dz * dz), x + 0.41f, y + 0.15f, colour});
    }
    ServerReadout server;
    // Server lines appear only when the probe finds the object. The state line is pushed last but
    // placed at y + 0.12, between the position and distance lines.
    if (g_probe && g_probe(g_watched, server)) {
        if (server.hasDecisionTime) {
            out.push_back({"Time until next decision", x, y + 0.18f, colour});
            out.push_back({std::to_string(server.ticksToDecision), x + 0.41f, y + 0.18f, colour});
        }
        out.push_back({StateLine(server), x, y + 0.12f, colour});
    }
}

} // namespace

std::vector<Hud::Line> BuildLines(int64_t lastFrameTicks)
{
    std::vector<Hud::Line> lines;
    // Off mode leaves the list empty, so Draw prints nothing.
    if (g_mode == kGeneral)
        GeneralLines(lines, lastFrameTicks);
    else if (g_mode == kWatch)
        WatchLines(lines);
    return lines;
}

void Draw()
{
    if (g_mode != kOff)
        DrawPanel();
    for (const Hud::Line& line : BuildLines(HudView::Current().LastFrameTicks()))
        Text::DrawSmall(line.text, line.x, line.y, line.colour);
}

} // namespace StatusWindow
