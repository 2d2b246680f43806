#pragma once

#include <torch/script.h>

#include <dnnl.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The weight of a convolution that is a model's constant, kept in the blocked layout oneDNN's
// kernels read. libtorch's oneDNN convolution takes its weights as the tensor holds them and
// reorders them into that layout on every call: a 5 s synthesis reorders 100 MB of bf16 weights
// so, about 45 ms of one thread. Here they are reordered once, at the first call that asks for a
// layout, and every later call with the same weight reads the packed copy.
//
// The packed copy stands for the weight's values as they were packed: a call whose weight is no
// longer what was registered (another storage or data pointer, or written in place, which its
// version counter tells) is not served. Where the weight's memory is a file mapping
// (MappedModuleWeights), its whole pages are handed back to the kernel once packed: they are
// read again from the file only by a call libtorch serves.
//
// Measured against libtorch's own path on the 8-core machine, at a load average of 4 to 7 (best
// of six runs each): bench_tts_kokoro's 5 s bundle RTF 0.48 -> 0.42 (the first call packs);
// bench_diarization_networks' embedding run 141 -> 97 ms and two-speaker chunk RTFx 42 -> 53
// (with the speaker embedding's weights stored channels last and ConvolutionReluFusion). Each
// packed copy of a bf16 weight is memory beside the module's own: the benchmark's resident size
// once both synthesis bundles have run grew from 1.66-1.71 GB to 1.74-1.78 GB.
class PackedConvolutionWeight {
public:
    // `weight`: float32 or bf16, not an inference tensor (those have no version counter).
    PackedConvolutionWeight(at::Tensor weight, bool fileBacked);

    static bool registrable(const at::Tensor& weight);

    // Whether `weight` (as a convolution is given it: the registered tensor or a view of it)
    // reads the memory this weight was registered with, unchanged since.
    bool holds(const at::Tensor& weight) const;

    // mkldnn_convolution with this weight (groups 1; 4-D, or 3-D, which libtorch 2 hands over
    // for conv1d and which is run with a height of 1), or an undefined tensor where oneDNN
    // has no kernel for it other than its reference one, or the weight changed since it was
    // packed; the caller then runs libtorch's kernel.
    // With `relu`, the result's negative values become 0 as the kernel writes them.
    at::Tensor convolve(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                        at::IntArrayRef padding, at::IntArrayRef stride, at::IntArrayRef dilation, bool relu = false);

    // How many packed copies are kept, and their bytes (for tests and notes).
    std::size_t layouts() const;
    std::size_t packedBytes() const;

private:
    // What a kernel is built for: the pool width, the input's sizes and layout, whether it ends
    // in a ReLU, the weight as the call sees it, the bias's type, and the geometry.
    struct Key {
        int threads = 0;
        bool channelsLast = false;
        bool relu = false;
        c10::ScalarType bias = c10::ScalarType::Undefined;
        std::array<std::int64_t, 4> input{};
        std::array<std::int64_t, 4> weightSizes{};
        std::array<std::int64_t, 4> weightStrides{};
        std::array<std::int64_t, 6> geometry{};  // padding, stride, dilation
        bool operator==(const Key& other) const;
    };
    // The weight as a call reads it, packed into `desc`.
    struct Layout {
        std::array<std::int64_t, 4> sizes{};
        std::array<std::int64_t, 4> strides{};
        dnnl::memory::desc desc;
        at::Tensor storage;
        dnnl::memory memory;
    };
    // A key oneDNN serves only with its reference kernel, or whose layout would be one too many,
    // is kept as refused (no primitive), so that its later calls go to libtorch at once.
    struct Kernel {
        Key key;
        bool refused = false;
        dnnl::convolution_forward::primitive_desc description;
        dnnl::convolution_forward primitive;
        dnnl::memory weights;
        std::array<std::int64_t, 4> output{};
    };

    std::shared_ptr<const Kernel> kernel(const Key& key, const at::Tensor& weight);
    std::shared_ptr<const Layout> layout(const Key& key, const at::Tensor& weight, const dnnl::memory::desc& desc);
    void pageOutOriginal();

    at::Tensor weight_;
    const c10::StorageImpl* storage_;
    const void* data_;
    std::int64_t version_;
    bool fileBacked_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const Layout>> layouts_;
    std::vector<std::shared_ptr<const Kernel>> kernels_;  // most recently built last
};

}  // namespace platform
