/*
 * Runs the speaker embedding model in batches of up to three speakers. Each active mask takes one
 * row of a pooled mask buffer, and every used row of the waveform buffer holds the same chunk.
 * extractEmbeddings drives the work, while loadRow, fillMaskRow and readEmbedding fill the inputs
 * and copy each row's 256 outputs back. The waveform buffer and the feature provider persist
 * across calls, and the provider is rebuilt only when the pool hands back a different mask buffer,
 * so extractions must not overlap.
 */
#include "RarivOredu/diarization/EmbeddingExtractor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>

#include "RarivOredu/shared/DiarizerError.h"
#include "RarivOredu/shared/ModelPrediction.h"

namespace rarivoredu {

using platform::MLFeatureValue;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

EmbeddingExtractor::EmbeddingExtractor(platform::MLModelPtr embeddingModel)
    : wespeakerModel_(std::move(embeddingModel)) {
    // A failed allocation is only logged and leaves the pointer null; a null waveform buffer makes
    // extractEmbeddings throw memoryAllocationFailed on its first batch with an active speaker.
    try {
        waveformBuffer_ = memoryOptimizer_.createAlignedBuffer({rows, waveformSamples}, MLMultiArrayDataType::float32);
        maskBuffer_ = memoryOptimizer_.createAlignedBuffer({rows, 1000}, MLMultiArrayDataType::float32);
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to allocate ANE-aligned buffers: ") + error.what());
    }
    logger_.info("EmbeddingExtractor initialized with ANE-aligned buffers");
}

void EmbeddingExtractor::extractEmbeddings(std::span<const float> audio, const std::vector<std::vector<float>>& masks,
                                           float minActivityThreshold, std::vector<std::vector<float>>& embeddings) {
    embeddings.resize(masks.size());
    if (masks.empty()) return;
    // The first mask's length sets the mask width for the whole call; the pool key is rebuilt only
    // when that width changes, e.g. 600 frames selects a [3, 600] buffer.
    const auto frames = static_cast<std::int64_t>(masks[0].size());
    if (frames != maskFrames_) {
        maskKey_ = "wespeaker_mask_" + std::to_string(frames);
        maskFrames_ = frames;
    }
    const auto maskBuffer = memoryOptimizer_.getPooledBuffer(maskKey_, {rows, frames}, MLMultiArrayDataType::float32);
    // The provider wraps the buffers themselves, so later writes into them reach the model without
    // a rebuild.
    if (!provider_ || providerMask_ != maskBuffer) {
        provider_ = std::make_shared<ZeroCopyDiarizerFeatureProvider>(ZeroCopyDiarizerFeatureProvider::Features{
            {"waveform", MLFeatureValue::featureValueWithMultiArray(waveformBuffer_)},
            {"mask", MLFeatureValue::featureValueWithMultiArray(maskBuffer)}});
        providerMask_ = maskBuffer;
    }
    // The speakers of the chunk go through the model together, one per row: every row holds the
    // chunk, which the model then runs through its network once for all of them.
    std::array<std::size_t, rows> speakers{};
    // Rows already loaded in this call hold the same chunk, so each is copied at most once: a
    // first batch of 2 loads rows 0 and 1, a later batch of 3 loads only row 2.
    std::int64_t rowsLoaded = 0;
    std::size_t next = 0;
    while (next < masks.size()) {
        std::size_t batch = 0;
        // Every mask visited is zeroed first, so inactive speakers, and speakers of a batch the
        // model answers without "embedding", end with 256 zeros.
        for (; next < masks.size() && batch < speakers.size(); ++next) {
            embeddings[next].assign(embeddingSize, 0.0f);
            const float activity = std::accumulate(masks[next].begin(), masks[next].end(), 0.0f);
            if (activity >= minActivityThreshold) speakers[batch++] = next;
        }
        // next has already moved past these inactive masks, so the loop goes on to the rest.
        if (batch == 0) continue;
        if (!waveformBuffer_) throw DiarizerError::memoryAllocationFailed();
        for (; rowsLoaded < static_cast<std::int64_t>(batch); ++rowsLoaded) loadRow(audio, rowsLoaded);
        // Rows past this batch's speakers must carry all-zero masks, not the previous batch's.
        maskBuffer->fill(0.0);
        for (std::size_t row = 0; row < batch; ++row) {
            fillMaskRow(masks[speakers[row]], *maskBuffer, static_cast<std::int64_t>(row));
        }
        const auto output = compatPrediction(*wespeakerModel_, *provider_, predictionOptions_);
        const auto value = output->featureValueForName("embedding");
        if (!value || !value->multiArrayValue()) continue;
        for (std::size_t row = 0; row < batch; ++row) {
            readEmbedding(*value->multiArrayValue(), static_cast<std::int64_t>(row), embeddings[speakers[row]]);
        }
    }
}

void EmbeddingExtractor::loadRow(std::span<const float> audio, std::int64_t row) {
    // Row 2 starts at 320000; audio past 160000 samples is cut and shorter audio is zero-padded to
    // the row's end.
    const std::int64_t offset = row * waveformSamples;
    const auto n = std::min<std::int64_t>(waveformSamples, static_cast<std::int64_t>(audio.size()));
    memoryOptimizer_.optimizedCopy(audio.first(static_cast<std::size_t>(n)), *waveformBuffer_, offset);
    for (std::int64_t i = n; i < waveformSamples; ++i) waveformBuffer_->setValue(offset + i, 0.0);
}

void EmbeddingExtractor::fillMaskRow(std::span<const float> mask, MLMultiArray& buffer, std::int64_t row) {
    const auto columns = buffer.shape().back();
    const auto n = std::min<std::int64_t>(columns, static_cast<std::int64_t>(mask.size()));
    const auto stride = buffer.strides().back();
    // Uses the buffer's own strides, and writes only min(columns, mask length) frames, e.g. 1000
    // of a 1200-frame mask.
    float* data = buffer.data<float>() + row * buffer.strides().front();
    if (stride == 1) {
        std::memcpy(data, mask.data(), static_cast<std::size_t>(n) * sizeof(float));
    } else {
        for (std::int64_t f = 0; f < n; ++f) data[f * stride] = mask[static_cast<std::size_t>(f)];
    }
}

void EmbeddingExtractor::readEmbedding(const MLMultiArray& output, std::int64_t row, std::vector<float>& embedding) {
    // Row 2 starts at 512 and needs 768 values; a shorter output throws before anything is copied.
    const auto first = row * static_cast<std::int64_t>(embeddingSize);
    const auto needed = first + static_cast<std::int64_t>(embeddingSize);
    if (output.count() < needed) {
        throw DiarizerError::processingFailed("Embedding output holds " + std::to_string(output.count()) +
                                              " values, fewer than " + std::to_string(needed));
    }
    embedding.resize(embeddingSize);
    if (output.dataType() == MLMultiArrayDataType::float32 && output.isContiguous()) {
        std::memcpy(embedding.data(), output.data<float>() + first, embeddingSize * sizeof(float));
        return;
    }
    // Non-float32 or non-contiguous outputs are read element by element and converted to float.
    for (std::size_t i = 0; i < embeddingSize; ++i) {
        embedding[i] = static_cast<float>(output[first + static_cast<std::int64_t>(i)]);
    }
}

}  // namespace rarivoredu
