/*
 * Turns level-script commands into lighting and effect changes. Install pairs each command word
 * with a handler, and each handler reads its arguments from the console line in order, using the
 * reader's default when a word is absent. The sun commands share one SunLight state (second angle,
 * colour and light pointer). They also copy the colour and direction into the live level state
 * block, so a saved game carries them. Handlers that go through ScriptMessages stop early unless
 * RunsServer holds and then send one built message; the others call Effects or ParticleEffects
 * directly, stamped with Effects::Now.
 */
#include "effects/effect_commands.h"

#include "Veapi/light_set.h"
#include "Veapi/particles.h"
#include "app/app_state.h"
#include "app/math_tables.h"
#include "console/command_script.h"
#include "console/command_table.h"
#include "console/readers.h"
#include "console/script_messages.h"
#include "console/text_console.h"
#include "objects/game_object.h"
#include "effects/effect_builders.h"
#include "effects/effect_list.h"
#include "effects/particle_presets.h"
#include "effects/shadows.h"
#include "effects/static_shadows.h"
#include "session/game_state.h"
#include "session/saved_game.h"
#include "world/level.h"
#include "world/level_light.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Builds a colour from four floats and replaces its flags with kFloatValid alone, whatever Set
// left there.
Colour FloatColour(float r, float g, float b, float a)
{
    Colour c;
    c.Set(r, g, b, a);
    c.flags = Colour::kFloatValid;
    return c;
}

} // namespace

namespace SunLight {
namespace {

// The sun colour a level state block holds; a game starts with the block's
// defaults.
Colour SunColourOf(const LevelStateBlock& block)
{
    return FloatColour(block.sunColour[0], block.sunColour[1], block.sunColour[2], block.sunColour[3]);
}

// The sun before any level or saved game: the struct's default second angle and the colour of a
// default-constructed level state block.
State g_sun{.colour = SunColourOf(LevelStateBlock{})};
LightSet* LevelLights()
{
    Level* level = Level::Current();
    return level ? &level->Lights() : nullptr;
}
// Where Lights looks for the set; SetLightSource swaps it, and a null argument puts LevelLights
// back.
LightSet* (*g_lights)() = LevelLights;

bool InGame() { return IsInGameState(CurrentAppState()); }

} // namespace

// Does nothing without a light set or without a sun light already made, so it replaces a light and
// never creates the first one. The old light is removed before the new directional one (zero
// specular) is added, and the new pointer is kept for the next replacement.
void ReplaceLight()
{
    LightSet* lights = Lights();
    if (!lights || !g_sun.light)
        return;
    lights->RemoveLight(g_sun.light);
    Colour specular;
    specular.Set(0, 0, 0, 0);
    g_sun.light = lights->AddDirectionalLight(g_sun.colour, specular, SunDirection());
}

State& Get() { return g_sun; }

void TakeFromLevelState()
{
    // Reads the live block, the one SetSunDirection and SunBrightness write, so the sun comes back
    // with the values last set.
    const LevelStateBlock& saved = LevelStateBlock::Live();
    g_sun.colour = SunColourOf(saved);
    // The restore builds the level's cells once the level is back.
    ::SetSunDirection({saved.sunDirection[0], saved.sunDirection[1], saved.sunDirection[2]}, false);
}
void SetLightSource(LightSet* (*lights)()) { g_lights = lights ? lights : LevelLights; }
LightSet* Lights() { return g_lights(); }

// 4096/3 steps is a third of a turn, 120 degrees. A null light leaves ReplaceLight idle until one
// is supplied.
void ResetForLevel(Light* light)
{
    g_sun.secondAngle = 4096.0f / 3.0f;
    g_sun.light = light;
}

void SetSunDirection(float degrees)
{
    // Degrees become 4096ths of a turn before masking: 90 degrees gives 1024 steps.
    const int32_t f = TextConsole::SaturatingFloor(degrees * (4096.0f / 360.0f)) & kAngleMask;
    const int32_t g = TextConsole::SaturatingFloor(g_sun.secondAngle) & kAngleMask;
    // The first angle sets the y part through its sine, and the second turns the horizontal part
    // around y. With the first angle at 90 degrees the x and z parts vanish whatever the second
    // angle is.
    const Vec3 direction{CosineOf(f) * CosineOf(g), SineOf(f), CosineOf(f) * SineOf(g)};
    // Table sines and cosines need not give exactly unit length together, so the vector is
    // normalised; a zero length leaves the old direction in place.
    const float length = FastSqrt(direction.LengthSquared());
    // Every shadow mode casts along the new sun; only mode 4's static cells
    // are rebuilt, and not while a save is restored (its load builds them).
    if (length > 0.0f)
        ::SetSunDirection(direction * (1.0f / length),
                          Level::Current() && ShadowMode == 4 && !CommandScript::RestoringSavedGame);
    // Reads the direction back rather than using the local one, so the block gets whatever was
    // kept, including the old direction when the length was zero.
    const Vec3& sun = SunDirection();
    LevelStateBlock::Live().sunDirection = {sun.x, sun.y, sun.z};
    // Outside a game only the stored direction changes and a console text is printed; in a game
    // the light is rebuilt too.
    if (InGame())
        ReplaceLight();
    else
        TextConsole::Print(TextConsole::Text(6056));
}

float RecoverFirstSunAngle()
{
    // The direction's x is cos(first) times cos(second), so dividing x by the second angle's
    // cosine leaves the first angle's cosine.
    const float cosine = CosineOf(TextConsole::SaturatingFloor(g_sun.secondAngle) & kAngleMask);
    // A zero cosine or a direction the second angle cannot give would index
    // outside the table: the quotient is held to -1 .. 1.
    const float quotient = cosine != 0.0f ? std::clamp(SunDirection().x / cosine, -1.0f, 1.0f) : 0.0f;
    // The cosine scaled by 2048 lies in -2048..2048, and the +2048 below shifts it to an index
    // from 0 to 4096. The table entry, in 4096ths of a turn, is then turned into degrees.
    const int32_t a = std::clamp(TextConsole::SaturatingFloor(quotient * 2048.0f), -2048, 2048);
    return g_mathTables.arcCosine[a + 2048] * (360.0f / 4096.0f);
}

} // namespace SunLight

namespace Weather {
// Reset to 10 by MakeWeatherEmitter outside play.
float thirdValue = 10.0f;

void MakeWeatherEmitter(bool rain)
{
    // In play the emitter keeps the emission box already set and uses 4500 units of area per share
    // for rain. Out of play it fixes a 40 by 40 box at y = -10 and uses 150 per share.
    int32_t count = 4500;
    const bool playing = CurrentAppState() == AppState::Playing;
    Vec3& extent = Particles::EmissionBoxHalfExtent();
    if (!playing) {
        count = 150;
        Particles::EmissionBoxCentre() = {0, -10, 0};
        extent = {20, 0, 20};
        thirdValue = 10.0f;
    }
    // The extents are halves, so the floor area is 2x times 2z, four times their product. The
    // out-of-play box gives 20 × 20 × 4 = 1600.
    const float area = extent.x * extent.z * 4.0f;
    // A level smaller than one share of the area still gets weather: the
    // share rounded down would leave the emitter making nothing.
    const int32_t shares = std::max(1, TextConsole::SaturatingFloor(area / float(rain ? count : 9000)));
    ParticleEmitterDesc desc;
    // 11 and 2 are the rain and snow types that ParseParticleType also gives.
    desc.group = rain ? 11 : 2;
    if (rain && playing)
        desc.colour1.Set(0.5f, 0.5f, 0.5f, 0.8f);
    else if (rain)
        desc.colour1.Set(0.01f, 0.01f, 0.02f, 1.0f);
    else
        desc.colour1.Set(0.9f, 0.9f, 0.9f, 1.0f);
    desc.colour2.Set(0, 0, 0, 0);
    // Out of play, rain gets 1600/150 = 10.67, floored to 10 shares, a rate of 250. Snow gets
    // 1600/9000 floored to 0, raised to 1, a rate of 50.
    desc.rate = float(shares) * (rain ? 25.0f : 50.0f);
    desc.scale1 = desc.scale2 = 1.0f;
    Particles::CreateEmitter(desc, {0, 0, 0});
}
} // namespace Weather

// Matches case-insensitively, so "Smoke" and "SMOKE" both give 0. An unknown word is reported and
// falls back to 5, the type "explosion" maps to.
int ParseParticleType(const std::string& word)
{
    static constexpr struct {
        const char* name;
        int type;
    } kTypes[] = {{"explosion", 5}, {"bigexplosion", 6}, {"smoke", 0}, {"steam", 1}, {"trail", 9},
                  {"snow", 2},      {"rain", 11},        {"shot", 4},  {"fire", 3},  {"sparks", 12}};
    for (const auto& t : kTypes)
        if (strcasecmp(word.c_str(), t.name) == 0)
            return t.type;
    TextConsole::Print("Invalid particle type specified.");
    return 5;
}

void AddLiquidFromArguments(const char* texture, bool clear, bool ripples)
{
    Effects::LiquidParams params;
    // Arguments come in this order: ripple height (default 1), up to two corners, detail, then a
    // fog on/off word.
    params.rippleHeight = TextConsole::ReadFloat(1.0f);
    Level* level = Level::Current();
    // The default corners span the loaded level from its maximum to its minimum; with no level
    // both are the origin.
    params.first = level ? level->maximum_ : Vec3{0, 0, 0};
    params.second = level ? level->minimum_ : Vec3{0, 0, 0};
    // Without positions the liquid covers the level; the cursor is not asked.
    for (Vec3* corner : {&params.first, &params.second})
        if (TextConsole::RestOfLine())
            TextConsole::ReadPosition(*corner);
    // Detail and fog are read after whatever corners were taken.
    const int32_t detail = TextConsole::ReadInt(0);
    params.fogged = TextConsole::ReadOnOff() != 0;
    params.texture = texture;
    params.clear = clear;
    params.ripples = ripples;
    Effects::AddLiquid(Effects::Now(), detail, params);
}

namespace {

// Shared check for commands that need a game; outside one it prints a console text and the caller
// stops.
bool InGameOrSay()
{
    if (IsInGameState(CurrentAppState()))
        return true;
    TextConsole::Print(TextConsole::Text(6056));
    return false;
}

// The one fallback serves all three channels; alpha comes from the caller and is never read from
// the line.
Colour ReadColour(float fallback, float alpha)
{
    const float r = TextConsole::ReadFloat(fallback), g = TextConsole::ReadFloat(fallback),
                b = TextConsole::ReadFloat(fallback);
    return FloatColour(r, g, b, alpha);
}

// Only the first angle comes from the line; the held second angle is kept.
void SunAngle() { SunLight::SetSunDirection(TextConsole::ReadFloat(0.0f)); }

void SunAngle2()
{
    // The new second angle is stored first. The first angle is then recovered by dividing the
    // current direction's x by the new second angle's cosine, and the direction is rebuilt from
    // both.
    SunLight::Get().secondAngle = TextConsole::ReadFloat(0.0f) * (4096.0f / 360.0f);
    SunLight::SetSunDirection(SunLight::RecoverFirstSunAngle());
}

void SunBrightness()
{
    // Channels default to 0 and alpha to 1. The block is written even outside a game, so a save
    // keeps the colour; only the light waits for a game.
    const float r = TextConsole::ReadFloat(0.0f), g = TextConsole::ReadFloat(0.0f), b = TextConsole::ReadFloat(0.0f);
    const float a = TextConsole::ReadFloat(1.0f);
    SunLight::Get().colour = FloatColour(r, g, b, a);
    LevelStateBlock::Live().sunColour = {r, g, b, a};
    if (InGameOrSay())
        SunLight::ReplaceLight();
}

void Ambient()
{
    const float r = TextConsole::ReadFloat(0.0f), g = TextConsole::ReadFloat(0.0f), b = TextConsole::ReadFloat(0.0f);
    const Colour colour = FloatColour(r, g, b, TextConsole::ReadFloat(1.0f));
    // The light set's emissive colour serves as the ambient; without a set the values are read and
    // dropped.
    if (LightSet* lights = SunLight::Lights())
        lights->SetEmissive(colour);
}

void AddLight()
{
    // Server only: elsewhere the line is left unread and nothing is sent.
    if (!ScriptMessages::RunsServer())
        return;
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    const Colour colour = ReadColour(0.0f, 1.0f);
    // The hold lives until return and spans the send.
    GameState::Hold hold;
    ScriptMessages::Send(ScriptMessages::Builder(125).Point(at).Colour(colour));
}

void AddBlinkingLight()
{
    if (!ScriptMessages::RunsServer())
        return;
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    // Two colours (default black), then a period (default 1), in that order on the line.
    const Colour first = ReadColour(0.0f, 1.0f), second = ReadColour(0.0f, 1.0f);
    const float period = TextConsole::ReadFloat(1.0f);
    GameState::Hold hold;
    ScriptMessages::Send(ScriptMessages::Builder(126).Point(at).Colour(first).Colour(second).F32(period));
}

// LIGHTON and ASSOCIATELIGHT: a corona on a named part of an actor.
void CoronaLight(bool withLift)
{
    if (!ScriptMessages::RunsServer())
        return;
    // Taken before the objects are looked up and held until the message goes, so both ids are read
    // and sent under one hold.
    GameState::Hold hold;
    // Without the linked form the message carries -1 as the linked id.
    int32_t linked = -1;
    GameObject* object = nullptr;
    if (withLift) {
        // ASSOCIATELIGHT reads the linked object first, then the object carrying the corona, so
        // its line has one more leading id than LIGHTON's.
        if (!TextConsole::ReadObjectById(object))
            return;
        linked = static_cast<int32_t>(object->GetId());
    }
    if (!TextConsole::ReadObjectById(object))
        return;
    // The part name goes out as text; the colour defaults to white with alpha 1.
    const std::string dummy = TextConsole::ReadWord();
    const float r = TextConsole::ReadFloat(1.0f), g = TextConsole::ReadFloat(1.0f), b = TextConsole::ReadFloat(1.0f);
    const Colour colour = FloatColour(r, g, b, TextConsole::ReadFloat(1.0f));
    ScriptMessages::Send(
        ScriptMessages::Builder(131).U32(object->GetId()).I32(linked).Colour(colour).Text(dummy));
}

void LightOn() { CoronaLight(false); }
void AssociateLight() { CoronaLight(true); }

void Corona()
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    const float r = TextConsole::ReadFloat(1.0f), g = TextConsole::ReadFloat(1.0f), b = TextConsole::ReadFloat(1.0f);
    // Colour defaults to white, but alpha defaults to 0.5 here.
    ParticleEffects::CreateCorona(at, FloatColour(r, g, b, TextConsole::ReadFloat(0.5f)));
}

void Ray()
{
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        Effects::AddLightRay(Effects::Now(), at, FloatColour(10, 10, 10, 0));
}

void RayColour() { Effects::SetRayColour(ReadColour(0.0f, 0.5f)); }

void Spotlight()
{
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        Effects::AddSpotlight(EffectWorld().snapToSurface(at), Effects::Now());
}

// Only water is clear; water and lava ripple, while swamp and oil do neither. Clear raises the
// wobble in EffectMaths::Ripple from 0.001 to 0.006.
void Water() { AddLiquidFromArguments("bitmaps\\water.rim", true, true); }
void Lava() { AddLiquidFromArguments("bitmaps\\lava.rim", false, true); }
void Swamp() { AddLiquidFromArguments("bitmaps\\swamp.rim", false, false); }
void Oil() { AddLiquidFromArguments("bitmaps\\oil.rim", false, false); }

void ChangeLiquidLevel(float sign)
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    const float amount = TextConsole::ReadFloat(1.0f);
    // Only the liquid nearest the position changes, by the amount (default 1) times the sign; with
    // none found the arguments are consumed and nothing happens. The handler never checks which
    // liquid the command names.
    if (EffectRecord* liquid = Effects::FindNearestLiquid(at))
        LiquidEffect::ChangeLevel(*liquid, amount * sign, Effects::Now());
}
void RaiseLiquid() { ChangeLiquidLevel(1.0f); }
void LowerLiquid() { ChangeLiquidLevel(-1.0f); }

void WaterSpeed()
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    const float speed = TextConsole::ReadFloat(1.0f);
    if (EffectRecord* liquid = Effects::FindNearestLiquid(at))
        LiquidEffect::SetSpeed(*liquid, speed);
}

void WaterDirection()
{
    Vec3 at, direction;
    // The second position is taken as the flow direction, not as a point.
    if (!TextConsole::ReadPosition(at) || !TextConsole::ReadPosition(direction))
        return;
    if (EffectRecord* liquid = Effects::FindNearestLiquid(at))
        LiquidEffect::SetDirection(*liquid, direction);
}

void StopAllEmitters()
{
    // Stops every emitter in every group, not only weather ones, so RAIN OFF also ends the other
    // groups' emitters.
    for (int group = 0; group < ParticleGroup::kCount; ++group)
        for (ParticleEmitter* e = Particles::Group(group).emitters; e; e = e->Next())
            e->Stop();
}

void WeatherCommand(bool rain)
{
    // Only 1 and 0 act; any other result leaves the emitters as they are.
    const int word = TextConsole::ReadOnOff();
    if (word == 1)
        Weather::MakeWeatherEmitter(rain);
    else if (word == 0)
        StopAllEmitters();
}
void Rain() { WeatherCommand(true); }
void Snow() { WeatherCommand(false); }

void Lightning()
{
    if (!InGameOrSay())
        return;
    const int word = TextConsole::ReadOnOff();
    if (word == 1)
        Effects::AddLightning(Effects::Now());
    else if (word == 0)
        Effects::RemoveAllElectricity();
}

void Electricity()
{
    Vec3 start, end;
    if (!TextConsole::ReadPosition(start) || !TextConsole::ReadPosition(end))
        return;
    Effects::ElectricityRequest request;
    request.end = end;
    // The amplitude is given in decimetres; the crackle takes metres.
    request.amplitude = TextConsole::ReadFloat(1.0f) / 10.0f;
    Effects::AddElectricity(Effects::Now(), start, request);
}

void LaserFence()
{
    Vec3 start, end;
    if (TextConsole::ReadPosition(start) && TextConsole::ReadPosition(end))
        Effects::AddLaserFence(start, end);
}

void DeactivateElectricity()
{
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        Effects::DeactivateElectricity(at);
}

void Ring()
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    Effects::RingParams params;
    params.sides = TextConsole::ReadInt(10);
    params.minimumRadius = TextConsole::ReadFloat(1.0f);
    params.maximumRadius = TextConsole::ReadFloat(10.0f);
    Effects::AddRing(Effects::Now(), at, params);
}

void Basin()
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    Effects::BasinParams params;
    params.sides = TextConsole::ReadInt(10);
    // Both radii are floored to whole units: 2.7 becomes 2.0.
    params.lowerRadius = float(TextConsole::SaturatingFloor(TextConsole::ReadFloat(1.0f)));
    params.upperRadius = float(TextConsole::SaturatingFloor(TextConsole::ReadFloat(1.0f)));
    Effects::AddBasin(Effects::Now(), at, params);
}

// One handler per spawn function; nothing spawns when no position is read.
template <void (*Spawn)(const Vec3&)> void AtPosition()
{
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        Spawn(at);
}

void Explode()
{
    Vec3 at;
    if (TextConsole::ReadPosition(at))
        ParticleEffects::SpawnBigExplosion(at, Effects::Now());
}

void Airstrike()
{
    if (!ScriptMessages::RunsServer())
        return;
    Vec3 first, second;
    // Both points go in one message; a missing second point sends nothing.
    if (TextConsole::ReadPosition(first) && TextConsole::ReadPosition(second))
        ScriptMessages::Send(ScriptMessages::Builder(127).Point(first).Point(second));
}

// SMOKE and STOP PARTICLES: one object id to every client.
void ObjectMessage(uint32_t type)
{
    if (!ScriptMessages::RunsServer())
        return;
    GameState::Hold hold;
    GameObject* object = nullptr;
    // Nothing is sent when no object is found.
    if (TextConsole::ReadObjectById(object))
        ScriptMessages::Send(ScriptMessages::Builder(type).U32(object->GetId()));
}
void Smoke() { ObjectMessage(123); }
void StopParticles() { ObjectMessage(124); }

void ParticleTester()
{
    Vec3 at;
    if (!TextConsole::ReadPosition(at))
        return;
    // The word is read and parsed even with no tester installed, so an unknown type is still
    // reported.
    const int type = ParseParticleType(TextConsole::ReadWord());
    if (EffectCommands::particleTester)
        EffectCommands::particleTester(at, type);
}

// Frames beyond what the receivers accept (the line holds at most this many
// pairs anyway) are not sent.
constexpr int32_t kMaxTextureFrames = 64;

void TextureAnimate()
{
    if (!ScriptMessages::RunsServer())
        return;
    GameState::Hold hold;
    GameObject* object = nullptr;
    if (!TextConsole::ReadObjectById(object))
        return;
    // The count comes before the pairs. A count of 100 sends 64 pairs and leaves the rest of the
    // line unread, and 0 sends only the id and count.
    const int32_t count = TextConsole::ReadInt(0);
    if (count < 0) {
        TextConsole::PrintFailure("TEXTURE ANIMATE: the frame count cannot be negative");
        return;
    }
    const int32_t sent = std::min(count, kMaxTextureFrames);
    ScriptMessages::Builder message(130);
    message.U32(object->GetId()).I32(sent);
    for (int32_t i = 0; i < sent; ++i) {
        const float u = TextConsole::ReadFloat(0.0f);
        // u is read before v, so each pair goes out in line order.
        message.F32(u).F32(TextConsole::ReadFloat(0.0f));
    }
    ScriptMessages::Send(message);
}

void FadeFromBlack()
{
    // The duration is whole seconds (default 3), fading from opaque black to clear with no hold.
    const int32_t seconds = TextConsole::ReadInt(3);
    Effects::AddScreenFade(float(seconds), {FloatColour(0, 0, 0, 1), FloatColour(0, 0, 0, 0), 0.0f});
}

void FadeToBlack()
{
    // The hold is read before the duration, unlike FADE FROM BLACK, which takes only the duration.
    const float hold = TextConsole::ReadFloat(0.0f);
    const int32_t seconds = TextConsole::ReadInt(3);
    Effects::AddScreenFade(float(seconds), {FloatColour(0, 0, 0, 0), FloatColour(0, 0, 0, 1), hold});
}

} // namespace

namespace EffectCommands {

// Null until the interface installs it; until then PARTICLE TESTER only reads its arguments.
void (*particleTester)(const Vec3& position, int type) = nullptr;

// RAISE WATER and RAISE LAVA share one handler, as do LOWER WATER and LOWER LAVA.
void Install()
{
    static constexpr struct {
        const char* name;
        CommandHandler handler;
    } kHandlers[] = {
        {"SUNANGLE", SunAngle},
        {"SUNANGLE2", SunAngle2},
        {"SUNBRIGHTNESS", SunBrightness},
        {"AMBIENT", Ambient},
        {"ADD LIGHT", AddLight},
        {"ADD BLINKING LIGHT", AddBlinkingLight},
        {"LIGHTON", LightOn},
        {"ASSOCIATELIGHT", AssociateLight},
        {"CORONA", Corona},
        {"RAY", Ray},
        {"RAY COLOUR", RayColour},
        {"SPOTLIGHT", Spotlight},
        {"WATER", Water},
        {"LAVA", Lava},
        {"SWAMP", Swamp},
        {"OIL", Oil},
        {"RAISE WATER", RaiseLiquid},
        {"RAISE LAVA", RaiseLiquid},
        {"LOWER WATER", LowerLiquid},
        {"LOWER LAVA", LowerLiquid},
        {"SET WATER SPEED", WaterSpeed},
        {"SET WATER DIRECTION", WaterDirection},
        {"RAIN", Rain},
        {"SNOW", Snow},
        {"LIGHTNING", Lightning},
        {"ELECTRICITY", Electricity},
        {"LASER FENCE", LaserFence},
        {"DEACTIVATE ELECTRICITY", DeactivateElectricity},
        {"RING", Ring},
        {"BASIN", Basin},
        {"EXPLODE", Explode},
        {"EWS", AtPosition<ParticleEffects::SpawnExplosionWithSmoke>},
        {"SPARKS", AtPosition<ParticleEffects::SpawnSparks>},
        {"AIRSTRIKE", Airstrike},
        {"SMOKE", Smoke},
        {"STOP PARTICLES", StopParticles},
        {"PARTICLE TESTER", ParticleTester},
        {"TEXTURE ANIMATE", TextureAnimate},
        {"FADE FROM BLACK", FadeFromBlack},
        {"FADE TO BLACK", FadeToBlack},
    };
    for (const auto& h : kHandlers)
        CommandTable::Provide(h.name, h.handler);
}

} // namespace EffectCommands
