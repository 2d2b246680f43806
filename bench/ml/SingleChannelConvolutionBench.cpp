// The first convolution of the speech encoder's subsampling at its size (a 15 s window: 1501 frames
// of 128 mel bins, one channel into 256, 3 × 3, stride 2, padded by 1), then ReLU: libtorch's own
// (oneDNN's, as libtorch calls it) against SingleChannelConvolution, on 1 and 8 threads.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ATen/Parallel.h>

#include <vector>

#include "Platform/ml/torch/SingleChannelConvolution.h"

namespace {

using platform::SingleChannelConvolution;

const std::vector<std::int64_t> stride{2, 2}, padding{1, 1}, dilation{1, 1};

struct Operands {
    at::Tensor input, weight, bias;
};

Operands operands(const benchmark::State& state) {
    // Freed blocks stay with the process, as the runtime keeps them (TensorMemoryCache): otherwise
    // every call maps its 49 MB afresh, and the page faults are most of the time.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    at::set_num_threads(static_cast<int>(state.range(0)));
    torch::manual_seed(1);
    return {torch::randn({1, 1, 1501, 128}), torch::randn({256, 1, 3, 3}), torch::randn({256})};
}

void BM_LibtorchConvolutionRelu(benchmark::State& state) {
    const Operands o = operands(state);
    const c10::InferenceMode inference;
    for (auto _ : state) {
        benchmark::DoNotOptimize(at::relu(at::conv2d(o.input, o.weight, o.bias, stride, padding, dilation, 1)));
    }
}

void BM_SingleChannelConvolutionRelu(benchmark::State& state) {
    const Operands o = operands(state);
    const c10::InferenceMode inference;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SingleChannelConvolution::convolveRelu(o.input, o.weight, o.bias, stride, padding));
    }
}

}  // namespace

BENCHMARK(BM_LibtorchConvolutionRelu)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK(BM_SingleChannelConvolutionRelu)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK_MAIN();
