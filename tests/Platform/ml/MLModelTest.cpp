/*
 * Exercises MLModel on bundle folders built during the test: each one writes a description with
 * MLModelBundle, saves a TorchScript module beside it as model.pt through TorchScriptRuntime,
 * loads the folder with modelWithContentsOfURL and checks predictionFromFeatures. The cases cover
 * output backings that are also inputs, outputs that outlive their inputs, weights served from
 * pages of the module or of a packed cache file, a bf16 preparation step, and LSTMs checked
 * against a direct evaluation of the cell equations. Further cases cover thread pool widths,
 * OpenMP's wait setting, and the error codes for bad inputs and broken bundles. The fixture gives
 * each test an empty folder of its own and removes it afterwards. Free helpers build the weighted
 * and scaling bundles and read /proc/self/smaps.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/ml/InProcessEngine.h"
#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/ml/MLModel.h"
#include "Platform/ml/MLModelBundle.h"
#include "Platform/ml/MLModelError.h"
#include "Platform/ml/TorchScriptRuntime.h"
#include "tests/support/ScopedEnvironment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Wraps an array as a feature value for an input dictionary.
MLFeatureValue arrayValue(const MLMultiArrayPtr& a) { return MLFeatureValue::featureValueWithMultiArray(a); }

// Makes a float32 array of the given shape with every element set to value.
MLMultiArrayPtr filled(MLMultiArray::Shape shape, double value) {
    auto a = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
    a->fill(value);
    return a;
}

// Each test gets its own folder under the system temporary directory. Bundles are written into it
// and removed with it.
class MLModelTest : public ::testing::Test {
protected:
    // The folder name holds the process id and the test name, so parallel test processes and
    // different tests never share a folder. Any leftover from an earlier run is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mlmodel-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A member so the LSTM check can write its bundle into dir_.
    void checkLstmAgainstTheCellEquations(int hidden, int directions, int layers);

    // A recurrent cell in miniature: h_out = h_in + x, y = 2·h_out + bias.
    fs::path writeAccumulator() {
        const fs::path folder = dir_ / "Accumulator.mlmodelc";
        MLModelBundle bundle;
        bundle.description.inputs = {arrayFeature("x", {1, 4}), arrayFeature("h_in", {1, 4})};
        bundle.description.outputs = {arrayFeature("h_out", {1, 4}), arrayFeature("y", {1, 4})};
        // The description file is written into the folder first, then the module beside it as
        // model.pt, the file the loader reads.
        bundle.write(folder);
        auto bias = MLMultiArray::create({1, 4}, MLMultiArrayDataType::float32);
        // Bias element i is i, so each y element differs: y[i] = 2·h + i.
        for (int i = 0; i < 4; ++i) bias->setValue(i, i);
        TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, x: Tensor, h_in: Tensor) -> Dict[str, Tensor]:
    h = h_in + x
    return {"h_out": h, "y": h * 2.0 + self.bias}
)",
                                            {{"bias", bias}});
        return folder;
    }

    fs::path dir_;
};

// With x all 1 and state starting at 0: step 1 gives h_out 1 and y[i] = 2 + i; step 2 reads that 1
// back and gives h_out 2 and y[i] = 4 + i; and so on.
TEST_F(MLModelTest, TorchScriptBundleLoadsByFolderAndCarriesStateThroughABackingThatIsAlsoAnInput) {
    auto model = MLModel::modelWithContentsOfURL(writeAccumulator());
    EXPECT_EQ(model->modelDescription().inputs.size(), 2u);
    ASSERT_NE(model->modelDescription().output("y"), nullptr);

    auto state = filled({1, 4}, 0.0);
    auto x = filled({1, 4}, 1.0);
    MLDictionaryFeatureProvider inputs({{"x", arrayValue(x)}, {"h_in", arrayValue(state)}});
    MLPredictionOptions options;
    // The same array is both the h_in input and the h_out backing, so each prediction overwrites
    // the state the next one reads.
    options.outputBackings["h_out"] = state;

    for (int step = 1; step <= 3; ++step) {
        auto out = model->predictionFromFeatures(inputs, options);
        // The output feature is the backing object itself, not a copy of it.
        EXPECT_EQ(out->featureValueForName("h_out")->multiArrayValue().get(), state.get());
        const auto y = out->featureValueForName("y")->multiArrayValue();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((*state)[i], step);
            EXPECT_EQ((*y)[i], 2.0 * step + i);
        }
    }
}

// a and b are inputs and are also the backings of each other's outputs. If a were written first
// with b's 2.0, b_out would then read 2.0 from a; the result a = 2, b = 1 shows both inputs were
// read before either was written.
TEST_F(MLModelTest, BackingsThatSwapTwoInputsReadBothBeforeWritingEither) {
    const fs::path folder = dir_ / "Swap.mlmodelc";
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("a", {3}), arrayFeature("b", {3})};
    bundle.description.outputs = {arrayFeature("a_out", {3}), arrayFeature("b_out", {3})};
    bundle.write(folder);
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, a: Tensor, b: Tensor) -> Dict[str, Tensor]:
    return {"a_out": b, "b_out": a}
)");
    auto model = MLModel::modelWithContentsOfURL(folder);
    auto a = filled({3}, 1.0);
    auto b = filled({3}, 2.0);
    MLPredictionOptions options;
    options.outputBackings = {{"a_out", a}, {"b_out", b}};
    model->predictionFromFeatures(MLDictionaryFeatureProvider({{"a", arrayValue(a)}, {"b", arrayValue(b)}}), options);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*a)[i], 2.0);
        EXPECT_EQ((*b)[i], 1.0);
    }
}

// "same" is the input itself and "tail" is a slice of it. After the caller refills the input with
// 7 and drops it, the outputs must still show the 1s from the call.
TEST_F(MLModelTest, OutputsThatAreInputsOrViewsOfThemOwnTheirMemory) {
    const fs::path folder = dir_ / "PassThrough.mlmodelc";
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("a", {4})};
    bundle.description.outputs = {arrayFeature("same", {4}), arrayFeature("tail", {2})};
    bundle.write(folder);
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, a: Tensor) -> Dict[str, Tensor]:
    return {"same": a, "tail": a[2:]}
)");
    auto model = MLModel::modelWithContentsOfURL(folder);
    auto a = filled({4}, 1.0);
    auto out = model->predictionFromFeatures(MLDictionaryFeatureProvider({{"a", arrayValue(a)}}));
    a->fill(7.0);
    a.reset();  // the caller is done with its input; the outputs must not point into it
    const auto same = out->featureValueForName("same")->multiArrayValue();
    const auto tail = out->featureValueForName("tail")->multiArrayValue();
    ASSERT_EQ(same->count(), 4);
    ASSERT_EQ(tail->count(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*same)[i], 1.0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ((*tail)[i], 1.0);
}

// y wraps a caller's float vector with a row stride of 16. h is float16. With x 0.5 and h_in 1:
// h_out = 1.5, which float16 holds exactly, and y[i] = 2·1.5 + i = 3 + i.
TEST_F(MLModelTest, OutputsAreWrittenIntoPaddedAndDifferentlyTypedBackings) {
    auto model = MLModel::modelWithContentsOfURL(writeAccumulator());
    std::vector<float> padded(16, -5.0f);
    auto y = MLMultiArray::wrap(padded.data(), {1, 4}, MLMultiArrayDataType::float32, {16, 1});
    auto h = MLMultiArray::create({1, 4}, MLMultiArrayDataType::float16);
    MLPredictionOptions options;
    options.outputBackings = {{"y", y}, {"h_out", h}};
    model->predictionFromFeatures(
        MLDictionaryFeatureProvider({{"x", arrayValue(filled({1, 4}, 0.5))}, {"h_in", arrayValue(filled({1, 4}, 1.0))}}),
        options);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((*y)[i], 3.0 + i);
        EXPECT_EQ((*h)[i], 1.5);
    }
}

// The resident bytes of the process's mappings of `file` (/proc/self/smaps): pages of the file,
// which the kernel can share and drop, rather than copies of it.
std::size_t residentBytesOfFile(const fs::path& file) {
    std::ifstream smaps("/proc/self/smaps");
    const std::string name = fs::canonical(file).string();
    std::string line;
    bool inFile = false;
    std::size_t kilobytes = 0;
    while (std::getline(smaps, line)) {
        // A mapping's line starts with its address range (lower-case hex); its fields are "Name: …".
        const bool range = !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) != 0 ||
                                             (line[0] >= 'a' && line[0] <= 'f'));
        if (range) {
            // Each new header starts or ends counting, so only the fields of the file's mappings
            // are added.
            inFile = line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
        } else if (inFile && line.rfind("Rss:", 0) == 0) {
            // stoul skips the spaces after "Rss:" and stops at " kB".
            kilobytes += std::stoul(line.substr(4));
        }
    }
    return kilobytes * 1024;
}

// A module whose weights fill 64 pages: y = x + w[-4:] + b, with b too small to be mapped.
// Each call may first add x to the weights in place: the weights are then written where they
// lie, in the file's pages.
fs::path writeWeighted(const fs::path& folder, float offset, bool writesWeights) {
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("x", {4})};
    bundle.description.outputs = {arrayFeature("y", {4})};
    bundle.write(folder);
    auto w = MLMultiArray::create({64 * 1024}, MLMultiArrayDataType::float32);
    // Weight i is offset + (i % 1000); weight 65532, for instance, is offset + 532.
    for (int i = 0; i < w->count(); ++i) w->setValue(i, offset + static_cast<float>(i % 1000));
    auto b = filled({4}, 0.25);
    // The in-place update is spliced into the script body, indented like the return line after it.
    const std::string update = writesWeights ? "    self.w[-4:].add_(x)\n" : "";
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, x: Tensor) -> Dict[str, Tensor]:
)" + update + R"(    return {"y": x + self.w[-4:] + self.b}
)",
                                                  {{"w", w}, {"b", b}});
    return folder;
}

// Runs one prediction with every x element set to x and returns the four y values.
std::vector<double> predictY(MLModel& model, double x) {
    const auto out = model.predictionFromFeatures(MLDictionaryFeatureProvider({{"x", arrayValue(filled({4}, x))}}));
    const auto y = out->featureValueForName("y")->multiArrayValue();
    std::vector<double> values;
    for (int i = 0; i < 4; ++i) values.push_back((*y)[i]);
    return values;
}

// The last four of 65536 weights, offset + (i % 1000), plus x and b.
std::vector<double> expectedY(double offset, double x) {
    std::vector<double> values;
    for (int i = 65532; i < 65536; ++i) values.push_back(offset + i % 1000 + x + 0.25);
    return values;
}

TEST_F(MLModelTest, WeightsArePagesOfTheBundleFileAndStayAsLoadedWhenTheFileIsReplaced) {
    testsupport::ScopedEnvironment environment;
    // Unsetting the variable lets the runtime's default way of loading weights apply.
    environment.unset("RARIVOREDU_MAP_WEIGHTS");
    const fs::path folder = writeWeighted(dir_ / "Weighted.mlmodelc", 1.0f, false);
    const fs::path file = folder / "model.pt";
    auto model = MLModel::modelWithContentsOfURL(folder);
    EXPECT_EQ(predictY(*model, 2.0), expectedY(1.0, 2.0));
    // At least the 64 pages of weights must be resident as pages of model.pt itself.
    EXPECT_GE(residentBytesOfFile(file), 64u * 4096);

    // The module is saved again under its name, with other weights.
    writeWeighted(folder, 100.0f, false);
    // The model loaded before the rewrite still answers with offset 1, while a fresh load of the
    // rewritten folder answers with offset 100.
    EXPECT_EQ(predictY(*model, 2.0), expectedY(1.0, 2.0));
    EXPECT_EQ(predictY(*MLModel::modelWithContentsOfURL(folder), 2.0), expectedY(100.0, 2.0));
}

// Each call of this module adds x to its last four weights before using them. With x = 1, the
// first call gives offset 1 + 1 = 2 and the second 3. The second model's weights start again from
// the file, so it gives 2, and the file's bytes stay unchanged.
TEST_F(MLModelTest, WeightsWrittenInPlaceChangeNeitherTheFileNorAnotherModelLoadedFromIt) {
    const fs::path folder = writeWeighted(dir_ / "Writing.mlmodelc", 1.0f, true);
    auto readFile = [&] {
        std::ifstream in(folder / "model.pt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = readFile();
    auto first = MLModel::modelWithContentsOfURL(folder);
    auto second = MLModel::modelWithContentsOfURL(folder);
    EXPECT_EQ(predictY(*first, 1.0), expectedY(2.0, 1.0));
    EXPECT_EQ(predictY(*first, 1.0), expectedY(3.0, 1.0));
    EXPECT_EQ(predictY(*second, 1.0), expectedY(2.0, 1.0));
    EXPECT_EQ(readFile(), before);
}

// A bundle of one linear layer, y = scale · x over 256 values: its weights, scale · I, fill 64 pages.
fs::path writeScaling(const fs::path& folder, float scale) {
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("x", {1, 256})};
    bundle.description.outputs = {arrayFeature("y", {1, 256})};
    bundle.write(folder);
    auto w = MLMultiArray::create({256, 256}, MLMultiArrayDataType::float32);
    w->fill(0.0);
    for (int i = 0; i < 256; ++i) w->setValue(i * 257, scale);
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, x: Tensor) -> Dict[str, Tensor]:
    return {"y": torch.linear(x, self.w)}
)",
                                                  {{"w", w}});
    return folder;
}

// Returns the last of the 256 outputs, which is scale · x.
double scaled(MLModel& model, double x) {
    const auto out = model.predictionFromFeatures(MLDictionaryFeatureProvider({{"x", arrayValue(filled({1, 256}, x))}}));
    return (*out->featureValueForName("y")->multiArrayValue())[255];
}

// A bundle's float linear layers are packed once into a file of the cache, and later loads serve
// them from its pages; a bundle saved again under its name gets its own packing.
TEST_F(MLModelTest, PackedLinearWeightsArePagesOfAPackedFileWrittenAtTheFirstLoad) {
    testsupport::ScopedEnvironment environment;
    environment.unset("RARIVOREDU_MAP_WEIGHTS");
    environment.unset("RARIVOREDU_PACK_LINEAR");
    // The packed cache goes into the test's own folder, so the test can count and date what is
    // written there.
    environment.set("RARIVOREDU_PACKED_WEIGHTS", (dir_ / "packed").string());
    const fs::path folder = writeScaling(dir_ / "Scaling.mlmodelc", 2.0f);
    auto first = MLModel::modelWithContentsOfURL(folder);
    EXPECT_DOUBLE_EQ(scaled(*first, 1.5), 3.0);
    // If the first load wrote no cache folder, packing does not happen on this machine and the
    // rest cannot be checked.
    if (!fs::exists(dir_ / "packed")) GTEST_SKIP() << "float linear layers are not packed on this processor";
    std::vector<fs::path> packed;
    for (const auto& entry : fs::directory_iterator(dir_ / "packed")) packed.push_back(entry.path());
    ASSERT_EQ(packed.size(), 1u);
    const auto written = fs::last_write_time(packed[0]);

    auto second = MLModel::modelWithContentsOfURL(folder);
    EXPECT_DOUBLE_EQ(scaled(*second, 1.5), 3.0);
    EXPECT_GE(residentBytesOfFile(packed[0]), 64u * 4096);
    // An unchanged write time shows the second load read the packed file and did not write it
    // again.
    EXPECT_EQ(fs::last_write_time(packed[0]), written);

    // Rewriting the bundle with scale 5 must give 5 × 1.5 = 7.5 from a new load. The first model
    // keeps its own packing and still gives 3.
    writeScaling(folder, 5.0f);
    auto third = MLModel::modelWithContentsOfURL(folder);
    EXPECT_DOUBLE_EQ(scaled(*third, 1.5), 7.5);
    EXPECT_DOUBLE_EQ(scaled(*first, 1.5), 3.0);
}

// A module's bf16 preparation runs once, as the module loads, where bf16 is enabled, and never
// where it is off: there its float32 weight stays as saved, and the forward is told so.
TEST_F(MLModelTest, TheBFloat16PreparationRunsOnceAsTheModuleLoadsWhereBFloat16IsOn) {
    // The preparation adds 1 to w and converts it. With x = 1: prepared, y = 1 + 1.5 = 2.5 and 1 +
    // 3 = 4; unprepared, y = 1.5 and 3. The bf16 output echoes the flag the forward received.
    const fs::path folder = dir_ / "Prepared.mlmodelc";
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("x", {2})};
    bundle.description.outputs = {arrayFeature("y", {2}), arrayFeature("bf16", {1})};
    bundle.write(folder);
    auto weight = MLMultiArray::create({2}, MLMultiArrayDataType::float32);
    weight->setValue(0, 0.5);
    weight->setValue(1, 2.0);
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", std::string(R"(
def forward(self, x: Tensor, )") + TorchScriptRuntime::bfloat16Argument + R"(: bool = False) -> Dict[str, Tensor]:
    return {"y": x + self.w.float(), "bf16": torch.tensor([)" + TorchScriptRuntime::bfloat16Argument + R"(]).int()}

def )" + TorchScriptRuntime::bfloat16PreparationMethod + R"((self):
    self.w = (self.w + 1.0).to(15)
)",
                                                  {{"w", weight}});
    // Runs once with the variable set to "0" and once with it unset.
    for (const char* setting : {"0", ""}) {
        SCOPED_TRACE(std::string("RARIVOREDU_TORCH_BF16=") + setting);
        testsupport::ScopedEnvironment environment;
        if (*setting != '\0') environment.set("RARIVOREDU_TORCH_BF16", setting);
        else environment.unset("RARIVOREDU_TORCH_BF16");
        // Read after the environment is set, so the expectations follow the same setting the load
        // sees.
        const bool bfloat16 = TorchScriptRuntime::shared().bfloat16Enabled();
        auto model = MLModel::modelWithContentsOfURL(folder);
        // Two calls on one model: if the preparation ran again per call, w would grow to 2.5 and
        // the first y would become 3.5.
        for (int call = 0; call < 2; ++call) {
            const MLDictionaryFeatureProvider inputs({{"x", arrayValue(filled({2}, 1.0))}});
            auto out = model->predictionFromFeatures(inputs);
            const auto y = out->featureValueForName("y")->multiArrayValue();
            EXPECT_EQ((*y)[0], bfloat16 ? 2.5 : 1.5);
            EXPECT_EQ((*y)[1], bfloat16 ? 4.0 : 3.0);
            EXPECT_EQ((*out->featureValueForName("bf16")->multiArrayValue())[0], bfloat16 ? 1 : 0);
        }
    }
}

// Two-layer LSTMs, as the synthesiser, the diarizer and the recogniser's decoder run them, against
// the cell's equations: gates i, f, g, o = W_ih·x + b_ih + W_hh·h + b_hh, c = σ(f)·c + σ(i)·tanh(g),
// h = σ(o)·tanh(c), the reverse direction reading the sequence from its end, each direction of
// each layer from its own initial h and c and ending in the last ones it returns. (libtorch 2.6 on
// oneDNN 3.7 was 0.4 off from the first step.) Hidden sizes of whole vectors of 16 floats and
// not, bidirectional and not; and one too large for the runtime's own recurrence, which libtorch
// computes.
TEST_F(MLModelTest, LstmsComputeTheCellEquations) {
    // Each case is hidden size, number of directions and number of layers.
    struct Case {
        int hidden;
        int directions;
        int layers;
    };
    for (const Case& test : {Case{32, 2, 2}, Case{21, 2, 2}, Case{21, 1, 1}, Case{260, 2, 1}}) {
        SCOPED_TRACE("hidden " + std::to_string(test.hidden) + ", directions " + std::to_string(test.directions) +
                     ", layers " + std::to_string(test.layers));
        checkLstmAgainstTheCellEquations(test.hidden, test.directions, test.layers);
    }
}

void MLModelTest::checkLstmAgainstTheCellEquations(int hidden, int directions, int layers) {
    // 12 time steps of 48 input values each.
    constexpr int steps = 12, width = 48;
    std::uint32_t seed = 7;
    // A fixed-seed generator, so every run draws the same numbers. seed >> 8 keeps 24 bits,
    // dividing by 16777216 gives [0, 1), and subtracting 0.5 then multiplying by 0.6 gives [-0.3,
    // 0.3).
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
    };
    const auto randomArray = [&next](MLMultiArray::Shape shape) {
        auto a = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < a->count(); ++i) a->setValue(i, next());
        return a;
    };
    struct Cell {
        MLMultiArrayPtr wih, whh, bih, bhh;
    };
    std::vector<Cell> cells;
    std::map<std::string, MLMultiArrayPtr> buffers;
    std::string params;
    // Parameters are built layer by layer, forward before reverse, each as wih, whh, bih, bhh,
    // which is the flat order aten::lstm reads. cells gets the same order, so
    // cells[directions·layer + d] matches.
    for (int layer = 0; layer < layers; ++layer) {
        for (int d = 0; d < directions; ++d) {
            const std::string direction = d == 0 ? "f" : "r";
            // Later layers read both directions' outputs side by side, directions · hidden values
            // per step.
            const int in = layer == 0 ? width : directions * hidden;
            const Cell cell{randomArray({4 * hidden, in}), randomArray({4 * hidden, hidden}), randomArray({4 * hidden}),
                            randomArray({4 * hidden})};
            const std::string name = "l" + std::to_string(layer) + direction;
            for (const auto& [suffix, array] : {std::pair{"_wih", cell.wih}, {"_whh", cell.whh}, {"_bih", cell.bih},
                                                {"_bhh", cell.bhh}}) {
                buffers[name + suffix] = array;
                // Builds the TorchScript list, for example "self.l0f_wih, self.l0f_whh, …".
                params += (params.empty() ? "self." : ", self.") + name + suffix;
            }
            cells.push_back(cell);
        }
    }
    const fs::path folder = dir_ / ("Lstm" + std::to_string(hidden) + "x" + std::to_string(directions) + "x" +
                                    std::to_string(layers) + ".mlmodelc");
    MLModelBundle bundle;
    // One state row per layer and direction, with batch size 1.
    const MLMultiArray::Shape stateShape{directions * layers, 1, hidden};
    bundle.description.inputs = {arrayFeature("x", {1, steps, width}), arrayFeature("h0", stateShape),
                                 arrayFeature("c0", stateShape)};
    bundle.description.outputs = {arrayFeature("y", {1, steps, directions * hidden}), arrayFeature("h", stateShape),
                                  arrayFeature("c", stateShape)};
    bundle.write(folder);
    // aten::lstm's arguments after the parameters are: biases on, the layer count, dropout 0, not
    // training, bidirectional or not, and batch first.
    TorchScriptRuntime::shared().saveScriptModule(folder / "model.pt", R"(
def forward(self, x: Tensor, h0: Tensor, c0: Tensor) -> Dict[str, Tensor]:
    y, h, c = torch.lstm(x, [h0, c0], [)" + params + "], True, " + std::to_string(layers) + ", 0.0, False, " +
                                                      (directions == 2 ? "True" : "False") + R"(, True)
    return {"y": y, "h": h, "c": c}
)",
                                                  buffers);
    const auto x = randomArray({1, steps, width});
    const auto h0 = randomArray(stateShape);
    const auto c0 = randomArray(stateShape);
    const auto out = MLModel::modelWithContentsOfURL(folder)->predictionFromFeatures(
        MLDictionaryFeatureProvider({{"x", arrayValue(x)}, {"h0", arrayValue(h0)}, {"c0", arrayValue(c0)}}),
        MLPredictionOptions{});
    const auto y = out->featureValueForName("y")->multiArrayValue();
    const auto lastH = out->featureValueForName("h")->multiArrayValue();
    const auto lastC = out->featureValueForName("c")->multiArrayValue();

    // sequence holds the current layer's input; at the end of each layer it is replaced by that
    // layer's output.
    std::vector<std::vector<double>> sequence(steps);
    for (int t = 0; t < steps; ++t) {
        for (int i = 0; i < width; ++i) sequence[t].push_back((*x)[t * width + i]);
    }
    const auto sigmoid = [](double v) { return 1 / (1 + std::exp(-v)); };
    for (int layer = 0; layer < layers; ++layer) {
        std::vector<std::vector<double>> output(steps, std::vector<double>(directions * hidden));
        for (int direction = 0; direction < directions; ++direction) {
            // The same index selects the cell and the state row, matching the order used when
            // building them.
            const int index = directions * layer + direction;
            const Cell& cell = cells[index];
            const int in = static_cast<int>(sequence[0].size());
            std::vector<double> h(hidden), c(hidden), gates(4 * hidden);
            for (int j = 0; j < hidden; ++j) {
                h[j] = (*h0)[index * hidden + j];
                c[j] = (*c0)[index * hidden + j];
            }
            for (int k = 0; k < steps; ++k) {
                // The reverse direction visits steps 11 down to 0 but writes each output at its
                // own step t.
                const int t = direction == 0 ? k : steps - 1 - k;
                // Each gate row g is a dot product of row g of W_ih over the input and row g of
                // W_hh over the previous h, plus both biases.
                for (int g = 0; g < 4 * hidden; ++g) {
                    double sum = (*cell.bih)[g] + (*cell.bhh)[g];
                    for (int i = 0; i < in; ++i) sum += (*cell.wih)[g * in + i] * sequence[t][i];
                    for (int i = 0; i < hidden; ++i) sum += (*cell.whh)[g * hidden + i] * h[i];
                    gates[g] = sum;
                }
                for (int j = 0; j < hidden; ++j) {
                    // The gate vector holds i, f, g and o in blocks of hidden values, in that
                    // order.
                    c[j] = sigmoid(gates[hidden + j]) * c[j] + sigmoid(gates[j]) * std::tanh(gates[2 * hidden + j]);
                    h[j] = sigmoid(gates[3 * hidden + j]) * std::tanh(c[j]);
                    // The forward direction fills the first hidden columns and the reverse
                    // direction the next ones.
                    output[t][direction * hidden + j] = h[j];
                }
            }
            SCOPED_TRACE("layer " + std::to_string(layer) + ", direction " + std::to_string(direction));
            for (int j = 0; j < hidden; ++j) {
                EXPECT_NEAR((*lastH)[index * hidden + j], h[j], 1e-4);
                EXPECT_NEAR((*lastC)[index * hidden + j], c[j], 1e-4);
            }
        }
        sequence = output;
    }
    for (int t = 0; t < steps; ++t) {
        for (int j = 0; j < directions * hidden; ++j) {
            // ASSERT stops at the first mismatch among as many as 12 × 2 × 260 = 6240 values
            // instead of reporting each one.
            ASSERT_NEAR((*y)[t * directions * hidden + j], sequence[t][j], 1e-4) << "step " << t << ", output " << j;
        }
    }
}

// A model whose bundle names OpenBLAS's pool the wide one runs its products on libtorch's pool
// where its float linear layers hold 16 MB or more of packed weights: from its first prediction
// where they are packed as it loads, from the prediction after the one that packed them where a
// call packs them at their first use (an LSTM's weights, handed to aten::lstm in a list).
TEST_F(MLModelTest, AModelWithLargePackedLinearLayersRunsOnLibtorchsPoolOnceTheyArePacked) {
    // Every bundle here asks for OpenBLAS's pool to be the wide one.
    const auto write = [this](const std::string& name, const std::string& body, MLMultiArray::Shape input,
                              MLMultiArray::Shape output, std::map<std::string, MLMultiArrayPtr> buffers) {
        const fs::path folder = dir_ / (name + ".mlmodelc");
        MLModelBundle bundle;
        bundle.threading = ThreadingPreference::blasWide;
        bundle.description.inputs = {arrayFeature("x", input)};
        bundle.description.outputs = {arrayFeature("y", output)};
        bundle.write(folder);
        TorchScriptRuntime::shared().saveScriptModule(
            folder / "model.pt", "def forward(self, x: Tensor) -> Dict[str, Tensor]:\n" + body, std::move(buffers));
        return MLModel::modelWithContentsOfURL(folder);
    };
    // 16 MB of float weights in the linear layer, 20 MB in the LSTM.
    const auto linear = write("Linear", "    return {'y': torch.linear(x, self.w)}\n", {1, 1024}, {1, 4096},
                              {{"w", filled({4096, 1024}, 0.001)}});
    const auto lstm = write("Lstm",
                            "    h = torch.zeros(1, 1, 1024)\n"
                            "    y, hn, cn = torch.lstm(x, [h, h], [self.wih, self.whh], False, 1, 0.0, False, False, True)\n"
                            "    return {'y': y}\n",
                            {1, 1, 256}, {1, 1, 1024},
                            {{"wih", filled({4096, 256}, 0.001)}, {"whh", filled({4096, 1024}, 0.001)}});
    // Runs on a thread of its own, joined before the test ends; the GTEST_SKIP inside returns from
    // this lambda.
    std::thread([&] {
        auto& runtime = TorchScriptRuntime::shared();
        const auto predict = [](MLModel& model, MLMultiArray::Shape shape) {
            model.predictionFromFeatures(MLDictionaryFeatureProvider({{"x", arrayValue(filled(shape, 0.5))}}));
        };
        predict(*linear, {1, 1024});
        // Skips when there is no wide pool to switch to, or when the linear model's first
        // prediction did not leave libtorch's pool at width 1.
        if (runtime.wideWidth() < 2 || runtime.torchThreads() == 1) {
            GTEST_SKIP() << "no packed float layers here, or one free core";
        }
        predict(*lstm, {1, 1, 256});
        // The LSTM's weights are packed during this first prediction, so libtorch's pool is still
        // one thread wide after it.
        EXPECT_EQ(runtime.torchThreads(), 1) << "the LSTM's weights are packed during its first prediction";
        predict(*lstm, {1, 1, 256});
        EXPECT_EQ(runtime.torchThreads(), runtime.wideWidth());
    }).join();
}

// Three bad inputs: h_in missing, x of shape {1, 5} instead of {1, 4}, and x as an int64 instead
// of an array. Each must throw an NSError with MLModelError's domain and featureType code.
TEST_F(MLModelTest, InvalidInputsAreRefusedWithAFeatureTypeError) {
    auto model = MLModel::modelWithContentsOfURL(writeAccumulator());
    struct Case {
        const char* what;
        MLDictionaryFeatureProvider::Dictionary inputs;
    };
    const std::vector<Case> cases = {
        {"missing input", {{"x", arrayValue(filled({1, 4}, 0))}}},
        {"wrong shape", {{"x", arrayValue(filled({1, 5}, 0))}, {"h_in", arrayValue(filled({1, 4}, 0))}}},
        {"wrong kind", {{"x", MLFeatureValue::featureValueWithInt64(1)}, {"h_in", arrayValue(filled({1, 4}, 0))}}},
    };
    for (const auto& c : cases) {
        try {
            model->predictionFromFeatures(MLDictionaryFeatureProvider(c.inputs));
            // Reached only when no error was thrown; the loop goes on with the next case.
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const NSError& e) {
            EXPECT_EQ(e.domain(), MLModelError::domain) << c.what;
            EXPECT_EQ(e.code(), MLModelError::featureType) << c.what;
        }
    }
}

// Each broken bundle is a copy of a working accumulator bundle with one part damaged, plus a
// folder never created and an in-process bundle whose name nobody registered. All of them must
// fail to load with the io code.
TEST_F(MLModelTest, BrokenBundlesFailToLoadWithAnIOError) {
    const fs::path good = writeAccumulator();
    auto copyOf = [&](const std::string& name) {
        const fs::path to = dir_ / name;
        fs::copy(good, to, fs::copy_options::recursive);
        return to;
    };
    const fs::path noDescription = copyOf("NoDescription.mlmodelc");
    fs::remove(noDescription / "coremldata.bin");
    const fs::path badJSON = copyOf("BadJSON.mlmodelc");
    std::ofstream(badJSON / "coremldata.bin") << "{ not json";
    const fs::path noModule = copyOf("NoModule.mlmodelc");
    fs::remove(noModule / "model.pt");
    const fs::path truncated = copyOf("Truncated.mlmodelc");
    // Cuts model.pt to half its size.
    fs::resize_file(truncated / "model.pt", fs::file_size(truncated / "model.pt") / 2);
    const fs::path undeclared = copyOf("Undeclared.mlmodelc");
    {
        MLModelBundle bundle = MLModelBundle::read(undeclared);
        // Drops h_in, the second declared input, while the saved module still takes it.
        bundle.description.inputs.pop_back();  // the module still takes h_in
        bundle.write(undeclared);
    }
    const fs::path unregistered = dir_ / "Unregistered.mlmodelc";
    {
        MLModelBundle bundle;
        bundle.engine = MLModelBundle::Engine::inProcess;
        bundle.inProcessName = "nobody-registered-this";
        bundle.write(unregistered);
    }

    for (const fs::path& folder : {dir_ / "Missing.mlmodelc", noDescription, badJSON, noModule, truncated, undeclared,
                                   unregistered}) {
        try {
            MLModel::modelWithContentsOfURL(folder);
            ADD_FAILURE() << folder << " loaded";
        } catch (const NSError& e) {
            EXPECT_EQ(e.code(), MLModelError::io) << folder;
            // Each failure must also carry a non-empty description.
            EXPECT_FALSE(e.localizedDescription().empty());
        }
    }
}

// The runtime plugin is opened once per process, so each case runs in a fresh one.
TEST_F(MLModelTest, ARuntimePluginThatCannotBeOpenedFailsTheLoadNamingItAndTheReason) {
    // In the threadsafe style the child re-runs the test binary and the test from its start,
    // including SetUp, with a process id and so a dir_ of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = dir_ / "Model.mlmodelc";
    MLModelBundle bundle;
    bundle.description.inputs = {arrayFeature("x", {1, 4})};
    bundle.description.outputs = {arrayFeature("y", {1, 4})};
    bundle.write(folder);
    // A text file as model.pt; the second case also uses it as the plugin, a file that is not a
    // shared object.
    std::ofstream(folder / "model.pt") << "not a module";
    const struct {
        fs::path plugin;
        const char* message;
    } cases[] = {
        {dir_ / "missing.so", "Could not load the TorchScript runtime .*/missing\\.so: .*cannot open shared object file"},
        {folder / "model.pt", "Could not load the TorchScript runtime .*/model\\.pt: .*(invalid ELF header|file too short)"},
    };
    for (const auto& c : cases) {
        // The child exits 0 for an io error, 1 for any other error code, and 2 if the load
        // succeeded. It prints the error so its message can be matched. std::exit skips TearDown,
        // so the child removes its own folder first.
        EXPECT_EXIT(
            {
                ::setenv("RARIVOREDU_TORCH_PLUGIN", c.plugin.c_str(), 1);
                int status = 2;
                try {
                    MLModel::modelWithContentsOfURL(folder);
                } catch (const NSError& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    status = e.code() == MLModelError::io ? 0 : 1;
                }
                fs::remove_all(dir_);
                std::exit(status);
            },
            ::testing::ExitedWithCode(0), c.message)
            << c.plugin;
    }
}

// The factory registered under "doubler" builds an engine whose prediction doubles x into y, so 3
// becomes 6.
TEST_F(MLModelTest, InProcessEngineServesBundlesRegisteredByName) {
    InProcessEngine::registerFactory("doubler", [](const MLModelDescription&, const MLModelConfiguration&) {
        return std::make_shared<InProcessEngine>([](const MLFeatureProvider& in) {
            auto x = in.featureValueForName("x")->multiArrayValue();
            auto y = MLMultiArray::create(x->shape(), MLMultiArrayDataType::float32);
            for (std::int64_t i = 0; i < x->count(); ++i) y->setValue(i, 2 * (*x)[i]);
            return MLDictionaryFeatureProvider::Dictionary{{"y", MLFeatureValue::featureValueWithMultiArray(y)}};
        });
    });
    const fs::path folder = dir_ / "Doubler.mlmodelc";
    MLModelBundle bundle;
    bundle.engine = MLModelBundle::Engine::inProcess;
    bundle.inProcessName = "doubler";
    bundle.description.inputs = {arrayFeature("x", {2})};
    bundle.description.outputs = {arrayFeature("y", {2})};
    bundle.write(folder);

    MLModelConfiguration configuration;
    configuration.computeUnits = MLComputeUnits::cpuOnly;
    auto model = MLModel::modelWithContentsOfURL(folder, configuration);
    EXPECT_EQ(model->configuration().computeUnits, MLComputeUnits::cpuOnly);
    auto x = filled({2}, 3.0);
    auto backing = MLMultiArray::create({2}, MLMultiArrayDataType::float32);
    MLPredictionOptions options;
    // The engine returns an array of its own; the output must still be the caller's backing with
    // the values written into it.
    options.outputBackings["y"] = backing;
    auto out = model->predictionFromFeatures(MLDictionaryFeatureProvider({{"x", arrayValue(x)}}), options);
    EXPECT_EQ(out->featureValueForName("y")->multiArrayValue().get(), backing.get());
    EXPECT_EQ((*backing)[1], 6.0);
    // Removes the name so later tests in this process do not find it.
    InProcessEngine::unregisterFactory("doubler");
}

TEST(MLModelDescriptionTest, BundleDescriptionRoundTripsThroughItsFile) {
    MLModelBundle bundle;
    bundle.threading = ThreadingPreference::torchWide;
    auto flexible = arrayFeature("audio", {1, 240000});
    // Limits the first dimension to exactly 1, so {2, 16000} is refused while {1, 16000} is
    // accepted.
    flexible.multiArrayConstraint->sizeRanges = {{1, 1}, {1, -1}};
    bundle.description.inputs = {flexible, MLFeatureDescription{"length", MLFeatureType::int64, true, std::nullopt}};
    bundle.description.outputs = {arrayFeature("encoder", {1, 1024, 188}, MLMultiArrayDataType::float16)};
    bundle.description.metadata = {{"version", "3"}};
    const MLModelBundle back = MLModelBundle::fromJSON(bundle.toJSON());
    EXPECT_EQ(back.threading, ThreadingPreference::torchWide);
    // Writing the read-back bundle must give exactly the JSON it came from.
    EXPECT_EQ(back.toJSON(), bundle.toJSON());
    EXPECT_TRUE(back.description.inputs[0].multiArrayConstraint->accepts({1, 16000}));
    EXPECT_FALSE(back.description.inputs[0].multiArrayConstraint->accepts({2, 16000}));
    EXPECT_TRUE(back.description.inputs[1].isOptional);
}

TEST(ThreadPoolsTest, OnePoolIsWideAndTheOtherNarrow) {
    // On a fresh thread, where libtorch has not yet set up its width.
    std::thread([] {
        auto& runtime = TorchScriptRuntime::shared();
        // blasWide makes libtorch's pool one thread and OpenBLAS's the wide one; torchWide does
        // the reverse. The OpenBLAS width is checked only where the BLAS is OpenBLAS.
        runtime.applyThreadPools(ThreadingPreference::blasWide);
        EXPECT_EQ(runtime.torchThreads(), 1);
        if (runtime.blasIsOpenBLAS()) {
            EXPECT_EQ(runtime.blasThreads(), runtime.wideWidth());
        }
        runtime.applyThreadPools(ThreadingPreference::torchWide);
        EXPECT_EQ(runtime.torchThreads(), runtime.wideWidth());
        if (runtime.blasIsOpenBLAS()) {
            EXPECT_EQ(runtime.blasThreads(), 1);
        }
        runtime.applyThreadPools(ThreadingPreference::blasWide);
        EXPECT_EQ(runtime.torchThreads(), 1);
    }).join();
}

// What libtorch's OpenMP reports of its settings (omp_display_env, verbose), or "" where the
// runtime does not run on libgomp.
std::string openMPSettings() {
    // RTLD_NOLOAD only finds a libgomp already in the process and never loads one.
    void* gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    const auto display = gomp ? reinterpret_cast<void (*)(int)>(dlsym(gomp, "omp_display_env")) : nullptr;
    if (display == nullptr) return "";
    std::FILE* capture = std::tmpfile();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    // Points standard error at a temporary file while omp_display_env(1) prints the verbose
    // settings, then restores the saved descriptor. The flushes keep earlier and later output out
    // of the capture.
    dup2(fileno(capture), STDERR_FILENO);
    display(1);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The file position after printing is the number of bytes written; the file is rewound and
    // read back in full.
    std::string text(static_cast<std::size_t>(std::ftell(capture)), '\0');
    std::rewind(capture);
    text.resize(std::fread(text.data(), 1, text.size(), capture));
    std::fclose(capture);
    // Balances the reference taken by the dlopen above.
    dlclose(gomp);
    return text;
}

// libgomp's own wait (300 000 rounds of spinning before a thread sleeps) in every program, whether
// it mapped libgomp before the runtime or with it: a count set as the runtime loads reached only
// the latter, where 3000 rounds took an int8 encoder two to three times as long.
TEST(ThreadPoolsTest, OpenMPThreadsWaitAsLibgompsDefaultHasThemWaitAndTheEnvironmentIsLeftAsItWas) {
    // Either variable set by the user would decide the wait, so there would be nothing to check.
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) {
        GTEST_SKIP() << "the user chose how OpenMP waits";
    }
    // Loads the runtime, which is when any wait setting would be applied.
    TorchScriptRuntime::shared();
    EXPECT_EQ(std::getenv("GOMP_SPINCOUNT"), nullptr) << "programs started later would inherit it";
    const std::string settings = openMPSettings();
    if (settings.empty()) GTEST_SKIP() << "libtorch does not run on libgomp here";
    EXPECT_NE(settings.find("GOMP_SPINCOUNT = '300000'"), std::string::npos) << "idle threads wait otherwise:\n"
                                                                             << settings;
}

}  // namespace
}  // namespace platform
