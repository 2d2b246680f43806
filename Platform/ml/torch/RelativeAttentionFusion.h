#pragma once

#include <torch/script.h>

namespace platform {

// A loaded module's self-attention with relative positions (a Conformer's), run head by head on
// OpenMP's threads. Its graph writes the scores as
//   scores = (q + u) × kᵀ;  bd = ((q + w) × pᵀ).contiguous()
//   scores.add_(bd.as_strided([B, H, T, T], [H·T·P, T·P, P - 1, 1], bd.storage_offset() + T - 1))
// over P = 2T - 1 relative positions, and the heads' weighted values as
//   (attention × v).transpose(1, 2).reshape(B, T, H·Dh).
// libtorch runs each as batched products over all heads: q, k, v and p are columns of the layers'
// outputs, so each product copied its operands first and the reshape copied the result, and bd's
// products filled T × P values of which the shift keeps T × T. Here each thread takes blocks of 32
// rows of a head: it reads q, k, v and p where they lie, keeps the biased queries in its cache,
// computes bd only in the band that block's shift reaches (T + 31 of the P columns) and writes
// each head's values into its columns of the result. With the encoder's 8 heads of 128 over 188
// frames that is 0.57 ms against 2.7-3.4 ms for the scores, 0.16 ms against 0.21-0.27 ms for the
// values, on 8 threads (bench_ml_relative_attention). The graphs are rewritten in memory as the
// module loads; its file is not touched. The products are oneDNN's, in other blocks than
// libtorch's, so values may differ from libtorch's in the last bits.
class RelativeAttentionFusion {
public:
    // Registers rarivoredu::relative_attention_scores and rarivoredu::attention_values, the
    // operators the rewritten graphs call; later calls do nothing.
    static void install();

    // Rewrites every method of the module and its submodules (a method the passes fail on runs
    // as it was); returns how many operators of the two were fused.
    static int apply(torch::jit::Module& module);

    // The scores above; `frames` and `one` are the terms of the offset's T - 1. Anything but the
    // relative shift of float32 heads over one frame count runs as libtorch's operators.
    static at::Tensor scores(const at::Tensor& q, const at::Tensor& k, const at::Tensor& p, const at::Tensor& u,
                             const at::Tensor& w, at::IntArrayRef size, at::IntArrayRef stride, int64_t frames,
                             int64_t one);

    // (attention × v).transpose(1, 2).reshape(shape); other shapes run as libtorch's operators.
    static at::Tensor values(const at::Tensor& attention, const at::Tensor& v, at::IntArrayRef shape);
};

}  // namespace platform
