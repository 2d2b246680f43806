// A Conformer's depthwise convolution over time at the recogniser's size (a 15 s window of 188
// frames, 1024 channels, kernel 9): libtorch's operators as the encoder's graph writes them
// (transposed to channels first, conv1d, SiLU, transposed back, made contiguous for the next
// linear layer) against DepthwiseConvolutionFusion's one operator, on 1 and 8 of libtorch's threads.
#include <benchmark/benchmark.h>

#include <ATen/Parallel.h>
#include <torch/torch.h>

#include "Platform/ml/torch/DepthwiseConvolutionFusion.h"

namespace {

using platform::DepthwiseConvolutionFusion;

constexpr std::int64_t frames = 188, channels = 1024, width = 9;

struct Operands {
    at::Tensor input, weight, bias;
};

Operands operands(const benchmark::State& state) {
    at::set_num_threads(static_cast<int>(state.range(0)));
    torch::manual_seed(1);
    return {torch::randn({1, frames, channels}), torch::randn({channels, 1, width}), torch::randn({channels})};
}

void BM_LibtorchOperators(benchmark::State& state) {
    const Operands o = operands(state);
    const c10::InferenceMode inference;
    for (auto _ : state) {
        at::Tensor y = at::conv1d(o.input.transpose(1, 2), o.weight, o.bias, {1}, {width / 2}, {1}, channels);
        benchmark::DoNotOptimize(at::silu(y).transpose(1, 2).contiguous());
    }
}

void BM_Fused(benchmark::State& state) {
    const Operands o = operands(state);
    const c10::InferenceMode inference;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DepthwiseConvolutionFusion::convolveSilu(o.input, o.weight, o.bias, {1}, {width / 2}, {1}, channels));
    }
}

BENCHMARK(BM_LibtorchOperators)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Fused)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
