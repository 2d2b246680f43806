/*
 * Builds a file Identity from stat results, for an open descriptor or for a path. Both go through
 * one helper so that the two agree field for field.
 */
#include "Platform/ml/torch/ModuleFile.h"

#include <sys/stat.h>

namespace platform {
namespace {

std::optional<ModuleFile::Identity> identityOf(const struct stat& status) {
    // Only a regular file gets an identity; a directory, pipe or device yields nothing.
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    // The modification time is folded into one count of nanoseconds, so 3 seconds and 250
    // nanoseconds become 3'000'000'250.
    return ModuleFile::Identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                                static_cast<std::uint64_t>(status.st_size),
                                static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                    status.st_mtim.tv_nsec};
}

}  // namespace

std::optional<ModuleFile::Identity> ModuleFile::Identity::ofDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return identityOf(status);
}

std::optional<ModuleFile::Identity> ModuleFile::Identity::ofPath(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityOf(status);
}

}  // namespace platform
