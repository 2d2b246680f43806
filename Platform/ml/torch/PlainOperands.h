#pragma once

#include <torch/script.h>

#include <initializer_list>

namespace platform {

// The operands the runtime's own CPU kernels take (the fused convolutions, the attention's
// products, the packed linear layers); anything else goes to libtorch's operators.
class PlainOperands {
public:
    // Whether each operand is float32, strided, on the CPU, and none tracks gradients (those are
    // libtorch's to track). An absent operand (a null pointer, or an undefined tensor such as a
    // missing bias) passes.
    static bool floats(std::initializer_list<const at::Tensor*> operands) {
        for (const at::Tensor* t : operands) {
            if (t == nullptr || !t->defined()) continue;
            if (t->scalar_type() != at::kFloat || !t->device().is_cpu() || t->layout() != at::kStrided) return false;
        }
        return !tracked(operands);
    }

    // Whether libtorch records gradients for any operand (absent ones pass, as above).
    static bool tracked(std::initializer_list<const at::Tensor*> operands) {
        if (!at::GradMode::is_enabled()) return false;
        for (const at::Tensor* t : operands) {
            if (t != nullptr && t->defined() && t->requires_grad()) return true;
        }
        return false;
    }
};

}  // namespace platform
