#pragma once

#include <ATen/native/quantized/PackedParams.h>
#include <torch/script.h>

#include <dnnl.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/ml/torch/ModuleFile.h"
#include "Platform/ml/torch/PackedWeightFile.h"

namespace platform {

// The int8 weights of a dynamically quantised linear layer, run on oneDNN with the scale and zero
// point of each call's input given at run time. libtorch's oneDNN engine writes that scale into two
// reorders (the input's quantisation and the bias's scaling) and builds and compiles both afresh
// for every call whose scale it has not seen yet, which is every call on new audio: in a 24-layer
// encoder that is 438 compiled kernels, as many freshly mapped pages, and 80 ms of a 0.38 s
// window. oneDNN's cache of 1024 kernels hides this only when the same audio runs again. These
// weights compute the same values bit for bit.
//
// On oneDNN 2 a product whose scales or rows are given at run time has only oneDNN's general
// int8 GEMM, which repacks the weights on every call; its blocked kernels (AMX or VNNI
// instructions) want the rows and scales fixed when they are built. There the weights are packed
// once in the kernels' own layout, a kernel is built per bucket of row counts (rows rounded up,
// at most 1/8 more; the extra rows are computed and dropped) and returns the exact int32
// products, and the scales and bias are applied afterwards as oneDNN's GEMM applies them:
// (product + bias / s) * s per output channel. A 188-row product of a 1024 × 4096 layer took
// 3.35 ms on one core as before, 1.27 ms so (AMX). Where the processor has AMX tiles and the
// packed layout is the one Int8TileProduct reads, the products are made there instead, block by
// block, each scaled as it comes off the tiles: no int32 result is written and read again, and a
// call is one fork of the pool. On oneDNN 3, whose kernels take scales at run time, the product is
// built as before, per pool width.
class DynamicLinearWeights final : public LinearPackedParamsBase {
public:
    struct Adoption {
        int layers = 0;                   // replaced
        std::size_t filePackedBytes = 0;  // of those, packed weights read from a packed-weight file
    };
    // Replaces the oneDNN-packed weights of dynamically quantised linear layers among the
    // attributes of `module` and its submodules by DynamicLinearWeights; their memory is freed
    // once the module no longer holds them. Does nothing unless libtorch's quantised engine is
    // oneDNN. Where `file` names the model file the module was loaded from, the weights packed
    // (oneDNN 2) are written into its int8 packed-weight file (PackedWeightFile::directory), or
    // found in the one there, and read from its pages instead of the process's own memory.
    static Adoption adoptIn(torch::jit::Module& module, const ModuleFile* file = nullptr);

    // `weight`: qint8, [out, in], scales per tensor or per output channel, zero points 0.
    DynamicLinearWeights(at::Tensor weight, c10::optional<at::Tensor> bias);
    static bool canRun(const at::Tensor& weight);

    at::Tensor apply_dynamic(at::Tensor input, bool reduce_range) override;
    at::Tensor apply_dynamic_relu(at::Tensor input, bool reduce_range) override;
    // silu(apply_dynamic(input)) and residual + apply_dynamic(input) (`residual` of the result's
    // sizes), with libtorch's values: the SiLU and the sum run on each thread's rows as they are
    // scaled, while those are in its cache, instead of as a pass of their own.
    at::Tensor applyDynamicSilu(const at::Tensor& input, bool reduceRange);
    at::Tensor applyDynamicAdd(const at::Tensor& input, bool reduceRange, const at::Tensor& residual);
    // Statically quantised inputs go to libtorch's own kernels (weights packed on first use).
    at::Tensor apply(at::Tensor input, double output_scale, int64_t output_zero_point) override;
    at::Tensor apply_relu(at::Tensor input, double output_scale, int64_t output_zero_point) override;
    std::tuple<at::Tensor, c10::optional<at::Tensor>> unpack() override;
    c10::optional<at::Tensor> bias() override;

private:
    // The packed weights as a layer of a packed-weight file, known by the checksum of their bytes;
    // nothing where they are not packed.
    std::optional<PackedWeightFile::Layer> packedLayer() const;
    // Reads the packed weights from `bytes` from now on, where they are the same bytes, and lets
    // this one's copy go; before the first product only.
    bool readPackedFrom(const at::Tensor& bytes);
    static std::size_t readFromPackedFile(const std::vector<DynamicLinearWeights*>& layers, const ModuleFile& file);

    struct Kernel {
        int threads;
        bool relu;
        std::int64_t rows;  // the rows it is built for (oneDNN 2), or DNNL_RUNTIME_DIM_VAL
        dnnl::matmul::primitive_desc description;
        dnnl::matmul primitive;
        dnnl::memory weights;  // in the layout the kernel reads
        at::Tensor storage;    // their memory, where the kernel packed them
    };

    // What follows the product: a ReLU (in the kernel on oneDNN 3), a SiLU, a sum.
    struct Epilogue {
        bool relu = false;
        bool silu = false;
        const at::Tensor* residual = nullptr;  // float32, contiguous, of the result's sizes
    };
    at::Tensor run(const at::Tensor& input, bool reduceRange, const Epilogue& epilogue);
#if DNNL_VERSION_MAJOR < 3
    // run's work on the processor's matrix tiles (Int8TileProduct), into `output`.
    void runOnTiles(const at::Tensor& x, std::int64_t rows, bool reduceRange, const Epilogue& epilogue,
                    at::Tensor& output);
#endif
    // The qint8 [out, in] weights, made again from the packed ones where only those are kept.
    at::Tensor weight() const;
    std::shared_ptr<const Kernel> kernel(int threads, bool relu, std::int64_t rows);
    LinearPackedParamsBase& libtorchWeights();

    at::Tensor weight_;
    c10::optional<at::Tensor> bias_;
    std::int64_t outputs_;
    std::int64_t inputs_;
    // 1 / scale of each output channel's weights, rounded to float as libtorch does.
    std::vector<float> inverseWeightScales_;
    dnnl::memory weightMemory_;  // as stored, [out, in], while they are kept
    // oneDNN 2: the weights in the blocked kernels' layout once packed (weight_ is then empty,
    // weightScales_ holds its scales), and each output's sum of weights.
    dnnl::memory packedWeights_;
    at::Tensor packedStorage_;
    at::Tensor weightScales_;
    bool perChannel_ = false;
    // Whether the packed weights are run on the processor's matrix tiles instead of oneDNN's kernels.
    bool tiles_ = false;
    std::vector<std::int32_t> columnSums_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<const Kernel>> kernels_;  // most recently built last
    c10::intrusive_ptr<LinearPackedParamsBase> libtorchWeights_;
};

}  // namespace platform
