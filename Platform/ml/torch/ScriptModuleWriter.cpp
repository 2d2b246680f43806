#include "Platform/ml/torch/ScriptModuleWriter.h"

#include <unistd.h>
#include <ATen/core/dispatch/Dispatcher.h>
#include <torch/csrc/jit/frontend/resolver.h>
#include <torch/csrc/jit/frontend/sugared_value.h>
#include <torch/script.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/ml/MLModelError.h"
#include "Platform/ml/ThreadingPreference.h"
#include "Platform/ml/torch/MultiArrayTensor.h"
#include "Platform/ml/torch/ThreadPools.h"

namespace platform {
namespace {

// Module source sees `torch.<op>` as ATen operators, `quantized.<op>` as the quantised ones and
// `rarivoredu.<op>` as the runtime's own (SnakeActivation); `fork(fn, args…)` runs a method as a
// task of libtorch's inter-op pool (`torch.wait` joins it).
struct ScriptResolver : torch::jit::Resolver {
    std::shared_ptr<torch::jit::SugaredValue> resolveValue(const std::string& name, torch::jit::GraphFunction&,
                                                           const torch::jit::SourceRange&) override {
        if (name == "torch") return std::make_shared<torch::jit::BuiltinModule>("aten");
        if (name == "quantized") return std::make_shared<torch::jit::BuiltinModule>("quantized");
        if (name == "rarivoredu") return std::make_shared<torch::jit::BuiltinModule>("rarivoredu");
        if (name == "fork") return torch::jit::SpecialFormValue::create(c10::prim::fork);
        return nullptr;
    }
    c10::TypePtr resolveType(const std::string&, const torch::jit::SourceRange&) override { return nullptr; }
};

// A float32 [out, in] weight as int8 per output channel (symmetric, zero points 0), packed for
// the dynamically quantised linear operator.
c10::IValue packInt8Linear(const std::string& name, const at::Tensor& weight) {
    if (weight.dim() != 2 || weight.scalar_type() != at::kFloat) {
        throw std::invalid_argument("The int8 linear weight '" + name + "' is not a float32 matrix");
    }
    const at::Tensor scales = (weight.abs().amax(1) / 127.0).clamp_min(1e-8).to(at::kDouble);
    const at::Tensor zeroPoints = at::zeros({weight.size(0)}, at::kLong);
    const at::Tensor q = at::quantize_per_channel(weight.contiguous(), scales, zeroPoints, 0, at::kQInt8);
    static const auto prepack = c10::Dispatcher::singleton().findSchemaOrThrow("quantized::linear_prepack", "");
    std::vector<c10::IValue> stack{c10::IValue(q), c10::IValue()};
    prepack.callBoxed(&stack);
    return stack[0];
}

// Writes the module beside `path` and renames it into place: a model loaded from the file
// before maps its pages (MappedModuleWeights), and keeps the old file's pages so; a file
// rewritten in place would change them under it, or end them where it got shorter.
void saveReplacing(torch::jit::Module& module, const std::filesystem::path& path) {
    std::filesystem::path writing = path;
    writing += ".writing-" + std::to_string(::getpid());
    try {
        module.save(writing.string());
        std::filesystem::rename(writing, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(writing, ignored);
        throw;
    }
}

}  // namespace

void ScriptModuleWriter::save(const std::filesystem::path& path, const std::string& source,
                              std::map<std::string, MLMultiArrayPtr> buffers,
                              const std::set<std::string>& int8LinearWeights) {
    try {
        // Quantising and packing are memory-bound loops; a wide libtorch pool spends most of its
        // time waiting (a real-size int8 encoder: 90 s wide on a busy machine).
        ThreadPools::applyForCurrentThread(ThreadingPreference::blasWide);
        torch::jit::Module module("RarivOreduModel");
        for (auto& [name, array] : buffers) {
            // The arrays outlive the module, which is gone when this returns.
            const at::Tensor tensor = MultiArrayTensor::view(*array);
            if (int8LinearWeights.count(name) != 0) {
                const c10::IValue packed = packInt8Linear(name, tensor);
                module.register_attribute(name, packed.type(), packed);
                array.reset();
            } else {
                module.register_buffer(name, tensor);
            }
        }
        for (const auto& name : int8LinearWeights) {
            if (buffers.count(name) == 0) throw std::invalid_argument("No buffer '" + name + "' to store as int8");
        }
        module.define(source, std::make_shared<ScriptResolver>());
        std::filesystem::create_directories(path.parent_path());
        saveReplacing(module, path);
    } catch (const c10::Error& e) {
        throw MLModelError::ioError(std::string("Failed to build the TorchScript module: ") + e.what_without_backtrace());
    } catch (const std::exception& e) {
        throw MLModelError::ioError(std::string("Failed to build the TorchScript module: ") + e.what());
    }
}

}  // namespace platform
