#include "Platform/ml/torch/SingleChannelConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using platform::SingleChannelConvolution;

namespace {

TEST(SingleChannelConvolutionTest, ConvolutionsOfOneChannelGiveLibtorchsValues) {
    struct Case {
        const char* name;
        std::int64_t batches, rows, columns, channels, height, width;
        std::vector<std::int64_t> stride, padding;
        bool biased;
    };
    const Case cases[] = {
        // The subsampling's first layer: 3 × 3, stride 2, padded by 1, 128 mel bins into 64 columns.
        {"subsampling", 1, 61, 128, 32, 3, 3, {2, 2}, {1, 1}, true},
        {"odd columns, a vector's tail", 2, 9, 37, 5, 3, 3, {2, 2}, {1, 1}, true},
        {"no bias, unpadded", 1, 8, 20, 4, 3, 3, {1, 1}, {0, 0}, false},
        {"wide kernel, other strides", 1, 11, 19, 3, 2, 5, {3, 1}, {0, 2}, true},
        {"one output value", 1, 3, 3, 6, 3, 3, {2, 2}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        torch::manual_seed(7);
        const at::Tensor x = torch::randn({c.batches, 1, c.rows, c.columns});
        const at::Tensor weight = torch::randn({c.channels, 1, c.height, c.width});
        const c10::optional<at::Tensor> bias =
            c.biased ? c10::optional<at::Tensor>(torch::randn({c.channels})) : c10::nullopt;
        const std::vector<std::int64_t> dilation{1, 1};
        ASSERT_TRUE(SingleChannelConvolution::serves(x, weight, bias, c.stride, c.padding, dilation, 1));
        const at::Tensor expected = at::relu(at::conv2d(x, weight, bias, c.stride, c.padding, dilation, 1));
        const at::Tensor actual = SingleChannelConvolution::convolveRelu(x, weight, bias, c.stride, c.padding);
        ASSERT_EQ(actual.sizes(), expected.sizes());
        EXPECT_TRUE(at::allclose(actual, expected, 1e-5, 1e-5)) << (actual - expected).abs().max().item<double>();
    }
}

TEST(SingleChannelConvolutionTest, NaNStaysNaNThroughTheRelu) {
    at::Tensor x = torch::ones({1, 1, 4, 40});
    x[0][0][1][17] = std::numeric_limits<float>::quiet_NaN();
    const at::Tensor weight = torch::full({2, 1, 3, 3}, -1.0f);
    const at::Tensor y = SingleChannelConvolution::convolveRelu(x, weight, c10::nullopt, {1, 1}, {1, 1});
    EXPECT_TRUE(std::isnan(y[0][1][1][17].item<float>()));
    EXPECT_EQ(y[0][1][3][30].item<float>(), 0.0f);  // reaches no NaN; below zero before the ReLU
}

TEST(SingleChannelConvolutionTest, OtherConvolutionsAreLeftToLibtorch) {
    const at::Tensor x = torch::randn({1, 1, 8, 8}), weight = torch::randn({4, 1, 3, 3});
    const std::vector<std::int64_t> one{1, 1}, none{0, 0}, two{2, 2};
    EXPECT_FALSE(SingleChannelConvolution::serves(torch::randn({1, 2, 8, 8}), torch::randn({4, 2, 3, 3}), c10::nullopt,
                                                  one, none, one, 1));
    EXPECT_FALSE(SingleChannelConvolution::serves(x, weight, c10::nullopt, one, none, two, 1));
    EXPECT_FALSE(SingleChannelConvolution::serves(x.to(at::kDouble), weight.to(at::kDouble), c10::nullopt, one, none,
                                                  one, 1));
    EXPECT_FALSE(SingleChannelConvolution::serves(torch::randn({1, 1, 2, 8}), weight, c10::nullopt, one, none, one, 1));
    // Channels last, as a network that runs so lays out its weights: oneDNN keeps that layout.
    EXPECT_FALSE(SingleChannelConvolution::serves(
        x, torch::randn({4, 3, 3, 1}).permute({0, 3, 1, 2}), c10::nullopt, one, none, one, 1));
    EXPECT_TRUE(SingleChannelConvolution::serves(x, weight, c10::nullopt, one, none, one, 1));
}

}  // namespace
