/*
 * Wraps a multi-array's memory as a libtorch tensor, after mapping its element type onto one of
 * libtorch's scalar types.
 */
#include "Platform/ml/torch/MultiArrayTensor.h"

namespace platform {

c10::ScalarType MultiArrayTensor::scalarType(MLMultiArrayDataType type) {
    switch (type) {
        case MLMultiArrayDataType::float16: return c10::kHalf;
        case MLMultiArrayDataType::float32: return c10::kFloat;
        case MLMultiArrayDataType::float64: return c10::kDouble;
        case MLMultiArrayDataType::int32: return c10::kInt;
    }
    // Reached only for a value outside the listed cases; such an array is read as float.
    return c10::kFloat;
}

at::Tensor MultiArrayTensor::view(const MLMultiArray& array) {
    // from_blob gets no deleter, so the array must outlive the tensor and every view of it. Its
    // strides are read as element counts.
    return torch::from_blob(array.dataPointer(), c10::IntArrayRef(array.shape()), c10::IntArrayRef(array.strides()),
                            torch::TensorOptions().dtype(scalarType(array.dataType())));
}

}  // namespace platform
