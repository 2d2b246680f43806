#pragma once

#include <torch/script.h>

namespace platform {

// Batched float32 matrix products (aten::bmm, which torch.matmul of 3-D and 4-D tensors comes
// down to) on oneDNN. libtorch computes them one matrix after another, each through the BLAS
// library; where the models run on libtorch's pool and the BLAS library is kept to one thread
// (the int8 recogniser), an attention's products over 8 heads then ran on one core while seven
// waited, about a quarter of a window's time. oneDNN's blocked kernels split the whole batch over
// the calling thread's OpenMP pool, the pool libtorch's own operators run on, and are no slower
// than the BLAS library's on one thread (an 8 × 188 × 128 × 375 product: 1.2–1.3 ms against
// 1.4–1.9 ms; bench_ml_batched_products).
// The sums run in another order than the BLAS library's, so the values may differ in the last
// bits.
class BatchedMatrixProducts {
public:
    // Registers the kernel for aten::bmm on CPU; later calls do nothing. `blasIsWider` tells
    // whether the BLAS library has more threads than libtorch on the calling thread (a model
    // whose products the BLAS library serves): there the products stay with libtorch's kernel.
    static void install(bool (*blasIsWider)());

    // self × other over the batch, as aten::bmm; libtorch's own kernel where oneDNN's blocked
    // kernels do not serve (not float32, tiny, broadcast, small products). Operands whose
    // matrices interleave, or whose rows have gaps, are copied for them first.
    static at::Tensor multiply(const at::Tensor& self, const at::Tensor& other);
};

}  // namespace platform
