#pragma once

#include <c10/core/Storage.h>

namespace platform {

// Pages of a model file mapped into memory (MappedModuleWeights) that a packed copy has replaced.
class FilePages {
public:
    // Unmaps the whole pages of `storage` that still hold the file's bytes (MADV_DONTNEED): the
    // process holds them no more, and should anything touch them they are mapped again from the
    // file. The file's pages stay in the page cache, for the next load to find there and for
    // the kernel to drop when memory runs short; handed to its reclaim, as they were, every load
    // read the whole model file from the disk again. Pages written since the file was mapped
    // (copied on write, perhaps swapped out since) are the process's own and are left, and so
    // are the pages at either end, which may hold the neighbouring records of the file. Where the
    // kernel does not say which pages are the file's (/proc/self/pagemap), all of them go to its
    // reclaim (MADV_PAGEOUT; before Linux 5.4 nothing happens). For file-backed storages only:
    // anonymous pages would be lost, or go to swap.
    static void pageOut(const c10::Storage& storage);
};

}  // namespace platform
