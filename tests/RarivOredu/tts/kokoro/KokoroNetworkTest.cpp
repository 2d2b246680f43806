#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/ml/MLModel.h"
#include "Platform/ml/TorchScriptRuntime.h"
#include "RarivOredu/checkpoint/CheckpointError.h"
#include "RarivOredu/checkpoint/TorchCheckpoint.h"
#include "RarivOredu/tts/kokoro/KokoroBundleWriter.h"
#include "RarivOredu/tts/kokoro/KokoroCheckpointImport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"

namespace rarivoredu {
namespace {

namespace fs = std::filesystem;
using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using Variant = ModelNames::TTS::Variant;

fs::path fixture(const std::string& name) {
    return fs::path(PARLOQUIN_SOURCE_DIR) / "tests" / "fixtures" / "tts" / "kokoro" / name;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> readFloats(const fs::path& path) {
    const std::string bytes = readText(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The tiny checkpoint (upstream layout, random weights) and what the upstream module code made
// of it: see tests/fixtures/tts/kokoro/README.md.
struct Reference {
    StateDict weights = KokoroCheckpointImport::readStateDict(TorchCheckpoint::open(fixture("kokoro-tiny.pth")));
    KokoroNetworkConfig config = KokoroNetworkConfig::fromJSON(readText(fixture("config.json")));
    nlohmann::json expected = nlohmann::json::parse(readText(fixture("expected.json")));
};

const Reference& reference() {
    static const Reference r;
    return r;
}

struct Synthesis {
    std::vector<float> audio;
    std::int64_t validSamples = 0;
    std::vector<int> durations;
};

Synthesis synthesize(const platform::MLModel& model, const std::vector<int>& ids, const std::vector<float>& refS,
                     const std::vector<float>& phases) {
    const auto& inputs = model.modelDescription().inputs;
    const std::int64_t tokens = inputs[0].multiArrayConstraint->shape[1];
    auto inputIds = MLMultiArray::create({1, tokens}, MLMultiArrayDataType::int32);
    auto mask = MLMultiArray::create({1, tokens}, MLMultiArrayDataType::int32);
    for (std::int64_t i = 0; i < tokens; ++i) {
        const bool spoken = i < static_cast<std::int64_t>(ids.size());
        inputIds->data<std::int32_t>()[i] = spoken ? ids[i] : 0;
        mask->data<std::int32_t>()[i] = spoken ? 1 : 0;
    }
    auto style = MLMultiArray::create({1, static_cast<std::int64_t>(refS.size())}, MLMultiArrayDataType::float32);
    std::copy(refS.begin(), refS.end(), style->data<float>());
    auto random = MLMultiArray::create({1, 9}, MLMultiArrayDataType::float32);
    std::copy(phases.begin(), phases.end(), random->data<float>());
    const auto out = model.predictionFromFeatures(MLDictionaryFeatureProvider({
        {"input_ids", MLFeatureValue::featureValueWithMultiArray(inputIds)},
        {"attention_mask", MLFeatureValue::featureValueWithMultiArray(mask)},
        {"ref_s", MLFeatureValue::featureValueWithMultiArray(style)},
        {"random_phases", MLFeatureValue::featureValueWithMultiArray(random)},
    }));
    Synthesis result;
    const auto audio = out->featureValueForName("audio")->multiArrayValue();
    result.audio.assign(audio->data<float>(), audio->data<float>() + audio->count());
    result.validSamples = out->featureValueForName("audio_length_samples")->multiArrayValue()->data<std::int32_t>()[0];
    const auto durations = out->featureValueForName("durations")->multiArrayValue();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(ids.size()); ++i) {
        result.durations.push_back(durations->data<std::int32_t>()[i]);
    }
    return result;
}

// How far `audio` is from `upstream` as a whole: the energy of their difference over the upstream
// audio's energy (0 for the same audio; about 2 for an unrelated signal of the same level), and
// the largest relative difference of level (RMS) between the two in any 100 ms.
struct AudioDistance {
    double errorEnergy = 0;
    double worstLevel = 0;
};

AudioDistance distance(const std::vector<float>& audio, const std::vector<float>& upstream) {
    constexpr std::size_t kWindow = 2400;
    AudioDistance d;
    double difference = 0, energy = 0;
    for (std::size_t start = 0; start < upstream.size(); start += kWindow) {
        double ours = 0, theirs = 0;
        for (std::size_t i = start; i < std::min(start + kWindow, upstream.size()); ++i) {
            const double delta = double(audio[i]) - double(upstream[i]);
            difference += delta * delta;
            ours += double(audio[i]) * audio[i];
            theirs += double(upstream[i]) * upstream[i];
        }
        energy += theirs;
        if (theirs > 0) d.worstLevel = std::max(d.worstLevel, std::fabs(std::sqrt(ours / theirs) - 1.0));
    }
    d.errorEnergy = energy > 0 ? difference / energy : 0;
    return d;
}

// The upstream audio was made by torch 1.13. The sine source integrates the predicted pitch over
// the utterance, and the decoder's random weights make it chaotic: a rounding step anywhere before
// it (another BLAS kernel, libtorch 2.6's kernels) moves single samples by up to about 1 while the
// audio stays the same signal. The durations are integers and must be the same; the audio must
// follow the upstream audio as a whole: its difference carried 0.10-0.13 of the upstream energy
// with OpenBLAS's Haswell kernels on Debian 12, 0.26-0.34 on Debian 13, 0 with the kernels the
// fixture was made with; each 100 ms kept its level within 9%.
TEST(KokoroNetworkTest, BothBundlesSpeakAsTheUpstreamModulesDoOnTheSameWeights) {
    const Reference& r = reference();
    const auto refS = r.expected["ref_s"].get<std::vector<float>>();
    const auto phases = r.expected["random_phases"].get<std::vector<float>>();
    testsupport::TemporaryDirectory folder;
    KokoroCheckpointImport::importFolder(fixture("kokoro-tiny.pth"), fixture("config.json"), folder / "kokoro");
    for (const Variant variant : ModelNames::TTS::allVariants) {
        const auto model = platform::MLModel::modelWithContentsOfURL(folder / "kokoro" / ModelNames::TTS::fileName(variant));
        const std::int64_t budget = variant == Variant::fiveSecond ? 120000 : 360000;
        for (const auto& [label, expected] : r.expected["cases"].items()) {
            SCOPED_TRACE(std::string(ModelNames::TTS::fileName(variant)) + " " + label);
            const auto ids = expected["ids"].get<std::vector<int>>();
            const Synthesis s = synthesize(*model, ids, refS, phases);
            EXPECT_EQ(s.durations, expected["durations"].get<std::vector<int>>());
            const std::vector<float> upstream = readFloats(fixture("audio_" + label + ".f32"));
            ASSERT_EQ(s.validSamples, static_cast<std::int64_t>(upstream.size()));
            ASSERT_EQ(static_cast<std::int64_t>(s.audio.size()), budget);
            const AudioDistance d = distance(s.audio, upstream);
            EXPECT_LT(d.errorEnergy, 0.5);
            EXPECT_LT(d.worstLevel, 0.2);
            for (std::size_t i = upstream.size(); i < s.audio.size(); ++i) ASSERT_EQ(s.audio[i], 0.0f) << i;
        }
    }
}

// The decoder runs in bf16 only where the runtime enables it, and RARIVOREDU_TORCH_BF16=0 brings
// back float32: there the audio is the float32 audio to the bit on any machine, and it follows the
// upstream audio as closely as before. Where bf16 is on, its audio differs from the float32 audio
// while it still follows the upstream audio and keeps its durations.
TEST(KokoroNetworkTest, TheDecoderRunsInBFloat16OnlyWhereTheRuntimeEnablesIt) {
    const Reference& r = reference();
    const auto refS = r.expected["ref_s"].get<std::vector<float>>();
    const auto phases = r.expected["random_phases"].get<std::vector<float>>();
    const auto& expected = r.expected["cases"].begin().value();
    const auto ids = expected["ids"].get<std::vector<int>>();
    const std::vector<float> upstream = readFloats(fixture("audio_" + r.expected["cases"].begin().key() + ".f32"));
    testsupport::TemporaryDirectory folder;
    KokoroCheckpointImport::importFolder(fixture("kokoro-tiny.pth"), fixture("config.json"), folder / "kokoro");
    const fs::path bundle = folder / "kokoro" / ModelNames::TTS::fileName(Variant::fiveSecond);

    const bool bfloat16 = platform::TorchScriptRuntime::shared().bfloat16Enabled();
    const Synthesis byDefault = synthesize(*platform::MLModel::modelWithContentsOfURL(bundle), ids, refS, phases);
    Synthesis float32;
    {
        testsupport::ScopedEnvironment environment;
        environment.set("RARIVOREDU_TORCH_BF16", "0");
        EXPECT_FALSE(platform::TorchScriptRuntime::shared().bfloat16Enabled());
        float32 = synthesize(*platform::MLModel::modelWithContentsOfURL(bundle), ids, refS, phases);
    }
    EXPECT_EQ(float32.durations, expected["durations"].get<std::vector<int>>());
    EXPECT_EQ(byDefault.durations, float32.durations);
    ASSERT_EQ(float32.validSamples, static_cast<std::int64_t>(upstream.size()));
    EXPECT_LT(distance(float32.audio, upstream).errorEnergy, 0.5);
    if (bfloat16) {
        EXPECT_NE(byDefault.audio, float32.audio);
        const AudioDistance d = distance(byDefault.audio, float32.audio);
        EXPECT_LT(d.errorEnergy, 0.01);
        EXPECT_LT(d.worstLevel, 0.05);
    } else {
        EXPECT_EQ(byDefault.audio, float32.audio);
    }
}

// More speech than the five-second budget holds is cut at the budget: the audio fills it, every
// sample a number, and the length says so. (Written from the weights as read: the weight-normed
// layers computed at every call.)
TEST(KokoroNetworkTest, SpeechLongerThanTheBudgetIsCutAtTheBudget) {
    const Reference& r = reference();
    testsupport::TemporaryDirectory folder;
    KokoroBundleWriter::write(folder / "five", Variant::fiveSecond, r.weights, r.config);
    const auto model = platform::MLModel::modelWithContentsOfURL(folder / "five");
    std::vector<int> ids(124, 0);
    for (std::size_t i = 1; i + 1 < ids.size(); ++i) ids[i] = 11 + static_cast<int>(i % 30);
    const Synthesis s = synthesize(*model, ids, r.expected["ref_s"].get<std::vector<float>>(),
                                   r.expected["random_phases"].get<std::vector<float>>());
    int frames = 0;
    for (const int d : s.durations) frames += d;
    ASSERT_GT(frames, 200);
    EXPECT_EQ(s.validSamples, 120000);
    ASSERT_EQ(s.audio.size(), 120000u);
    EXPECT_TRUE(std::all_of(s.audio.begin(), s.audio.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(*std::max_element(s.audio.begin(), s.audio.end()), 0.0f);
}

}  // namespace
}  // namespace rarivoredu
