#pragma once

#include <torch/script.h>

namespace platform {

// A loaded module's depthwise 1-D convolutions over time that are written for a [batch, time,
// channels] signal (transposed to channels first, convolved, SiLU, transposed back, as a
// Conformer's convolution block writes them), run as one operator that reads and writes the
// signal as it lies. The transposes cost libtorch two copies and oneDNN two reorders per call;
// with the convolution and the SiLU that was 13-15 ms of an int8 speech encoder's 160-170 ms for
// 15 s of audio, and is 3-5 ms so. The SiLU runs on each thread's rows while they are in its
// cache. The graphs are rewritten in memory as the module loads; its file is not touched. The
// values are libtorch's up to the order of the convolution's sums; the SiLU is libtorch's own.
class DepthwiseConvolutionFusion {
public:
    // Registers rarivoredu::depthwise_conv1d_silu_tc, the operator the rewritten graphs call;
    // later calls do nothing.
    static void install();

    // Rewrites every method of the module and its submodules (a method the passes fail on runs
    // as it was); returns how many convolutions were fused.
    static int apply(torch::jit::Module& module);

    // silu(conv1d(input.transpose(1, 2), ...)).transpose(1, 2) for a [batch, time, channels]
    // input; a convolution that is not depthwise with stride and dilation 1 over float32 runs as
    // those libtorch operators.
    static at::Tensor convolveSilu(const at::Tensor& input, const at::Tensor& weight,
                                   const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                   at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups);
};

}  // namespace platform
