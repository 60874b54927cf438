// The whole definition-script compiler on arbitrary text: both passes, every
// kind, the result list and its builds. The first byte picks the compile mode.
#include "app/directories.h"
#include "script/compiler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The largest inputs the target is run with; the game's own limits apply.
    if (size == 0 || size > 65536)
        return 0;
    const int mode = (data[0] & 1) ? script::kDirectoryListMode : script::kLevelScriptMode;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    script::CompileOptions options;
    // Low enough that inputs of this size reach the refusal of a long token.
    options.maxTokenLength = 4096;
    int seen = 0;
    options.sink = [&](const script::ScriptMessage& m) { seen += m.text.empty() ? 0 : 1; };
    const script::CompileResult r = script::CompileScriptText(text, "fuzz.tvs", mode, options);
    // Every report is counted; the first ones are kept, then one note.
    const std::size_t reports = static_cast<std::size_t>(r.errors + r.warnings);
    const std::size_t kept = std::min(reports, options.maxMessages) + (reports > options.maxMessages ? 1 : 0);
    if (r.messages.size() != kept || seen != static_cast<int>(kept))
        __builtin_trap();
    if (r.list) {
        r.list->BuildAll([](int percent) {
            if (percent < 0 || percent >= 100)
                __builtin_trap();
        });
        r.list->Release();
    }
    app::DataDirectories::Global().Clear();
    return 0;
}
