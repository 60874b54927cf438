// Sample data step: makes the seven data directories that "tvdirs.tvs" names
// and checks that the sample's level scripts compile without errors.
#include "app/directories.h"
#include "sample/generator.h"
#include "script/compiler.h"
#include "script/directory_list.h"

#include <cstdio>
#include <system_error>

namespace sample {
namespace {

// Reports only error-severity messages, so warnings pass silently. The step succeeds only when the
// compiler returned a list and counted no errors.
bool PrintMessages(const script::CompileResult& r)
{
    for (const auto& m : r.messages)
        if (m.severity == script::Severity::kError)
            std::fprintf(stderr, "sample_gen: %s\n", script::FormatMessage(m).c_str());
    return r.list && r.errors == 0;
}

bool WriteDirectories(const Context& ctx)
{
    auto& dirs = app::DataDirectories::Global();
    // Loads the directory table from the output folder into the global table that the Path, Folder
    // and Resolve calls below read.
    if (!script::LoadDataDirectories(ctx.out))
        return false;
    for (int i = 0; i < app::kDataDirectoryCount; ++i) {
        const char* path = dirs.Path(i);
        // A slot with no path stops the step and names the missing directory.
        if (!path) {
            std::fprintf(stderr, "sample_gen: tvdirs.tvs names no '%s' directory\n", app::DataDirectories::Name(i));
            return false;
        }
        std::error_code ec;
        // An existing directory leaves ec clear, so reruns pass. Any other failure ends the step.
        std::filesystem::create_directories(ctx.out / path, ec);
        if (ec)
            return false;
    }
    const auto scripts = dirs.Folder(app::kScriptsDirectory);
    for (const char* level : {"training_level.tvs", "mp_arena.tvs", "level05.tvs", "mplay_tf_oilrig01.tvs", "maze.tvs"}) {
        // Scripts compile in the listed order, and the first one that cannot be found or does not
        // compile stops the step.
        const auto file = scripts ? dirs.Resolve(app::kScriptsDirectory, level) : std::nullopt;
        if (!file || !PrintMessages(script::CompileScriptFile(*file, script::kLevelScriptMode)))
            return false;
    }
    return true;
}

const StepRegistration kDirectories(5, "data directories", WriteDirectories);

} // namespace
} // namespace sample
