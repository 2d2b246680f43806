#pragma once

#include <dnnl.hpp>

#include <cstdint>

namespace platform {

// Integer products of uint8 rows and int8 weights on the processor's matrix tiles (AMX), reading
// the weights in the blocked layout oneDNN packs them in for its own AMX kernels: blocks of 64
// inputs × 64 outputs, each 16 groups of 4 inputs per output. One call makes a block of 32 (or
// 16) rows × 32 outputs, whole, into a small buffer, so that the caller scales it while it is in
// the core's cache: a layer then needs neither oneDNN's int32 result, written and read again by
// a pass of its own, nor a fork of oneDNN's own.
class Int8TileProduct {
public:
    Int8TileProduct() = delete;

    // Whether this processor has the tiles, the system lets this process use them (asked once),
    // and RARIVOREDU_INT8_TILES is not set to 0 or off (read once).
    static bool available();
    // Whether weights packed as `weights` describes ([inputs, outputs]) are in the layout read here.
    static bool reads(const dnnl::memory::desc& weights);
    // The bytes of a row of quantised inputs: the inputs rounded up to the blocks of 64.
    static std::int64_t rowBytes(std::int64_t inputs) { return (inputs + 63) / 64 * 64; }
    // Where the 64 inputs of block `inputBlock` of row `row` stand among quantised inputs as
    // product() reads them: the rows in tiles of 16, each tile as its blocks one after another,
    // each of those its 16 rows of 64 bytes, so that the tiles' loads read whole kilobytes in turn.
    static std::int64_t inputOffset(std::int64_t row, std::int64_t inputBlock, std::int64_t inputs) {
        return (row / 16 * (rowBytes(inputs) / 64) + inputBlock) * 1024 + row % 16 * 64;
    }

    // The tiles of the calling thread, shaped for product(), for as long as it lives.
    class Tiles {
    public:
        Tiles();
        ~Tiles();
        Tiles(const Tiles&) = delete;
        Tiles& operator=(const Tiles&) = delete;
    };

    // Lines of packed weights to bring into the core's cache while a product is made, for a later
    // one: of the block of 64 outputs holding `firstOutput`, lines [firstLine, firstLine + lines)
    // (of 64) of each block of inputs.
    struct Prefetch {
        std::int64_t firstOutput = 0;
        int firstLine = 0;
        int lines = 0;
    };

    // The int32 products of `rowTiles` × 16 rows of `input` (uint8, laid out as inputOffset says,
    // from the first of those rows; the bytes past `inputs` are read and may hold anything, as the
    // packed weights there are 0) with the 32 outputs from `firstOutput` (a multiple of 32) of
    // `weights`, into `products`: the rows one after another, 32 values each. Past the layer's
    // outputs they are 0. On a thread holding Tiles.
    static void product(const std::uint8_t* input, int rowTiles, const std::int8_t* weights, std::int64_t inputs,
                        std::int64_t firstOutput, std::int32_t* products, const Prefetch& prefetch);
};

}  // namespace platform
