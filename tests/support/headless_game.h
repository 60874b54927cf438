// The game's start-up without a display, as the shell makes it: the role
// table, the console with every command, the effect, camera and script
// commands, and the hooks through which the level start and stop reach the
// effects, the client, the game view, camera tracks and the particle tester.
// The level tests and the level fuzz target share it, so both run the
// commands the game runs.
#pragma once

#include "console/command_table.h"
#include "console/text_console.h"
#include "effects/client_effect_hooks.h"
#include "effects/effect_commands.h"
#include "effects/effect_list.h"
#include "objects/role_table.h"
#include "ui/camera_commands.h"
#include "ui/camera_track.h"
#include "ui/game_view.h"
#include "ui/particle_tester.h"
#include "ui/script_commands.h"

namespace support {

inline void InstallHeadlessGame()
{
    RoleTable::Install();
    TextConsole::Create();
    CommandTable::Global().RegisterAll();
    EffectCommands::Install();
    CameraCommands::Install();
    ScriptCommands::Install();
    Effects::InstallLevelHooks();
    Effects::InstallClientHooks();
    GameView::InstallSessionHooks(nullptr);
    CameraTrack::Install();
    ParticleTester::Install();
}

} // namespace support
