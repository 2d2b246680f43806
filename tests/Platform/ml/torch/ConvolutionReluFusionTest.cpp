/*
 * Checks that ConvolutionReluFusion rewrites only a conv2d directly followed by a relu, and that
 * the output values stay the same. residualBlock builds a scripted module whose block method holds
 * one fusable pair. Its forward method holds a convolution with a second use and one with string
 * padding. The reference output comes from an untouched copy. The fused copy then runs once with
 * its weights registered and once without.
 */
#include "Platform/ml/torch/ConvolutionReluFusion.h"

#include <gtest/gtest.h>

#include "Platform/ml/torch/ConvolutionWeightRegistry.h"
#include "tests/Platform/ml/torch/NodeCount.h"

using platform::ConvolutionReluFusion;
using platform::ConvolutionWeightRegistry;

namespace {

using testsupport::countKind;

// A residual block as the speaker embedding writes it, and convolutions that stay as they are: one
// whose result has another use, and conv2d's overload that takes its padding as a string.
torch::jit::Module residualBlock() {
    torch::manual_seed(11);
    torch::jit::Module module("Block");
    // The weights are stored channels-last, and w1 is used by both block and forward.
    module.register_buffer("w1", (torch::randn({16, 16, 3, 3}) * 0.2).contiguous(at::MemoryFormat::ChannelsLast));
    module.register_buffer("b1", torch::randn({16}));
    module.register_buffer("w2", (torch::randn({16, 16, 3, 3}) * 0.2).contiguous(at::MemoryFormat::ChannelsLast));
    module.define(R"(
def block(self, x: Tensor) -> Tensor:
    y = torch.relu(torch.conv2d(x, self.w1, self.b1, [1, 1], [1, 1], [1, 1], 1))
    y = torch.conv2d(y, self.w2, None, [1, 1], [1, 1], [1, 1], 1)
    return torch.relu(y + x)

def forward(self, x: Tensor) -> Tensor:
    x = x.contiguous(memory_format=2)
    kept = torch.conv2d(x, self.w1, self.b1, [1, 1], [1, 1], [1, 1], 1)
    same = torch.relu(torch.conv2d(x, self.w2, None, [1, 1], "same", [1, 1], 1))
    return self.block(x) + torch.relu(kept) + kept + same
)");
    return module;
}

TEST(ConvolutionReluFusionTest, ConvolutionsFollowedByAReluRunFusedWithTheSameValues) {
    torch::jit::Module module = residualBlock();
    const at::Tensor x = torch::randn({1, 16, 12, 40});
    at::Tensor expected;
    {
        const c10::InferenceMode inference;
        expected = module.forward({x}).toTensor();
    }
    torch::jit::Module fused = residualBlock();
    // apply must return 1, which is the single conv2d and relu pair in block; relu(y + x) is
    // expected to become aten::_add_relu.
    EXPECT_EQ(ConvolutionReluFusion::apply(fused), 1);
    EXPECT_EQ(countKind(fused, "rarivoredu::conv2d_relu", "block"), 1);
    EXPECT_EQ(countKind(fused, "aten::_add_relu", "block"), 1);
    // Neither convolution in forward may be fused: kept has a second use, and same takes its
    // padding as a string.
    EXPECT_EQ(countKind(fused, "rarivoredu::conv2d_relu", "forward"), 0);
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "weights registered" : "weights unknown");
        // In the first pass an empty module is registered, so the fused op runs without known
        // weights. The registration is held in a local until the pass ends.
        const auto registration = ConvolutionWeightRegistry::shared().registerModule(
            registered ? fused : torch::jit::Module("Empty"), nullptr);
        const c10::InferenceMode inference;
        const at::Tensor actual = fused.forward({x}).toTensor();
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-5)) << (actual - expected).abs().max().item<double>();
    }
}

}  // namespace
