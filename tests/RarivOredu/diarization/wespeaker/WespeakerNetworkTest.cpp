/*
 * Checks the wespeaker embedding network that WespeakerNetwork builds from a state dict and writes
 * as a model bundle, against reference outputs stored as fixtures. One test runs the Kaldi
 * filterbank alone, inside a bundle made by hand around a TorchScript module. Two load the written
 * bundle through MLModel, feed a [3, 160000] waveform with a [3, 589] mask and read a [3, 256]
 * embedding. The last alters single tensors of the state dict and expects construction to fail
 * with a CheckpointError naming that tensor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/ml/MLModel.h"
#include "Platform/ml/MLModelBundle.h"
#include "Platform/ml/TorchScriptRuntime.h"
#include "RarivOredu/checkpoint/CheckpointError.h"
#include "RarivOredu/diarization/wespeaker/KaldiFilterbank.h"
#include "RarivOredu/diarization/wespeaker/WespeakerNetwork.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/diarization/NetworkFixtures.h"

namespace {

namespace fs = std::filesystem;
using platform::arrayFeature;
using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLMultiArrayPtr;
using rarivoredu::CheckpointError;
using rarivoredu::KaldiFilterbank;
using rarivoredu::StateDict;
using rarivoredu::WespeakerNetwork;
using testsupport::diarizationFixture;

// Wraps values in a new float32 array of the given shape; values must not outnumber the shape's
// elements, since copy writes all of them.
MLMultiArrayPtr arrayOf(const std::vector<float>& values, MLMultiArray::Shape shape) {
    auto array = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), array->data<float>());
    return array;
}

TEST(WespeakerNetworkTest, TheFilterbankGivesKaldisLogMelEnergies) {
    testsupport::TemporaryDirectory dir;
    // The description declares one input, wave, of 160000 samples (10 s at 16 kHz) and one output,
    // fbank, of 998 × 80; model.pt supplies the code behind them.
    const fs::path folder = dir.path() / "Fbank.mlmodelc";
    platform::MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("wave", {160000})};
    bundle.description.outputs = {arrayFeature("fbank", {998, 80})};
    bundle.write(folder);
    // The filterbank method reads its window and mel matrices from module attributes named window
    // and mel, and forward returns its result under the declared output name.
    platform::TorchScriptRuntime::shared().saveScriptModule(
        folder / "model.pt",
        KaldiFilterbank::methodSource("window", "mel") +
            "\ndef forward(self, wave: Tensor) -> Dict[str, Tensor]:\n    return {\"fbank\": self.fbank(wave)}\n",
        {{"window", KaldiFilterbank::window()}, {"mel", KaldiFilterbank::melBanks()}});
    auto samples = testsupport::readWavSamples(diarizationFixture("chunk.wav"));
    // Samples read as floats are scaled by 32768 to the 16-bit integer range before the
    // filterbank.
    for (auto& s : samples) s *= 32768.0f;
    const auto out = MLModel::modelWithContentsOfURL(folder)->predictionFromFeatures(MLDictionaryFeatureProvider(
        {{"wave", MLFeatureValue::featureValueWithMultiArray(arrayOf(samples, {160000}))}}));
    const auto fbank = out->featureValueForName("fbank")->multiArrayValue();
    // The frame count is checked against frameCount, with 80 mel bands per frame, and values must
    // match the reference to 1e-3.
    ASSERT_EQ(fbank->shape(), (MLMultiArray::Shape{KaldiFilterbank::frameCount(160000), 80}));
    EXPECT_LT(testsupport::largestDifference(*fbank, testsupport::readFloats(diarizationFixture("fbank.f32"))), 1e-3f);
}

// Three rows: a chunk with a hard mask, another with soft weights, and silence with no mask (the
// bias alone, without running the network).
TEST(WespeakerNetworkTest, TheBundleEmbedsEachRowAsTheReferenceNetworkDoes) {
    // The fixture network is narrow: 8 channels, 3, 4, 6 and 3 blocks per stage, and 1280 pooled
    // features.
    const WespeakerNetwork network(StateDict::open(diarizationFixture("embedding.bin")));
    EXPECT_EQ(network.widths().channels, 8);
    EXPECT_EQ(network.widths().blocks, (std::vector<int>{3, 4, 6, 3}));
    EXPECT_EQ(network.widths().pooledFeatures, 1280);

    testsupport::TemporaryDirectory dir;
    const fs::path folder = dir.path() / "wespeaker_v2.mlmodelc";
    network.writeBundle(folder);
    const auto model = MLModel::modelWithContentsOfURL(folder);

    const auto samples = testsupport::readWavSamples(diarizationFixture("chunk.wav"));
    // Row 0 holds the chunk, row 1 the chunk reversed, and row 2 stays silent.
    std::vector<float> rows(3 * 160000, 0.0f);
    std::copy(samples.begin(), samples.end(), rows.begin());
    std::reverse_copy(samples.begin(), samples.end(), rows.begin() + 160000);
    const auto out = model->predictionFromFeatures(MLDictionaryFeatureProvider(
        {{"waveform", MLFeatureValue::featureValueWithMultiArray(arrayOf(rows, {3, 160000}))},
         {"mask", MLFeatureValue::featureValueWithMultiArray(
                      arrayOf(testsupport::readFloats(diarizationFixture("mask.f32")), {3, 589}))}}));
    const auto embedding = out->featureValueForName("embedding")->multiArrayValue();
    ASSERT_EQ(embedding->shape(), (MLMultiArray::Shape{3, 256}));
    // The embeddings must match the reference to 1e-4 per value.
    EXPECT_LT(testsupport::largestDifference(*embedding, testsupport::readFloats(diarizationFixture("embedding.f32"))),
              1e-4f);
}

// The speakers of one chunk share the network's pass: each row of the same chunk gets, to the
// bit, the embedding it gets alone in a run.
TEST(WespeakerNetworkTest, RowsOfOneChunkEmbedAsEachRowAlone) {
    testsupport::TemporaryDirectory dir;
    const fs::path folder = dir.path() / "wespeaker_v2.mlmodelc";
    WespeakerNetwork(StateDict::open(diarizationFixture("embedding.bin"))).writeBundle(folder);
    const auto model = MLModel::modelWithContentsOfURL(folder);

    const auto samples = testsupport::readWavSamples(diarizationFixture("chunk.wav"));
    // The fixture masks hold 3 rows of 589 frames; row 0 is copied backwards over row 2 to make a
    // third speaker with its own mask.
    auto masks = testsupport::readFloats(diarizationFixture("mask.f32"));
    std::reverse_copy(masks.begin(), masks.begin() + 589, masks.begin() + 2 * 589);  // a third speaker
    auto embed = [&](const std::vector<float>& waveform, const std::vector<float>& mask) {
        const auto out = model->predictionFromFeatures(MLDictionaryFeatureProvider(
            {{"waveform", MLFeatureValue::featureValueWithMultiArray(arrayOf(waveform, {3, 160000}))},
             {"mask", MLFeatureValue::featureValueWithMultiArray(arrayOf(mask, {3, 589}))}}));
        const auto embedding = out->featureValueForName("embedding")->multiArrayValue();
        return std::vector<float>(embedding->data<float>(), embedding->data<float>() + embedding->count());
    };
    std::vector<float> chunkInEveryRow;
    // Together: the same chunk in all three rows, each row with its own mask.
    for (int row = 0; row < 3; ++row) chunkInEveryRow.insert(chunkInEveryRow.end(), samples.begin(), samples.end());
    const auto together = embed(chunkInEveryRow, masks);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Alone: only this row's waveform and mask are set and the other rows are zeros; its 256
        // values must equal those from the shared pass exactly, with no tolerance.
        std::vector<float> waveform(3 * 160000, 0.0f), mask(3 * 589, 0.0f);
        std::copy(samples.begin(), samples.end(), waveform.begin() + row * 160000);
        std::copy(masks.begin() + row * 589, masks.begin() + (row + 1) * 589, mask.begin() + row * 589);
        const auto alone = embed(waveform, mask);
        EXPECT_EQ(std::vector<float>(together.begin() + row * 256, together.begin() + (row + 1) * 256),
                  std::vector<float>(alone.begin() + row * 256, alone.begin() + (row + 1) * 256));
    }
}

TEST(WespeakerNetworkTest, WeightsOfAnotherShapeOrWithoutALayerAreRefusedByName) {
    // Each case copies the fixture's tensors, changes one, and must fail at construction with the
    // kind and subject the case names.
    const auto original = testsupport::stateDict(diarizationFixture("embedding.bin"));
    using Weights = std::map<std::string, MLMultiArrayPtr>;
    auto reshaped = [](Weights& w, const std::string& name, MLMultiArray::Shape shape) {
        w[name] = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
    };
    struct Case {
        const char* what;
        std::function<void(Weights&)> change;
        CheckpointError::Kind kind;
        std::string name;
    };
    // The changes: a final layer 192 wide instead of 256, a batch norm without running variance, a
    // missing shortcut where a stage narrows, 5 × 5 kernels in the last stage, a stem taking 2
    // input channels, and no stem at all.
    const std::vector<Case> cases = {
        {"a 192-value embedding", [&](Weights& w) { reshaped(w, "resnet.seg_1.weight", {192, 1280}); },
         CheckpointError::Kind::wrongShape, "resnet.seg_1.weight"},
        {"no running variance", [](Weights& w) { w.erase("resnet.layer3.2.bn1.running_var"); },
         CheckpointError::Kind::missingTensor, "resnet.layer3.2.bn1.running_var"},
        {"no shortcut where the stage narrows", [](Weights& w) { w.erase("resnet.layer2.0.shortcut.0.weight"); },
         CheckpointError::Kind::missingTensor, "resnet.layer2.0.shortcut.0.weight"},
        {"a block of other widths", [&](Weights& w) { reshaped(w, "resnet.layer4.1.conv2.weight", {64, 64, 5, 5}); },
         CheckpointError::Kind::wrongShape, "resnet.layer4.1.conv2.weight"},
        {"a stem for stereo", [&](Weights& w) { reshaped(w, "resnet.conv1.weight", {8, 2, 3, 3}); },
         CheckpointError::Kind::wrongShape, "resnet.conv1.weight"},
        {"a segmentation network", [](Weights& w) { w.erase("resnet.conv1.weight"); },
         CheckpointError::Kind::missingTensor, "resnet.conv1.weight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Weights weights = original;
        c.change(weights);
        try {
            // Construction checks the weights, so reaching the next line means they were accepted.
            WespeakerNetwork network{StateDict(weights)};
            ADD_FAILURE() << "accepted";
        } catch (const CheckpointError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.subject(), c.name) << error.what();
        }
    }
}

}  // namespace
