#pragma once

#include <torch/script.h>

#include <dnnl.hpp>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform {

// The float32 weights of one linear layer, packed once into the layout oneDNN's blocked matrix
// kernels read. libtorch hands a float linear layer to the BLAS library, which packs the weights
// into its own blocks again on every call (OpenBLAS: an eighth of a float encoder's time) and
// runs on a pool of its own beside libtorch's; here the product runs on the calling thread's
// OpenMP pool, libtorch's, with the weights read as they were packed at load.
//
// The weights are packed when `pack` is first called (by the first call `run` serves, or as the
// model loads). The original weight tensor stays as it was (the module still holds it); a call
// whose weight is not that tensor as it was packed (another tensor, or the same one written
// since) is not served. The product sums in another order than the BLAS library's, so the values
// may differ in the last bits.
class PackedLinearWeights {
public:
    // `weight`: float32, [out, in], contiguous; the constructor throws std::invalid_argument
    // where it is not (`packable`). `fileBacked`: its memory is pages of a mapped model file,
    // handed back to the kernel once packed (FilePages).
    PackedLinearWeights(at::Tensor weight, bool fileBacked);
    static bool packable(const at::Tensor& weight);

    // Packs the weights, once, and hands a file-backed original's pages back. False where oneDNN
    // has no blocked kernel for them: `run` then serves no call. Safe to call from several threads.
    bool pack() const;

    // The layout the weights pack into: a signature of it (equal signatures, equal layouts) and
    // its size. Nothing where oneDNN has no blocked kernel for them.
    struct Layout {
        std::uint64_t signature;
        std::size_t bytes;
    };
    std::optional<Layout> layout() const;
    // Packs the weights into `destination`, Layout::bytes of memory, and leaves this as it was.
    bool packInto(void* destination) const;
    // Takes `packed`, bytes of this layout holding these weights packed (by packInto, here or in
    // another process) as its packed weights, unless it is packed already; false where the bytes
    // are not of the layout's size or oneDNN has no blocked kernel for these weights. The memory
    // is only read, and kept for as long as this lives.
    bool packFrom(at::Tensor packed) const;

    // Whether `weight` is the packed tensor, unchanged since it was packed.
    bool serves(const at::Tensor& weight) const;

    // What is applied to the product as the kernel writes it: a SiLU (oneDNN's, whose values
    // may differ from libtorch's in the last bit), then a sum with `residual` (float32,
    // contiguous, of the result's sizes: residual + product, the same float32 addition as
    // aten::add).
    struct Epilogue {
        bool silu = false;
        const at::Tensor* residual = nullptr;
    };

    // input × weightᵀ + bias over the input's last dimension, as aten::linear, packing the
    // weights first where they are not yet, and then `epilogue`; an undefined tensor where
    // oneDNN's blocked kernels do not serve the call (weights that cannot be packed, an input not
    // float32 or of another width, no rows, a bias that is not float32 of one value per output,
    // a residual of other sizes), for the caller to compute it otherwise.
    at::Tensor run(const at::Tensor& input, const c10::optional<at::Tensor>& bias, const Epilogue& epilogue) const;
    at::Tensor run(const at::Tensor& input, const c10::optional<at::Tensor>& bias) const {
        return run(input, bias, Epilogue{});
    }

    const c10::TensorImpl* weightImpl() const { return weight_.unsafeGetTensorImpl(); }
    std::int64_t inputs() const { return inputs_; }
    std::int64_t outputs() const { return outputs_; }
    // 0 until packed.
    std::size_t packedBytes() const;

private:
    std::optional<dnnl::memory::desc> packedDescription() const;
    bool packInto(const dnnl::memory::desc& packed, void* destination) const;
    void packNow() const;
    void keep(dnnl::memory packed, at::Tensor storage) const;

    at::Tensor weight_;
    std::int64_t version_;
    std::int64_t outputs_;
    std::int64_t inputs_;
    bool fileBacked_;
    mutable std::once_flag packing_;
    mutable std::atomic<bool> packed_{false};
    mutable dnnl::memory packedWeights_;
    mutable at::Tensor packedStorage_;
};

}  // namespace platform
