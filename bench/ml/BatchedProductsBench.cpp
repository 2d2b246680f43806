// An attention's batched products at the recogniser's size (8 heads, a 15 s window of 188 frames,
// 128 values per head): libtorch's kernel, one matrix after another through the BLAS library,
// against BatchedMatrixProducts on oneDNN, on 1 and 8 of libtorch's threads. The BLAS library is
// kept to one thread, as the runtime keeps it for a model that runs on libtorch's pool.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <ATen/Parallel.h>
#include <ATen/ops/bmm_cpu_dispatch.h>

#include "Platform/ml/torch/BatchedMatrixProducts.h"

namespace {

using platform::BatchedMatrixProducts;

constexpr std::int64_t heads = 8, frames = 188, width = 128;

struct Operands {
    at::Tensor self, other;
};

// 0: queries × keys, 1: queries × positions (2T - 1 of them), 2: weights × values, each operand
// contiguous per head; 3, 4, 5: the same products with the operands laid out as the encoder has
// them: keys and values read in place from the rows of one q/k/v product, positions from the rows
// of theirs, every head interleaved with the others.
Operands operands(std::int64_t product) {
    torch::manual_seed(1);
    const auto heads3 = [](const at::Tensor& rows, std::int64_t part) {
        return rows.narrow(1, part * heads * width, heads * width).view({rows.size(0), heads, width}).transpose(0, 1);
    };
    switch (product) {
        case 3: {
            const at::Tensor qkv = torch::randn({frames, 3 * heads * width});
            return {heads3(qkv, 0).contiguous(), heads3(qkv, 1).transpose(1, 2)};
        }
        case 4: {
            const at::Tensor positions = torch::randn({2 * frames - 1, heads * width});
            return {torch::randn({heads, frames, width}), heads3(positions, 0).transpose(1, 2)};
        }
        case 5: {
            const at::Tensor qkv = torch::randn({frames, 3 * heads * width});
            return {torch::softmax(torch::randn({heads, frames, frames}), -1), heads3(qkv, 2)};
        }
        case 0: return {torch::randn({heads, frames, width}), torch::randn({heads, frames, width}).transpose(1, 2)};
        case 1: return {torch::randn({heads, frames, width}), torch::randn({heads, 2 * frames - 1, width}).transpose(1, 2)};
        default: return {torch::softmax(torch::randn({heads, frames, frames}), -1), torch::randn({heads, frames, width})};
    }
}

void setUp(const benchmark::State& state) {
    if (const auto setBlas = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) setBlas(1);
    at::set_num_threads(static_cast<int>(state.range(1)));
}

void BM_LibtorchBmm(benchmark::State& state) {
    setUp(state);
    const Operands o = operands(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(at::cpu::bmm(o.self, o.other));
}

void BM_OneDnnBmm(benchmark::State& state) {
    setUp(state);
    const Operands o = operands(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(BatchedMatrixProducts::multiply(o.self, o.other));
}

}  // namespace

BENCHMARK(BM_LibtorchBmm)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 8}})->ArgNames({"product", "threads"})->UseRealTime();
BENCHMARK(BM_OneDnnBmm)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 8}})->ArgNames({"product", "threads"})->UseRealTime();
BENCHMARK_MAIN();
