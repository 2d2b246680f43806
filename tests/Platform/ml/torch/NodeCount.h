#pragma once

#include <torch/script.h>

#include <string>

namespace testsupport {

// How many nodes of `kind` (such as "aten::conv1d") the top block of a module's method holds.
inline int countKind(const torch::jit::Module& module, const char* kind, const char* method = "forward") {
    int count = 0;
    for (const torch::jit::Node* node : module.get_method(method).graph()->nodes()) {
        if (std::string(node->kind().toQualString()) == kind) ++count;
    }
    return count;
}

}  // namespace testsupport
