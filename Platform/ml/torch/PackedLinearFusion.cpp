/*
 * Rewrites a loaded module's TorchScript graphs so that each aten::linear followed by aten::silu,
 * or added to a residual, becomes one call to an operator of the rarivoredu namespace, and defines
 * those operators. Both operators hand the layer to PackedLinearLayers::linear with an epilogue,
 * which applies the SiLU or the sum inside the packed kernel or after libtorch's linear. install
 * must have run before a rewritten graph executes, so apply calls it before rewriting.
 */
#include "Platform/ml/torch/PackedLinearFusion.h"

#include <torch/csrc/jit/passes/subgraph_rewrite.h>
#include <torch/library.h>

#include <mutex>

#include "Platform/ml/torch/GraphRewrite.h"
#include "Platform/ml/torch/PackedLinearLayers.h"

namespace platform {
namespace {

// Kept for the life of the process: the operators end with their library object.
torch::Library* library = nullptr;

const char* const linearSiluPattern = R"IR(
graph(%input, %weight, %bias):
  %product = aten::linear(%input, %weight, %bias)
  %result = aten::silu(%product)
  return (%result))IR";

const char* const fusedLinearSilu = R"IR(
graph(%input, %weight, %bias):
  %result = rarivoredu::linear_silu(%input, %weight, %bias)
  return (%result))IR";

const char* const linearAddPattern = R"IR(
graph(%input, %weight, %bias, %residual, %alpha):
  %product = aten::linear(%input, %weight, %bias)
  %result = aten::add(%residual, %product, %alpha)
  return (%result))IR";

const char* const fusedLinearAdd = R"IR(
graph(%input, %weight, %bias, %residual, %alpha):
  %result = rarivoredu::linear_add(%input, %weight, %bias, %residual, %alpha)
  return (%result))IR";

}  // namespace

void PackedLinearFusion::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // FRAGMENT adds operators to a namespace other fragments may also extend; the object is
        // never deleted, so the operators stay registered.
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def("linear_silu(Tensor input, Tensor weight, Tensor? bias) -> Tensor", TORCH_FN(linearSilu));
        library->def("linear_add(Tensor input, Tensor weight, Tensor? bias, Tensor residual, Scalar alpha) -> Tensor",
                     TORCH_FN(linearAdd));
    });
}

int PackedLinearFusion::apply(torch::jit::Module& module) {
    // With packing switched off, no graph is rewritten and 0 layers are reported.
    if (!PackedLinearLayers::enabled()) return 0;
    install();
    torch::jit::SubgraphRewriter rewriter;
    rewriter.RegisterRewritePattern(linearSiluPattern, fusedLinearSilu);
    // The pattern matches only aten::add with the linear's product as its second operand, as in
    // residual + linear(x).
    rewriter.RegisterRewritePattern(linearAddPattern, fusedLinearAdd);
    return GraphRewrite::apply(
        module, [&rewriter](std::shared_ptr<torch::jit::Graph>& graph) { rewriter.runOnGraph(graph, GraphRewrite::addsATensor); },
        {"rarivoredu::linear_silu", "rarivoredu::linear_add"});
}

at::Tensor PackedLinearFusion::linearSilu(const at::Tensor& input, const at::Tensor& weight,
                                          const c10::optional<at::Tensor>& bias) {
    return PackedLinearLayers::linear(input, weight, bias, PackedLinearWeights::Epilogue{true, nullptr});
}

at::Tensor PackedLinearFusion::linearAdd(const at::Tensor& input, const at::Tensor& weight,
                                         const c10::optional<at::Tensor>& bias, const at::Tensor& residual,
                                         const at::Scalar& alpha) {
    // A scaled sum or a non-float residual is not fused: the plain linear result is added with
    // libtorch's own add, keeping alpha.
    if (!GraphRewrite::isOne(alpha) || residual.scalar_type() != at::kFloat) {
        return at::add(residual, PackedLinearLayers::linear(input, weight, bias), alpha);
    }
    // The packed kernel reads the residual as a dense block shaped like the output, so a strided
    // residual is copied first.
    const at::Tensor dense = residual.contiguous();
    return PackedLinearLayers::linear(input, weight, bias, PackedLinearWeights::Epilogue{false, &dense});
}

}  // namespace platform
