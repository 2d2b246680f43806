#include "Platform/ml/torch/PackedLinearFusion.h"
#include "Platform/ml/torch/PackedLinearLayers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::PackedLinearFusion;
using platform::PackedLinearLayers;

namespace {

// A block of the shapes a float encoder has: a layer followed by a SiLU, and its product added to
// a residual signal plainly, with a factor, the other way round, and broadcast.
torch::jit::Module block() {
    torch::manual_seed(5);
    torch::jit::Module module("Block");
    module.register_buffer("w", torch::randn({96, 64}) * 0.1);
    module.register_buffer("b", torch::randn({96}));
    module.define(R"(
def forward(self, x, r):
    activated = torch.silu(torch.linear(x, self.w, self.b))
    summed = r + torch.linear(x, self.w)
    doubled = torch.add(r, torch.linear(x, self.w, self.b), alpha=2)
    product_first = torch.linear(x, self.w, self.b) + r
    broadcast = r[0] + torch.linear(x, self.w, self.b)
    return activated, summed, doubled, product_first, broadcast
)");
    return module;
}

std::vector<at::Tensor> outputs(torch::jit::Module& module, const at::Tensor& x, const at::Tensor& r) {
    const c10::InferenceMode inference;
    const auto tuple = module.forward({x, r}).toTuple();
    std::vector<at::Tensor> all;
    for (const auto& value : tuple->elements()) all.push_back(value.toTensor());
    return all;
}

// The fused layers give the values of the operators they replace on the same packed weights: the
// sums bit for bit, oneDNN's SiLU to its last bits. Sums that are not plain residual ones, and
// layers whose weights are not packed, run as before.
TEST(PackedLinearFusionTest, ASiluOrAResidualSumAfterAPackedLayerRunsFusedWithTheSameValues) {
    PackedLinearLayers::install();
    if (!PackedLinearLayers::enabled()) GTEST_SKIP() << "RARIVOREDU_PACK_LINEAR is off";
    struct Case {
        const char* name;
        std::vector<std::int64_t> rows;
    };
    const std::vector<Case> cases{
        {"one row, on the calling thread", {1}},
        {"a window's rows, on the pool", {188}},
        {"three dimensions", {2, 47}},
    };
    for (const bool packed : {true, false}) {
        torch::jit::Module plain = block();
        torch::jit::Module fused = block();
        PackedLinearLayers::Adopted plainLayers, fusedLayers;
        if (packed) {
            plainLayers = PackedLinearLayers::adoptIn(plain);
            fusedLayers = PackedLinearLayers::adoptIn(fused);
            if (fusedLayers.packedBytes() == 0) GTEST_SKIP() << "oneDNN has no blocked kernel on this processor";
        }
        // The layer whose product comes first is left as it is; the sum with a factor, and the
        // broadcast one, fall back to libtorch's operators in the fused one.
        EXPECT_EQ(PackedLinearFusion::apply(fused), 4);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ", libtorch's weights"));
            std::vector<std::int64_t> inputSizes = c.rows, outputSizes = c.rows;
            inputSizes.push_back(64);
            outputSizes.push_back(96);
            const at::Tensor x = torch::randn(inputSizes) * 3, r = torch::randn(outputSizes);
            const auto expected = outputs(plain, x, r);
            const auto actual = outputs(fused, x, r);
            ASSERT_EQ(actual.size(), expected.size());
            EXPECT_TRUE(at::allclose(actual[0], expected[0], 1e-6, 1e-6))
                << (actual[0] - expected[0]).abs().max().item<double>();
            for (std::size_t i = 1; i < actual.size(); ++i) {
                EXPECT_TRUE(at::equal(actual[i], expected[i])) << "output " << i;
            }
        }
    }
}

}  // namespace
