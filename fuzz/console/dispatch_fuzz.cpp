// Any bytes as console lines, one per newline, run through the dispatcher
// and the script queue: nothing may crash, overrun the line buffer, or
// leave a named value that is not a finite number within its limit.
#include "console/console.h"
#include "fuzz/console/fuzz_console.h"
#include "console/named_values.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        fuzz_console::Start();
        return true;
    }();
    (void)started;
    fuzz_console::ForEachLine(data, size, [](const std::string& line) {
        CommandScript::QueueLine(line.c_str(), {LineSource::HostFile, "fuzz", 1});
    });
    for (int i = 0; i < 64 && CommandScript::IsPending(); ++i) {
        CommandScript::RunAll();
        fuzz_console::g_now += 3600 * 1000;
    }
    if (std::strlen(TextConsole::LineBuffer()) >= TextConsole::kLineSize)
        __builtin_trap();
    float v = 0;
    if (NamedValueList::Global().Get("res", v) && !(std::fabs(v) <= NamedValueList::kLimit))
        __builtin_trap();
    CommandScript::Clear();
    NamedValueList::Global().Set("res", 0);
    return 0;
}
