#pragma once

#include <torch/script.h>

namespace platform {

// The Snake activation of a normalised signal, as a vocoder's residual blocks take it into their
// bf16 convolutions: u = x · scale + shift per channel, then u + sin²(u), rounded to bf16. As
// libtorch's operators that is four passes over the signal and one into bf16, each its own
// parallel loop (addcmul, sin, addcmul, the conversion); here it is one pass, on AVX-512 where
// the processor has it. Module source calls it as `rarivoredu.snake_bf16(x, scale, shift)`.
//
// The result is libtorch's to within one bf16 step: the sums and the sine round differently
// from libtorch's in the last float bits, which the rounding to bf16 hides but where a value
// lies on a rounding boundary.
class SnakeActivation {
public:
    // Registers rarivoredu::snake_bf16; later calls do nothing. Before a module that calls it is
    // built or loaded.
    static void install();

    // bf16(u + sin²(u)), u = x · scale + shift, with libtorch's broadcasting. A float32 signal
    // [1, C, T] laid out time-major (its channels adjacent, as the bf16 convolutions take it),
    // with `scale` and `shift` [1, C, 1], runs in the one pass, and the result is laid out so;
    // anything else runs as libtorch's operators.
    static at::Tensor snakeBf16(const at::Tensor& x, const at::Tensor& scale, const at::Tensor& shift);
};

}  // namespace platform
