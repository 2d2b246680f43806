#pragma once

namespace platform {

// libtorch 2 runs torch.lstm on oneDNN wherever oneDNN is enabled, and Debian 13's (2.6 on oneDNN
// 3.7) computes wrong outputs there from the first step on (0.4 off the cell's equations on an
// AVX-512 machine), which changed the synthesiser's durations. Switching oneDNN off for the whole
// process mends that but costs every convolution its oneDNN kernels (the int8 recogniser's
// encoder ran 1.8 times slower). NativeLstm instead takes aten::lstm's CPU calls and runs
// libtorch's native implementation with oneDNN switched off for the length of the call only; the
// other operators keep oneDNN, and an operator that starts on another thread meanwhile runs on
// libtorch's native kernels, which compute the same thing. libtorch 1 never ran its LSTM on
// oneDNN, so there the call changes nothing. One-layer directions with small recurrent weights run
// on LstmRecurrence instead, with oneDNN left on (their only library call is a linear product). A
// bidirectional LSTM in inference runs each layer's two directions side by side, the forward one
// as a task of libtorch's inter-op pool (where the pool has not started it by the time the reverse
// one is done, the calling thread runs it): each is a recurrence of many small steps that no pool
// parallelises, and each computes what the bidirectional layer computes for it.
class NativeLstm {
public:
    // Registers the kernel; later calls do nothing. Before the first model runs.
    static void install();
};

}  // namespace platform
