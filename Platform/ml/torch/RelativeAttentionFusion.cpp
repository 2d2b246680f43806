#include "Platform/ml/torch/RelativeAttentionFusion.h"

#include <ATen/Parallel.h>
#include <torch/csrc/jit/ir/subgraph_matcher.h>
#include <torch/csrc/jit/passes/subgraph_rewrite.h>
#include <torch/library.h>

#include <dnnl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ml/torch/GraphRewrite.h"
#include "Platform/ml/torch/PlainOperands.h"

namespace platform {
namespace {

// Kept for the life of the process: the operators end with their library object.
torch::Library* library = nullptr;

// Rows of scores (and of values) one task of a thread computes: the band of bd a block of R rows
// reaches is T + R - 1 columns wide.
constexpr std::int64_t blockRows = 32;

// The heads are split over libtorch's pool; where it has one thread (a model whose products the
// BLAS library's threads serve, or a pool narrowed by a busy machine), libtorch's operators run.
bool poolServes() { return at::get_num_threads() > 1; }

const char* const valuesPattern = R"IR(
graph(%attention, %v, %d1, %d2, %shape):
  %product = aten::matmul(%attention, %v)
  %heads = aten::transpose(%product, %d1, %d2)
  %result = aten::reshape(%heads, %shape)
  return (%result))IR";

const char* const fusedValues = R"IR(
graph(%attention, %v, %d1, %d2, %shape):
  %result = rarivoredu::attention_values(%attention, %v, %shape)
  return (%result))IR";

// The constants the values operator takes for granted: a transpose of the heads and time.
bool transposesHeadsAndTime(const torch::jit::Match& match,
                            const std::unordered_map<std::string, torch::jit::Value*>& patternValues) {
    const auto is = [&](const char* name, std::int64_t expected) {
        const auto value = torch::jit::toIValue(match.values_map.at(patternValues.at(name)));
        return value && value->isInt() && value->toInt() == expected;
    };
    return is("d1", 1) && is("d2", 2);
}

// C (rows × columns, row stride ldc) = A × B, or A × Bᵀ where `transposed`, all row-major with
// unit strides along rows: oneDNN's own kernels on the calling thread (inside a parallel region
// they take no threads of their own). The BLAS library's, called from every thread of the pool
// at once, scaled to barely two threads' speed.
void multiply(const float* a, std::int64_t lda, const float* b, std::int64_t ldb, bool transposed, float* c,
              std::int64_t ldc, std::int64_t rows, std::int64_t columns, std::int64_t depth) {
    const dnnl_status_t status =
        dnnl_sgemm('N', transposed ? 'T' : 'N', rows, columns, depth, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
    TORCH_CHECK(status == dnnl_success, "RelativeAttentionFusion: oneDNN's product failed with status ",
                static_cast<int>(status));
}

bool isConstant(const torch::jit::Value* value, std::int64_t expected) {
    const auto constant = torch::jit::toIValue(value);
    return constant && constant->isInt() && constant->toInt() == expected;
}

// The node that makes `value` when it is of `kind` and `value` has no other use than `uses`.
torch::jit::Node* madeBy(torch::jit::Value* value, const char* kind, std::size_t uses = 1) {
    torch::jit::Node* node = value->node();
    return node->kind() == c10::Symbol::fromQualString(kind) && value->uses().size() == uses ? node : nullptr;
}

// x + bias (alpha 1) and t.transpose(2, 3), each used once.
torch::jit::Node* biased(torch::jit::Value* value) {
    torch::jit::Node* node = madeBy(value, "aten::add");
    return node != nullptr && node->inputs().size() == 3 && isConstant(node->input(2), 1) ? node : nullptr;
}

torch::jit::Node* transposed(torch::jit::Value* value) {
    torch::jit::Node* node = madeBy(value, "aten::transpose");
    return node != nullptr && isConstant(node->input(1), 2) && isConstant(node->input(2), 3) ? node : nullptr;
}

// scores.add_(bd.as_strided(size, stride, bd.storage_offset() + frames - one)), with
// scores = (q + u) × kᵀ and bd = ((q + w) × pᵀ).contiguous(), becomes one operator. The graph sums
// bd's shift into the product in place and goes on with the product, which a pattern of the
// subgraph rewriter cannot take over (its values may not be used past the match), so the nodes are
// matched here, from the in-place sum back.
bool fuseScores(torch::jit::Node* sum) {
    if (sum->kind() != c10::Symbol::fromQualString("aten::add_") || sum->inputs().size() != 3 ||
        !isConstant(sum->input(2), 1)) {
        return false;
    }
    torch::jit::Node* shifted = madeBy(sum->input(1), "aten::as_strided");
    if (shifted == nullptr || shifted->inputs().size() != 4) return false;
    torch::jit::Node* offset = madeBy(shifted->input(3), "aten::sub");
    torch::jit::Node* moved = offset != nullptr ? madeBy(offset->input(0), "aten::add") : nullptr;
    torch::jit::Node* start = moved != nullptr ? madeBy(moved->input(0), "aten::storage_offset") : nullptr;
    torch::jit::Node* bd = madeBy(shifted->input(0), "aten::contiguous", 2);
    if (start == nullptr || bd == nullptr || start->input(0) != bd->output() ||
        !isConstant(bd->input(1), static_cast<std::int64_t>(c10::MemoryFormat::Contiguous))) {
        return false;
    }
    torch::jit::Node* product = madeBy(bd->input(0), "aten::matmul");
    torch::jit::Node* withW = product != nullptr ? biased(product->input(0)) : nullptr;
    torch::jit::Node* positions = product != nullptr ? transposed(product->input(1)) : nullptr;
    torch::jit::Node* scores = sum->input(0)->node();
    if (withW == nullptr || positions == nullptr || scores->kind() != c10::Symbol::fromQualString("aten::matmul")) {
        return false;
    }
    torch::jit::Node* withU = biased(scores->input(0));
    torch::jit::Node* keys = transposed(scores->input(1));
    if (withU == nullptr || keys == nullptr || withU->input(0) != withW->input(0)) return false;
    // The scores are read after the sum only: a use before it would see them without bd.
    for (const torch::jit::Use& use : scores->output()->uses()) {
        if (use.user != sum && !use.user->isAfter(sum)) return false;
    }

    torch::jit::Graph& graph = *sum->owningGraph();
    torch::jit::Node* fused = graph.create(c10::Symbol::fromQualString("rarivoredu::relative_attention_scores"),
                                           {withU->input(0), keys->input(0), positions->input(0), withU->input(1),
                                            withW->input(1), shifted->input(1), shifted->input(2), moved->input(1),
                                            offset->input(1)});
    // Its output is a Tensor, as a new node's output is. (Value::setType would tie the plugin to a
    // type libtorch does not export, which builds with UBSan must link.)
    fused->insertBefore(sum);
    // Inputs of other types than the operator's, such as a number for a bias (add's other
    // overload), leave the graph as it was.
    if (fused->maybeOperator() == nullptr) {
        fused->destroy();
        return false;
    }
    sum->output()->replaceAllUsesWith(fused->output());
    scores->output()->replaceAllUsesAfterNodeWith(sum, fused->output());
    for (torch::jit::Node* node : {sum, shifted, offset, moved, start, bd, product, positions, withW, scores, keys,
                                   withU}) {
        node->destroy();
    }
    return true;
}

void fuseScoresIn(torch::jit::Block* block) {
    for (auto it = block->nodes().begin(); it != block->nodes().end();) {
        torch::jit::Node* node = *it;
        ++it;  // past the node before it may go
        for (torch::jit::Block* inner : node->blocks()) fuseScoresIn(inner);
        fuseScores(node);
    }
}

// Heads of size [B, H, rows, width] (`batches` may be 1 where the product broadcasts it).
bool heads(const at::Tensor& t, std::int64_t batches, std::int64_t count, std::int64_t rows, std::int64_t width) {
    return t.dim() == 4 && (t.size(0) == batches || t.size(0) == 1) && t.size(1) == count && t.size(2) == rows &&
           t.size(3) == width;
}

bool servesScores(const at::Tensor& q, const at::Tensor& k, const at::Tensor& p, const at::Tensor& u,
                  const at::Tensor& w, at::IntArrayRef size, at::IntArrayRef stride, std::int64_t frames,
                  std::int64_t one) {
    if (!poolServes() || !PlainOperands::floats({&q, &k, &p, &u, &w}) || q.dim() != 4) return false;
    const std::int64_t B = q.size(0), H = q.size(1), T = q.size(2), D = q.size(3), P = 2 * T - 1;
    if (B < 1 || H < 1 || T < 1 || D < 1) return false;
    if (k.sizes() != q.sizes() || !heads(p, B, H, P, D) || u.sizes() != at::IntArrayRef{1, H, 1, D} ||
        w.sizes() != at::IntArrayRef{1, H, 1, D}) {
        return false;
    }
    // Rows of unit stride, apart from each other, as the products read them.
    if (q.stride(3) != 1 || k.stride(3) != 1 || p.stride(3) != 1 || k.stride(2) < D || p.stride(2) < D) return false;
    // Row i of the scores takes bd's columns T - 1 - i … 2T - 2 - i.
    return size == at::IntArrayRef{B, H, T, T} && stride == at::IntArrayRef{H * T * P, T * P, P - 1, 1} &&
           frames - one == T - 1;
}

at::Tensor relativeScores(const at::Tensor& q, const at::Tensor& k, const at::Tensor& p, const at::Tensor& u,
                          const at::Tensor& w) {
    const std::int64_t B = q.size(0), H = q.size(1), T = q.size(2), D = q.size(3);
    const std::int64_t rows = std::min(blockRows, T), blocks = (T + rows - 1) / rows;
    at::Tensor result = at::empty({B, H, T, T}, q.options().memory_format(at::MemoryFormat::Contiguous));
    const at::Tensor biasU = u.contiguous(), biasW = w.contiguous();
    float* const scores = result.data_ptr<float>();
    const float *const queries = q.data_ptr<float>(), *const keys = k.data_ptr<float>();
    const float *const positions = p.data_ptr<float>(), *const byU = biasU.data_ptr<float>();
    const float* const byW = biasW.data_ptr<float>();
    const std::int64_t band = T + rows - 1;
    at::parallel_for(0, B * H * blocks, 1, [&](std::int64_t begin, std::int64_t end) {
        // The biased queries and bd's band of one task, in the thread's cache, kept for its next call.
        thread_local std::vector<float> buffer;
        buffer.resize(static_cast<std::size_t>(rows * (2 * D + band)));
        float *const withU = buffer.data(), *const withW = withU + rows * D, *const shifted = withW + rows * D;
        for (std::int64_t task = begin; task < end; ++task) {
            const std::int64_t head = task / blocks, b = head / H, h = head % H;
            const std::int64_t first = task % blocks * rows, last = std::min(T, first + rows);
            const std::int64_t count = last - first, width = T + count - 1;
            const float* query = queries + b * q.stride(0) + h * q.stride(1) + first * q.stride(2);
            for (std::int64_t i = 0; i < count; ++i, query += q.stride(2)) {
                for (std::int64_t d = 0; d < D; ++d) {
                    withU[i * D + d] = query[d] + byU[h * D + d];
                    withW[i * D + d] = query[d] + byW[h * D + d];
                }
            }
            float* const target = scores + (head * T + first) * T;
            multiply(withU, D, keys + b * k.stride(0) + h * k.stride(1), k.stride(2), true, target, T, count, T, D);
            // The positions rows first … last - 1 reach: T - last … 2T - 2 - first.
            const float* position = positions + (p.size(0) == 1 ? 0 : b * p.stride(0)) + h * p.stride(1) +
                                    (T - last) * p.stride(2);
            multiply(withW, D, position, p.stride(2), true, shifted, band, count, width, D);
            for (std::int64_t i = 0; i < count; ++i) {
                const float* from = shifted + i * band + (count - 1 - i);
                float* to = target + i * T;
                for (std::int64_t j = 0; j < T; ++j) to[j] += from[j];
            }
        }
    });
    return result;
}

bool servesValues(const at::Tensor& attention, const at::Tensor& v, at::IntArrayRef shape) {
    if (!poolServes() || !PlainOperands::floats({&attention, &v}) || attention.dim() != 4) return false;
    const std::int64_t B = attention.size(0), H = attention.size(1), T = attention.size(2), S = attention.size(3);
    if (B < 1 || H < 1 || T < 1 || S < 1 || v.dim() != 4 || v.size(0) != B || v.size(1) != H || v.size(2) != S) {
        return false;
    }
    return shape == at::IntArrayRef{B, T, H * v.size(3)} && v.size(3) > 0 && attention.stride(3) == 1 &&
           v.stride(3) == 1 && attention.stride(2) >= S && v.stride(2) >= v.size(3);
}

at::Tensor attentionValues(const at::Tensor& attention, const at::Tensor& v) {
    const std::int64_t B = attention.size(0), H = attention.size(1), T = attention.size(2), S = attention.size(3);
    const std::int64_t D = v.size(3);
    const std::int64_t rows = std::min(blockRows, T), blocks = (T + rows - 1) / rows;
    at::Tensor result = at::empty({B, T, H * D}, v.options().memory_format(at::MemoryFormat::Contiguous));
    const float *const weights = attention.data_ptr<float>(), *const values = v.data_ptr<float>();
    float* const target = result.data_ptr<float>();
    // The tasks go to the threads as they ask for them: on a machine whose threads run at
    // different speeds, an equal share each had the others wait for the slowest.
    std::atomic<std::int64_t> next{0};
    const std::int64_t tasks = B * H * blocks;
    at::parallel_for(0, std::min<std::int64_t>(tasks, at::get_num_threads()), 1, [&](std::int64_t, std::int64_t) {
        for (std::int64_t task; (task = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
            const std::int64_t head = task / blocks, b = head / H, h = head % H;
            const std::int64_t first = task % blocks * rows, count = std::min(T, first + rows) - first;
            multiply(weights + b * attention.stride(0) + h * attention.stride(1) + first * attention.stride(2),
                     attention.stride(2), values + b * v.stride(0) + h * v.stride(1), v.stride(2), false,
                     target + (b * T + first) * H * D + h * D, H * D, count, D, S);
        }
    });
    return result;
}

}  // namespace

void RelativeAttentionFusion::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def("relative_attention_scores(Tensor q, Tensor k, Tensor p, Tensor u, Tensor w, int[] size, "
                     "int[] stride, int frames, int one) -> Tensor",
                     TORCH_FN(scores));
        library->def("attention_values(Tensor attention, Tensor v, int[] shape) -> Tensor", TORCH_FN(values));
    });
}

int RelativeAttentionFusion::apply(torch::jit::Module& module) {
    install();
    torch::jit::SubgraphRewriter rewriter;
    rewriter.RegisterRewritePattern(valuesPattern, fusedValues);
    const auto pass = [&rewriter](std::shared_ptr<torch::jit::Graph>& graph) {
        fuseScoresIn(graph->block());
        rewriter.runOnGraph(graph, transposesHeadsAndTime);
    };
    return GraphRewrite::apply(module, pass,
                               {"rarivoredu::relative_attention_scores", "rarivoredu::attention_values"});
}

at::Tensor RelativeAttentionFusion::scores(const at::Tensor& q, const at::Tensor& k, const at::Tensor& p,
                                           const at::Tensor& u, const at::Tensor& w, at::IntArrayRef size,
                                           at::IntArrayRef stride, int64_t frames, int64_t one) {
    if (servesScores(q, k, p, u, w, size, stride, frames, one)) return relativeScores(q, k, p, u, w);
    at::Tensor result = at::matmul(q + u, k.transpose(2, 3));
    const at::Tensor bd = at::matmul(q + w, p.transpose(2, 3)).contiguous();
    return result.add_(bd.as_strided(size, stride, bd.storage_offset() + frames - one));
}

at::Tensor RelativeAttentionFusion::values(const at::Tensor& attention, const at::Tensor& v, at::IntArrayRef shape) {
    if (servesValues(attention, v, shape)) return attentionValues(attention, v);
    return at::matmul(attention, v).transpose(1, 2).reshape(shape);
}

}  // namespace platform
