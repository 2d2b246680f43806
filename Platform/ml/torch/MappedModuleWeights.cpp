#include "Platform/ml/torch/MappedModuleWeights.h"

#include <caffe2/serialize/inline_container.h>
#include <caffe2/serialize/read_adapter_interface.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Platform/ml/torch/EnvironmentSwitch.h"
#include "Platform/ml/torch/TensorMemoryCache.h"

namespace platform {
namespace {

// The freed copies lie in the heap until it is trimmed; trimming after every so many bytes keeps
// the copies and the mapped pages from both being resident at the end of a large module.
constexpr std::size_t kTrimEvery = std::size_t{64} << 20;

// Records start at multiples of this; a storage placed elsewhere would be less aligned than
// libtorch's allocator aligns it.
constexpr std::size_t kRecordAlignment = 64;

// The whole archive, mapped private and writable: written pages become the process's own copies.
struct FileMapping {
    char* base = nullptr;
    std::size_t size = 0;
    ModuleFile::Identity identity;

    FileMapping(char* b, std::size_t s, const ModuleFile::Identity& i) : base(b), size(s), identity(i) {}
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping() { ::munmap(base, size); }
};

std::shared_ptr<const FileMapping> mapFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const auto identity = ModuleFile::Identity::ofDescriptor(fd);
    void* base = MAP_FAILED;
    if (identity && identity->size > 0) {
        base = ::mmap(nullptr, identity->size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    return std::make_shared<const FileMapping>(static_cast<char*>(base), identity->size, *identity);
}

// The archive's directory is read from the same mapping, so that the offsets describe the very
// file whose pages are mapped, even when the path names another file by now.
class MappingReader final : public caffe2::serialize::ReadAdapterInterface {
public:
    explicit MappingReader(std::shared_ptr<const FileMapping> mapping) : mapping_(std::move(mapping)) {}
    std::size_t size() const override { return mapping_->size; }
    std::size_t read(std::uint64_t pos, void* buf, std::size_t n, const char*) const override {
        if (pos >= mapping_->size) return 0;
        n = std::min<std::size_t>(n, mapping_->size - pos);
        std::memcpy(buf, mapping_->base + pos, n);
        return n;
    }

private:
    std::shared_ptr<const FileMapping> mapping_;
};

// A mapped storage's DataPtr owns one reference to the mapping.
void releaseMapping(void* context) { delete static_cast<std::shared_ptr<const FileMapping>*>(context); }

// The records of the archive by their first bytes, offsets into the file.
using RecordIndex = std::unordered_multimap<std::string_view, std::size_t>;

RecordIndex recordsByHead(const std::shared_ptr<const FileMapping>& mapping) {
    RecordIndex index;
    caffe2::serialize::PyTorchStreamReader reader(std::make_shared<MappingReader>(mapping));
    for (const auto& name : reader.getAllRecords()) {
        const std::size_t offset = reader.getRecordOffset(name);
        if (offset % kRecordAlignment != 0 || offset > mapping->size ||
            mapping->size - offset < MappedModuleWeights::smallestMapped) {
            continue;
        }
        index.emplace(std::string_view(mapping->base + offset, MappedModuleWeights::smallestMapped), offset);
    }
    return index;
}

// The storages the module reaches, each once.
std::vector<c10::intrusive_ptr<c10::StorageImpl>> reachedStorages(const torch::jit::Module& module) {
    std::vector<c10::intrusive_ptr<c10::StorageImpl>> storages;
    std::unordered_set<const c10::StorageImpl*> seen;
    c10::IValue(module._ivalue()).visit([&](const c10::IValue& value) {
        if (!value.isTensor()) return false;
        const at::Tensor& tensor = value.toTensor();
        if (!tensor.defined() || !tensor.has_storage() || !tensor.device().is_cpu()) return false;
        const c10::Storage& storage = tensor.storage();
        if (seen.insert(storage.unsafeGetStorageImpl()).second) {
            storages.push_back(c10::intrusive_ptr<c10::StorageImpl>::reclaim_copy(storage.unsafeGetStorageImpl()));
        }
        return false;
    });
    return storages;
}

// File ranges already given to a storage: two storages never share bytes, so that one written in
// place never changes the other.
class TakenRanges {
public:
    bool overlaps(std::size_t begin, std::size_t end) const {
        auto next = ranges_.lower_bound(begin);
        if (next != ranges_.end() && next->first < end) return true;
        return next != ranges_.begin() && std::prev(next)->second > begin;
    }
    void take(std::size_t begin, std::size_t end) { ranges_.emplace(begin, end); }

private:
    std::map<std::size_t, std::size_t> ranges_;  // begin → end
};

}  // namespace

bool MappedModuleWeights::enabled() noexcept { return switchedOn("RARIVOREDU_MAP_WEIGHTS"); }

bool MappedModuleWeights::mapped(const c10::Storage& storage) {
    return storage.data_ptr().get_deleter() == &releaseMapping;
}

std::optional<std::uint64_t> MappedModuleWeights::fileOffset(const c10::Storage& storage,
                                                              const ModuleFile::Identity& file) {
    const at::DataPtr& data = storage.data_ptr();
    if (data.get_deleter() != &releaseMapping) return std::nullopt;
    const auto& mapping = *static_cast<const std::shared_ptr<const FileMapping>*>(data.get_context());
    if (mapping->identity != file) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<const char*>(data.get()) - mapping->base);
}

MappedModuleWeights::Summary MappedModuleWeights::mapFrom(const std::filesystem::path& archive,
                                                          const torch::jit::Module& module) {
    Summary summary;
    const auto mapping = mapFile(archive);
    if (!mapping) return summary;
    summary.file = mapping->identity;
    RecordIndex records;
    try {
        records = recordsByHead(mapping);
    } catch (const c10::Error&) {
        return summary;  // not an archive (any more): the module keeps its copies
    }
    TakenRanges taken;
    std::size_t untrimmed = 0;
    for (const auto& storage : reachedStorages(module)) {
        const std::size_t bytes = storage->nbytes();
        const auto* data = static_cast<const char*>(static_cast<const void*>(storage->data()));
        if (bytes < smallestMapped || data == nullptr || storage->data_ptr().get_deleter() == &releaseMapping) continue;
        const auto [first, last] = records.equal_range(std::string_view(data, smallestMapped));
        auto match = last;
        for (auto it = first; it != last && match == last; ++it) {
            const std::size_t offset = it->second;
            if (mapping->size - offset >= bytes && !taken.overlaps(offset, offset + bytes) &&
                std::memcmp(mapping->base + offset, data, bytes) == 0) {
                match = it;
            }
        }
        if (match == last) {
            ++summary.keptStorages;
            summary.keptBytes += bytes;
            continue;
        }
        const std::size_t offset = match->second;
        taken.take(offset, offset + bytes);
        records.erase(match);
        at::DataPtr copy = storage->set_data_ptr(at::DataPtr(mapping->base + offset,
                                                             new std::shared_ptr<const FileMapping>(mapping),
                                                             &releaseMapping, c10::Device(c10::DeviceType::CPU)));
        TensorMemoryCache::discard(std::move(copy));
        ++summary.mappedStorages;
        summary.mappedBytes += bytes;
        untrimmed += bytes;
        if (untrimmed >= kTrimEvery) {
            malloc_trim(0);
            untrimmed = 0;
        }
    }
    return summary;
}

}  // namespace platform
