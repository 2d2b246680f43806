#include "Platform/ml/torch/LstmRecurrence.h"

#include <ATen/ops/linear.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

// Recurrent weights up to 4 × 256 × 256 floats (1 MB) stay in the core's cache from step to step;
// beyond, a step is a pass over memory that the pool's threads share better.
constexpr std::int64_t largestHidden = 256;

// gates[j] += Σ_k h[k] · transposed[k][j], over `width` gates; `transposed` is [hidden, width].
void addRecurrentProductPortable(const float* transposed, const float* h, float* gates, std::int64_t hidden,
                                 std::int64_t first, std::int64_t width) {
    for (std::int64_t k = 0; k < hidden; ++k) {
        const float v = h[k];
        const float* row = transposed + k * width;
        for (std::int64_t j = first; j < width; ++j) gates[j] += v * row[j];
    }
}

#if defined(__x86_64__)
// Eight vectors of gates at a time stay in registers over the whole of h.
__attribute__((target("avx512f"))) void addRecurrentProductAvx512(const float* transposed, const float* h,
                                                                  float* gates, std::int64_t hidden,
                                                                  std::int64_t width) {
    std::int64_t j = 0;
    for (; j + 128 <= width; j += 128) {
        __m512 s[8];
        for (int i = 0; i < 8; ++i) s[i] = _mm512_loadu_ps(gates + j + 16 * i);
        for (std::int64_t k = 0; k < hidden; ++k) {
            const __m512 v = _mm512_set1_ps(h[k]);
            const float* row = transposed + k * width + j;
            for (int i = 0; i < 8; ++i) s[i] = _mm512_fmadd_ps(_mm512_loadu_ps(row + 16 * i), v, s[i]);
        }
        for (int i = 0; i < 8; ++i) _mm512_storeu_ps(gates + j + 16 * i, s[i]);
    }
    for (; j + 16 <= width; j += 16) {
        __m512 s = _mm512_loadu_ps(gates + j);
        for (std::int64_t k = 0; k < hidden; ++k) {
            s = _mm512_fmadd_ps(_mm512_loadu_ps(transposed + k * width + j), _mm512_set1_ps(h[k]), s);
        }
        _mm512_storeu_ps(gates + j, s);
    }
    if (j < width) addRecurrentProductPortable(transposed, h, gates, hidden, j, width);
}
#endif

void addRecurrentProduct(const float* transposed, const float* h, float* gates, std::int64_t hidden,
                         std::int64_t width) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return addRecurrentProductAvx512(transposed, h, gates, hidden, width);
#endif
    addRecurrentProductPortable(transposed, h, gates, hidden, 0, width);
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// The cell's equations for units [first, hidden): c = σ(f)·c + σ(i)·tanh(g), h = σ(o)·tanh(c),
// with the gates i, f, g, o one after the other in `gates`.
void updateCellPortable(const float* gates, float* h, float* c, std::int64_t first, std::int64_t hidden) {
    for (std::int64_t j = first; j < hidden; ++j) {
        c[j] = sigmoid(gates[hidden + j]) * c[j] + sigmoid(gates[j]) * std::tanh(gates[2 * hidden + j]);
        h[j] = sigmoid(gates[3 * hidden + j]) * std::tanh(c[j]);
    }
}

#if defined(__x86_64__)
// e^x as 2^n · e^r with r = x - n·ln 2 in [-ln 2 / 2, ln 2 / 2] and e^r by its Taylor series to
// the 7th power: within 0.9 ulp of e^x over [-87, 88], and the sigmoid and tanh below within 1e-7
// of theirs. x is held to that range, where e^x is a normal float; past it the sigmoid and tanh
// are within 1e-38 of their limits.
// (The masked forms of the intrinsics, with every lane set: GCC 12 warns of the unmasked ones'
// undefined source vector.)
__attribute__((target("avx512f"))) __m512 exponential(__m512 x) {
    constexpr __mmask16 all = 0xFFFF;
    // NaN stays NaN: of a NaN pair, max and min return their second operand.
    x = _mm512_mask_max_ps(x, all, _mm512_set1_ps(-87.0f), x);
    x = _mm512_mask_min_ps(x, all, _mm512_set1_ps(88.0f), x);
    const __m512 scaled = _mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f));
    const __m512 n =
        _mm512_mask_roundscale_ps(scaled, all, scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 p = _mm512_set1_ps(1.0f / 5040);
    for (const float coefficient : {1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f}) {
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(coefficient));
    }
    return _mm512_mask_scalef_ps(p, all, p, n);
}

__attribute__((target("avx512f"))) __m512 logistic(__m512 x) {
    const __m512 one = _mm512_set1_ps(1.0f);
    return _mm512_div_ps(one, _mm512_add_ps(one, exponential(_mm512_sub_ps(_mm512_setzero_ps(), x))));
}

// tanh |x| = (1 - e^-2|x|) / (1 + e^-2|x|), with the sign of x.
__attribute__((target("avx512f"))) __m512 hyperbolicTangent(__m512 x) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 magnitude = _mm512_abs_ps(x);
    const __m512 e = exponential(_mm512_mul_ps(magnitude, _mm512_set1_ps(-2.0f)));
    const __m512 t = _mm512_div_ps(_mm512_sub_ps(one, e), _mm512_add_ps(one, e));
    const __m512i sign = _mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(INT32_MIN));
    return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(t), sign));
}

__attribute__((target("avx512f"))) void updateCellAvx512(const float* gates, float* h, float* c,
                                                         std::int64_t hidden) {
    std::int64_t j = 0;
    for (; j + 16 <= hidden; j += 16) {
        const __m512 in = logistic(_mm512_loadu_ps(gates + j));
        const __m512 forget = logistic(_mm512_loadu_ps(gates + hidden + j));
        const __m512 candidate = hyperbolicTangent(_mm512_loadu_ps(gates + 2 * hidden + j));
        const __m512 out = logistic(_mm512_loadu_ps(gates + 3 * hidden + j));
        const __m512 cell = _mm512_add_ps(_mm512_mul_ps(forget, _mm512_loadu_ps(c + j)), _mm512_mul_ps(in, candidate));
        _mm512_storeu_ps(c + j, cell);
        _mm512_storeu_ps(h + j, _mm512_mul_ps(out, hyperbolicTangent(cell)));
    }
    if (j < hidden) updateCellPortable(gates, h, c, j, hidden);
}
#endif

void updateCell(const float* gates, float* h, float* c, std::int64_t hidden) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return updateCellAvx512(gates, h, c, hidden);
#endif
    updateCellPortable(gates, h, c, 0, hidden);
}

bool isFloatOnCpu(const at::Tensor& t) {
    return t.defined() && t.device().is_cpu() && t.layout() == at::kStrided && t.scalar_type() == at::kFloat &&
           !t.requires_grad();
}

}  // namespace

bool LstmRecurrence::serves(const at::Tensor& input, const at::Tensor& h, const at::Tensor& c, at::TensorList params,
                            bool hasBiases, bool batchFirst) {
    if (params.size() != (hasBiases ? 4u : 2u)) return false;
    for (const auto& p : params) {
        if (!isFloatOnCpu(p)) return false;
    }
    const at::Tensor& wih = params[0];
    const at::Tensor& whh = params[1];
    if (wih.dim() != 2 || whh.dim() != 2) return false;
    const std::int64_t hidden = whh.size(1);
    if (hidden < 1 || hidden > largestHidden || whh.size(0) != 4 * hidden || wih.size(0) != 4 * hidden) return false;
    if (hasBiases) {
        for (int i = 2; i < 4; ++i) {
            if (params[i].dim() != 1 || params[i].size(0) != 4 * hidden) return false;
        }
    }
    if (!isFloatOnCpu(input) || !isFloatOnCpu(h) || !isFloatOnCpu(c) || input.dim() != 3 ||
        input.size(2) != wih.size(1) || input.size(0) < 1 || input.size(1) < 1) {
        return false;
    }
    for (const auto* state : {&h, &c}) {
        if (state->dim() != 3 || state->size(0) != 1 || state->size(2) != hidden) return false;
    }
    const std::int64_t batch = input.size(batchFirst ? 0 : 1);
    return h.size(1) == batch && c.size(1) == batch;
}

LstmRecurrence::Result LstmRecurrence::run(const at::Tensor& input, const at::Tensor& h, const at::Tensor& c,
                                           at::TensorList params, bool hasBiases, bool reverse, bool batchFirst) {
    return recur(project(input, params, hasBiases), h, c, params, reverse, batchFirst);
}

at::Tensor LstmRecurrence::project(const at::Tensor& input, at::TensorList params, bool hasBiases) {
    const c10::optional<at::Tensor> bias = hasBiases ? c10::optional<at::Tensor>(params[2] + params[3]) : c10::nullopt;
    return at::linear(input, params[0], bias).contiguous();
}

LstmRecurrence::Result LstmRecurrence::recur(const at::Tensor& projected, const at::Tensor& h, const at::Tensor& c,
                                             at::TensorList params, bool reverse, bool batchFirst) {
    const std::int64_t hidden = params[1].size(1);
    const std::int64_t width = 4 * hidden;
    const std::int64_t time = batchFirst ? projected.size(1) : projected.size(0);
    const std::int64_t batch = batchFirst ? projected.size(0) : projected.size(1);

    const at::Tensor transposed = params[1].t().contiguous();
    at::Tensor output = at::empty({projected.size(0), projected.size(1), hidden}, projected.options());
    at::Tensor hy = h.reshape({batch, hidden}).clone(at::MemoryFormat::Contiguous);
    at::Tensor cy = c.reshape({batch, hidden}).clone(at::MemoryFormat::Contiguous);

    const float* w = transposed.data_ptr<float>();
    const float* x = projected.data_ptr<float>();
    float* y = output.data_ptr<float>();
    std::vector<float> gates(static_cast<std::size_t>(width));
    for (std::int64_t b = 0; b < batch; ++b) {
        float* hb = hy.data_ptr<float>() + b * hidden;
        float* cb = cy.data_ptr<float>() + b * hidden;
        for (std::int64_t step = 0; step < time; ++step) {
            const std::int64_t t = reverse ? time - 1 - step : step;
            const std::int64_t row = batchFirst ? b * time + t : t * batch + b;
            std::copy(x + row * width, x + (row + 1) * width, gates.begin());
            addRecurrentProduct(w, hb, gates.data(), hidden, width);
            updateCell(gates.data(), hb, cb, hidden);
            std::copy(hb, hb + hidden, y + row * hidden);
        }
    }
    return {output, hy.view({1, batch, hidden}), cy.view({1, batch, hidden})};
}

}  // namespace platform
