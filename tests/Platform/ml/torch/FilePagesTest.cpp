#include "Platform/ml/torch/FilePages.h"

#include <ATen/ATen.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/TemporaryDirectory.h"

namespace platform {
namespace {

const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
constexpr std::size_t pages = 16;

// A file of 16 pages, page i filled with the byte i + 1, mapped privately and writable as model
// weights are, every page read once.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        std::vector<char> bytes(pages * pageSize);
        for (std::size_t i = 0; i < pages; ++i) {
            std::memset(bytes.data() + i * pageSize, static_cast<int>(i + 1), pageSize);
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        base_ = static_cast<std::uint8_t*>(
            ::mmap(nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0));
        ::close(descriptor);
        if (base_ == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
        for (std::size_t i = 0; i < pages; ++i) static_cast<void>(*static_cast<volatile std::uint8_t*>(page(i)));
    }
    ~MappedFile() { ::munmap(base_, pages * pageSize); }

    std::uint8_t* page(std::size_t i) const { return base_ + i * pageSize; }

    // Whether the process holds page i, and whether the page cache holds the file's page i.
    bool mapped(std::size_t i) const {
        std::uint64_t entry = 0;
        const int descriptor = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(page(i)) / pageSize * 8);
        EXPECT_EQ(::pread(descriptor, &entry, sizeof entry, offset), static_cast<ssize_t>(sizeof entry));
        ::close(descriptor);
        return (entry >> 63) != 0;
    }
    bool cached(std::size_t i) const {
        unsigned char resident = 0;
        EXPECT_EQ(::mincore(page(i), pageSize, &resident), 0);
        return (resident & 1) != 0;
    }

private:
    std::uint8_t* base_ = nullptr;
};

// Weights that start and end inside the file's first and last pages, one of their pages written
// since the file was mapped: the pages that hold the file's bytes leave the process but not the
// page cache, the written page keeps what was written, and the weights read as before.
TEST(FilePagesTest, OnlyPagesThatHoldTheFileLeaveTheProcessAndTheyStayCached) {
    testsupport::TemporaryDirectory folder;
    const MappedFile file(folder / "weights.bin");
    std::memset(file.page(5), 0xEE, pageSize);
    const at::Tensor weights = at::from_blob(file.page(0) + 100, {static_cast<std::int64_t>(pages * pageSize - 200)},
                                             at::TensorOptions().dtype(at::kByte));

    FilePages::pageOut(weights.storage());

    for (std::size_t i = 0; i < pages; ++i) {
        SCOPED_TRACE(i);
        const bool interior = i > 0 && i < pages - 1;
        EXPECT_EQ(file.mapped(i), !interior || i == 5) << "pages at the ends and written ones stay";
        EXPECT_TRUE(file.cached(i));
    }
    for (std::size_t i = 0; i < pages; ++i) {
        const auto expected = static_cast<std::uint8_t>(i == 5 ? 0xEE : i + 1);
        EXPECT_EQ(file.page(i)[0], expected) << "page " << i;
        EXPECT_EQ(file.page(i)[pageSize - 1], expected) << "page " << i;
    }
}

// Weights within one page, or none: nothing to unmap.
TEST(FilePagesTest, WeightsWithoutAWholePageKeepTheirPages) {
    testsupport::TemporaryDirectory folder;
    const MappedFile file(folder / "weights.bin");
    for (const auto& [offset, length] : {std::pair<std::size_t, std::size_t>{pageSize + 1, pageSize - 2},
                                        {pageSize / 2, pageSize}, {3 * pageSize, 0}}) {
        const at::Tensor weights = at::from_blob(file.page(0) + offset, {static_cast<std::int64_t>(length)},
                                                 at::TensorOptions().dtype(at::kByte));
        FilePages::pageOut(weights.storage());
    }
    for (std::size_t i = 0; i < pages; ++i) EXPECT_TRUE(file.mapped(i)) << "page " << i;
}

}  // namespace
}  // namespace platform
