#include "Platform/ml/torch/SnakeActivation.h"

#include <ATen/Parallel.h>
#include <torch/library.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Platform/ml/torch/PlainOperands.h"

namespace platform {
namespace {

// Kept for the life of the process: a registration ends with its library object.
torch::Library* library = nullptr;

// Rows [first, end) of a time-major signal, each `channels` floats, from channel `firstChannel` on.
void snakeRowsPortable(const float* x, const float* scale, const float* shift, at::BFloat16* out,
                       std::int64_t channels, std::int64_t firstChannel, std::int64_t first, std::int64_t end) {
    for (std::int64_t t = first; t < end; ++t) {
        for (std::int64_t c = firstChannel; c < channels; ++c) {
            const float u = x[t * channels + c] * scale[c] + shift[c];
            const float s = std::sin(u);
            out[t * channels + c] = at::BFloat16(u + s * s);  // rounded to nearest, ties to even
        }
    }
}

#if defined(__x86_64__)
// sin² x for |x| ≤ 8192: x - j·π/2 in three parts (exact for such j), then the sine or cosine
// polynomial of the quadrant, squared (so without its sign); within 2e-7 of sin x before the
// square. Larger or NaN lanes are the caller's. (The masked forms of the intrinsics, with every
// lane set: GCC 12 warns of the unmasked ones' undefined source vector.)
__attribute__((target("avx512f"))) __m512 squaredSine(__m512 x) {
    constexpr __mmask16 all = 0xFFFF;
    const __m512 scaled = _mm512_mul_ps(x, _mm512_set1_ps(0.636619772367581343f));
    const __m512 j = _mm512_mask_roundscale_ps(scaled, all, scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(j, _mm512_set1_ps(1.5703125f), x);
    r = _mm512_fnmadd_ps(j, _mm512_set1_ps(4.837512969970703125e-4f), r);
    r = _mm512_fnmadd_ps(j, _mm512_set1_ps(7.54978995489188216e-8f), r);
    const __m512 r2 = _mm512_mul_ps(r, r);
    __m512 s = _mm512_fmadd_ps(_mm512_set1_ps(-1.9515295891e-4f), r2, _mm512_set1_ps(8.3321608736e-3f));
    s = _mm512_fmadd_ps(s, r2, _mm512_set1_ps(-1.6666654611e-1f));
    s = _mm512_fmadd_ps(_mm512_mul_ps(s, r2), r, r);
    __m512 c = _mm512_fmadd_ps(_mm512_set1_ps(2.443315711809948e-5f), r2, _mm512_set1_ps(-1.388731625493765e-3f));
    c = _mm512_fmadd_ps(c, r2, _mm512_set1_ps(4.166664568298827e-2f));
    c = _mm512_fmadd_ps(_mm512_mul_ps(c, r2), r2, _mm512_fnmadd_ps(_mm512_set1_ps(0.5f), r2, _mm512_set1_ps(1.0f)));
    // Odd quadrants take the cosine.
    const __m512i quadrant = _mm512_mask_cvtps_epi32(_mm512_setzero_si512(), all, j);
    const __mmask16 odd = _mm512_test_epi32_mask(quadrant, _mm512_set1_epi32(1));
    const __m512 value = _mm512_mask_blend_ps(odd, s, c);
    return _mm512_mul_ps(value, value);
}

// Sixteen floats to bf16 as at::BFloat16 converts one: rounded to nearest, ties to even (the lanes
// hold no NaN).
__attribute__((target("avx512f"))) __m256i toBFloat16(__m512 value) {
    constexpr __mmask16 all = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i bits = _mm512_castps_si512(value);
    const __m512i lowest = _mm512_and_si512(_mm512_mask_srli_epi32(zero, all, bits, 16), _mm512_set1_epi32(1));
    const __m512i rounded = _mm512_add_epi32(bits, _mm512_add_epi32(_mm512_set1_epi32(0x7FFF), lowest));
    return _mm512_mask_cvtepi32_epi16(_mm256_setzero_si256(), all, _mm512_mask_srli_epi32(zero, all, rounded, 16));
}

__attribute__((target("avx512f"))) void snakeRowsAvx512(const float* x, const float* scale, const float* shift,
                                                        at::BFloat16* out, std::int64_t channels,
                                                        std::int64_t first, std::int64_t end) {
    const std::int64_t whole = channels - channels % 16;
    for (std::int64_t t = first; t < end; ++t) {
        const float* row = x + t * channels;
        at::BFloat16* target = out + t * channels;
        for (std::int64_t c = 0; c < whole; c += 16) {
            const __m512 u = _mm512_fmadd_ps(_mm512_loadu_ps(row + c), _mm512_loadu_ps(scale + c),
                                             _mm512_loadu_ps(shift + c));
            // Lanes the polynomial does not serve (large, infinite or NaN) take the scalar path.
            const __mmask16 served =
                _mm512_cmp_ps_mask(_mm512_abs_ps(u), _mm512_set1_ps(8192.0f), _CMP_LE_OQ);
            if (served != 0xFFFF) {
                snakeRowsPortable(row + c, scale + c, shift + c, target + c, 16, 0, 0, 1);
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + c), toBFloat16(_mm512_add_ps(u, squaredSine(u))));
        }
        if (whole < channels) snakeRowsPortable(row, scale, shift, target, channels, whole, 0, 1);
    }
}
#endif

void snakeRows(const float* x, const float* scale, const float* shift, at::BFloat16* out, std::int64_t channels,
               std::int64_t first, std::int64_t end) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return snakeRowsAvx512(x, scale, shift, out, channels, first, end);
#endif
    snakeRowsPortable(x, scale, shift, out, channels, 0, first, end);
}

}  // namespace

void SnakeActivation::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def("snake_bf16(Tensor x, Tensor scale, Tensor shift) -> Tensor", TORCH_FN(snakeBf16));
    });
}

at::Tensor SnakeActivation::snakeBf16(const at::Tensor& x, const at::Tensor& scale, const at::Tensor& shift) {
    const std::array<std::int64_t, 3> perChannel{1, x.dim() == 3 ? x.size(1) : 0, 1};
    const bool shaped = x.dim() == 3 && x.size(0) == 1 && x.size(1) > 0 && x.size(2) > 0 &&
                        scale.sizes() == at::IntArrayRef(perChannel) && shift.sizes() == at::IntArrayRef(perChannel);
    const bool timeMajor = shaped && x.stride(1) == 1 && (x.size(2) == 1 || x.stride(2) == x.size(1));
    if (!timeMajor || !PlainOperands::floats({&x, &scale, &shift})) {
        const at::Tensor u = at::addcmul(shift, x, scale);
        const at::Tensor s = at::sin(u);
        return at::addcmul(u, s, s).to(at::kBFloat16);
    }
    const std::int64_t channels = x.size(1), frames = x.size(2);
    const at::Tensor scales = scale.contiguous(), shifts = shift.contiguous();
    at::Tensor out = at::empty_strided({1, channels, frames}, {channels * frames, 1, channels},
                                       x.options().dtype(at::kBFloat16));
    const float* input = x.data_ptr<float>();
    const float* a = scales.data_ptr<float>();
    const float* b = shifts.data_ptr<float>();
    at::BFloat16* target = out.data_ptr<at::BFloat16>();
    // About 64 K values a task.
    const std::int64_t grain = std::max<std::int64_t>(1, (std::int64_t{1} << 16) / channels);
    at::parallel_for(0, frames, grain, [&](std::int64_t first, std::int64_t end) {
        snakeRows(input, a, b, target, channels, first, end);
    });
    return out;
}

}  // namespace platform
