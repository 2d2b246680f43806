#include "Platform/ml/torch/BatchedMatrixProducts.h"

#include <ATen/ops/bmm_cpu_dispatch.h>
#include <c10/util/Exception.h>
#include <torch/library.h>
#include <torch/version.h>

#include <dnnl.hpp>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "Platform/ml/torch/OneDnnEngine.h"

namespace platform {
namespace {

using Dims = dnnl::memory::dims;
using DataType = dnnl::memory::data_type;

bool (*blasWider)() = nullptr;
// Kept for the life of the process: a registration ends with its library object.
torch::Library* registration = nullptr;

// Below this many multiply-adds libtorch's loop is done before a oneDNN kernel is set up.
constexpr std::int64_t smallestProduct = std::int64_t{1} << 15;

bool oneDnnServes(const at::Tensor& self, const at::Tensor& other) {
    if (self.scalar_type() != at::kFloat || other.scalar_type() != at::kFloat) return false;
    if (self.dim() != 3 || other.dim() != 3) return false;
    // Mismatched shapes go to libtorch's kernel for its error.
    if (self.size(0) != other.size(0) || self.size(2) != other.size(1)) return false;
    const std::int64_t multiplyAdds = self.numel() * other.size(2);
    if (multiplyAdds < smallestProduct) return false;
    // Broadcast operands (a stride of 0) are left to libtorch.
    for (const at::Tensor* t : {&self, &other}) {
        for (const std::int64_t stride : t->strides()) {
            if (stride < 1) return false;
        }
    }
    return true;
}

// Scratch memory comes from the caller (libtorch's allocator), as for the int8 layers.
dnnl::matmul::primitive_desc describe(const dnnl::memory::desc& self, const dnnl::memory::desc& other,
                                      const dnnl::memory::desc& result) {
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
#if DNNL_VERSION_MAJOR >= 3
    return dnnl::matmul::primitive_desc(oneDnnCpuEngine(), self, other, result, attributes);
#else
    return dnnl::matmul::primitive_desc(dnnl::matmul::desc(self, other, result), attributes, oneDnnCpuEngine());
#endif
}

dnnl::memory::desc described(const at::Tensor& t) {
    return dnnl::memory::desc(Dims(t.sizes().begin(), t.sizes().end()), DataType::f32,
                              Dims(t.strides().begin(), t.strides().end()));
}

at::Tensor bmm(const at::Tensor& self, const at::Tensor& other) {
    if (blasWider != nullptr && blasWider()) return at::cpu::bmm(self, other);
    return BatchedMatrixProducts::multiply(self, other);
}

// Replacing libtorch's kernel is the point; its warning that a kernel is replaced is not shown.
class NoWarnings final : public c10::WarningHandler {
public:
#if TORCH_VERSION_MAJOR >= 2
    void process(const c10::Warning&) override {}
#else
    void process(const c10::SourceLocation&, const std::string&, const bool) override {}
#endif
};
#if TORCH_VERSION_MAJOR >= 2
using WarningHandlerGuard = c10::WarningUtils::WarningHandlerGuard;
#else
using WarningHandlerGuard = c10::Warning::WarningHandlerGuard;
#endif

// Runs self × other into result on oneDNN where one of its blocked kernels ("brg") takes the
// operands as they are laid out. Only those beat libtorch's loop: its older GEMM kernel, which it
// takes for small products (a synthesiser's 12 × 55 × 64 × 55 ran at a tenth of the BLAS library's
// speed), and its reference kernels (strides its own kernels do not take) are slower.
bool run(const at::Tensor& self, const at::Tensor& other, at::Tensor& result) {
    const auto description = describe(described(self), described(other), described(result));
    if (std::strncmp(description.impl_info_str(), "brg", 3) != 0) return false;
    const dnnl::matmul primitive(description);
    const auto& engine = oneDnnCpuEngine();
    const at::Tensor scratch =
        at::empty({static_cast<std::int64_t>(description.scratchpad_desc().get_size())}, self.options().dtype(at::kByte));
    thread_local dnnl::stream stream(engine);
    primitive.execute(stream, {{DNNL_ARG_SRC, dnnl::memory(description.src_desc(), engine, self.data_ptr())},
                               {DNNL_ARG_WEIGHTS, dnnl::memory(description.weights_desc(), engine, other.data_ptr())},
                               {DNNL_ARG_DST, dnnl::memory(description.dst_desc(), engine, result.data_ptr())},
                               {DNNL_ARG_SCRATCHPAD, dnnl::memory(description.scratchpad_desc(), engine, scratch.data_ptr())}});
    stream.wait();
    return true;
}

// The matrices of `t` each stored on their own, one after another, in the orientation they have:
// rows contiguous, or columns where the matrix is read transposed. `t` itself where it is so.
at::Tensor denselyStored(const at::Tensor& t) {
    const bool columns = t.stride(1) == 1 && t.size(1) > 1 && t.stride(2) != 1;
    if (!columns) return t.contiguous();
    const at::Tensor transposed = t.transpose(1, 2);
    return transposed.is_contiguous() ? t : transposed.contiguous().transpose(1, 2);
}

}  // namespace

void BatchedMatrixProducts::install(bool (*blasIsWider)()) {
    static std::once_flag once;
    std::call_once(once, [blasIsWider] {
        blasWider = blasIsWider;
        NoWarnings quiet;
        WarningHandlerGuard guard(&quiet);
        registration = new torch::Library(torch::Library::IMPL, "aten", c10::DispatchKey::CPU, __FILE__, __LINE__);
        registration->impl("bmm", TORCH_FN(bmm));
    });
}

at::Tensor BatchedMatrixProducts::multiply(const at::Tensor& self, const at::Tensor& other) {
    if (!oneDnnServes(self, other)) return at::cpu::bmm(self, other);
    at::Tensor result = at::empty({self.size(0), self.size(1), other.size(2)}, self.options());
    const auto served = [&result](const at::Tensor& a, const at::Tensor& b) {
        try {
            return run(a, b, result);
        } catch (const dnnl::error&) {
            return false;
        }
    };
    if (served(self, other)) return result;
    // Heads read in place from the rows of a wider product (an attention's keys and values)
    // interleave their matrices, which oneDNN's blocked kernels do not take; libtorch's loop then
    // ran each matrix on one core through the BLAS library at a sixth of the speed. A copy of
    // each matrix on its own costs a small part of the product.
    const at::Tensor denseSelf = denselyStored(self), denseOther = denselyStored(other);
    const bool copied = !denseSelf.is_same(self) || !denseOther.is_same(other);
    if (copied && served(denseSelf, denseOther)) return result;
    return at::cpu::bmm(self, other);
}

}  // namespace platform
