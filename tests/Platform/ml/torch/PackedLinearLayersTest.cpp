#include "Platform/ml/torch/PackedLinearLayers.h"
#include "Platform/ml/torch/PackedLinearWeights.h"
#include "Platform/ml/torch/PackedWeightFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"

#include <ATen/ops/linear_native.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using platform::PackedLinearLayers;
using platform::PackedLinearWeights;
using platform::PackedWeightFile;

namespace {

namespace fs = std::filesystem;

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

// The model file's mapping, where the tests' offsetOf finds it.
struct Mapping {
    const char* base = nullptr;
    std::size_t size = 0;
    platform::ModuleFile::Identity identity;
};
Mapping mapping;

// Two layers whose weights are pages of a model file, as a loaded model's are, at page offsets of
// it; the tests' own offsetOf tells where.
class ModelFileLayersTest : public testing::Test {
protected:
    void SetUp() override {
        PackedLinearLayers::install();
        if (!PackedLinearLayers::enabled()) GTEST_SKIP() << "RARIVOREDU_PACK_LINEAR is off";
        environment_.set("RARIVOREDU_PACKED_WEIGHTS", (folder_ / "packed").string());
        torch::manual_seed(17);
        const at::Tensor w = torch::randn({300, 200}) * 0.05;
        const at::Tensor v = torch::randn({64, 300}) * 0.05;
        std::string bytes(kVOffset + v.nbytes(), '\0');
        std::memcpy(bytes.data() + kWOffset, w.data_ptr(), w.nbytes());
        std::memcpy(bytes.data() + kVOffset, v.data_ptr(), v.nbytes());
        std::ofstream(modelPath_, std::ios::binary) << bytes;
        const int fd = ::open(modelPath_.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        mapped_ = static_cast<char*>(::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
        mappedSize_ = bytes.size();
        const auto identity = platform::ModuleFile::Identity::ofDescriptor(fd);
        ::close(fd);
        ASSERT_NE(mapped_, MAP_FAILED);
        file_ = platform::ModuleFile{modelPath_, *identity, &offsetOf};
        mapping = Mapping{mapped_, mappedSize_, *identity};
    }
    void TearDown() override {
        if (mapped_ != nullptr && mapped_ != MAP_FAILED) ::munmap(mapped_, mappedSize_);
        mapping = Mapping{};
    }

    // A fresh module over the file's pages, its weights unwritten.
    torch::jit::Module module() const {
        torch::jit::Module m("Mapped");
        m.register_buffer("w", torch::from_blob(mapped_ + kWOffset, {300, 200}));
        m.register_buffer("v", torch::from_blob(mapped_ + kVOffset, {64, 300}));
        m.define(R"(
def forward(self, x):
    return torch.linear(torch.relu(torch.linear(x, self.w)), self.v)
)");
        return m;
    }

    static at::Tensor expectedOf(const torch::jit::Module& m, const at::Tensor& x) {
        const at::Tensor hidden = at::relu(at::native::linear(x, m.attr("w").toTensor(), c10::nullopt));
        return at::native::linear(hidden, m.attr("v").toTensor(), c10::nullopt);
    }

    static std::optional<std::uint64_t> offsetOf(const c10::Storage& storage, const platform::ModuleFile::Identity& file) {
        const auto* data = static_cast<const char*>(storage.data());
        if (!(file == mapping.identity) || data < mapping.base || data >= mapping.base + mapping.size) return std::nullopt;
        return static_cast<std::uint64_t>(data - mapping.base);
    }

    static constexpr std::size_t kWOffset = 4096;
    static constexpr std::size_t kVOffset = 4096 * 64;
    testsupport::ScopedEnvironment environment_;
    testsupport::TemporaryDirectory folder_;
    fs::path modelPath_ = folder_ / "model.pt";
    char* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    platform::ModuleFile file_;
};

// The first adoption packs the layers into the model file's packed file; the next ones serve
// from its pages. A weight written in place, a packed file damaged or one of another model file
// is not served from: those layers are packed as before, and every output stays libtorch's.
TEST_F(ModelFileLayersTest, LayersAreServedFromThePackedFileOfTheirModelFileWhileItHoldsThem) {
    const at::Tensor x = torch::randn({7, 200});
    const fs::path packed = PackedWeightFile::pathFor(folder_ / "packed", modelPath_, "float");
    const auto adoptAndCheck = [&](torch::jit::Module m, const platform::ModuleFile* file) {
        auto adopted = PackedLinearLayers::adoptIn(m, nullptr, file);
        expectClose(m.forward({x}).toTensor(), expectedOf(m, x));
        return adopted;
    };
    std::size_t bothLayers = 0;
    {
        const auto m = module();
        const auto adopted = adoptAndCheck(m, &file_);
        if (adopted.packedBytes() == 0) GTEST_SKIP() << "oneDNN has no blocked kernel on this processor";
        bothLayers = adopted.packedBytes();
        EXPECT_EQ(adopted.filePackedBytes(), bothLayers);
        ASSERT_TRUE(fs::exists(packed));
    }
    const auto written = fs::last_write_time(packed);
    {
        const auto m = module();
        EXPECT_EQ(adoptAndCheck(m, &file_).filePackedBytes(), bothLayers);
        EXPECT_EQ(fs::last_write_time(packed), written);
        // Without the model file, nothing comes from the packed file.
        const auto plain = module();
        EXPECT_EQ(adoptAndCheck(plain, nullptr).filePackedBytes(), 0u);
    }
    {
        // Another model file's packed file, under this one's name: its layers are not these.
        platform::ModuleFile other = file_;
        other.identity.modifiedNanoseconds += 1;
        mapping.identity = other.identity;
        const auto m = module();
        const auto adopted = adoptAndCheck(m, &other);
        EXPECT_EQ(adopted.filePackedBytes(), bothLayers);
        mapping.identity = file_.identity;
    }
    {
        // That replaced the file; this model file's layers are packed into it again.
        const auto m = module();
        EXPECT_EQ(adoptAndCheck(m, &file_).filePackedBytes(), bothLayers);
    }
    {
        // A byte of the last layer's bytes changed: that layer is packed again.
        std::fstream damaged(packed, std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(-8, std::ios::end);
        damaged.put('\x7f');
        damaged.close();
        const auto m = module();
        EXPECT_EQ(adoptAndCheck(m, &file_).filePackedBytes(), bothLayers);
    }
    {
        // A weight written in place no longer holds the file's bytes.
        const auto m = module();
        m.attr("v").toTensor().mul_(3.0);
        const auto adopted = adoptAndCheck(m, &file_);
        EXPECT_GT(adopted.filePackedBytes(), 0u);
        EXPECT_LT(adopted.filePackedBytes(), bothLayers);
        EXPECT_EQ(adopted.packedBytes(), bothLayers);
    }
}

}  // namespace
