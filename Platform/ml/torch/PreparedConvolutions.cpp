#include "Platform/ml/torch/PreparedConvolutions.h"

#include <ATen/ops/mkldnn_convolution_compositeexplicitautograd_dispatch.h>
#include <torch/library.h>
#include <torch/version.h>

#include <mutex>

#include "Platform/ml/torch/ConvolutionWeightRegistry.h"
#include "Platform/ml/torch/EnvironmentSwitch.h"

namespace platform {
namespace {

// Kept for the life of the process: a registration ends with its library object. libtorch's
// kernel serves every backend (CompositeExplicitAutograd); this one, for CPU, comes first there
// and calls it for what it does not serve.
torch::Library* registration = nullptr;

#if TORCH_VERSION_MAJOR >= 2
// libtorch 2 declares the sizes as symbolic integers; on CPU they are plain ones.
at::Tensor mkldnnConvolution(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                             c10::SymIntArrayRef padding, c10::SymIntArrayRef stride, c10::SymIntArrayRef dilation,
                             c10::SymInt groups) {
    return PreparedConvolutions::convolve(input, weight, bias, C10_AS_INTARRAYREF_SLOW(padding),
                                          C10_AS_INTARRAYREF_SLOW(stride), C10_AS_INTARRAYREF_SLOW(dilation),
                                          groups.expect_int());
}
#else
at::Tensor mkldnnConvolution(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
                             at::IntArrayRef padding, at::IntArrayRef stride, at::IntArrayRef dilation, int64_t groups) {
    return PreparedConvolutions::convolve(input, weight, bias, padding, stride, dilation, groups);
}
#endif

}  // namespace

void PreparedConvolutions::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        registration = new torch::Library(torch::Library::IMPL, "aten", c10::DispatchKey::CPU, __FILE__, __LINE__);
        registration->impl("mkldnn_convolution", TORCH_FN(mkldnnConvolution));
    });
}

bool PreparedConvolutions::enabled() noexcept { return switchedOn("RARIVOREDU_PACK_CONVOLUTIONS"); }

at::Tensor PreparedConvolutions::convolve(const at::Tensor& input, const at::Tensor& weight,
                                          const c10::optional<at::Tensor>& bias, at::IntArrayRef padding,
                                          at::IntArrayRef stride, at::IntArrayRef dilation, int64_t groups) {
    if (groups == 1 && input.layout() == at::kStrided && weight.layout() == at::kStrided) {
        if (const auto packed = ConvolutionWeightRegistry::shared().find(weight)) {
            at::Tensor output = packed->convolve(input, weight, bias, padding, stride, dilation);
            if (output.defined()) return output;
        }
    }
    return at::compositeexplicitautograd::mkldnn_convolution(input, weight, bias, padding, stride, dilation, groups);
}

}  // namespace platform
