#pragma once

#include <torch/script.h>

#include <functional>
#include <initializer_list>
#include <memory>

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
};

}  // namespace platform
