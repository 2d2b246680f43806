/*
 * Runs 2-D convolutions in float32 or bf16 on oneDNN, and 1-D ones by giving them a unit height.
 * The weight is reordered once into the layout a kernel wants, and both the packed copies and the
 * built primitives are cached per weight. convolve checks that the call's weight is still the
 * registered one, builds a Key from the call's shapes, geometry, thread count and memory format,
 * and asks kernel for a cached or new primitive. kernel lets oneDNN choose a weight layout, reuses
 * a packed layout that matches or that a kernel other than the reference one can read, and
 * otherwise packs a new one through layout, up to keptLayouts. An undefined result tells the
 * caller to use libtorch's own convolution.
 */
#include "Platform/ml/torch/PackedConvolutionWeight.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "Platform/ml/torch/FilePages.h"
#include "Platform/ml/torch/OneDnnEngine.h"

namespace platform {
namespace {

using Dims = dnnl::memory::dims;
using DataType = dnnl::memory::data_type;
using Tag = dnnl::memory::format_tag;

// Kernels kept per weight: the input lengths and pool widths seen lately.
constexpr std::size_t keptKernels = 8;
// Layouts kept per weight: oneDNN may want another blocking for other input sizes; beyond this
// many a call goes to libtorch's kernel rather than keeping yet another copy.
constexpr std::size_t keptLayouts = 3;

// Anything other than bf16 maps to f32, including the Undefined type a Key holds for a missing
// bias.
DataType dataType(c10::ScalarType type) { return type == at::kBFloat16 ? DataType::bf16 : DataType::f32; }

// Copies up to N values and leaves the rest zero, so a 3-D shape keeps 0 in its fourth slot.
template <std::size_t N>
std::array<std::int64_t, N> copied(at::IntArrayRef values) {
    std::array<std::int64_t, N> array{};
    std::copy_n(values.begin(), std::min(N, values.size()), array.begin());
    return array;
}

Dims dims(const std::array<std::int64_t, 4>& values) { return Dims(values.begin(), values.end()); }

// The reference kernels are slower than libtorch's own way by far.
bool served(const dnnl::convolution_forward::primitive_desc& description) {
    // A kernel whose implementation name begins with "ref" counts as the reference one and is not
    // served.
    return std::strncmp(description.impl_info_str(), "ref", 3) != 0;
}

// Scratch memory comes from the caller (libtorch's allocator), as for the other oneDNN layers.
dnnl::convolution_forward::primitive_desc describe(const dnnl::memory::desc& src, const dnnl::memory::desc& weights,
                                                   const dnnl::memory::desc* bias, const dnnl::memory::desc& dst,
                                                   const std::array<std::int64_t, 6>& geometry, const Dims& in,
                                                   const Dims& out, const Dims& weightDims, bool relu) {
    dnnl::primitive_attr attributes;
    // In user mode the primitive takes its scratch memory as DNNL_ARG_SCRATCHPAD, and convolve
    // allocates that memory on each call.
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    if (relu) {
        dnnl::post_ops ops;
#if DNNL_VERSION_MAJOR >= 3
        ops.append_eltwise(dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
#else
        // oneDNN 2's append_eltwise takes a leading scale; a scale of 1 leaves the ReLU unscaled.
        ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
#endif
        attributes.set_post_ops(ops);
    }
    // geometry holds padding (height, width), then stride, then dilation, in the order convolve
    // fills it.
    const Dims strides{geometry[2], geometry[3]};
    // oneDNN counts dilation from 0, libtorch from 1.
    const Dims dilates{geometry[4] - 1, geometry[5] - 1};
    const Dims padLeft{geometry[0], geometry[1]};
    // The right padding that gives libtorch's output size, as libtorch's oneDNN path computes it.
    Dims padRight(2);
    for (int i = 0; i < 2; ++i) {
        // For example, with width 10, kernel 3, dilation 1, stride 1, left padding 1 and output
        // 10: (10-1)*1 + (3-1)*1 + 1 - 10 - 1 gives a right padding of 1.
        padRight[i] = (out[2 + i] - 1) * strides[i] + (weightDims[2 + i] - 1) * geometry[4 + i] + 1 - in[2 + i] -
                      padLeft[i];
    }
    const auto kind = dnnl::prop_kind::forward_inference;
    const auto algorithm = dnnl::algorithm::convolution_direct;
#if DNNL_VERSION_MAJOR >= 3
    if (bias != nullptr) {
        return dnnl::convolution_forward::primitive_desc(oneDnnCpuEngine(), kind, algorithm, src, weights, *bias, dst, strides,
                                                         dilates, padLeft, padRight, attributes);
    }
    return dnnl::convolution_forward::primitive_desc(oneDnnCpuEngine(), kind, algorithm, src, weights, dst, strides, dilates,
                                                     padLeft, padRight, attributes);
#else
    // oneDNN 2 builds an operation description first, then the primitive description from it.
    const auto description =
        bias != nullptr
            ? dnnl::convolution_forward::desc(kind, algorithm, src, weights, *bias, dst, strides, dilates, padLeft, padRight)
            : dnnl::convolution_forward::desc(kind, algorithm, src, weights, dst, strides, dilates, padLeft, padRight);
    return dnnl::convolution_forward::primitive_desc(description, attributes, oneDnnCpuEngine());
#endif
}

void reorder(const dnnl::memory& from, const dnnl::memory& to) {
    // Each thread has its own stream, made on first use. wait makes the reorder finish before its
    // result is read.
    thread_local dnnl::stream stream(oneDnnCpuEngine());
    dnnl::reorder(from, to).execute(stream, {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, to}});
    stream.wait();
}

at::Tensor bytes(std::size_t size) {
    // A byte tensor from libtorch's allocator serves as raw memory for a oneDNN buffer and is
    // freed with the tensor.
    return at::empty({static_cast<std::int64_t>(size)}, at::TensorOptions().dtype(at::kByte));
}

}  // namespace

bool PackedConvolutionWeight::Key::operator==(const Key& other) const {
    // Every field takes part, so a kernel built under one thread count is never reused under
    // another.
    return threads == other.threads && channelsLast == other.channelsLast && relu == other.relu && bias == other.bias &&
           input == other.input && weightSizes == other.weightSizes && weightStrides == other.weightStrides &&
           geometry == other.geometry;
}

bool PackedConvolutionWeight::registrable(const at::Tensor& weight) {
    // An inference tensor is refused because holds reads _version(), which such tensors do not
    // keep.
    return weight.defined() && weight.device().is_cpu() && weight.layout() == at::kStrided && !weight.is_inference() &&
           weight.has_storage() && (weight.scalar_type() == at::kFloat || weight.scalar_type() == at::kBFloat16) &&
           weight.dim() >= 3 && weight.dim() <= 4 && weight.numel() > 0;
}

// Records the weight's storage, data pointer and version at registration; holds compares every
// later call against them.
PackedConvolutionWeight::PackedConvolutionWeight(at::Tensor weight, bool fileBacked)
    : weight_(std::move(weight)),
      storage_(weight_.storage().unsafeGetStorageImpl()),
      data_(weight_.data_ptr()),
      version_(weight_._version()),
      fileBacked_(fileBacked) {}

bool PackedConvolutionWeight::holds(const at::Tensor& weight) const {
    // A call matches only while the weight is the same memory and neither tensor has been written
    // in place since registration, since such a write bumps _version. Packed copies made from
    // older bytes are then not used.
    return weight.has_storage() && !weight.is_inference() && weight.storage().unsafeGetStorageImpl() == storage_ &&
           weight.data_ptr() == data_ && weight.scalar_type() == weight_.scalar_type() && weight._version() == version_ &&
           weight_._version() == version_;
}

std::size_t PackedConvolutionWeight::layouts() const {
    std::lock_guard lock(mutex_);
    return layouts_.size();
}

std::size_t PackedConvolutionWeight::packedBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    // Counts the packed weight copies only, not the kernels that read them.
    for (const auto& l : layouts_) total += l->desc.get_size();
    return total;
}

at::Tensor PackedConvolutionWeight::convolve(const at::Tensor& input, const at::Tensor& weight,
                                             const c10::optional<at::Tensor>& bias, at::IntArrayRef padding,
                                             at::IntArrayRef stride, at::IntArrayRef dilation, bool relu) {
    // A 1-D call [N, C, T] becomes [N, C, 1, T], with padding 0, stride 1 and dilation 1 on the
    // added height, and is squeezed back afterwards.
    if (input.dim() == 3 && weight.dim() == 3 && padding.size() == 1 && stride.size() == 1 && dilation.size() == 1) {
        const at::Tensor output = convolve(input.unsqueeze(2), weight.unsqueeze(2), bias, {0, padding[0]},
                                           {1, stride[0]}, {1, dilation[0]}, relu);
        // An undefined result from the 2-D call still means falling back.
        return output.defined() ? output.squeeze(2) : output;
    }
    // Any call this class cannot take returns an undefined tensor. A grouped convolution fails
    // here because its input channels differ from weight.size(1).
    if (input.dim() != 4 || weight.dim() != 4 || input.scalar_type() != weight.scalar_type() ||
        input.size(1) != weight.size(1) || padding.size() != 2 || stride.size() != 2 || dilation.size() != 2 ||
        input.numel() == 0 || !holds(weight)) {
        return {};
    }
    const bool hasBias = bias.has_value() && bias->defined();
    if (hasBias && (bias->dim() != 1 || bias->size(0) != weight.size(0) ||
                    (bias->scalar_type() != at::kFloat && bias->scalar_type() != at::kBFloat16))) {
        return {};
    }
    // As libtorch's oneDNN convolution: channels last where the input or the weight is laid out so.
    const bool channelsLast = input.suggest_memory_format() == at::MemoryFormat::ChannelsLast ||
                              weight.suggest_memory_format() == at::MemoryFormat::ChannelsLast;
    Key key;
    // The thread count is part of the key, so changing it builds new kernels.
    key.threads = at::get_num_threads();
    key.channelsLast = channelsLast;
    key.relu = relu;
    key.bias = hasBias ? bias->scalar_type() : c10::ScalarType::Undefined;
    key.input = copied<4>(input.sizes());
    key.weightSizes = copied<4>(weight.sizes());
    key.weightStrides = copied<4>(weight.strides());
    key.geometry = {padding[0], padding[1], stride[0], stride[1], dilation[0], dilation[1]};
    std::shared_ptr<const Kernel> k;
    // A oneDNN error while building a kernel becomes a fallback rather than an exception.
    try {
        k = kernel(key, weight);
    } catch (const dnnl::error&) {
        return {};
    }
    // A refused kernel stays cached, so the same call is refused again without asking oneDNN.
    if (!k || k->refused) return {};

    const auto memoryFormat = channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous;
    // The plain descriptions below assume dense nchw or nhwc memory, hence the copy where the
    // input is laid out otherwise.
    const at::Tensor x = input.contiguous(memoryFormat);
    // The output is sized from the shape kernel computed for this key.
    at::Tensor output = at::empty(at::IntArrayRef(k->output.data(), 4), input.options().memory_format(memoryFormat));
    c10::optional<at::Tensor> b;
    if (hasBias) b = bias->contiguous();

    const auto& engine = oneDnnCpuEngine();
    const DataType type = dataType(input.scalar_type());
    const Tag tag = channelsLast ? Tag::nhwc : Tag::nchw;
    // These wrap libtorch's buffers directly, with no copy.
    const dnnl::memory plainSrc({dims(key.input), type, tag}, engine, x.data_ptr());
    const dnnl::memory plainDst({dims(k->output), type, tag}, engine, output.data_ptr());
    const auto& d = k->description;
    // Where the kernel wants the input or output blocked (a plain layout, as libtorch reorders).
    at::Tensor srcBuffer, dstBuffer;
    dnnl::memory src = plainSrc, dst = plainDst;
    // Where the primitive chose a blocked source (nChw16c for float32 laid out channel by
    // channel), the input is reordered into a temporary buffer first.
    if (d.src_desc() != plainSrc.get_desc()) {
        srcBuffer = bytes(d.src_desc().get_size());
        src = dnnl::memory(d.src_desc(), engine, srcBuffer.data_ptr());
        reorder(plainSrc, src);
    }
    // The output is likewise written to a blocked buffer and reordered back after execution.
    if (d.dst_desc() != plainDst.get_desc()) {
        dstBuffer = bytes(d.dst_desc().get_size());
        dst = dnnl::memory(d.dst_desc(), engine, dstBuffer.data_ptr());
    }
    // The scratch size may be zero; the empty tensor is still passed.
    const at::Tensor scratch = bytes(d.scratchpad_desc().get_size());
    std::unordered_map<int, dnnl::memory> arguments{
        {DNNL_ARG_SRC, src},
        {DNNL_ARG_WEIGHTS, k->weights},
        {DNNL_ARG_DST, dst},
        {DNNL_ARG_SCRATCHPAD, dnnl::memory(d.scratchpad_desc(), engine, scratch.data_ptr())},
    };
    if (b) arguments.emplace(DNNL_ARG_BIAS, dnnl::memory(d.bias_desc(), engine, b->data_ptr()));
    // Each thread keeps its own stream, as in reorder. wait makes the result complete before the
    // reorder back or the return.
    thread_local dnnl::stream stream(engine);
    k->primitive.execute(stream, arguments);
    stream.wait();
    if (dstBuffer.defined()) reorder(dst, plainDst);
    return output;
}

std::shared_ptr<const PackedConvolutionWeight::Kernel> PackedConvolutionWeight::kernel(const Key& key,
                                                                                       const at::Tensor& weight) {
    // The lock is held for the whole lookup and build, so two threads never pack the same layout
    // twice. Kernels are searched newest first.
    std::lock_guard lock(mutex_);
    for (auto k = kernels_.rbegin(); k != kernels_.rend(); ++k) {
        if ((*k)->key == key) return *k;
    }
    // Once keptKernels are held, the oldest is evicted. A call still using it keeps it alive
    // through its shared_ptr.
    if (kernels_.size() >= keptKernels) kernels_.erase(kernels_.begin());
    // The refused entry is cached under this key like any kernel.
    const auto refused = [&] {
        auto k = std::make_shared<Kernel>();
        k->key = key;
        k->refused = true;
        kernels_.push_back(k);
        return k;
    };
    const DataType type = dataType(weight.scalar_type());
    const Dims input = dims(key.input);
    const Dims weightDims = dims(key.weightSizes);
    // For example, with width 100, kernel 5, dilation 2, padding 4 and stride 2: the extent is 9,
    // and (100 + 8 - 9) / 2 + 1 gives an output width of 50.
    std::array<std::int64_t, 4> output{key.input[0], key.weightSizes[0], 0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::int64_t extent = (key.weightSizes[2 + i] - 1) * key.geometry[4 + i] + 1;
        output[2 + i] = (key.input[2 + i] + 2 * key.geometry[i] - extent) / key.geometry[2 + i] + 1;
        // An input shorter than the dilated kernel gives no output, and the call is refused.
        if (output[2 + i] <= 0) return refused();
    }
    // A float32 signal laid out channel by channel is reordered into blocks of 16 channels (the
    // last one padded) and back, as libtorch does: oneDNN would choose channels last, whose
    // reorders are transpositions and cost more than its kernels gain (1-D signals [1, C, 1, T]).
    const bool blocked = !key.channelsLast && type == DataType::f32;
    // describedAs sets tag before each attempt; describeWith reads it for both source and
    // destination.
    Tag tag = Tag::nhwc;
    // Without a bias this description is built as f32 but is not used, since bias stays null.
    const dnnl::memory::desc biasDesc(Dims{key.weightSizes[0]}, dataType(key.bias), Tag::a);
    const dnnl::memory::desc* bias = key.bias == c10::ScalarType::Undefined ? nullptr : &biasDesc;
    const auto describeWith = [&](const dnnl::memory::desc& weights) {
        return describe(dnnl::memory::desc(input, type, tag), weights, bias, dnnl::memory::desc(dims(output), type, tag),
                        key.geometry, input, dims(output), weightDims, key.relu);
    };
    // Tag::any lets oneDNN choose the weight layout.
    const dnnl::memory::desc anyWeights(weightDims, type, Tag::any);

    // The layout oneDNN chooses for this call; failing that, one packed already, if a kernel
    // other than the reference one reads it.
    dnnl::convolution_forward::primitive_desc description;
    const auto describedAs = [&](Tag signal) {
        tag = signal;
        try {
            description = describeWith(anyWeights);
            return served(description);
        } catch (const dnnl::error&) {
            return false;
        }
    };
    // For a float32 signal laid out channel by channel, nChw16c is tried first. Otherwise, or
    // where that fails, nhwc is tried for channels last and any layout for the rest. A call with
    // only a reference kernel is refused.
    if (!(blocked && describedAs(Tag::nChw16c)) && !describedAs(key.channelsLast ? Tag::nhwc : Tag::any)) {
        return refused();
    }
    std::shared_ptr<const Layout> packed;
    // An exact match needs the same sizes, strides and weight description. Where several match,
    // the last one in the list is kept.
    for (const auto& l : layouts_) {
        if (l->sizes == key.weightSizes && l->strides == key.weightStrides && l->desc == description.weights_desc()) {
            packed = l;
        }
    }
    // Otherwise each packed layout of this shape is offered as a fixed weight layout. The first
    // one a non-reference kernel reads wins and replaces the description.
    for (auto l = layouts_.begin(); !packed && l != layouts_.end(); ++l) {
        if ((*l)->sizes != key.weightSizes || (*l)->strides != key.weightStrides) continue;
        try {
            auto fixed = describeWith((*l)->desc);
            if (served(fixed)) {
                description = std::move(fixed);
                packed = *l;
            }
        } catch (const dnnl::error&) {
        }
    }
    if (!packed) {
        // With keptLayouts copies already packed, the call is refused (and cached as refused)
        // rather than packing another.
        if (layouts_.size() >= keptLayouts) return refused();
        packed = layout(key, weight, description.weights_desc());
    }
    // The kernel reads the packed weights through the layout's memory object; the primitive does
    // not copy them.
    dnnl::convolution_forward primitive(description);
    auto k = std::make_shared<const Kernel>(
        Kernel{key, false, std::move(description), std::move(primitive), packed->memory, output});
    kernels_.push_back(k);
    return k;
}

std::shared_ptr<const PackedConvolutionWeight::Layout> PackedConvolutionWeight::layout(const Key& key,
                                                                                       const at::Tensor& weight,
                                                                                       const dnnl::memory::desc& desc) {
    // Called from kernel with mutex_ held; layouts_ is changed only under that lock.
    auto l = std::make_shared<Layout>();
    l->sizes = key.weightSizes;
    l->strides = key.weightStrides;
    l->desc = desc;
    l->storage = bytes(desc.get_size());
    l->memory = dnnl::memory(desc, oneDnnCpuEngine(), l->storage.data_ptr());
    // The plain description uses the weight's own strides, so a non-contiguous weight is read as
    // it lies.
    const dnnl::memory plain({dims(key.weightSizes), dataType(weight.scalar_type()), dims(key.weightStrides)},
                             oneDnnCpuEngine(), weight.data_ptr());
    reorder(plain, l->memory);
    layouts_.push_back(l);
    // The original's bytes are needed only for packing, so once a copy is packed its pages can go.
    // A later packing for another layout reads them back from the file.
    pageOutOriginal();
    return l;
}

void PackedConvolutionWeight::pageOutOriginal() {
    // Only weights mapped from the model file are paged out; a private copy stays resident.
    if (fileBacked_) FilePages::pageOut(weight_.storage());
}

}  // namespace platform
