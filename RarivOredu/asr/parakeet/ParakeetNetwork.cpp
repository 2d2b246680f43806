/*
 * Builds TorchScript modules for the four parts of a transducer speech recogniser: preprocessor,
 * encoder, prediction network and joint network. tensors() gives the name and shape of every
 * weight a module reads from the state dict, and description() gives each bundle's named inputs
 * and outputs. write() picks the threading, has one of the write* functions generate forward's
 * source line by line in a ScriptModuleSource, stores the weights as attributes and saves the
 * module, then writes the bundle. Several write* functions index tensors() by position, so its
 * order and the generated source must change together.
 */
#include "RarivOredu/asr/parakeet/ParakeetNetwork.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/ml/MLModelBundle.h"
#include "Platform/ml/MultiArrayCopy.h"
#include "RarivOredu/asr/TdtModelShape.h"
#include "RarivOredu/network/ScriptModuleSource.h"

namespace rarivoredu {
namespace fs = std::filesystem;
using platform::arrayFeature;
using platform::MLModelBundle;
using platform::MLModelDescription;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLMultiArrayPtr;
using platform::ThreadingPreference;

namespace {

constexpr auto f32 = MLMultiArrayDataType::float32;
constexpr auto i32 = MLMultiArrayDataType::int32;

std::string str(std::int64_t value) { return std::to_string(value); }

// Returns the same array when it is already contiguous, otherwise a contiguous copy of the same
// shape and type, so callers can index its data linearly.
MLMultiArrayPtr contiguous(const MLMultiArrayPtr& array) {
    if (array->isContiguous()) return array;
    auto copy = MLMultiArray::create(array->shape(), array->dataType());
    platform::copyMultiArray(*array, *copy);
    return copy;
}

// The same float32 numbers under another shape of the same count.
MLMultiArrayPtr reshaped(const MLMultiArrayPtr& array, const MLMultiArray::Shape& shape) {
    // No copy is made: the new array views the source's memory and keeps the source alive as its
    // owner; the shape must hold the same count of elements.
    const MLMultiArrayPtr source = contiguous(array);
    return MLMultiArray::wrap(source->dataPointer(), shape, source->dataType(), MLMultiArray::contiguousStrides(shape),
                              {}, source);
}

// Float32 matrices [out_i, in] stacked row-wise into one [Σ out_i, in], each multiplied by its factor.
MLMultiArrayPtr stackedRows(const std::vector<std::pair<MLMultiArrayPtr, float>>& parts) {
    // Needs at least one part; the column count comes from the first part. Rows are written in
    // part order, so part i starts at the sum of the earlier parts' rows: three [D, D] matrices
    // give [3D, D], with the second starting at row D.
    std::int64_t rows = 0;
    const std::int64_t columns = parts.front().first->shape()[1];
    for (const auto& part : parts) rows += part.first->shape()[0];
    auto stacked = MLMultiArray::create({rows, columns}, f32);
    float* out = stacked->data<float>();
    for (const auto& [matrix, factor] : parts) {
        const auto source = contiguous(matrix);
        const float* in = source->data<float>();
        for (std::int64_t i = 0; i < source->count(); ++i) *out++ = in[i] * factor;
    }
    return stacked;
}

// A float32 array times a factor.
MLMultiArrayPtr scaled(const MLMultiArrayPtr& array, float factor) { return stackedRows({{array, factor}}); }

std::string layerPrefix(int layer) { return "encoder.layers." + std::to_string(layer) + "."; }
const std::string kPreEncode = "encoder.pre_encode.";
const std::string kLstm = "decoder.prediction.dec_rnn.lstm.";

// Batch norm in evaluation mode after a bias-free depthwise convolution, folded into it:
// s = γ / √(var + ε), w' = w·s, b' = β − mean·s.
std::pair<MLMultiArrayPtr, MLMultiArrayPtr> foldBatchNorm(const MLMultiArrayPtr& weight, const MLMultiArrayPtr& gamma,
                                                          const MLMultiArrayPtr& beta, const MLMultiArrayPtr& mean,
                                                          const MLMultiArrayPtr& variance) {
    // Every input is made contiguous first because the loops index raw data. With the weight [D,
    // 1, K], kernel is K. Example: γ = 2, var + ε = 1, β = 1, mean = 0.5 give a scale of 2,
    // weights doubled and a bias of 1 − 0.5·2 = 0. The scale is computed in double and each result
    // narrowed to float.
    const auto w = contiguous(weight), g = contiguous(gamma), b = contiguous(beta), m = contiguous(mean),
               v = contiguous(variance);
    const std::int64_t channels = w->shape()[0];
    const std::int64_t kernel = w->count() / channels;
    auto folded = MLMultiArray::create(w->shape(), f32);
    auto bias = MLMultiArray::create({channels}, f32);
    for (std::int64_t c = 0; c < channels; ++c) {
        const double scale = g->data<float>()[c] / std::sqrt(static_cast<double>(v->data<float>()[c]) + 1e-5);
        for (std::int64_t k = 0; k < kernel; ++k) {
            folded->data<float>()[c * kernel + k] = static_cast<float>(w->data<float>()[c * kernel + k] * scale);
        }
        bias->data<float>()[c] = static_cast<float>(b->data<float>()[c] - m->data<float>()[c] * scale);
    }
    return {folded, bias};
}

}  // namespace

// The configuration is validated once here; the members below read config_ without checking it
// again.
ParakeetNetwork::ParakeetNetwork(ParakeetConfig config) : config_(std::move(config)) { config_.validate(); }

// Each module is written to its own bundle folder under one of these names.
std::string ParakeetNetwork::bundleName(Module module) {
    switch (module) {
        case Module::preprocessor: return "Preprocessor.mlmodelc";
        case Module::encoder: return "Encoder.mlmodelc";
        case Module::decoder: return "Decoder.mlmodelc";
        case Module::joint: return "JointDecision.mlmodelc";
    }
    return {};
}

// Order matters: writePreprocessor, writeDecoder and writeJoint read these specs by index, and the
// encoder looks its names up here, so a tensor it reads must be listed.
std::vector<ParakeetNetwork::TensorSpec> ParakeetNetwork::tensors(Module module) const {
    const ParakeetConfig& c = config_;
    const std::int64_t D = c.modelWidth, F = c.feedForwardWidth, C = c.subsamplingChannels, H = c.predictionWidth,
                       J = c.jointWidth, K = c.convolutionKernel;
    std::vector<TensorSpec> specs;
    auto add = [&specs](std::string name, Shape shape) { specs.push_back({std::move(name), std::move(shape)}); };
    switch (module) {
        case Module::preprocessor:
            add("preprocessor.featurizer.window", {ParakeetConfig::windowLength});
            // The filterbank [1, mels, fft/2 + 1] multiplies the power spectrum's one-sided bins,
            // giving [1, mels, frames].
            add("preprocessor.featurizer.fb", {1, ParakeetConfig::melBins, ParakeetConfig::fftSize / 2 + 1});
            break;
        case Module::encoder: {
            add(kPreEncode + "conv.0.weight", {C, 1, 3, 3});
            add(kPreEncode + "conv.0.bias", {C});
            // conv.2 and conv.5 have one input channel per group (depthwise, as the encoder's
            // groups argument makes them); conv.3 and conv.6 are 1×1 over all C channels.
            for (const char* dw : {"2", "5"}) {
                add(kPreEncode + "conv." + dw + ".weight", {C, 1, 3, 3});
                add(kPreEncode + "conv." + dw + ".bias", {C});
            }
            for (const char* pw : {"3", "6"}) {
                add(kPreEncode + "conv." + pw + ".weight", {C, C, 1, 1});
                add(kPreEncode + "conv." + pw + ".bias", {C});
            }
            // Its input width is the C channels times the frequency rows left after subsampling,
            // flattened channel-major by the encoder.
            add(kPreEncode + "out.weight", {D, C * (ParakeetConfig::melBins / ParakeetConfig::subsamplingFactor)});
            add(kPreEncode + "out.bias", {D});
            for (int i = 0; i < c.layers; ++i) {
                const std::string p = layerPrefix(i);
                for (const char* norm : {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2",
                                         "norm_out"}) {
                    add(p + norm + ".weight", {D});
                    add(p + norm + ".bias", {D});
                }
                for (const char* ff : {"feed_forward1", "feed_forward2"}) {
                    add(p + ff + ".linear1.weight", {F, D});
                    add(p + ff + ".linear2.weight", {D, F});
                }
                add(p + "self_attn.pos_bias_u", {c.heads, c.headWidth()});
                add(p + "self_attn.pos_bias_v", {c.heads, c.headWidth()});
                for (const char* linear : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"}) {
                    add(p + "self_attn." + linear + ".weight", {D, D});
                }
                // Twice the model width because the encoder's glu halves the last dimension back
                // to D.
                add(p + "conv.pointwise_conv1.weight", {2 * D, D, 1});
                add(p + "conv.depthwise_conv.weight", {D, 1, K});
                // Only these four batch-norm tensors are read; num_batches_tracked is added by
                // allTensors alone.
                for (const char* bn : {"weight", "bias", "running_mean", "running_var"}) {
                    add(p + "conv.batch_norm." + bn, {D});
                }
                add(p + "conv.pointwise_conv2.weight", {D, D, 1});
            }
            break;
        }
        case Module::decoder:
            add("decoder.prediction.embed.weight", {c.tokenCount(), H});
            // Per layer the order weight_ih, weight_hh, bias_ih, bias_hh is the flat parameter
            // order torch.lstm expects with biases; weight_ih is [4H, H] because the embedding and
            // every layer's output are H wide.
            for (int l = 0; l < ParakeetConfig::predictionLayers; ++l) {
                const std::string n = "_l" + std::to_string(l);
                add(kLstm + "weight_ih" + n, {4 * H, H});
                add(kLstm + "weight_hh" + n, {4 * H, H});
                add(kLstm + "bias_ih" + n, {4 * H});
                add(kLstm + "bias_hh" + n, {4 * H});
            }
            break;
        case Module::joint:
            add("joint.enc.weight", {J, D});
            add("joint.enc.bias", {J});
            add("joint.pred.weight", {J, H});
            add("joint.pred.bias", {J});
            // writeJoint reads the first tokenCount() outputs as token scores and the next
            // durations.size() as duration scores.
            add("joint.joint_net.2.weight", {c.jointOutputs(), J});
            add("joint.joint_net.2.bias", {c.jointOutputs()});
            break;
    }
    return specs;
}

// Every module's specs in the order of modules, plus one num_batches_tracked entry per layer with
// its third field set, which no write* function reads.
std::vector<ParakeetNetwork::TensorSpec> ParakeetNetwork::allTensors() const {
    std::vector<TensorSpec> specs;
    for (const Module module : modules) {
        for (auto& spec : tensors(module)) specs.push_back(std::move(spec));
    }
    for (int i = 0; i < config_.layers; ++i) {
        specs.push_back({layerPrefix(i) + "conv.batch_norm.num_batches_tracked", {}, true});
    }
    return specs;
}

// The engine binds inputs to forward's arguments by these names and rejects an argument the
// description lacks, and dictionary outputs are keyed by name, so each name must match the
// generated source.
MLModelDescription ParakeetNetwork::description(Module module, const Options& options) const {
    const std::int64_t D = config_.modelWidth, H = config_.predictionWidth;
    const std::int64_t layers = ParakeetConfig::predictionLayers, mels = ParakeetConfig::melBins;
    switch (module) {
        case Module::preprocessor:
            return {{arrayFeature("audio_signal", {}, f32, {{1, 1}, {1, -1}}), arrayFeature("audio_length", {1}, i32)},
                    {arrayFeature("mel", {}, f32), arrayFeature("mel_length", {1}, i32)},
                    {}};
        case Module::encoder:
            return {{arrayFeature("mel", {}, f32, {{1, 1}, {mels, mels}, {1, -1}}),
                     arrayFeature("mel_length", {1}, i32)},
                    {arrayFeature("encoder", {}, f32), arrayFeature("encoder_length", {1}, i32)},
                    {}};
        // State goes in and out in the same [layers, 1, H] shape, so h_out and c_out can be fed
        // back as the next step's h_in and c_in.
        case Module::decoder:
            return {{arrayFeature("targets", {1, 1}, i32), arrayFeature("target_length", {1}, i32),
                     arrayFeature("h_in", {layers, 1, H}, f32), arrayFeature("c_in", {layers, 1, H}, f32)},
                    {arrayFeature("decoder", {}, f32), arrayFeature("h_out", {layers, 1, H}, f32),
                     arrayFeature("c_out", {layers, 1, H}, f32)},
                    {}};
        case Module::joint: {
            MLModelDescription d{{arrayFeature("encoder_step", {1, D, 1}, f32),
                                  arrayFeature("decoder_step", {1, H, 1}, f32)},
                                 {arrayFeature("token_id", {1, 1, 1}, i32), arrayFeature("token_prob", {1, 1, 1}, f32),
                                  arrayFeature("duration", {1, 1, 1}, i32)},
                                 {}};
            // writeJoint is given the same flag, so the returned dictionary and the declared
            // outputs agree.
            if (options.jointLogits) d.outputs.push_back(arrayFeature("logits", {1, config_.jointOutputs()}, f32));
            // The recogniser takes the blank from here: it follows the vocabulary's pieces.
            d.metadata[TdtModelShape::blankIdKey] = std::to_string(config_.blankId());
            return d;
        }
    }
    return {};
}

void ParakeetNetwork::write(Module module, const fs::path& bundleFolder, const StateDict& weights,
                            const Options& options) const {
    // The int8 option applies only to the encoder; the other modules always keep float32 linear
    // weights.
    const bool int8 = module == Module::encoder && options.int8Encoder;
    MLModelBundle bundle;
    bundle.description = description(module, options);
    bundle.engine = MLModelBundle::Engine::torchScript;
    // An explicit threading option wins; otherwise the int8 encoder gets torchWide and every other
    // module blasWide.
    bundle.threading = options.threading.value_or(int8 ? ThreadingPreference::torchWide : ThreadingPreference::blasWide);
    fs::create_directories(bundleFolder);
    // The module file has the same name in every bundle; only the folder tells the modules apart.
    const fs::path file = bundleFolder / MLModelBundle::torchScriptFileName;
    switch (module) {
        case Module::preprocessor: writePreprocessor(file, weights); break;
        case Module::encoder: writeEncoder(file, weights, int8); break;
        case Module::decoder: writeDecoder(file, weights); break;
        case Module::joint: writeJoint(file, weights, options.jointLogits); break;
    }
    bundle.write(bundleFolder);
}

void ParakeetNetwork::writePreprocessor(const fs::path& file, const StateDict& weights) const {
    const auto specs = tensors(Module::preprocessor);
    ScriptModuleSource m("def forward(self, audio_signal: Tensor, audio_length: Tensor) -> Dict[str, Tensor]:");
    // specs[0] and specs[1] are the window and the filterbank, in the order tensors() lists them;
    // m.tensor returns the name the source uses for the stored tensor.
    const std::string window = m.tensor("window", weights.require(specs[0].name, specs[0].shape));
    const std::string bank = m.tensor("filterbank", weights.require(specs[1].name, specs[1].shape));
    const int hop = ParakeetConfig::hopLength, fft = ParakeetConfig::fftSize;
    m.line("x = audio_signal.float()");
    m.line("n = x.size(1)");
    m.line("length = audio_length.long()");
    // Pre-emphasis, then nothing of the samples from the length on.
    m.line("x = torch.cat([x.narrow(1, 0, 1), x.narrow(1, 1, n - 1) - 0.97 * x.narrow(1, 0, n - 1)], 1)");
    // The mask comes after pre-emphasis, so the first sample past the length is zeroed too instead
    // of holding −0.97 times the last valid sample.
    m.line("x = x * (torch.arange(n).unsqueeze(0) < length.unsqueeze(1)).float()");
    // Centred frames with zeros beyond both ends; the window centred in the transform's length.
    m.line("x = torch.constant_pad_nd(x, [" + str(fft / 2) + ", " + str(fft / 2) + "], 0.0)");
    // The stft arguments after the window are normalized = False, onesided = True and
    // return_complex = True; centring comes from the padding above, so with a hop of 160, 16000
    // samples give 101 frames, of which mel_length counts 100.
    m.line("spectrum = torch.view_as_real(torch.stft(x, " + str(fft) + ", " + str(hop) + ", " +
           str(ParakeetConfig::windowLength) + ", " + window + ", False, True, True))");
    // view_as_real splits each bin into real and imaginary parts, so this sum is the squared
    // magnitude.
    m.line("power = spectrum.pow(2.0).sum(-1)");
    // The small constant keeps the log finite for bins with no energy.
    m.line("mel = torch.log(torch.matmul(" + bank + ", power) + 5.960464477539063e-08)");
    m.line("mel_length = torch.div(length, " + str(hop) + ", rounding_mode='floor')");
    // Per-bin normalisation over the valid frames: unbiased deviation (0 for one frame) + 1e-5.
    m.line("keep = (torch.arange(mel.size(2)).unsqueeze(0) < mel_length.unsqueeze(1)).unsqueeze(1).float()");
    m.line("count = keep.sum(2, keepdim=True)");
    // clamp_min keeps a row with no valid frames from dividing by zero. Example: valid values 1
    // and 3 give mean 2 and spread √((1 + 1) / 1) = √2.
    m.line("mean = (mel * keep).sum(2, keepdim=True) / count.clamp_min(1.0)");
    m.line("spread = ((((mel - mean) * keep) ** 2).sum(2, keepdim=True) / (count - 1.0).clamp_min(1.0)).sqrt()");
    // Multiplying by keep leaves every frame from mel_length on at zero.
    m.line("return {'mel': (mel - mean) / (spread + 1e-05) * keep, 'mel_length': mel_length.int()}");
    std::move(m).save(file);
}

void ParakeetNetwork::writeEncoder(const fs::path& file, const StateDict& weights, bool int8) const {
    const ParakeetConfig& c = config_;
    const std::string D = str(c.modelWidth), H = str(c.heads), Dh = str(c.headWidth()),
                      C = str(c.subsamplingChannels);
    const auto specs = tensors(Module::encoder);
    // A tensor of the encoder by name, in the shape the configuration gives it.
    auto w = [&](const std::string& name) {
        for (const auto& spec : specs) {
            if (spec.name == name) return weights.require(spec.name, spec.shape);
        }
        throw std::logic_error("The encoder reads no tensor " + name);
    };

    ScriptModuleSource m("def forward(self, mel: Tensor, mel_length: Tensor) -> Dict[str, Tensor]:");
    // Subsampling over [1, 1, T, 128]: conv, ReLU, depthwise, pointwise, ReLU, depthwise,
    // pointwise, ReLU. Rows from the current length on are zeroed before every convolution that
    // reaches across rows, and at the end; each stride-2 layer gives len = (len - 1) // 2 + 1.
    m.line("x = mel.float().transpose(1, 2).unsqueeze(1)");
    m.line("length = mel_length.long()");
    // A window of whole frames stays whole at every stride-2 step ((n - 1) // 2 + 1 on both
    // sides), so its masks are skipped: they would multiply every value by one.
    m.line("padded_input = bool((length < x.size(2)).any())");
    // The row index is compared with the length, so rows from the length on become zero; the view
    // fixes the batch at one.
    const std::string maskRows = "x = x * (torch.arange(x.size(2)).unsqueeze(1) < length).float().view(1, 1, -1, 1)";
    m.line("if padded_input:");
    m.line(maskRows, 1);
    const std::string conv0 = m.tensor("pre_conv0_w", w(kPreEncode + "conv.0.weight"));
    const std::string conv0b = m.tensor("pre_conv0_b", w(kPreEncode + "conv.0.bias"));
    // Stride 2, padding 1, dilation 1, one group. Example: 101 frames become 51, then 26, then 13
    // over the three stride-2 layers.
    m.line("x = torch.relu(torch.conv2d(x, " + conv0 + ", " + conv0b + ", [2, 2], [1, 1], [1, 1], 1))");
    m.line("length = torch.div(length - 1, 2, rounding_mode='floor') + 1");
    // Depthwise convolutions conv.2 and conv.5, each followed by the pointwise conv.3 and conv.6.
    const char* const depthwise[2] = {"conv.2.", "conv.5."};
    const char* const pointwise[2] = {"conv.3.", "conv.6."};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string dw = kPreEncode + depthwise[i], pw = kPreEncode + pointwise[i];
        m.line("if padded_input:");
        m.line(maskRows, 1);
        m.line("x = torch.conv2d(x, " + m.tensor("pre_dw" + n + "_w", w(dw + "weight")) + ", " +
               m.tensor("pre_dw" + n + "_b", w(dw + "bias")) + ", [2, 2], [1, 1], [1, 1], " + C + ")");
        m.line("length = torch.div(length - 1, 2, rounding_mode='floor') + 1");
        // The pointwise convolution as a linear layer over the channels.
        const auto weight = reshaped(w(pw + "weight"), {c.subsamplingChannels, c.subsamplingChannels});
        m.line("x = torch.relu(" + m.linear("pre_pw" + n, "x.permute(0, 2, 3, 1)", weight, w(pw + "bias"), int8) +
               ").permute(0, 3, 1, 2)");
    }
    m.line("if padded_input:");
    m.line(maskRows, 1);
    const int rows = ParakeetConfig::melBins / ParakeetConfig::subsamplingFactor;
    m.line("T = x.size(2)");
    // Rows [1, T, C, rows] flatten channel-major, feature c·rows + r, which is the column order of
    // pre_encode.out.weight.
    m.line("x = x.transpose(1, 2).reshape(1, T, " + str(static_cast<std::int64_t>(c.subsamplingChannels) * rows) + ")");
    m.line("x = " + m.linear("pre_out", "x", w(kPreEncode + "out.weight"), w(kPreEncode + "out.bias"), int8));

    // Masks and the encodings of the relative positions T - 1 … -(T - 1).
    m.line("frames = torch.arange(T).unsqueeze(0)");
    m.line("keep = (frames < length.unsqueeze(1)).unsqueeze(2).float()");
    m.line("padded = (frames >= length.unsqueeze(1))");
    // pad is true where the query frame or the key frame is padding.
    m.line("pad = torch.logical_or(padded.view(1, 1, T, 1), padded.view(1, 1, 1, T))");
    // The attention's masks as a sum and a product, made once: masked_fill ran on one core, twice
    // per layer. A padded score becomes s - 10000 instead of -10000; its exponent is 0 either way,
    // and a row of padding is zeroed after the softmax either way, so the weights are the same.
    m.line("pad_scores = torch.zeros(1, 1, T, T).masked_fill(pad, -10000.0)");
    m.line("keep_scores = torch.logical_not(pad).float()");
    // inv[i] = 10000^(−2i/D); with D = 4 the two entries are 1 and 0.01.
    auto inverse = MLMultiArray::create({1, c.modelWidth / 2}, f32);
    for (int i = 0; i < c.modelWidth / 2; ++i) {
        inverse->data<float>()[i] = std::exp(static_cast<float>(2 * i) * static_cast<float>(-std::log(10000.0) / c.modelWidth));
    }
    // Positions run from T − 1 down to −(T − 1), 2T − 1 rows; with T = 3 they are 2, 1, 0, −1, −2.
    m.line("angles = torch.arange(T - 1, -T, -1).float().unsqueeze(1) * " + m.tensor("inv_freq", inverse));
    // Stacking on a new last dimension interleaves the values: column 2i holds the sine and 2i + 1
    // the cosine of frequency i.
    m.line("pos = torch.stack([torch.sin(angles), torch.cos(angles)], 2).view(1, 2 * T - 1, " + D + ")");

    // For a head width of 64 the scale is 0.125.
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(c.headWidth())));
    // Each layer runs feed-forward, self-attention, convolution and feed-forward, each added to x,
    // then a final layer norm.
    for (int i = 0; i < c.layers; ++i) {
        const std::string l = "l" + std::to_string(i) + "_";
        const std::string p = layerPrefix(i);
        auto get = [&](const std::string& name) { return w(p + name); };
        // Each call stores its own copy of the norm's weight and bias under the layer's prefix.
        auto norm = [&](const std::string& name, const std::string& input) {
            return "torch.layer_norm(" + input + ", [" + D + "], " + m.tensor(l + name + "_w", get(name + ".weight")) +
                   ", " + m.tensor(l + name + "_b", get(name + ".bias")) + ", 1e-05)";
        };
        auto linear = [&](const std::string& name, const std::string& input, const std::string& key) {
            return m.linear(l + name, input, get(key), nullptr, int8);
        };
        auto feedForward = [&](const std::string& n, const std::string& key) {
            m.line("y = " + norm("norm_" + key, "x"));
            m.line("y = torch.silu(" + linear(n + "_up", "y", key + ".linear1.weight") + ")");
            // The block's half step is folded into its second layer's weights: halving is exact,
            // for float32 and for int8 (the same integers at half the scale), and saves a pass.
            m.line("x = x + " + m.linear(l + n + "_down", "y", scaled(get(key + ".linear2.weight"), 0.5f), nullptr, int8));
        };
        feedForward("ff1", "feed_forward1");

        m.line("y = " + norm("norm_self_att", "x"));
        // q, k and v as one product, so that the input is read (and for int8 quantised) once;
        // the scores' scale 1/√Dh is folded into q's weights and the position biases.
        const MLMultiArrayPtr qkv = stackedRows({{get("self_attn.linear_q.weight"), scale},
                                                 {get("self_attn.linear_k.weight"), 1.0f},
                                                 {get("self_attn.linear_v.weight"), 1.0f}});
        m.line("qkv = " + m.linear(l + "att_qkv", "y", qkv, nullptr, int8));
        for (const auto& [name, start] : {std::pair<const char*, int>{"q", 0}, {"k", 1}, {"v", 2}}) {
            m.line(std::string(name) + " = qkv.narrow(2, " + str(start * c.modelWidth) + ", " + D + ").view(1, T, " +
                   H + ", " + Dh + ").transpose(1, 2)");
        }
        m.line("p = " + linear("att_pos", "pos", "self_attn.linear_pos.weight") + ".view(1, 2 * T - 1, " + H + ", " +
               Dh + ").transpose(1, 2)");
        const MLMultiArray::Shape biasShape{1, c.heads, 1, c.headWidth()};
        // The biases are added to q before the product, so they take q's scale too: (s·q + s·u)·k
        // = s·(q + u)·k.
        const std::string u = m.tensor(l + "att_bias_u", reshaped(scaled(get("self_attn.pos_bias_u"), scale), biasShape));
        const std::string v = m.tensor(l + "att_bias_v", reshaped(scaled(get("self_attn.pos_bias_v"), scale), biasShape));
        m.line("scores = torch.matmul(q + " + u + ", k.transpose(2, 3))");
        // bd is [1, H, T, 2T − 1]; contiguous is needed because the strided read below assumes
        // this exact layout.
        m.line("bd = torch.matmul(q + " + v + ", p.transpose(2, 3)).contiguous()");
        // Relative shift: row i takes the positions i - j for j = 0 … T - 1, columns T - 1 - i + j of
        // bd's row, read in place: each row starts one column left of the row before.
        m.line("scores.add_(bd.as_strided([1, " + H + ", T, T], [" + H + " * T * (2 * T - 1), T * (2 * T - 1), 2 * T - 2, 1], "
               "bd.storage_offset() + T - 1))");
        // Without padding neither the mask sum nor the product is applied, which saves two passes
        // per layer.
        m.line("if padded_input:");
        m.line("attention = torch.softmax(scores.add_(pad_scores), -1).mul_(keep_scores)", 1);
        m.line("else:");
        m.line("attention = torch.softmax(scores, -1)", 1);
        m.line("y = torch.matmul(attention, v).transpose(1, 2).reshape(1, T, " + D + ")");
        m.line("x = x + " + linear("att_out", "y", "self_attn.linear_out.weight"));

        m.line("y = " + norm("norm_conv", "x"));
        const auto pw1 = reshaped(get("conv.pointwise_conv1.weight"), {2 * c.modelWidth, c.modelWidth});
        // glu keeps the first half of the 2D columns gated by the sigmoid of the second half.
        m.line("y = torch.glu(" + m.linear(l + "conv_pw1", "y", pw1, nullptr, int8) + ", -1)");
        m.line("if padded_input:");
        // Padded frames are zeroed before the depthwise convolution so its kernel does not carry
        // them into valid frames.
        m.line("y = y * keep", 1);
        const auto [dwWeight, dwBias] =
            foldBatchNorm(get("conv.depthwise_conv.weight"), get("conv.batch_norm.weight"), get("conv.batch_norm.bias"),
                          get("conv.batch_norm.running_mean"), get("conv.batch_norm.running_var"));
        // Padding of K/2 keeps the length for an odd kernel; groups of D make it depthwise, with
        // the batch norm already folded in.
        m.line("y = torch.conv1d(y.transpose(1, 2), " + m.tensor(l + "conv_dw_w", dwWeight) + ", " +
               m.tensor(l + "conv_dw_b", dwBias) + ", [1], [" + str(c.convolutionKernel / 2) + "], [1], " + D + ")");
        m.line("y = torch.silu(y).transpose(1, 2)");
        const auto pw2 = reshaped(get("conv.pointwise_conv2.weight"), {c.modelWidth, c.modelWidth});
        m.line("x = x + " + m.linear(l + "conv_pw2", "y", pw2, nullptr, int8));

        feedForward("ff2", "feed_forward2");
        m.line("x = " + norm("norm_out", "x"));
    }
    // The output is [1, D, T], copied contiguous after the transpose.
    m.line("return {'encoder': x.transpose(1, 2).contiguous(), 'encoder_length': length.int()}");
    std::move(m).save(file);
}

void ParakeetNetwork::writeDecoder(const fs::path& file, const StateDict& weights) const {
    const auto specs = tensors(Module::decoder);
    ScriptModuleSource m(
        "def forward(self, targets: Tensor, target_length: Tensor, h_in: Tensor, c_in: Tensor) -> Dict[str, Tensor]:");
    // specs[0] is the embedding, and the rest are the LSTM parameters in the order tensors() lists
    // them, stored as lstm0, lstm1 and so on.
    const std::string embedding = m.tensor("embedding", weights.require(specs[0].name, specs[0].shape));
    std::string params;
    for (std::size_t i = 1; i < specs.size(); ++i) {
        params += (i > 1 ? ", " : "") + m.tensor("lstm" + std::to_string(i - 1), weights.require(specs[i].name, specs[i].shape));
    }
    // The blank id is passed as the padding index; in a forward pass that row is read as stored.
    m.line("x = torch.embedding(" + embedding + ", targets.long(), " + str(config_.blankId()) + ")");
    // Arguments after the layer count are dropout 0, train False, bidirectional False and
    // batch_first True; y is [1, 1, H], so its transpose matches the joint's [1, H, 1]
    // decoder_step.
    m.line("y, h, c = torch.lstm(x, [h_in, c_in], [" + params + "], True, " + str(ParakeetConfig::predictionLayers) +
           ", 0.0, False, False, True)");
    m.line("return {'decoder': y.transpose(1, 2), 'h_out': h, 'c_out': c}");
    std::move(m).save(file);
}

void ParakeetNetwork::writeJoint(const fs::path& file, const StateDict& weights, bool logits) const {
    const auto specs = tensors(Module::joint);
    // Indices 0 to 5 follow the order of tensors(Module::joint).
    auto w = [&](std::size_t i) { return weights.require(specs[i].name, specs[i].shape); };
    ScriptModuleSource m("def forward(self, encoder_step: Tensor, decoder_step: Tensor) -> Dict[str, Tensor]:");
    const std::string encoderProjection =
        m.linear("enc", "encoder_step.reshape(1, " + str(config_.modelWidth) + ")", w(0), w(1));
    const std::string decoderProjection =
        m.linear("pred", "decoder_step.reshape(1, " + str(config_.predictionWidth) + ")", w(2), w(3));
    const std::string tokens = str(config_.tokenCount());
    m.line("h = torch.relu(" + encoderProjection + " + " + decoderProjection + ")");
    m.line("logits = " + m.linear("out", "h", w(4), w(5)));
    // Softmax covers only the token columns, so token_prob is a probability over tokens alone.
    m.line("prob, token = torch.max(torch.softmax(logits.narrow(1, 0, " + tokens + "), -1), -1)");
    // argmax gives the index into config_.durations, not the duration itself; with 1025 tokens and
    // 5 durations it reads columns 1025 to 1029.
    m.line("duration = torch.argmax(logits.narrow(1, " + tokens + ", " + str(config_.durations.size()) + "), -1)");
    m.line(std::string("return {'token_id': token.view(1, 1, 1).int(), 'token_prob': prob.view(1, 1, 1), ") +
           "'duration': duration.view(1, 1, 1).int()" + (logits ? ", 'logits': logits" : "") + "}");
    std::move(m).save(file);
}

std::string ParakeetNetwork::vocabularyJson() const {
    nlohmann::json vocabulary = nlohmann::json::object();
    // Keys are ids as decimal strings, so ids 0 and 1 give {"0": first piece, "1": second piece}.
    for (std::size_t id = 0; id < config_.vocabulary.size(); ++id) vocabulary[std::to_string(id)] = config_.vocabulary[id];
    return vocabulary.dump();
}

}  // namespace rarivoredu
