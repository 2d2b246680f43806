#pragma once

#include <torch/script.h>

#include <tuple>

namespace platform {

// One direction of a one-layer float32 LSTM whose recurrent weights are small (hidden sizes up to
// 256: the diarizer's segmentation network, the synthesiser's), with the step's work in one loop.
// libtorch's native LSTM makes each step a dozen operator calls (the recurrent product, the
// gates' chunks, three sigmoids, two tanh, the products and sums), each through the dispatcher:
// about 20 µs a step for a hidden size of 128, where the step's arithmetic is 65 K multiply-adds.
// Here the input's products for the whole sequence are one product (libtorch's linear, on the
// pool), and each step is the recurrent product over the weights, transposed once per call, and
// the cell's equations, on the calling thread. Larger recurrent weights (the recogniser's
// prediction network) are left to libtorch, whose products are split over the pool.
//
// The sums run in another order than libtorch's, so values may differ in the last bits.
class LstmRecurrence {
public:
    using Result = std::tuple<at::Tensor, at::Tensor, at::Tensor>;

    // Whether `run` takes the call: float32 CPU tensors, `params` w_ih, w_hh, b_ih, b_hh (or the
    // two weights without biases) of one layer without projection, an input [time, batch, in]
    // ([batch, time, in] when `batchFirst`) of at least one step, and states [1, batch, hidden].
    static bool serves(const at::Tensor& input, const at::Tensor& h, const at::Tensor& c, at::TensorList params,
                       bool hasBiases, bool batchFirst);

    // The outputs [time, batch, hidden] (or batch first), and the last h and c, [1, batch, hidden]:
    // recur(project(…)). `reverse` reads the sequence from its end, writing each step's output at
    // its own time.
    static Result run(const at::Tensor& input, const at::Tensor& h, const at::Tensor& c, at::TensorList params,
                      bool hasBiases, bool reverse, bool batchFirst);

    // The input's products with w_ih plus both biases, for every step at once (libtorch's linear,
    // on the calling thread's pool).
    static at::Tensor project(const at::Tensor& input, at::TensorList params, bool hasBiases);

    // The recurrence over `project`'s result, on the calling thread alone (no parallel loop).
    static Result recur(const at::Tensor& projected, const at::Tensor& h, const at::Tensor& c, at::TensorList params,
                        bool reverse, bool batchFirst);
};

}  // namespace platform
