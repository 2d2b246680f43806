/*
 * Builds the TorchScript source and buffers of a speaker-embedding network from a checkpoint's
 * weights, and writes them out as a bundle. The constructor checks the stem weight and takes the
 * base channel width from it. It then emits a `resnet` method line by line, folding each
 * convolution's batch norm into a weight and bias buffer with `fold`, and counts the blocks of
 * each stage from the weights. Last it adds the pooling's linear layer and the filterbank buffers,
 * and appends the filterbank, pooling and forward methods that `moduleSource` writes.
 * `description` fixes the input and output shapes that `writeBundle` passes on with the module.
 */
#include "RarivOredu/diarization/wespeaker/WespeakerNetwork.h"

#include <cmath>

#include "RarivOredu/checkpoint/CheckpointError.h"
#include "RarivOredu/diarization/wespeaker/KaldiFilterbank.h"

namespace rarivoredu {

using platform::arrayFeature;
using platform::MLModelDescription;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLMultiArrayPtr;

namespace {

std::string num(std::int64_t value) { return std::to_string(value); }

// A convolution without bias followed by an inference batch norm, as one convolution with bias.
struct FoldedConvolution {
    // Laid out channels last (see channelsLastWeight), with one float32 value per weight element.
    MLMultiArrayPtr weight;
    // One value per output channel: the norm's shift less its mean times the folding scale.
    MLMultiArrayPtr bias;
};

// A weight [out, in, height, width] laid out channels last (memory format 2, as the signal is):
// stored so, the module's `contiguous(memory_format=2)` is the weight itself, which the
// convolutions find packed, rather than a copy made at every call.
MLMultiArrayPtr channelsLastWeight(const std::vector<std::int64_t>& shape) {
    // Only axes 1 to 3 are read, so `shape` must have four axes; `shape[0]` sets only the outer
    // size.
    const std::int64_t in = shape[1], height = shape[2], width = shape[3];
    const auto memory = MLMultiArray::create({shape[0], height, width, in}, MLMultiArrayDataType::float32);
    // Strides for the logical [out, in, height, width] view of the memory. For [32, 1, 3, 3] they
    // are {9, 1, 3, 1}, so element [o, i, h, x] lies at o·9 + h·3 + x + i.
    return MLMultiArray::wrap(memory->dataPointer(), shape, MLMultiArrayDataType::float32,
                              {height * width * in, 1, width * in, in}, {}, memory);
}

FoldedConvolution fold(const StateDict& w, const std::string& conv, const std::string& norm,
                       std::vector<std::int64_t> shape) {
    const std::int64_t out = shape[0];
    const auto weight = w.require(conv + ".weight", shape);
    const auto gamma = w.require(norm + ".weight", {out});
    const auto beta = w.require(norm + ".bias", {out});
    const auto mean = w.require(norm + ".running_mean", {out});
    const auto variance = w.require(norm + ".running_var", {out});
    FoldedConvolution folded{channelsLastWeight(shape), MLMultiArray::create({out}, MLMultiArrayDataType::float32)};
    // Elements per output channel (in·height·width): 288 for a {64, 32, 3, 3} weight.
    const std::int64_t per = weight->count() / out;
    for (std::int64_t o = 0; o < out; ++o) {
        const double scale = gamma->valueAtOffset(o) / std::sqrt(variance->valueAtOffset(o) + 1e-5);
        for (std::int64_t i = 0; i < per; ++i) {
            // Source and destination are both written and read at the same flat position o·per +
            // i.
            folded.weight->setValue(o * per + i, (*weight)[o * per + i] * scale);
        }
        folded.bias->setValueAtOffset(o, beta->valueAtOffset(o) - mean->valueAtOffset(o) * scale);
    }
    return folded;
}

}  // namespace

WespeakerNetwork::WespeakerNetwork(const StateDict& w) {
    const auto stem = w.shape("resnet.conv1.weight");
    // Only the stem's width may vary; it must take one input channel with a 3 × 3 kernel.
    if (stem.size() != 4 || stem[1] != 1 || stem[2] != 3 || stem[3] != 3) {
        throw CheckpointError::wrongShape("resnet.conv1.weight", {32, 1, 3, 3}, stem);
    }
    widths_.channels = static_cast<int>(stem[0]);
    std::string src = "def resnet(self, x: Tensor) -> Tensor:\n";
    // Adds one statement to the body of `resnet`, indented four spaces.
    auto line = [&src](const std::string& text) { src += "    " + text + "\n"; };
    // Registers the folded pair as buffers `<buffer>_w` and `<buffer>_b` and returns the weight
    // and bias arguments of a conv2d call.
    auto conv = [&](const std::string& buffer, const std::string& convName, const std::string& normName,
                    std::vector<std::int64_t> shape) {
        FoldedConvolution folded = fold(w, convName, normName, std::move(shape));
        module_.tensor(buffer + "_w", folded.weight);
        module_.tensor(buffer + "_b", folded.bias);
        return "self." + buffer + "_w.contiguous(memory_format=2), self." + buffer + "_b";
    };
    const std::int64_t c = widths_.channels;
    // Channels last (memory format 2): the convolutions then run without reordering their input.
    // The weights are stored so; bundles written before keep theirs row-major, copied at each call.
    line("x = x.contiguous(memory_format=2)");
    // The stem uses stride 1, padding 1, dilation 1 and groups 1, so it keeps both axes.
    line("x = torch.relu(torch.conv2d(x, " + conv("stem", "resnet.conv1", "resnet.bn1", {c, 1, 3, 3}) +
         ", [1, 1], [1, 1], [1, 1], 1))");
    // Input channels of the next convolution. After each block this is the block's `planes`.
    std::int64_t in = c;
    // Size of the frequency axis as the stages reduce it, starting from the filterbank's bin
    // count.
    int frequency = KaldiFilterbank::melBins;
    for (int stage = 1; stage <= 4; ++stage) {
        const std::string layer = "resnet.layer" + num(stage) + ".";
        const int count = w.countNumbered(layer, ".conv1.weight");
        // A stage with no blocks is reported as a missing block 0.
        if (count == 0) throw CheckpointError::missingTensor(layer + "0.conv1.weight");
        widths_.blocks.push_back(count);
        // With c = 32 the stages have 32, 64, 128 and 256 channels.
        const std::int64_t planes = c << (stage - 1);
        for (int block = 0; block < count; ++block) {
            const std::string name = layer + num(block);
            const std::string buffer = "l" + num(stage) + "b" + num(block);
            const int stride = (block == 0 && stage > 1) ? 2 : 1;
            const std::string s = "[" + num(stride) + ", " + num(stride) + "]";
            line("y = torch.relu(torch.conv2d(x, " + conv(buffer + "c1", name + ".conv1", name + ".bn1", {planes, in, 3, 3}) +
                 ", " + s + ", [1, 1], [1, 1], 1))");
            line("y = torch.conv2d(y, " + conv(buffer + "c2", name + ".conv2", name + ".bn2", {planes, planes, 3, 3}) +
                 ", [1, 1], [1, 1], [1, 1], 1)");
            // A 1 × 1 convolution on the shortcut is added only where the stride or the channel
            // count changes. Otherwise the block adds its input unchanged.
            if (stride != 1 || in != planes) {
                line("x = torch.conv2d(x, " +
                     conv(buffer + "sc", name + ".shortcut.0", name + ".shortcut.1", {planes, in, 1, 1}) + ", " + s +
                     ", [0, 0], [1, 1], 1)");
            }
            line("x = torch.relu(y + x)");
            in = planes;
        }
        // A stride-2 convolution with kernel 3 and padding 1 maps f to (f − 1) / 2 + 1. With 80
        // bins that gives 40, 20 and 10 after stages 2 to 4.
        if (stage > 1) frequency = (frequency - 1) / 2 + 1;
    }
    line("return x");

    // Mean and deviation for each channel × frequency row: 2 · 256 · 10 = 5120 in the 80-bin
    // example.
    widths_.pooledFeatures = static_cast<int>(2 * in * frequency);
    // The linear layer's input width must match the ResNet's pooled width exactly, or `require`
    // rejects it.
    module_.tensor("seg1_w", w.require("resnet.seg_1.weight", {embeddingSize, widths_.pooledFeatures}));
    module_.tensor("seg1_b", w.require("resnet.seg_1.bias", {embeddingSize}));
    module_.tensor("fbank_window", KaldiFilterbank::window());
    module_.tensor("fbank_mel", KaldiFilterbank::melBanks());
    module_.append(moduleSource(src));
}

// In `pool`, the mask is resized to the frame count by nearest neighbour. The variance is divided
// by v1 − v2 / v1; with all N weights equal to 1 that is N − 1. In `forward`, a row reuses an
// earlier row's frames when `torch.equal` finds its waveform equal to that row's. The frames are
// reshaped to [1, channels × frequency, time] so pooling runs over time.
std::string WespeakerNetwork::moduleSource(const std::string& resnetSource) const {
    std::string src = KaldiFilterbank::methodSource("fbank_window", "fbank_mel") + "\n" + resnetSource + "\n";
    src +=
        "def pool(self, x: Tensor, weights: Tensor) -> Tensor:\n"
        "    w = torch.upsample_nearest1d(weights.view(1, 1, -1), [x.size(2)], None).view(1, 1, -1)\n"
        "    v1 = torch.sum(w, [2]) + 1e-08\n"
        "    mean = torch.sum(x * w, [2]) / v1\n"
        "    dx2 = torch.square(x - mean.unsqueeze(2))\n"
        "    v2 = torch.sum(torch.square(w), [2])\n"
        "    variance = torch.sum(dx2 * w, [2]) / (v1 - v2 / v1 + 1e-08)\n"
        "    stats = torch.cat([mean, torch.sqrt(variance)], 1)\n"
        "    return torch.linear(stats, self.seg1_w, self.seg1_b)[0]\n"
        "\n"
        "def forward(self, waveform: Tensor, mask: Tensor) -> Dict[str, Tensor]:\n"
        "    embeddings: List[Tensor] = []\n"
        "    sources: List[int] = []\n"
        "    frames: List[Tensor] = []\n"
        "    for i in range(waveform.size(0)):\n"
        "        weights = mask[i]\n"
        "        if not bool(torch.any(weights != 0.0)):\n"
        "            embeddings.append(self.seg1_b)\n"
        "            continue\n"
        "        shared = -1\n"
        "        for k in range(len(sources)):\n"
        "            if shared < 0 and torch.equal(waveform[sources[k]], waveform[i]):\n"
        "                shared = k\n"
        "        if shared < 0:\n"
        "            features = self.fbank(waveform[i] * 32768.0)\n"
        "            features = features - torch.mean(features, [0], True)\n"
        "            x = self.resnet(features.t().unsqueeze(0).unsqueeze(0))\n"
        "            shared = len(frames)\n"
        "            sources.append(i)\n"
        "            frames.append(x.reshape(1, x.size(1) * x.size(2), x.size(3)))\n"
        "        embeddings.append(self.pool(frames[shared], weights))\n"
        "    return {\"embedding\": torch.stack(embeddings, 0)}\n";
    return src;
}

// The shapes are fixed: three rows of `chunkSamples` samples and of `maskFrames` mask values in,
// three embeddings out.
MLModelDescription WespeakerNetwork::description() {
    MLModelDescription d;
    d.inputs = {arrayFeature("waveform", {rows, chunkSamples}), arrayFeature("mask", {rows, maskFrames})};
    d.outputs = {arrayFeature("embedding", {rows, embeddingSize})};
    return d;
}

// The bundle is written with libtorch's wide thread pool preference.
void WespeakerNetwork::writeBundle(const std::filesystem::path& folder) const {
    ScriptModuleSource(module_).writeBundle(folder, description(), platform::ThreadingPreference::torchWide);
}

}  // namespace rarivoredu
