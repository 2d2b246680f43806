/*
 * Registers the operator rarivoredu::conv2d_relu and rewrites a module's graphs so that each
 * aten::conv2d followed by aten::relu becomes one call to it, where the padding is a list, then
 * lets libtorch fuse its adds followed by ReLUs. apply calls install first, so the operator exists
 * before any rewritten graph runs. The kernel tries SingleChannelConvolution, then a weight that
 * ConvolutionWeightRegistry packed, with the ReLU done by the packed kernel. Anything else runs as
 * libtorch's conv2d and relu.
 */
#include "Platform/ml/torch/ConvolutionReluFusion.h"

#include <torch/csrc/jit/ir/subgraph_matcher.h>
#include <torch/csrc/jit/passes/fuse_relu.h>
#include <torch/csrc/jit/passes/subgraph_rewrite.h>
#include <torch/library.h>

#include <mutex>
#include <string>

#include "Platform/ml/torch/ConvolutionWeightRegistry.h"
#include "Platform/ml/torch/GraphRewrite.h"
#include "Platform/ml/torch/PlainOperands.h"
#include "Platform/ml/torch/SingleChannelConvolution.h"

namespace platform {
namespace {

// Kept for the life of the process: the operator ends with its library object.
torch::Library* library = nullptr;

// Both patterns use the same parameter names, so the rewriter passes each input of the matched
// conv2d to the same argument of the fused call.
const char* const convolutionRelu = R"IR(
graph(%input, %weight, %bias, %stride, %padding, %dilation, %groups):
  %convolved = aten::conv2d(%input, %weight, %bias, %stride, %padding, %dilation, %groups)
  %result = aten::relu(%convolved)
  return (%result))IR";

const char* const fusedConvolutionRelu = R"IR(
graph(%input, %weight, %bias, %stride, %padding, %dilation, %groups):
  %result = rarivoredu::conv2d_relu(%input, %weight, %bias, %stride, %padding, %dilation, %groups)
  return (%result))IR";

// conv2d's other overload takes its padding as a string ("same", "valid").
bool paddingIsAList(const torch::jit::Match& match,
                    const std::unordered_map<std::string, torch::jit::Value*>& patternValues) {
    // values_map takes the pattern's value to the value it matched in the module's graph.
    const torch::jit::Value* padding = match.values_map.at(patternValues.at("padding"));
    // Only a list padding fits the int[] padding of conv2d_relu's schema, so a string padding
    // keeps its conv2d and relu.
    return padding->type()->kind() == c10::TypeKind::ListType;
}

}  // namespace

void ConvolutionReluFusion::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A FRAGMENT lets DepthwiseConvolutionFusion define its operator in the same rarivoredu
        // namespace from its own library object.
        library = new torch::Library(torch::Library::FRAGMENT, "rarivoredu", c10::nullopt, __FILE__, __LINE__);
        library->def(
            "conv2d_relu(Tensor input, Tensor weight, Tensor? bias, int[] stride, int[] padding, int[] dilation, "
            "int groups) -> Tensor",
            TORCH_FN(conv2dRelu));
    });
}

int ConvolutionReluFusion::apply(torch::jit::Module& module) {
    install();
    torch::jit::SubgraphRewriter rewriter;
    rewriter.RegisterRewritePattern(convolutionRelu, fusedConvolutionRelu);
    return GraphRewrite::apply(
        module,
        [&rewriter](std::shared_ptr<torch::jit::Graph>& graph) {
            // The filter rejects matches whose padding is a string before anything is replaced.
            rewriter.runOnGraph(graph, paddingIsAList);
            // Runs after the convolution rewrite, on the whole graph, so ReLUs already fused into
            // conv2d_relu are no longer there to match.
            torch::jit::FuseAddRelu(graph);
        },
        {"rarivoredu::conv2d_relu"});
}

at::Tensor ConvolutionReluFusion::conv2dRelu(const at::Tensor& input, const at::Tensor& weight,
                                             const c10::optional<at::Tensor>& bias, at::IntArrayRef stride,
                                             at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups) {
    // Checked first, so a convolution SingleChannelConvolution takes never reaches the registry
    // lookup.
    if (SingleChannelConvolution::serves(input, weight, bias, stride, padding, dilation, groups)) {
        return SingleChannelConvolution::convolveRelu(input, weight, bias, stride, padding);
    }
    // Gradients are libtorch's to track.
    const bool tracked = PlainOperands::tracked({&input, &weight, bias ? &*bias : nullptr});
    // The packed path takes only ungrouped, untracked, strided CPU convolutions over 4-D input;
    // any other case goes to libtorch.
    if (groups == 1 && !tracked && input.device().is_cpu() && input.layout() == at::kStrided &&
        weight.layout() == at::kStrided && input.dim() == 4) {
        // find gives null unless this exact weight was registered and is unchanged since.
        if (const auto packed = ConvolutionWeightRegistry::shared().find(weight)) {
            // convolve takes padding before stride, and the final true asks it to apply the ReLU
            // as it writes.
            at::Tensor output = packed->convolve(input, weight, bias, padding, stride, dilation, true);
            // An undefined result means the packed kernel declined this input, so it falls through
            // to libtorch.
            if (output.defined()) return output;
        }
    }
    return at::relu(at::conv2d(input, weight, bias, stride, padding, dilation, groups));
}

}  // namespace platform
