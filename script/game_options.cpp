#include "script/game_options.h"

#include "app/clock.h"
#include "app/log_file.h"

namespace script {

double GameTicksPerSecond()
{
    // Zero before the clock is calibrated (the directory list is read first).
    const float rate = Clock::GlobalTicksPerSecond();
    return rate > 0 ? rate : CompileOptions{}.ticksPerSecond;
}

CompileOptions GameCompileOptions()
{
    CompileOptions options;
    options.sink = [](const ScriptMessage& m) { LogFile::WriteLine(FormatMessage(m).c_str()); };
    options.ticksPerSecond = GameTicksPerSecond();
    return options;
}

} // namespace script
