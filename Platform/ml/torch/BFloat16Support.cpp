/*
 * Asks the processor once, through CPUID and XGETBV, whether it computes bf16 natively and the
 * system saves AVX-512 state. enabled() combines that cached answer with an environment switch
 * that is read on every call.
 */
#include "Platform/ml/torch/BFloat16Support.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "Platform/ml/torch/EnvironmentSwitch.h"

namespace platform {
namespace {

bool askProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // AVX-512 registers the system saves and restores (XCR0: opmask, upper ZMM, high ZMM).
    unsigned a = 0, b = 0, c = 0, d = 0;
    // XGETBV may only run once OSXSAVE shows the system has enabled it.
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    // Every state in the mask must be enabled, not just some of them.
    if ((xcr0 & 0xE6) != 0xE6) return false;
    // Leaf 7 must exist before its subleaves are queried.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx512bw = (b & (1u << 30)) != 0;
    const bool amxBf16 = (d & (1u << 22)) != 0;
    __cpuid_count(7, 1, a, b, c, d);
    const bool avx512Bf16 = (a & (1u << 5)) != 0;
    return avx512bw && (avx512Bf16 || amxBf16);
#else
    return false;
#endif
}

}  // namespace

bool BFloat16Support::native() noexcept {
    // A function-local static, so the processor is asked once, even when threads call this at the
    // same time.
    static const bool answer = askProcessor();
    return answer;
}

bool BFloat16Support::enabled() noexcept { return switchedOn("RARIVOREDU_TORCH_BF16") && native(); }

}  // namespace platform
