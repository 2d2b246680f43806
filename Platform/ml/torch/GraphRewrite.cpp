#include "Platform/ml/torch/GraphRewrite.h"

#include <string>

namespace platform {

int GraphRewrite::apply(torch::jit::Module& module, const Pass& pass, std::initializer_list<const char*> kinds) {
    int count = 0;
    for (const auto& child : module.modules()) {
        for (const auto& method : child.get_methods()) {
            std::shared_ptr<torch::jit::Graph> graph = method.graph();
            try {
                pass(graph);
            } catch (const c10::Error&) {
            }
            for (const torch::jit::Node* node : graph->nodes()) {
                const std::string kind = node->kind().toQualString();
                for (const char* counted : kinds) count += kind == counted ? 1 : 0;
            }
        }
    }
    return count;
}

}  // namespace platform
