#pragma once

#include <torch/script.h>

namespace platform {

// A loaded module's float32 linear layers followed by a SiLU, or added to another signal (a
// residual connection, `x + linear(y)`), run as one operator each where the layer's weights are
// packed (PackedLinearLayers): oneDNN applies the SiLU or the sum to each block of the product as
// its kernel writes it, instead of libtorch operators reading and writing the whole product
// again. A float speech encoder has 48 such SiLUs and 96 such sums per window. The graphs are
// rewritten in memory as the module loads; its file is not touched. The sum is the same float32
// addition; oneDNN's SiLU may differ from libtorch's in the last bit. Layers whose weights are
// not packed run as libtorch's operators.
class PackedLinearFusion {
public:
    // Registers rarivoredu::linear_silu and rarivoredu::linear_add, the operators the rewritten
    // graphs call; later calls do nothing.
    static void install();

    // Rewrites every method of the module and its submodules (a method the passes fail on runs
    // as it was); returns how many layers were fused.
    static int apply(torch::jit::Module& module);

    static at::Tensor linearSilu(const at::Tensor& input, const at::Tensor& weight,
                                 const c10::optional<at::Tensor>& bias);
    // residual + linear(input) × alpha, as aten::add(residual, linear(input), alpha).
    static at::Tensor linearAdd(const at::Tensor& input, const at::Tensor& weight,
                                const c10::optional<at::Tensor>& bias, const at::Tensor& residual,
                                const at::Scalar& alpha);
};

}  // namespace platform
