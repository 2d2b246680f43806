#pragma once

#include <torch/script.h>

#include <initializer_list>

namespace platform {

// The operands the runtime's own CPU kernels take (the fused convolutions, the attention's
// products); anything else goes to libtorch's operators.
class PlainOperands {
public:
    // Whether each operand is float32, strided, on the CPU, and none tracks gradients (those are
    // libtorch's to track). An absent operand (a null pointer, or an undefined tensor such as a
    // missing bias) passes.
    static bool floats(std::initializer_list<const at::Tensor*> operands) {
        const bool recording = at::GradMode::is_enabled();
        for (const at::Tensor* t : operands) {
            if (t == nullptr || !t->defined()) continue;
            if (t->scalar_type() != at::kFloat || !t->device().is_cpu() || t->layout() != at::kStrided) return false;
            if (recording && t->requires_grad()) return false;
        }
        return true;
    }
};

}  // namespace platform
