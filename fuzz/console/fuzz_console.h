// The console the command fuzzers drive: a clock of a thousand ticks a
// second that the fuzzer moves, and none of the commands that leave the
// process or read files (out of a fuzzer's reach).
#pragma once

#include "console/console.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_console {

inline int64_t g_now = 0;
inline int64_t Now() { return g_now; }
inline int64_t Tps() { return 1000; }

inline void Start()
{
    TextConsole::SetClocks({Now, Now, Tps});
    TextConsole::Create();
    for (const char* name : {TextConsole::Text(9000), TextConsole::Text(9001)})
        CommandTable::Global().Remove(name, ConsoleControl::Quit);
    CommandTable::Global().Remove("BATCH", CommandScript::CommandBatch);
}

// Hands `each` every line of the bytes, split at newlines.
template <class Each>
void ForEachLine(const uint8_t* data, size_t size, Each each)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace fuzz_console
