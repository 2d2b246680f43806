/*
 * Generates the TorchScript source of a Kokoro text-to-speech forward from a checkpoint, and
 * records every weight it names so that the caller can register them as buffers. `make` starts
 * from the shared helper methods; an Emitter then writes the forward's body in order: text model,
 * duration predictor, pitch and energy, text encoder, decoder and generator, ending in an inverse
 * STFT and fixed-size outputs. Each weight goes through `Emitter::ref`, which checks that the
 * weight or its `_v`/`_g` weight-norm pair exists and adds it to `out.weights`. Weight forms for
 * the bf16 path are collected as they are met, and the preparation method built from them is
 * appended after forward.
 */
#include "RarivOredu/tts/kokoro/KokoroScriptSource.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Platform/ml/TorchScriptRuntime.h"
#include "RarivOredu/checkpoint/CheckpointError.h"
#include "RarivOredu/tts/kokoro/KokoroScriptHelpers.h"
#include "RarivOredu/tts/kokoro/KokoroWeightNorm.h"

namespace rarivoredu {

namespace {

std::string str(long long value) { return std::to_string(value); }
// Python's literals, as the script's boolean arguments need them.
std::string boolean(bool value) { return value ? "True" : "False"; }

// The forward's argument the runtime sets where bf16 pays.
const std::string bfloat16 = platform::TorchScriptRuntime::bfloat16Argument;

// {1, 3, 5} becomes "[1, 3, 5]".
std::string intList(const std::vector<int>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + str(values[i]);
    return text + "]";
}

// Writes the forward of one network, recording the weights it names.
class Emitter {
public:
    // `count` binary-searches `names_`, so it relies on the names being sorted.
    Emitter(const StateDict& weights, KokoroScriptSource& out) : w_(weights), names_(weights.names()), out_(out) {}

    // Adds one statement to forward's body, indented four spaces.
    void line(const std::string& text) { out_.source += "    " + text + "\n"; }

    // A weight as an expression: the buffer, or the weight computed from its weight-norm pair.
    std::string ref(const std::string& name) {
        // A plain weight wins over a weight-norm pair. Only when the name itself is absent and
        // both `_v` and `_g` exist is the weight rebuilt at each call, with norm dimension 0.
        // Otherwise `use` throws for a missing name. For example, "decoder.encode.conv1.weight"
        // becomes "self.decoder_encode_conv1_weight".
        if (!w_.contains(name) && w_.contains(name + "_v") && w_.contains(name + "_g")) {
            use(name + "_v");
            use(name + "_g");
            return "torch._weight_norm(self." + KokoroScriptSource::bufferName(name + "_v") + ", self." +
                   KokoroScriptSource::bufferName(name + "_g") + ", 0)";
        }
        use(name);
        return "self." + KokoroScriptSource::bufferName(name);
    }

    std::string list(const std::vector<std::string>& names) {
        std::string text = "[";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + ref(names[i]);
        return text + "]";
    }

    // A weight or bias of a convolution the bf16 path runs: the module's bf16 preparation
    // converts it once. Weights computed at every call (weight-norm pairs) stay float32 and are
    // converted at every call.
    void bfloat16Weight(const std::string& name) { bfloat16Form(name, "", ".to(15)"); }

    // The weight of a convolution the `conv` helper runs in bf16: with the height axis of a 2-D
    // convolution, channels last (2), the layout oneDNN reorders into its blocked one fastest (the
    // decoder's 1024 × 1090 × 3 weights: 6 ms each from the channel-major layout, on one thread).
    void bfloat16ConvWeight(const std::string& name) {
        // Turns [C', C, K] into bf16 [C', C, 1, K], channels last.
        bfloat16Form(name, "", ".unsqueeze(2).to(15).contiguous(memory_format=2)");
    }

    // The weight and bias of the convolution `conv` (its weights' prefix) that `conv` runs in bf16.
    void bfloat16Conv(const std::string& conv) {
        bfloat16ConvWeight(conv + ".weight");
        bfloat16Weight(conv + ".bias");
    }

    // A Snake convolution's weight as snake_conv takes it in bf16: divided by the Snake's alpha over
    // its input channels, with the height axis of a 2-D convolution, channels last (2).
    void bfloat16SnakeWeight(const std::string& name, const std::string& alpha) {
        // For a weight W and alpha A the stored form is "(self.W /
        // self.A).unsqueeze(2).to(15).contiguous(memory_format=2)", with both names passed through
        // bufferName.
        bfloat16Form(name, "(", " / self." + KokoroScriptSource::bufferName(alpha) +
                                    ").unsqueeze(2).to(15).contiguous(memory_format=2)");
    }

    // The form the bf16 path takes a weight in: `before` self.<weight> `after`.
    void bfloat16Form(const std::string& name, const std::string& before, const std::string& after) {
        // A name that is absent, as with weight-norm pairs, gets no form. A name recorded twice
        // keeps its last form.
        if (w_.contains(name)) prepared_[name] = before + "self." + KokoroScriptSource::bufferName(name) + after;
    }

    // The preparation method (TorchScriptRuntime::bfloat16PreparationMethod), run once as the
    // module loads where bf16 is enabled; the float32 weights it replaces are let go.
    std::string preparation() const {
        // With no forms recorded, no preparation method is written.
        if (prepared_.empty()) return {};
        std::string text = std::string("def ") + platform::TorchScriptRuntime::bfloat16PreparationMethod + "(self):\n";
        // Assignments come in the map's name order, one per prepared weight.
        for (const auto& [name, value] : prepared_) {
            text += "    self." + KokoroScriptSource::bufferName(name) + " = " + value + "\n";
        }
        return text;
    }

    // Eight names: forward then reverse, each as weight_ih, weight_hh, bias_ih, bias_hh. This is
    // the order `bilstm` passes to `torch.lstm` with biases and two directions.
    std::string lstm(const std::string& p) {
        std::vector<std::string> names;
        for (const char* direction : {"", "_reverse"}) {
            for (const char* part : {"weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0"}) {
                names.push_back(p + "." + part + direction);
            }
        }
        return list(names);
    }

    // The order that the helpers' `adain` reads at p[o] to p[o+3].
    static std::vector<std::string> adain(const std::string& p) {
        return {p + ".fc.weight", p + ".fc.bias", p + ".norm.weight", p + ".norm.bias"};
    }

    // `self.adain_resblk(x, s, [...], upsample, learned, prosody)` arguments after the style.
    std::string resblk(const std::string& p, bool prosody) {
        const bool upsample = KokoroWeightNorm::hasWeight(w_, p + ".pool.weight");
        const bool learned = KokoroWeightNorm::hasWeight(w_, p + ".conv1x1.weight");
        std::vector<std::string> names = adain(p + ".norm1");
        // The layout matches `adain_resblk`: norm1 at 0–3, then the pool at 4–5 if present. conv1
        // follows at o, norm2 at o+2 to o+5, conv2 at o+6 and o+7, and conv1x1 at o+8.
        if (upsample) names.insert(names.end(), {p + ".pool.weight", p + ".pool.bias"});
        names.insert(names.end(), {p + ".conv1.weight", p + ".conv1.bias"});
        for (auto& n : adain(p + ".norm2")) names.push_back(n);
        names.insert(names.end(), {p + ".conv2.weight", p + ".conv2.bias"});
        if (learned) names.push_back(p + ".conv1x1.weight");
        // Prosody blocks always run in float32, so they get no bf16 forms and their last argument
        // is False.
        if (!prosody) {
            for (const char* conv : {".conv1", ".conv2"}) bfloat16Conv(p + conv);
            if (learned) bfloat16ConvWeight(p + ".conv1x1.weight");
        }
        return list(names) + ", " + boolean(upsample) + ", " + boolean(learned) + ", " + boolean(prosody) + ", " +
               (prosody ? std::string("False") : bfloat16);
    }

    bool upsamples(const std::string& p) const { return KokoroWeightNorm::hasWeight(w_, p + ".pool.weight"); }

    // Fourteen names per block, matching `snake_resblock`'s o = 14·j. They are adain1 (0–3),
    // alpha1 (4), convs1 weight and bias (5, 6), adain2 (7–10), alpha2 (11), and convs2 weight and
    // bias (12, 13).
    std::string snake(const std::string& p, std::size_t blocks) {
        std::vector<std::string> names;
        for (std::size_t j = 0; j < blocks; ++j) {
            const std::string i = str(static_cast<long long>(j));
            for (auto& n : adain(p + ".adain1." + i)) names.push_back(n);
            names.insert(names.end(), {p + ".alpha1." + i, p + ".convs1." + i + ".weight", p + ".convs1." + i + ".bias"});
            for (auto& n : adain(p + ".adain2." + i)) names.push_back(n);
            names.insert(names.end(), {p + ".alpha2." + i, p + ".convs2." + i + ".weight", p + ".convs2." + i + ".bias"});
            for (const char* n : {"1.", "2."}) {
                bfloat16SnakeWeight(p + ".convs" + n + i + ".weight", p + ".alpha" + n + i);
                bfloat16Weight(p + ".convs" + n + i + ".bias");
            }
        }
        return list(names);
    }

    // How many numbered children `prefix.0.`, `prefix.1.`, … the weights hold.
    int count(const std::string& prefix) const {
        int n = 0;
        for (;;) {
            const std::string child = prefix + "." + str(n) + ".";
            const auto it = std::lower_bound(names_.begin(), names_.end(), child);
            if (it == names_.end() || it->rfind(child, 0) != 0) return n;
            ++n;
        }
    }

    // A weight with too few axes is reported against an expected shape of `axis + 1` entries of
    // −1.
    std::int64_t dim(const std::string& weight, std::size_t axis) const {
        const auto shape = KokoroWeightNorm::weightShape(w_, weight);
        if (axis >= shape.size()) {
            throw CheckpointError::wrongShape(weight, std::vector<std::int64_t>(axis + 1, -1), shape);
        }
        return shape[axis];
    }

private:
    void use(const std::string& name) {
        (void)w_.shape(name);  // throws when absent
        out_.weights.insert(name);
    }

    const StateDict& w_;
    const std::vector<std::string> names_;  // in order
    KokoroScriptSource& out_;
    std::map<std::string, std::string> prepared_;  // weight → its bf16 form
};

}  // namespace

// Dots become underscores: "bert.encoder.ffn.weight" becomes "bert_encoder_ffn_weight".
std::string KokoroScriptSource::bufferName(const std::string& weight) {
    std::string name = weight;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

KokoroScriptSource KokoroScriptSource::make(const StateDict& weights, const KokoroNetworkConfig& config,
                                            int tokens, int frameBudget) {
    KokoroScriptSource out;
    out.source = std::string(kokoroScriptHelpers) + "\n";
    Emitter e(weights, out);
    const auto L = [&](const std::string& text) { e.line(text); };

    // Input width of the predictor's first AdaIN layer. `ref_s` holds twice that: the decoder's
    // style first and the predictor's `s` second.
    const std::string style = str(e.dim("predictor.F0.0.norm1.fc.weight", 1));
    // Output samples per frame: the hop times every upsampling rate. A hop of 5 with rates [10, 6]
    // gives 300.
    int scale = config.istftHop;
    for (const int rate : config.upsampleRates) scale *= rate;
    const int fft = config.istftFFT;
    // One-sided bins: an FFT of 20 gives 11.
    const std::string bins = str(fft / 2 + 1);

    out.source += "def forward(self, input_ids: Tensor, attention_mask: Tensor, ref_s: Tensor, "
                  "random_phases: Tensor, " + bfloat16 + ": bool = False) -> Dict[str, Tensor]:\n";
    // Token count from the mask, kept between 1 and the token capacity.
    L("n = max(1, min(int(attention_mask[0].sum().item()), " + str(tokens) + "))");
    L("ids = input_ids[:, :n].long()");
    L("s = ref_s[:, " + style + ":]");
    L("style = ref_s[:, :" + style + "]");

    // Text model.
    std::vector<std::string> albert{"bert.embeddings.word_embeddings.weight", "bert.embeddings.position_embeddings.weight",
                                    "bert.embeddings.token_type_embeddings.weight", "bert.embeddings.LayerNorm.weight",
                                    "bert.embeddings.LayerNorm.bias", "bert.encoder.embedding_hidden_mapping_in.weight",
                                    "bert.encoder.embedding_hidden_mapping_in.bias"};
    for (const char* part : {"attention.query.weight", "attention.query.bias", "attention.key.weight",
                             "attention.key.bias", "attention.value.weight", "attention.value.bias",
                             "attention.dense.weight", "attention.dense.bias", "attention.LayerNorm.weight",
                             "attention.LayerNorm.bias", "ffn.weight", "ffn.bias", "ffn_output.weight",
                             "ffn_output.bias", "full_layer_layer_norm.weight", "full_layer_layer_norm.bias"}) {
        albert.push_back(std::string("bert.encoder.albert_layer_groups.0.albert_layers.0.") + part);
    }
    L("bert = self.albert(ids, " + e.list(albert) + ", " + str(config.attentionHeads) + ", " +
      str(config.albertLayers) + ")");
    L("d_en = torch.linear(bert, " + e.ref("bert_encoder.weight") + ", " + e.ref("bert_encoder.bias") + ")");

    // Duration encoder and durations.
    L("sx = s.unsqueeze(1).expand(1, n, s.size(1))");
    L("x = torch.cat([d_en, sx], -1)");
    // The entries alternate: LSTMs at even indices and AdaLayerNorms at odd ones, so the layers
    // are half the children.
    const int durationLayers = e.count("predictor.text_encoder.lstms") / 2;
    for (int l = 0; l < durationLayers; ++l) {
        const std::string norm = "predictor.text_encoder.lstms." + str(2 * l + 1);
        L("x = self.bilstm(x, " + e.lstm("predictor.text_encoder.lstms." + str(2 * l)) + ")");
        L("x = self.ada_layer_norm(x, s, " + e.ref(norm + ".fc.weight") + ", " + e.ref(norm + ".fc.bias") + ")");
        L("x = torch.cat([x, sx], -1)");
    }
    L("d = x");
    L("x = self.bilstm(d, " + e.lstm("predictor.lstm") + ")");
    L("raw = torch.sigmoid(torch.linear(x, " + e.ref("predictor.duration_proj.linear_layer.weight") + ", " +
      e.ref("predictor.duration_proj.linear_layer.bias") + ")).sum(-1)");
    // Each token lasts at least one frame.
    L("durations = torch.round(raw).clamp(min=1).long()[0]");
    // Frames are capped at the budget. The alignment is built at budget width and then cut to
    // `frames`.
    L("frames = min(int(durations.sum().item()), " + str(frameBudget) + ")");
    L("aln = self.alignment(durations, " + str(frameBudget) + ")[:, :frames].unsqueeze(0)");

    // Pitch and energy.
    L("en = torch.matmul(d.transpose(-1, -2), aln)");
    L("shared = self.bilstm(en.transpose(-1, -2), " + e.lstm("predictor.shared") + ").transpose(-1, -2)");
    // Pitch and energy run the same blocks on the shared LSTM output, each in its own variable.
    for (const auto& [branch, var] : {std::pair<std::string, std::string>{"F0", "f0"}, {"N", "energy"}}) {
        L(var + " = shared");
        for (int j = 0, blocks = e.count("predictor." + branch); j < blocks; ++j) {
            const std::string block = "predictor." + branch + "." + str(j);
            L(var + " = self.adain_resblk(" + var + ", s, " + e.resblk(block, true) + ")");
        }
        L(var + " = torch.conv1d(" + var + ", " + e.ref("predictor." + branch + "_proj.weight") + ", " +
          e.ref("predictor." + branch + "_proj.bias") + ").squeeze(1)");
    }

    // Text encoder.
    L("t = torch.embedding(" + e.ref("text_encoder.embedding.weight") + ", ids).transpose(1, 2)");
    for (int l = 0, layers = e.count("text_encoder.cnn"); l < layers; ++l) {
        const std::string p = "text_encoder.cnn." + str(l);
        // A padding of (kernel − 1) / 2 keeps the length for odd kernels: kernel 5 gives padding
        // 2.
        const std::int64_t kernel = e.dim(p + ".0.weight", 2);
        L("t = torch.conv1d(t, " + e.ref(p + ".0.weight") + ", " + e.ref(p + ".0.bias") + ", [1], [" +
          str((kernel - 1) / 2) + "])");
        L("t = torch.leaky_relu(self.layer_norm_channels(t, " + e.ref(p + ".1.gamma") + ", " + e.ref(p + ".1.beta") +
          ", 1e-5), 0.2)");
    }
    L("t = self.bilstm(t.transpose(1, 2), " + e.lstm("text_encoder.lstm") + ").transpose(1, 2)");
    L("asr = torch.matmul(t, aln)");

    // Decoder.
    L("F0 = torch.conv1d(f0.unsqueeze(1), " + e.ref("decoder.F0_conv.weight") + ", " + e.ref("decoder.F0_conv.bias") +
      ", [2], [1])");
    L("N = torch.conv1d(energy.unsqueeze(1), " + e.ref("decoder.N_conv.weight") + ", " + e.ref("decoder.N_conv.bias") +
      ", [2], [1])");
    L("x = torch.cat([asr, F0, N], 1)");
    L("x = self.adain_resblk(x, style, " + e.resblk("decoder.encode", false) + ")");
    e.bfloat16Conv("decoder.asr_res.0");
    L("asr_res = self.conv(asr, " + e.ref("decoder.asr_res.0.weight") + ", " + e.ref("decoder.asr_res.0.bias") +
      ", 1, 0, 1, " + bfloat16 + ")");
    // `asr_res`, F0 and N are concatenated before each decode block up to and including the first
    // upsampling one. Later blocks take x alone.
    bool residual = true;
    for (int j = 0, blocks = e.count("decoder.decode"); j < blocks; ++j) {
        const std::string p = "decoder.decode." + str(j);
        if (residual) L("x = torch.cat([x, asr_res, F0, N], 1)");
        L("x = self.adain_resblk(x, style, " + e.resblk(p, false) + ")");
        if (e.upsamples(p)) residual = false;
    }

    // Generator.
    const std::string g = "decoder.generator";
    L("up = torch.upsample_nearest1d(f0.unsqueeze(1), None, [" + str(scale) + ".0]).transpose(1, 2)");
    L("har = self.sine_source(up, random_phases, " + str(e.dim(g + ".m_source.l_linear.weight", 1)) + ", " +
      str(scale) + ", " + e.ref(g + ".m_source.l_linear.weight") + ", " + e.ref(g + ".m_source.l_linear.bias") +
      ").transpose(1, 2).squeeze(1)");
    L("window = torch.hann_window(" + str(fft) + ", periodic=True)");
    // Centred frames: the signal reflected by half a window at both ends.
    L("har = torch.reflection_pad1d(har.unsqueeze(1), [" + str(fft / 2) + ", " + str(fft / 2) + "]).squeeze(1)");
    // The arguments give an unnormalised, one-sided, complex result. Centring comes from the
    // reflection padding above.
    L("spectrum = torch.stft(har, " + str(fft) + ", " + str(config.istftHop) + ", " + str(fft) +
      ", window, False, True, True)");
    // Magnitude and phase stacked on the channel axis: 2 × bins channels.
    L("har = torch.cat([spectrum.abs(), spectrum.angle()], 1)");
    const std::size_t kernels = config.resblockDilations.size();
    const std::size_t stages = config.upsampleRates.size();
    for (std::size_t i = 0; i < stages; ++i) {
        const std::string si = str(static_cast<long long>(i));
        const int rate = config.upsampleRates[i];
        const std::int64_t kernel = e.dim(g + ".ups." + si + ".weight", 2);
        int stride = 1;
        // The product of the later stages' rates. Rates [10, 6] give stride 6 and padding 3 for
        // stage 0, and stride 1 and padding 0 for the last stage. This way the harmonic features
        // match each stage's frame rate.
        for (std::size_t r = i + 1; r < stages; ++r) stride *= config.upsampleRates[r];
        const int padding = i + 1 < stages ? (stride + 1) / 2 : 0;
        L("x = torch.leaky_relu(x, 0.1)");
        e.bfloat16Conv(g + ".noise_convs." + si);
        L("xs = self.conv(har, " + e.ref(g + ".noise_convs." + si + ".weight") + ", " +
          e.ref(g + ".noise_convs." + si + ".bias") + ", " + str(stride) + ", " + str(padding) + ", 1, " + bfloat16 +
          ")");
        // Each noise branch has three Snake blocks with dilations 1, 3 and 5, whatever the config
        // says.
        L("xs = self.snake_resblock(xs, style, " + e.snake(g + ".noise_res." + si, 3) + ", [1, 3, 5], " + bfloat16 +
          ")");
        const bool last = i + 1 == stages;
        const std::string upWeight = g + ".ups." + si + ".weight", upBias = g + ".ups." + si + ".bias";
        // Rate and transposed padding (kernel − rate) / 2: kernel 20 with rate 10 gives padding 5.
        const std::string upScale = str(rate) + ", " + str((kernel - rate) / 2);
        const std::string transposed = "x = torch.conv_transpose1d(x, " + e.ref(upWeight) + ", " + e.ref(upBias) +
                                       ", [" + str(rate) + "], [" + str((kernel - rate) / 2) + "])";
        // The polyphase path is used only where kernel − rate is even. For example, kernel 11 with
        // rate 6 always runs the transposed convolution.
        if ((kernel - rate) % 2 == 0) {
            // The plain convolution that upsample_polyphase runs in bf16 (T steps in, T × rate out).
            e.bfloat16Form(upWeight, "self.polyphase_weight(", ", " + upScale + ")");
            e.bfloat16Form(upBias, "self.polyphase_bias(", ", " + str(rate) + ")");
            L("if " + bfloat16 + ":");
            L("    x = self.upsample_polyphase(x, " + e.ref(upWeight) + ", " + e.ref(upBias) + ", " + upScale + ", " +
              boolean(last) + ")");
            L("else:");
            L("    " + transposed);
            // The last stage gains one reflected sample in front on both paths.
            if (last) L("    x = torch.reflection_pad1d(x, [1, 0])");
        } else {
            L(transposed);
            if (last) L("x = torch.reflection_pad1d(x, [1, 0])");
        }
        L("x = x + xs");
        L("if " + bfloat16 + ":");
        L("    x = self.time_major(x)");
        // Stage i's blocks are numbered i·kernels + j in the checkpoint. Their outputs are summed
        // and then averaged.
        for (std::size_t j = 0; j < kernels; ++j) {
            const auto& dilations = config.resblockDilations[j];
            const std::string block = "self.snake_resblock(x, style, " +
                                      e.snake(g + ".resblocks." + str(static_cast<long long>(i * kernels + j)),
                                              dilations.size()) +
                                      ", " + intList(dilations) + ", " + bfloat16 + ")";
            L((j == 0 ? "acc = " : "acc = acc + ") + block);
        }
        L("x = acc / " + str(static_cast<long long>(kernels)));
    }
    L("x = torch.leaky_relu(x, 0.01)");
    const std::int64_t postKernel = e.dim(g + ".conv_post.weight", 2);
    const std::string postWeight = g + ".conv_post.weight", postBias = g + ".conv_post.bias";
    // The bf16 path's signal is time-major here; its float32 convolution keeps that layout.
    e.bfloat16Form(postWeight, "", ".unsqueeze(2).contiguous(memory_format=2)");
    L("if " + bfloat16 + ":");
    L("    x = self.conv_time_major(x, " + e.ref(postWeight) + ", " + e.ref(postBias) + ", " +
      str((postKernel - 1) / 2) + ")");
    L("else:");
    L("    x = torch.conv1d(x, " + e.ref(postWeight) + ", " + e.ref(postBias) + ", [1], [" +
      str((postKernel - 1) / 2) + "])");
    // The first `bins` channels are log-magnitudes. The rest pass through sin as phases.
    L("mag = torch.exp(x[:, :" + bins + "])");
    L("ph = torch.sin(x[:, " + bins + ":])");
    L("audio = torch.istft(torch.complex(mag * torch.cos(ph), mag * torch.sin(ph)), " + str(fft) + ", " +
      str(config.istftHop) + ", " + str(fft) + ", window)");
    L("samples = audio.size(-1)");
    // The output is zero past `samples`, up to the full budget of frames × samples per frame.
    L("out = torch.zeros([1, " + str(static_cast<long long>(frameBudget) * config.samplesPerFrame()) + "])");
    L("out[0, :samples] = audio[0]");
    // Durations past the n tokens used stay zero.
    L("spoken = torch.zeros([1, " + str(tokens) + "]).int()");
    L("spoken[0, :n] = durations.int()");
    L("return {\"audio\": out, \"audio_length_samples\": torch.tensor([samples]).int(), "
      "\"durations\": spoken}");
    // Appended last, so it includes forms recorded anywhere in forward, such as `conv_post`'s.
    out.source += e.preparation();
    return out;
}

}  // namespace rarivoredu
