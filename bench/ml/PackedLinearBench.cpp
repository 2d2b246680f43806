// The recogniser's float linear layers at their real size (a 15 s window: 188 frames; 1024 wide,
// 4096 in the feed-forward blocks) and a decoder step's joint layer (one row): libtorch's layer
// through the BLAS library, on 1 and 8 of its threads and libtorch on one, as a float model ran,
// against PackedLinearLayers on 1 and 8 of libtorch's threads, the BLAS library on one. The int8
// layers of a quantised encoder are timed beside them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <ATen/Parallel.h>
#include <ATen/ops/linear_native.h>

#include "Platform/ml/torch/DynamicLinearWeights.h"
#include "Platform/ml/torch/PackedLinearLayers.h"

namespace {

using platform::PackedLinearLayers;

struct Shape {
    std::int64_t rows, inputs, outputs;
};
// 0: the feed-forward block's first layer, 1: its second, 2: an attention projection, 3: the
// joint layer of a decoder step.
constexpr Shape shapes[] = {{188, 1024, 4096}, {188, 4096, 1024}, {188, 1024, 1024}, {1, 640, 1030}};

void setBlasThreads(int threads) {
    if (const auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(threads);
}

struct Layer {
    torch::jit::Module module{"Layer"};
    at::Tensor input;
    explicit Layer(const Shape& s) {
        torch::manual_seed(1);
        module.register_buffer("w", torch::randn({s.outputs, s.inputs}) * 0.03);
        module.define("def forward(self, x):\n    return torch.linear(x, self.w)\n");
        input = torch::randn({s.rows, s.inputs});
    }
    at::Tensor weight() const { return module.attr("w").toTensor(); }
};

void setFlops(benchmark::State& state, const Shape& s) {
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * s.rows * s.inputs * s.outputs * state.iterations() / 1e9,
                                                   benchmark::Counter::kIsRate);
}

void BM_BlasLinear(benchmark::State& state) {
    const Shape& s = shapes[state.range(0)];
    setBlasThreads(static_cast<int>(state.range(1)));
    at::set_num_threads(1);
    const Layer layer(s);
    c10::InferenceMode mode;
    for (auto _ : state) benchmark::DoNotOptimize(at::native::linear(layer.input, layer.weight(), c10::nullopt));
    setFlops(state, s);
}

void BM_PackedLinear(benchmark::State& state) {
    const Shape& s = shapes[state.range(0)];
    setBlasThreads(1);
    at::set_num_threads(static_cast<int>(state.range(1)));
    PackedLinearLayers::install();
    const Layer layer(s);
    const auto adopted = PackedLinearLayers::adoptIn(layer.module);
    if (adopted.packedBytes() == 0) state.SkipWithError("not packed (RARIVOREDU_PACK_LINEAR off, or no kernel)");
    c10::InferenceMode mode;
    for (auto _ : state) benchmark::DoNotOptimize(PackedLinearLayers::linear(layer.input, layer.weight(), c10::nullopt));
    setFlops(state, s);
}

// The int8 layer of a quantised encoder (DynamicLinearWeights: weights per output channel, the
// input quantised at each call), at the same shapes, on libtorch's threads. With layers > 1 as
// many layers of the same values run in turn, so that each finds its weights out of the caches
// as an encoder's layers do (64 of the feed-forward block's take 256 MB). With `silu`, each
// product goes through the SiLU that follows the feed-forward block's first layer, fused.
void runInt8Linear(benchmark::State& state, bool silu) {
    const Shape& s = shapes[state.range(0)];
    setBlasThreads(1);
    at::set_num_threads(static_cast<int>(state.range(1)));
    const auto& engines = at::globalContext().supportedQEngines();
    if (std::find(engines.begin(), engines.end(), at::QEngine::ONEDNN) == engines.end()) {
        state.SkipWithError("libtorch has no oneDNN quantised engine");
        return;
    }
    at::globalContext().setQEngine(at::QEngine::ONEDNN);
    torch::manual_seed(1);
    const at::Tensor values = torch::randn({s.outputs, s.inputs}) * 0.03;
    const at::Tensor scales = (values.abs().amax(1) / 127.0).to(at::kDouble);
    const at::Tensor weight =
        at::quantize_per_channel(values, scales, at::zeros({s.outputs}, at::kLong), 0, at::kQInt8);
    const at::Tensor bias = torch::randn({s.outputs});
    std::vector<std::unique_ptr<platform::DynamicLinearWeights>> layers;
    for (std::int64_t i = 0; i < state.range(2); ++i) {
        layers.push_back(std::make_unique<platform::DynamicLinearWeights>(weight, bias));
    }
    const at::Tensor input = torch::randn({s.rows, s.inputs});
    c10::InferenceMode mode;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(silu ? layers[next]->applyDynamicSilu(input, false)
                                      : layers[next]->apply_dynamic(input, false));
        next = (next + 1) % layers.size();
    }
    setFlops(state, s);
}

void BM_Int8Linear(benchmark::State& state) { runInt8Linear(state, false); }
void BM_Int8LinearSilu(benchmark::State& state) { runInt8Linear(state, true); }

}  // namespace

BENCHMARK(BM_Int8Linear)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}, {1}})
    ->ArgsProduct({{0, 1, 2}, {8}, {64, 200}})
    ->ArgNames({"shape", "threads", "layers"})
    ->UseRealTime();
BENCHMARK(BM_Int8LinearSilu)->Args({0, 8, 200})->ArgNames({"shape", "threads", "layers"})->UseRealTime();
BENCHMARK(BM_BlasLinear)->ArgsProduct({{0, 1, 2, 3}, {1, 8}})->ArgNames({"shape", "threads"})->UseRealTime();
BENCHMARK(BM_PackedLinear)->ArgsProduct({{0, 1, 2, 3}, {1, 8}})->ArgNames({"shape", "threads"})->UseRealTime();

BENCHMARK_MAIN();
