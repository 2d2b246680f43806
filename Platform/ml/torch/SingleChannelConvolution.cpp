/*
 * Computes relu(conv2d) for a one-channel image in NCHW float layout into many output channels,
 * with dilation 1 and one group. serves() checks the shapes, options and layouts that
 * convolveRelu() assumes, so a caller asks it before calling. convolveRelu() splits the output
 * rows of every batch across libtorch's threads. For each output row it copies the input values
 * under every kernel tap into a per-thread buffer, with zeros where a tap falls in the padding. It
 * then runs every channel's weights over that buffer with row(), which picks an AVX-512 or a
 * portable loop.
 */
#include "Platform/ml/torch/SingleChannelConvolution.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Platform/ml/torch/PlainOperands.h"

namespace platform {
namespace {

// One output row of one channel: relu(bias + Σ tap weight × the values that tap reaches), the
// values gathered per tap (`gathered`, `taps` rows of `width`).
void rowPortable(const float* gathered, const float* weights, float bias, float* output, std::int64_t taps,
                 std::int64_t width) {
    // Starting from the bias means each tap can be added in turn, in the same order as the vector
    // loop.
    for (std::int64_t j = 0; j < width; ++j) output[j] = bias;
    for (std::int64_t t = 0; t < taps; ++t) {
        const float w = weights[t];
        const float* values = gathered + t * width;
        for (std::int64_t j = 0; j < width; ++j) output[j] += w * values[j];
    }
    // std::max(NaN, 0) returns its first argument, so a NaN stays NaN here too, as in rowAvx512.
    for (std::int64_t j = 0; j < width; ++j) output[j] = std::max(output[j], 0.0f);
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void rowAvx512(const float* gathered, const float* weights, float bias,
                                                  float* output, std::int64_t taps, std::int64_t width) {
    for (std::int64_t j = 0; j < width; j += 16) {
        // Handles the last partial block with a mask. For width 40 the blocks start at 0, 16 and
        // 32; the last has 8 lanes, mask 0xff. The masked load reads zeros in the other lanes and
        // the masked store leaves them unwritten, so nothing past the row is read or written.
        const __mmask16 lanes = width - j >= 16 ? __mmask16(0xffff) : __mmask16((1u << (width - j)) - 1);
        __m512 sum = _mm512_set1_ps(bias);
        for (std::int64_t t = 0; t < taps; ++t) {
            sum = _mm512_fmadd_ps(_mm512_set1_ps(weights[t]), _mm512_maskz_loadu_ps(lanes, gathered + t * width + j),
                                  sum);
        }
        // Values below zero become zero; NaN stays, as libtorch's ReLU keeps it.
        const __m512 zero = _mm512_setzero_ps();
        // A NaN sum compares false under the ordered less-than, so its lane is not replaced by
        // zero.
        _mm512_mask_storeu_ps(output + j, lanes,
                              _mm512_mask_blend_ps(_mm512_cmp_ps_mask(sum, zero, _CMP_LT_OQ), sum, zero));
    }
}
#endif

void row(const float* gathered, const float* weights, float bias, float* output, std::int64_t taps,
         std::int64_t width) {
#if defined(__x86_64__)
    // The CPU is checked once per process, and every later row uses the cached answer.
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return rowAvx512(gathered, weights, bias, output, taps, width);
#endif
    rowPortable(gathered, weights, bias, output, taps, width);
}

}  // namespace

bool SingleChannelConvolution::serves(const at::Tensor& input, const at::Tensor& weight,
                                      const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                      at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups) {
    // An empty optional and an undefined tensor both count as no bias.
    const bool hasBias = bias && bias->defined();
    const bool floats = PlainOperands::floats({&input, &weight, bias ? &*bias : nullptr});
    const bool shapes = input.dim() == 4 && input.size(1) == 1 && weight.dim() == 4 && weight.size(1) == 1 &&
                        weight.size(0) >= 1 && weight.size(2) >= 1 && weight.size(3) >= 1 &&
                        (!hasBias || (bias->dim() == 1 && bias->size(0) == weight.size(0)));
    // Strides must be at least 1 because convolveRelu divides by them.
    const bool plain = groups == 1 && stride.size() == 2 && stride[0] >= 1 && stride[1] >= 1 &&
                       padding.size() == 2 && padding[0] >= 0 && padding[1] >= 0 && dilation.size() == 2 &&
                       dilation[0] == 1 && dilation[1] == 1;
    // Channels last stays with oneDNN, whose output keeps that layout for the layers after it.
    const bool channelsFirst = input.suggest_memory_format() != at::MemoryFormat::ChannelsLast &&
                               weight.suggest_memory_format() != at::MemoryFormat::ChannelsLast;
    if (!floats || !shapes || !plain || !channelsFirst) return false;
    // An output of at least one value each way: anything else is libtorch's to refuse.
    return input.size(0) >= 1 && input.size(2) + 2 * padding[0] >= weight.size(2) &&
           input.size(3) + 2 * padding[1] >= weight.size(3);
}

at::Tensor SingleChannelConvolution::convolveRelu(const at::Tensor& input, const at::Tensor& weight,
                                                  const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                                  at::IntArrayRef padding) {
    // Made contiguous so that plain offsets like r * columns + c and channel * taps index the data
    // correctly.
    const at::Tensor x = input.contiguous(), w = weight.contiguous();
    // A zero bias lets the row kernel always add one, whether or not the caller gave a bias.
    const at::Tensor b = bias && bias->defined() ? bias->contiguous() : at::zeros({weight.size(0)}, w.options());
    const std::int64_t batches = x.size(0), rows = x.size(2), columns = x.size(3);
    const std::int64_t channels = w.size(0), height = w.size(2), width = w.size(3), taps = height * width;
    // With 100 rows, padding 1, a kernel 3 high and stride 2: (100 + 2 - 3) / 2 + 1 = 50. serves()
    // keeps the numerator non-negative, so the division floors.
    const std::int64_t outRows = (rows + 2 * padding[0] - height) / stride[0] + 1;
    const std::int64_t outColumns = (columns + 2 * padding[1] - width) / stride[1] + 1;
    at::Tensor output = at::empty({batches, channels, outRows, outColumns}, x.options());
    const float *const source = x.data_ptr<float>(), *const weights = w.data_ptr<float>();
    const float* const biases = b.data_ptr<float>();
    float* const target = output.data_ptr<float>();
    const std::int64_t plane = outRows * outColumns;
    // Each work item is one output row of one batch, numbered batch * outRows + i, and a grain of
    // 1 lets every row go to a different thread.
    at::parallel_for(0, batches * outRows, 1, [&](std::int64_t begin, std::int64_t end) {
        // The input values each tap reaches along one output row, zero in the padding.
        thread_local std::vector<float> gathered;
        // For a 3 × 3 kernel and 64 output columns this is 576 floats. The thread_local buffer
        // keeps its capacity between calls.
        gathered.resize(static_cast<std::size_t>(taps * outColumns));
        for (std::int64_t item = begin; item < end; ++item) {
            const std::int64_t batch = item / outRows, i = item % outRows;
            const float* image = source + batch * rows * columns;
            for (std::int64_t kh = 0; kh < height; ++kh) {
                // For a tap in the padding, r is below 0 or at least `rows`; the test at the next
                // assignment turns such positions into zeros.
                const std::int64_t r = i * stride[0] + kh - padding[0];
                for (std::int64_t kw = 0; kw < width; ++kw) {
                    float* values = gathered.data() + (kh * width + kw) * outColumns;
                    for (std::int64_t j = 0; j < outColumns; ++j) {
                        const std::int64_t c = j * stride[1] + kw - padding[1];
                        values[j] = r >= 0 && r < rows && c >= 0 && c < columns ? image[r * columns + c] : 0.0f;
                    }
                }
            }
            // Start of output row i in the batch's first channel; each further channel is `plane`
            // values on.
            float* out = target + batch * channels * plane + i * outColumns;
            for (std::int64_t channel = 0; channel < channels; ++channel) {
                // Each channel's taps are contiguous in kh * width + kw order, the same order as
                // the gathered rows.
                row(gathered.data(), weights + channel * taps, biases[channel], out + channel * plane, taps,
                    outColumns);
            }
        }
    });
    return output;
}

}  // namespace platform
