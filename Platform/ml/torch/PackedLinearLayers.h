#pragma once

#include <torch/script.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/ml/torch/ModuleFile.h"
#include "Platform/ml/torch/PackedLinearWeights.h"

namespace platform {

// The float32 linear layers of loaded modules, run on their packed weights (PackedLinearWeights).
// Layers whose weight a method's graph takes from a module attribute (aten::linear(x, self.w))
// are packed as the module loads; the module's other float matrices (its attributes, and the
// tensors of its list and tuple attributes, which scripts hand to functions) are packed when a
// call first uses one as a linear layer's weight. The kernel installed for aten::linear looks
// the weight of each call up among them and computes the rest as libtorch does: weights of no
// loaded module, changed weights, inputs oneDNN does not serve, and calls autograd records.
class PackedLinearLayers {
public:
    // The layers of one module, packed for as long as this lives.
    class Adopted {
    public:
        Adopted() = default;
        ~Adopted();
        Adopted(Adopted&&) noexcept = default;
        Adopted& operator=(Adopted&&) noexcept;
        Adopted(const Adopted&) = delete;
        Adopted& operator=(const Adopted&) = delete;

        // The matrices registered, and the bytes of those packed so far.
        std::size_t layers() const { return layers_.size(); }
        std::size_t packedBytes() const;
        // The bytes of those whose packing is pages of a packed-weight file (PackedWeightFile).
        std::size_t filePackedBytes() const { return filePackedBytes_; }

    private:
        friend class PackedLinearLayers;
        void forget();
        std::vector<std::shared_ptr<const PackedLinearWeights>> layers_;
        std::size_t filePackedBytes_ = 0;
    };

    // Registers the kernel for aten::linear; later calls do nothing.
    static void install();

    // Registers `module`'s float32 matrices (the submodules' too) and packs its linear layers'
    // weights. `fileBacked` tells whether a storage's memory is a file mapping, whose pages go
    // back to the kernel once packed. Weights oneDNN has no blocked kernel for are left to
    // libtorch. Where `file` names the model file the weights are pages of, the layers whose
    // weights are unwritten pages of it are packed into a packed-weight file for it
    // (PackedWeightFile::directory), or taken from the one there, and serve from its pages.
    static Adopted adoptIn(const torch::jit::Module& module, bool (*fileBacked)(const c10::Storage&) = nullptr,
                           const ModuleFile* file = nullptr);

    // Whether packed layers serve aten::linear in this process: RARIVOREDU_PACK_LINEAR set to 0 or
    // off leaves every float linear layer to libtorch (to compare the two); read once.
    static bool enabled() noexcept;

    // aten::linear, on packed weights where `weight` is one.
    static at::Tensor linear(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias);
    // The same followed by `epilogue`: applied by the packed layer's kernel as it writes the
    // product where it serves the call, otherwise by libtorch's operators after it.
    static at::Tensor linear(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                             const PackedLinearWeights::Epilogue& epilogue);
};

}  // namespace platform
