#pragma once

#include <c10/core/Storage.h>

namespace platform {

// Pages of a model file mapped into memory (MappedModuleWeights) that a packed copy has replaced.
class FilePages {
public:
    // Hands the whole pages of `storage` to the kernel's reclaim (MADV_PAGEOUT): they are dropped
    // and read again from the file should anything touch them. The pages at either end may hold
    // the neighbouring records of the file and are left. Advice only: a kernel without it (before
    // Linux 5.4) keeps the pages. For file-backed storages only: anonymous pages would go to swap.
    static void pageOut(const c10::Storage& storage);
};

}  // namespace platform
