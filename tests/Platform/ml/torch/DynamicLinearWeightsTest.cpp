/*
 * Checks that DynamicLinearWeights computes exactly what libtorch's prepacked dynamic int8 linear
 * computes on the oneDNN engine, across shapes, bias, relu, reduced range, thread counts and input
 * layouts, and that it refuses what libtorch refuses. Reference weights come from
 * quantized::linear_prepack through the dispatcher. TorchScript modules from layer and twoLayers
 * let adoptIn swap those weights in place, DynamicLinearFusion fuse what follows a layer, and a
 * ModuleFile tie packed bytes to a file on disk. The fixture switches the engine to oneDNN before
 * each test and restores it after.
 */
#include "Platform/ml/torch/DynamicLinearWeights.h"

#include <ATen/Parallel.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Platform/ml/torch/DynamicLinearFusion.h"
#include "Platform/ml/torch/PackedWeightFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"

using platform::DynamicLinearFusion;
using platform::DynamicLinearWeights;

namespace {

// Lets the scripts below write quantized.linear_dynamic and torch.silu: the two names map to the
// quantized and aten builtin namespaces, and any other name or type resolves to nothing.
struct ScriptResolver : torch::jit::Resolver {
    std::shared_ptr<torch::jit::SugaredValue> resolveValue(const std::string& name, torch::jit::GraphFunction&,
                                                           const torch::jit::SourceRange&) override {
        if (name == "quantized") return std::make_shared<torch::jit::BuiltinModule>("quantized");
        if (name == "torch") return std::make_shared<torch::jit::BuiltinModule>("aten");
        return nullptr;
    }
    c10::TypePtr resolveType(const std::string&, const torch::jit::SourceRange&) override { return nullptr; }
};

class DynamicLinearWeightsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto& engines = at::globalContext().supportedQEngines();
        // Skipping here returns before previousEngine_ is set, so TearDown leaves the engine
        // alone; otherwise the engine in use is saved before the switch so TearDown can put it
        // back.
        if (std::find(engines.begin(), engines.end(), at::QEngine::ONEDNN) == engines.end()) {
            GTEST_SKIP() << "libtorch has no oneDNN quantised engine";
        }
        previousEngine_ = at::globalContext().qEngine();
        at::globalContext().setQEngine(at::QEngine::ONEDNN);
        torch::manual_seed(7);
    }
    void TearDown() override {
        if (previousEngine_) at::globalContext().setQEngine(*previousEngine_);
    }

    static at::Tensor weight(std::int64_t outputs, std::int64_t inputs, bool perChannel) {
        const at::Tensor values = torch::randn({outputs, inputs});
        // Per tensor: one scale, the largest magnitude over 127, so that value quantises to ±127
        // with zero point 0. Per channel: each output row gets its own such scale as a double,
        // with zero points 0 along axis 0.
        if (!perChannel) return at::quantize_per_tensor(values, values.abs().max().item<double>() / 127.0, 0, at::kQInt8);
        const at::Tensor scales = (values.abs().amax(1) / 127.0).to(at::kDouble);
        return at::quantize_per_channel(values, scales, at::zeros({outputs}, at::kLong), 0, at::kQInt8);
    }

    // libtorch's own weights for the same layer.
    static c10::intrusive_ptr<LinearPackedParamsBase> prepacked(const at::Tensor& weight,
                                                                const c10::optional<at::Tensor>& bias) {
        // Looked up once for all calls. The boxed call takes the weight and the bias, or None,
        // from the stack and leaves the packed parameters in its first slot.
        static const auto prepack = c10::Dispatcher::singleton().findSchemaOrThrow("quantized::linear_prepack", "");
        std::vector<c10::IValue> stack{c10::IValue(weight), bias ? c10::IValue(*bias) : c10::IValue()};
        prepack.callBoxed(&stack);
        return stack[0].toCustomClass<LinearPackedParamsBase>();
    }

    // A model of one layer of `outputs` × `inputs`.
    torch::jit::Module layer(const std::string& name, std::int64_t outputs, std::int64_t inputs) const {
        torch::jit::Module module(name);
        const auto packed = prepacked(weight(outputs, inputs, true), torch::randn({outputs}));
        // The packed parameters become attribute w, typed as they are, and forward calls them with
        // reduce_range False.
        module.register_attribute("w", c10::IValue(packed).type(), c10::IValue(packed));
        module.define("def forward(self, x):\n    return quantized.linear_dynamic(x, self.w, False)\n",
                      std::make_shared<ScriptResolver>());
        return module;
    }
    // Two layers, one in a submodule: run(x) over 48 inputs.
    torch::jit::Module twoLayers() const {
        // Outer is 32 → 16 and the inner submodule 48 → 32, so run maps a 48-wide input through
        // both to 16 outputs, giving adoptIn one layer at each level.
        torch::jit::Module model = layer("Outer", 16, 32);
        model.register_module("inner", layer("Inner", 32, 48));
        model.define("def run(self, x):\n    return self.forward(self.inner.forward(x))\n",
                     std::make_shared<ScriptResolver>());
        return model;
    }

private:
    c10::optional<at::QEngine> previousEngine_;
};

struct Case {
    std::string name;
    std::vector<std::int64_t> inputSizes;  // the last is the layer's input width
    std::int64_t outputs;
    bool perChannel;
    bool bias;
    bool reduceRange;
    bool relu;
    float offset;  // added to the input: a range that does not hold 0
    bool constant;
};

TEST_F(DynamicLinearWeightsTest, ComputeBitForBitWhatLibtorchsWeightsCompute) {
    const std::vector<Case> cases = {
        {"per channel, bias, many rows", {37, 256}, 96, true, true, false, false, 0, false},
        {"per tensor, no bias", {12, 64}, 40, false, false, false, false, 0, false},
        {"three-dimensional input", {2, 9, 64}, 24, true, true, false, false, 0, false},
        {"one row", {1, 128}, 128, true, true, false, false, 0, false},
        {"width not a multiple of 16", {5, 37}, 11, true, true, false, false, 0, false},
        {"reduced range", {8, 64}, 16, true, true, true, false, 0, false},
        {"with relu", {8, 64}, 16, true, true, false, true, 0, false},
        {"rows short of a kernel's, with relu", {45, 64}, 24, true, true, false, true, 0, false},
        {"a window's rows", {188, 128}, 64, true, true, false, false, 0, false},
        // Rows enough for several threads' parts: the range is the whole input's.
        {"rows over the pool", {700, 64}, 16, true, true, false, false, 0, false},
        {"rows over the pool, reduced range", {700, 64}, 16, true, true, true, false, 1.5f, false},
        {"positive inputs only", {6, 64}, 16, true, true, false, false, 3.0f, false},
        {"constant input", {4, 32}, 8, true, true, false, false, 0, true},
        {"no rows", {0, 64}, 16, true, true, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last size is the layer's input width, so {2, 9, 64} is 18 rows of 64 and {0, 64} is
        // none.
        const std::int64_t inputs = c.inputSizes.back();
        const at::Tensor w = weight(c.outputs, inputs, c.perChannel);
        const c10::optional<at::Tensor> bias =
            c.bias ? c10::optional<at::Tensor>(torch::randn({c.outputs})) : c10::nullopt;
        // Random inputs spread over about ±4 around the offset; the constant case gives every
        // value 0.5, a range of zero width.
        at::Tensor input = c.constant ? torch::full(c.inputSizes, 0.5f) : torch::randn(c.inputSizes) * 4 + c.offset;

        const auto libtorch = prepacked(w, bias);
        DynamicLinearWeights ours(w, bias);
        const at::Tensor expected =
            c.relu ? libtorch->apply_dynamic_relu(input, c.reduceRange) : libtorch->apply_dynamic(input, c.reduceRange);
        const at::Tensor actual =
            c.relu ? ours.apply_dynamic_relu(input, c.reduceRange) : ours.apply_dynamic(input, c.reduceRange);
        ASSERT_EQ(actual.sizes(), expected.sizes());
        // The assertion ends the test on a shape mismatch; at::equal then demands identical
        // values, not closeness.
        EXPECT_TRUE(at::equal(actual, expected)) << (actual - expected).abs().max().item<float>();
    }
}

TEST_F(DynamicLinearWeightsTest, ResultsDoNotDependOnThePoolWidthOrOnTheInputsLayout) {
    const at::Tensor w = weight(64, 96, true);
    const at::Tensor bias = torch::randn({64});
    DynamicLinearWeights ours(w, bias);
    // Transposing a 96 × 33 tensor gives a 33 × 96 view whose rows are not contiguous; libtorch is
    // given a contiguous copy of the same values.
    const at::Tensor input = torch::randn({96, 33}).t();  // not contiguous
    const at::Tensor expected = prepacked(w, bias)->apply_dynamic(input.contiguous(), false);

    // The starting pool width is restored after the loop, since at::set_num_threads changes it for
    // the whole process.
    const int width = at::get_num_threads();
    for (const int threads : {1, 3, width}) {
        at::set_num_threads(threads);
        EXPECT_TRUE(at::equal(ours.apply_dynamic(input, false), expected)) << threads << " threads";
    }
    at::set_num_threads(width);
}

TEST_F(DynamicLinearWeightsTest, UnpackGivesBackTheWeightsItWasMadeWith) {
    for (const bool perChannel : {true, false}) {
        SCOPED_TRACE(perChannel ? "per channel" : "per tensor");
        const at::Tensor w = weight(48, 80, perChannel);
        DynamicLinearWeights ours(w, torch::randn({48}));
        const at::Tensor unpacked = std::get<0>(ours.unpack());
        ASSERT_EQ(unpacked.qscheme(), w.qscheme());
        // Compares the stored int8 values and the scales; per channel both sides' scales are
        // brought to double before at::equal.
        EXPECT_TRUE(at::equal(unpacked.int_repr(), w.int_repr()));
        if (perChannel) {
            EXPECT_TRUE(at::equal(unpacked.q_per_channel_scales().to(at::kDouble), w.q_per_channel_scales().to(at::kDouble)));
        } else {
            EXPECT_EQ(unpacked.q_scale(), w.q_scale());
        }
    }
}

TEST_F(DynamicLinearWeightsTest, AnInputOfAnotherWidthIsRefused) {
    DynamicLinearWeights ours(weight(8, 16, true), c10::nullopt);
    // The weight takes 16 inputs; a row of 17 must throw c10::Error.
    EXPECT_THROW(ours.apply_dynamic(torch::randn({4, 17}), false), c10::Error);
}

// NaN among the values has no quantisation: libtorch refuses it, and so do these weights, on one
// thread or on several, as an error of the call.
TEST_F(DynamicLinearWeightsTest, AnInputWithNaNIsRefusedAsLibtorchRefusesIt) {
    DynamicLinearWeights ours(weight(16, 64, true), c10::nullopt);
    for (const std::int64_t rows : {4, 700}) {
        at::Tensor input = torch::randn({rows, 64});
        // The NaN sits in the last row, so with 700 rows it falls in a later part of the input;
        // libtorch's own prepacked weights must throw too.
        input[rows - 1][3] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_THROW(prepacked(weight(16, 64, true), c10::nullopt)->apply_dynamic(input, false), c10::Error);
        EXPECT_THROW(ours.apply_dynamic(input, false), c10::Error) << rows << " rows";
    }
}

TEST_F(DynamicLinearWeightsTest, AdoptedLayersOfAModuleAndItsSubmodulesGiveTheSameOutputs) {
    torch::jit::Module model = twoLayers();
    const at::Tensor input = torch::randn({10, 48});
    // Taken before adoption, from libtorch's weights, so the adopted run is checked against them
    // bit for bit.
    const at::Tensor expected = model.get_method("run")({input}).toTensor();

    EXPECT_EQ(DynamicLinearWeights::adoptIn(model).layers, 2);
    EXPECT_TRUE(at::equal(model.get_method("run")({input}).toTensor(), expected));
    EXPECT_EQ(DynamicLinearWeights::adoptIn(model).layers, 0);  // already adopted
}

// A SiLU or a residual sum after a layer runs fused, on libtorch's weights and on adopted ones, with
// the values of the operators it replaces; a sum that is not a plain residual one falls back. The
// SiLU runs on the whole output (48 outputs) or on each block of 32 as it is made (96).
TEST_F(DynamicLinearWeightsTest, ASiluOrAResidualSumAfterALayerRunsFusedWithLibtorchsValues) {
    for (const std::int64_t width : {48, 96}) {
        SCOPED_TRACE(std::to_string(width) + " outputs");
        // One packed weight serves all five layers in the block, and each call to block builds a
        // fresh module on it, so plain and fused start alike.
        const auto packed = prepacked(weight(width, 32, true), torch::randn({width}));
        const auto block = [&packed] {
            torch::jit::Module module("Block");
            module.register_attribute("w", c10::IValue(packed).type(), c10::IValue(packed));
            module.define(R"(
def forward(self, x, r):
    activated = torch.silu(quantized.linear_dynamic(x, self.w, False))
    summed = r + quantized.linear_dynamic(x, self.w, False)
    doubled = torch.add(r, quantized.linear_dynamic(x, self.w, False), alpha=2)
    product_first = quantized.linear_dynamic(x, self.w, False) + r
    broadcast = r[0, 0] + quantized.linear_dynamic(x, self.w, False)
    return activated, summed, doubled, product_first, broadcast
)",
                          std::make_shared<ScriptResolver>());
            return module;
        };
        // Rows enough for the scaling to run on several threads; inputs far enough from 0 that
        // the SiLU's exponential meets large and small values.
        const at::Tensor x = torch::randn({2, 600, 32}) * 3, r = torch::randn({2, 600, width});
        // Runs forward under InferenceMode and gives back the five results of the returned tuple.
        const auto outputs = [&x, &r](torch::jit::Module& module) {
            const c10::InferenceMode inference;
            return module.forward({x, r}).toTuple()->elements();
        };
        torch::jit::Module plain = block();
        const auto expected = outputs(plain);
        for (const bool adopted : {false, true}) {
            SCOPED_TRACE(adopted ? "adopted weights" : "libtorch's weights");
            torch::jit::Module fused = block();
            if (adopted) {
                EXPECT_EQ(DynamicLinearWeights::adoptIn(fused).layers, 1);
            }
            // Four of the five patterns are rewritten, the same count whether the layer holds
            // libtorch's weights or adopted ones; each output is then compared bit for bit.
            EXPECT_EQ(DynamicLinearFusion::apply(fused), 4);
            const auto actual = outputs(fused);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                EXPECT_TRUE(at::equal(actual[i].toTensor(), expected[i].toTensor())) << "output " << i;
            }
        }
    }
}

// Packed weights go into the model file's int8 packed-weight file at the first load and are read
// from its pages at the next; a model of other weights gets its own, and the outputs stay the same
// bit for bit.
TEST_F(DynamicLinearWeightsTest, PackedWeightsAreReadFromTheModelFilesPackedFile) {
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedEnvironment environment;
    // The environment variable names the folder the packed file is written to; pathFor is given
    // the same folder to find it.
    environment.set("RARIVOREDU_PACKED_WEIGHTS", (folder / "packed").string());
    std::ofstream(folder / "model.pt") << "the model";
    const platform::ModuleFile file{folder / "model.pt", *platform::ModuleFile::Identity::ofPath(folder / "model.pt"), nullptr};
    const auto packedFile = platform::PackedWeightFile::pathFor(folder / "packed", file.path, "int8");
    const at::Tensor input = torch::randn({10, 48});

    // Each call seeds torch, builds two layers, records their output, adopts them with the file
    // and checks the output is unchanged; it returns the bytes adoptIn reports as packed to the
    // file.
    const auto adopt = [&](int seed) {
        torch::manual_seed(seed);
        torch::jit::Module model = twoLayers();
        const at::Tensor expected = model.get_method("run")({input}).toTensor();
        const auto adoption = DynamicLinearWeights::adoptIn(model, &file);
        EXPECT_EQ(adoption.layers, 2);
        EXPECT_TRUE(at::equal(model.get_method("run")({input}).toTensor(), expected));
        return adoption.filePackedBytes;
    };
    const std::size_t packed = adopt(3);
    // Zero bytes means nothing was packed to the file, so there is nothing left to check.
    if (packed == 0) GTEST_SKIP() << "this oneDNN reads int8 weights as they are stored";
    ASSERT_TRUE(std::filesystem::exists(packedFile));
    // A second load with seed 3 must give the same byte count without rewriting the file; seed 4
    // gives other weights of the same shapes, so the same count, and seed 3 afterwards still
    // matches.
    const auto written = std::filesystem::last_write_time(packedFile);
    EXPECT_EQ(adopt(3), packed);
    EXPECT_EQ(std::filesystem::last_write_time(packedFile), written);
    EXPECT_EQ(adopt(4), packed);
    EXPECT_EQ(adopt(3), packed);
}

}  // namespace
