#pragma once

#include <ATen/native/quantized/PackedParams.h>
#include <torch/script.h>

namespace platform {

// A loaded module's dynamically quantised linear layers followed by a SiLU, or added to another
// signal (a residual connection, `x + linear(y)`), run as one operator each: the SiLU and the sum
// are applied to each thread's rows of the product as it scales them (DynamicLinearWeights),
// instead of as libtorch operators that read and write the whole product again. An int8 speech
// encoder has 48 such SiLUs and 96 such sums per window. The graphs are rewritten in memory as the
// module loads; its file is not touched, and the values are libtorch's (the SiLU is its own
// operator; the sum is the same float32 addition). Layers whose weights are libtorch's own run
// as its operators.
class DynamicLinearFusion {
public:
    // Registers rarivoredu::linear_dynamic_silu and rarivoredu::linear_dynamic_add, the operators
    // the rewritten graphs call; later calls do nothing.
    static void install();

    // Rewrites every method of the module and its submodules (a method the passes fail on runs
    // as it was); returns how many layers were fused.
    static int apply(torch::jit::Module& module);

    static at::Tensor linearSilu(const at::Tensor& input, const c10::intrusive_ptr<LinearPackedParamsBase>& weights,
                                 bool reduceRange);
    // residual + linear(input) × alpha, as aten::add(residual, linear(input), alpha).
    static at::Tensor linearAdd(const at::Tensor& input, const c10::intrusive_ptr<LinearPackedParamsBase>& weights,
                                bool reduceRange, const at::Tensor& residual, const at::Scalar& alpha);
};

}  // namespace platform
