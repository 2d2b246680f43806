#pragma once

#include <cstdint>

namespace platform {

// libtorch's SiLU, x / (1 + exp(-x)), sixteen values at a time on AVX-512 with the exponential
// libtorch's own vectors take (SLEEF's, accurate to 1 ulp), so the values are libtorch's bit for
// bit, for a caller that has the values in its cache: an operator call on a share of a layer's
// output took a fifth of an int8 feed-forward layer's time.
class SiluKernel {
public:
    SiluKernel() = delete;

    // Whether the processor has AVX-512 and the process has libtorch's SLEEF loaded.
    static bool available();
    // In place on `rows` rows of `columns` values (a multiple of 16), `stride` values apart.
    static void apply(float* values, std::int64_t stride, std::int64_t rows, std::int64_t columns);
};

}  // namespace platform
