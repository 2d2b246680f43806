#include "Platform/ml/torch/PackedLinearLayers.h"
#include "Platform/ml/torch/PackedLinearWeights.h"

#include <ATen/ops/linear_native.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using platform::PackedLinearLayers;
using platform::PackedLinearWeights;

namespace {

// A module as the network builders write them: linear layers whose weights are attributes, one
// of them in a submodule, one used twice, one with its bias, and one whose weights are handed
// to a function in a list.
class PackedLinearLayersTest : public testing::Test {
protected:
    void SetUp() override {
        PackedLinearLayers::install();
        torch::manual_seed(11);
        inner_.register_buffer("w", torch::randn({384, 256}) * 0.05);
        c10::List<at::Tensor> projection({torch::randn({128, 384}) * 0.05, torch::randn({128})});
        inner_.register_attribute("p", c10::ListType::ofTensors(), projection);
        inner_.define(R"(
def project(self, x, p: List[Tensor]):
    return torch.linear(x, p[0], p[1])

def forward(self, x):
    return self.project(torch.linear(x, self.w), self.p)
)");
        module_.register_buffer("w", torch::randn({256, 200}) * 0.05);
        module_.register_buffer("b", torch::randn({256}));
        module_.register_module("inner", inner_);
        module_.define(R"(
def forward(self, x):
    y = torch.relu(torch.linear(x, self.w, self.b))
    if x.size(0) > 1:
        y = torch.linear(x, self.w, self.b) + y
    return self.inner.forward(y)
)");
    }

    torch::jit::Module inner_{"Inner"};
    torch::jit::Module module_{"Outer"};
};

at::Tensor expected(const torch::jit::Module& module, const at::Tensor& x) {
    const at::Tensor w = module.attr("w").toTensor();
    const at::Tensor b = module.attr("b").toTensor();
    const at::Tensor y = at::native::linear(x, w, b);
    const at::Tensor z = x.size(0) > 1 ? at::native::linear(x, w, b) + at::relu(y) : at::relu(y);
    const auto inner = module.attr("inner").toModule();
    const auto p = inner.attr("p").toTensorVector();
    return at::native::linear(at::native::linear(z, inner.attr("w").toTensor(), c10::nullopt), p[0], p[1]);
}

void expectClose(const at::Tensor& actual, const at::Tensor& wanted) {
    ASSERT_EQ(actual.sizes(), wanted.sizes());
    EXPECT_TRUE(at::allclose(actual, wanted, 1e-4, 1e-4)) << (actual - wanted).abs().max().item<double>();
}

TEST_F(PackedLinearLayersTest, PackedLayersComputeWhatLibtorchDoesToRounding) {
    const auto adopted = PackedLinearLayers::adoptIn(module_);
    if (!PackedLinearLayers::enabled()) GTEST_SKIP() << "RARIVOREDU_PACK_LINEAR is off";
    // The layer used twice is packed once; the list's weights wait for their first call.
    ASSERT_EQ(adopted.layers(), 3u);
    const std::size_t packedAtLoad = adopted.packedBytes();
    EXPECT_GE(packedAtLoad, (384u * 256u + 256u * 200u) * sizeof(float));
    EXPECT_LT(packedAtLoad, (384u * 256u + 256u * 200u + 128u * 384u) * sizeof(float));

    struct Case {
        std::string name;
        at::Tensor input;
    };
    const at::Tensor wide = torch::randn({188, 400});
    const std::vector<Case> cases{
        {"one row, on the calling thread", torch::randn({1, 200})},
        {"a window's rows, on the pool", torch::randn({188, 200})},
        {"three dimensions", torch::randn({2, 47, 200})},
        {"a strided view", wide.narrow(1, 100, 200)},
        {"a vector", torch::randn({200})},
        {"no rows, left to libtorch", torch::randn({0, 200})},
    };
    for (const bool inference : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (inference ? " (inference mode)" : ""));
            std::optional<c10::InferenceMode> mode;
            if (inference) mode.emplace();
            expectClose(module_.forward({c.input}).toTensor(), expected(module_, c.input));
        }
    }
    EXPECT_GT(adopted.packedBytes(), packedAtLoad);
}

TEST_F(PackedLinearLayersTest, ChangedWeightsReleasedModulesAndRecordedCallsGoToLibtorch) {
    const at::Tensor x = torch::randn({5, 200});
    {
        const auto adopted = PackedLinearLayers::adoptIn(module_);
        // Written in place after packing: the packed copy is stale and must not serve.
        module_.attr("w").toTensor().mul_(2.0);
        expectClose(module_.forward({x}).toTensor(), expected(module_, x));
    }
    // The module outlives its packing.
    expectClose(module_.forward({x}).toTensor(), expected(module_, x));

    const auto adopted = PackedLinearLayers::adoptIn(module_);
    // Autograd records the call: the gradient reaches the input.
    const at::Tensor input = x.clone().requires_grad_(true);
    module_.forward({input}).toTensor().sum().backward();
    ASSERT_TRUE(input.grad().defined());
    const at::Tensor reference = x.clone().requires_grad_(true);
    expected(module_, reference).sum().backward();
    expectClose(input.grad(), reference.grad());

    // libtorch's own error for a mismatched width.
    EXPECT_THROW(module_.forward({torch::randn({3, 199})}), std::exception);
}

TEST_F(PackedLinearLayersTest, ThreadsFirstUsingALayerTogetherGetItsOnePacking) {
    const auto adopted = PackedLinearLayers::adoptIn(module_);
    std::vector<at::Tensor> inputs;
    for (int i = 0; i < 4; ++i) inputs.push_back(torch::randn({20 + i, 200}));
    std::vector<at::Tensor> outputs(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        threads.emplace_back([&, i] {
            c10::InferenceMode mode;
            outputs[i] = module_.forward({inputs[i]}).toTensor();
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) expectClose(outputs[i], expected(module_, inputs[i]));
}

// A weight read from a mapped file gives its pages back once packed; the file's copy reads the same
// afterwards (for the calls the packing does not serve), and the packed copy computes as before.
TEST(PackedLinearWeightsTest, AFileMappedOriginalReadsTheSameAfterItsPagesAreHandedBack) {
    torch::manual_seed(5);
    const at::Tensor values = torch::randn({512, 384}) * 0.05;
    char path[] = "/tmp/packed-linear-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    ASSERT_EQ(::write(fd, values.data_ptr(), values.nbytes()), static_cast<ssize_t>(values.nbytes()));
    void* mapped = ::mmap(nullptr, values.nbytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    {
        const at::Tensor weight = torch::from_blob(mapped, values.sizes());
        const PackedLinearWeights packed(weight, true);
        if (!packed.pack()) GTEST_SKIP() << "oneDNN has no blocked kernel on this processor";
        EXPECT_TRUE(at::equal(weight, values));
        const at::Tensor x = torch::randn({40, 384});
        expectClose(packed.run(x, c10::nullopt), at::native::linear(x, values, c10::nullopt));
    }
    ::munmap(mapped, values.nbytes());
}

}  // namespace
