#pragma once

#include <torch/script.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Platform/ml/torch/ModuleFile.h"

namespace platform {

// The tensors of a loaded module as pages of the archive file it was loaded from. Loading copies
// every tensor out of the archive into private memory; the archive's writer stores tensor records
// uncompressed and aligned to 64 bytes, so each record's bytes can serve as the tensor's memory
// where the file is mapped. Idle weights are then file pages, which the kernel shares between
// processes and drops under pressure, reading them again when they are next used.
//
// Each storage the module reaches (its attributes and their lists, tuples, dictionaries and
// objects, the submodules' too) of at least `smallestMapped` bytes is compared with the records of
// the archive that start with the same bytes; where one holds exactly the storage's bytes, the
// storage's memory becomes that record in a private writable mapping of the file and its copy is
// freed. A storage that matches no record keeps its copy. The mapping is private: a tensor written
// in place copies the page it writes, and neither the file nor another storage sees it. A file
// replaced (renamed over) later leaves the mapped pages as they were; a file truncated or
// rewritten in place would not, which is why the runtime's writers write a new file and rename it
// into place. Tensors held inside custom classes (packed int8 weights) are not reached.
class MappedModuleWeights {
public:
    static constexpr std::size_t smallestMapped = 64;

    struct Summary {
        std::size_t mappedStorages = 0;
        std::size_t mappedBytes = 0;
        std::size_t keptStorages = 0;  // reached, large enough, and matching no record
        std::size_t keptBytes = 0;
        // The file as it was mapped; nothing where it was not.
        std::optional<ModuleFile::Identity> file;
    };

    // Whether loading maps weights: RARIVOREDU_MAP_WEIGHTS set to 0 or off keeps the copies (to
    // compare the two); read when a model loads.
    static bool enabled() noexcept;
    // Maps what matches; a file that cannot be mapped or read as an archive maps nothing.
    static Summary mapFrom(const std::filesystem::path& archive, const torch::jit::Module& module);
    // Whether the storage's memory is a record of a mapped archive.
    static bool mapped(const c10::Storage& storage);
    // Where a storage's memory lies in the archive `file`; nothing for a storage that is not
    // mapped from that file.
    static std::optional<std::uint64_t> fileOffset(const c10::Storage& storage, const ModuleFile::Identity& file);
};

}  // namespace platform
