#pragma once

#include <torch/script.h>

namespace platform {

// A 2-D convolution of a signal with one channel into many, followed by ReLU, as the first layer
// of a speech encoder's subsampling makes it ([1, 1, frames, 128] into [1, 256, frames / 2, 64]):
// each output value is nine products, and the time goes into writing 49 MB. Through oneDNN it took
// 11-13 ms of an int8 encoder's window (with the weights packed). Here each thread takes rows of
// the output: it gathers the input values every tap reaches along the row once, then writes each
// channel's row, ReLU applied, straight into libtorch's layout: 6.4 ms in the encoder, and alone
// (bench_ml_single_channel_convolution, 8 threads) 2.5-5.7 ms against libtorch's 5.3-9.9 ms in
// the runs beside it. The sums run
// tap by tap, in another order than oneDNN's, so values may differ in the last bits.
class SingleChannelConvolution {
public:
    // Whether `convolveRelu` takes the call: a float32 input of one channel, channels first
    // (neither it nor the weight laid out channels last), one group, a dilation of 1, no tracked
    // gradients.
    static bool serves(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                       at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups);

    // relu(conv2d(input, weight, bias, stride, padding, dilation 1, groups 1)).
    static at::Tensor convolveRelu(const at::Tensor& input, const at::Tensor& weight,
                                   const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                   at::IntArrayRef padding);
};

}  // namespace platform
