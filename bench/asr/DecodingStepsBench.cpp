// The greedy decoder's two models at the real size, one step at a time: a JointDecision step (one
// encoder frame against one Decoder projection) and a Decoder step (one token through the
// prediction network), each as the decoder calls them, through MLModel with the arrays made once.
//   bench_asr_decoding_steps <folder written by bench_asr_generate_models> [steps]
// A dictation of 15 s takes about 190 frames: between 60 and 190 joint steps, and a Decoder step
// per token. Prints the median and the fastest step of each in microseconds, with the load average.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/ml/MLModel.h"
#include "RarivOredu/asr/AsrModelVersion.h"
#include "RarivOredu/asr/AsrModels.h"
#include "bench/LoadAverage.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace platform;

MLFeatureValue value(const MLMultiArrayPtr& array) { return MLFeatureValue::featureValueWithMultiArray(array); }

template <typename Step>
void report(const char* name, int steps, Step&& step) {
    for (int i = 0; i < 20; ++i) step(i);  // past the profiling executor's warm-up
    std::vector<double> micros;
    for (int i = 0; i < steps; ++i) {
        const auto start = Clock::now();
        step(i);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-8s %6d steps  median %8.1f us  fastest %8.1f us  load %.2f\n", name, steps,
                micros[micros.size() / 2], micros.front(), benchsupport::loadAverage());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <model set folder> [steps]\n", argv[0]);
        return 2;
    }
    const int steps = argc == 3 ? std::max(1, std::atoi(argv[2])) : 500;
    const auto folder = std::filesystem::path(argv[1]) / std::string(folderName(rarivoredu::AsrModelVersion::v3));
    const auto models = rarivoredu::AsrModels::load(folder);

    // Frames that change each step, as the decoder walks the encoder's output.
    auto encoderStep = MLMultiArray::create({1, 1024, 1}, MLMultiArrayDataType::float32);
    auto decoderStep = MLMultiArray::create({1, 640, 1}, MLMultiArrayDataType::float32);
    float* frame = encoderStep->data<float>();
    for (int i = 0; i < 640; ++i) decoderStep->data<float>()[i] = static_cast<float>((i % 13) - 6) * 0.05f;
    const MLDictionaryFeatureProvider jointInputs({{"encoder_step", value(encoderStep)}, {"decoder_step", value(decoderStep)}});
    report("joint", steps, [&](int step) {
        for (int i = 0; i < 1024; ++i) frame[i] = static_cast<float>(((i * 7 + step) % 17) - 8) * 0.1f;
        models.joint->predictionFromFeatures(jointInputs);
    });

    auto targets = MLMultiArray::create({1, 1}, MLMultiArrayDataType::int32);
    auto targetLength = MLMultiArray::create({1}, MLMultiArrayDataType::int32);
    auto h = MLMultiArray::create({2, 1, 640}, MLMultiArrayDataType::float32);
    auto c = MLMultiArray::create({2, 1, 640}, MLMultiArrayDataType::float32);
    targetLength->data<std::int32_t>()[0] = 1;
    const MLDictionaryFeatureProvider decoderInputs(
        {{"targets", value(targets)}, {"target_length", value(targetLength)}, {"h_in", value(h)}, {"c_in", value(c)}});
    MLPredictionOptions carried;
    carried.outputBackings = {{"h_out", h}, {"c_out", c}};
    report("decoder", steps, [&](int step) {
        targets->data<std::int32_t>()[0] = (step * 37) % 8192;
        models.decoder->predictionFromFeatures(decoderInputs, carried);
    });
    return 0;
}
