#pragma once

#include <dnnl.hpp>

namespace platform {

// The one CPU engine every oneDNN primitive of this runtime is made for.
inline const dnnl::engine& oneDnnCpuEngine() {
    static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

}  // namespace platform
