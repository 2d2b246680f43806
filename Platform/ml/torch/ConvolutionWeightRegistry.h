#pragma once

#include <torch/script.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Platform/ml/torch/PackedConvolutionWeight.h"

namespace platform {

// The tensors of the loaded modules that may be convolution weights, by their memory, for the
// convolution kernel (PreparedConvolutions) to find. An engine registers its module's tensors
// once they are final (after its bf16 preparation) and holds the Registration; its entries, and
// the packed copies made for them, go when it does. An entry holds its tensor, so that the memory
// it is found by is not handed to another tensor while the entry lives.
class ConvolutionWeightRegistry {
public:
    class Registration {
    public:
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        std::size_t count() const noexcept { return keys_.size(); }

    private:
        friend class ConvolutionWeightRegistry;
        Registration() = default;
        std::vector<const void*> keys_;
    };

    static ConvolutionWeightRegistry& shared();

    // Registers every tensor the module reaches (its attributes, its submodules') that
    // PackedConvolutionWeight takes: float32 or bf16 with three or four axes. `fileBacked` tells
    // whether a storage's memory is a file mapping, whose pages may go once packed.
    std::unique_ptr<Registration> registerModule(const torch::jit::Module& module,
                                                 bool (*fileBacked)(const c10::Storage&));
    std::unique_ptr<Registration> registerTensors(const std::vector<at::Tensor>& tensors,
                                                  bool (*fileBacked)(const c10::Storage&));

    // The registered weight `weight` reads, if it reads one unchanged since it was registered.
    std::shared_ptr<PackedConvolutionWeight> find(const at::Tensor& weight) const;

private:
    ConvolutionWeightRegistry() = default;
    void remove(const std::vector<const void*>& keys);

    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::shared_ptr<PackedConvolutionWeight>> weights_;  // by data address
};

}  // namespace platform
