#include "Platform/ml/torch/DynamicLinearWeights.h"

#include <ATen/Parallel.h>
#include <ATen/native/quantized/cpu/QuantUtils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "Platform/ml/torch/Int8TileProduct.h"
#include "Platform/ml/torch/OneDnnEngine.h"
#include "Platform/ml/torch/OneDnnLayout.h"
#include "Platform/ml/torch/SiluKernel.h"

namespace platform {
namespace {

using Dims = dnnl::memory::dims;
using DataType = dnnl::memory::data_type;
using Tag = dnnl::memory::format_tag;

// Where value i goes: blocks of 64 values `blockStride` bytes apart (64: one after another).
inline std::int64_t placeOf(std::int64_t i, std::int64_t blockStride) { return i / 64 * blockStride + i % 64; }

#if defined(__x86_64__)
// Sixteen values at a time, the same values: the conversion rounds as the SSE one does, and 0 and
// 255 bound it as the two saturating packs do (a value beyond int32 converts to its least, 0).
__attribute__((target("avx512f"))) std::int64_t quantiseAvx512(const float* input, std::uint8_t* output,
                                                              std::int64_t count, float inverseScale,
                                                              float zeroPoint, std::int64_t blockStride) {
    const __m512 scale = _mm512_set1_ps(inverseScale);
    const __m512 zero = _mm512_set1_ps(zeroPoint);
    const __m512i least = _mm512_setzero_si512();
    std::int64_t i = 0;
    // The masked forms: GCC 12 warns that the plain ones read an undefined register.
    for (; i + 16 <= count; i += 16) {
        const __m512 value = _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(input + i), scale), zero);
        const __m512i rounded = _mm512_maskz_max_epi32(0xFFFF, _mm512_maskz_cvtps_epi32(0xFFFF, value), least);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + placeOf(i, blockStride)),
                         _mm512_maskz_cvtusepi32_epi8(0xFFFF, rounded));
    }
    return i;
}
#endif

// Rounds to the nearest integer, ties to even, and saturates to 0..255: what oneDNN's reorders do
// to `value * inverseScale + zeroPoint`. The sum is formed in that order, without a fused
// multiply-add, as theirs is. The values go into blocks of 64 `blockStride` bytes apart.
void quantise(const float* input, std::uint8_t* output, std::int64_t count, float inverseScale, float zeroPoint,
              std::int64_t blockStride = 64) {
    std::int64_t i = 0;
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) i = quantiseAvx512(input, output, count, inverseScale, zeroPoint, blockStride);
#endif
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(inverseScale);
    const __m128 zero = _mm_set1_ps(zeroPoint);
    const auto rounded = [&](std::int64_t at) {
        return _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(input + at), scale), zero));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(rounded(i), rounded(i + 4));
        const __m128i high = _mm_packs_epi32(rounded(i + 8), rounded(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + placeOf(i, blockStride)), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) {
        const float value = std::nearbyint(input[i] * inverseScale + zeroPoint);
        output[placeOf(i, blockStride)] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
}

// The smallest and largest of `count` values, as at::aminmax gives them: NaN for both where any is.
struct ValueRange {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    bool unordered = false;
};

ValueRange rangePortable(const float* input, std::int64_t count) {
    ValueRange range;
    for (std::int64_t i = 0; i < count; ++i) {
        const float value = input[i];
        range.unordered |= std::isnan(value);
        range.low = std::min(range.low, value);
        range.high = std::max(range.high, value);
    }
    return range;
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) ValueRange rangeAvx512(const float* input, std::int64_t count) {
    __m512 low = _mm512_set1_ps(std::numeric_limits<float>::infinity());
    __m512 high = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    __mmask16 unordered = 0;
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 value = _mm512_loadu_ps(input + i);
        unordered |= _mm512_cmp_ps_mask(value, value, _CMP_UNORD_Q);
        // Compare and blend: GCC 12 warns of _mm512_min_ps's own undefined operand.
        low = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(value, low, _CMP_LT_OQ), low, value);
        high = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(value, high, _CMP_GT_OQ), high, value);
    }
    ValueRange range = rangePortable(input + i, count - i);
    range.unordered |= unordered != 0;
    alignas(64) float lows[16], highs[16];
    _mm512_store_ps(lows, low);
    _mm512_store_ps(highs, high);
    for (int lane = 0; lane < 16; ++lane) {
        range.low = std::min(range.low, lows[lane]);
        range.high = std::max(range.high, highs[lane]);
    }
    return range;
}
#endif

ValueRange rangeOf(const float* input, std::int64_t count) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return rangeAvx512(input, count);
#endif
    return rangePortable(input, count);
}

// The range of two parts together.
ValueRange combined(const ValueRange& a, const ValueRange& b) {
    return {std::min(a.low, b.low), std::max(a.high, b.high), a.unordered || b.unordered};
}

// libtorch's choice of an input's uint8 scale and zero point, from the ranges of its parts.
quant_utils::TensorQuantizationParams quantisationOf(const ValueRange* parts, int count, bool reduceRange) {
    ValueRange range;
    for (int i = 0; i < count; ++i) range = combined(range, parts[i]);
    if (range.unordered) range.low = range.high = std::numeric_limits<float>::quiet_NaN();
    return quant_utils::ChooseQuantizationParams(range.low, range.high, 0, 255, false, false, reduceRange);
}

#if DNNL_VERSION_MAJOR < 3
// Quantises rows [begin, end) of `inputs` values with `parameters` into the layout Int8TileProduct
// reads, and rows [end, paddedEnd) as 0.
void quantiseTileRows(const float* source, std::uint8_t* target, std::int64_t begin, std::int64_t end,
                      std::int64_t paddedEnd, std::int64_t inputs,
                      const quant_utils::TensorQuantizationParams& parameters) {
    const float inverseScale = static_cast<float>(1.0 / parameters.scale);
    const auto zeroPoint = static_cast<float>(parameters.zero_point);
    const std::int64_t blocks = Int8TileProduct::rowBytes(inputs) / 64;
    // The blocks of a row stand a tile's bytes apart.
    const std::int64_t blockStride = Int8TileProduct::inputOffset(0, 1, inputs);
    for (std::int64_t row = begin; row < paddedEnd; ++row) {
        std::uint8_t* bytes = target + Int8TileProduct::inputOffset(row, 0, inputs);
        const std::int64_t count = row < end ? inputs : 0;
        quantise(source + row * inputs, bytes, count, inverseScale, zeroPoint, blockStride);
        for (std::int64_t i = count; i < blocks * 64; ++i) bytes[placeOf(i, blockStride)] = 0;
    }
}
#endif

// The most threads a layer's work is shared among.
constexpr int mostThreads = 64;

// Quantises `rows` rows of `inputs` values to uint8 with the scale and zero point libtorch chooses
// from their range, and returns those. One pass of the pool: each thread finds the range of its
// rows and, once the threads have met, quantises the same rows while they are in its cache. (The
// range and the quantisation as two passes of libtorch's cost a second fork and join, a wait for
// the range's result, and a second read of the rows, in each of an encoder's 219 layers.)
quant_utils::TensorQuantizationParams quantiseRows(const float* source, std::uint8_t* target, std::int64_t rows,
                                                   std::int64_t inputs, bool reduceRange) {
    std::array<ValueRange, mostThreads> ranges;
    const auto quantised = [&](const quant_utils::TensorQuantizationParams& parameters, std::int64_t begin,
                               std::int64_t end) {
        quantise(source + begin * inputs, target + begin * inputs, (end - begin) * inputs,
                 static_cast<float>(1.0 / parameters.scale), static_cast<float>(parameters.zero_point));
    };
#if defined(_OPENMP)
    // As at::parallel_for splits rows: parts of 16384 values or more, over the pool's width.
    const std::int64_t grain = std::max<std::int64_t>(1, 16384 / inputs);
    const std::int64_t parts = std::min<std::int64_t>({at::get_num_threads(), (rows + grain - 1) / grain, mostThreads});
    const int threads = at::in_parallel_region() ? 1 : static_cast<int>(parts);
    if (threads > 1) {
        int team = 1;
#pragma omp parallel num_threads(threads)
        {
            const int count = omp_get_num_threads(), id = omp_get_thread_num();
            const std::int64_t begin = rows * id / count, end = rows * (id + 1) / count;
            ranges[static_cast<std::size_t>(id)] = rangeOf(source + begin * inputs, (end - begin) * inputs);
            if (id == 0) team = count;
#pragma omp barrier
            // A range libtorch refuses (NaN among the values) throws, which must not leave an
            // OpenMP thread: the same choice below throws it on the calling thread.
            try {
                quantised(quantisationOf(ranges.data(), count, reduceRange), begin, end);
            } catch (...) {
            }
        }
        return quantisationOf(ranges.data(), team, reduceRange);
    }
#endif
    ranges[0] = rangeOf(source, rows * inputs);
    const auto parameters = quantisationOf(ranges.data(), 1, reduceRange);
    quantised(parameters, 0, rows);
    return parameters;
}

#if DNNL_VERSION_MAJOR < 3
// The rows a kernel is built for: a few kernels serve every length. Up to 16 rows exactly, then
// rounded up to a multiple of 1/8 of the power of two at or above (188 rows: 192).
std::int64_t rowBucket(std::int64_t rows) {
    if (rows <= 16) return rows;
    std::int64_t step = 2;
    while (step * 8 < rows) step *= 2;
    return (rows + step - 1) / step * step;
}

// What oneDNN 2's int8 GEMM does to its int32 products: the input's zero point taken out in
// integers (product - zeroPoint × the column's weight sum, given as `offsets`), then
// (product + bias) * scale per output channel in float, each step rounded (no fused multiply-add),
// then x > 0 ? x : 0 * x for ReLU. `rows` rows of `columns` values, `productStride` and
// `outputStride` values apart. Several outputs at a time where the CPU has vector registers: the
// same operations in the same order, so the same values.
struct ProductScaling {
    const std::int32_t* offsets;
    const float* scale;
    const float* bias;  // or null
    bool relu;
};

void scaleProductsPortable(const std::int32_t* products, std::int64_t productStride, float* output,
                           std::int64_t outputStride, std::int64_t rows, std::int64_t columns,
                           const ProductScaling& scaling) {
    const std::int32_t* offsets = scaling.offsets;
    const float* scale = scaling.scale;
    const float* bias = scaling.bias;
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::int32_t* p = products + row * productStride;
        float* o = output + row * outputStride;
        std::int64_t n = 0;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; n + 4 <= columns; n += 4) {
            const __m128i product = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
            const __m128i offset = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + n));
            __m128 value = _mm_cvtepi32_ps(_mm_sub_epi32(product, offset));
            if (bias != nullptr) value = _mm_add_ps(value, _mm_loadu_ps(bias + n));
            value = _mm_mul_ps(value, _mm_loadu_ps(scale + n));
            if (scaling.relu) {
                const __m128 positive = _mm_cmpgt_ps(value, zero);
                value = _mm_or_ps(_mm_and_ps(positive, value), _mm_andnot_ps(positive, _mm_mul_ps(value, zero)));
            }
            _mm_storeu_ps(o + n, value);
        }
#endif
        for (; n < columns; ++n) {
            float value = static_cast<float>(p[n] - offsets[n]);
            if (bias != nullptr) value += bias[n];
            value *= scale[n];
            o[n] = !scaling.relu || value > 0.0f ? value : value * 0.0f;
        }
    }
}

#if defined(__x86_64__)
// Sixteen outputs at a time: the pass over a layer's products took a fifth of an int8 layer's time
// four at a time.
__attribute__((target("avx512f"))) void scaleProductsAvx512(const std::int32_t* products, std::int64_t productStride,
                                                            float* output, std::int64_t outputStride,
                                                            std::int64_t rows, std::int64_t columns,
                                                            const ProductScaling& scaling) {
    const std::int64_t whole = columns / 16 * 16;
    const __m512 zero = _mm512_setzero_ps();
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::int32_t* p = products + row * productStride;
        float* o = output + row * outputStride;
        for (std::int64_t n = 0; n < whole; n += 16) {
            // The masked conversion: GCC 12 warns that the plain one reads an undefined register.
            __m512 value = _mm512_maskz_cvtepi32_ps(
                0xFFFF, _mm512_sub_epi32(_mm512_loadu_si512(p + n), _mm512_loadu_si512(scaling.offsets + n)));
            if (scaling.bias != nullptr) value = _mm512_add_ps(value, _mm512_loadu_ps(scaling.bias + n));
            value = _mm512_mul_ps(value, _mm512_loadu_ps(scaling.scale + n));
            if (scaling.relu) {
                const __mmask16 positive = _mm512_cmp_ps_mask(value, zero, _CMP_GT_OQ);
                value = _mm512_mask_blend_ps(positive, _mm512_mul_ps(value, zero), value);
            }
            _mm512_storeu_ps(o + n, value);
        }
    }
    if (whole < columns) {
        const ProductScaling rest{scaling.offsets + whole, scaling.scale + whole,
                                  scaling.bias != nullptr ? scaling.bias + whole : nullptr, scaling.relu};
        scaleProductsPortable(products + whole, productStride, output + whole, outputStride, rows, columns - whole,
                              rest);
    }
}
#endif

void scaleProducts(const std::int32_t* products, std::int64_t productStride, float* output, std::int64_t outputStride,
                   std::int64_t rows, std::int64_t columns, const ProductScaling& scaling) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return scaleProductsAvx512(products, productStride, output, outputStride, rows, columns, scaling);
#endif
    scaleProductsPortable(products, productStride, output, outputStride, rows, columns, scaling);
}

// Rows handed out to a team of threads a few at a time: each thread first takes from the rows
// at::parallel_for would give it (those it most likely wrote, in the operator before), then from
// the others' rows, so that a thread the system runs slower holds up no one. Two passes over the
// same rows give a thread the same rows again where it took no others', still in its cache.
class RowShares {
public:
    RowShares(std::int64_t rows, int threads, std::int64_t unit)
        : rows_(rows), threads_(threads), per_((rows + threads - 1) / threads), unit_(unit) {
        for (int t = 0; t < threads_; ++t) next_[static_cast<std::size_t>(t)].store(t * per_, std::memory_order_relaxed);
    }

    // Calls rows(begin, end) for each part thread `id` takes, until none is left.
    template <typename Rows>
    void take(int id, Rows&& rows) {
        for (int k = 0; k < threads_; ++k) {
            const int owner = (id + k) % threads_;
            const std::int64_t end = std::min(rows_, (owner + 1) * per_);
            auto& next = next_[static_cast<std::size_t>(owner)];
            for (std::int64_t begin; (begin = next.fetch_add(unit_, std::memory_order_relaxed)) < end;) {
                rows(begin, std::min(begin + unit_, end));
            }
        }
    }

private:
    std::int64_t rows_;
    int threads_;
    std::int64_t per_;
    std::int64_t unit_;
    std::array<std::atomic<std::int64_t>, mostThreads> next_;
};

// The factors of scaleProducts, in one tensor: for a call whose input was quantised with
// `inverseScale` and `zeroPoint`, s = inverseScale × the channel's inverse weight scale, the scale
// 1 / s, the bias × s, and zeroPoint × the channel's weight sum.
class ScalingTable {
public:
    ScalingTable(std::int64_t outputs, const float* bias, bool relu)
        : storage_(at::empty({3, outputs}, at::kFloat)),
          scale_(storage_.data_ptr<float>()),
          scaledBias_(scale_ + outputs),
          offsets_(reinterpret_cast<std::int32_t*>(scaledBias_ + outputs)),
          bias_(bias),
          relu_(relu) {}

    // The factors of outputs [begin, end).
    void fill(std::int64_t begin, std::int64_t end, const quant_utils::TensorQuantizationParams& parameters,
              const std::vector<float>& inverseWeightScales, const std::vector<std::int32_t>& columnSums) {
        const float inverseScale = static_cast<float>(1.0 / parameters.scale);
        for (std::int64_t n = begin; n < end; ++n) {
            const float productScale = inverseScale * inverseWeightScales[static_cast<std::size_t>(n)];
            scale_[n] = 1.0f / productScale;
            if (bias_ != nullptr) scaledBias_[n] = bias_[n] * productScale;
            offsets_[n] = parameters.zero_point * columnSums[static_cast<std::size_t>(n)];
        }
    }
    // Those from output `first` on.
    ProductScaling from(std::int64_t first) const {
        return {offsets_ + first, scale_ + first, bias_ != nullptr ? scaledBias_ + first : nullptr, relu_};
    }

private:
    at::Tensor storage_;
    float* scale_;
    float* scaledBias_;
    std::int32_t* offsets_;
    const float* bias_;
    bool relu_;
};

// Kernels kept per layer: the pool widths × row buckets seen lately.
constexpr std::size_t keptKernels = 16;
#endif

}  // namespace

DynamicLinearWeights::Adoption DynamicLinearWeights::adoptIn(torch::jit::Module& module, const ModuleFile* file) {
    Adoption adoption;
    if (at::globalContext().qEngine() != at::QEngine::ONEDNN) return adoption;
    static const c10::TypePtr packedType = c10::getCustomClassType<c10::intrusive_ptr<LinearPackedParamsBase>>();
    std::vector<DynamicLinearWeights*> adopted;
    for (const auto& child : module.modules()) {
        const auto object = child._ivalue();
        const auto& type = object->type();
        for (std::size_t i = 0; i < type->numAttributes(); ++i) {
            if (*type->getAttribute(i) != *packedType) continue;
            const c10::IValue& value = object->getSlot(i);
            if (!value.isCustomClass()) continue;
            const auto packed = value.toCustomClass<LinearPackedParamsBase>();
            if (dynamic_cast<DynamicLinearWeights*>(packed.get()) != nullptr) continue;
            auto [weight, bias] = packed->unpack();
            if (!canRun(weight)) continue;
            auto replacement = c10::make_intrusive<DynamicLinearWeights>(std::move(weight), std::move(bias));
            adopted.push_back(replacement.get());  // the module holds it
            object->setSlot(i, c10::IValue(c10::intrusive_ptr<LinearPackedParamsBase>(std::move(replacement))));
        }
    }
    adoption.layers = static_cast<int>(adopted.size());
    if (file != nullptr) adoption.filePackedBytes = readFromPackedFile(adopted, *file);
    return adoption;
}

std::size_t DynamicLinearWeights::readFromPackedFile(const std::vector<DynamicLinearWeights*>& layers,
                                                     const ModuleFile& file) {
    const auto folder = PackedWeightFile::directory();
    if (!folder) return 0;
    std::vector<DynamicLinearWeights*> kept;
    std::vector<PackedWeightFile::Layer> entries;
    for (DynamicLinearWeights* layer : layers) {
        if (auto entry = layer->packedLayer()) {
            kept.push_back(layer);
            entries.push_back(*entry);
        }
    }
    if (kept.empty()) return 0;
    const auto packed = PackedWeightFile::openOrWrite(
        PackedWeightFile::pathFor(*folder, file.path, "int8"), file, OneDnnLayout::runtime(), entries,
        [&](std::size_t i, void* destination) {
            std::memcpy(destination, kept[i]->packedStorage_.data_ptr(), entries[i].bytes);
            return true;
        });
    std::size_t fromFile = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]->readPackedFrom(packed.find(entries[i]))) fromFile += entries[i].bytes;
    }
    return fromFile;
}

std::optional<PackedWeightFile::Layer> DynamicLinearWeights::packedLayer() const {
    if (!packedWeights_ || !packedStorage_.defined()) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(packedWeights_.get_desc().get_size());
    if (static_cast<std::uint64_t>(packedStorage_.nbytes()) < bytes) return std::nullopt;
    return PackedWeightFile::Layer{PackedWeightFile::checksum(packedStorage_.data_ptr(), bytes), outputs_, inputs_,
                                   OneDnnLayout::signature(packedWeights_.get_desc()), bytes};
}

bool DynamicLinearWeights::readPackedFrom(const at::Tensor& bytes) {
    if (!packedWeights_ || !packedStorage_.defined() || !bytes.defined()) return false;
    const std::size_t size = packedWeights_.get_desc().get_size();
    if (bytes.nbytes() != size || std::memcmp(bytes.data_ptr(), packedStorage_.data_ptr(), size) != 0) return false;
    std::lock_guard lock(mutex_);
    packedWeights_ = dnnl::memory(packedWeights_.get_desc(), oneDnnCpuEngine(), bytes.data_ptr());
    packedStorage_ = bytes;
    kernels_.clear();
    return true;
}

bool DynamicLinearWeights::canRun(const at::Tensor& weight) {
    if (weight.scalar_type() != at::kQInt8 || weight.dim() != 2) return false;
    switch (weight.qscheme()) {
        case at::kPerTensorAffine: return weight.q_zero_point() == 0;
        case at::kPerChannelAffine:
            return weight.q_per_channel_axis() == 0 && weight.q_per_channel_zero_points().eq(0).all().item<bool>();
        default: return false;
    }
}

DynamicLinearWeights::DynamicLinearWeights(at::Tensor weight, c10::optional<at::Tensor> bias)
    : weight_(weight.contiguous()), bias_(std::move(bias)), outputs_(weight_.size(0)), inputs_(weight_.size(1)) {
    TORCH_CHECK(canRun(weight_), "DynamicLinearWeights: the weight must be qint8 with zero points 0");
    if (bias_) *bias_ = bias_->to(at::kFloat).contiguous();
    inverseWeightScales_.resize(static_cast<std::size_t>(outputs_));
    if (weight_.qscheme() == at::kPerTensorAffine) {
        std::fill(inverseWeightScales_.begin(), inverseWeightScales_.end(), static_cast<float>(1.0 / weight_.q_scale()));
    } else {
        const at::Tensor scales = weight_.q_per_channel_scales().to(at::kDouble).contiguous();
        const double* scale = scales.data_ptr<double>();
        for (std::size_t n = 0; n < inverseWeightScales_.size(); ++n) {
            inverseWeightScales_[n] = static_cast<float>(1.0 / scale[n]);
        }
    }
    // The weights as they are stored, [out, in], read as the [in, out] matrix the product takes.
    const dnnl::memory::desc weightDesc(Dims{inputs_, outputs_}, DataType::s8, Dims{1, inputs_});
    weightMemory_ = dnnl::memory(weightDesc, oneDnnCpuEngine(), weight_.data_ptr());
#if DNNL_VERSION_MAJOR < 3
    // The sums of each output's weights, for the input's zero point (|sum| <= 127 × inputs).
    const at::Tensor sums = weight_.int_repr().to(at::kInt).sum(1, false, at::kInt).contiguous();
    columnSums_.assign(sums.data_ptr<std::int32_t>(), sums.data_ptr<std::int32_t>() + outputs_);
    // The layout the blocked kernels read (the same for every row count), packed now; the weights
    // as stored are then let go, and made again from the packed ones when asked for.
    try {
        const auto probe = kernel(1, false, 64);
        if (probe->weights.get_desc() != weightDesc) {
            packedWeights_ = probe->weights;
            packedStorage_ = probe->storage;
            perChannel_ = weight_.qscheme() != at::kPerTensorAffine;
            weightScales_ = !perChannel_
                                ? at::full({1}, weight_.q_scale(), at::kDouble)
                                : weight_.q_per_channel_scales().to(at::kDouble).contiguous();
            weight_ = at::Tensor();
            weightMemory_ = dnnl::memory();
            // Over more inputs oneDNN's kernel was the faster in a speech encoder (its 4096-input
            // layers took a quarter longer on the tiles).
            tiles_ = inputs_ <= 1024 && Int8TileProduct::available() &&
                     Int8TileProduct::reads(packedWeights_.get_desc());
        }
        kernels_.clear();
    } catch (const dnnl::error&) {
    }
#endif
}

at::Tensor DynamicLinearWeights::weight() const {
    if (weight_.defined()) return weight_;
    // Made again from the packed weights, exactly.
    const at::Tensor values = at::empty({outputs_, inputs_}, at::kChar);
    dnnl::memory plain({Dims{inputs_, outputs_}, DataType::s8, Dims{1, inputs_}}, oneDnnCpuEngine(), values.data_ptr());
    dnnl::stream stream(oneDnnCpuEngine());
    dnnl::memory packed = packedWeights_;
    dnnl::reorder(packed, plain).execute(stream, packed, plain);
    stream.wait();
    const auto options = at::device(at::kCPU).dtype(at::kQInt8);
    at::Tensor weight =
        perChannel_ ? at::_empty_per_channel_affine_quantized({outputs_, inputs_}, weightScales_,
                                                              at::zeros({outputs_}, at::kLong), 0, options)
                    : at::_empty_affine_quantized({outputs_, inputs_}, options, weightScales_.item<double>(), 0);
    std::memcpy(weight.data_ptr(), values.data_ptr(), static_cast<std::size_t>(values.numel()));
    return weight;
}

at::Tensor DynamicLinearWeights::apply_dynamic(at::Tensor input, bool reduce_range) {
    return run(input, reduce_range, Epilogue{});
}

at::Tensor DynamicLinearWeights::apply_dynamic_relu(at::Tensor input, bool reduce_range) {
    return run(input, reduce_range, Epilogue{true, false, nullptr});
}

at::Tensor DynamicLinearWeights::applyDynamicSilu(const at::Tensor& input, bool reduceRange) {
    return run(input, reduceRange, Epilogue{false, true, nullptr});
}

at::Tensor DynamicLinearWeights::applyDynamicAdd(const at::Tensor& input, bool reduceRange,
                                                 const at::Tensor& residual) {
    c10::DimVector sizes(input.sizes());
    if (!sizes.empty()) sizes.back() = outputs_;
    const bool sameSizes = residual.sizes() == at::IntArrayRef(sizes);
    if (residual.scalar_type() != at::kFloat || !sameSizes || !residual.device().is_cpu()) {
        return at::add(residual, run(input, reduceRange, Epilogue{}));
    }
    const at::Tensor dense = residual.contiguous();
    return run(input, reduceRange, Epilogue{false, false, &dense});
}

at::Tensor DynamicLinearWeights::apply(at::Tensor input, double output_scale, int64_t output_zero_point) {
    return libtorchWeights().apply(std::move(input), output_scale, output_zero_point);
}

at::Tensor DynamicLinearWeights::apply_relu(at::Tensor input, double output_scale, int64_t output_zero_point) {
    return libtorchWeights().apply_relu(std::move(input), output_scale, output_zero_point);
}

std::tuple<at::Tensor, c10::optional<at::Tensor>> DynamicLinearWeights::unpack() { return {weight(), bias_}; }

c10::optional<at::Tensor> DynamicLinearWeights::bias() { return bias_; }

LinearPackedParamsBase& DynamicLinearWeights::libtorchWeights() {
    std::lock_guard lock(mutex_);
    if (!libtorchWeights_) {
        static const auto prepack = c10::Dispatcher::singleton().findSchemaOrThrow("quantized::linear_prepack", "");
        std::vector<c10::IValue> stack{c10::IValue(weight()), bias_ ? c10::IValue(*bias_) : c10::IValue()};
        prepack.callBoxed(&stack);
        libtorchWeights_ = stack[0].toCustomClass<LinearPackedParamsBase>();
    }
    return *libtorchWeights_;
}

std::shared_ptr<const DynamicLinearWeights::Kernel> DynamicLinearWeights::kernel(int threads, bool relu,
                                                                                 std::int64_t rows) {
    std::lock_guard lock(mutex_);
    for (auto k = kernels_.rbegin(); k != kernels_.rend(); ++k) {
        if ((*k)->threads == threads && (*k)->relu == relu && (*k)->rows == rows) return *k;
    }
    const dnnl::memory::desc src(Dims{rows, inputs_}, DataType::u8, Tag::ab);
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
#if DNNL_VERSION_MAJOR >= 3
    // The rows are a run-time dimension; scales and the input's zero point are given per call.
    // oneDNN 3 scales the product by the weights' scale of each output channel, then adds the bias.
    const dnnl::memory::desc bias(Dims{1, outputs_}, DataType::f32, Tag::ab);
    const dnnl::memory::desc dst(Dims{rows, outputs_}, DataType::f32, Tag::ab);
    attributes.set_scales_mask(DNNL_ARG_WEIGHTS, 1 << 1);
    attributes.set_zero_points_mask(DNNL_ARG_SRC, 0);
    dnnl::post_ops ops;
    if (relu) ops.append_eltwise(dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
    attributes.set_post_ops(ops);
    dnnl::matmul::primitive_desc description =
        bias_ ? dnnl::matmul::primitive_desc(oneDnnCpuEngine(), src, weightMemory_.get_desc(), bias, dst, attributes)
              : dnnl::matmul::primitive_desc(oneDnnCpuEngine(), src, weightMemory_.get_desc(), dst, attributes);
    dnnl::memory weights = weightMemory_;
    at::Tensor storage;
#else
    // The int32 products of a fixed number of rows with the weights in the layout the kernel
    // chooses; the input's zero point, the scales and the bias are applied afterwards.
    (void)relu;
    const dnnl::memory::desc dst(Dims{rows, outputs_}, DataType::s32, Tag::ab);
    const auto describe = [&](const dnnl::memory::desc& weights) {
        return dnnl::matmul::primitive_desc(dnnl::matmul::desc(src, weights, dst), attributes, oneDnnCpuEngine());
    };
    dnnl::matmul::primitive_desc description;
    dnnl::memory weights = packedWeights_ ? packedWeights_ : weightMemory_;
    try {
        description = describe(packedWeights_ ? packedWeights_.get_desc()
                                              : dnnl::memory::desc(Dims{inputs_, outputs_}, DataType::s8, Tag::any));
    } catch (const dnnl::error&) {
        // No kernel for the packed layout at this size: the one oneDNN chooses, packed for it.
        description = describe(dnnl::memory::desc(Dims{inputs_, outputs_}, DataType::s8, Tag::any));
    }
    at::Tensor storage = packedStorage_;
    if (description.weights_desc() != weights.get_desc()) {
        // In libtorch's allocator, which hands the block of weights let go by one layer to the
        // next layer of the same shape.
        storage = at::empty({static_cast<std::int64_t>(description.weights_desc().get_size())}, at::kByte);
        dnnl::memory packed(description.weights_desc(), oneDnnCpuEngine(), storage.data_ptr());
        dnnl::stream stream(oneDnnCpuEngine());
        dnnl::reorder(weights, packed).execute(stream, weights, packed);
        stream.wait();
        weights = packed;
    }
    if (kernels_.size() >= keptKernels) kernels_.erase(kernels_.begin());
#endif
    dnnl::matmul primitive(description);
    auto k = std::make_shared<const Kernel>(Kernel{threads, relu, rows, std::move(description), std::move(primitive),
                                                   std::move(weights), std::move(storage)});
    kernels_.push_back(k);
    return k;
}

// What libtorch's oneDNN engine computes, in the same order: the input quantised to uint8 with a
// scale and zero point from its range, the integer product, and (product + bias / s) * s per
// output channel, s being the product of the input's and the channel's scale.
at::Tensor DynamicLinearWeights::run(const at::Tensor& input, bool reduceRange, const Epilogue& epilogue) {
    const bool relu = epilogue.relu;
    TORCH_CHECK(input.scalar_type() == at::kFloat, "DynamicLinearWeights: the input must be float32");
    TORCH_CHECK(input.dim() >= 1 && input.size(-1) == inputs_, "DynamicLinearWeights: the input has ",
                input.dim() >= 1 ? input.size(-1) : 0, " features, the weights take ", inputs_);
    const at::Tensor x = input.contiguous();
    c10::DimVector outputSizes(x.sizes());
    outputSizes.back() = outputs_;
    at::Tensor output = at::empty(outputSizes, x.options());
    const std::int64_t rows = x.numel() / inputs_;
    if (rows == 0) return output;

#if DNNL_VERSION_MAJOR >= 3
    const std::int64_t computedRows = rows;
    const auto k = kernel(at::get_num_threads(), relu, DNNL_RUNTIME_DIM_VAL);
#else
    if (tiles_) {
        runOnTiles(x, rows, reduceRange, epilogue, output);
        return output;
    }
    const std::int64_t computedRows = rowBucket(rows);
    const auto k = kernel(at::get_num_threads(), false, computedRows);
#endif
    at::Tensor quantised = at::empty({computedRows, inputs_}, x.options().dtype(at::kByte));
    std::uint8_t* target = quantised.data_ptr<std::uint8_t>();
    const auto parameters = quantiseRows(x.data_ptr<float>(), target, rows, inputs_, reduceRange);
    // The rows beyond the input's: computed and dropped.
    if (computedRows > rows) std::fill(target + rows * inputs_, target + computedRows * inputs_, std::uint8_t{0});

    const auto& engine = oneDnnCpuEngine();
    at::Tensor scratch = at::empty({static_cast<std::int64_t>(k->description.scratchpad_desc().get_size())},
                                   x.options().dtype(at::kByte));
#if DNNL_VERSION_MAJOR >= 3
    const float inverseScale = static_cast<float>(1.0 / parameters.scale);
    std::int32_t zeroPoint = parameters.zero_point;
    at::Tensor scales = at::empty({outputs_}, x.options());
    float* outputScale = scales.data_ptr<float>();
    for (std::int64_t n = 0; n < outputs_; ++n) {
        outputScale[n] = (1.0f / inverseScale) * (1.0f / inverseWeightScales_[static_cast<std::size_t>(n)]);
    }
    void* const result = output.data_ptr();
    const DataType resultType = DataType::f32;
#else
    ScalingTable scaling(outputs_, bias_ ? bias_->data_ptr<float>() : nullptr, relu);
    scaling.fill(0, outputs_, parameters, inverseWeightScales_, columnSums_);
    const ProductScaling factors = scaling.from(0);
    at::Tensor products = at::empty({computedRows, outputs_}, x.options().dtype(at::kInt));
    void* const result = products.data_ptr();
    const DataType resultType = DataType::s32;
#endif
    std::unordered_map<int, dnnl::memory> arguments{
        {DNNL_ARG_SRC, dnnl::memory({Dims{computedRows, inputs_}, DataType::u8, Tag::ab}, engine, target)},
        {DNNL_ARG_WEIGHTS, k->weights},
        {DNNL_ARG_DST, dnnl::memory({Dims{computedRows, outputs_}, resultType, Tag::ab}, engine, result)},
        {DNNL_ARG_SCRATCHPAD, dnnl::memory(k->description.scratchpad_desc(), engine, scratch.data_ptr())},
    };
#if DNNL_VERSION_MAJOR >= 3
    arguments.emplace(DNNL_ARG_ATTR_ZERO_POINTS | DNNL_ARG_SRC,
                      dnnl::memory({Dims{1}, DataType::s32, Tag::a}, engine, &zeroPoint));
    arguments.emplace(DNNL_ARG_ATTR_SCALES | DNNL_ARG_WEIGHTS,
                      dnnl::memory({Dims{outputs_}, DataType::f32, Tag::a}, engine, outputScale));
    if (bias_) {
        arguments.emplace(DNNL_ARG_BIAS,
                          dnnl::memory({Dims{1, outputs_}, DataType::f32, Tag::ab}, engine, bias_->data_ptr()));
    }
#endif
    thread_local dnnl::stream stream(engine);
    k->primitive.execute(stream, arguments);
    stream.wait();
#if DNNL_VERSION_MAJOR < 3
    const std::int32_t* product = products.data_ptr<std::int32_t>();
    float* out = output.data_ptr<float>();
    const float* residual = epilogue.residual != nullptr ? epilogue.residual->data_ptr<float>() : nullptr;
    // A view of the rows only for a SiLU: a layer without one allocates nothing more per call.
    const at::Tensor outputRows = epilogue.silu ? output.view({rows, outputs_}) : at::Tensor();
    // A SiLU is an operator call on each thread, in the caller's mode.
    const bool inference = c10::InferenceMode::is_enabled();
    at::parallel_for(0, rows, std::max<std::int64_t>(1, 16384 / outputs_), [&](std::int64_t begin, std::int64_t end) {
        const std::int64_t first = begin * outputs_, count = (end - begin) * outputs_;
        scaleProducts(product + first, outputs_, out + first, outputs_, end - begin, outputs_, factors);
        if (residual != nullptr) {
            for (std::int64_t i = first; i < first + count; ++i) out[i] = residual[i] + out[i];
        }
        if (epilogue.silu) {
            const c10::InferenceMode mode(inference);
            at::Tensor scaled = outputRows.narrow(0, begin, end - begin);
            at::silu_(scaled);
        }
    });
#else
    if (epilogue.residual != nullptr) output.add_(*epilogue.residual);  // the same sum either way round
    if (epilogue.silu) at::silu_(output);
#endif
    return output;
}

#if DNNL_VERSION_MAJOR < 3
// The same values as run's oneDNN kernels, in one fork of the pool: the threads find the input's
// range; once they have met, quantise it as the tiles read it and prepare the outputs' factors;
// once they have met again, make the outputs 64 at a time for every row (or a part of the rows),
// 32 rows × 32 outputs a call, scaling, summing and applying the SiLU to each block as it comes
// off the tiles.
void DynamicLinearWeights::runOnTiles(const at::Tensor& x, std::int64_t rows, bool reduceRange,
                                      const Epilogue& epilogue, at::Tensor& output) {
    const std::int64_t rowBytes = Int8TileProduct::rowBytes(inputs_);
    const std::int64_t tileRows = (rows + 15) / 16 * 16;
    at::Tensor quantised = at::empty({tileRows, rowBytes}, x.options().dtype(at::kByte));
    std::uint8_t* target = quantised.data_ptr<std::uint8_t>();
    const float* source = x.data_ptr<float>();
    ScalingTable scaling(outputs_, bias_ ? bias_->data_ptr<float>() : nullptr, epilogue.relu);
    const auto* weights = static_cast<const std::int8_t*>(packedWeights_.get_data_handle());
    float* out = output.data_ptr<float>();
    const float* residual = epilogue.residual != nullptr ? epilogue.residual->data_ptr<float>() : nullptr;
    const std::int64_t blocks = (outputs_ + 63) / 64, pairs = (tileRows + 31) / 32;  // of 64 outputs, of 32 rows
    // libtorch's SiLU computes a value alike wherever it stands only in its whole vectors: each
    // block's outputs are whole vectors where the layer's outputs are a multiple of 32.
    const bool siluInParts = epilogue.silu && outputs_ % 32 == 0;
    // Applied to each block as it is scaled, where the kernel is there.
    const bool siluByBlock = siluInParts && SiluKernel::available();
    const at::Tensor outputRows = siluInParts ? output.view({rows, outputs_}) : at::Tensor();
    const bool inference = c10::InferenceMode::is_enabled();
#if defined(_OPENMP)
    const int threads = at::in_parallel_region()
                            ? 1
                            : static_cast<int>(std::min<std::int64_t>({at::get_num_threads(), blocks * pairs, mostThreads}));
#else
    const int threads = 1;
#endif
    // Each thread's int32 products of one group of outputs, for every row.
    const at::Tensor products = at::empty({threads, tileRows, 32}, x.options().dtype(at::kInt));
    std::array<ValueRange, mostThreads> ranges;
    bool refused = false;  // the same for every thread: a range libtorch refuses (NaN among the values)
    std::exception_ptr failure;

    // The work is handed out as the threads ask for it, the input's rows 8 at a time (a thread
    // first taking those at::parallel_for would give it) and outputs 64 at a time, so that a
    // thread the system runs slower (another program's, or a virtual machine's neighbour's, on its
    // core) takes less of it instead of holding up the others. Where a layer has fewer blocks of
    // outputs than threads, its blocks are handed out in parts of their rows too (of 32 rows or
    // more, four parts a thread); otherwise a block's weights are read by one core only.
    const std::int64_t slices = blocks >= threads ? 1 : std::min(pairs, (4 * threads + blocks - 1) / blocks);
    const std::int64_t sliceRows = (pairs + slices - 1) / slices * 32, items = blocks * slices;
    RowShares rangeShares(rows, threads, 8), quantisedShares(rows, threads, 8);
    std::atomic<std::int64_t> nextScaledBlock{0}, nextItem{0};
    int team = 1;
    const auto share = [&](int id, int count) {
        if (id == 0) team = count;
        ValueRange range;
        rangeShares.take(id, [&](std::int64_t begin, std::int64_t end) {
            range = combined(range, rangeOf(source + begin * inputs_, (end - begin) * inputs_));
        });
        ranges[static_cast<std::size_t>(id)] = range;
#if defined(_OPENMP)
#pragma omp barrier
#endif
        // An exception must not leave an OpenMP thread, nor keep it from the barrier below.
        std::optional<quant_utils::TensorQuantizationParams> parameters;
        try {
            parameters = quantisationOf(ranges.data(), count, reduceRange);
            quantisedShares.take(id, [&](std::int64_t begin, std::int64_t end) {
                quantiseTileRows(source, target, begin, end, end == rows ? tileRows : end, inputs_, *parameters);
            });
            for (std::int64_t block; (block = nextScaledBlock.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
                scaling.fill(block * 64, std::min(block * 64 + 64, outputs_), *parameters, inverseWeightScales_,
                             columnSums_);
            }
        } catch (...) {
            if (id == 0) refused = true;
        }
#if defined(_OPENMP)
#pragma omp barrier
#endif
        if (refused || !parameters) return;
        const Int8TileProduct::Tiles tiles;
        std::int32_t* sums = products.data_ptr<std::int32_t>() + id * tileRows * 32;
        // While a block of 64 outputs is made (two groups), the weights of the block this thread
        // takes next are fetched, a share of their lines in each call.
        const std::int64_t callsPerGroup = sliceRows / 32;
        const int linesPerCall = static_cast<int>((64 + 2 * callsPerGroup - 1) / (2 * callsPerGroup));
        std::int64_t item = nextItem.fetch_add(1, std::memory_order_relaxed);
        while (item < items) {
            const std::int64_t following = nextItem.fetch_add(1, std::memory_order_relaxed);
            const std::int64_t block = item / slices, nextBlock = following / slices;
            const std::int64_t firstRow = item % slices * sliceRows, endRow = std::min(firstRow + sliceRows, tileRows);
            const std::int64_t sliceInputRows = std::max<std::int64_t>(0, std::min(endRow, rows) - firstRow);
            const std::int64_t firstOutput = block * 64, endOutput = std::min(firstOutput + 64, outputs_);
            for (std::int64_t first = firstOutput; first < endOutput; first += 32) {
                const std::int64_t columns = std::min<std::int64_t>(32, outputs_ - first);
                for (std::int64_t row = firstRow; row < endRow; row += 32) {
                    Int8TileProduct::Prefetch prefetch;
                    if (following < items && nextBlock != block) {
                        const std::int64_t call = (first - firstOutput) / 32 * callsPerGroup + (row - firstRow) / 32;
                        prefetch.firstOutput = nextBlock * 64;
                        prefetch.firstLine = static_cast<int>(std::min<std::int64_t>(64, call * linesPerCall));
                        prefetch.lines = std::min(linesPerCall, 64 - prefetch.firstLine);
                    }
                    Int8TileProduct::product(target + Int8TileProduct::inputOffset(row, 0, inputs_),
                                             endRow - row >= 32 ? 2 : 1, weights, inputs_, first, sums + row * 32,
                                             prefetch);
                }
                float* o = out + firstRow * outputs_ + first;
                scaleProducts(sums + firstRow * 32, 32, o, outputs_, sliceInputRows, columns, scaling.from(first));
                if (siluByBlock) SiluKernel::apply(o, outputs_, sliceInputRows, columns);
                if (residual == nullptr) continue;
                const float* r = residual + firstRow * outputs_ + first;
                for (std::int64_t i = 0; i < sliceInputRows; ++i) {
                    for (std::int64_t n = 0; n < columns; ++n) o[i * outputs_ + n] = r[i * outputs_ + n] + o[i * outputs_ + n];
                }
            }
            if (siluInParts && !siluByBlock && sliceInputRows > 0) {
                const c10::InferenceMode mode(inference);
                at::Tensor scaled =
                    outputRows.narrow(0, firstRow, sliceInputRows).narrow(1, firstOutput, endOutput - firstOutput);
                at::silu_(scaled);
            }
            item = following;
        }
    };
    const auto guarded = [&](int id, int count) {
        try {
            share(id, count);
        } catch (...) {
#if defined(_OPENMP)
#pragma omp critical(DynamicLinearWeightsFailure)
#endif
            failure = std::current_exception();
        }
    };
#if defined(_OPENMP)
    if (threads > 1) {
#pragma omp parallel num_threads(threads)
        guarded(omp_get_thread_num(), omp_get_num_threads());
    } else {
        guarded(0, 1);
    }
#else
    guarded(0, 1);
#endif
    // The refusal, as libtorch words it, on the calling thread.
    if (refused) quantisationOf(ranges.data(), team, reduceRange);
    if (failure) std::rethrow_exception(failure);
    if (epilogue.silu && !siluInParts) at::silu_(output);
}
#endif

}  // namespace platform
