#pragma once

#include <dnnl.hpp>

#include <cstdint>
#include <string>

namespace platform {

// What decides the bytes of weights packed for oneDNN's kernels, for packed copies kept in files
// (PackedWeightFile) to be told apart.
class OneDnnLayout {
public:
    OneDnnLayout() = delete;

    // Equal for two descriptions of one layout: its dimensions, type, strides, blocks and size.
    static std::uint64_t signature(const dnnl::memory::desc& layout);
    // The library's version and the processor's instructions it runs, which choose the layouts.
    static std::string runtime();
};

}  // namespace platform
