#pragma once

#include <fstream>

namespace benchsupport {

// The one-minute load average (0 where /proc/loadavg cannot be read), which benchmarks report
// beside their times.
inline double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

}  // namespace benchsupport
