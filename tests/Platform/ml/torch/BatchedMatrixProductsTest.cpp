/*
 * Checks BatchedMatrixProducts against libtorch's own CPU batched product. The first test calls
 * multiply on strided, broadcast, double and empty operands, and requires the same shape, the same
 * type and close values. The second installs the kernel for the whole process, reaches it through
 * torch::matmul, and checks that shape errors still throw c10::Error.
 */
#include "Platform/ml/torch/BatchedMatrixProducts.h"

#include <ATen/ops/bmm_cpu_dispatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::BatchedMatrixProducts;

namespace {

struct Case {
    std::string name;
    at::Tensor self;
    at::Tensor other;
};

// The operands as torch.matmul hands them over in an attention: contiguous, one of them
// transposed, slices of a bigger tensor, and the shapes oneDNN is not asked to serve.
std::vector<Case> cases() {
    // A fixed seed gives every case the same values on each run.
    torch::manual_seed(3);
    const at::Tensor q = torch::randn({8, 47, 64});
    const at::Tensor k = torch::randn({8, 47, 64});
    const at::Tensor wide = torch::randn({8, 47, 200});
    // Heads of an attention read in place from the rows of one q/k/v product: [frames, 3 × 8 × 64].
    const at::Tensor qkv = torch::randn({47, 3 * 8 * 64});
    // Each head takes the 512 columns that start at part × 512 (part 1 covers columns 512 to 1023)
    // and views them as [8, 47, 64], with a row stride of 1536.
    const auto heads = [&](int part) { return qkv.narrow(1, part * 8 * 64, 8 * 64).view({47, 8, 64}).transpose(0, 1); };
    return {
        {"contiguous", q, torch::randn({8, 64, 93})},
        {"second transposed", q, k.transpose(1, 2)},
        {"first transposed", torch::randn({8, 64, 47}).transpose(1, 2), torch::randn({8, 64, 30})},
        {"narrowed rows", wide.narrow(2, 10, 64), torch::randn({8, 64, 47})},
        {"interleaved heads, transposed", heads(0), heads(1).transpose(1, 2)},
        {"interleaved heads", torch::softmax(torch::randn({8, 47, 47}), -1), heads(2)},
        {"one matrix", torch::randn({1, 120, 96}), torch::randn({1, 96, 80})},
        {"tiny, left to libtorch", torch::randn({2, 3, 4}), torch::randn({2, 4, 5})},
        {"broadcast batch, left to libtorch", torch::randn({1, 47, 64}).expand({8, 47, 64}), k.transpose(1, 2)},
        {"double, left to libtorch", q.to(at::kDouble), k.transpose(1, 2).to(at::kDouble)},
        {"no rows", torch::randn({8, 0, 64}), torch::randn({8, 64, 30})},
        {"empty sum", torch::randn({4, 30, 0}), torch::randn({4, 0, 40})},
    };
}

TEST(BatchedMatrixProductsTest, MultiplyAsLibtorchDoesToRounding) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // at::cpu::bmm calls the CPU implementation directly, so the reference never passes
        // through an installed kernel.
        const at::Tensor expected = at::cpu::bmm(c.self, c.other);
        const at::Tensor actual = BatchedMatrixProducts::multiply(c.self, c.other);
        // Shape and type are asserted first, so a mismatch ends the case before any values are
        // compared.
        ASSERT_EQ(actual.sizes(), expected.sizes());
        ASSERT_EQ(actual.scalar_type(), expected.scalar_type());
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-4)) << (actual - expected).abs().max().item<double>();
    }
}

TEST(BatchedMatrixProductsTest, TheInstalledKernelServesTorchMatmulAndKeepsLibtorchsErrors) {
    // The kernel stays installed for the rest of the process, so what it reads must too.
    static bool blasWider = false;
    BatchedMatrixProducts::install([] { return blasWider; });
    const at::Tensor q = torch::randn({1, 8, 47, 64});
    const at::Tensor k = torch::randn({1, 8, 47, 64});
    // The reference is computed on the 3-D slices and then given back its leading dimension, so
    // its shape is [1, 8, 47, 47].
    const at::Tensor expected = at::cpu::bmm(q[0], k[0].transpose(1, 2)).unsqueeze(0);
    for (const bool wide : {false, true}) {
        blasWider = wide;
        const at::Tensor actual = torch::matmul(q, k.transpose(2, 3));
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-4)) << (wide ? "BLAS wider" : "libtorch wider");
        if (wide) {
            // With the flag set, the result must match the reference bit for bit, not just within
            // tolerance.
            EXPECT_TRUE(at::equal(actual, expected));
        }
    }
    // Here the inner sizes 4 and 5 disagree; the next call disagrees on batch count, 2 against 3.
    EXPECT_THROW(at::bmm(torch::randn({2, 3, 4}), torch::randn({2, 5, 6})), c10::Error);
    EXPECT_THROW(at::bmm(torch::randn({2, 30, 40}), torch::randn({3, 40, 60})), c10::Error);
}

}  // namespace
