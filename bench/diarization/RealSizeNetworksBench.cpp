// The diarizer's two networks at their real size (segmentation-3.0's widths, WeSpeaker's
// ResNet34 with 32 channels) with random weights, per 10 s chunk, on the default pools:
//   BM_SegmentationPerChunk        one segmentation run
//   BM_EmbeddingPerSpeaker/<rows>  one embedding run with <rows> speakers' masks set
//   BM_ChunkWithSpeakers/<n>       segmentation plus one embedding run of n speakers, each row
//                                  holding the chunk, as the pipeline runs them; rtfx = 10 s /
//                                  that time, cpu_per_wall the process's CPU time over it (cores
//                                  busy on average)
// Each reports the process's peak resident memory so far (peak_rss_mb) and its resident memory
// after the runs (rss_mb).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/ml/MLModel.h"
#include "RarivOredu/diarization/pyannote/PyannoteSegmentationNetwork.h"
#include "RarivOredu/diarization/wespeaker/WespeakerNetwork.h"

namespace {

namespace fs = std::filesystem;
using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLMultiArrayPtr;
using Weights = std::map<std::string, MLMultiArrayPtr>;
using Clock = std::chrono::steady_clock;

// One generator serves every weight and chunk draw, so its values depend on the order of draws. In
// BM_SegmentationPerChunk, for example, the chunk is drawn before networks() first builds the
// weights, so running a different set of benchmarks changes the weights.
std::mt19937 random32(30);

// Each element is offset plus a draw between -bound and bound, so bound 0.1 with offset 1 gives
// values from 0.9 to 1.1. Callers at the filterbank and window use it only to allocate, then
// overwrite every element.
MLMultiArrayPtr uniform(MLMultiArray::Shape shape, float bound, float offset = 0) {
    auto array = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
    std::uniform_real_distribution<float> draw(-bound, bound);
    float* p = array->data<float>();
    for (std::int64_t i = 0; i < array->count(); ++i) p[i] = offset + draw(random32);
    return array;
}

// Keys and shapes must match the state-dict names PyannoteSegmentationNetwork reads. The LSTM is 4
// layers in both directions with 512 = 4 × 128 gate rows; layers after the first take 256 inputs,
// both directions' 128.
Weights segmentationWeights() {
    Weights w;
    w["sincnet.wav_norm1d.weight"] = uniform({1}, 0.1f, 1);
    w["sincnet.wav_norm1d.bias"] = uniform({1}, 0.1f);
    auto low = uniform({40, 1}, 0), band = uniform({40, 1}, 0);
    // There are 40 filters with low cutoffs 30, 220, 410 … up to 30 + 190 × 39 = 7440 Hz, each 190
    // Hz wide.
    for (int i = 0; i < 40; ++i) {
        low->setValue(i, 30.0 + 190.0 * i);
        band->setValue(i, 190.0);
    }
    w["sincnet.conv1d.0.filterbank.low_hz_"] = low;
    w["sincnet.conv1d.0.filterbank.band_hz_"] = band;
    auto window = uniform({125}, 0), n = uniform({1, 125}, 0);
    // Hamming values over a 251-point span fill the 125 stored window samples. n runs from
    // 2π·(−125)/16000 at i = 0 to 2π·(−1)/16000 at i = 124.
    for (int i = 0; i < 125; ++i) {
        window->setValue(i, 0.54 - 0.46 * std::cos(2 * M_PI * i / 251.0));
        n->setValue(i, 2 * M_PI * (i - 125) / 16000.0);
    }
    w["sincnet.conv1d.0.filterbank.window_"] = window;
    w["sincnet.conv1d.0.filterbank.n_"] = n;
    w["sincnet.conv1d.1.weight"] = uniform({60, 80, 5}, 0.05f);
    w["sincnet.conv1d.1.bias"] = uniform({60}, 0.05f);
    w["sincnet.conv1d.2.weight"] = uniform({60, 60, 5}, 0.05f);
    w["sincnet.conv1d.2.bias"] = uniform({60}, 0.05f);
    // Each norm's width is the channel count entering that stage: 80 into conv1d.1, then 60 and
    // 60.
    const int norms[] = {80, 60, 60};
    for (int i = 0; i < 3; ++i) {
        w["sincnet.norm1d." + std::to_string(i) + ".weight"] = uniform({norms[i]}, 0.1f, 1);
        w["sincnet.norm1d." + std::to_string(i) + ".bias"] = uniform({norms[i]}, 0.1f);
    }
    for (int layer = 0; layer < 4; ++layer) {
        for (const std::string suffix : {"", "_reverse"}) {
            const std::string l = std::to_string(layer) + suffix;
            // 0.088 is close to 1/√128 for the 128 hidden units.
            w["lstm.weight_ih_l" + l] = uniform({512, layer == 0 ? 60 : 256}, 0.088f);
            w["lstm.weight_hh_l" + l] = uniform({512, 128}, 0.088f);
            w["lstm.bias_ih_l" + l] = uniform({512}, 0.088f);
            w["lstm.bias_hh_l" + l] = uniform({512}, 0.088f);
        }
    }
    w["linear.0.weight"] = uniform({128, 256}, 0.06f);
    w["linear.0.bias"] = uniform({128}, 0.06f);
    w["linear.1.weight"] = uniform({128, 128}, 0.09f);
    w["linear.1.bias"] = uniform({128}, 0.09f);
    w["classifier.weight"] = uniform({7, 128}, 0.09f);
    w["classifier.bias"] = uniform({7}, 0.09f);
    return w;
}

// The running variance is drawn from 0.8 to 1.2, so it stays away from zero.
void addBatchNorm(Weights& w, const std::string& name, std::int64_t width) {
    w[name + ".weight"] = uniform({width}, 0.1f, 1);
    w[name + ".bias"] = uniform({width}, 0.1f);
    w[name + ".running_mean"] = uniform({width}, 0.1f);
    w[name + ".running_var"] = uniform({width}, 0.2f, 1);
}

// The stages hold 3, 4, 6 and 3 blocks with planes 32, 64, 128 and 256, from c shifted left by
// stage − 1.
Weights embeddingWeights() {
    Weights w;
    const std::int64_t c = 32;
    w["resnet.conv1.weight"] = uniform({c, 1, 3, 3}, 0.5f);
    addBatchNorm(w, "resnet.bn1", c);
    const int blocks[] = {3, 4, 6, 3};
    std::int64_t in = c;
    for (int stage = 1; stage <= 4; ++stage) {
        const std::int64_t planes = c << (stage - 1);
        for (int b = 0; b < blocks[stage - 1]; ++b) {
            const std::string name = "resnet.layer" + std::to_string(stage) + "." + std::to_string(b);
            // A bound of √(3 / (9·in)) gives a variance of 1/(9·in), one over the fan-in; for in =
            // 32 the bound is about 0.102.
            const float bound = std::sqrt(3.0f / static_cast<float>(9 * in));
            w[name + ".conv1.weight"] = uniform({planes, in, 3, 3}, bound);
            addBatchNorm(w, name + ".bn1", planes);
            w[name + ".conv2.weight"] = uniform({planes, planes, 3, 3}, std::sqrt(3.0f / static_cast<float>(9 * planes)));
            addBatchNorm(w, name + ".bn2", planes);
            // Only the first block of stages 2 to 4 changes width, for example 32 to 64, so only
            // those blocks get a projection shortcut. In stage 1, in already equals planes.
            if (b == 0 && stage > 1) {
                w[name + ".shortcut.0.weight"] = uniform({planes, in, 1, 1}, std::sqrt(3.0f / static_cast<float>(in)));
                addBatchNorm(w, name + ".shortcut.1", planes);
            }
            in = planes;
        }
    }
    w["resnet.seg_1.weight"] = uniform({256, 5120}, 0.024f);
    w["resnet.seg_1.bias"] = uniform({256}, 0.024f);
    return w;
}

struct Networks {
    platform::MLModelPtr segmentation;
    platform::MLModelPtr embedding;
    fs::path folder;

    Networks() {
        // The process id in the folder name keeps concurrent runs from writing the same bundles.
        folder = fs::temp_directory_path() / ("bench-diarization-" + std::to_string(::getpid()));
        rarivoredu::PyannoteSegmentationNetwork(rarivoredu::StateDict(segmentationWeights()))
            .writeBundle(folder / "pyannote_segmentation.mlmodelc");
        rarivoredu::WespeakerNetwork(rarivoredu::StateDict(embeddingWeights()))
            .writeBundle(folder / "wespeaker_v2.mlmodelc");
        segmentation = MLModel::modelWithContentsOfURL(folder / "pyannote_segmentation.mlmodelc");
        embedding = MLModel::modelWithContentsOfURL(folder / "wespeaker_v2.mlmodelc");
    }
    // The folder is removed only when the static instance is destroyed at exit, after the models
    // were loaded from it.
    ~Networks() { fs::remove_all(folder); }
};

Networks& networks() {
    // The instance is built, written and loaded on the first call. That cost lands in whichever
    // run first calls networks().
    static Networks instance;
    return instance;
}

// Speech-like noise in the chunk's first row, and the same in the next `copies` rows.
MLMultiArrayPtr chunk(MLMultiArray::Shape shape, int copies = 0) {
    auto array = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    float* p = array->data<float>();
    for (std::int64_t i = 0; i < array->count(); ++i) {
        // The first 160000 samples are noise, the next copies × 160000 repeat them, and the rest
        // are zero. For shape {3, 160000} with copies 1, rows 0 and 1 are equal and row 2 is
        // silent.
        p[i] = i < 160000 ? noise(random32) : i < 160000 * (copies + 1) ? p[i % 160000] : 0.0f;
    }
    return array;
}

MLMultiArrayPtr masks(int rows) {
    auto mask = MLMultiArray::create({3, 589}, MLMultiArrayDataType::float32);
    // Each of the 3 rows has 589 frames. Row r is 1 on frames 0 to 399 when r < rows, so rows = 1
    // sets 400 ones in row 0 only.
    for (std::int64_t i = 0; i < mask->count(); ++i) mask->setValue(i, (i / 589) < rows && (i % 589) < 400 ? 1.0 : 0.0);
    return mask;
}

double processCpuSeconds() {
    timespec now{};
    // The time covers every thread in the process, so it can exceed wall time when pools run in
    // parallel.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Resident now, between runs: the networks loaded and idle.
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The second field is resident pages. A failed parse, or a file that won't open, reports
        // 0.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    // Resident pages times the page size, over 2^20, gives megabytes.
    state.counters["rss_mb"] = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double runSegmentation(const MLDictionaryFeatureProvider& inputs) {
    const auto start = Clock::now();
    // DoNotOptimize keeps the prediction's result, so the call is not dropped.
    // BM_SegmentationPerChunk discards the returned seconds.
    benchmark::DoNotOptimize(networks().segmentation->predictionFromFeatures(inputs));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SegmentationPerChunk(benchmark::State& state) {
    const MLDictionaryFeatureProvider inputs({{"audio", MLFeatureValue::featureValueWithMultiArray(chunk({1, 1, 160000}))}});
    // One untimed run first keeps first-call costs, including building the networks, out of the
    // timed loop.
    runSegmentation(inputs);
    for (auto _ : state) runSegmentation(inputs);
    reportPeakMemory(state);
}
// Wall time is reported, so work done on the pools' other threads counts toward each iteration.
BENCHMARK(BM_SegmentationPerChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmbeddingPerSpeaker(benchmark::State& state) {
    const MLDictionaryFeatureProvider inputs(
        {{"waveform", MLFeatureValue::featureValueWithMultiArray(chunk({3, 160000}))},
         {"mask", MLFeatureValue::featureValueWithMultiArray(masks(static_cast<int>(state.range(0))))}});
    // This warm-up run is untimed, as in the segmentation benchmark.
    networks().embedding->predictionFromFeatures(inputs);
    for (auto _ : state) benchmark::DoNotOptimize(networks().embedding->predictionFromFeatures(inputs));
    reportPeakMemory(state);
}
BENCHMARK(BM_EmbeddingPerSpeaker)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkWithSpeakers(benchmark::State& state) {
    const MLDictionaryFeatureProvider segmentationInputs(
        {{"audio", MLFeatureValue::featureValueWithMultiArray(chunk({1, 1, 160000}))}});
    const int speakers = static_cast<int>(state.range(0));
    const MLDictionaryFeatureProvider embeddingInputs(
        {{"waveform", MLFeatureValue::featureValueWithMultiArray(chunk({3, 160000}, speakers - 1))},
         {"mask", MLFeatureValue::featureValueWithMultiArray(masks(speakers))}});
    // Only the two predictions are timed. Loop overhead falls outside both sums.
    double seconds = 0, cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        networks().segmentation->predictionFromFeatures(segmentationInputs);
        networks().embedding->predictionFromFeatures(embeddingInputs);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpuSeconds += processCpuSeconds() - cpuStart;
    }
    // Each iteration covers 10 s of audio, so 100 iterations in 2 s of prediction time give 500.
    state.counters["rtfx"] = 10.0 * static_cast<double>(state.iterations()) / seconds;
    // For example, 8 s of CPU over 2 s of wall time means 4 cores were busy on average.
    state.counters["cpu_per_wall"] = cpuSeconds / seconds;
    reportPeakMemory(state);
}
BENCHMARK(BM_ChunkWithSpeakers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
