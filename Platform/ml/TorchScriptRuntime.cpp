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
// libtorch's OpenMP (libgomp) reads how its idle threads wait once, as it is mapped: each spins
// GOMP_SPINCOUNT rounds of `pause` (300 000 by default, a few milliseconds), then sleeps until it
// is woken. The program is not asked for another count: the application and most programs map
// libgomp as they start (the resampler's library needs it), before any model loads, so a count set
// here would only reach programs that map it later, and there it cost most. An int8 encoder window
// is about 1500 short parallel steps, and a thread that has gone to sleep is woken at the next, on
// a virtual machine through the hypervisor. The int8 set's 15 s and 60 s, median seconds, the same
// binary in alternating runs on an 8-core virtual machine: the default 0.316 and 1.583 s,
// 3000 rounds 0.776 and 4.508, 30 000 rounds 0.379 and 1.901; with 2 cores kept busy 0.348 and
// 2.091 against 0.688 and 3.763 (30 000: 0.371, 2.381); with 4 busy 0.427 and 2.148 against 0.592
// and 3.426 (30 000: 0.501, 2.757). The user's own choice (OMP_WAIT_POLICY, GOMP_SPINCOUNT) stands.
TorchScriptRuntime& openPlugin() {
    const auto path = TorchScriptRuntime::pluginPath();
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
