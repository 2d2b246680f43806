/*
 * Replaces, in a module's graphs, a transpose of dimensions 1 and 2, a conv1d, a SiLU and the
 * transpose back with one operator that convolves the [batch, frames, channels] input in place of
 * its transposed copy. The operator handles depthwise, stride 1, dilation 1 convolutions with list
 * padding; any other call runs the original four steps. Output rows (one batch and frame each) are
 * split across libtorch's thread pool; each row is the bias plus every tap in range times its
 * input row, using AVX-512 where the CPU has it, and each thread then applies SiLU to the rows it
 * wrote.
 */
#include "Platform/ml/torch/DepthwiseConvolutionFusion.h"

#include <ATen/Parallel.h>
#include <torch/csrc/jit/ir/subgraph_matcher.h>
#include <torch/csrc/jit/passes/subgraph_rewrite.h>
#include <torch/library.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Platform/ml/torch/GraphRewrite.h"
#include "Platform/ml/torch/PlainOperands.h"

namespace platform {
namespace {

// Kept for the life of the process: the operator ends with its library object.
torch::Library* library = nullptr;

// %time and %channels are the transposed dimensions; the filter requires them to be the constants
// 1 and 2.
const char* const transposedConvolutionSilu = R"IR(
graph(%input, %weight, %bias, %stride, %padding, %dilation, %groups, %time, %channels):
  %channelsFirst = aten::transpose(%input, %time, %channels)
  %convolved = aten::conv1d(%channelsFirst, %weight, %bias, %stride, %padding, %dilation, %groups)
  %activated = aten::silu(%convolved)
  %result = aten::transpose(%activated, %time, %channels)
  return (%result))IR";

// The fused call receives the input before its first transpose, so the kernel sees [batch, frames,
// channels].
const char* const fusedConvolutionSilu = R"IR(
graph(%input, %weight, %bias, %stride, %padding, %dilation, %groups, %time, %channels):
  %result = rarivoredu::depthwise_conv1d_silu_tc(%input, %weight, %bias, %stride, %padding, %dilation, %groups)
  return (%result))IR";

// Transposes of dimensions 1 and 2 (time and channels) as constants, and conv1d's overload that
// takes its padding as a list (the other takes "same" or "valid").
bool transposesTimeAndChannels(const torch::jit::Match& match,
                               const std::unordered_map<std::string, torch::jit::Value*>& patternValues) {
    // toIValue gives a value only for graph constants, so a dimension computed at run time fails
    // the match.
    const auto constant = [&](const char* name) {
        return torch::jit::toIValue(match.values_map.at(patternValues.at(name)));
    };
    const auto time = constant("time"), channels = constant("channels");
    const torch::jit::Value* padding = match.values_map.at(patternValues.at("padding"));
    return time && channels && time->isInt() && channels->isInt() && time->toInt() == 1 && channels->toInt() == 2 &&
           padding->type()->kind() == c10::TypeKind::ListType;
}

// `count` columns of one output row: the bias, then each tap's product with the input row it
// reaches, over the taps that fall inside the signal (firstRow is the input row of firstTap).
// `taps` holds the weights tap by tap ([taps, channels]); rows of both are `channels` long.
void convolveRowPortable(const float* input, const float* taps, const float* bias, float* output, std::int64_t count,
                         std::int64_t channels, std::int64_t firstTap, std::int64_t endTap, std::int64_t firstRow) {
    // Starting from the bias lets the taps accumulate straight into the output.
    for (std::int64_t c = 0; c < count; ++c) output[c] = bias != nullptr ? bias[c] : 0.0f;
    for (std::int64_t k = firstTap; k < endTap; ++k) {
        // Consecutive taps read consecutive input rows, starting at firstRow.
        const float* row = input + (firstRow + k - firstTap) * channels;
        const float* tap = taps + k * channels;
        for (std::int64_t c = 0; c < count; ++c) output[c] += tap[c] * row[c];
    }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void convolveRowAvx512(const float* input, const float* taps, const float* bias,
                                                          float* output, std::int64_t channels, std::int64_t firstTap,
                                                          std::int64_t endTap, std::int64_t firstRow) {
    // Channels beyond the last whole group of 16 go to the portable loop, for example 100
    // channels: 96 by vector, 4 after.
    const std::int64_t whole = channels - channels % 16;
    for (std::int64_t c = 0; c < whole; c += 16) {
        __m512 sum = bias != nullptr ? _mm512_loadu_ps(bias + c) : _mm512_setzero_ps();
        for (std::int64_t k = firstTap; k < endTap; ++k) {
            const float* row = input + (firstRow + k - firstTap) * channels;
            sum = _mm512_fmadd_ps(_mm512_loadu_ps(taps + k * channels + c), _mm512_loadu_ps(row + c), sum);
        }
        _mm512_storeu_ps(output + c, sum);
    }
    // The offset pointers keep the full row stride, channels, so the tail reads the same rows and
    // taps.
    if (whole < channels) {
        convolveRowPortable(input + whole, taps + whole, bias != nullptr ? bias + whole : nullptr, output + whole,
                            channels - whole, channels, firstTap, endTap, firstRow);
    }
}
#endif

void convolveRow(const float* input, const float* taps, const float* bias, float* output, std::int64_t channels,
                 std::int64_t firstTap, std::int64_t endTap, std::int64_t firstRow) {
#if defined(__x86_64__)
    // Checked once, at the first call.
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return convolveRowAvx512(input, taps, bias, output, channels, firstTap, endTap, firstRow);
#endif
    // Here count is the whole row, every channel.
    convolveRowPortable(input, taps, bias, output, channels, channels, firstTap, endTap, firstRow);
}

}  // namespace

void DepthwiseConvolutionFusion::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def(
            "depthwise_conv1d_silu_tc(Tensor input, Tensor weight, Tensor? bias, int[] stride, int[] padding, "
            "int[] dilation, int groups) -> Tensor",
            TORCH_FN(convolveSilu));
    });
}

int DepthwiseConvolutionFusion::apply(torch::jit::Module& module) {
    install();
    torch::jit::SubgraphRewriter rewriter;
    rewriter.RegisterRewritePattern(transposedConvolutionSilu, fusedConvolutionSilu);
    // Only matches passing transposesTimeAndChannels are replaced.
    const auto pass = [&rewriter](std::shared_ptr<torch::jit::Graph>& graph) {
        rewriter.runOnGraph(graph, transposesTimeAndChannels);
    };
    return GraphRewrite::apply(module, pass, {"rarivoredu::depthwise_conv1d_silu_tc"});
}

at::Tensor DepthwiseConvolutionFusion::convolveSilu(const at::Tensor& input, const at::Tensor& weight,
                                                    const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                                    at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups) {
    // The kernel reads every operand as float through data_ptr<float>.
    const bool floats = PlainOperands::floats({&input, &weight, bias ? &*bias : nullptr});
    // Depthwise here: one single-input-channel filter per channel, with groups equal to the
    // channels (the input's last axis), and a bias that is absent or one value per channel.
    const bool depthwise = input.dim() == 3 && weight.dim() == 3 && groups == input.size(2) &&
                           weight.size(0) == groups && weight.size(1) == 1 && weight.size(2) >= 1 &&
                           (!bias || !bias->defined() || (bias->dim() == 1 && bias->size(0) == groups));
    const bool plain = stride.size() == 1 && stride[0] == 1 && dilation.size() == 1 && dilation[0] == 1 &&
                       padding.size() == 1 && padding[0] >= 0;
    if (floats && depthwise && plain) {
        const std::int64_t batches = input.size(0), frames = input.size(1), channels = groups;
        const std::int64_t width = weight.size(2), pad = padding[0];
        // Stride 1 output length, for example 100 frames, padding 3, width 7: 100 + 6 - 7 + 1 =
        // 100.
        const std::int64_t outputFrames = frames + 2 * pad - width + 1;
        if (outputFrames > 0 && batches > 0 && channels > 0) {
            const at::Tensor x = input.contiguous();
            // The weights tap by tap, in a buffer the calling thread keeps for its next call.
            thread_local std::vector<float> taps;
            // The buffer is resized for each call's weight; it is reused by later calls on the
            // same thread.
            taps.resize(static_cast<std::size_t>(width * channels));
            const at::Tensor w = weight.contiguous();
            const float* weights = w.data_ptr<float>();
            for (std::int64_t c = 0; c < channels; ++c) {
                for (std::int64_t k = 0; k < width; ++k) {
                    // The weight is [channels, 1, width]; taps become [width, channels], so each
                    // tap's weights lie along the channels like the input rows.
                    taps[static_cast<std::size_t>(k * channels + c)] = weights[c * width + k];
                }
            }
            const at::Tensor b = bias && bias->defined() ? bias->contiguous() : at::Tensor();
            at::Tensor output = at::empty({batches, outputFrames, channels}, x.options());
            const float* source = x.data_ptr<float>();
            const float* tap = taps.data();
            const float* shift = b.defined() ? b.data_ptr<float>() : nullptr;
            float* target = output.data_ptr<float>();
            // A view of the output with one row per batch and frame, for narrowing to each
            // thread's rows.
            const at::Tensor rows = output.view({batches * outputFrames, channels});
            // About 16384 floats of output per task, for example 256 channels give 64 rows.
            const std::int64_t grain = std::max<std::int64_t>(1, 16384 / channels);
            // The SiLU of each thread's rows is an operator call on that thread, in the caller's mode.
            const bool inference = c10::InferenceMode::is_enabled();
            at::parallel_for(0, batches * outputFrames, grain, [&](std::int64_t begin, std::int64_t end) {
                // Pool threads do not inherit InferenceMode, so it is set to the caller's for
                // at::silu_.
                const c10::InferenceMode mode(inference);
                for (std::int64_t row = begin; row < end; ++row) {
                    const std::int64_t batch = row / outputFrames, t = row % outputFrames;
                    // Output frame t reads input frames t - pad … t - pad + width - 1.
                    const std::int64_t firstTap = std::max<std::int64_t>(0, pad - t);
                    // Taps whose input frame falls in the padding are skipped; for example frames
                    // 100, padding 3, width 7: frame 0 uses taps 3 to 6 from input row 0, frame 98
                    // uses taps 0 to 4 from row 95.
                    const std::int64_t endTap = std::min<std::int64_t>(width, frames + pad - t);
                    const float* frame = source + batch * frames * channels;
                    // Only when padding exceeds what the taps can span, for example 2 frames,
                    // padding 5, width 3: frame 0 has firstTap 5 and endTap 3.
                    if (firstTap >= endTap) {  // Padding only: the bias alone.
                        if (shift != nullptr) std::copy(shift, shift + channels, target + row * channels);
                        else std::fill(target + row * channels, target + (row + 1) * channels, 0.0f);
                        continue;
                    }
                    convolveRow(frame, tap, shift, target + row * channels, channels, firstTap, endTap,
                                t - pad + firstTap);
                }
                // Done after the rows are written, in place, over just this task's rows.
                at::Tensor done = rows.narrow(0, begin, end - begin);
                at::silu_(done);
            });
            return output;
        }
    }
    // Same result as the matched graph: back to channels first, libtorch's conv1d and SiLU, then
    // frames first again.
    return at::silu(at::conv1d(input.transpose(1, 2), weight, bias, stride, padding, dilation, groups)).transpose(1, 2);
}

}  // namespace platform
