/*
 * Tests how EmbeddingExtractor turns per-speaker frame masks over one chunk into embeddings, using
 * fixture models that record every run of the embedding model. Speakers whose summed mask weight
 * falls below a threshold get zeros without a run. The rest are packed three to a run, and
 * embeddings is filled with one entry per mask, in input order.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Platform/log/LogCapture.h"
#include "RarivOredu/diarization/EmbeddingExtractor.h"
#include "RarivOredu/shared/DiarizerError.h"
#include "tests/support/diarization/DiarizationFixtureModels.h"

namespace rarivoredu {
namespace {

using testsupport::DiarizationFixtureModels;
using testsupport::DiarizationFixtureScript;

constexpr int frames = DiarizationFixtureModels::frames;

// Voice 0 speaks for the first 5 s, voice 1 for the rest; voice v's embedding is v + 1, v + 2, …
class EmbeddingExtractorTest : public ::testing::Test {
protected:
    // models must be built before extractor, which takes its embedding model from it; members are
    // initialized in declaration order, which matches.
    EmbeddingExtractorTest() : models(script()), extractor(models.embedding()) {}

    static DiarizationFixtureScript script() {
        DiarizationFixtureScript s;
        // Voice v holds v + 1, v + 2, … v + 256, so the two voices differ and neither is all
        // zeros.
        for (int v = 0; v < 2; ++v) {
            std::vector<float> voice(256);
            for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<float>(v) + static_cast<float>(i + 1);
            s.voices.push_back(voice);
        }
        // Turn voices are bit flags: 1 selects voice 0 and 2 selects voice 1.
        s.turns = {{0, 5, 1}, {5, 10, 2}};
        return s;
    }
    // A mask with `count` frames of `value` from frame `from` on (voice 0 before frame 296).
    static std::vector<float> mask(int count, float value = 1.0f, int from = 100) {
        std::vector<float> m(frames, 0.0f);
        for (int f = from; f < from + count; ++f) m[static_cast<std::size_t>(f)] = value;
        return m;
    }
    // Frame 400 is 400 × 0.016875 = 6.75 s, inside voice 1's turn.
    static std::vector<float> secondVoice(int count) { return mask(count, 1.0f, 400); }

    platform::LogCapture log;
    DiarizationFixtureModels models;
    EmbeddingExtractor extractor;
    const std::vector<float> audio = script().audio(10);
    std::vector<std::vector<float>> embeddings;
};

TEST_F(EmbeddingExtractorTest, OnlySpeakersWithEnoughActivityRunTheModel) {
    EXPECT_TRUE(log.contains("EmbeddingExtractor initialized with ANE-aligned buffers", "EmbeddingExtractor"));
    const std::vector<float> zeros(256, 0.0f);
    const std::vector<float> voice = script().voices[0];

    extractor.extractEmbeddings(audio, {mask(19, 0.5f), mask(20, 0.5f)}, 10.0f, embeddings);  // 9.5 and 10
    ASSERT_EQ(embeddings.size(), 2u);
    EXPECT_EQ(embeddings[0], zeros);
    EXPECT_EQ(embeddings[1], voice);
    // The threshold is on summed weight, not frame count: 20 frames of 0.5 reach 10 and run, 19 do
    // not. Only the eligible speaker takes a row, row 0.
    ASSERT_EQ(models.embeddingRuns().size(), 1u);
    EXPECT_EQ(models.embeddingRuns()[0].maskSums, (std::array<float, 3>{10, 0, 0}));

    models.clearObservations();
    // Masks below the threshold, the empty one included, still get a zero entry in their place.
    extractor.extractEmbeddings(audio, {mask(3), mask(40), mask(0)}, 10.0f, embeddings);
    ASSERT_EQ(embeddings.size(), 3u);
    EXPECT_EQ(embeddings[0], zeros);
    EXPECT_EQ(embeddings[1], voice);
    EXPECT_EQ(embeddings[2], zeros);
    ASSERT_EQ(models.embeddingRuns().size(), 1u);
    EXPECT_EQ(models.embeddingRuns()[0].maskSums, (std::array<float, 3>{40, 0, 0}));
}

// The speakers of a chunk share a run, one row each, three at most; a later run's unused rows
// hold no earlier mask, and every run uses the same mask buffer.
TEST_F(EmbeddingExtractorTest, TheSpeakersOfAChunkShareRunsOneRowEach) {
    const auto& voices = script().voices;
    // Mask 1 (5 frames) is skipped without a row, so the first run takes masks 0, 2 and 3, and the
    // second run takes mask 4 alone.
    extractor.extractEmbeddings(audio, {mask(30), mask(5), secondVoice(50), mask(20), secondVoice(60)}, 10.0f,
                                embeddings);
    ASSERT_EQ(embeddings.size(), 5u);
    EXPECT_EQ(embeddings[0], voices[0]);
    EXPECT_EQ(embeddings[1], std::vector<float>(256, 0.0f));
    EXPECT_EQ(embeddings[2], voices[1]);
    EXPECT_EQ(embeddings[3], voices[0]);
    EXPECT_EQ(embeddings[4], voices[1]);
    // A later call writes its one mask to row 0 and leaves rows 1 and 2 zero.
    extractor.extractEmbeddings(audio, {secondVoice(25)}, 10.0f, embeddings);
    EXPECT_EQ(embeddings[0], voices[1]);

    const auto runs = models.embeddingRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].maskSums, (std::array<float, 3>{30, 50, 20}));
    EXPECT_EQ(runs[1].maskSums, (std::array<float, 3>{60, 0, 0}));
    EXPECT_EQ(runs[2].maskSums, (std::array<float, 3>{25, 0, 0}));
    for (const auto& run : runs) EXPECT_EQ(run.maskData, runs[0].maskData);
}

TEST_F(EmbeddingExtractorTest, MissingOutputGivesZerosAndAShortOneIsAnError) {
    DiarizationFixtureModels::Faults faults;
    // An output without the embedding yields zeros rather than an error.
    faults.omitEmbedding = true;
    models.setFaults(faults);
    extractor.extractEmbeddings(audio, {mask(30)}, 10.0f, embeddings);
    EXPECT_EQ(embeddings[0], std::vector<float>(256, 0.0f));

    faults.omitEmbedding = false;
    // An output of 128 values, short of 256, throws processingFailed.
    faults.embeddingValues = 128;
    models.setFaults(faults);
    try {
        extractor.extractEmbeddings(audio, {mask(30)}, 10.0f, embeddings);
        ADD_FAILURE() << "a short embedding was taken";
    } catch (const DiarizerError& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "Processing failed: Embedding output holds 128 values, fewer than 256");
    }
}

}  // namespace
}  // namespace rarivoredu
