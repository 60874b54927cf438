// A think routine for tests that run the server's passes on their thread:
// each call moves its object a random step along x and is counted, so that
// a test can see the passes ran.
#pragma once

#include "objects/ai.h"
#include "objects/game_object.h"

#include <atomic>
#include <cstdint>

namespace threadtest {

inline std::atomic<int> g_driftThinks{0};

inline int32_t Drift(GameObject& object, uint64_t now)
{
    g_driftThinks.fetch_add(1, std::memory_order_relaxed);
    object.nextThink_ = now;
    object.SetPosition(object.Position() + Vec3{static_cast<float>(AiRandom::Next() % 3) - 1.0f, 0, 0});
    return 0;
}

} // namespace threadtest
