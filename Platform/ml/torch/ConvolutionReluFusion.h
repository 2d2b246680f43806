#pragma once

#include <torch/script.h>

namespace platform {

// A loaded module's 2-D convolutions followed by a ReLU, run as one oneDNN kernel that applies
// the ReLU as it writes its result, and its ReLUs of a sum as libtorch's fused add-and-ReLU:
// each saves a pass over the signal (a speaker embedding's ResNet: 34 ReLUs, 13 ms of 140). The
// module's graphs are rewritten in memory as it loads; its file is not touched, and the values
// are the same (the ReLU is exact; the sum is the same float32 addition).
class ConvolutionReluFusion {
public:
    // Registers rarivoredu::conv2d_relu, the operator the rewritten graphs call; later calls do
    // nothing. Its kernel runs a weight ConvolutionWeightRegistry knows packed, and anything
    // else as libtorch's conv2d and relu.
    static void install();

    // Rewrites every method of the module and its submodules (a method the passes fail on runs
    // as it was); returns how many convolutions were fused.
    static int apply(torch::jit::Module& module);

    static at::Tensor conv2dRelu(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                                 at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation,
                                 int64_t groups);
};

}  // namespace platform
