// The plugin's entry point: the TorchScript runtime a program reaches through
// TorchScriptRuntime::shared(). Nothing else of the plugin is exported (exports.map).
#include "Platform/ml/TorchScriptRuntime.h"
#include "Platform/ml/torch/BFloat16Support.h"
#include "Platform/ml/torch/HostFunctions.h"
#include "Platform/ml/torch/ThreadPools.h"
#include "Platform/ml/torch/TorchPluginImports.h"
#include "Platform/ml/torch/TorchScriptEngine.h"

namespace platform {
namespace {

// Implements the runtime interface by forwarding each call to TorchScriptEngine, ThreadPools or
// BFloat16Support; the object holds no state of its own, so the single instance can serve every
// caller.
class TorchScriptPlugin final : public TorchScriptRuntime {
public:
    std::shared_ptr<MLModelEngine> makeEngine(const std::filesystem::path& modulePath,
                                              const MLModelDescription& description,
                                              ThreadingPreference threading) override {
        // Each call loads a new engine; loading throws when the module cannot be read or its
        // forward takes an argument the description does not declare.
        return std::make_shared<TorchScriptEngine>(modulePath, description, threading);
    }
    void saveScriptModule(const std::filesystem::path& path, const std::string& source,
                          std::map<std::string, MLMultiArrayPtr> buffers,
                          const std::set<std::string>& int8LinearWeights) override {
        TorchScriptEngine::saveScriptModule(path, source, std::move(buffers), int8LinearWeights);
    }
    // Pool widths are set for the calling thread only; the engine's predict applies its own
    // preference on the thread it runs on.
    void applyThreadPools(ThreadingPreference preference) override { ThreadPools::applyForCurrentThread(preference); }
    int wideWidth() override { return ThreadPools::wideWidth(); }
    int torchThreads() override { return ThreadPools::torchThreads(); }
    int blasThreads() override { return ThreadPools::blasThreads(); }
    bool blasIsOpenBLAS() override { return ThreadPools::blasIsOpenBLAS(); }
    std::string blasDescription() override { return ThreadPools::blasDescription(); }
    bool bfloat16Enabled() override { return BFloat16Support::enabled(); }
};

}  // namespace
}  // namespace platform

// A null imports pointer, or one whose version or size differs from the TorchPluginImports this
// plugin was built with, gets a null runtime, so the host never reads fields laid out differently.
extern "C" platform::TorchScriptRuntime* rarivoredu_torch_plugin(const platform::TorchPluginImports* imports) {
    if (imports == nullptr || imports->version != platform::TorchPluginImports::currentVersion ||
        imports->size != sizeof(platform::TorchPluginImports)) {
        return nullptr;
    }
    // The host's functions are installed before the runtime is handed out, so every runtime call
    // can already use them.
    platform::useHostFunctions(*imports);
    // A function-local static is built once, on the first call that passes the checks; every later
    // call returns the same object, which lives until the program exits.
    static platform::TorchScriptPlugin runtime;
    return &runtime;
}
