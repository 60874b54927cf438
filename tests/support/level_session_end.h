// Ends a test's level session as the game's shut-down does: the session, then
// the model caches' own holds on their hierarchies, which the leak checker
// would otherwise report at exit.
#pragma once

#include "objects/shape_cache.h"
#include "session/level_session.h"

namespace support {

inline void EndLevelSession()
{
    EndSession();
    ShapeCache::FreeAll();
}

} // namespace support
