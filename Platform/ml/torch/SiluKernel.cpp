/*
 * Applies SiLU in place to rows of floats, sixteen at a time with AVX-512, using a 16-wide
 * exponential looked up at run time in a SLEEF library the process has already loaded. available()
 * reports whether that lookup found it. apply() passes the found pointer straight to the vector
 * loop, so a caller checks available() first. Off x86-64 nothing is looked up and apply() does
 * nothing.
 */
#include "Platform/ml/torch/SiluKernel.h"

#include <dlfcn.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

#if defined(__x86_64__)
using Exponential = __m512 (*)(__m512);

// SLEEF's 16-wide exponential, from the copy of the library libtorch runs on: it gives, value for
// value, what its 8-wide one libtorch's AVX2 vectors call gives.
Exponential findExponential() {
    // Without AVX-512 the 16-wide routine could not run, so no library lookup is tried at all.
    if (!__builtin_cpu_supports("avx512f")) return nullptr;
    // RTLD_NOLOAD only returns a handle for a library already in the process and never loads one,
    // so the exponential comes from the copy libtorch runs on or from nowhere.
    void* library = dlopen("libsleef.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Exponential>(dlsym(library, "Sleef_expf16_u10avx512f"));
}

Exponential exponential() {
    // Looked up once, on the first call, and the result is cached even when it is null.
    static const Exponential found = findExponential();
    return found;
}

__attribute__((target("avx512f"))) void applyAvx512(Exponential exp, float* values, std::int64_t stride,
                                                    std::int64_t rows, std::int64_t columns) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    for (std::int64_t row = 0; row < rows; ++row) {
        float* v = values + row * stride;
        // There is no tail loop: `columns` must be a multiple of 16, or the last load and store
        // run past the row.
        for (std::int64_t n = 0; n < columns; n += 16) {
            const __m512 x = _mm512_loadu_ps(v + n);
            // Flipping the sign bit gives -x. For x = 2: exp(-2) ≈ 0.1353, and 2 / 1.1353 ≈
            // 1.7616.
            const __m512 negated = _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(x), sign));
            _mm512_storeu_ps(v + n, _mm512_div_ps(x, _mm512_add_ps(one, exp(negated))));
        }
    }
}
#endif

}  // namespace

bool SiluKernel::available() {
#if defined(__x86_64__)
    return exponential() != nullptr;
#else
    return false;
#endif
}

void SiluKernel::apply(float* values, std::int64_t stride, std::int64_t rows, std::int64_t columns) {
#if defined(__x86_64__)
    applyAvx512(exponential(), values, stride, rows, columns);
#else
    (void)values, (void)stride, (void)rows, (void)columns;
#endif
}

}  // namespace platform
