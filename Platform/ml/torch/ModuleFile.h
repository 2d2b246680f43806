#pragma once

#include <c10/core/Storage.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The model file a module's weights were mapped from (MappedModuleWeights), for copies made from
// those weights to be kept beside it (PackedWeightFile).
struct ModuleFile {
    // Which file, and which version of it: a file written again, or another renamed over the
    // name, differs in its inode or its modification time.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;

        // Nothing where the file cannot be examined.
        static std::optional<Identity> ofDescriptor(int fd);
        static std::optional<Identity> ofPath(const std::filesystem::path& path);
    };

    std::filesystem::path path;
    Identity identity;  // of the file as it was mapped
    // Where a storage's bytes lie in the file of this identity; nothing for a storage that is not
    // its pages.
    std::optional<std::uint64_t> (*offsetOf)(const c10::Storage& storage, const Identity& file) = nullptr;
};

}  // namespace platform
