// The audio page on the sound server of scripts/test-session.sh: its two sine inputs, the default
// parloquin_sine (440 Hz) and parloquin_sine_1k (1 kHz). A choice made on the page is what the
// dictation service, made long before, records next.
#include "Parloquin/views/AudioSettingsView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <chrono>

#include "Parloquin/services/AudioDeviceManager.h"
#include "Parloquin/views/AudioDeviceRow.h"
#include "Parloquin/views/AudioLevelMeter.h"
#include "Parloquin/views/StyledButton.h"
#include "tests/Parloquin/services/PasteFakes.h"
#include "tests/Parloquin/services/ServiceFixtures.h"
#include "tests/Parloquin/views/DesktopProgramFakes.h"
#include "tests/support/AudioSignals.h"

namespace {

using parloquin::AudioDeviceRow;
using parloquin::AudioSettingsView;
using parloquin::RecordingState;
using parloquin::TranscriptionService;
using parloquin_test::waitUntil;

// Runs pactl synchronously, waits up to 10 seconds for it to finish, and returns its trimmed
// standard output. For load-module that output is the new module's index, which is later passed
// back to unload-module. A failed or timed-out call yields an empty string.
QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The service is made before the page, so it holds its input before any choice on the page exists.
// Each test gets a fresh store and recognizer.
class AudioSettingsViewPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        parloquin::TranscriptionEnvironment environment;
        environment.defaults = &store.defaults();
        environment.audioHardware = platform::AudioHardware::system();
        // The factory hands out the one shared fake recognizer, so its calls() lists the samples
        // of every dictation this service transcribes.
        service = std::make_unique<TranscriptionService>([r = recognizer] { return r; }, environment);
        bool ready = false;
        // The callback ignores the exception_ptr, so ready turns true whether initialization
        // succeeded or failed.
        service->initialize([&](std::exception_ptr) { ready = true; });
        ASSERT_TRUE(waitUntil([&] { return ready; }));
        // idle mirrors the latest state. dictate() clears it before recording, so an idle from an
        // earlier dictation cannot end the wait early.
        QObject::connect(service.get(), &TranscriptionService::stateChanged, [this](RecordingState state) { idle = state == RecordingState::idle; });

        parloquin::PageContext context;
        context.defaults = &store.defaults();
        context.transcriptionService = service.get();
        context.workspace = std::make_shared<parloquin_test::RecordingWorkspace>();
        // The page shares the store's defaults and the running service, so a choice written on the
        // page reaches the service through those defaults.
        page = std::make_unique<AudioSettingsView>(context);
        page->resize(720, 900);
        page->show();
        // Processes pending events so the device rows exist before any test looks them up.
        parloquin_test::drainEventLoop();
    }

    // Linear search by uid that returns nullptr when the input is absent. Asserting on it
    // therefore also checks that the session's sound server is present.
    AudioDeviceRow* row(const std::string& uid) const {
        for (AudioDeviceRow* row : page->deviceRows())
            if (row->device().uid == uid) return row;
        return nullptr;
    }
    void click(QWidget* control) {
        // A failed ASSERT in a void helper only returns from the helper, so a missing control
        // skips the click.
        ASSERT_TRUE(control);
        // Scrolls the control into view so the click at its centre lands on it.
        page->ensureWidgetVisible(control);
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        parloquin_test::drainEventLoop();
    }
    std::vector<float> dictate(std::chrono::milliseconds length) {
        const std::size_t before = recognizer->calls().size();
        idle = false;
        service->startRecording();
        EXPECT_TRUE(service->isRecording());
        // The predicate never holds, so this just runs the event loop for the full length while
        // audio is captured.
        waitUntil([] { return false; }, length);
        service->stopRecording();
        EXPECT_TRUE(waitUntil([&] { return idle; }));
        const auto calls = recognizer->calls();
        // Returns the samples of the newest recognizer call. If no new call was made, it returns
        // an empty vector, which fails the size check that follows.
        return calls.size() > before ? calls.back() : std::vector<float>();
    }

    // The dictations' text goes to fakes: pasted for real, it would go as Ctrl+V to the window
    // that another test, run meanwhile on the session's X server, has focused.
    parloquin_test::FakeDesktop desktop;
    storetest::Store store;
    std::shared_ptr<parloquin_test::FixtureRecognizer> recognizer =
        std::make_shared<parloquin_test::FixtureRecognizer>();
    std::unique_ptr<TranscriptionService> service;
    std::unique_ptr<AudioSettingsView> page;
    bool idle = false;
};

TEST_F(AudioSettingsViewPulseTest, TheChoiceOnThePageIsRecordedAtTheNextDictation) {
    ASSERT_TRUE(row("parloquin_sine")) << "needs the test session's sound server";
    ASSERT_TRUE(row("parloquin_sine_1k"));
    EXPECT_EQ(row("parloquin_sine")->text(), "Sinus-Testquelle");
    ASSERT_TRUE(row("parloquin_sine")->badge());
    EXPECT_EQ(row("parloquin_sine")->badge()->text(), "Systemstandard");
    EXPECT_TRUE(row("parloquin_sine")->isSelected());
    EXPECT_EQ(row("parloquin_sine_1k")->text(), "Sinus 1 kHz");
    EXPECT_FALSE(row("parloquin_sine_1k")->badge());

    // The service was made before the page: it starts on the default input, 440 Hz.
    std::vector<float> samples = dictate(std::chrono::milliseconds(1200));
    ASSERT_GE(samples.size(), TranscriptionService::kMinimumSamples);
    // Estimates pitch from zero crossings at a 16000 Hz sample rate; a 440 Hz tone crosses zero
    // about 880 times per second. The 2 Hz tolerance keeps the two sine inputs far apart.
    EXPECT_NEAR(testsupport::zeroCrossingFrequency(testsupport::middle(samples, 200), 16000), 440.0, 2.0);

    click(row("parloquin_sine_1k"));
    // The click is stored under selectedAudioDeviceUID, the key the service reads at its next
    // recording.
    EXPECT_EQ(store.defaults().stringForKey("selectedAudioDeviceUID"), "parloquin_sine_1k");
    EXPECT_TRUE(row("parloquin_sine_1k")->isSelected());

    samples = dictate(std::chrono::milliseconds(1200));
    ASSERT_GE(samples.size(), TranscriptionService::kMinimumSamples);
    EXPECT_NEAR(testsupport::zeroCrossingFrequency(testsupport::middle(samples, 200), 16000), 1000.0, 2.0);
    EXPECT_EQ(service->audioDeviceManager().selectedDevice()->uid, "parloquin_sine_1k");
}

TEST_F(AudioSettingsViewPulseTest, TheLevelTestShowsTheToneWhileItRuns) {
    ASSERT_TRUE(row("parloquin_sine")) << "needs the test session's sound server";
    click(page->testButton());
    ASSERT_TRUE(page->isMonitoring());
    // A level above 0.5 shows the tone is being metered. The failure message prints the level
    // actually reached.
    EXPECT_TRUE(waitUntil([&] { return page->levelMeter()->level() > 0.5f; })) << page->levelMeter()->level();
    click(page->testButton());
    EXPECT_FALSE(page->isMonitoring());
    // Stopping the test resets both the meter and the manager's level to zero rather than leaving
    // the last reading.
    EXPECT_EQ(page->levelMeter()->level(), 0.0f);
    EXPECT_EQ(page->audioDeviceManager().currentAudioLevel(), 0.0f);
}

TEST_F(AudioSettingsViewPulseTest, AnInputThatComesAndGoesWhileThePageIsShown) {
    ASSERT_TRUE(row("parloquin_sine")) << "needs the test session's sound server";
    // Creates a mono source, parloquin_plugged, on the monitor of parloquin_tone_440, described as
    // Steckmikrofon.
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                  QStringLiteral("source_name=parloquin_plugged"),
                                  QStringLiteral("master=parloquin_tone_440.monitor"), QStringLiteral("channels=1"),
                                  QStringLiteral("channel_map=mono"),
                                  QStringLiteral("source_properties=device.description=Steckmikrofon")});
    ASSERT_FALSE(module.isEmpty()) << "pactl could not load a source";
    // Nothing is clicked here, so the page must notice the new input on its own.
    EXPECT_TRUE(waitUntil([&] { return row("parloquin_plugged") != nullptr; }));
    EXPECT_EQ(row("parloquin_plugged")->text(), "Steckmikrofon");

    pactl({QStringLiteral("unload-module"), module});
    // After the module is unloaded, the refresh button is pressed before waiting for the row to
    // disappear.
    click(page->refreshButton());
    EXPECT_TRUE(waitUntil([&] { return row("parloquin_plugged") == nullptr; }));
    EXPECT_TRUE(row("parloquin_sine"));
    EXPECT_TRUE(row("parloquin_sine_1k"));
}

}  // namespace
