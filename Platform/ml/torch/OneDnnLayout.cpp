/*
 * Reduces a oneDNN memory description to a 64-bit checksum and names the running oneDNN build, so
 * that packed weights kept in files can be matched to the layout and library that made them. The
 * description's fields are flattened into a vector of int64 values. Each list in it is preceded by
 * its length. The vector is then hashed by PackedWeightFile::checksum.
 */
#include "Platform/ml/torch/OneDnnLayout.h"

#include <vector>

#include "Platform/ml/torch/PackedWeightFile.h"

namespace platform {

std::uint64_t OneDnnLayout::signature(const dnnl::memory::desc& layout) {
    std::vector<std::int64_t> values;
#if DNNL_VERSION_MAJOR >= 3
    // The length prefix keeps adjacent lists apart: dims {2, 3} followed by strides {4} hash
    // differently from dims {2} followed by {3, 4}.
    const auto append = [&](const dnnl::memory::dims& dims) {
        values.push_back(static_cast<std::int64_t>(dims.size()));
        values.insert(values.end(), dims.begin(), dims.end());
    };
    append(layout.get_dims());
    values.push_back(static_cast<std::int64_t>(layout.get_data_type()));
    values.push_back(static_cast<std::int64_t>(layout.get_format_kind()));
    append(layout.get_strides());
    values.push_back(layout.get_inner_nblks());
    append(layout.get_inner_blks());
    append(layout.get_inner_idxs());
#else
    // Here oneDNN 2's raw C struct is read. Strides and blocks mean something only for the blocked
    // format kind, so other kinds hash without them.
    const dnnl_memory_desc_t& d = layout.data;
    const auto append = [&](const dnnl_dims_t dims, int count) {
        values.push_back(count);
        values.insert(values.end(), dims, dims + count);
    };
    append(d.dims, d.ndims);
    values.push_back(d.data_type);
    values.push_back(d.format_kind);
    if (d.format_kind == dnnl_blocked) {
        const auto& blocking = d.format_desc.blocking;
        append(blocking.strides, d.ndims);
        append(blocking.inner_blks, blocking.inner_nblks);
        append(blocking.inner_idxs, blocking.inner_nblks);
    }
    // int8 weights can carry compensations for the kernels' arithmetic.
    values.push_back(static_cast<std::int64_t>(d.extra.flags));
    values.push_back(static_cast<std::int64_t>(d.extra.compensation_mask));
    values.push_back(static_cast<std::int64_t>(d.extra.asymm_compensation_mask));
#endif
    // The byte size closes the list, so layouts whose padded extents differ still hash apart.
    values.push_back(static_cast<std::int64_t>(layout.get_size()));
    return PackedWeightFile::checksum(values.data(), values.size() * sizeof(std::int64_t));
}

std::string OneDnnLayout::runtime() {
    const dnnl_version_t* version = dnnl::version();
    // The hash part is empty where the library reports none. The instruction set is the effective
    // one, printed as its enum value.
    return "oneDNN " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->patch) + " " + (version->hash != nullptr ? version->hash : "") + ", isa " +
           std::to_string(static_cast<int>(dnnl::get_effective_cpu_isa()));
}

}  // namespace platform
