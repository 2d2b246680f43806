/*
 * Fakes the diarizer's segmentation and embedding models in this process, both decoding a scripted
 * test signal from the sample at the middle of each frame, frame × 270 + 135. The two models, and
 * any engines that bundles() registers, call into one Shared object that holds the script, the
 * switchable faults and a record of every run. Each access to the faults and records takes its
 * mutex, so tests can switch faults and read counts while runs proceed. bundles() keeps the engine
 * names it registers, and the destructor unregisters them.
 */
#include "tests/support/diarization/DiarizationFixtureModels.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "Platform/ml/InProcessEngine.h"
#include "Platform/ml/MLDictionaryFeatureProvider.h"
#include "Platform/system/NSError.h"
#include "tests/support/FixtureFeatures.h"

namespace testsupport {

using platform::InProcessEngine;
using platform::MLDictionaryFeatureProvider;
using platform::MLFeatureProvider;
using platform::MLFeatureValue;
using platform::MLModel;
using platform::MLModelDescription;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::MLMultiArrayPtr;

namespace {

MLModelDescription segmentationDescription() {
    MLModelDescription d;
    d.inputs = {arrayFeature("audio", {1, 1, 160000})};
    d.outputs = {arrayFeature("segments", {1, DiarizationFixtureModels::frames, 7})};
    return d;
}

MLModelDescription embeddingDescription() {
    MLModelDescription d;
    d.inputs = {arrayFeature("waveform", {3, 160000}), arrayFeature("mask", {3, DiarizationFixtureModels::frames})};
    d.outputs = {arrayFeature("embedding", {3, 256})};
    return d;
}

// The powerset class of a set of local speakers (bit k: speaker k).
int powersetClass(unsigned locals) {
    // Maps a bit set of local speakers to the seven powerset classes, with singletons as 1–3 and
    // pairs as 4–6: {0,2} (bits 5) gives class 5 and {2} (bit 4) gives class 3; all three speakers
    // (bits 7) throws.
    switch (locals) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 3: return 4;
        case 5: return 5;
        case 6: return 6;
        default: throw platform::NSError("fixture", 2, "three speakers at once cannot be scripted");
    }
}

}  // namespace

struct DiarizationFixtureModels::Shared {
    DiarizationFixtureScript script;
    // Guards the faults, the run records and registeredNames; it is mutable so that const
    // currentFaults can lock it.
    mutable std::mutex mutex;
    Faults faults;
    int segmentationRuns = 0;
    std::vector<EmbeddingRun> embeddingRuns;
    std::set<std::string> registeredNames;

    Faults currentFaults() const {
        std::lock_guard lock(mutex);
        return faults;
    }

    MLDictionaryFeatureProvider::Dictionary segment(const MLFeatureProvider& inputs) {
        // The faults are copied once, so a run sees one consistent set even if setFaults is called
        // meanwhile.
        const Faults f = currentFaults();
        {
            std::lock_guard lock(mutex);
            // The run is counted before the failure fault is checked, so failed runs count too.
            ++segmentationRuns;
        }
        if (f.failSegmentation) throw platform::NSError("fixture", 3, "segmentation failed");
        const auto audio = fixtureInput(inputs, "audio");
        auto segments = MLMultiArray::create({1, frames, f.segmentClasses}, MLMultiArrayDataType::float32);
        // Local speaker numbers are given per call in order of first speech: if voice 2 speaks
        // first it becomes local 0, and voice 0 after it becomes local 1.
        std::array<int, 3> localOfVoice{-1, -1, -1};
        int nextLocal = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const unsigned voices =
                DiarizationFixtureScript::voicesOf(static_cast<float>(audio->valueAt({0, 0, frame * frameSamples + 135})));
            unsigned locals = 0;
            for (int voice = 0; voice < 3; ++voice) {
                if (!(voices & (1u << voice))) continue;
                if (localOfVoice[voice] < 0) localOfVoice[voice] = nextLocal++;
                locals |= 1u << localOfVoice[voice];
            }
            const int cls = powersetClass(locals);
            // With segmentClasses below 7, a frame whose class lies outside the shortened output
            // gets no score at all.
            if (cls < f.segmentClasses) segments->setValueAt({0, frame, cls}, 1.0);
        }
        if (f.omitSegments) return {{"other", MLFeatureValue::featureValueWithMultiArray(segments)}};
        return {{"segments", MLFeatureValue::featureValueWithMultiArray(segments)}};
    }

    MLDictionaryFeatureProvider::Dictionary embed(const MLFeatureProvider& inputs) {
        const Faults f = currentFaults();
        const auto waveform = fixtureInput(inputs, "waveform");
        const auto mask = fixtureInput(inputs, "mask");
        EmbeddingRun run;
        // Only the buffer's address is kept, not its contents.
        run.maskData = mask->dataPointer();
        // Each row's speaker is the voice its masked frames hear most.
        std::array<int, 3> voiceOfRow{-1, -1, -1};
        for (int row = 0; row < 3; ++row) {
            std::array<int, 3> heard{};
            for (int frame = 0; frame < frames; ++frame) {
                const double marked = mask->valueAt({row, frame});
                // Every mask value is summed, zero and negative ones included; only positive
                // values let a frame count below.
                run.maskSums[static_cast<std::size_t>(row)] += static_cast<float>(marked);
                if (marked <= 0) continue;
                const unsigned voices = DiarizationFixtureScript::voicesOf(
                    static_cast<float>(waveform->valueAt({row, frame * frameSamples + 135})));
                for (int voice = 0; voice < 3; ++voice) heard[voice] += (voices >> voice) & 1u;
            }
            // max_element returns the first maximum, so a tie goes to the lower voice index.
            const auto loudest = std::max_element(heard.begin(), heard.end());
            // A row that hears nothing keeps -1, which as a size_t fails the voice check below, so
            // nothing is written for that row.
            if (*loudest > 0) voiceOfRow[static_cast<std::size_t>(row)] = static_cast<int>(loudest - heard.begin());
        }
        {
            std::lock_guard lock(mutex);
            embeddingRuns.push_back(run);
        }
        // With the size fault the output is [1, n]: values 0–255 take row 0's embedding, 256–511
        // row 1's, and from 512 on row 2's, since the row is clamped to 2.
        const MLMultiArray::Shape shape = f.embeddingValues == 256 ? MLMultiArray::Shape{3, 256}
                                                                   : MLMultiArray::Shape{1, f.embeddingValues};
        auto embedding = MLMultiArray::create(shape, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < embedding->count(); ++i) {
            const auto row = static_cast<std::size_t>(std::min<std::int64_t>(i / 256, 2));
            const auto voice = static_cast<std::size_t>(voiceOfRow[row]);
            // A scripted embedding shorter than 256 values leaves the rest of its row unwritten.
            if (voice < script.voices.size() && static_cast<std::size_t>(i % 256) < script.voices[voice].size()) {
                embedding->setValue(i, script.voices[voice][static_cast<std::size_t>(i % 256)]);
            }
        }
        if (f.omitEmbedding) return {{"other", MLFeatureValue::featureValueWithMultiArray(embedding)}};
        return {{"embedding", MLFeatureValue::featureValueWithMultiArray(embedding)}};
    }
};

DiarizationFixtureModels::DiarizationFixtureModels(DiarizationFixtureScript script)
    : shared_(std::make_shared<Shared>()) {
    shared_->script = std::move(script);
    // The engines capture their own copy of the shared pointer, so Shared lives as long as any
    // engine holding it does.
    auto shared = shared_;
    segmentation_ = MLModel::withEngine(
        std::make_shared<InProcessEngine>([shared](const MLFeatureProvider& in) { return shared->segment(in); }),
        segmentationDescription());
    embedding_ = MLModel::withEngine(
        std::make_shared<InProcessEngine>([shared](const MLFeatureProvider& in) { return shared->embed(in); }),
        embeddingDescription());
}

DiarizationFixtureModels::~DiarizationFixtureModels() {
    // Only the names bundles() recorded are unregistered; the constructor's engines were never
    // registered.
    std::lock_guard lock(shared_->mutex);
    for (const auto& name : shared_->registeredNames) InProcessEngine::unregisterFactory(name);
}

rarivoredu::DiarizerModels DiarizationFixtureModels::diarizerModels() const {
    rarivoredu::DiarizerModels models;
    models.segmentationModel = segmentation_;
    models.embeddingModel = embedding_;
    return models;
}

std::map<std::string, FileTree> DiarizationFixtureModels::bundles() const {
    // The Shared object's address keeps names distinct between live instances; calling bundles()
    // again reuses the same names, and the set keeps each name once.
    const std::string prefix =
        "diarization-fixture-" + std::to_string(reinterpret_cast<std::uintptr_t>(shared_.get())) + "-";
    std::map<std::string, FileTree> result;
    for (const bool isSegmentation : {true, false}) {
        const std::string engineName = prefix + (isSegmentation ? "segmentation" : "embedding");
        auto shared = shared_;
        // The factory ignores both of its arguments and returns a new engine bound to the same
        // Shared, so runs through a loaded bundle land in the same records.
        InProcessEngine::registerFactory(engineName, [shared, isSegmentation](const auto&, const auto&) {
            return std::make_shared<InProcessEngine>([shared, isSegmentation](const MLFeatureProvider& in) {
                return isSegmentation ? shared->segment(in) : shared->embed(in);
            });
        });
        {
            std::lock_guard lock(shared_->mutex);
            shared_->registeredNames.insert(engineName);
        }
        const auto& model = isSegmentation ? segmentation_ : embedding_;
        result[isSegmentation ? "pyannote_segmentation.mlmodelc" : "wespeaker_v2.mlmodelc"] =
            ModelBundleFiles::inProcess(model->modelDescription(), engineName);
    }
    return result;
}

void DiarizationFixtureModels::setFaults(Faults faults) {
    std::lock_guard lock(shared_->mutex);
    shared_->faults = faults;
}

int DiarizationFixtureModels::segmentationRuns() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->segmentationRuns;
}

std::vector<DiarizationFixtureModels::EmbeddingRun> DiarizationFixtureModels::embeddingRuns() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->embeddingRuns;
}

int DiarizationFixtureModels::embeddedSpeakers() const {
    std::lock_guard lock(shared_->mutex);
    int speakers = 0;
    for (const auto& run : shared_->embeddingRuns) {
        // A row counts when its mask sum is positive, once per run, so a speaker embedded in two
        // runs counts twice.
        for (const float sum : run.maskSums) speakers += sum > 0 ? 1 : 0;
    }
    return speakers;
}

void DiarizationFixtureModels::clearObservations() {
    std::lock_guard lock(shared_->mutex);
    // The faults and the registered engine names are left as they are.
    shared_->segmentationRuns = 0;
    shared_->embeddingRuns.clear();
}

}  // namespace testsupport
