/*
 * Writes printf-style lines, prefixed "trace: ", to standard error only while TREVOK_TRACE is set
 * and doesn't start with '0'.
 */
#include "shell/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool TraceOn()
{
    // Read once, on the first call.
    static const bool on = [] {
        const char* v = std::getenv("TREVOK_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

void Trace(const char* format, ...)
{
    if (!TraceOn())
        return;
    std::va_list args;
    va_start(args, format);
    std::fputs("trace: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(args);
}
