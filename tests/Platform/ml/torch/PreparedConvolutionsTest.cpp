#include "Platform/ml/torch/PreparedConvolutions.h"

#include <ATen/ops/mkldnn_convolution_compositeexplicitautograd_dispatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ml/torch/ConvolutionWeightRegistry.h"

using platform::ConvolutionWeightRegistry;
using platform::PreparedConvolutions;

namespace {

constexpr auto channelsLast = at::MemoryFormat::ChannelsLast;

struct Case {
    std::string name;
    at::Tensor input;  // [N, C, H, W]
    at::Tensor weight;
    c10::optional<at::Tensor> bias;
    std::vector<std::int64_t> padding, stride, dilation;
    bool packed;  // whether the weight is served packed
};

// The convolutions the models run: a synthesiser's bf16 ones on time-major signals, its float32
// ones on signals laid out channel by channel, an embedding network's 2-D ones channels last, and
// those left to libtorch.
std::vector<Case> cases() {
    torch::manual_seed(5);
    const auto bf16 = [](const at::Tensor& t) { return t.to(at::kBFloat16); };
    const at::Tensor timeMajor = torch::randn({1, 64, 1, 300}).contiguous(channelsLast);
    return {
        {"bf16, time-major, dilated", bf16(timeMajor), bf16(torch::randn({64, 64, 1, 7}) * 0.1).contiguous(channelsLast),
         bf16(torch::randn({64})), {0, 9}, {1, 1}, {1, 3}, true},
        {"bf16, no bias", bf16(timeMajor), bf16(torch::randn({32, 64, 1, 3}) * 0.1).contiguous(channelsLast),
         c10::nullopt, {0, 1}, {1, 1}, {1, 1}, true},
        {"float32, channel by channel", torch::randn({1, 48, 1, 200}), torch::randn({64, 48, 1, 5}) * 0.1,
         torch::randn({64}), {0, 2}, {1, 1}, {1, 1}, true},
        {"float32, channels not in blocks of 16", torch::randn({1, 20, 1, 50}), torch::randn({12, 20, 1, 3}) * 0.1,
         torch::randn({12}), {0, 1}, {1, 1}, {1, 1}, true},
        {"float32, channels last, stride 2", torch::randn({1, 32, 20, 60}).contiguous(channelsLast),
         (torch::randn({64, 32, 3, 3}) * 0.1).contiguous(channelsLast), torch::randn({64}), {1, 1}, {2, 2}, {1, 1},
         true},
        {"float32, 1 × 1, stride 2", torch::randn({1, 32, 20, 60}).contiguous(channelsLast),
         (torch::randn({64, 32, 1, 1}) * 0.1).contiguous(channelsLast), torch::randn({64}), {0, 0}, {2, 2}, {1, 1},
         true},
    };
}

at::Tensor libtorchConvolution(const Case& c) {
    return at::compositeexplicitautograd::mkldnn_convolution(c.input, c.weight, c.bias, c.padding, c.stride,
                                                             c.dilation, 1);
}

at::Tensor convolve(const Case& c, const at::Tensor& weight, std::int64_t groups = 1) {
    return PreparedConvolutions::convolve(c.input, weight, c.bias, c.padding, c.stride, c.dilation, groups);
}

void expectClose(const at::Tensor& actual, const at::Tensor& expected) {
    ASSERT_EQ(actual.sizes(), expected.sizes());
    ASSERT_EQ(actual.scalar_type(), expected.scalar_type());
    EXPECT_EQ(actual.is_contiguous(channelsLast), expected.is_contiguous(channelsLast));
    EXPECT_EQ(actual.is_contiguous(), expected.is_contiguous());
    const double tolerance = actual.scalar_type() == at::kBFloat16 ? 2e-2 : 1e-4;
    EXPECT_TRUE(at::allclose(actual.to(at::kFloat), expected.to(at::kFloat), tolerance, tolerance))
        << (actual.to(at::kFloat) - expected.to(at::kFloat)).abs().max().item<double>();
}

std::size_t packedLayouts(const at::Tensor& weight) {
    const auto packed = ConvolutionWeightRegistry::shared().find(weight);
    return packed ? packed->layouts() : 0;
}

// The weights are made outside inference mode, as a module's are (inference tensors have no
// version counter and are not registered); the models run in it.
TEST(PreparedConvolutionsTest, RegisteredWeightsArePackedOnceAndComputeAsLibtorch) {
    const std::vector<Case> all = cases();
    std::vector<at::Tensor> weights;
    for (const Case& c : all) weights.push_back(c.weight);
    const auto registration = ConvolutionWeightRegistry::shared().registerTensors(weights, nullptr);
    const c10::InferenceMode inference;
    EXPECT_EQ(registration->count(), all.size());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const at::Tensor expected = libtorchConvolution(c);
        expectClose(convolve(c, c.weight), expected);
        EXPECT_EQ(packedLayouts(c.weight), c.packed ? 1u : 0u);
        // Again, from the packed copy.
        expectClose(convolve(c, c.weight), expected);
        EXPECT_EQ(packedLayouts(c.weight), c.packed ? 1u : 0u);
    }
}

TEST(PreparedConvolutionsTest, AnotherInputLengthKeepsTheWeightsPackedAndAViewOfThemIsFound) {
    Case c = cases()[0];
    const auto registration = ConvolutionWeightRegistry::shared().registerTensors({c.weight}, nullptr);
    const c10::InferenceMode inference;
    for (const std::int64_t length : {300, 40, 1000, 300}) {
        SCOPED_TRACE(length);
        c.input = torch::randn({1, 64, 1, length}).contiguous(channelsLast).to(at::kBFloat16);
        expectClose(convolve(c, c.weight), libtorchConvolution(c));
    }
    EXPECT_GE(packedLayouts(c.weight), 1u);
    EXPECT_LE(packedLayouts(c.weight), 3u);
    // conv1d hands the weight on as a view with a height axis; the view reads the same memory.
    const at::Tensor weight3d = c.weight.squeeze(2);
    EXPECT_NE(ConvolutionWeightRegistry::shared().find(weight3d.unsqueeze(2)), nullptr);
}

TEST(PreparedConvolutionsTest, WeightsWrittenInPlaceOrUnregisteredGoToLibtorch) {
    const Case c = cases()[2];
    const at::Tensor weight = c.weight.clone();
    const at::Tensor fresh = c.weight.clone();
    const at::Tensor groupedWeight = c.weight.narrow(1, 0, 24).contiguous();
    const c10::InferenceMode inference;
    {
        const auto registration = ConvolutionWeightRegistry::shared().registerTensors({weight}, nullptr);
        convolve(c, weight);
        ASSERT_EQ(packedLayouts(weight), 1u);
        // Written in place: the packed copy is stale and must not be read.
        weight.mul_(-2.0);
        EXPECT_EQ(ConvolutionWeightRegistry::shared().find(weight), nullptr);
        Case written = c;
        written.weight = weight;
        expectClose(convolve(c, weight), libtorchConvolution(written));
    }
    // Gone with its registration.
    EXPECT_EQ(ConvolutionWeightRegistry::shared().find(weight), nullptr);
    const auto registration = ConvolutionWeightRegistry::shared().registerTensors({fresh}, nullptr);
    // Groups are libtorch's.
    Case grouped = c;
    grouped.weight = groupedWeight;
    const auto groupedRegistration = ConvolutionWeightRegistry::shared().registerTensors({grouped.weight}, nullptr);
    const at::Tensor expected = at::compositeexplicitautograd::mkldnn_convolution(
        grouped.input, grouped.weight, grouped.bias, grouped.padding, grouped.stride, grouped.dilation, 2);
    EXPECT_TRUE(at::equal(convolve(grouped, grouped.weight, 2), expected));
    EXPECT_EQ(packedLayouts(grouped.weight), 0u);
}

TEST(PreparedConvolutionsTest, TheInstalledKernelServesConv1dAndConv2dAndKeepsLibtorchsErrors) {
    PreparedConvolutions::install();
    const c10::InferenceMode inference;
    torch::manual_seed(9);
    at::Tensor weight;
    {
        // Weights made outside inference mode, as a module's are, keep their version counter.
        const c10::InferenceMode normal(false);
        weight = torch::randn({64, 48, 5}) * 0.1;
    }
    const at::Tensor bias = torch::randn({64});
    const auto registration = ConvolutionWeightRegistry::shared().registerTensors({weight}, nullptr);
    // Long enough for libtorch to take oneDNN for a float32 convolution.
    const at::Tensor input = torch::randn({1, 48, 600});
    const at::Tensor expected = at::compositeexplicitautograd::mkldnn_convolution(
        input.unsqueeze(2), weight.unsqueeze(2), bias, {0, 2}, {1, 1}, {1, 1}, 1).squeeze(2);
    expectClose(torch::conv1d(input, weight, bias, 1, 2), expected);
    EXPECT_EQ(packedLayouts(weight.unsqueeze(2)), 1u);
    // libtorch 2 hands a conv1d over with three axes.
    expectClose(PreparedConvolutions::convolve(input, weight, bias, {2}, {1}, {1}, 1), expected);
    EXPECT_EQ(packedLayouts(weight.unsqueeze(2)), 1u);
    // An inference tensor has no version counter: never registered.
    const at::Tensor inferenceWeight = torch::randn({64, 48, 1, 5});
    EXPECT_EQ(ConvolutionWeightRegistry::shared().registerTensors({inferenceWeight}, nullptr)->count(), 0u);
    EXPECT_THROW(torch::conv1d(torch::randn({1, 47, 120}), weight, bias), c10::Error);
    EXPECT_THROW(torch::conv2d(torch::randn({1, 48, 1, 3}), weight.unsqueeze(2)), c10::Error);
}

}  // namespace
