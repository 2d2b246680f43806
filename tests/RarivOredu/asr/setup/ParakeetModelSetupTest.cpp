/*
 * Tests that a first start fetches the upstream checkpoint from a sandboxed hub, converts it into
 * the version folder, loads the result and deletes the download. They also cover a download with
 * the wrong digest, a refusing importer, a disk too small, quitting mid-download or
 * mid-conversion, and a hub without the checkpoint. Each fixture test swaps in a FakeConversion
 * and a settable free-space figure through options(), and firstStart() runs the same
 * download-then-load path an app start takes. The checkpoint tests at the end use the real
 * importer on a tiny checkpoint file, then load and transcribe with what it makes.
 */
#include "RarivOredu/asr/setup/ParakeetModelSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "Platform/log/LogCapture.h"
#include "Platform/net/URLError.h"
#include "Platform/system/CancellationToken.h"
#include "Platform/system/CocoaError.h"
#include "Platform/system/ErrorDescription.h"
#include "RarivOredu/asr/AsrManager.h"
#include "RarivOredu/asr/AsrModels.h"
#include "RarivOredu/asr/AsrModelsError.h"
#include "RarivOredu/asr/TdtModelShape.h"
#include "RarivOredu/checkpoint/CheckpointError.h"
#include "RarivOredu/hub/ModelFolderLoader.h"
#include "RarivOredu/shared/ModelLoadProgress.h"
#include "RarivOredu/shared/ModelSourceError.h"
#include "RarivOredu/shared/ModelStorageError.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderContents.h"
#include "tests/support/HubSandbox.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using platform::NSError;
using rarivoredu::AsrModels;
using rarivoredu::AsrModelVersion;
using rarivoredu::ModelLoadProgress;
using rarivoredu::ModelStorageError;
using rarivoredu::ParakeetModelSetup;
using testsupport::HubSandbox;
using testsupport::ModelBundleFiles;
using testsupport::TestHub;

// The upstream repository and the name of its checkpoint file; a fixture test passes when nothing
// is ever asked of ourId.
const std::string upstreamId = "nvidia/parakeet-tdt-0.6b-v3";
const std::string nemoName = "parakeet-tdt-0.6b-v3.nemo";
const std::string ourId = "ViridErevidaro/parakeet-tdt-0.6b-v3-coreml";
// Two pieces in the vocabulary; the tests read piece 1 back from the loaded models.
const std::string vocabulary = R"({"0": "▁hallo", "1": "▁welt"})";

// 300 000 pseudo-random bytes from a fixed seed, so every call returns the same content; the hub
// serves it and the fake conversion compares against it.
std::string checkpointBytes() {
    std::mt19937 random(28);
    std::string bytes(300'000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Stands in for the checkpoint conversion: checks it was given the whole download, reports the
// converter's steps and writes a set of tiny bundles.
class FakeConversion {
public:
    // Has the same signature as Options::importNemo, so options() can forward to it; it returns
    // `version`, which decides the folder an offline import ends in.
    AsrModelVersion operator()(const fs::path& nemo, const fs::path& folder,
                               const rarivoredu::ParakeetImporter::Progress& progress) {
        ++calls;
        // A resumed or reused download must still reach the conversion byte for byte.
        EXPECT_EQ(testsupport::readBytes(nemo), checkpointBytes());
        if (refuse) refuse();
        for (const char* step : {"reading", "encoder", "vocabulary"}) {
            // Only the "vocabulary" step reports 1.0; "reading" and "encoder" report 0.5.
            if (progress) progress(step, step[0] == 'v' ? 1.0 : 0.5);
            // Cancels the token the test put in scope and checks it at once, so the conversion
            // throws after its first step, "reading", before any bundle is written.
            if (cancelDuring) {
                cancelDuring->cancel();
                platform::CancellationToken::checkCancellation();
            }
        }
        // Bundles are written only when no refusal or cancellation came first; each is the tiny
        // model whose run the tests expect to give {2, 4, 6, 8}.
        for (const auto& name : AsrModels::requiredModels()) ModelBundleFiles::write(ModelBundleFiles::tiny(), (folder / name).string());
        std::ofstream(folder / "parakeet_vocab.json") << vocabulary;
        return version;
    }

    // Counts conversions across starts; the tests reset it wherever they compare counts per case.
    int calls = 0;
    AsrModelVersion version = AsrModelVersion::v3;
    // Empty means the checkpoint is accepted.
    std::function<void()> refuse;  // throws what the importer says of a checkpoint it cannot use
    // Set only by the quit-during-conversion test, which also scopes this token around the start.
    std::optional<platform::CancellationToken> cancelDuring;
};

// Each test gets its own sandbox hub, FakeConversion, free-space figure and log capture.
class ParakeetModelSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The checkpoint and a README, so the upstream repository exists and holds the file the
        // setup looks for.
        sandbox.hub.addFile(upstreamId, nemoName, checkpointBytes(), true);
        sandbox.hub.addFile(upstreamId, "README.md", "# Parakeet");
        // Bundles of ours in the old layout: served only where the checkpoint is not.
        for (const auto& name : AsrModels::requiredModels()) sandbox.addBundle(ourId, name);
        // Our vocabulary is served next to our bundles, for the fallback where the checkpoint is
        // gone.
        sandbox.hub.addFile(ourId, "parakeet_vocab.json", vocabulary);
    }

    // Builds fresh Options on each call, so a change to freeBytes or to the conversion made before
    // a start is seen by that start.
    ParakeetModelSetup::Options options() {
        ParakeetModelSetup::Options o;
        // freeBytes is atomic and read on each call, so a test may lower it between starts.
        o.availableBytes = [this](const fs::path&) { return freeBytes.load(); };
        o.importNemo = [this](const fs::path& nemo, const fs::path& folder,
                              const rarivoredu::ParakeetImporter::Progress& progress) {
            return conversion(nemo, folder, progress);
        };
        // In these tests the space an import needs is just the checkpoint's size.
        o.requiredSpace = [](const fs::path& nemo) { return fs::file_size(nemo); };
        return o;
    }

    fs::path versionFolder() const { return sandbox.modelsDirectory() / "parakeet-tdt-0.6b-v3-coreml"; }
    // Where a finished download sits; it must be gone after a successful conversion.
    fs::path download() const { return ParakeetModelSetup::downloadsFolder(sandbox.modelsDirectory()) / nemoName; }
    // A download in progress is written to the same name with ".partial" added.
    fs::path partial() const { return fs::path(download().string() + ".partial"); }
    std::string fileTarget() const { return TestHub::filePath(upstreamId, nemoName); }

    // The first start of the app: the version folder is fetched, then loaded.
    AsrModels firstStart(std::vector<ModelLoadProgress>* reports = nullptr) {
        // Scopes a progress sink for this start only; reports go to the caller's vector when one
        // is given.
        ModelLoadProgress::Scope scope([reports](const ModelLoadProgress& p) {
            if (reports) reports->push_back(p);
        });
        // The importer built here is used both to fetch the version folder and to load it, so the
        // conversion can run at either point.
        const auto importer = ParakeetModelSetup::hubImporter(AsrModelVersion::v3, options());
        const fs::path folder = AsrModels::download(versionFolder(), false, AsrModelVersion::v3, importer);
        return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, importer);
    }

    HubSandbox sandbox;
    FakeConversion conversion;
    // 2^40 bytes free by default, enough for any test until it lowers the figure.
    std::atomic<std::uint64_t> freeBytes{std::uint64_t(1) << 40};
    // Captures log lines so tests can check warnings and the absence of a retry.
    platform::LogCapture log;
};

// Drives a whole first start with default fixtures and checks the models, the cleanup, the
// untouched own repository and the order of progress reports.
TEST_F(ParakeetModelSetupTest, AFirstStartFetchesTheCheckpointConvertsItAndRemovesTheDownload) {
    std::vector<ModelLoadProgress> reports;
    const AsrModels models = firstStart(&reports);
    ASSERT_TRUE(models.encoder);
    EXPECT_EQ(ModelBundleFiles::runTiny(*models.encoder), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(models.vocabulary.at(1), "▁welt");
    EXPECT_EQ(conversion.calls, 1);
    EXPECT_FALSE(fs::exists(download()));
    EXPECT_FALSE(fs::exists(ParakeetModelSetup::downloadsFolder(sandbox.modelsDirectory())));
    // Our own repository was never asked for.
    EXPECT_EQ(sandbox.hub.requestCount(ourId), 0);

    // Progress in order: the download up to its whole size, then the conversion's steps.
    ASSERT_FALSE(reports.empty());
    // reports.size() means no import report found yet; the loop sets firstImport to the index of
    // the first one.
    std::size_t firstImport = reports.size();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Before the first import report, download fractions may never go down; from it on, every
        // report must be an import step.
        if (reports[i].step == ModelLoadProgress::Step::import && firstImport == reports.size()) firstImport = i;
        if (i >= firstImport) {
            EXPECT_EQ(reports[i].step, ModelLoadProgress::Step::import) << i;
        } else if (i > 0) {
            EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << i;
        }
    }
    // There must be at least one download report before the import, and at least one import
    // report.
    ASSERT_GT(firstImport, 0u);
    ASSERT_LT(firstImport, reports.size());
    // The last download report shows the whole file: fraction 1.0 and 300 000 of 300 000 bytes.
    EXPECT_DOUBLE_EQ(reports[firstImport - 1].fraction, 1.0);
    EXPECT_EQ(reports[firstImport - 1].bytesDone, checkpointBytes().size());
    EXPECT_EQ(reports[firstImport - 1].bytesTotal, checkpointBytes().size());
    std::vector<std::string> steps;
    for (std::size_t i = firstImport; i < reports.size(); ++i) steps.push_back(reports[i].detail);
    EXPECT_EQ(steps, (std::vector<std::string>{"reading", "encoder", "vocabulary"}));
}

// The hub sends other bytes than the listed file, so the digest check fails before any conversion
// and no folder, partial or download is left.
TEST_F(ParakeetModelSetupTest, ADownloadThatIsNotTheListedFileIsRefusedAndNothingIsInstalled) {
    sandbox.hub.setFileFault(upstreamId, nemoName, TestHub::Fault::wrongBytes());
    EXPECT_THROW(firstStart(), rarivoredu::ModelSourceError);
    EXPECT_EQ(conversion.calls, 0);
    EXPECT_FALSE(fs::exists(versionFolder()));
    // A partial file of the wrong digest cannot be continued: it is gone too.
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(download()));
}

// What trying again cannot mend ends the start after one transfer, with a German text that says
// what to do instead; the digests are in the log only.
TEST_F(ParakeetModelSetupTest, WhatNoRetryCanMendIsSaidAfterOneTransfer) {
    // Matches any 64-character lowercase hex string, the form of a SHA-256 digest, which the
    // user's text must not contain.
    const std::regex digest("[0-9a-f]{64}");
    // Each case sets one fault and states what two starts in a row must cost in transfers and
    // conversions.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int transfers;    // of the checkpoint, over two starts
        int conversions;  // over two starts
        std::vector<std::string> told;  // parts of the text the user reads
    };
    const Case cases[] = {
        {"a hub that serves a wrong digest",
         [this] { sandbox.hub.setFileFault(upstreamId, nemoName, TestHub::Fault::wrongBytes()); },
         2, 0, {nemoName, "kam verfälscht an", "anderes Netzwerk", "parloquin --import-model"}},
        {"a checkpoint the importer refuses",
         [this] {
             // The importer's refusal is thrown before any step is reported; the download is kept,
             // so the second start converts again without a second transfer, giving 1 transfer and
             // 2 conversions.
             conversion.refuse = [] {
                 throw rarivoredu::CheckpointError::unsupported("encoder.pre_encode.conv.0.weight holds int8 values");
             };
         },
         1, 2, {nemoName, "lässt sich nicht verwenden", "holds int8 values", "parloquin --import-model"}},
        {"a disk too small", [this] { freeBytes = 1000; }, 0, 0,
         {"Not enough free space"}},
    };
    // The fixture is shared by the cases of this test, so hub requests, faults, the conversion and
    // the free space are reset first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.hub.clearRequests();
        sandbox.hub.clearFaults();
        conversion.calls = 0;
        conversion.refuse = nullptr;
        freeBytes = std::uint64_t(1) << 40;
        c.arrange();
        log.clear();
        // Two starts per case show that the failure repeats the same way rather than being
        // retried.
        for (int start = 0; start < 2; ++start) {  // the same on every start
            std::exception_ptr error;
            try {
                firstStart();
                ADD_FAILURE() << "loaded";
            } catch (...) {
                error = std::current_exception();
            }
            // The error must count as permanent, which is what keeps it from being tried again.
            EXPECT_TRUE(rarivoredu::ModelSourceError::isPermanent(error));
            const std::string text = platform::errorDescription(error);
            for (const auto& part : c.told) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
            EXPECT_FALSE(std::regex_search(text, digest)) << text;
        }
        // With a wrong digest each start fetches once, 2 in all; the free-space case fetches
        // nothing.
        EXPECT_EQ(sandbox.hub.requestCount(fileTarget()), c.transfers);
        EXPECT_EQ(conversion.calls, c.conversions);
        EXPECT_FALSE(log.contains("once more")) << "tried again";
        EXPECT_FALSE(fs::exists(versionFolder()));
        // Only the wrong-digest case has transfers and no conversions; there the digests appear in
        // the log's mismatch warning.
        if (c.transfers > 0 && c.conversions == 0) {
            EXPECT_TRUE(log.contains("⚠️ Downloaded file SHA-256 mismatch for " + nemoName + ": got "));
        }
    }
}

TEST_F(ParakeetModelSetupTest, AQuitDuringTheDownloadKeepsWhatCameAndTheNextStartFetchesOnlyTheRest) {
    // The hub stalls the first request of the checkpoint after sending part of it; the quitter
    // thread's comment puts that at half the file.
    sandbox.hub.setFileFault(upstreamId, nemoName, TestHub::Fault::stall(), 1);
    // Half of 300 000 is 150 000 bytes, the size the partial file must have when the user quits.
    const std::size_t half = checkpointBytes().size() / 2;
    platform::CancellationToken quit;
    // A second thread plays the user quitting while the main thread is blocked in the download.
    std::thread quitter([&] {
        sandbox.hub.waitForStalls(1);
        // The hub has sent the first half; the user quits once the download has written it (a
        // loaded machine can take a while to read what the hub sent).
        const auto written = [&] {
            std::error_code error;
            return fs::file_size(partial(), error) == half && !error;
        };
        // Polls up to 1000 times at 10 ms, about 10 s, for the partial file to reach 150 000
        // bytes, then cancels either way.
        for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        quit.cancel();
    });
    {
        // Puts the quit token in scope for this start only, so the second start runs uncancelled.
        const platform::CancellationToken::Scope scope(quit);
        try {
            firstStart();
            ADD_FAILURE() << "the cancelled start loaded models";
        } catch (const NSError& error) {
            // A quit during the transfer ends the start with the URL cancelled code.
            EXPECT_EQ(error.code(), platform::URLError::cancelled) << error.what();
        }
    }
    quitter.join();
    EXPECT_FALSE(fs::exists(versionFolder()));
    ASSERT_TRUE(fs::exists(partial()));
    EXPECT_EQ(fs::file_size(partial()), half);

    std::vector<ModelLoadProgress> reports;
    const AsrModels models = firstStart(&reports);
    EXPECT_TRUE(models.joint);
    // The first request asks for the whole file; the second resumes with "bytes=150000-".
    EXPECT_EQ(sandbox.hub.ranges(fileTarget()), (std::vector<std::string>{"", "bytes=" + std::to_string(half) + "-"}));
    EXPECT_EQ(conversion.calls, 1);
    ASSERT_FALSE(reports.empty());
    // The first report of the second start already counts the bytes kept from the first.
    EXPECT_GE(reports.front().fraction, 0.5);  // the second start begins where the first stopped
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(ParakeetModelSetupTest, AQuitDuringTheConversionKeepsTheDownloadForTheNextStart) {
    // Creates the token the fake conversion cancels after its first step.
    conversion.cancelDuring.emplace();
    {
        const platform::CancellationToken::Scope scope(*conversion.cancelDuring);
        EXPECT_THROW(firstStart(), NSError);
    }
    EXPECT_FALSE(fs::exists(versionFolder()));
    // The finished download survives the cancelled conversion intact.
    EXPECT_EQ(testsupport::readBytes(download()), checkpointBytes());

    conversion.cancelDuring.reset();
    EXPECT_TRUE(firstStart().decoder);
    // One transfer over both starts: the second start converts the kept download.
    EXPECT_EQ(sandbox.hub.requestCount(fileTarget()), 1);  // not fetched again
    EXPECT_FALSE(fs::exists(download()));
}

TEST_F(ParakeetModelSetupTest, TooLittleFreeSpaceIsSaidBeforeAnythingIsFetched) {
    const std::uint64_t size = checkpointBytes().size();
    // The check counts the checkpoint plus the estimated size of the converted folder; one byte
    // less must fail and exactly that amount must pass.
    const std::uint64_t needed = size + ParakeetModelSetup::estimatedFolderBytes(size);
    freeBytes = needed - 1;
    try {
        firstStart();
        FAIL() << "the download started on a disk that cannot hold it";
    } catch (const ModelStorageError& error) {
        EXPECT_EQ(error.kind(), ModelStorageError::Kind::insufficientSpace);
        EXPECT_EQ(error.neededBytes(), needed);
        EXPECT_EQ(error.availableBytes(), needed - 1);
        // The error names the models directory, not the version folder inside it.
        EXPECT_EQ(error.folder(), sandbox.modelsDirectory());
    }
    EXPECT_EQ(sandbox.hub.requestCount(fileTarget()), 0);
    EXPECT_FALSE(fs::exists(versionFolder()));

    // Just enough: it goes ahead.
    freeBytes = needed;
    EXPECT_TRUE(firstStart().preprocessor);
}

// With the checkpoint and the upstream listing both gone, the setup falls back to our bundles and
// converts nothing.
TEST_F(ParakeetModelSetupTest, AHubWithoutTheCheckpointServesOurBundles) {
    sandbox.hub.removeFile(upstreamId, nemoName);
    sandbox.hub.removeFile(upstreamId, "README.md");  // the repository is gone: its listing answers 404
    const AsrModels models = firstStart();
    EXPECT_EQ(ModelBundleFiles::runTiny(*models.decoder), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(conversion.calls, 0);
    EXPECT_GT(sandbox.hub.requestCount(ourId), 0);
}

// An offline import of a local checkpoint goes to the folder of the version the conversion
// returns, here v2, replacing what that folder held.
TEST_F(ParakeetModelSetupTest, AnOfflineImportGoesIntoTheFolderOfTheVersionTheCheckpointHolds) {
    const fs::path nemo = sandbox.root() / "mine.nemo";
    std::ofstream(nemo, std::ios::binary) << checkpointBytes();
    const fs::path v2Folder = sandbox.modelsDirectory() / "parakeet-tdt-0.6b-v2-coreml";
    fs::create_directories(v2Folder);
    std::ofstream(v2Folder / "old.txt") << "old";

    // The fake conversion says the checkpoint holds v2, so the import must target the v2 folder
    // even though it was not asked for a version.
    conversion.version = AsrModelVersion::v2;
    const auto imported = ParakeetModelSetup::importFile(nemo, sandbox.modelsDirectory(), options());
    EXPECT_EQ(imported.version, AsrModelVersion::v2);
    EXPECT_EQ(imported.folder, v2Folder);
    EXPECT_TRUE(AsrModels::modelsExist(v2Folder, AsrModelVersion::v2));
    EXPECT_FALSE(fs::exists(v2Folder / "old.txt"));
    // The import reads the user's checkpoint and leaves it in place.
    EXPECT_TRUE(fs::exists(nemo));  // the user's file is theirs
    // Nothing but the version folder and its lock file is left in the models folder: no trace of
    // the folder the import converted into first.
    const auto leftBehind = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(sandbox.modelsDirectory())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    const std::set<std::string> versionFolderAndLock = {"parakeet-tdt-0.6b-v2-coreml",
                                                        ".parakeet-tdt-0.6b-v2-coreml.lock"};
    EXPECT_EQ(leftBehind(), versionFolderAndLock);
    // A second import leaves no more; what an import of a process long gone left is cleared.
    std::ofstream(sandbox.modelsDirectory() / "..import-999999999-0.lock");
    ParakeetModelSetup::importFile(nemo, sandbox.modelsDirectory(), options());
    EXPECT_EQ(leftBehind(), versionFolderAndLock);

    // A checkpoint that does not exist fails as an AsrModelsError.
    EXPECT_THROW(ParakeetModelSetup::importFile(sandbox.root() / "missing.nemo", sandbox.modelsDirectory(), options()),
                 rarivoredu::AsrModelsError);
    // Ten free bytes fail the space check, and the folder from the earlier import must still hold
    // complete models.
    freeBytes = 10;
    EXPECT_THROW(ParakeetModelSetup::importFile(nemo, sandbox.modelsDirectory(), options()), ModelStorageError);
    EXPECT_TRUE(AsrModels::modelsExist(v2Folder, AsrModelVersion::v2));
}

// The real conversion of a checkpoint in the real format, served by the hub as the public one
// is: the first start makes bundles that load.
TEST(ParakeetModelSetupCheckpointTest, AFirstStartMakesLoadableBundlesFromTheServedCheckpoint) {
    HubSandbox sandbox;
    // PARLOQUIN_SOURCE_DIR is given by the build and points at the source tree holding the
    // fixtures.
    const fs::path fixture = fs::path(PARLOQUIN_SOURCE_DIR) / "tests/fixtures/asr/tiny-parakeet-tdt.nemo";
    sandbox.hub.addFile(upstreamId, nemoName, testsupport::readBytes(fixture), true);
    // No Options are passed, so none of the fixture's fake conversion or space figure applies.
    const auto importer = ParakeetModelSetup::hubImporter(AsrModelVersion::v3);

    std::vector<std::string> steps;
    {
        ModelLoadProgress::Scope scope([&steps](const ModelLoadProgress& p) {
            // Every download report maps to "download" and import reports to their detail; repeats
            // in a row are collapsed, so the list shows the sequence of stages.
            const std::string step = p.step == ModelLoadProgress::Step::download ? "download" : p.detail;
            if (steps.empty() || steps.back() != step) steps.push_back(step);
        });
        AsrModels::download(sandbox.modelsDirectory() / "parakeet-tdt-0.6b-v3-coreml", false, AsrModelVersion::v3,
                            importer);
    }
    const fs::path folder = sandbox.modelsDirectory() / "parakeet-tdt-0.6b-v3-coreml";
    EXPECT_TRUE(AsrModels::modelsExist(folder, AsrModelVersion::v3));
    EXPECT_FALSE(AsrModels::loadVocabulary(folder, AsrModelVersion::v3).empty());
    // Loads the four bundle names through the folder loader on the CPU only, with the same
    // importer.
    const auto models = rarivoredu::ModelFolderLoader::loadModels(
        rarivoredu::Repo::parakeet, {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
        sandbox.modelsDirectory(), platform::MLComputeUnits::cpuOnly, importer);
    EXPECT_EQ(models.size(), 4u);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "download");
    EXPECT_EQ(steps.back(), "vocabulary");
    // The downloads folder is removed after the conversion.
    EXPECT_FALSE(fs::exists(ParakeetModelSetup::downloadsFolder(sandbox.modelsDirectory())));
}

// A checkpoint of other widths than the 0.6B models (the tiny one) is imported and then runs: the
// recogniser decodes with the widths and the blank its bundles describe.
TEST(ParakeetModelSetupCheckpointTest, ACheckpointOfOtherWidthsIsRecognisedWith) {
    // A temporary models folder that the import creates and fills.
    testsupport::TemporaryDirectory temp;
    const fs::path models = temp.path() / "Models";
    const fs::path fixture = fs::path(PARLOQUIN_SOURCE_DIR) / "tests/fixtures/asr/tiny-parakeet-tdt.nemo";
    const auto imported = ParakeetModelSetup::importFile(fixture, models);
    platform::MLModelConfiguration cpu;
    cpu.computeUnits = platform::MLComputeUnits::cpuOnly;
    const AsrModels set = AsrModels::load(imported.folder, cpu, imported.version);

    // Reads the widths, layer count and blank from the loaded decoder and joint bundles.
    const auto shape = rarivoredu::TdtModelShape::of(*set.decoder, *set.joint, set.version);
    EXPECT_NE(shape.encoderHiddenSize, rarivoredu::ASRConstants::encoderHiddenSize);
    EXPECT_NE(shape.decoderHiddenSize, rarivoredu::ASRConstants::decoderHiddenSize);
    EXPECT_EQ(shape.decoderLayers, 2);
    // The blank id equals the number of vocabulary pieces, so it comes right after the last piece.
    EXPECT_EQ(static_cast<std::size_t>(shape.blankId), set.vocabulary.size()) << "the blank follows the pieces";

    rarivoredu::AsrManager manager(rarivoredu::ASRConfig::defaultConfig());
    manager.initialize(set);
    for (const std::size_t seconds : {2u, 20u}) {  // one window, and the chunked path
        SCOPED_TRACE(seconds);
        // 16 000 samples per second, for 2 s and 20 s of a sine tone.
        std::vector<float> samples(seconds * 16000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.17f * static_cast<float>(i));
        EXPECT_NO_THROW(manager.transcribe(samples));
    }
}

// The real importer takes a lock on the folder it converts into: the offline import leaves neither
// that folder nor its lock file behind, import after import.
TEST(ParakeetModelSetupCheckpointTest, AnOfflineImportLeavesOnlyTheVersionFolderAndItsLock) {
    testsupport::TemporaryDirectory temp;
    const fs::path models = temp.path() / "Models";
    const fs::path fixture = fs::path(PARLOQUIN_SOURCE_DIR) / "tests/fixtures/asr/tiny-parakeet-tdt.nemo";
    // Two rounds show that a second import into a filled folder also leaves only the folder and
    // its lock.
    for (int round = 0; round < 2; ++round) {
        const auto imported = ParakeetModelSetup::importFile(fixture, models);
        EXPECT_EQ(imported.folder, models / "parakeet-tdt-0.6b-v3-coreml");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(models)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"parakeet-tdt-0.6b-v3-coreml", ".parakeet-tdt-0.6b-v3-coreml.lock"}))
            << "round " << round;
    }
}

}  // namespace
