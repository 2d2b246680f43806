#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/ml/MLModel.h"
#include "Platform/ml/MLMultiArray.h"
#include "Platform/ml/MLPredictionOptions.h"
#include "RarivOredu/shared/ANEMemoryOptimizer.h"
#include "RarivOredu/shared/AppLogger.h"
#include "RarivOredu/diarization/ZeroCopyDiarizerFeatureProvider.h"

namespace rarivoredu {

// Runs the speaker embedding model on a chunk's waveform and its local speakers' frame masks, and
// answers one 256-value embedding per speaker.
//
// Model: inputs "waveform", float32 [3, 160000] (each row a chunk), and "mask", float32
// [3, frames] (each row one speaker's mask, zero for a row without a speaker); output
// "embedding", 256 values per row in row-major order. The speakers of one chunk share a
// prediction, one per row, each row holding the chunk: the model computes the chunk's features
// once and pools them per mask.
//
// The input buffers are allocated once and shared by all calls: one extraction at a time.
class EmbeddingExtractor {
public:
    static constexpr std::size_t embeddingSize = 256;
    static constexpr std::int64_t waveformSamples = 160000;
    static constexpr std::int64_t rows = 3;

    // Never throws: a buffer that cannot be allocated is logged and left out.
    explicit EmbeddingExtractor(platform::MLModelPtr embeddingModel);

    // One embedding per mask, in mask order, written into `embeddings` (resized; its vectors are
    // reused). A mask whose sum is below minActivityThreshold gets 256 zeros without a row in the
    // model; so does a speaker for whom the model answers no "embedding". Throws
    // DiarizerError::memoryAllocationFailed when a buffer is missing, DiarizerError::processingFailed
    // when the "embedding" output lacks a speaker's 256 values, and the model's failure unchanged.
    void extractEmbeddings(std::span<const float> audio, const std::vector<std::vector<float>>& masks,
                           float minActivityThreshold, std::vector<std::vector<float>>& embeddings);

    const platform::MLModelPtr& wespeakerModel() const noexcept { return wespeakerModel_; }

    // Copies the mask into one row of the buffer; the rest of the buffer stays as it is.
    static void fillMaskRow(std::span<const float> mask, platform::MLMultiArray& buffer, std::int64_t row);
    // The 256 values of one row of the output, in row-major order.
    static void readEmbedding(const platform::MLMultiArray& output, std::int64_t row, std::vector<float>& embedding);

private:
    // The chunk into one row of the waveform buffer, zeros after a short chunk.
    void loadRow(std::span<const float> audio, std::int64_t row);

    platform::MLModelPtr wespeakerModel_;
    AppLogger logger_{"EmbeddingExtractor"};
    ANEMemoryOptimizer memoryOptimizer_;
    platform::MLMultiArrayPtr waveformBuffer_;
    platform::MLMultiArrayPtr maskBuffer_;
    // The inputs of the last extraction, kept while the pooled mask buffer stays the same.
    std::string maskKey_;
    std::int64_t maskFrames_ = -1;
    std::shared_ptr<ZeroCopyDiarizerFeatureProvider> provider_;
    platform::MLMultiArrayPtr providerMask_;
    const platform::MLPredictionOptions predictionOptions_{};
};

}  // namespace rarivoredu
