#pragma once

namespace platform {

// Whether models may run their heavy layers in bfloat16 on this machine: only where the processor
// computes it natively (AVX-512 BF16 or AMX-BF16, with the system saving AVX-512 state), where
// oneDNN's bf16 convolutions take a fraction of the float32 ones' time. Elsewhere libtorch would
// emulate bf16, slower than float32. RARIVOREDU_TORCH_BF16=0 (or "off") keeps float32 everywhere.
struct BFloat16Support {
    // The processor's answer, asked once.
    static bool native() noexcept;
    // native(), unless the environment turns bf16 off; read at each call.
    static bool enabled() noexcept;
};

}  // namespace platform
