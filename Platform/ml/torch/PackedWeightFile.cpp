/*
 * Keeps packed layer bytes in a cache file and maps them back read only. `write` packs each layer
 * through a single scratch buffer into a temporary file, with layers on page boundaries and the
 * header written last. The header holds the prefix, the entry table, the runtime and model path
 * names, and a checksum over all of them. The temporary file is then renamed into place, and stale
 * files in the folder are swept. `open` maps the file, checks the header against the model's
 * identity and the runtime, and verifies each layer's checksum on several threads. `find` hands
 * out byte tensors over the mapping, each holding a shared reference to it, so the pages stay
 * mapped while any tensor lives.
 */
#include "Platform/ml/torch/PackedWeightFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'R', 'V', 'P', 'A', 'C', 'K', 'E', 'D'};
// `open` refuses a file of another version, while `writtenFor` does not look at it, so
// `removeStale` judges files of every version by their model file alone.
constexpr std::uint32_t kVersion = 1;
constexpr const char* kSuffix = ".packed";
// Layers start on page boundaries, so that each maps on its own pages.
constexpr std::uint64_t kDataAlignment = 4096;
// Bounds on a table read from a file, so that a damaged one is refused before it is walked.
constexpr std::uint32_t kMostLayers = 1u << 20;
// `write` refuses longer names, and `open` and `writtenFor` refuse headers claiming longer ones.
// Every file written is therefore one they will read.
constexpr std::uint32_t kLongestText = 1u << 16;
// The threads that check a file's layers as it opens.
constexpr std::size_t kCheckingThreads = 8;
// A file being written that is older than this was left by a process that ended mid-write.
constexpr auto kAbandoned = std::chrono::hours(1);

// The fixed start of every file. The four identity fields record the model file as it was when
// written, and the two byte counts give the lengths of the names that follow the entry table.
struct Prefix {
    char magic[8];
    std::uint32_t version;
    std::uint32_t layerCount;
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::int64_t modifiedNanoseconds;
    std::uint32_t runtimeBytes;
    std::uint32_t pathBytes;
};

// One entry per layer: its offset from the start of the file, a multiple of kDataAlignment, and
// the checksum of its Layer::bytes bytes.
struct Entry {
    PackedWeightFile::Layer layer;
    std::uint64_t offset;
    std::uint64_t checksum;
};

// Both are written as they lie in memory; neither has padding whose bytes would be undefined.
static_assert(sizeof(Prefix) == 56 && sizeof(Entry) == 56);

// The header: the prefix, the entries, the runtime's and the model file's names, and a checksum
// of all of it.
std::uint64_t headerBytes(std::uint64_t layers, std::uint64_t runtimeBytes, std::uint64_t pathBytes) {
    // With 2 layers, a runtime name of 10 bytes and a path of 20, the header is 56 + 112 + 10 + 20
    // + 8 = 206 bytes.
    return sizeof(Prefix) + layers * sizeof(Entry) + runtimeBytes + pathBytes + sizeof(std::uint64_t);
}

// Rounds up to the next multiple of 4096: 206 gives 4096, 4096 stays 4096, and 0 stays 0.
std::uint64_t alignedUp(std::uint64_t value) { return (value + kDataAlignment - 1) / kDataAlignment * kDataAlignment; }

// pwrite does not move the file position, so the offset is advanced by hand across short writes.
// EINTR is retried, and a write of zero bytes fails rather than looping forever.
bool writeAll(int fd, const void* data, std::size_t bytes, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        p += written;
        bytes -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// A read of zero bytes means end of file, so a file shorter than asked for fails here instead of
// looping.
bool readAll(int fd, void* data, std::size_t bytes, std::uint64_t offset) {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, p, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        bytes -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The model file a file of the folder was written for, where its header can be read.
std::optional<std::pair<fs::path, ModuleFile::Identity>> writtenFor(const fs::path& file) {
    // Only the prefix and the path are read. Neither the version nor any checksum is checked,
    // which is enough to learn which model file a file names.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::pair<fs::path, ModuleFile::Identity>> found;
    Prefix prefix{};
    if (readAll(fd, &prefix, sizeof prefix, 0) && std::memcmp(prefix.magic, kMagic, sizeof kMagic) == 0 &&
        prefix.layerCount <= kMostLayers && prefix.runtimeBytes <= kLongestText && prefix.pathBytes <= kLongestText) {
        std::string path(prefix.pathBytes, '\0');
        // The path lies after the prefix, the entry table and the runtime name.
        const std::uint64_t at = sizeof prefix + std::uint64_t{prefix.layerCount} * sizeof(Entry) + prefix.runtimeBytes;
        if (readAll(fd, path.data(), path.size(), at)) {
            found.emplace(fs::path(path), ModuleFile::Identity{prefix.device, prefix.inode, prefix.size,
                                                               prefix.modifiedNanoseconds});
        }
    }
    ::close(fd);
    return found;
}

// Removes the folder's files whose model file is gone or has changed, and files left half
// written; a file that cannot be read as one of these is left alone.
void removeStale(const fs::path& folder, const fs::path& keep) {
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    // An error from opening or advancing the iterator ends the walk. Errors from single files are
    // cleared below, so that one bad file does not stop the sweep.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        if (file == keep || !it->is_regular_file(error)) continue;
        const std::string name = file.filename().string();
        // Temporaries of other writers are removed only once older than kAbandoned, so a write
        // still running in another process keeps its file.
        if (name.ends_with(".tmp")) {
            const auto modified = fs::last_write_time(file, error);
            if (!error && now - modified > kAbandoned) fs::remove(file, error);
        } else if (name.ends_with(kSuffix)) {
            const auto source = writtenFor(file);
            // The model file's present identity is compared with the one recorded; a file whose
            // identities differ is removed.
            if (source && ModuleFile::Identity::ofPath(source->first) != source->second) fs::remove(file, error);
        }
        error.clear();
    }
}

}  // namespace

// Owns one mmap and unmaps it once, when the last shared owner is gone. Copying is deleted so that
// no second owner unmaps it again.
struct PackedWeightFile::Mapping {
    const char* base;
    std::size_t size;
    Mapping(const char* b, std::size_t s) : base(b), size(s) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { ::munmap(const_cast<char*>(base), size); }
};

std::optional<fs::path> PackedWeightFile::directory() {
    const auto absolute = [](const char* name) -> std::optional<fs::path> {
        const char* value = std::getenv(name);
        // Unset, empty or relative values count as absent. A relative RARIVOREDU_PACKED_WEIGHTS
        // other than 0 or off falls through to the cache folders.
        if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
        return fs::path(value);
    };
    if (const char* chosen = std::getenv("RARIVOREDU_PACKED_WEIGHTS"); chosen != nullptr) {
        if (std::strcmp(chosen, "0") == 0 || std::strcmp(chosen, "off") == 0) return std::nullopt;
        if (auto folder = absolute("RARIVOREDU_PACKED_WEIGHTS")) return folder;
    }
    if (auto cache = absolute("XDG_CACHE_HOME")) return *cache / "rarivoredu" / "packed-weights";
    if (auto home = absolute("HOME")) return *home / ".cache" / "rarivoredu" / "packed-weights";
    return std::nullopt;
}

fs::path PackedWeightFile::pathFor(const fs::path& directory, const fs::path& module, std::string_view kind) {
    char name[17];
    const std::string text = module.string();
    // The name is the checksum of the model path as 16 hex digits, then the kind and the suffix.
    // Two paths with equal checksums share a name, and `open` then refuses the file written for
    // the other path, because it compares the stored path.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(checksum(text.data(), text.size())));
    return directory / (std::string(name) + "-" + std::string(kind) + kSuffix);
}

// 64 bits, read 32 bytes a step in four independent lanes: at memory speed.
std::uint64_t PackedWeightFile::checksum(const void* data, std::size_t bytes) {
    constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ull;
    constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t lanes[4] = {prime1, prime2, ~prime1, ~prime2};
    const std::size_t total = bytes;
    for (; bytes >= 32; p += 32, bytes -= 32) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t word;
            std::memcpy(&word, p + 8 * i, 8);
            // Words are read with memcpy, so p may be unaligned, and in the host's byte order, so
            // a file checks only on hosts of the same order. For 70 bytes, two 32-byte steps run
            // and the last 6 bytes fold in one at a time below.
            lanes[i] = std::rotl(lanes[i] + word * prime2, 31) * prime1;
        }
    }
    std::uint64_t h =
        std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    for (; bytes > 0; ++p, --bytes) h = (h ^ *p) * prime1;
    // Folding in the length tells apart inputs whose lanes and tail would otherwise end equal.
    h ^= total;
    h ^= h >> 33;
    h *= prime2;
    return h ^ (h >> 29);
}

PackedWeightFile PackedWeightFile::open(const fs::path& path, const ModuleFile& module, std::string_view runtime) {
    PackedWeightFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file;
    const auto identity = ModuleFile::Identity::ofDescriptor(fd);
    void* base = MAP_FAILED;
    if (identity && identity->size >= sizeof(Prefix)) {
        // The whole file is mapped, so later reads past the prefix need only the bounds checks
        // below.
        base = ::mmap(nullptr, identity->size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (base == MAP_FAILED) return file;
    const auto mapping = std::make_shared<const Mapping>(static_cast<const char*>(base), identity->size);

    Prefix prefix;
    std::memcpy(&prefix, mapping->base, sizeof prefix);
    const std::string modulePath = module.path.string();
    // The name lengths must equal the expected ones exactly before the header size is computed
    // from them.
    if (std::memcmp(prefix.magic, kMagic, sizeof kMagic) != 0 || prefix.version != kVersion ||
        prefix.layerCount > kMostLayers || prefix.runtimeBytes != runtime.size() ||
        prefix.pathBytes != modulePath.size() ||
        ModuleFile::Identity{prefix.device, prefix.inode, prefix.size, prefix.modifiedNanoseconds} != module.identity) {
        return file;
    }
    const std::uint64_t header = headerBytes(prefix.layerCount, prefix.runtimeBytes, prefix.pathBytes);
    // This bound keeps the names, the table and the header checksum inside the mapping.
    if (header > mapping->size) return file;
    const char* names = mapping->base + sizeof prefix + std::uint64_t{prefix.layerCount} * sizeof(Entry);
    std::uint64_t written;
    // The header checksum is its last 8 bytes and covers every byte before them.
    std::memcpy(&written, mapping->base + header - sizeof written, sizeof written);
    if (written != checksum(mapping->base, header - sizeof written) ||
        std::string_view(names, prefix.runtimeBytes) != runtime ||
        std::string_view(names + prefix.runtimeBytes, prefix.pathBytes) != modulePath) {
        return file;
    }
    std::vector<Entry> entries(prefix.layerCount);
    std::memcpy(entries.data(), mapping->base + sizeof prefix, entries.size() * sizeof(Entry));
    // Each layer's bytes are checked against their checksum, the layers shared among a few threads:
    // reading 2.4 GB takes one core half a second.
    std::vector<char> intact(entries.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto check = [&] {
        // Each thread takes the next unclaimed index from the atomic counter, so every entry is
        // checked exactly once.
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            const Entry& entry = entries[i];
            // Written as bytes <= size - offset so that offset + bytes cannot overflow. Offsets
            // inside the header or off a page boundary are refused.
            const bool inside = entry.offset >= header && entry.offset % kDataAlignment == 0 &&
                                entry.offset <= mapping->size && entry.layer.bytes <= mapping->size - entry.offset;
            intact[i] = inside && entry.layer.bytes > 0 &&
                        checksum(mapping->base + entry.offset, entry.layer.bytes) == entry.checksum;
        }
    };
    std::vector<std::thread> helpers;
    // With 3 entries on 16 cores, this gives 3 threads: 2 helpers and the caller. With no entries
    // it gives 0, and the lone check call returns at once.
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kCheckingThreads, entries.size()});
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(check);
        } catch (const std::system_error&) {
            break;  // the threads started, and this one, check them all
        }
    }
    check();
    for (auto& helper : helpers) helper.join();
    // Layers that fail are dropped, and the others are kept in the order of the file's table.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (intact[i]) file.layers_.push_back({entries[i].layer, entries[i].offset});
    }
    file.mapping_ = mapping;
    return file;
}

PackedWeightFile PackedWeightFile::openOrWrite(const fs::path& path, const ModuleFile& module, std::string_view runtime,
                                               const std::vector<Layer>& layers,
                                               const std::function<bool(std::size_t, void*)>& pack) {
    PackedWeightFile file = open(path, module, runtime);
    // An empty list counts as complete, so nothing is written for it; `write` would refuse it
    // anyway.
    const bool complete =
        std::all_of(layers.begin(), layers.end(), [&](const Layer& layer) { return file.find(layer).defined(); });
    // The file is reopened so that layers are served from the new file's checked mapping. If
    // writing fails, the first open's layers remain.
    if (!complete && write(path, module, runtime, layers, pack)) file = open(path, module, runtime);
    return file;
}

at::Tensor PackedWeightFile::find(const Layer& layer) const {
    for (const Served& served : layers_) {
        // Every Layer field must match, the layout signature and byte count included.
        if (served.layer != layer) continue;
        auto keep = mapping_;
        // The deleter holds a copy of the shared mapping, so the pages outlive this object while
        // the tensor lives. They are mapped read only, so writing through the tensor faults.
        return at::from_blob(const_cast<char*>(mapping_->base + served.offset),
                             {static_cast<std::int64_t>(layer.bytes)}, [keep](void*) mutable { keep.reset(); },
                             at::TensorOptions().dtype(at::kByte));
    }
    return {};
}

bool PackedWeightFile::write(const fs::path& path, const ModuleFile& module, std::string_view runtime,
                             const std::vector<Layer>& layers, const std::function<bool(std::size_t, void*)>& pack) {
    const std::string modulePath = module.path.string();
    // The same bounds `open` applies, so that any file written can be opened again.
    if (layers.empty() || layers.size() > kMostLayers || runtime.size() > kLongestText ||
        modulePath.size() > kLongestText) {
        return false;
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // A name no other writer uses, in this process or another.
    static std::atomic<unsigned> writers{0};
    const fs::path temporary =
        path.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(writers++) + ".tmp";
    ::unlink(temporary.c_str());  // left by an earlier process of the same number
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;

    std::vector<Entry> entries(layers.size());
    // With a header of 206 bytes and layers of 5000 and 100 bytes, the offsets are 4096 and 12288,
    // and the file is 16384 bytes long.
    std::uint64_t offset = alignedUp(headerBytes(layers.size(), runtime.size(), modulePath.size()));
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        entries[i] = {layers[i], offset, 0};
        offset = alignedUp(offset + layers[i].bytes);
        largest = std::max(largest, layers[i].bytes);
    }
    // Space for the whole file first, so that a full disk fails here rather than midway.
    bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(offset)) == 0;
    at::Tensor scratch;
    if (ok) {
        try {
            // One buffer, the size of the largest layer, is reused for every layer.
            scratch = at::empty({static_cast<std::int64_t>(largest)}, at::TensorOptions().dtype(at::kByte));
        } catch (const c10::Error&) {
            ok = false;
        }
    }
    for (std::size_t i = 0; ok && i < layers.size(); ++i) {
        void* buffer = scratch.data_ptr();
        ok = pack(i, buffer) && writeAll(fd, buffer, layers[i].bytes, entries[i].offset);
        // The checksum is taken from the same buffer that was written, so it matches the bytes on
        // disk.
        entries[i].checksum = ok ? checksum(buffer, layers[i].bytes) : 0;
    }
    // The header goes in last, once every entry holds its checksum.
    if (ok) {
        Prefix prefix{};
        std::memcpy(prefix.magic, kMagic, sizeof kMagic);
        prefix.version = kVersion;
        prefix.layerCount = static_cast<std::uint32_t>(layers.size());
        prefix.device = module.identity.device;
        prefix.inode = module.identity.inode;
        prefix.size = module.identity.size;
        prefix.modifiedNanoseconds = module.identity.modifiedNanoseconds;
        prefix.runtimeBytes = static_cast<std::uint32_t>(runtime.size());
        prefix.pathBytes = static_cast<std::uint32_t>(modulePath.size());
        std::string header(reinterpret_cast<const char*>(&prefix), sizeof prefix);
        header.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(Entry));
        header.append(runtime);
        header.append(modulePath);
        const std::uint64_t sum = checksum(header.data(), header.size());
        header.append(reinterpret_cast<const char*>(&sum), sizeof sum);
        ok = writeAll(fd, header.data(), header.size(), 0);
    }
    // The descriptor is closed on every path, and a failing close fails the write.
    ok = ::close(fd) == 0 && ok;
    // rename replaces `path` at once. A process that already mapped the old file keeps its pages.
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The sweep runs only after a successful write, and it spares the file just put in place.
    removeStale(path.parent_path(), path);
    return true;
}

}  // namespace platform
