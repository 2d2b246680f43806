// A Conformer's self-attention with relative positions at the recogniser's size (8 heads, a 15 s
// window of 188 frames, 128 values per head): the scores and the heads' weighted values as the
// encoder's graph writes them, on libtorch's operators (the batched products on oneDNN, as the
// runtime installs them), against RelativeAttentionFusion's operators, on 1 and 8 of libtorch's
// threads. q, k, v and p are read from the rows of their products, as in the encoder. The BLAS
// library is kept to one thread, as the runtime keeps it for a model that runs on libtorch's pool.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <ATen/Parallel.h>

#include "Platform/ml/torch/BatchedMatrixProducts.h"
#include "Platform/ml/torch/RelativeAttentionFusion.h"

namespace {

using platform::RelativeAttentionFusion;

constexpr std::int64_t heads = 8, frames = 188, width = 128, positions = 2 * frames - 1;

struct Attention {
    at::Tensor q, k, v, p, u, w, weights;
};

Attention attention() {
    torch::manual_seed(1);
    const at::Tensor qkv = torch::randn({1, frames, 3 * heads * width});
    const auto part = [&](std::int64_t i) {
        return qkv.narrow(2, i * heads * width, heads * width).view({1, frames, heads, width}).transpose(1, 2);
    };
    const at::Tensor p = torch::randn({1, positions, heads * width}).view({1, positions, heads, width}).transpose(1, 2);
    return {part(0), part(1), part(2), p, torch::randn({1, heads, 1, width}), torch::randn({1, heads, 1, width}),
            torch::softmax(torch::randn({1, heads, frames, frames}), -1)};
}

const std::vector<std::int64_t> size{1, heads, frames, frames};
const std::vector<std::int64_t> stride{heads * frames * positions, frames * positions, positions - 1, 1};
const std::vector<std::int64_t> shape{1, frames, heads * width};

void setUp(const benchmark::State& state) {
    const auto setBlas = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    if (setBlas != nullptr) setBlas(1);
    at::set_num_threads(static_cast<int>(state.range(0)));
    platform::BatchedMatrixProducts::install([] { return false; });
}

void BM_LibtorchScores(benchmark::State& state) {
    setUp(state);
    const Attention a = attention();
    const c10::InferenceMode inference;
    for (auto _ : state) {
        at::Tensor scores = at::matmul(a.q + a.u, a.k.transpose(2, 3));
        const at::Tensor bd = at::matmul(a.q + a.w, a.p.transpose(2, 3)).contiguous();
        benchmark::DoNotOptimize(scores.add_(bd.as_strided(size, stride, bd.storage_offset() + frames - 1)));
    }
}

void BM_FusedScores(benchmark::State& state) {
    setUp(state);
    const Attention a = attention();
    const c10::InferenceMode inference;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RelativeAttentionFusion::scores(a.q, a.k, a.p, a.u, a.w, size, stride, frames, 1));
    }
}

void BM_LibtorchValues(benchmark::State& state) {
    setUp(state);
    const Attention a = attention();
    const c10::InferenceMode inference;
    for (auto _ : state) benchmark::DoNotOptimize(at::matmul(a.weights, a.v).transpose(1, 2).reshape(shape));
}

void BM_FusedValues(benchmark::State& state) {
    setUp(state);
    const Attention a = attention();
    const c10::InferenceMode inference;
    for (auto _ : state) benchmark::DoNotOptimize(RelativeAttentionFusion::values(a.weights, a.v, shape));
}

}  // namespace

BENCHMARK(BM_LibtorchScores)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK(BM_FusedScores)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK(BM_LibtorchValues)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK(BM_FusedValues)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK_MAIN();
