// Integer helpers with the exact rounding the game's fixed-point arithmetic
// relies on: 16.16 products through MulDiv, and float-to-integer conversions
// that round toward minus infinity whatever the processor's rounding mode.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// (a * b) / c with a 64-bit intermediate, rounded to nearest (halves away
// from zero); -1 when c is 0 or the result lies outside +-0x7FFFFFFF.
constexpr int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t num = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t den = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t quotient = (num + den / 2) / den;
    if (negative) {
        if (quotient >= 0x80000000ull) // INT32_MIN too: the range stays symmetric
            return -1;
        return static_cast<int32_t>(0 - static_cast<int64_t>(quotient));
    }
    if (quotient > 0x7FFFFFFFull)
        return -1;
    return static_cast<int32_t>(quotient);
}

// Largest integer not above `value`, saturated to Int's range; NaN gives 0.
template <class Int> Int FloorSaturated(double value)
{
    if (!(value == value))
        return 0;
    const double f = std::floor(value);
    if (f <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (f >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(f);
}

// Largest integer not above `value`, saturated to the int32 range; NaN gives 0.
// Grid cells, table indices and fixed-point fractions are taken through here,
// so a negative value rounds down as a positive one does, not toward zero.
inline int32_t FloorToInt(double value) { return FloorSaturated<int32_t>(value); }

// The same for 64-bit results (timer offsets and rates).
inline int64_t FloorToInt64(double value) { return FloorSaturated<int64_t>(value); }
