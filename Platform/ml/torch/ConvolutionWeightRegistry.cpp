/*
 * Keeps one process-wide map from a tensor's data address to its packed convolution weight,
 * guarded by a mutex. registerModule walks everything a module reaches, keeps each candidate
 * tensor once, and hands them to registerTensors, which adds an entry for each address not yet
 * present and records that address in the returned Registration. Destroying the Registration
 * removes exactly its recorded addresses. find looks a weight up by its data address and answers
 * only if the entry still holds that weight.
 */
#include "Platform/ml/torch/ConvolutionWeightRegistry.h"

#include <unordered_set>

namespace platform {

// Removes only the addresses this registration added, so an entry another registration made at the
// same address stays.
ConvolutionWeightRegistry::Registration::~Registration() { ConvolutionWeightRegistry::shared().remove(keys_); }

ConvolutionWeightRegistry& ConvolutionWeightRegistry::shared() {
    // Never destroyed: engines may end after static destruction began.
    static auto* registry = new ConvolutionWeightRegistry();
    return *registry;
}

std::unique_ptr<ConvolutionWeightRegistry::Registration> ConvolutionWeightRegistry::registerModule(
    const torch::jit::Module& module, bool (*fileBacked)(const c10::Storage&)) {
    std::vector<at::Tensor> tensors;
    std::unordered_set<const c10::TensorImpl*> seen;
    // Returning false from the visitor lets the walk go on into nested values (submodules, lists,
    // dicts).
    c10::IValue(module._ivalue()).visit([&](const c10::IValue& value) {
        if (!value.isTensor()) return false;
        const at::Tensor& tensor = value.toTensor();
        // One tensor reached through several attributes is collected once, by its TensorImpl.
        if (PackedConvolutionWeight::registrable(tensor) && seen.insert(tensor.unsafeGetTensorImpl()).second) {
            tensors.push_back(tensor);
        }
        return false;
    });
    return registerTensors(tensors, fileBacked);
}

std::unique_ptr<ConvolutionWeightRegistry::Registration> ConvolutionWeightRegistry::registerTensors(
    const std::vector<at::Tensor>& tensors, bool (*fileBacked)(const c10::Storage&)) {
    // A registration is returned even when nothing qualifies; its count() is then zero.
    std::unique_ptr<Registration> registration(new Registration());
    std::lock_guard lock(mutex_);
    for (const at::Tensor& tensor : tensors) {
        // Checked again because callers of registerTensors may pass any tensors.
        if (!PackedConvolutionWeight::registrable(tensor)) continue;
        const void* key = tensor.data_ptr();
        // Two tensors at one address (views of one another): the first stays, the other is not
        // served.
        if (weights_.count(key) != 0) continue;
        // With no fileBacked callback, every weight counts as not mapped from a file.
        const bool mapped = fileBacked != nullptr && fileBacked(tensor.storage());
        weights_.emplace(key, std::make_shared<PackedConvolutionWeight>(tensor, mapped));
        // Only addresses this call inserted are recorded, so skipped duplicates do not go with
        // this registration.
        registration->keys_.push_back(key);
    }
    return registration;
}

std::shared_ptr<PackedConvolutionWeight> ConvolutionWeightRegistry::find(const at::Tensor& weight) const {
    // A tensor without storage has no data address to look up.
    if (!weight.has_storage()) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = weights_.find(weight.data_ptr());
    // An entry found by address but no longer holding this weight answers null, as a miss.
    if (found == weights_.end() || !found->second->holds(weight)) return nullptr;
    return found->second;
}

void ConvolutionWeightRegistry::remove(const std::vector<const void*>& keys) {
    std::vector<std::shared_ptr<PackedConvolutionWeight>> gone;
    {
        std::lock_guard lock(mutex_);
        for (const void* key : keys) {
            const auto found = weights_.find(key);
            // An address already gone is skipped.
            if (found == weights_.end()) continue;
            gone.push_back(std::move(found->second));
            weights_.erase(found);
        }
    }
    // Freed outside the lock: a call still running with one keeps it until it returns.
}

}  // namespace platform
