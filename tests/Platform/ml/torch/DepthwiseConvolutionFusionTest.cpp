#include "Platform/ml/torch/DepthwiseConvolutionFusion.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/Platform/ml/torch/NodeCount.h"

using platform::DepthwiseConvolutionFusion;

namespace {

using testsupport::countKind;

// A Conformer's convolution block as its graph writes it: [batch, time, channels] in and out.
torch::jit::Module block(const std::string& convolution, const at::Tensor& weight, const at::Tensor& bias) {
    torch::jit::Module module("Block");
    module.register_buffer("w", weight);
    module.register_buffer("b", bias);
    module.define("def forward(self, x: Tensor) -> Tensor:\n"
                  "    y = " + convolution + "\n"
                  "    return torch.silu(y).transpose(1, 2) + 1.0\n");
    return module;
}

TEST(DepthwiseConvolutionFusionTest, ConvolutionsOverTimeRunFusedWithLibtorchsValues) {
    struct Case {
        const char* name;
        std::int64_t batches, frames, channels, width;
        std::string convolution;  // over `x`, with the weight self.w and the bias self.b
        int fused;
        bool biased;
    };
    const std::string depthwise = "torch.conv1d(x.transpose(1, 2), self.w, self.b, [1], [P], [1], C)";
    auto with = [](std::string text, std::int64_t padding, std::int64_t channels) {
        text.replace(text.find('P'), 1, std::to_string(padding));
        text.replace(text.find('C'), 1, std::to_string(channels));
        return text;
    };
    const Case cases[] = {
        // A Conformer's: kernel 9, padded by 4, channels a multiple of the vector width and not.
        {"same length", 1, 37, 64, 9, with(depthwise, 4, 64), 1, true},
        {"channels with a tail", 2, 23, 21, 9, with(depthwise, 4, 21), 1, true},
        {"no bias", 1, 19, 32, 5, "torch.conv1d(x.transpose(1, 2), self.w, None, [1], [2], [1], 32)", 1, false},
        // Fewer frames than taps reach: rows of padding alone, and a shorter output.
        {"frames shorter than the kernel", 1, 3, 16, 9, with(depthwise, 4, 16), 1, true},
        {"unpadded", 1, 20, 16, 9, with(depthwise, 0, 16), 1, true},
        // Kept as libtorch's own operators: fused but run by the fallback, or not fused at all.
        {"stride 2", 1, 20, 16, 3, "torch.conv1d(x.transpose(1, 2), self.w, self.b, [2], [1], [1], 16)", 1, true},
        {"padding by name", 1, 20, 16, 3, "torch.conv1d(x.transpose(1, 2), self.w, self.b, [1], 'same', [1], 16)", 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        torch::manual_seed(5);
        const at::Tensor weight = torch::randn({c.channels, 1, c.width});
        const at::Tensor bias = c.biased ? torch::randn({c.channels}) : torch::zeros({c.channels});
        const at::Tensor x = torch::randn({c.batches, c.frames, c.channels});
        at::Tensor expected;
        {
            const c10::InferenceMode inference;
            expected = block(c.convolution, weight, bias).forward({x}).toTensor();
        }
        torch::jit::Module fused = block(c.convolution, weight, bias);
        EXPECT_EQ(DepthwiseConvolutionFusion::apply(fused), c.fused);
        EXPECT_EQ(countKind(fused, "aten::conv1d"), 1 - c.fused);
        const c10::InferenceMode inference;
        const at::Tensor actual = fused.forward({x}).toTensor();
        ASSERT_EQ(actual.sizes(), expected.sizes());
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-5)) << (actual - expected).abs().max().item<double>();
    }
}

// A convolution whose transposed input or output has another use keeps its transposes.
TEST(DepthwiseConvolutionFusionTest, TransposesWithOtherUsesStay) {
    torch::jit::Module module("Block");
    module.register_buffer("w", torch::randn({8, 1, 3}));
    module.define(R"(
def forward(self, x: Tensor) -> Tensor:
    t = x.transpose(1, 2)
    y = torch.silu(torch.conv1d(t, self.w, None, [1], [1], [1], 8)).transpose(1, 2)
    return y + t.sum()
)");
    EXPECT_EQ(DepthwiseConvolutionFusion::apply(module), 0);
}

}  // namespace
