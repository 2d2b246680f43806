/*
 * Packs the float32 [out, in] weight of a linear layer once into oneDNN's blocked layout and runs
 * its products as oneDNN matmuls on that copy. Packing happens once per object, either reordered
 * in memory or adopted from the bytes of a packed-weight file, and a release-stored flag publishes
 * the result to readers. run checks its operands, builds a key from the product's shape, thread
 * width and epilogue, and fetches a matmul from a process-wide cache shared by every layer. Any
 * case oneDNN cannot serve with a blocked kernel returns an undefined tensor so the caller can
 * fall back to libtorch.
 */
#include "Platform/ml/torch/PackedLinearWeights.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "Platform/ml/torch/FilePages.h"
#include "Platform/ml/torch/OneDnnEngine.h"
#include "Platform/ml/torch/OneDnnLayout.h"

namespace platform {
namespace {

using Dims = dnnl::memory::dims;
using DataType = dnnl::memory::data_type;
using Tag = dnnl::memory::format_tag;

// The rows the weights are packed for; oneDNN's blocked kernels read the same layout at every row
// count of the recogniser's and the synthesiser's layers.
constexpr std::int64_t packingRows = 256;
// Below this many multiply-adds a product runs on the calling thread alone. A decoding step's
// products are the size where the pool starts to pay, while its threads spin between the steps:
// the joint's 1 × 1024 × 640 and 1 × 640 × 640 projections, the prediction network's 1 × 640 × 2560
// LSTM products. Over the pool a joint step took 0.32-0.38 ms against 0.44-0.60 ms with only its
// 8198-way output layer there (bench_asr_decoding_steps, medians). A 256-wide LSTM step's
// 1 × 256 × 1024 stays on its thread.
constexpr std::int64_t smallestParallel = std::int64_t{320} << 10;

// rows is the product's row count, so each distinct batch-by-time size gets its own kernel;
// threads is 1 or the OpenMP width.
struct KernelKey {
    std::int64_t rows;
    std::int64_t inputs;
    std::int64_t outputs;
    bool bias;
    int threads;
    bool silu = false;
    bool residual = false;
    bool operator==(const KernelKey&) const = default;
};

struct Kernel {
    KernelKey key;
    dnnl::matmul::primitive_desc description;
    dnnl::matmul primitive;
};

// The scratchpad is left to the caller, so one primitive can run on several threads at once, each
// with its own scratch buffer.
dnnl::matmul::primitive_desc describe(const KernelKey& key, const dnnl::memory::desc& weights) {
    const dnnl::memory::desc src(Dims{key.rows, key.inputs}, DataType::f32, Tag::ab);
    const dnnl::memory::desc dst(Dims{key.rows, key.outputs}, DataType::f32, Tag::ab);
    const dnnl::memory::desc bias(Dims{1, key.outputs}, DataType::f32, Tag::ab);
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    dnnl::post_ops ops;
#if DNNL_VERSION_MAJOR >= 3
    // Swish with alpha 1 is x·sigmoid(x), the same function as SiLU.
    if (key.silu) ops.append_eltwise(dnnl::algorithm::eltwise_swish, 1.0f, 0.0f);
#else
    if (key.silu) ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_swish, 1.0f, 0.0f);
#endif
    // The binary add reads a tensor laid out as the output; it comes after the SiLU, which fixes
    // its post-op index in run.
    if (key.residual) ops.append_binary(dnnl::algorithm::binary_add, dst);
    attributes.set_post_ops(ops);
#if DNNL_VERSION_MAJOR >= 3
    return key.bias ? dnnl::matmul::primitive_desc(oneDnnCpuEngine(), src, weights, bias, dst, attributes)
                    : dnnl::matmul::primitive_desc(oneDnnCpuEngine(), src, weights, dst, attributes);
#else
    return dnnl::matmul::primitive_desc(key.bias ? dnnl::matmul::desc(src, weights, bias, dst)
                                                 : dnnl::matmul::desc(src, weights, dst),
                                        attributes, oneDnnCpuEngine());
#endif
}

// Only implementations whose name starts with brg, oneDNN's blocked kernels, are accepted;
// anything else is left to libtorch.
bool blocked(const dnnl::matmul::primitive_desc& description) {
    return std::strncmp(description.impl_info_str(), "brg", 3) == 0;
}

int openMpWidth() {
#if defined(_OPENMP)
    return omp_get_max_threads();
#else
    return 1;
#endif
}

// oneDNN sizes a kernel's split of the work by the OpenMP width of the thread that builds it.
class OpenMpWidth {
public:
    // The previous width is restored by the destructor, also when building the kernel throws.
    explicit OpenMpWidth(int threads) : previous_(openMpWidth()) { set(threads); }
    ~OpenMpWidth() { set(previous_); }
    OpenMpWidth(const OpenMpWidth&) = delete;
    OpenMpWidth& operator=(const OpenMpWidth&) = delete;

private:
    static void set([[maybe_unused]] int threads) {
#if defined(_OPENMP)
        if (omp_get_max_threads() != threads) omp_set_num_threads(threads);
#endif
    }
    int previous_;
};

// Kernels for the shapes seen lately, shared by every layer of those shapes (they take the
// weights as an argument). A missing kernel is built outside the lock; one of two built at once
// is kept.
class KernelCache {
public:
    // Null where oneDNN has no blocked kernel for the shape with weights in `weights`' layout.
    std::shared_ptr<const Kernel> find(const KernelKey& key, const dnnl::memory::desc& weights) {
        {
            // A hit is moved to the front, so the list's back holds the least recently used
            // kernel.
            std::lock_guard lock(mutex_);
            for (auto k = kernels_.begin(); k != kernels_.end(); ++k) {
                if ((*k)->key == key && (*k)->description.weights_desc() == weights) {
                    kernels_.splice(kernels_.begin(), kernels_, k);
                    return kernels_.front();
                }
            }
            // Shapes known to have no blocked kernel return at once, without asking oneDNN again.
            for (const auto& [missingKey, missingWeights] : missing_) {
                if (missingKey == key && missingWeights == weights) return nullptr;
            }
        }
        std::shared_ptr<const Kernel> kernel;
        try {
            // A kernel is built for key.threads threads: 1 for small products, so they never start
            // the pool.
            const OpenMpWidth width(key.threads);
            auto description = describe(key, weights);
            if (blocked(description)) {
                dnnl::matmul primitive(description);
                kernel = std::make_shared<const Kernel>(Kernel{key, std::move(description), std::move(primitive)});
            }
        } catch (const dnnl::error&) {
        }
        std::lock_guard lock(mutex_);
        // A shape oneDNN rejects, or that throws, is remembered as missing.
        if (!kernel) {
            // Each list holds at most 128 entries; the oldest is dropped first.
            if (missing_.size() >= kept) missing_.pop_back();
            missing_.emplace_front(key, weights);
            return nullptr;
        }
        if (kernels_.size() >= kept) kernels_.pop_back();
        kernels_.push_front(kernel);
        return kernel;
    }

private:
    static constexpr std::size_t kept = 128;
    std::mutex mutex_;
    std::list<std::shared_ptr<const Kernel>> kernels_;  // most recently used first
    std::list<std::tuple<KernelKey, dnnl::memory::desc>> missing_;
};

KernelCache& kernels() {
    static KernelCache* cache = new KernelCache;  // used by layers released as the process ends
    return *cache;
}

}  // namespace

// serves relies on the version counter, which inference tensors do not keep, so they are refused
// here.
bool PackedLinearWeights::packable(const at::Tensor& weight) {
    return weight.defined() && weight.device().is_cpu() && weight.layout() == at::kStrided &&
           weight.scalar_type() == at::kFloat && weight.dim() == 2 && weight.numel() > 0 && weight.is_contiguous() &&
           !weight.is_inference();
}

// Each field is read only where the weight is packable, so a 1-D tensor reaches the throw below
// instead of failing in size(1).
PackedLinearWeights::PackedLinearWeights(at::Tensor weight, bool fileBacked)
    : weight_(std::move(weight)),
      version_(packable(weight_) ? weight_._version() : 0),
      outputs_(packable(weight_) ? weight_.size(0) : 0),
      inputs_(packable(weight_) ? weight_.size(1) : 0),
      fileBacked_(fileBacked) {
    if (!packable(weight_)) throw std::invalid_argument("PackedLinearWeights: the weight must be float32 [out, in]");
}

// pack and packFrom share one once_flag: whichever runs first decides the packing, a failure is
// not retried, and later calls only report it.
bool PackedLinearWeights::pack() const {
    std::call_once(packing_, [this] { packNow(); });
    return packed_.load(std::memory_order_acquire);
}

std::optional<dnnl::memory::desc> PackedLinearWeights::packedDescription() const {
    try {
        // The layout is probed once at 256 rows, one thread and no bias; run then asks for kernels
        // of its own row count that read this same layout.
        const KernelKey probe{packingRows, inputs_, outputs_, false, 1};
        // The product is input[rows, in] × weights[in, out]; Tag::any lets oneDNN pick the blocked
        // layout it prefers.
        const auto description = describe(probe, dnnl::memory::desc(Dims{inputs_, outputs_}, DataType::f32, Tag::any));
        if (blocked(description)) return description.weights_desc();
    } catch (const dnnl::error&) {
    }
    return std::nullopt;
}

// The signature and byte count identify the layout an entry of the packed-weight file must have.
std::optional<PackedLinearWeights::Layout> PackedLinearWeights::layout() const {
    const auto packed = packedDescription();
    if (!packed) return std::nullopt;
    return Layout{OneDnnLayout::signature(*packed), packed->get_size()};
}

bool PackedLinearWeights::packInto(void* destination) const {
    const auto packed = packedDescription();
    return packed && packInto(*packed, destination);
}

bool PackedLinearWeights::packInto(const dnnl::memory::desc& packed, void* destination) const {
    try {
        dnnl::memory to(packed, oneDnnCpuEngine(), destination);
        // The weights as stored, [out, in], read as the [in, out] matrix the product takes.
        const dnnl::memory::desc plain(Dims{inputs_, outputs_}, DataType::f32, Dims{1, inputs_});
        dnnl::memory from(plain, oneDnnCpuEngine(), weight_.data_ptr());
        dnnl::stream stream(oneDnnCpuEngine());
        dnnl::reorder(from, to).execute(stream, from, to);
        // The wait ensures the destination is completely written before this returns.
        stream.wait();
    } catch (const dnnl::error&) {
        return false;
    }
    return true;
}

// The file's tensor is kept with the packed memory, so its pages stay mapped as long as the layer
// lives.
bool PackedLinearWeights::packFrom(at::Tensor packed) const {
    std::call_once(packing_, [&] {
        const auto description = packedDescription();
        // A layout oneDNN no longer offers, or a byte count that differs from it, means the file's
        // copy cannot be read as packed; the weight is packed in memory instead.
        if (!description || !packed.defined() || packed.nbytes() != description->get_size()) {
            packNow();
            return;
        }
        try {
            dnnl::memory memory(*description, oneDnnCpuEngine(), packed.data_ptr());
            keep(std::move(memory), std::move(packed));
        } catch (const dnnl::error&) {
            packNow();
        }
    });
    return packed_.load(std::memory_order_acquire);
}

// On failure packed_ stays false and, through the once_flag, stays so: run then always returns
// undefined.
void PackedLinearWeights::packNow() const {
    const auto description = packedDescription();
    if (!description) return;  // no blocked kernel for these weights: libtorch computes the layer
    // The byte tensor owns the packed copy; the dnnl::memory only points into it.
    at::Tensor storage = at::empty({static_cast<std::int64_t>(description->get_size())}, at::kByte);
    if (!packInto(*description, storage.data_ptr())) return;
    try {
        dnnl::memory memory(*description, oneDnnCpuEngine(), storage.data_ptr());
        keep(std::move(memory), std::move(storage));
    } catch (const dnnl::error&) {
    }
}

// Both members are written before the release store, so a thread that sees packed_ true by an
// acquire load also sees them.
void PackedLinearWeights::keep(dnnl::memory packed, at::Tensor storage) const {
    packedWeights_ = std::move(packed);
    packedStorage_ = std::move(storage);
    packed_.store(true, std::memory_order_release);
    // After packing, the original's pages are read only if libtorch computes the layer.
    if (fileBacked_) FilePages::pageOut(weight_.storage());
}

std::size_t PackedLinearWeights::packedBytes() const {
    return packed_.load(std::memory_order_acquire) ? static_cast<std::size_t>(packedStorage_.nbytes()) : 0;
}

// A write in place raises the version: registered at 0, after a copy_ into it it reads 1 and the
// call goes to libtorch.
bool PackedLinearWeights::serves(const at::Tensor& weight) const {
    // The module hands its attribute itself to the layer; its version counts the writes into it
    // (through views too).
    return weight.unsafeGetTensorImpl() == weight_.unsafeGetTensorImpl() && weight_._version() == version_;
}

// Every check that fails returns an undefined tensor, which the caller takes as a request to
// compute with libtorch.
at::Tensor PackedLinearWeights::run(const at::Tensor& input, const c10::optional<at::Tensor>& bias,
                                    const Epilogue& epilogue) const {
    if (!input.defined() || input.scalar_type() != at::kFloat || input.dim() < 1 || input.size(-1) != inputs_ ||
        !input.device().is_cpu() || input.layout() != at::kStrided) {
        return {};
    }
    const bool hasBias = bias && bias->defined();
    if (hasBias && (bias->scalar_type() != at::kFloat || bias->dim() != 1 || bias->size(0) != outputs_ ||
                    !bias->device().is_cpu() || bias->layout() != at::kStrided)) {
        return {};
    }
    // Leading dimensions fold into rows: an input [2, 5, 640] with 640 inputs gives 10 rows and an
    // output [2, 5, outputs].
    const std::int64_t rows = input.numel() / inputs_;
    c10::DimVector outputSizes(input.sizes());
    outputSizes.back() = outputs_;
    const at::Tensor* residual = epilogue.residual;
    if (residual != nullptr &&
        (!residual->defined() || residual->scalar_type() != at::kFloat || !residual->device().is_cpu() ||
         residual->layout() != at::kStrided || !residual->is_contiguous() ||
         residual->sizes() != at::IntArrayRef(outputSizes))) {
        return {};
    }
    // An empty input is left to libtorch; weights not yet packed are packed here, at the first
    // call.
    if (rows == 0 || !pack()) return {};
    // The source is described as dense row-major, so a strided input is copied.
    const at::Tensor x = input.contiguous();
    const at::Tensor b = hasBias ? bias->contiguous() : at::Tensor();
    // smallestParallel is 327680: a 1 × 640 × 640 product (409600) runs on the pool, a 1 × 256 ×
    // 1024 one (262144) on the calling thread.
    const bool parallel = rows * inputs_ * outputs_ >= smallestParallel;
    const KernelKey key{rows, inputs_, outputs_, hasBias, parallel ? openMpWidth() : 1, epilogue.silu,
                        residual != nullptr};
    // The kernel must read the exact layout the weights were packed in.
    const auto kernel = kernels().find(key, packedWeights_.get_desc());
    if (!kernel) return {};

    at::Tensor output = at::empty(outputSizes, x.options());
    const auto& engine = oneDnnCpuEngine();
    const auto& description = kernel->description;
    // Each call gets its own scratchpad, as the primitive runs with the user scratchpad mode.
    const at::Tensor scratch = at::empty({static_cast<std::int64_t>(description.scratchpad_desc().get_size())},
                                         x.options().dtype(at::kByte));
    std::unordered_map<int, dnnl::memory> arguments{
        {DNNL_ARG_SRC, dnnl::memory(description.src_desc(), engine, x.data_ptr())},
        {DNNL_ARG_WEIGHTS, packedWeights_},
        {DNNL_ARG_DST, dnnl::memory(description.dst_desc(), engine, output.data_ptr())},
        {DNNL_ARG_SCRATCHPAD, dnnl::memory(description.scratchpad_desc(), engine, scratch.data_ptr())},
    };
    if (hasBias) arguments.emplace(DNNL_ARG_BIAS, dnnl::memory(description.bias_desc(), engine, b.data_ptr()));
    if (residual != nullptr) {
        // The residual is the second source of the binary post-op, at index 1 when the SiLU comes
        // first, otherwise 0.
        arguments.emplace(DNNL_ARG_ATTR_MULTIPLE_POST_OP(epilogue.silu ? 1 : 0) | DNNL_ARG_SRC_1,
                          dnnl::memory(description.dst_desc(), engine, residual->data_ptr()));
    }
    // Each thread keeps one stream and reuses it across calls.
    thread_local dnnl::stream stream(engine);
    kernel->primitive.execute(stream, arguments);
    // The output is complete before it is returned.
    stream.wait();
    return output;
}

}  // namespace platform
