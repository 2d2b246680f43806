#include "Platform/ml/torch/TorchScriptEngine.h"

#include <malloc.h>
#include <torch/csrc/jit/passes/tensorexpr_fuser.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "Platform/ml/MLModelError.h"
#include "Platform/ml/MultiArrayCopy.h"
#include "Platform/ml/TorchScriptRuntime.h"
#include "Platform/ml/torch/BatchedMatrixProducts.h"
#include "Platform/ml/torch/BFloat16Support.h"
#include "Platform/ml/torch/ConvolutionReluFusion.h"
#include "Platform/ml/torch/ConvolutionWeightRegistry.h"
#include "Platform/ml/torch/DepthwiseConvolutionFusion.h"
#include "Platform/ml/torch/DynamicLinearFusion.h"
#include "Platform/ml/torch/DynamicLinearWeights.h"
#include "Platform/ml/torch/MappedModuleWeights.h"
#include "Platform/ml/torch/ModuleFile.h"
#include "Platform/ml/torch/MultiArrayTensor.h"
#include "Platform/ml/torch/NativeLstm.h"
#include "Platform/ml/torch/PackedLinearFusion.h"
#include "Platform/ml/torch/PackedLinearLayers.h"
#include "Platform/ml/torch/PreparedConvolutions.h"
#include "Platform/ml/torch/RelativeAttentionFusion.h"
#include "Platform/ml/torch/ScriptModuleWriter.h"
#include "Platform/ml/torch/SnakeActivation.h"
#include "Platform/ml/torch/TensorMemoryCache.h"
#include "Platform/ml/torch/ThreadPools.h"

namespace platform {
namespace {

// The exception being handled as an io error, its text after `failure`: what went wrong, without
// libtorch's stack trace, since the text reaches the user.
[[noreturn]] void throwIoError(const std::string& failure) {
    try {
        throw;
    } catch (const c10::Error& e) {
        throw MLModelError::ioError(failure + e.what_without_backtrace());
    } catch (const std::exception& e) {
        throw MLModelError::ioError(failure + e.what());
    }
}

// The multi-array type an output tensor is returned as: types without a multi-array counterpart
// become int32 (integers and booleans) or float32.
MLMultiArrayDataType outputType(c10::ScalarType type) {
    switch (type) {
        case c10::kHalf: return MLMultiArrayDataType::float16;
        case c10::kDouble: return MLMultiArrayDataType::float64;
        case c10::kInt:
        case c10::kLong:
        case c10::kShort:
        case c10::kChar:
        case c10::kByte:
        case c10::kBool: return MLMultiArrayDataType::int32;
        default: return MLMultiArrayDataType::float32;
    }
}

// The caller's input arrays are lent to the module without ownership. A module may return an
// input, or a view of one, as an output; such an output is copied so that it never outlives or
// changes with the caller's array.
using InputMemory = c10::SmallVector<const void*, 8>;

// An output tensor as a multi-array over the tensor's own memory, in the declared element type
// when the description declares one.
MLMultiArrayPtr wrapTensor(const at::Tensor& tensor, const MLFeatureDescription* feature, const InputMemory& inputs) {
    const MLMultiArrayDataType type = feature && feature->multiArrayConstraint ? feature->multiArrayConstraint->dataType
                                                                               : outputType(tensor.scalar_type());
    const c10::ScalarType wanted = MultiArrayTensor::scalarType(type);
    at::Tensor converted = tensor.scalar_type() == wanted ? tensor : tensor.to(wanted);
    if (!converted.is_contiguous()) {
        converted = converted.contiguous();
    } else if (std::find(inputs.begin(), inputs.end(), converted.storage().data()) != inputs.end()) {
        converted = converted.clone();
    }
    auto keeper = std::make_shared<at::Tensor>(std::move(converted));
    const auto& t = *keeper;
    MLMultiArray::Shape shape(t.sizes().begin(), t.sizes().end());
    MLMultiArray::Shape strides(t.strides().begin(), t.strides().end());
    return MLMultiArray::wrap(t.data_ptr(), shape, type, strides, {}, keeper);
}

// Quantised modules run on the best quantised engine this libtorch has; their weights are packed
// for it as they load, so it is chosen before the first module loads.
void selectQuantizedEngine() {
    const auto& engines = at::globalContext().supportedQEngines();
    for (const auto engine : {at::QEngine::X86, at::QEngine::FBGEMM, at::QEngine::ONEDNN, at::QEngine::QNNPACK}) {
        if (std::find(engines.begin(), engines.end(), engine) != engines.end()) {
            at::globalContext().setQEngine(engine);
            return;
        }
    }
}

// glibc maps blocks above its threshold (128 KiB at first, raised as such blocks are freed) on
// their own and unmaps them when they are freed, and hands the top of the heap back to the kernel
// beyond 128 KiB; the next model run then faults every page in afresh. The libraries under the
// models (oneDNN's scratch buffers among them) allocate with malloc, so the heap keeps blocks up
// to 32 MiB and up to 512 MiB of free memory at its top. Tensors are kept by TensorMemoryCache.
void keepHeapMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

// What every model needs before the first one loads. The models run without the TorchScript
// tensor-expression fuser: where libtorch is built with LLVM (Debian 13's is) it compiles fused
// CPU kernels on a model's first runs, and there it got stuck in that code generation, the
// program hanging with every BLAS thread waiting. Without it the same operators run unfused.
// LSTMs run on libtorch's native kernels or, small ones, the runtime's own recurrence (NativeLstm),
// batched float products on oneDNN (BatchedMatrixProducts) unless the BLAS library is the wider
// pool, float linear layers of loaded modules on their packed weights (PackedLinearLayers); module
// source may call the runtime's own operators (SnakeActivation).
void prepareRuntime() {
    static std::once_flag once;
    std::call_once(once, [] {
        torch::jit::setTensorExprFuserEnabled(false);
        NativeLstm::install();
        BatchedMatrixProducts::install(&ThreadPools::blasIsWider);
        PackedLinearLayers::install();
        PreparedConvolutions::install();
        SnakeActivation::install();
        keepHeapMemory();
        TensorMemoryCache::install();
        selectQuantizedEngine();
    });
}

// A model whose float linear layers hold at least this much packed weight does its heavy products
// on libtorch's pool, whatever pool its bundle asks to be the wide one. The recogniser's joint
// network (25 MB, 21 of them in its 8198-way output layer, read once per decoding step) ran its
// steps on one core at 1.2 ms each; spread over the pool they take half that. Layers packed at
// their first use count from the prediction that packed them: the prediction network's LSTM
// (26 MB in a list its graph hands to aten::lstm) took 1.43-1.59 ms a step on one core, 0.33-0.44
// ms over the pool.
constexpr std::size_t packedModelBytes = std::size_t{16} << 20;

struct Argument {
    std::string name;
    c10::TypeKind kind;
    bool optional;
    bool bfloat16 = false;  // TorchScriptRuntime::bfloat16Argument, passed by the engine
};

}  // namespace

struct TorchScriptEngine::Impl {
    torch::jit::Module module;
    std::vector<Argument> arguments;
    const MLModelDescription description;
    // Predictions may run on several threads at once.
    std::atomic<ThreadingPreference> threading;
    PackedLinearLayers::Adopted packedLinears;
    bool optimizeGraph;
    bool bfloat16 = BFloat16Support::enabled();
    // The module's final weights, for convolutions to find packed (PreparedConvolutions).
    std::unique_ptr<ConvolutionWeightRegistry::Registration> convolutionWeights;

    Impl(torch::jit::Module m, MLModelDescription d, ThreadingPreference t)
        : module(std::move(m)), description(std::move(d)), threading(t), optimizeGraph(optimizes(description)) {}

    static bool optimizes(const MLModelDescription& d) {
        const auto found = d.metadata.find(TorchScriptRuntime::graphOptimizationKey);
        return found == d.metadata.end() || found->second != "off";
    }

    // Packs the float linear layers of the module as it is now (after its bf16 preparation, which
    // may replace weights), those whose weights are pages of `file` into its packed-weight file;
    // large ones move the heavy products to libtorch's pool.
    void packLinearLayers(const std::filesystem::path& modulePath, const ModuleFile* file) {
        try {
            packedLinears = PackedLinearLayers::adoptIn(module, &MappedModuleWeights::mapped, file);
        } catch (const std::exception&) {
            throwIoError("Failed to pack the linear layers of the TorchScript module " + modulePath.string() + ": ");
        }
        movePackedProducts();
    }

    void movePackedProducts() {
        if (threading.load(std::memory_order_relaxed) == ThreadingPreference::torchWide) return;
        if (packedLinears.packedBytes() >= packedModelBytes) threading.store(ThreadingPreference::torchWide);
    }

    // Runs the module's bf16 preparation, where it has one, on the pools it runs on. The float32
    // weights it replaces, and its working tensors, go back to the system: no run asks for blocks
    // of their sizes. The weights it makes keep a version counter (no inference mode), so that
    // their packed copies can tell whether they were written since.
    void prepareBFloat16(const std::filesystem::path& modulePath) {
        auto method = module.find_method(TorchScriptRuntime::bfloat16PreparationMethod);
        if (!method) return;
        ThreadPools::applyForCurrentThread(threading);
        const at::NoGradGuard noGradients;
        const TensorMemoryCache::Bypass freeReleasedBlocks;
        const torch::jit::GraphOptimizerEnabledGuard optimizer(optimizeGraph);
        try {
            (*method)({});
        } catch (const std::exception&) {
            throwIoError("Failed to prepare the TorchScript module " + modulePath.string() + " for bf16: ");
        }
    }

    at::Tensor declaredTensor(const MLFeatureDescription* feature, const MLMultiArray& array) const {
        at::Tensor tensor = MultiArrayTensor::view(array);
        if (feature && feature->multiArrayConstraint && feature->multiArrayConstraint->dataType != array.dataType()) {
            tensor = tensor.to(MultiArrayTensor::scalarType(feature->multiArrayConstraint->dataType));
        }
        return tensor;
    }
};

TorchScriptEngine::TorchScriptEngine(const std::filesystem::path& modulePath, const MLModelDescription& description,
                                     ThreadingPreference threading) {
    prepareRuntime();
    // Loading repacks quantised weights in many small parallel steps, memory-bound; with
    // libtorch's pool wide the waiting threads cost many times the work on a busy machine (a
    // 0.6 GB int8 encoder: 1.6 s narrow, 8.6-16.5 s wide with other builds running).
    ThreadPools::applyForCurrentThread(ThreadingPreference::blasWide);
    torch::jit::Module module;
    std::optional<ModuleFile> file;
    try {
        module = torch::jit::load(modulePath.string());
        // Before anything keeps a pointer into the weights.
        if (MappedModuleWeights::enabled()) {
            const auto mapped = MappedModuleWeights::mapFrom(modulePath, module);
            std::error_code error;
            const auto absolute = std::filesystem::absolute(modulePath, error);
            if (mapped.file && !error) {
                file = ModuleFile{absolute.lexically_normal(), *mapped.file, &MappedModuleWeights::fileOffset};
            }
        }
        DynamicLinearWeights::adoptIn(module, file ? &*file : nullptr);
    } catch (const std::exception&) {
        throwIoError("Failed to load the TorchScript module " + modulePath.string() + ": ");
    }
    // Loading freed the copies of the mapped weights and the weights packed again; none of it is
    // memory a run asks for again, so it goes back to the kernel now.
    TensorMemoryCache::shared().releaseKept();
    malloc_trim(0);
    module.eval();
    impl_ = std::make_unique<Impl>(std::move(module), description, threading);

    const auto& schema = impl_->module.get_method("forward").function().getSchema();
    const auto& args = schema.arguments();
    for (std::size_t i = 1; i < args.size(); ++i) {  // argument 0 is self
        const auto& a = args[i];
        auto type = a.type();
        bool optional = false;
        if (auto opt = type->cast<c10::OptionalType>()) {
            type = opt->getElementType();
            optional = true;
        }
        if (a.name() == TorchScriptRuntime::bfloat16Argument && type->kind() == c10::TypeKind::BoolType &&
            !description.input(a.name())) {
            impl_->arguments.push_back({a.name(), type->kind(), true, true});
            continue;
        }
        if (!description.input(a.name()) && !a.default_value() && !optional) {
            throw MLModelError::ioError("The TorchScript module " + modulePath.string() + " takes the argument '" +
                                        a.name() + "', which the model description does not declare");
        }
        impl_->arguments.push_back({a.name(), type->kind(), optional || a.default_value().has_value()});
    }
    if (impl_->bfloat16) impl_->prepareBFloat16(modulePath);
    impl_->packLinearLayers(modulePath, file ? &*file : nullptr);
    if (PreparedConvolutions::enabled()) {
        impl_->convolutionWeights =
            ConvolutionWeightRegistry::shared().registerModule(impl_->module, &MappedModuleWeights::mapped);
        if (impl_->optimizeGraph) ConvolutionReluFusion::apply(impl_->module);
    }
    if (impl_->optimizeGraph) {
        DepthwiseConvolutionFusion::apply(impl_->module);
        DynamicLinearFusion::apply(impl_->module);
        PackedLinearFusion::apply(impl_->module);
        RelativeAttentionFusion::apply(impl_->module);
    }
}

TorchScriptEngine::~TorchScriptEngine() = default;

MLDictionaryFeatureProvider::Dictionary TorchScriptEngine::predict(const MLFeatureProvider& inputs,
                                                                   const MLPredictionOptions& options) {
    ThreadPools::applyForCurrentThread(impl_->threading);
    c10::InferenceMode inferenceMode;

    std::vector<c10::IValue> args;
    args.reserve(impl_->arguments.size());
    InputMemory inputMemory;
    for (const auto& argument : impl_->arguments) {
        if (argument.bfloat16) {
            args.emplace_back(impl_->bfloat16);
            continue;
        }
        const auto value = inputs.featureValueForName(argument.name);
        if (!value || value->type() == MLFeatureType::invalid) {
            if (!argument.optional) {
                throw MLModelError::featureTypeError("Required input feature '" + argument.name + "' was not given");
            }
            args.emplace_back();
            continue;
        }
        switch (value->type()) {
            case MLFeatureType::multiArray:
                args.emplace_back(impl_->declaredTensor(impl_->description.input(argument.name), *value->multiArrayValue()));
                inputMemory.push_back(value->multiArrayValue()->dataPointer());
                break;
            case MLFeatureType::int64:
                if (argument.kind == c10::TypeKind::FloatType) args.emplace_back(value->doubleValue());
                else if (argument.kind == c10::TypeKind::TensorType) args.emplace_back(torch::tensor(value->int64Value()));
                else args.emplace_back(value->int64Value());
                break;
            case MLFeatureType::doubleValue:
                if (argument.kind == c10::TypeKind::IntType) args.emplace_back(value->int64Value());
                else if (argument.kind == c10::TypeKind::TensorType) args.emplace_back(torch::tensor(value->doubleValue()));
                else args.emplace_back(value->doubleValue());
                break;
            case MLFeatureType::string: args.emplace_back(value->stringValue()); break;
            case MLFeatureType::invalid: break;
        }
    }

    c10::IValue result;
    try {
        const torch::jit::GraphOptimizerEnabledGuard optimizer(impl_->optimizeGraph);
        result = impl_->module.forward(std::move(args));
    } catch (const std::exception& e) {
        throw MLModelError::genericError(std::string("Model prediction failed: ") + e.what());
    }
    impl_->movePackedProducts();

    MLDictionaryFeatureProvider::Dictionary outputs;
    auto addOutput = [&](const std::string& name, const c10::IValue& value) {
        if (value.isTensor()) {
            outputs.insert_or_assign(name, MLFeatureValue::featureValueWithMultiArray(
                                          wrapTensor(value.toTensor(), impl_->description.output(name), inputMemory)));
        } else if (value.isInt()) {
            outputs.insert_or_assign(name, MLFeatureValue::featureValueWithInt64(value.toInt()));
        } else if (value.isDouble()) {
            outputs.insert_or_assign(name, MLFeatureValue::featureValueWithDouble(value.toDouble()));
        } else if (value.isString()) {
            outputs.insert_or_assign(name, MLFeatureValue::featureValueWithString(value.toStringRef()));
        } else {
            throw MLModelError::featureTypeError("Output '" + name + "' has a type that models cannot return");
        }
    };
    if (result.isGenericDict()) {
        for (const auto& entry : result.toGenericDict()) {
            if (!entry.key().isString()) throw MLModelError::featureTypeError("Model outputs must be named by strings");
            addOutput(entry.key().toStringRef(), entry.value());
        }
    } else if (result.isTuple()) {
        const auto& elements = result.toTupleRef().elements();
        if (elements.size() != impl_->description.outputs.size()) {
            throw MLModelError::featureTypeError("The model returned a different number of outputs than it declares");
        }
        for (std::size_t i = 0; i < elements.size(); ++i) addOutput(impl_->description.outputs[i].name, elements[i]);
    } else if (impl_->description.outputs.size() == 1) {
        addOutput(impl_->description.outputs[0].name, result);
    } else {
        throw MLModelError::featureTypeError("The model must return a dictionary of named outputs");
    }
    applyOutputBackings(outputs, options);
    return outputs;
}

void TorchScriptEngine::saveScriptModule(const std::filesystem::path& path, const std::string& source,
                                         std::map<std::string, MLMultiArrayPtr> buffers,
                                         const std::set<std::string>& int8LinearWeights) {
    prepareRuntime();
    ScriptModuleWriter::save(path, source, std::move(buffers), int8LinearWeights);
}

}  // namespace platform
