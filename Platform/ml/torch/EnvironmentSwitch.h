#pragma once

#include <cstdlib>
#include <cstring>

namespace platform {

// Whether the environment variable `name` leaves what it switches on: unset, or set to anything
// but 0 or off. The runtime's switches for comparing one way of running with another read so.
inline bool switchedOn(const char* name) noexcept {
    const char* value = std::getenv(name);
    return value == nullptr || (std::strcmp(value, "0") != 0 && std::strcmp(value, "off") != 0);
}

}  // namespace platform
