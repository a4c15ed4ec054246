#pragma once
// Monotonic time for the whole program.
#include <cstdint>
#include <functional>

namespace plat {

// Milliseconds since an arbitrary start, from CLOCK_MONOTONIC; never wraps.
uint64_t now_ms();

// 32-bit view of now_ms(); wraps every 49.7 days.
uint32_t now_ms32();

// Replaces the clock (tests only); an empty function restores the real one.
void set_test_clock(std::function<uint64_t()> clock);

}  // namespace plat
