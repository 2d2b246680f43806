#include "Platform/ml/torch/NativeLstm.h"

#include <ATen/Context.h>
#include <ATen/ops/lstm_native.h>
#include <torch/library.h>

#include <mutex>
#include <tuple>

namespace platform {
namespace {

std::mutex mutex;
int runningCalls = 0;
bool enabledBefore = false;
// Kept for the life of the process: a registration ends with its library object.
torch::Library* registrations[2] = {};

// oneDNN stays off while any LSTM call runs, and is put back as it was when the last one ends.
class OneDnnOff {
public:
    OneDnnOff() {
        std::lock_guard lock(mutex);
        if (runningCalls++ == 0) {
            enabledBefore = at::globalContext().userEnabledMkldnn();
            at::globalContext().setUserEnabledMkldnn(false);
        }
    }
    ~OneDnnOff() {
        std::lock_guard lock(mutex);
        if (--runningCalls == 0) at::globalContext().setUserEnabledMkldnn(enabledBefore);
    }
    OneDnnOff(const OneDnnOff&) = delete;
    OneDnnOff& operator=(const OneDnnOff&) = delete;
};

std::tuple<at::Tensor, at::Tensor, at::Tensor> lstm(const at::Tensor& input, at::TensorList hx, at::TensorList params,
                                                    bool hasBiases, int64_t layers, double dropout, bool train,
                                                    bool bidirectional, bool batchFirst) {
    OneDnnOff off;
    return at::native::lstm(input, hx, params, hasBiases, layers, dropout, train, bidirectional, batchFirst);
}

}  // namespace

void NativeLstm::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // aten::lstm has no CPU kernel of its own (it is composed of other operators), so these
        // take its CPU calls, with and without autograd, and replace nothing.
        const c10::DispatchKey keys[] = {c10::DispatchKey::CPU, c10::DispatchKey::AutogradCPU};
        for (int i = 0; i < 2; ++i) {
            registrations[i] = new torch::Library(torch::Library::IMPL, "aten", keys[i], __FILE__, __LINE__);
            registrations[i]->impl("lstm.input", TORCH_FN(lstm));
        }
    });
}

}  // namespace platform
