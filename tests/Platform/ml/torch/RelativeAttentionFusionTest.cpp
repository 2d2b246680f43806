#include "Platform/ml/torch/RelativeAttentionFusion.h"

#include <ATen/Parallel.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/Platform/ml/torch/NodeCount.h"

using platform::RelativeAttentionFusion;

namespace {

using testsupport::countKind;

// A Conformer's self-attention with relative positions as the speech encoder's graph writes it:
// q, k and v are columns of one product, p the positions' (2T - 1 rows), the biases per head.
torch::jit::Module attention(const std::string& shift, const std::string& biasU = "u") {
    torch::jit::Module module("Attention");
    module.define(R"(
def forward(self, qkv: Tensor, pos: Tensor, u: Tensor, w: Tensor, H: int) -> Tensor:
    T = qkv.size(1)
    D = qkv.size(2) // 3
    q = qkv.narrow(2, 0, D).view(1, T, H, D // H).transpose(1, 2)
    k = qkv.narrow(2, D, D).view(1, T, H, D // H).transpose(1, 2)
    v = qkv.narrow(2, 2 * D, D).view(1, T, H, D // H).transpose(1, 2)
    p = pos.view(1, 2 * T - 1, H, D // H).transpose(1, 2)
    scores = torch.matmul(q + )" + biasU + R"(, k.transpose(2, 3))
    bd = torch.matmul(q + w, p.transpose(2, 3)).contiguous()
    )" + shift + R"(
    attention = torch.softmax(scores, -1)
    return torch.matmul(attention, v).transpose(1, 2).reshape(1, T, D)
)");
    return module;
}

TEST(RelativeAttentionFusionTest, AttentionRunsFusedWithLibtorchsValues) {
    const std::string relativeShift =
        "scores.add_(bd.as_strided([1, H, T, T], [H * T * (2 * T - 1), T * (2 * T - 1), 2 * T - 2, 1], "
        "bd.storage_offset() + T - 1))";
    struct Case {
        const char* name;
        std::int64_t frames, heads, width;  // width: of each head
        std::string shift;
        int fused;
        int threads = 4;  // of libtorch's pool
        std::string biasU = "u";
    };
    const Case cases[] = {
        // An encoder window's 188 frames span several blocks of rows, the last one shorter.
        {"a window", 188, 8, 16, relativeShift, 2},
        {"one block", 7, 2, 8, relativeShift, 2},
        {"one frame", 1, 4, 4, relativeShift, 2},
        {"a block and one row", 33, 3, 5, relativeShift, 2},
        // On one thread the fused operators run libtorch's.
        {"one thread", 40, 2, 8, relativeShift, 2, 1},
        // Another shift is fused, finds its strides are not the relative shift's and runs libtorch's
        // operators; a sum scaled by alpha is not fused at all.
        {"another stride", 9, 2, 4,
         "scores.add_(bd.as_strided([1, H, T, T], [H * T * (2 * T - 1), T * (2 * T - 1), 2 * T - 1, 1], "
         "bd.storage_offset() + T - 1))",
         2},
        {"another offset", 9, 2, 4,
         "scores.add_(bd.as_strided([1, H, T, T], [H * T * (2 * T - 1), T * (2 * T - 1), 2 * T - 2, 1], "
         "bd.storage_offset() + T - 2))",
         2},
        {"scaled sum", 9, 2, 4,
         "scores.add_(bd.as_strided([1, H, T, T], [H * T * (2 * T - 1), T * (2 * T - 1), 2 * T - 2, 1], "
         "bd.storage_offset() + T - 1), alpha=2)",
         1},
        // A number for a bias: add's other overload, not the operator's.
        {"a number as a bias", 9, 2, 4, relativeShift, 1, 4, "0.5"},
    };
    const int threads = at::get_num_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at::set_num_threads(c.threads);
        torch::manual_seed(3);
        const std::int64_t D = c.heads * c.width;
        const at::Tensor qkv = torch::randn({1, c.frames, 3 * D});
        const at::Tensor pos = torch::randn({1, 2 * c.frames - 1, D});
        const at::Tensor u = torch::randn({1, c.heads, 1, c.width});
        const at::Tensor w = torch::randn({1, c.heads, 1, c.width});
        const std::vector<c10::IValue> inputs{qkv, pos, u, w, c.heads};
        at::Tensor expected;
        {
            const c10::InferenceMode inference;
            expected = attention(c.shift, c.biasU).forward(inputs).toTensor();
        }
        torch::jit::Module fused = attention(c.shift, c.biasU);
        EXPECT_EQ(RelativeAttentionFusion::apply(fused), c.fused);
        EXPECT_EQ(countKind(fused, "aten::as_strided"), c.fused == 2 ? 0 : 1);
        const c10::InferenceMode inference;
        const at::Tensor actual = fused.forward(inputs).toTensor();
        ASSERT_EQ(actual.sizes(), expected.sizes());
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-5)) << (actual - expected).abs().max().item<double>();
    }
    at::set_num_threads(threads);
}

// Operands of other shapes than heads run as libtorch's operators, with libtorch's values and errors.
TEST(RelativeAttentionFusionTest, OtherShapesRunAsLibtorchsOperators) {
    torch::manual_seed(4);
    const int threads = at::get_num_threads();
    at::set_num_threads(4);
    const at::Tensor attention = torch::softmax(torch::randn({2, 5, 6}), -1), v = torch::randn({2, 6, 3});
    const std::vector<int64_t> shape{5, 6};
    EXPECT_TRUE(at::equal(RelativeAttentionFusion::values(attention, v, shape),
                          at::matmul(attention, v).transpose(1, 2).reshape(shape)));
    const at::Tensor four = torch::softmax(torch::randn({1, 2, 5, 6}), -1);
    EXPECT_THROW(RelativeAttentionFusion::values(four, torch::randn({1, 2, 7, 3}), std::vector<int64_t>{1, 5, 6}),
                 c10::Error);
    at::set_num_threads(threads);
}

}  // namespace
