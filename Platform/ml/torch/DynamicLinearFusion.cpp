/*
 * Rewrites a loaded module's graphs so that a dynamically quantised linear layer followed by a
 * SiLU, or added to a residual, becomes one call to an operator in the rarivoredu namespace, and
 * defines those two operators. apply installs the operators once per process, registers the two
 * pattern and replacement pairs with one rewriter, and hands that rewriter to GraphRewrite::apply.
 * At run time each operator takes the fused path only for DynamicLinearWeights; any other packed
 * weights run as the unfused libtorch calls.
 */
#include "Platform/ml/torch/DynamicLinearFusion.h"

#include <torch/csrc/jit/passes/subgraph_rewrite.h>
#include <torch/library.h>

#include <mutex>

#include "Platform/ml/torch/DynamicLinearWeights.h"
#include "Platform/ml/torch/GraphRewrite.h"

namespace platform {
namespace {

// Kept for the life of the process: the operators end with their library object.
torch::Library* library = nullptr;

const char* const linearSiluPattern = R"IR(
graph(%input, %weights, %reduceRange):
  %product = quantized::linear_dynamic(%input, %weights, %reduceRange)
  %result = aten::silu(%product)
  return (%result))IR";

const char* const fusedLinearSilu = R"IR(
graph(%input, %weights, %reduceRange):
  %result = rarivoredu::linear_dynamic_silu(%input, %weights, %reduceRange)
  return (%result))IR";

// Only this operand order matches, residual first. A graph written as add(product, residual) is
// left as it is.
const char* const linearAddPattern = R"IR(
graph(%input, %weights, %reduceRange, %residual, %alpha):
  %product = quantized::linear_dynamic(%input, %weights, %reduceRange)
  %result = aten::add(%residual, %product, %alpha)
  return (%result))IR";

const char* const fusedLinearAdd = R"IR(
graph(%input, %weights, %reduceRange, %residual, %alpha):
  %result = rarivoredu::linear_dynamic_add(%input, %weights, %reduceRange, %residual, %alpha)
  return (%result))IR";

}  // namespace

void DynamicLinearFusion::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A FRAGMENT lets other registrations, such as the depthwise convolution's, add operators
        // to the same rarivoredu namespace.
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def("linear_dynamic_silu(Tensor input, __torch__.torch.classes.quantized.LinearPackedParamsBase "
                     "weights, bool reduce_range) -> Tensor",
                     TORCH_FN(linearSilu));
        library->def("linear_dynamic_add(Tensor input, __torch__.torch.classes.quantized.LinearPackedParamsBase "
                     "weights, bool reduce_range, Tensor residual, Scalar alpha) -> Tensor",
                     TORCH_FN(linearAdd));
    });
}

int DynamicLinearFusion::apply(torch::jit::Module& module) {
    install();
    torch::jit::SubgraphRewriter rewriter;
    rewriter.RegisterRewritePattern(linearSiluPattern, fusedLinearSilu);
    rewriter.RegisterRewritePattern(linearAddPattern, fusedLinearAdd);
    // runOnGraph's second argument is a filter that is consulted on each match before it is
    // replaced. The lambda holds the rewriter by reference, so it must not outlive apply.
    return GraphRewrite::apply(
        module, [&rewriter](std::shared_ptr<torch::jit::Graph>& graph) { rewriter.runOnGraph(graph, GraphRewrite::addsATensor); },
        {"rarivoredu::linear_dynamic_silu", "rarivoredu::linear_dynamic_add"});
}

at::Tensor DynamicLinearFusion::linearSilu(const at::Tensor& input,
                                           const c10::intrusive_ptr<LinearPackedParamsBase>& weights,
                                           bool reduceRange) {
    // The fused epilogue exists only in DynamicLinearWeights. For other weights, the SiLU runs
    // after the plain product.
    if (auto* ours = dynamic_cast<DynamicLinearWeights*>(weights.get())) {
        return ours->applyDynamicSilu(input, reduceRange);
    }
    return at::silu(weights->apply_dynamic(input, reduceRange));
}

at::Tensor DynamicLinearFusion::linearAdd(const at::Tensor& input,
                                          const c10::intrusive_ptr<LinearPackedParamsBase>& weights, bool reduceRange,
                                          const at::Tensor& residual, const at::Scalar& alpha) {
    auto* ours = dynamic_cast<DynamicLinearWeights*>(weights.get());
    // applyDynamicAdd adds without scaling, so any alpha other than one falls back. For example,
    // alpha 2 gives residual + 2 × product through at::add.
    if (ours != nullptr && GraphRewrite::isOne(alpha)) return ours->applyDynamicAdd(input, reduceRange, residual);
    return at::add(residual, weights->apply_dynamic(input, reduceRange), alpha);
}

}  // namespace platform
