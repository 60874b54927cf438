// What the geometry fuzzers share: a failed invariant stops the run where
// the fuzzer sees it, and points are read as any twelve bytes make them.
#pragma once

#include "app/maths.h"
#include "platform/byte_cursor.h"

#include <cstdlib>

inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

inline Vec3 ReadPoint(trevok::ByteReader& in)
{
    const float x = in.F32(), y = in.F32(), z = in.F32();
    return {x, y, z};
}
