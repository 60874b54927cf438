// Game message blocks put together a 32-bit word at a time, as the
// message layouts are written: little-endian words, a float by its bits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "session/game_message.h"

namespace msgtest {

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words)
        StoreU32(bytes.data() + 4 * i++, w);
    return bytes;
}

inline uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

} // namespace msgtest
