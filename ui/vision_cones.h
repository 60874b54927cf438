// The vision cones of the squad's movers and the sweeps of scanning units,
// shown in the free view while the console's VISION switch is on. A cone is
// a flat fan at the unit's feet as wide as its sight angle and as long as
// it sees, coloured by its alert state; a sweep paints the ground its beam
// passes over with fading triangles of the effects' line traces.
#pragma once

#include "ui/hud.h"

class WorldObject;

namespace VisionCones {

// The colour of an object's cone and sweep: its alert state (calm, searching,
// in combat) unless its character record lacks the cone flag.
Hud::ConeColour ColourOf(const WorldObject& object);
// Message 77 starts the unit's sweep; the sweeps' beams become fading
// triangles. Called once at start-up.
void Install();
// One free-view frame at `gameSeconds`: each cone queued with the main
// camera and every sweep stepped. Nothing while VISION is off.
void Draw(double gameSeconds);
// The level stops: the cone models and the sweeps go.
void Release();

} // namespace VisionCones
