/*
 * Runs a rewriting pass over the graph of every method of a module and its submodules, then counts
 * the nodes of the given kinds that the graphs hold. It also offers two helpers for rewriter
 * patterns: a filter that requires a matched %residual to be a tensor, and a test that an add's
 * alpha is one.
 */
#include "Platform/ml/torch/GraphRewrite.h"

#include <string>

namespace platform {

int GraphRewrite::apply(torch::jit::Module& module, const Pass& pass, std::initializer_list<const char*> kinds) {
    int count = 0;
    for (const auto& child : module.modules()) {
        for (const auto& method : child.get_methods()) {
            std::shared_ptr<torch::jit::Graph> graph = method.graph();
            // A c10::Error from the pass is swallowed, and the graph's nodes are still counted as
            // they stand after it.
            try {
                pass(graph);
            } catch (const c10::Error&) {
            }
            for (const torch::jit::Node* node : graph->nodes()) {
                const std::string kind = node->kind().toQualString();
                // A kind listed twice counts each of its nodes twice.
                for (const char* counted : kinds) count += kind == counted ? 1 : 0;
            }
        }
    }
    return count;
}

bool GraphRewrite::addsATensor(const torch::jit::Match& match,
                               const std::unordered_map<std::string, torch::jit::Value*>& patternValues) {
    const auto found = patternValues.find("residual");
    return found == patternValues.end() ||
           match.values_map.at(found->second)->type()->kind() == c10::TypeKind::TensorType;
}

bool GraphRewrite::isOne(const at::Scalar& alpha) {
    // Alpha counts only if it is an integer equal to 1 or a float equal to 1.0 exactly; booleans
    // and complex values are never one.
    return alpha.isIntegral(false) ? alpha.toLong() == 1 : alpha.isFloatingPoint() && alpha.toDouble() == 1.0;
}

}  // namespace platform
