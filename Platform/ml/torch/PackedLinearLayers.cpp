#include "Platform/ml/torch/PackedLinearLayers.h"

#include <ATen/ops/linear_native.h>
#include <torch/library.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "Platform/ml/torch/EnvironmentSwitch.h"
#include "Platform/ml/torch/FilePages.h"
#include "Platform/ml/torch/OneDnnLayout.h"
#include "Platform/ml/torch/PackedWeightFile.h"
#include "Platform/ml/torch/PlainOperands.h"

namespace platform {
namespace {

using torch::jit::Block;
using torch::jit::Node;
using torch::jit::Value;

// The packed layers of the loaded modules, by the weight tensor each was packed from.
class Registry {
public:
    std::shared_ptr<const PackedLinearWeights> find(const at::Tensor& weight) const {
        if (size_.load(std::memory_order_relaxed) == 0) return nullptr;
        std::shared_lock lock(mutex_);
        const auto found = layers_.find(weight.unsafeGetTensorImpl());
        return found == layers_.end() ? nullptr : found->second.lock();
    }

    // A weight already packed by a module still loaded keeps that packing.
    std::shared_ptr<const PackedLinearWeights> add(const at::Tensor& weight, bool (*fileBacked)(const c10::Storage&)) {
        {
            std::shared_lock lock(mutex_);
            const auto found = layers_.find(weight.unsafeGetTensorImpl());
            if (found != layers_.end() && found->second.lock()) return nullptr;
        }
        auto layer = std::make_shared<const PackedLinearWeights>(
            weight, fileBacked != nullptr && fileBacked(weight.storage()));
        std::unique_lock lock(mutex_);
        auto& slot = layers_[weight.unsafeGetTensorImpl()];
        if (slot.lock()) return nullptr;
        slot = layer;
        size_.store(layers_.size(), std::memory_order_relaxed);
        return layer;
    }

    void remove(const std::shared_ptr<const PackedLinearWeights>& layer, const c10::TensorImpl* weight) {
        std::unique_lock lock(mutex_);
        const auto found = layers_.find(weight);
        if (found == layers_.end()) return;
        const auto current = found->second.lock();
        if (current && current != layer) return;
        layers_.erase(found);
        size_.store(layers_.size(), std::memory_order_relaxed);
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<const c10::TensorImpl*, std::weak_ptr<const PackedLinearWeights>> layers_;
    std::atomic<std::size_t> size_{0};
};

Registry& registry() {
    static Registry* layers = new Registry;  // used by modules released as the process ends
    return *layers;
}

// The value `value` stands for in a method of `self`: the module itself, or an attribute reached
// from it (self.encoder.linear1_w).
std::optional<c10::IValue> attribute(const Value* value, const Value* selfValue, const c10::IValue& self) {
    if (value == selfValue) return self;
    const Node* node = value->node();
    if (node->kind() != c10::prim::GetAttr) return std::nullopt;
    const auto owner = attribute(node->input(0), selfValue, self);
    if (!owner || !owner->isObject()) return std::nullopt;
    const auto object = owner->toObject();
    const auto slot = object->type()->findAttributeSlot(node->s(c10::attr::name));
    if (!slot) return std::nullopt;
    return object->getSlot(*slot);
}

void collectWeights(const Block* block, const Value* selfValue, const c10::IValue& self, std::vector<at::Tensor>& weights) {
    for (const Node* node : block->nodes()) {
        for (const Block* inner : node->blocks()) collectWeights(inner, selfValue, self, weights);
        if (node->kind() != c10::aten::linear || node->inputs().size() < 2) continue;
        const auto weight = attribute(node->input(1), selfValue, self);
        if (weight && weight->isTensor()) weights.push_back(weight->toTensor());
    }
}

// The tensors an attribute holds: itself, or those of its list or tuple.
void collectTensors(const c10::IValue& value, std::vector<at::Tensor>& tensors) {
    if (value.isTensor()) {
        tensors.push_back(value.toTensor());
    } else if (value.isTensorList()) {
        for (const at::Tensor& t : value.toTensorVector()) tensors.push_back(t);
    } else if (value.isList()) {
        for (const c10::IValue& element : value.toListRef()) collectTensors(element, tensors);
    } else if (value.isTuple()) {
        for (const c10::IValue& element : value.toTupleRef().elements()) collectTensors(element, tensors);
    }
}

// Packs `layers`, the weights of each beside it, from the packed-weight file for `file`, writing
// that file first where it lacks any of those whose weights are unwritten pages of the model file;
// the others, and all of them where no such file can be had, are packed in memory. Returns the
// bytes packed from the file.
std::size_t packFromFile(const std::vector<std::pair<std::shared_ptr<const PackedLinearWeights>, at::Tensor>>& layers,
                         const ModuleFile* file) {
    const auto folder = file != nullptr && file->offsetOf != nullptr ? PackedWeightFile::directory() : std::nullopt;
    std::vector<const PackedLinearWeights*> kept;
    std::vector<c10::Storage> keptWeights;
    std::vector<PackedWeightFile::Layer> entries;
    for (const auto& [layer, weight] : layers) {
        // A weight's version counts the writes into it: at 0 its bytes are still the file's.
        const auto offset = folder ? file->offsetOf(weight.storage(), file->identity) : std::nullopt;
        const auto layout = offset && weight._version() == 0 ? layer->layout() : std::nullopt;
        if (!layout) {
            layer->pack();
            continue;
        }
        kept.push_back(layer.get());
        keptWeights.push_back(weight.storage());
        entries.push_back({*offset + static_cast<std::uint64_t>(weight.storage_offset() * weight.element_size()),
                           layer->outputs(), layer->inputs(), layout->signature, layout->bytes});
    }
    if (kept.empty()) return 0;
    // The weights' pages go back before the packed file's are read: the file's pages then take
    // their place instead of joining them. Where the file must be written, they are read again.
    for (const c10::Storage& weight : keptWeights) FilePages::pageOut(weight);
    const auto packed = PackedWeightFile::openOrWrite(
        PackedWeightFile::pathFor(*folder, file->path, "float"), *file, OneDnnLayout::runtime(), entries,
        [&](std::size_t i, void* destination) {
            const bool packedInto = kept[i]->packInto(destination);
            FilePages::pageOut(keptWeights[i]);
            return packedInto;
        });
    std::size_t fromFile = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const at::Tensor bytes = packed.find(entries[i]);
        if (kept[i]->packFrom(bytes) && bytes.defined()) fromFile += entries[i].bytes;
    }
    return fromFile;
}

// Kept for the life of the process, and reachable (a leak checker reports no leak): a
// registration ends with its library object.
torch::Library* registrations[2] = {};

at::Tensor linearKernel(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias) {
    return PackedLinearLayers::linear(input, weight, bias);
}

}  // namespace

PackedLinearLayers::Adopted::~Adopted() { forget(); }

PackedLinearLayers::Adopted& PackedLinearLayers::Adopted::operator=(Adopted&& other) noexcept {
    if (this != &other) {
        forget();
        layers_ = std::move(other.layers_);
        filePackedBytes_ = other.filePackedBytes_;
    }
    return *this;
}

std::size_t PackedLinearLayers::Adopted::packedBytes() const {
    std::size_t bytes = 0;
    for (const auto& layer : layers_) bytes += layer->packedBytes();
    return bytes;
}

void PackedLinearLayers::Adopted::forget() {
    for (const auto& layer : layers_) registry().remove(layer, layer->weightImpl());
    layers_.clear();
}

bool PackedLinearLayers::enabled() noexcept {
    static const bool on = switchedOn("RARIVOREDU_PACK_LINEAR");
    return on;
}

void PackedLinearLayers::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // aten::linear has no CPU kernel of its own (it is composed of other operators), so these
        // take its CPU calls, with and without autograd, and replace nothing.
        static const c10::DispatchKey keys[] = {c10::DispatchKey::CPU, c10::DispatchKey::AutogradCPU};
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            registrations[i] = new torch::Library(torch::Library::IMPL, "aten", keys[i], __FILE__, __LINE__);
            registrations[i]->impl("linear", TORCH_FN(linearKernel));
        }
    });
}

PackedLinearLayers::Adopted PackedLinearLayers::adoptIn(const torch::jit::Module& module,
                                                        bool (*fileBacked)(const c10::Storage&),
                                                        const ModuleFile* file) {
    Adopted adopted;
    if (!enabled()) return adopted;
    std::vector<at::Tensor> used;
    std::vector<at::Tensor> held;
    for (const auto& child : module.modules()) {
        const c10::IValue self(child._ivalue());
        for (const auto& method : child.get_methods()) {
            const auto graph = method.graph();
            if (!graph->inputs().empty()) collectWeights(graph->block(), graph->inputs()[0], self, used);
        }
        const auto object = child._ivalue();
        for (std::size_t i = 0; i < object->type()->numAttributes(); ++i) collectTensors(object->getSlot(i), held);
    }
    // The weights the graphs hand to aten::linear are packed now; the other matrices (weights a
    // method passes to a function, in lists) when a call first uses them as weights.
    std::vector<std::pair<std::shared_ptr<const PackedLinearWeights>, at::Tensor>> packedNow;
    for (const at::Tensor& weight : used) {
        if (!PackedLinearWeights::packable(weight)) continue;
        if (auto layer = registry().add(weight, fileBacked)) {
            packedNow.emplace_back(layer, weight);
            adopted.layers_.push_back(std::move(layer));
        }
    }
    adopted.filePackedBytes_ = packFromFile(packedNow, file);
    for (const at::Tensor& matrix : held) {
        if (!PackedLinearWeights::packable(matrix)) continue;
        if (auto layer = registry().add(matrix, fileBacked)) adopted.layers_.push_back(std::move(layer));
    }
    return adopted;
}

at::Tensor PackedLinearLayers::linear(const at::Tensor& input, const at::Tensor& weight,
                                      const c10::optional<at::Tensor>& bias) {
    if (!PlainOperands::tracked({&input, &weight, bias ? &*bias : nullptr})) {
        if (const auto layer = registry().find(weight); layer && layer->serves(weight)) {
            at::Tensor output = layer->run(input, bias);
            if (output.defined()) return output;
        }
    }
    return at::native::linear(input, weight, bias);
}

at::Tensor PackedLinearLayers::linear(const at::Tensor& input, const at::Tensor& weight,
                                      const c10::optional<at::Tensor>& bias,
                                      const PackedLinearWeights::Epilogue& epilogue) {
    const at::Tensor* residual = epilogue.residual;
    if (!PlainOperands::tracked({&input, &weight, bias ? &*bias : nullptr, residual})) {
        if (const auto layer = registry().find(weight); layer && layer->serves(weight)) {
            at::Tensor output = layer->run(input, bias, epilogue);
            if (output.defined()) return output;
        }
    }
    at::Tensor output = linear(input, weight, bias);
    if (epilogue.silu) output = at::silu(output);
    if (residual != nullptr) output = at::add(*residual, output);
    return output;
}

}  // namespace platform
