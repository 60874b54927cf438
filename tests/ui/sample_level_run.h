// The sample levels run as the game runs them, without a display: a copy of
// the generated data, the game's headless start-up, a level started with
// its companion file on the real server thread and client, and the game's
// frames. The sample-level tests share it.
#pragma once

#include "app/app_state.h"
#include "app/directories.h"
#include "console/command_file_queue.h"
#include "console/command_script.h"
#include "console/named_values.h"
#include "console/text_console.h"
#include "console/world_commands.h"
#include "effects/effect_list.h"
#include "objects/shape_cache.h"
#include "objects/world_object.h"
#include "platform/data_path.h"
#include "platform/thread.h"
#include "script/directory_list.h"
#include "script/records.h"
#include "session/client.h"
#include "session/level_session.h"
#include "support/generated_set.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <unistd.h>

namespace sampletest {

// A copy of the sample data and the game's start-up without a display; Start
// loads a level with its companion file.
class SampleLevelRun {
public:
    using PrintObserver = void (*)(const char* text);
    using ReceiveObserver = void (*)(std::span<const uint8_t> block);

    // False when the sample data is not generated. The copy goes to a
    // folder of the given name (and the process id) in the temporary folder;
    // the observers see every printed line and every block the client takes.
    bool Prepare(const std::string& folder, PrintObserver printed = nullptr, ReceiveObserver received = nullptr)
    {
        const std::filesystem::path sample = TREVOK_SAMPLE_DATA_DIR;
        if (!std::filesystem::exists(sample / "scripts" / "command_tour.tcs"))
            return false;
        root_ = std::filesystem::temp_directory_path() / (folder + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        EXPECT_TRUE(support::CopyGeneratedSet(sample, root_)) << "the generated files";
        EXPECT_TRUE(script::LoadDataDirectories(root_)) << "the copied sample's directory list";
        platform::ClearDataPathCache();
        // The game's start-up, without a display.
        Session::SetHooks({});
        support::InstallHeadlessGame();
        // The player's pointer rests on the squad leader.
        WorldCommands::Client().objectUnderCursor = [] {
            float id = -1;
            return NamedValueList::Global().Get("TREVOK", id) ? int32_t(id) : -1;
        };
        TextConsole::SetPrintObserver(printed);
        Client::SetReceivedObserver(received);
        Session::DataRoot() = root_;
        return true;
    }
    static bool Start(const char* script, const char* companion, int32_t difficulty = 0)
    {
        WorldCommands::difficulty = difficulty;
        Session::Names() = {script, companion};
        return StartSession(true);
    }
    ~SampleLevelRun()
    {
        if (root_.empty())
            return;
        EndSession();
        ShapeCache::FreeAll();  // the cache's own holds on the interface's shapes
        Client::SetReceivedObserver(nullptr);
        TextConsole::SetPrintObserver(nullptr);
        Effects::ClearAll();
        TextConsole::Shutdown();
        Session::SetHooks({});
        script::RecordTables::Global().SetRoleFiler(nullptr);
        Session::Names() = {};
        Session::DataRoot().clear();
        WorldCommands::difficulty = 0;
        SetAppState(AppState::None);
        app::DataDirectories::Global().Clear();
        std::filesystem::remove_all(root_);
    }

    // The game's frames: the client drains and applies what the server sent.
    static void Frames(int count)
    {
        for (int frame = 0; frame < count && Client::IsRunning(); ++frame)
            Client::ReceiveServerMessages();
    }

private:
    std::filesystem::path root_;
};

// Frames until the test holds, at most `seconds` of the wall's time: each
// runs the triggers' command files as the game's frame does.
inline bool FramesUntil(float seconds, const std::function<bool()>& test)
{
    for (int step = 0; step < int(seconds * 50) && !test(); ++step) {
        SampleLevelRun::Frames(1);
        RunQueuedCommandFile();
        CommandScript::RunAll();
        platform::SleepMilliseconds(20);
    }
    return test();
}

// The replica of the named value's object, or none.
inline const WorldObject* NamedReplica(const char* name)
{
    float id = -1;
    if (!NamedValueList::Global().Get(name, id) || id < 0)
        return nullptr;
    return WorldObjectTable::FindById(uint32_t(id));
}

} // namespace sampletest
