/*
 * Tests the packed-weight file: a write fills each layer's bytes through a callback, and an open
 * against a model file's identity and a runtime string hands back page-aligned tensors for the
 * layers it holds. Every layer is found and checked byte for byte through `served`, so one damaged
 * layer drops only itself. The cases cover stale identities, damaged or truncated files, failed
 * writes, pruning of stale neighbours and the folder chosen from the environment.
 */
#include "Platform/ml/torch/PackedWeightFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"

using platform::ModuleFile;
using platform::PackedWeightFile;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRuntime = "packing library 1.0, instructions 7";

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ModuleFile moduleFile(const fs::path& path) { return ModuleFile{path, *ModuleFile::Identity::ofPath(path), nullptr}; }

// Three layers of distinct sizes, the last smaller than a page, each byte a function of the layer
// and its place.
class PackedWeightFileTest : public testing::Test {
protected:
    void SetUp() override {
        writeText(model_, "the model's weights");
        // The fifth field is each layer's byte count; the last layer's 100 bytes fill less than a
        // page, so a short layer's alignment is checked too.
        layers_ = {{128, 64, 32, 0x1111, 40000}, {4096, 16, 16, 0x2222, 8192}, {8192, 8, 8, 0x1111, 100}};
    }

    // The cast wraps modulo 256, so layer 1 at byte 5 gives 31 + 35 = 66.
    static unsigned char byteOf(std::size_t layer, std::size_t i) { return static_cast<unsigned char>(layer * 31 + i * 7); }

    bool write(const fs::path& path, const ModuleFile& module) {
        // The callback fills exactly `bytes` bytes of each layer and succeeds for every one, so a
        // write through this helper fails only for reasons outside the callback.
        return PackedWeightFile::write(path, module, kRuntime, layers_, [&](std::size_t layer, void* to) {
            auto* bytes = static_cast<unsigned char*>(to);
            for (std::size_t i = 0; i < layers_[layer].bytes; ++i) bytes[i] = byteOf(layer, i);
            return true;
        });
    }

    // The layers the file at `packed` serves for the model file, each checked byte for byte.
    std::vector<std::size_t> served(const fs::path& packed, const ModuleFile& module,
                                    std::string_view runtime = kRuntime) {
        // Every layer is looked up; an undefined tensor means the file does not serve that layer.
        const auto file = PackedWeightFile::open(packed, module, runtime);
        std::vector<std::size_t> found;
        for (std::size_t l = 0; l < layers_.size(); ++l) {
            const at::Tensor bytes = file.find(layers_[l]);
            if (!bytes.defined()) continue;
            EXPECT_EQ(static_cast<std::uint64_t>(bytes.nbytes()), layers_[l].bytes);
            const auto* data = static_cast<const unsigned char*>(bytes.data_ptr());
            bool same = true;
            for (std::size_t i = 0; i < layers_[l].bytes && same; ++i) same = data[i] == byteOf(l, i);
            EXPECT_TRUE(same) << "layer " << l;
            // Served bytes must start on a 4096-byte page boundary.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 4096, 0u);
            found.push_back(l);
        }
        // The file's own count must match the layers actually found, so it counts only the layers
        // it serves.
        EXPECT_EQ(file.layers(), found.size());
        return found;
    }

    testsupport::TemporaryDirectory folder_;
    fs::path model_ = folder_ / "model.pt";
    fs::path packed_ = folder_ / "packed" / "model.packed";
    std::vector<PackedWeightFile::Layer> layers_;
};

TEST_F(PackedWeightFileTest, WrittenLayersAreServedFromTheFileAndOthersAreNot) {
    const ModuleFile module = moduleFile(model_);
    ASSERT_TRUE(write(packed_, module));
    EXPECT_EQ(served(packed_, module), (std::vector<std::size_t>{0, 1, 2}));
    const auto file = PackedWeightFile::open(packed_, module, kRuntime);
    // Each of these differs from layer 0 in one field, or in two fields swapped, so a lookup must
    // match on all of them.
    for (auto other : {PackedWeightFile::Layer{128, 64, 32, 0x3333, 40000}, PackedWeightFile::Layer{256, 64, 32, 0x1111, 40000},
                       PackedWeightFile::Layer{128, 32, 64, 0x1111, 40000}}) {
        EXPECT_FALSE(file.find(other).defined());
    }
    // The tensors keep the mapping after the file object is gone.
    at::Tensor kept = file.find(layers_[1]);
    { const auto gone = std::move(file); }
    // The tensor taken before the file object was moved away and destroyed still reads 66 here.
    EXPECT_EQ(static_cast<const unsigned char*>(kept.data_ptr())[5], byteOf(1, 5));
    // No file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(packed_.parent_path()), fs::directory_iterator()), 1);
}

// A file serves nothing for another model file, another version of it, or another runtime, and
// serves less, or nothing, where its bytes were damaged; none of it fails.
TEST_F(PackedWeightFileTest, StaleAndDamagedFilesServeOnlyWhatIsIntact) {
    const ModuleFile module = moduleFile(model_);
    ASSERT_TRUE(write(packed_, module));
    const std::string whole = readText(packed_);
    const std::size_t firstData = 4096;  // the header fills less than the first page
    // 40960 is the first layer's 40000 bytes rounded up to ten whole 4096-byte pages, so this is
    // where the second layer starts.
    const std::size_t secondData = firstData + 40960;

    // Each identity differs from the real one in one way: a later modification time, another
    // inode, or the same identity under another path.
    ModuleFile rewritten = module;
    rewritten.identity.modifiedNanoseconds += 1;
    ModuleFile replaced = module;
    replaced.identity.inode += 1;
    const ModuleFile elsewhere{folder_ / "other.pt", module.identity, nullptr};
    // XOR with 0x40 always changes the byte, so every flipped copy differs from what was written.
    auto flipped = [&](std::size_t at) {
        std::string bytes = whole;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;  // of the packed file; nothing: no file
        ModuleFile module;
        std::string runtime;
        std::vector<std::size_t> served;
    };
    // A flipped data byte loses only its own layer, while a cut at secondData + 4000 loses the
    // second layer and the third, which lies after it.
    const std::vector<Case> cases = {
        {"as written", whole, module, kRuntime, {0, 1, 2}},
        {"another runtime", whole, module, "packing library 1.1, instructions 7", {}},
        {"the model file written again", whole, rewritten, kRuntime, {}},
        {"another file renamed over the model file", whole, replaced, kRuntime, {}},
        {"another model file's path", whole, elsewhere, kRuntime, {}},
        {"a byte of the prefix", flipped(20), module, kRuntime, {}},
        {"a byte of the table", flipped(60 + 56), module, kRuntime, {}},
        {"a byte of the second layer", flipped(secondData + 100), module, kRuntime, {0, 2}},
        {"cut short in the second layer", whole.substr(0, secondData + 4000), module, kRuntime, {0}},
        {"cut short in the header", whole.substr(0, 100), module, kRuntime, {}},
        {"empty", "", module, kRuntime, {}},
        {"not a packed file", std::string(10000, 'x'), module, kRuntime, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the packed file's whole contents; the case with no file at all is
        // checked after the loop.
        writeText(packed_, c.bytes);
        EXPECT_EQ(served(packed_, c.module, c.runtime), c.served);
    }
    fs::remove(packed_);
    EXPECT_TRUE(served(packed_, module).empty());
}

// Nothing is left behind where a file cannot be written; a file written replaces the one there,
// and files of the folder whose model file is gone or changed are removed.
TEST_F(PackedWeightFileTest, FailedWritesLeaveNothingAndWritesRemoveStaleFiles) {
    const ModuleFile module = moduleFile(model_);
    const fs::path folder = packed_.parent_path();
    // The callback fails from layer 1 onward, so the write as a whole must fail and leave nothing
    // in the folder.
    ASSERT_FALSE(PackedWeightFile::write(packed_, module, kRuntime, layers_, [](std::size_t layer, void*) { return layer < 1; }));
    EXPECT_TRUE(fs::is_empty(folder));
    // A plain file where the folder should be makes the write's path unusable, so it must fail.
    writeText(folder_ / "not-a-folder", "");
    EXPECT_FALSE(write(folder_ / "not-a-folder" / "model.packed", module));

    const fs::path secondModel = folder_ / "second.pt";
    const fs::path thirdModel = folder_ / "third.pt";
    writeText(secondModel, "second");
    writeText(thirdModel, "third");
    const fs::path second = PackedWeightFile::pathFor(folder, secondModel, "float");
    const fs::path third = PackedWeightFile::pathFor(folder, thirdModel, "int8");
    // These files become stale below: the second model file is removed and the third is appended
    // to, which changes its identity.
    ASSERT_TRUE(write(second, moduleFile(secondModel)));
    ASSERT_TRUE(write(third, moduleFile(thirdModel)));
    // Neither of these files was made by a write, so neither may be removed.
    writeText(folder / "notes.packed", "not one of ours");
    writeText(folder / "kept.tmp", "being written");
    fs::remove(secondModel);
    std::ofstream(thirdModel, std::ios::app) << " changed";

    ASSERT_TRUE(write(packed_, module));
    // Writing again over an existing file must replace it and leave a single file under that name.
    ASSERT_TRUE(write(packed_, module));  // over the one there
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the stale packed files of the second and third models are gone.
    EXPECT_EQ(left, (std::vector<std::string>{"kept.tmp", "model.packed", "notes.packed"}));
    EXPECT_EQ(served(packed_, module).size(), 3u);
}

TEST(PackedWeightFileLocationTest, TheFolderFollowsTheEnvironment) {
    struct Case {
        const char* chosen;
        const char* cacheHome;
        const char* home;
        std::optional<fs::path> folder;
    };
    // An absolute RARIVOREDU_PACKED_WEIGHTS wins; "off" or "0" turns the folder off; a relative
    // value or a relative XDG_CACHE_HOME is ignored in favour of the next choice; with neither a
    // cache home nor HOME there is no folder.
    const Case cases[] = {
        {nullptr, "/cache", "/home/u", fs::path("/cache/rarivoredu/packed-weights")},
        {nullptr, "relative", "/home/u", fs::path("/home/u/.cache/rarivoredu/packed-weights")},
        {nullptr, nullptr, "/home/u", fs::path("/home/u/.cache/rarivoredu/packed-weights")},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"/packed", "/cache", "/home/u", fs::path("/packed")},
        {"relative", "/cache", "/home/u", fs::path("/cache/rarivoredu/packed-weights")},
        {"off", "/cache", "/home/u", std::nullopt},
        {"0", "/cache", "/home/u", std::nullopt},
    };
    for (const auto& c : cases) {
        testsupport::ScopedEnvironment environment;
        const auto put = [&](const char* name, const char* value) {
            // A null value unsets the variable, so the test process's own value cannot leak into a
            // case.
            if (value) environment.set(name, value); else environment.unset(name);
        };
        put("RARIVOREDU_PACKED_WEIGHTS", c.chosen);
        put("XDG_CACHE_HOME", c.cacheHome);
        put("HOME", c.home);
        EXPECT_EQ(PackedWeightFile::directory(), c.folder) << (c.chosen ? c.chosen : "-") << " " << (c.cacheHome ? c.cacheHome : "-");
    }
    // One file per model file and kind.
    EXPECT_EQ(PackedWeightFile::pathFor("/p", "/m/a.pt", "float"), PackedWeightFile::pathFor("/p", "/m/a.pt", "float"));
    // The name depends on the model path and the kind, and the file always lies directly in the
    // given folder.
    EXPECT_NE(PackedWeightFile::pathFor("/p", "/m/a.pt", "float"), PackedWeightFile::pathFor("/p", "/m/b.pt", "float"));
    EXPECT_NE(PackedWeightFile::pathFor("/p", "/m/a.pt", "float"), PackedWeightFile::pathFor("/p", "/m/a.pt", "int8"));
    EXPECT_EQ(PackedWeightFile::pathFor("/p", "/m/a.pt", "int8").parent_path(), fs::path("/p"));
}

}  // namespace
