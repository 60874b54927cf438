/*
 * Console commands that start demo playback or recording and that save or load demo files, plus a
 * loader for a demo named by path. Loading reads a file into the global demo buffers and hands the
 * demo's level names to the session when no level is loaded. It switches to playback only when the
 * app is playing or has just started a level, and recording needs the same states. Saving writes
 * the buffers together with the session's current level names.
 */
#include "console/demo_commands.h"

#include "app/app_state.h"
#include "app/demo.h"
#include "console/command_files.h"
#include "console/text_console.h"
#include "platform/data_path.h"
#include "session/level_session.h"

namespace {

bool StartsPlayback()
{
    const AppState s = CurrentAppState();
    return s == AppState::Playing || s == AppState::LevelStarted;
}

bool LoadPath(const std::filesystem::path& path)
{
    std::string error;
    Demo::Buffers& buffers = Demo::Global();
    Demo::Level level;
    if (!Demo::LoadInto(buffers, level, path, error)) {
        TextConsole::PrintFailure("Demo not loaded: " + error);
        return false;
    }
    // The session started for the demo loads its level. A level already
    // running keeps its own names, so its saves and demos go on naming it.
    if (!Session::IsLevelLoaded())
        Session::Names() = {level.levelScript, level.commandFile};
    if (StartsPlayback()) {
        // Playback starts from the beginning of the buffers each time.
        buffers.playbackPosition = 0;
        SetAppState(AppState::Playback);
    }
    return true;
}

} // namespace

void Command_Playback()
{
    if (StartsPlayback()) {
        Demo::Global().playbackPosition = 0;
        SetAppState(AppState::Playback);
    }
}

void Command_Record()
{
    if (!StartsPlayback())
        return;
    SetAppState(AppState::Recording);
    // Recording goes on with the console closed.
    if (TextConsole::IsOpen())
        TextConsole::Toggle();
}

void Command_SaveDemo()
{
    const std::string name = TextConsole::ReadRestOfLine();
    const auto path = CommandFiles::Create(CommandFiles::DemoFolder(), name, "SAVE");
    // No path means nothing is written; Create is given the folder, the typed name and the
    // command's label.
    if (!path)
        return;
    // The demo plays in the level the level start stored.
    const Session::LevelNames& names = Session::Names();
    std::string error;
    if (!Demo::SaveFrom(Demo::Global(), {names.script, names.companion}, *path, error))
        TextConsole::PrintFailure("SAVE: the demo could not be written: " + error);
}

void Command_LoadDemo()
{
    const std::string name = TextConsole::ReadRestOfLine();
    if (const auto path = CommandFiles::Open(CommandFiles::DemoFolder(), name, "LOAD"))
        LoadPath(*path);
}

namespace Demo {

bool LoadFile(const char* name)
{
    // A null name becomes an empty path. A relative name is looked up in the demo folder, and it
    // stays as given when the folder or the file cannot be resolved.
    std::filesystem::path path = name ? name : "";
    if (path.is_relative()) {
        if (const auto folder = CommandFiles::DemoFolder())
            if (auto found = platform::ResolveDataPath(*folder, name ? name : ""))
                path = *found;
    }
    return LoadPath(path);
}

} // namespace Demo
