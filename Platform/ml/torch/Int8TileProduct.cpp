/*
 * Makes uint8 × int8 products on AMX tiles, but only in x86-64 Linux builds; elsewhere available()
 * is false and product() does nothing. available() asks the processor and the kernel once and
 * keeps the answer. A Tiles object loads the tile shape for its thread and releases it when
 * destroyed, so product() must run while one lives. reads() accepts only 2-D s8 weights in the
 * BA16a64b4a layout that productTiles walks block by block.
 */
#include "Platform/ml/torch/Int8TileProduct.h"

#if defined(__x86_64__) && defined(__linux__)
#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#define PLATFORM_INT8_TILES 1
#endif

#include "Platform/ml/torch/EnvironmentSwitch.h"

namespace platform {
namespace {

#if defined(PLATFORM_INT8_TILES)
// Each block of packed weights: 64 inputs × 64 outputs, as 16 rows (4 inputs each) of 64 outputs
// × 4 bytes.
constexpr std::int64_t blockBytes = 64 * 64;
constexpr std::int64_t blockRowBytes = 64 * 4;

bool askProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The AMX feature bits live in cpuid leaf 7, so a processor without that leaf cannot have
    // them.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    // EDX bit 24 reports AMX-TILE and bit 25 reports AMX-INT8; both are needed.
    const bool tiles = (d & (1u << 24)) != 0, int8 = (d & (1u << 25)) != 0;
    if (!tiles || !int8) return false;
    // The tiles' data is state the system saves for a process only once the process asks for it.
    constexpr long requestPermission = 0x1023;  // ARCH_REQ_XCOMP_PERM
    constexpr long tileData = 18;               // XFEATURE_XTILEDATA
    // If the kernel refuses, the tiles count as unavailable rather than being used without the
    // state saved.
    if (syscall(SYS_arch_prctl, requestPermission, tileData) != 0) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    // XCR0 bits 17 and 18 must both be set by the system after the permission is granted.
    return (xcr0 & (3u << 17)) == (3u << 17);  // tile configuration and data
}

// Eight tiles of 16 rows × 64 bytes: 0-3 the products (two rows of tiles × two of outputs), 4-5
// the inputs, 6-7 the weights.
struct alignas(64) TileConfig {
    std::uint8_t palette = 1;
    std::uint8_t startRow = 0;
    std::uint8_t reserved[14] = {};
    // Only tiles 0-7 are shaped; the other eight entries stay zero and unused.
    std::uint16_t bytesPerRow[16] = {64, 64, 64, 64, 64, 64, 64, 64};
    std::uint8_t rows[16] = {16, 16, 16, 16, 16, 16, 16, 16};
};
// The tile configuration must be exactly one 64-byte record.
static_assert(sizeof(TileConfig) == 64);

__attribute__((target("amx-tile"))) void configureTiles() {
    static const TileConfig config;
    _tile_loadconfig(&config);
}

__attribute__((target("amx-tile"))) void releaseTiles() { _tile_release(); }

__attribute__((target("amx-tile,amx-int8"))) void productTiles(const std::uint8_t* input, int rowTiles,
                                                               const std::int8_t* weights, std::int64_t inputs,
                                                               std::int64_t firstOutput, std::int32_t* products,
                                                               const Int8TileProduct::Prefetch& prefetch) {
    // The number of 64-input blocks; for example, 100 inputs give rowBytes 128 and so 2 blocks.
    const std::int64_t inputBlocks = Int8TileProduct::rowBytes(inputs) / 64;
    constexpr std::int64_t tileBytes = 16 * 64;
    // Product rows are 32 int32 values (128 bytes) apart, so tiles 0 and 1 lie side by side in
    // each row.
    constexpr std::int64_t productStride = 32 * sizeof(std::int32_t);
    // The block column of these outputs, and their place in its rows (16 outputs a tile).
    const std::int8_t* column = weights + firstOutput / 64 * inputBlocks * blockBytes + firstOutput % 64 * 4;
    const std::int8_t* next =
        prefetch.lines > 0 ? weights + prefetch.firstOutput / 64 * inputBlocks * blockBytes + prefetch.firstLine * 64
                           : nullptr;
    const auto fetch = [&](std::int64_t k) {
        if (next == nullptr) return;
        for (int line = 0; line < prefetch.lines; ++line) __builtin_prefetch(next + k * blockBytes + line * 64, 0, 2);
    };
    const bool two = rowTiles == 2;
    // The second 16 rows follow all the input blocks of the first 16, as inputOffset lays them
    // out.
    const std::uint8_t* second = input + inputBlocks * tileBytes;
    _tile_zero(0);
    _tile_zero(1);
    _tile_zero(2);
    _tile_zero(3);
    for (std::int64_t k = 0; k < inputBlocks; ++k) {
        const std::int8_t* block = column + k * blockBytes;
        fetch(k);
        _tile_loadd(4, input + k * tileBytes, 64);
        _tile_loadd(6, block, blockRowBytes);
        _tile_loadd(7, block + 64, blockRowBytes);
        // Each output sums four uint8 × int8 products per tile row into its int32 accumulator.
        _tile_dpbusd(0, 4, 6);
        _tile_dpbusd(1, 4, 7);
        // With one row tile, tiles 2 and 3 are zeroed but never stored.
        if (!two) continue;
        _tile_loadd(5, second + k * tileBytes, 64);
        _tile_dpbusd(2, 5, 6);
        _tile_dpbusd(3, 5, 7);
    }
    if (two) {
        _tile_stored(2, products + 16 * 32, productStride);
        _tile_stored(3, products + 16 * 32 + 16, productStride);
    }
    _tile_stored(0, products, productStride);
    _tile_stored(1, products + 16, productStride);
    // The stores are instructions the compiler does not see write memory.
    __asm__ volatile("" ::: "memory");
}
#endif

}  // namespace

bool Int8TileProduct::available() {
#if defined(PLATFORM_INT8_TILES)
    // The switch is read first, so a process with it off never asks the kernel for tile
    // permission.
    static const bool answer = switchedOn("RARIVOREDU_INT8_TILES") && askProcessor();
    return answer;
#else
    return false;
#endif
}

bool Int8TileProduct::reads(const dnnl::memory::desc& weights) {
#if DNNL_VERSION_MAJOR >= 3
    const dnnl::memory::dims dims = weights.get_dims();
#else
    const dnnl::memory::dims dims = weights.dims();
#endif
    // This rejects empty or non-2-D descriptors before a descriptor is built from their dims.
    if (dims.size() != 2 || dims[0] <= 0 || dims[1] <= 0) return false;
    return weights == dnnl::memory::desc(dims, dnnl::memory::data_type::s8, dnnl::memory::format_tag::BA16a64b4a);
}

Int8TileProduct::Tiles::Tiles() {
#if defined(PLATFORM_INT8_TILES)
    configureTiles();
#endif
}

Int8TileProduct::Tiles::~Tiles() {
#if defined(PLATFORM_INT8_TILES)
    releaseTiles();
#endif
}

void Int8TileProduct::product(const std::uint8_t* input, int rowTiles, const std::int8_t* weights,
                              std::int64_t inputs, std::int64_t firstOutput, std::int32_t* products,
                              const Prefetch& prefetch) {
#if defined(PLATFORM_INT8_TILES)
    // In other builds nothing is written to products.
    productTiles(input, rowTiles, weights, inputs, firstOutput, products, prefetch);
#else
    (void)input, (void)rowTiles, (void)weights, (void)inputs, (void)firstOutput, (void)products, (void)prefetch;
#endif
}

}  // namespace platform
