#include "Platform/ml/torch/NativeLstm.h"

#include <ATen/Context.h>
#include <ATen/Parallel.h>
#include <ATen/ops/cat.h>
#include <ATen/ops/lstm_native.h>
#include <torch/library.h>
#include <torch/version.h>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "Platform/ml/torch/LstmRecurrence.h"

namespace platform {
namespace {

// Kept for the life of the process: a registration ends with its library object.
torch::Library* registrations[2] = {};

// oneDNN stays off while any of libtorch's LSTM calls runs, and is put back as it was when the last
// one ends.
// The switch is the process's: while it is off, other threads' convolutions run on libtorch's
// own kernels (bf16 ones on a scalar loop). libtorch 1 never runs its LSTM on oneDNN, so there
// nothing is switched.
class OneDnnOff {
public:
#if TORCH_VERSION_MAJOR < 2
    OneDnnOff() = default;
#else
    static inline std::mutex mutex;
    static inline int runningCalls = 0;
    static inline bool enabledBefore = false;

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
#endif
    OneDnnOff(const OneDnnOff&) = delete;
    OneDnnOff& operator=(const OneDnnOff&) = delete;
};

using LstmResult = std::tuple<at::Tensor, at::Tensor, at::Tensor>;

// One direction of one layer on libtorch's native LSTM; the reverse one reads the sequence from its
// end and writes its outputs in the sequence's order, as a bidirectional layer does.
LstmResult direction(const at::Tensor& input, const at::Tensor& h, const at::Tensor& c, at::TensorList params,
                     bool hasBiases, bool reverse, bool batchFirst) {
    [[maybe_unused]] const OneDnnOff off;
    const int64_t time = batchFirst ? 1 : 0;
    LstmResult out = at::native::lstm(reverse ? input.flip({time}) : input, {h, c}, params, hasBiases, 1, 0.0, false,
                                      false, batchFirst);
    if (reverse) std::get<0>(out) = std::get<0>(out).flip({time});
    return out;
}

// The forward direction of a layer, run as a task of libtorch's inter-op pool beside the reverse
// one. Whichever thread claims it first runs it: where the pool has not started it by the time the
// reverse direction is done, the calling thread does, so a busy pool costs no more than running
// the two in turn, and a caller on the pool's own threads never waits for them.
struct AheadDirection {
    std::function<LstmResult()> work;
    std::atomic<bool> claimed{false};
    std::promise<void> done;
    LstmResult result;
    std::exception_ptr error;

    void run() {
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        done.set_value();
    }
};

// A bidirectional LSTM in inference, layer by layer, each layer's two directions side by side:
// each is a recurrence of many small steps that no pool parallelises. Each direction computes
// what the bidirectional layer computes for it. Where LstmRecurrence serves both, both
// directions' input products are made first, on the calling thread's pool, so that the
// recurrences run no parallel loops: on the inter-op pool's thread one would start a second team
// of OpenMP threads, which spin beside the first.
LstmResult sideBySide(const at::Tensor& input, at::TensorList hx, at::TensorList params, bool hasBiases,
                      int64_t layers, bool batchFirst) {
    const std::size_t perDirection = params.size() / static_cast<std::size_t>(2 * layers);
    at::Tensor x = input;
    std::vector<at::Tensor> hs, cs;
    for (int64_t layer = 0; layer < layers; ++layer) {
        const std::vector<at::Tensor> forward =
            params.slice(static_cast<std::size_t>(2 * layer) * perDirection, perDirection).vec();
        const std::vector<at::Tensor> backward =
            params.slice(static_cast<std::size_t>(2 * layer + 1) * perDirection, perDirection).vec();
        const at::Tensor hf = hx[0].narrow(0, 2 * layer, 1), cf = hx[1].narrow(0, 2 * layer, 1);
        const at::Tensor hb = hx[0].narrow(0, 2 * layer + 1, 1), cb = hx[1].narrow(0, 2 * layer + 1, 1);
        auto ahead = std::make_shared<AheadDirection>();
        std::function<LstmResult()> back;
        if (LstmRecurrence::serves(x, hf, cf, forward, hasBiases, batchFirst) &&
            LstmRecurrence::serves(x, hb, cb, backward, hasBiases, batchFirst)) {
            const at::Tensor projectedAhead = LstmRecurrence::project(x, forward, hasBiases);
            const at::Tensor projectedBack = LstmRecurrence::project(x, backward, hasBiases);
            ahead->work = [=] { return LstmRecurrence::recur(projectedAhead, hf, cf, forward, false, batchFirst); };
            back = [=] { return LstmRecurrence::recur(projectedBack, hb, cb, backward, true, batchFirst); };
        } else {
            ahead->work = [=] { return direction(x, hf, cf, forward, hasBiases, false, batchFirst); };
            back = [=] { return direction(x, hb, cb, backward, hasBiases, true, batchFirst); };
        }
        std::future<void> aheadDone = ahead->done.get_future();
        at::launch([ahead] {
            if (!ahead->claimed.exchange(true)) ahead->run();
        });
        const LstmResult backResult = back();
        if (!ahead->claimed.exchange(true)) ahead->run();
        aheadDone.wait();
        if (ahead->error) std::rethrow_exception(ahead->error);
        x = at::cat({std::get<0>(ahead->result), std::get<0>(backResult)}, -1);
        hs.insert(hs.end(), {std::get<1>(ahead->result), std::get<1>(backResult)});
        cs.insert(cs.end(), {std::get<2>(ahead->result), std::get<2>(backResult)});
    }
    return {x, at::cat(hs, 0), at::cat(cs, 0)};
}

LstmResult lstm(const at::Tensor& input, at::TensorList hx, at::TensorList params, bool hasBiases, int64_t layers,
                double dropout, bool train, bool bidirectional, bool batchFirst) {
    const bool split = bidirectional && !train && layers > 0 && hx.size() == 2 &&
                       params.size() % static_cast<std::size_t>(2 * layers) == 0 && hx[0].dim() == 3 &&
                       hx[0].size(0) == 2 * layers && hx[1].dim() == 3 && hx[1].size(0) == 2 * layers;
    if (split) return sideBySide(input, hx, params, hasBiases, layers, batchFirst);
    if (!bidirectional && !train && layers == 1 && hx.size() == 2 &&
        LstmRecurrence::serves(input, hx[0], hx[1], params, hasBiases, batchFirst)) {
        return LstmRecurrence::run(input, hx[0], hx[1], params, hasBiases, false, batchFirst);
    }
    [[maybe_unused]] const OneDnnOff off;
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
