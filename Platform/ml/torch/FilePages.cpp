#include "Platform/ml/torch/FilePages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace platform {
namespace {

// A page's entry in /proc/self/pagemap (the kernel's admin-guide/mm/pagemap): present in memory,
// swapped out, and a page of a file (or shared memory) rather than the process's own.
constexpr std::uint64_t present = std::uint64_t{1} << 63;
constexpr std::uint64_t swapped = std::uint64_t{1} << 62;
constexpr std::uint64_t filePage = std::uint64_t{1} << 61;

// A page not yet touched is the file's too: touching it maps the file's page.
bool holdsTheFile(std::uint64_t entry) {
    return (entry & swapped) == 0 && ((entry & present) == 0 || (entry & filePage) != 0);
}

int pagemap() {
    static const int descriptor = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return descriptor;
}

void unmap(std::uintptr_t first, std::uintptr_t last) {
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

void FilePages::pageOut(const c10::Storage& storage) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::uintptr_t end = begin + storage.nbytes();
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (last <= first) return;
    if (pagemap() < 0) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_PAGEOUT);
        return;
    }
    // Runs of the file's pages are unmapped as they end. Nothing writes into weights while they
    // are packed, so no page is copied between its entry being read and its run unmapped.
    std::array<std::uint64_t, 512> entries;
    std::uintptr_t run = first;
    std::uintptr_t address = first;
    while (address < last) {
        const std::size_t count = std::min<std::uintptr_t>(entries.size(), (last - address) / page);
        const auto bytes = static_cast<ssize_t>(count * sizeof(std::uint64_t));
        if (::pread(pagemap(), entries.data(), bytes, static_cast<off_t>(address / page * sizeof(std::uint64_t))) !=
            bytes) {
            break;  // the pages not described are left
        }
        for (std::size_t i = 0; i < count; ++i, address += page) {
            if (holdsTheFile(entries[i])) continue;
            unmap(run, address);
            run = address + page;
        }
    }
    unmap(run, address);
}

}  // namespace platform
