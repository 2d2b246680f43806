#pragma once

#include <torch/script.h>

#include "Platform/ml/MLMultiArray.h"

namespace platform {

// Multi-arrays as libtorch tensors, for the engine's inputs and the buffers of saved modules.
struct MultiArrayTensor {
    static c10::ScalarType scalarType(MLMultiArrayDataType type);
    // A tensor over the array's memory, strides included, without owning it.
    static at::Tensor view(const MLMultiArray& array);
};

}  // namespace platform
