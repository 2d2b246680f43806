#pragma once

#include <torch/csrc/jit/ir/subgraph_matcher.h>
#include <torch/script.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform {

// A rewriting pass run over every method of a loaded module and of its submodules, as the fusions
// of operators run theirs when a module loads. A method the pass fails on runs as it was: the
// passes replace whole nodes or none.
class GraphRewrite {
public:
    using Pass = std::function<void(std::shared_ptr<torch::jit::Graph>&)>;

    // Runs `pass` over each method's graph; returns how many nodes of `kinds` (such as
    // "rarivoredu::conv2d_relu") the graphs hold afterwards.
    static int apply(torch::jit::Module& module, const Pass& pass, std::initializer_list<const char*> kinds);

    // A rewriter's filter for patterns that add a value named %residual (a layer's output summed
    // into a residual signal): the match's residual is a tensor, aten::add's other overload adds a
    // number. Patterns without one match as they are.
    static bool addsATensor(const torch::jit::Match& match,
                            const std::unordered_map<std::string, torch::jit::Value*>& patternValues);
    // Whether an aten::add's alpha is 1, so that a fused sum is the plain addition.
    static bool isOne(const at::Scalar& alpha);
};

}  // namespace platform
