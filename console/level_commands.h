// The level-script commands that place triggers, declare and switch doors,
// attach lifts and keep mission objectives. They act on the machine that
// runs the server, under the game-state hand-over, and do nothing while a
// saved game is being restored.
#pragma once

#include "app/maths.h"

#include <string>

namespace LevelCommands {

// The level dummy of that name (any case), sound markers left out: its
// position and orientation. Position arguments read through it.
bool FindDummy(const std::string& name, Vec3& position, Quaternion* orientation);

// The level triggers read object ids from the named values.
void InstallTriggerNames();

void AddTrigger();
void RemoveTrigger();
void Door();
void OpenDoor();
void CloseDoor();
void ToggleDoor();
void Attach();
void Detach();
void AddObjective();
void CompleteObjective();
void FailObjective();

} // namespace LevelCommands
