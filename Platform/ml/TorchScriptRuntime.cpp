#include "Platform/ml/TorchScriptRuntime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include "Platform/ml/MLModelError.h"
#include "Platform/ml/MultiArrayCopy.h"
#include "Platform/ml/torch/TorchPluginImports.h"

namespace platform {
namespace {

constexpr TorchPluginImports imports{
    .makeError = [](std::string domain, long code, std::string description) {
        return NSError(std::move(domain), code, std::move(description));
    },
    .featureType = [](const MLFeatureValue& value) noexcept { return value.type(); },
    .multiArrayValue = [](const MLFeatureValue& value) noexcept -> const MLMultiArrayPtr& {
        return value.multiArrayValue();
    },
    .int64Value = [](const MLFeatureValue& value) noexcept { return value.int64Value(); },
    .doubleValue = [](const MLFeatureValue& value) noexcept { return value.doubleValue(); },
    .stringValue = [](const MLFeatureValue& value) noexcept -> const std::string& { return value.stringValue(); },
    .featureValueWithMultiArray = &MLFeatureValue::featureValueWithMultiArray,
    .featureValueWithInt64 = &MLFeatureValue::featureValueWithInt64,
    .featureValueWithDouble = &MLFeatureValue::featureValueWithDouble,
    .featureValueWithString = &MLFeatureValue::featureValueWithString,
    .wrapArray = &MLMultiArray::wrap,
    .inputDescription = [](const MLModelDescription& description, const std::string& name) noexcept {
        return description.input(name);
    },
    .outputDescription = [](const MLModelDescription& description, const std::string& name) noexcept {
        return description.output(name);
    },
    .applyOutputBackings = &applyOutputBackings,
};

std::string loaderError() {
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

// The plugin stays open until the program ends: engines and the tensors they return live in it.
// libtorch's OpenMP (libgomp) reads how its idle threads wait once, when the plugin maps it: each
// spins GOMP_SPINCOUNT rounds of `pause`, then sleeps until it is woken. An int8 encoder window is
// about 1500 short parallel steps. Threads that sleep at once (OMP_WAIT_POLICY=PASSIVE) are woken
// at every step, on a virtual machine through the hypervisor; threads that spin libgomp's default
// 300 000 rounds (about 4 ms on an 8-core AVX-512 VM, 13 ns a round) hold their cores long after
// the last step, from other programs, from OpenBLAS's pool and from the process's own working
// thread, and on a busy machine that thread then waits. 3000 rounds (about 40 µs) bridge the gaps
// between the steps of one model run and end soon after it. The int8 set's 15 s, median seconds,
// the same binaries interleaved, with the pools sized to the free cores (ThreadPools), on a
// machine that others' builds kept 4-6 cores busy (load 5-7): 3000 rounds 0.53, 0.67 and 0.77
// s with 0, 2 and 4 more cores kept busy, sleeping 0.96, 1.02 and 0.88; at load 8-14, 3000
// rounds 0.41-0.47 against 0.70-0.82 sleeping, and with 2 cores kept busy 0.80-1.13 against
// 0.76-0.84, where 30 000 rounds took 0.98-1.26 and 300 000 rounds 1.92 (sleeping: 0.79).
// The user's own choice (OMP_WAIT_POLICY, GOMP_SPINCOUNT) stands; ours is taken out of the
// environment again once libgomp has read it, so that programs started later do not inherit it.
constexpr const char* openMPSpinCount = "3000";

void* openWithPacedOpenMPThreads(const char* path) {
    const bool chosen = std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr;
    if (!chosen) setenv("GOMP_SPINCOUNT", openMPSpinCount, 0);
    void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!chosen) unsetenv("GOMP_SPINCOUNT");
    return plugin;
}

TorchScriptRuntime& openPlugin() {
    const auto path = TorchScriptRuntime::pluginPath();
    void* plugin = openWithPacedOpenMPThreads(path.c_str());
    if (plugin == nullptr) {
        throw MLModelError::ioError("Could not load the TorchScript runtime " + path.string() + ": " + loaderError());
    }
    const auto entry = reinterpret_cast<TorchPluginEntry>(dlsym(plugin, torchPluginEntryName));
    if (entry == nullptr) {
        throw MLModelError::ioError("The TorchScript runtime " + path.string() + " is not usable: " + loaderError());
    }
    TorchScriptRuntime* runtime = entry(&imports);
    if (runtime == nullptr) {
        throw MLModelError::ioError("The TorchScript runtime " + path.string() +
                                    " was built for another version of this program");
    }
    return *runtime;
}

}  // namespace

TorchScriptRuntime& TorchScriptRuntime::shared() {
    // A throwing initialiser leaves the variable uninitialised, so a later call tries again.
    static TorchScriptRuntime& runtime = openPlugin();
    return runtime;
}

std::filesystem::path TorchScriptRuntime::pluginPath() {
    if (const char* path = std::getenv("RARIVOREDU_TORCH_PLUGIN"); path != nullptr && *path != '\0') return path;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = (program.parent_path() / RARIVOREDU_TORCH_PLUGIN_INSTALLED).lexically_normal();
        if (std::filesystem::is_regular_file(installed, error)) return installed;
    }
    // Linked into the speech library's shared library, the installed plugin lies beside that.
    Dl_info library{};
    if (dladdr(reinterpret_cast<const void*>(&TorchScriptRuntime::pluginPath), &library) != 0 &&
        library.dli_fname != nullptr && *library.dli_fname != '\0') {
        const auto installed =
            (std::filesystem::path(library.dli_fname).parent_path() / RARIVOREDU_TORCH_PLUGIN_BESIDE_LIBRARY)
                .lexically_normal();
        if (std::filesystem::is_regular_file(installed, error)) return installed;
    }
    return RARIVOREDU_TORCH_PLUGIN_BUILT;
}

}  // namespace platform
