#pragma once

#include <torch/script.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/ml/torch/ModuleFile.h"

namespace platform {

// Packed copies of a model file's weights, kept in a file of the user's cache and mapped from it.
// Packed in memory, the weights of a float32 encoder are 2.4 GB of the process's own memory; as
// pages of this file they are memory the kernel shares between processes and drops under
// pressure, reading it again when it is next used, and they are packed once per model file
// instead of at every load.
//
// A file serves one model file (its path, and the identity it had when its weights were mapped)
// and one runtime (the packing library's version and the processor's instructions, which decide
// the layout); a file of another is stale and serves nothing. Each layer's entry names the weights
// it was packed from, its shape, a signature of its layout, its size and a checksum of its bytes,
// checked as the file opens: a layer whose bytes do not match is not served (it is
// packed again), and a file whose table is damaged serves nothing. Files are written whole under
// another name and renamed into place, never rewritten where they lie.
class PackedWeightFile {
public:
    struct Layer {
        // The weights it was packed from: where they lie in the model file, or, for weights that
        // are not its pages, the checksum of the packed bytes.
        std::uint64_t source = 0;
        std::int64_t outputs = 0;
        std::int64_t inputs = 0;
        std::uint64_t layout = 0;  // a signature of the packed layout
        std::uint64_t bytes = 0;
        bool operator==(const Layer&) const = default;
    };

    // The folder of these files: RARIVOREDU_PACKED_WEIGHTS where it is an absolute path, none
    // where it is 0 or off, else rarivoredu/packed-weights in $XDG_CACHE_HOME or ~/.cache.
    static std::optional<std::filesystem::path> directory();
    // The file in `directory` for the model file at `module` and one `kind` of its weights
    // ("float", "int8"): each kind has a file of its own.
    static std::filesystem::path pathFor(const std::filesystem::path& directory, const std::filesystem::path& module,
                                         std::string_view kind);
    // The checksum the files keep of each layer's bytes.
    static std::uint64_t checksum(const void* data, std::size_t bytes);

    PackedWeightFile() = default;  // serves nothing

    // The file at `path`, mapped, where it serves `module` packed by `runtime`; a file missing,
    // stale or damaged serves nothing.
    static PackedWeightFile open(const std::filesystem::path& path, const ModuleFile& module, std::string_view runtime);

    // Writes `layers` into a new file put in place at `path`, replacing what was there; `pack` is
    // given each layer's index and Layer::bytes of memory, packs the layer into it and returns
    // whether it did. False, with nothing left behind, where any of it fails. Then removes the
    // folder's files whose model file is gone or has changed.
    static bool write(const std::filesystem::path& path, const ModuleFile& module, std::string_view runtime,
                      const std::vector<Layer>& layers, const std::function<bool(std::size_t, void*)>& pack);

    // The file at `path` as `open` gives it, written first (as `write` writes it) where it does
    // not serve every one of `layers`. Serves nothing where it can neither be read nor written.
    static PackedWeightFile openOrWrite(const std::filesystem::path& path, const ModuleFile& module,
                                        std::string_view runtime, const std::vector<Layer>& layers,
                                        const std::function<bool(std::size_t, void*)>& pack);

    // The bytes of `layer`, as a tensor of bytes whose memory is the file's pages (read only; it
    // keeps the mapping); undefined where the file does not serve it.
    at::Tensor find(const Layer& layer) const;
    // The layers it serves.
    std::size_t layers() const { return layers_.size(); }

private:
    struct Mapping;
    struct Served {
        Layer layer;
        std::uint64_t offset;  // of its bytes in the file
    };

    std::shared_ptr<const Mapping> mapping_;
    std::vector<Served> layers_;
};

}  // namespace platform
