#pragma once

#include <torch/script.h>

namespace platform {

// libtorch's oneDNN convolution (aten::mkldnn_convolution, which conv1d and conv2d come down to
// for bf16, and for float32 where libtorch chooses oneDNN) with the weights that
// ConvolutionWeightRegistry knows kept in oneDNN's blocked layout (PackedConvolutionWeight).
// Weights it does not know, grouped convolutions and anything oneDNN serves only with its
// reference kernels go to libtorch's kernel, as do calls whose weight changed since it was
// registered. The same oneDNN kernels run, on the calling thread's pool; where oneDNN chooses the
// weights' layout for one input size and is given it for another, it may run another of its
// kernels, whose sums run in another order, so values may differ in the last bits.
class PreparedConvolutions {
public:
    // Registers the kernel for aten::mkldnn_convolution on CPU; later calls do nothing.
    static void install();
    // Whether loading registers a module's weights: RARIVOREDU_PACK_CONVOLUTIONS set to 0 or off
    // leaves every convolution to libtorch (to compare the two); read when a model loads.
    static bool enabled() noexcept;

    static at::Tensor convolve(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                               at::IntArrayRef padding, at::IntArrayRef stride, at::IntArrayRef dilation,
                               int64_t groups);
};

}  // namespace platform
