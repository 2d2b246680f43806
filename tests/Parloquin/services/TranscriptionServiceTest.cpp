// The dictation service with a fixture recogniser, fake microphones and a fake desktop.
#include "Parloquin/services/TranscriptionService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Parloquin/services/AsrManagerRecognizer.h"
#include "Parloquin/services/PasteGuidance.h"
#include "Parloquin/services/TranscriptionError.h"
#include "Parloquin/settings/SettingsKeys.h"
#include "Platform/audio/AVAudioError.h"
#include "Platform/log/LogCapture.h"
#include "Platform/system/CocoaError.h"
#include "RarivOredu/asr/ASRConfig.h"
#include "RarivOredu/asr/ASRError.h"
#include "RarivOredu/shared/AudioWAV.h"
#include "tests/Parloquin/services/PasteFakes.h"
#include "tests/Parloquin/services/ServiceFixtures.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HubSandbox.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/asr/AsrFixtureAudio.h"
#include "tests/support/asr/AsrFixtureModels.h"

namespace parloquin {
namespace {

using parloquin_test::drainEventLoop;
using parloquin_test::ServiceHarness;
using parloquin_test::waitUntil;
using State = RecordingState;

// The service's failure lines (error entries that begin with "❌"), one per line.
std::string failureLines(const platform::LogCapture& log) {
    std::string lines;
    // Only entries that match both the marker and the service's category are looked at, and of
    // those only the ones logged at error level are kept, so an informational line that happens to
    // contain the marker does not count.
    for (const auto& entry : log.matching("❌", "TranscriptionService")) {
        if (entry.type != platform::OSLogType::error) continue;
        // The separator goes in only between entries, so one failure gives exactly its message and
        // none gives the empty string, which is what a case with nothing logged expects.
        if (!lines.empty()) lines += '\n';
        lines += entry.message;
    }
    return lines;
}

// The test cases below that loop build their own harness and fake desktop per case, so that
// settings, captures, overlays and stored records of one case never show up in the next.
class TranscriptionServiceTest : public ::testing::Test {
protected:
    parloquin_test::FakeDesktop desktop;
    ServiceHarness harness;
};

TEST_F(TranscriptionServiceTest, StateSequencesOfADictation) {
    // One dictation per case: how the capture behaves, whether the recogniser throws, and what
    // states, log line, clipboard, overlay events and notices must follow.
    struct Case {
        std::string name;
        // The fields are the frames to play, the frames per buffer, an optional error for the
        // start, and a last part left empty here; the harness's own default of 48000 frames is one
        // second at 48 kHz.
        testsupport::FakeAudioHardware::Capture capture;
        std::exception_ptr recognizerError;
        std::vector<State> states;
        std::string logged;  // the failure line, if any
        std::optional<std::string> clipboard;
        std::vector<std::string> overlay;
        std::vector<std::string> notices;  // title: text
        // When false, the case removes every input and the default with it, so the start has no
        // microphone to bind.
        bool hasInput = true;
    };
    const std::string text = "Hallo Welt, heute diktiere ich einen kurzen deutschen Satz.";
    const std::string refused = "Aufnahme nicht möglich: Der Audiodienst hat die Aufnahme abgelehnt.";
    const std::string noInput =
        "Aufnahme nicht möglich: Kein Mikrofon erreichbar. Prüfe, ob ein Mikrofon angeschlossen ist und der "
        "Audiodienst läuft.";
    // "too short" plays 47000 frames at 48 kHz, which is 47000 / 3 ≈ 15667 samples at 16 kHz,
    // under the one-second minimum of 16000, so the service goes from recording straight back to
    // idle without processing, shows and hides the overlay, and says nothing.
    const std::vector<Case> cases = {
        {"success", {48000, 480, std::nullopt, {}}, nullptr, {State::recording, State::processing, State::idle}, "",
         text, {"show", "hide"}, {}},
        {"too short", {47000, 480, std::nullopt, {}}, nullptr, {State::recording, State::idle}, "", std::nullopt,
         {"show", "hide"}, {}},
        {"failed start",
         {48000, 480, platform::AVAudioError::make(platform::AVAudioError::captureFailed, "Gerät belegt"), {}},
         nullptr,
         {State::recording, State::idle},
         "❌ Failed to start audio engine: Gerät belegt",
         std::nullopt,
         {},
         {refused}},
        {"no input device", {48000, 480, std::nullopt, {}}, nullptr, {State::recording, State::idle},
         "❌ Failed to start audio engine: No audio input device is available.", std::nullopt, {},
         {noInput}, false},
        {"failed transcription", {48000, 480, std::nullopt, {}},
         std::make_exception_ptr(rarivoredu::ASRError::processingFailed("Modell defekt")),
         {State::recording, State::processing, State::idle}, "❌ Transcription failed: ASR processing failed: Modell defekt",
         std::nullopt, {"show", "hide"},
         {"Transkription fehlgeschlagen: Die Aufnahme konnte nicht in Text umgewandelt werden (ASR processing "
          "failed: Modell defekt). Versuche es noch einmal."}},
    };
    for (const Case& c : cases) {
        ServiceHarness h;
        parloquin_test::FakeDesktop fakes;
        // With paste in place off, a delivered text ends on the clipboard only, so the
        // pasteboard's contents stand for what was delivered.
        h.store.defaults().setBool("pasteInPlaceMode", false);
        if (!c.hasInput) h.hardware->setInputs({}, std::nullopt);
        h.hardware->setCapture(c.capture);
        // Cases without an error pass a null pointer, which leaves the fixture answering with its
        // text.
        h.recognizer->failWith(c.recognizerError);
        TranscriptionService& service = h.make();
        // Cleared after make, so the comparison covers only the transitions of the dictation
        // below.
        h.states.clear();
        std::vector<std::string> notices;
        service.onNotice = [&](const std::string& title, const std::string& body) {
            notices.push_back(title + ": " + body);
        };

        platform::LogCapture log;
        // Start and stop back to back: the fake capture plays its frames in between, and the wait
        // plus the drained loop let the delivery and the stores finish before anything is checked.
        service.startRecording();
        service.stopRecording();
        h.waitForIdle();
        drainEventLoop();
        EXPECT_EQ(failureLines(log), c.logged) << c.name;

        EXPECT_EQ(h.states, c.states) << c.name;
        EXPECT_FALSE(service.isRecording()) << c.name;
        EXPECT_FALSE(service.isProcessing()) << c.name;
        // Only a successful transcription reaches the clipboard; every failure case expects it
        // untouched.
        EXPECT_EQ(fakes.pasteboard->contents, c.clipboard) << c.name;
        // A refused start, whether the engine failed or no input exists, makes no overlay at all.
        EXPECT_EQ(h.overlays->events, c.overlay) << c.name;
        // The microphone runs before the overlay is made, which can take seconds to show; a
        // start that fails shows none.
        EXPECT_EQ(h.overlays->capturesWhenMade, std::vector<std::size_t>(c.overlay.empty() ? 0 : 1, 1)) << c.name;
        // A record is stored exactly when text was delivered, so the clipboard expectation decides
        // the count.
        EXPECT_EQ(h.history().records().size(), c.clipboard ? 1u : 0u) << c.name;
        // Each failure the user can act on is told once, as title and body joined by a colon.
        EXPECT_EQ(notices, c.notices) << c.name;
    }
}

// make(false) skips initialize, so the recogniser never becomes ready: a start is turned away
// without any state change or capture, and a file is refused through its completion with a
// TranscriptionError.
TEST_F(TranscriptionServiceTest, NothingStartsBeforeTheRecogniserIsReady) {
    TranscriptionService& service = harness.make(false);
    service.startRecording();
    EXPECT_FALSE(service.isRecording());
    EXPECT_TRUE(harness.states.empty());
    EXPECT_TRUE(harness.hardware->startedCaptures().empty());

    std::exception_ptr error;
    service.transcribeFile(testsupport::audioFixture("long440.wav"),
                           [&](std::optional<TranscriptionRecord>, std::exception_ptr e, auto) { error = e; });
    // The refusal arrives through the completion, which may run later, so the test waits for the
    // error instead of reading it at once.
    ASSERT_TRUE(waitUntil([&] { return error != nullptr; }));
    EXPECT_THROW(std::rethrow_exception(error), TranscriptionError);
    EXPECT_TRUE(harness.states.empty());
}

TEST_F(TranscriptionServiceTest, AFailedStartOfTheRecogniserIsLoggedAndLeavesTheServiceNotReady) {
    TranscriptionEnvironment environment;
    environment.defaults = &harness.store.defaults();
    environment.audioHardware = harness.hardware;
    // The initializer throws instead of returning a recogniser, as a model that cannot load would.
    TranscriptionService service([]() -> std::shared_ptr<SpeechRecognizer> {
        throw rarivoredu::ASRError::modelLoadFailed();
    }, environment);
    std::exception_ptr error;
    bool done = false;
    platform::LogCapture log;
    service.initialize([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The logged line carries the error's own message after a fixed prefix.
    EXPECT_EQ(failureLines(log), "❌ Failed to initialize Parloquin Engine: " +
                                     std::string(rarivoredu::ASRError::modelLoadFailed().what()));
    EXPECT_TRUE(error);
    // After a failed initialization the service reports not initialized and has no ASR manager.
    EXPECT_FALSE(service.isInitialized());
    EXPECT_FALSE(service.asrManager());
}

// At 16 kHz no resampling happens, so the capture's frame count is the sample count, and the
// boundary can be tested to the sample: 15999 samples give recording then idle, 16000 give
// recording, processing, idle.
TEST_F(TranscriptionServiceTest, OneSecondIsTheShortestRecordingTranscribed) {
    // At 16 kHz the capture's frames are the recording's samples, one for one.
    auto microphone = testsupport::fakeMicrophone();
    microphone.sampleRate = 16000;
    harness.hardware->setInputs({microphone}, "fake_microphone");
    TranscriptionService& service = harness.make();
    // The short round runs first, so its leftover samples can be read before the next start clears
    // them.
    for (platform::AVAudioFrameCount frames : {15999u, 16000u}) {
        harness.hardware->setCapture({frames, 160, std::nullopt, {}});
        harness.states.clear();
        harness.dictate();
        const bool transcribed = frames >= 16000;
        EXPECT_EQ(harness.states.size(), transcribed ? 3u : 2u) << frames;
        if (!transcribed) {
            EXPECT_EQ(service.recordedSamples().size(), frames);  // kept until the next start
        }
    }
    // Only the 16000-frame round reached the recogniser, and the recording was passed as
    // microphone audio.
    ASSERT_EQ(harness.recognizer->calls().size(), 1u);
    EXPECT_EQ(harness.recognizer->calls()[0].size(), 16000u);
    EXPECT_EQ(harness.recognizer->sources(), std::vector<rarivoredu::AudioSource>{rarivoredu::AudioSource::microphone});
}

// 97000 frames in buffers of 441 frames make 219 full buffers and a last one of 421 frames, so the
// final partial buffer has to be handed on as well.
TEST_F(TranscriptionServiceTest, TheRecordingReachesTheRecogniserWholeAt16kHz) {
    harness.hardware->setCapture({48000 * 2 + 1000, 441, std::nullopt, {}});  // 2 s and a partial buffer
    TranscriptionService& service = harness.make();
    harness.dictate();
    ASSERT_EQ(harness.recognizer->calls().size(), 1u);
    const std::vector<float> samples = harness.recognizer->calls()[0];
    // Every captured frame is in, the resampler's tail too.
    EXPECT_NEAR(static_cast<double>(samples.size()), (48000 * 2 + 1000) / 3.0, 2.0);
    // A 440 Hz fit over the middle of the recording: an amplitude near 0.5 and a residual under
    // 0.01 show that no block was dropped or repeated at a buffer seam.
    const auto tone = testsupport::middle(samples, 200);
    const testsupport::SineFit fit = testsupport::fitSine(tone, 16000, 440);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
    EXPECT_LT(fit.maxResidual, 0.01) << "the tone jumps: audio was lost or repeated";
    // After a transcribed dictation the service keeps no samples, unlike the too-short round of
    // the test above.
    EXPECT_TRUE(service.recordedSamples().empty());
}

// A stop while idle, a second start while recording, and a start while processing must each change
// nothing.
TEST_F(TranscriptionServiceTest, StartAndStopAreIgnoredWhereTheyDoNotApply) {
    TranscriptionService& service = harness.make();
    service.stopRecording();  // not recording
    EXPECT_TRUE(harness.states.empty());

    service.startRecording();
    service.startRecording();  // already recording
    EXPECT_EQ(harness.hardware->startedCaptures().size(), 1u);

    // While the recording is processed, a start does nothing.
    std::atomic<bool> release{false};
    // The hook runs on the recogniser's worker and spins until the flag is set, which keeps the
    // service in processing long enough to try a start there; the flag is atomic because the test
    // thread writes it while the worker reads it.
    harness.recognizer->during([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    service.stopRecording();
    // stopRecording has already moved the service into processing before it returns, and the
    // recogniser is still blocked in the hook.
    ASSERT_TRUE(service.isProcessing());
    service.startRecording();
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(harness.hardware->startedCaptures().size(), 1u);
    // Letting the worker go lets the one recording finish, so the states show a single recording,
    // processing, idle.
    release = true;
    ASSERT_TRUE(harness.waitForIdle());
    EXPECT_EQ(harness.states, (std::vector<State>{State::recording, State::processing, State::idle}));
}

// The cancel key: the recording ends and is thrown away, whatever its length.
TEST_F(TranscriptionServiceTest, ACancelledRecordingIsNeitherTranscribedNorStoredNorDelivered) {
    // 96000 frames are two seconds at 48 kHz, well over the minimum, so the cancel and not the
    // length is what keeps it from being transcribed.
    harness.hardware->setCapture({96000, 480, std::nullopt, {}});
    TranscriptionService& service = harness.make();
    service.cancelRecording();  // nothing to cancel
    EXPECT_TRUE(harness.states.empty());

    service.startRecording();
    // Waiting for a minimum's worth of samples makes sure the cancel hits a recording that a stop
    // would have sent on.
    ASSERT_TRUE(waitUntil([&] { return service.recordedSamples().size() >= TranscriptionService::kMinimumSamples; }));
    service.cancelRecording();
    EXPECT_FALSE(service.isRecording());
    EXPECT_FALSE(service.isProcessing());
    EXPECT_TRUE(service.recordedSamples().empty());
    // After the cancel the service is idle, so this stop finds nothing to act on and adds no
    // state.
    service.stopRecording();  // nothing left to stop
    drainEventLoop();
    // No processing state: the cancel goes from recording straight to idle, while the overlay was
    // still shown and hidden.
    EXPECT_EQ(harness.states, (std::vector<State>{State::recording, State::idle}));
    EXPECT_EQ(harness.overlays->events, (std::vector<std::string>{"show", "hide"}));
    EXPECT_TRUE(harness.recognizer->calls().empty());
    EXPECT_TRUE(harness.history().records().empty());
    EXPECT_EQ(harness.statistics().statistics().totalRecordings, 0);
    EXPECT_FALSE(desktop.pasteboard->contents);
    EXPECT_EQ(service.lastTranscription(), "");
    // The level shown is reset to zero, not left at the last value the capture reported.
    EXPECT_EQ(service.audioDeviceManager().currentAudioLevel(), 0.0f);

    // The next dictation is whole again.
    harness.dictate();
    // One recogniser call and one record show that the cancel left nothing behind that would block
    // or duplicate the next dictation.
    EXPECT_EQ(harness.recognizer->calls().size(), 1u);
    EXPECT_EQ(harness.history().records().size(), 1u);
}

// Recognised text goes through the spoken-command step and the privacy setting, then decides the
// notice, the last transcription, the delivery and the stored record.
TEST_F(TranscriptionServiceTest, FormattingPrivacyAndEmptyTextDecideWhatIsStoredAndDelivered) {
    struct Case {
        std::string name;
        std::string recognized;
        bool formatting;
        bool privacy;
        std::string last;
        std::optional<std::string> delivered;
        std::size_t records;
        std::vector<std::string> notices = {};
    };
    const std::string nothing = "Nichts erkannt: In der Aufnahme war keine Sprache zu erkennen, darum wurde nichts "
                                "eingefügt. Prüfe in den Audio-Einstellungen, ob das richtige Mikrofon gewählt ist.";
    // With formatting on, "neuer Absatz" becomes a blank line between its neighbours, while a lone
    // "Absatz" leaves nothing, so nothing is delivered and no notice is given. Empty or blank
    // recognition is told. In privacy mode the text is delivered but neither a record nor a
    // statistic is kept.
    const std::vector<Case> cases = {
        {"formatting on", "Hallo neuer Absatz wie geht es dir", true, false, "Hallo\n\nwie geht es dir",
         "Hallo\n\nwie geht es dir", 1},
        {"formatting off", "Hallo neuer Absatz wie geht es dir", false, false, "Hallo neuer Absatz wie geht es dir",
         "Hallo neuer Absatz wie geht es dir", 1},
        {"privacy mode", "Das ist ein ganz privater deutscher Satz.", true, true,
         "Das ist ein ganz privater deutscher Satz.", "Das ist ein ganz privater deutscher Satz.", 0},
        {"only a command", "  Absatz  ", true, false, "", std::nullopt, 0},
        {"nothing recognised", "", true, false, "", std::nullopt, 0, {nothing}},
        {"only white space", " \n ", false, false, " \n ", std::nullopt, 0, {nothing}},
    };
    for (const Case& c : cases) {
        ServiceHarness h;
        parloquin_test::FakeDesktop fakes;
        h.store.defaults().setBool("pasteInPlaceMode", false);
        // Each case sets both switches explicitly, since the defaults would otherwise decide them.
        h.store.defaults().setBool("spokenFormattingCommandsEnabled", c.formatting);
        h.store.defaults().setBool("privacyModeEnabled", c.privacy);
        h.recognizer->setText(c.recognized);
        TranscriptionService& service = h.make();
        std::vector<std::string> notices;
        service.onNotice = [&](const std::string& title, const std::string& body) {
            notices.push_back(title + ": " + body);
        };
        h.dictate();
        EXPECT_EQ(notices, c.notices) << c.name;
        // With formatting off, blank text stays as recognised in the last transcription even
        // though it is neither delivered nor stored.
        EXPECT_EQ(service.lastTranscription(), c.last) << c.name;
        EXPECT_EQ(fakes.pasteboard->contents, c.delivered) << c.name;
        // Statistics count the same recordings as the history, so both follow the expected record
        // count.
        EXPECT_EQ(h.history().records().size(), c.records) << c.name;
        EXPECT_EQ(h.statistics().statistics().totalRecordings, static_cast<std::int64_t>(c.records))
            << c.name;
    }
}

TEST_F(TranscriptionServiceTest, TheRecordHoldsTheFiguresOfTheDictation) {
    harness.recognizer->setText("Guten Morgen, heute ist ein schöner Tag in der Stadt.");
    harness.make();
    harness.dictate();
    ASSERT_EQ(harness.history().records().size(), 1u);
    const TranscriptionRecord& record = harness.history().records()[0];
    EXPECT_EQ(record.text, "Guten Morgen, heute ist ein schöner Tag in der Stadt.");
    // 53 counts characters, not bytes: the sentence has 53 characters, and the ö would take two
    // bytes in UTF-8, which would give 54.
    EXPECT_EQ(record.charCount, 53);
    EXPECT_EQ(record.wordCount, 10);
    EXPECT_EQ(record.language, "de");
    // The manual clock does not advance on its own, so the record's timestamp equals its current
    // time exactly.
    EXPECT_EQ(record.timestamp, harness.clock->now());
    // The fixture reports the sample count divided by 16000; one second at 48 kHz resamples to
    // 16000 samples, so the duration is 1.0.
    EXPECT_NEAR(record.duration, 1.0, 0.01);
    ASSERT_TRUE(record.inferenceTime && record.rtf);
    EXPECT_GE(*record.inferenceTime, 0.0);
    // The real-time factor is inference time divided by audio duration, here divided by one
    // second.
    EXPECT_DOUBLE_EQ(*record.rtf, *record.inferenceTime / record.duration);
}

// Two dictations per case show that key presses and notices repeat each time, while the permission
// guidance and its prompt come at most once.
TEST_F(TranscriptionServiceTest, DeliveryPastesCopiesAndGuidesOnce) {
    struct Case {
        std::string name;
        bool pasteInPlace;
        bool accessibility;
        bool autoSend;
        std::vector<std::uint16_t> keyDowns;
        std::size_t alerts;
        bool clipboardRefuses = false;
        std::string notice;  // told twice, once per dictation
        bool reachesFocus = true;
    };
    // Pasting sends V, and auto-send adds Return. Without the permission no keys are sent and the
    // guidance shows once. Copy only ignores auto-send. A clipboard that refuses stops both the
    // paste and the copy, and a keyboard that cannot reach the focused window leaves the text
    // copied with a hint.
    const std::vector<Case> cases = {
        {"paste, auto-send", true, true, true, {PasteHelper::kVirtualKeyV, PasteHelper::kVirtualKeyReturn}, 0, false, ""},
        {"paste", true, true, false, {PasteHelper::kVirtualKeyV}, 0, false, ""},
        {"paste wanted, no Accessibility", true, false, true, {}, 1, false, ""},
        {"copy only", false, false, true, {}, 0, false, ""},
        {"paste, clipboard refuses", true, true, true, {}, 0, true,
         "Text nicht eingefügt: Die Zwischenablage hat den Text nicht angenommen, darum hat Parloquin nichts "
         "eingefügt. Du findest ihn im Verlauf."},
        {"copy only, clipboard refuses", false, false, false, {}, 0, true,
         "Text nicht kopiert: Die Zwischenablage hat den Text nicht angenommen. Du findest ihn im Verlauf."},
        {"paste, no way reaches the focused window", true, true, true, {}, 0, false,
         "In die Zwischenablage kopiert – mit Strg+V einfügen: Parloquin kann in das aktive Fenster nicht selbst "
         "einfügen.",
         false},
    };
    for (const Case& c : cases) {
        ServiceHarness h;
        parloquin_test::FakeDesktop fakes;
        // Each fake is set before make, so the service sees the case's desktop from its first
        // dictation.
        fakes.permissions->accessibility = c.accessibility;
        fakes.pasteboard->refuses = c.clipboardRefuses;
        fakes.keyboard->reaches = c.reachesFocus;
        h.store.defaults().setBool("pasteInPlaceMode", c.pasteInPlace);
        h.store.defaults().setBool("autoSendText", c.autoSend);
        TranscriptionService& service = h.make();
        std::vector<std::string> notices;
        service.onNotice = [&](const std::string& title, const std::string& body) {
            notices.push_back(title + ": " + body);
        };
        for (int round = 0; round < 2; ++round) {
            h.dictate();
            // In auto-send cases the loop waits until four events per round have arrived, a down
            // and an up for each of the two keys, before the next dictation.
            if (!c.keyDowns.empty() && c.autoSend) waitUntil([&] { return fakes.keyboard->events.size() >= 4u * (round + 1); });
        }
        std::vector<std::uint16_t> downs;
        for (const platform::CGEvent& event : fakes.keyboard->events) {
            if (event.type == platform::CGEventType::keyDown) downs.push_back(event.keyCode);
        }
        // The expectation is the case's keys twice over, once per dictation.
        std::vector<std::uint16_t> expected = c.keyDowns;
        expected.insert(expected.end(), c.keyDowns.begin(), c.keyDowns.end());  // two dictations
        EXPECT_EQ(downs, expected) << c.name;
        // A clipboard that refuses stays empty; otherwise it holds the fixture's text from the
        // second dictation.
        EXPECT_EQ(fakes.pasteboard->contents,
                  c.clipboardRefuses ? std::nullopt : std::optional<std::string>(h.recognizer->text()))
            << c.name;
        const std::vector<std::string> told =
            c.notice.empty() ? std::vector<std::string>() : std::vector<std::string>{c.notice, c.notice};
        EXPECT_EQ(notices, told) << c.name;
        // Each alert shown goes with one permission prompt, and the delivery remembers having
        // shown guidance only when an alert appeared.
        EXPECT_EQ(h.alerts->shown.size(), c.alerts) << c.name;
        EXPECT_EQ(fakes.permissions->prompts, static_cast<int>(c.alerts)) << c.name;
        EXPECT_EQ(service.delivery().hasShownGuidance(), c.alerts > 0) << c.name;
    }
}

// The guidance states what happens (the clipboard, Ctrl+V) and what this desktop needs, in German,
// with one button: Linux has no settings page that grants synthetic keys.
TEST_F(TranscriptionServiceTest, TheGuidanceSaysWhatThisDesktopNeedsAndOffersNoSettingsButton) {
    // For each desktop the guidance names what is missing there, uses no wording from other
    // platforms, and offers only an OK button.
    struct Case {
        const char* name;
        const char* waylandDisplay;
        const char* currentDesktop;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"X11 without XTEST", nullptr, "XFCE", "XTEST-Erweiterung"},
        {"KDE Plasma", "wayland-0", "KDE", "Desktop-Datei"},
        {"GNOME", "wayland-0", "ubuntu:GNOME", "Fernsteuerung"},
        {"sway", "wayland-0", "sway", "zwp_virtual_keyboard_v1"},
        {"another Wayland desktop", "wayland-0", "Weston", "keinen Weg, Tasten zu senden"},
    };
    for (const Case& c : cases) {
        // The scoped environment is rebuilt each round, so the variables of one case are undone
        // before the next is set.
        testsupport::ScopedEnvironment environment;
        if (c.waylandDisplay) environment.set("WAYLAND_DISPLAY", c.waylandDisplay);
        else environment.unset("WAYLAND_DISPLAY");
        environment.set("XDG_SESSION_TYPE", c.waylandDisplay ? "wayland" : "x11");
        environment.set("XDG_CURRENT_DESKTOP", c.currentDesktop);
        const Alert alert = PasteGuidance::alert(PasteGuidance::current());
        EXPECT_EQ(alert.style, AlertStyle::informational) << c.name;
        EXPECT_EQ(alert.messageText, "Automatisches Einfügen ist hier nicht möglich") << c.name;
        EXPECT_NE(alert.informativeText.find("füge ihn mit Strg+V ein"), std::string::npos) << c.name;
        EXPECT_NE(alert.informativeText.find(c.says), std::string::npos) << c.name << ": " << alert.informativeText;
        // Words from another platform's permission dialog must not appear in any case.
        for (const char* foreign : {"Accessibility", "⌘", "Bedienungshilfen", "System Settings"})
            EXPECT_EQ(alert.informativeText.find(foreign), std::string::npos) << c.name << ": " << foreign;
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK"})) << c.name;
    }

    // Without the permission, the first dictation triggers the guidance; the alert answers as if
    // its first button were pressed.
    desktop.permissions->accessibility = false;
    harness.alerts->response = alertFirstButtonReturn;
    harness.make();
    harness.dictate();
    ASSERT_TRUE(waitUntil([&] { return !harness.alerts->shown.empty(); }));
    EXPECT_EQ(harness.alerts->shown[0].messageText, "Automatisches Einfügen ist hier nicht möglich");

    // Shown once per user: a new service over the same settings does not show it again.
    harness.alerts->shown.clear();
    // make builds a new service on the same settings store, replacing the previous one.
    harness.make();
    harness.dictate();
    // Draining the loop gives any queued alert its chance to appear before the test checks that
    // none did.
    drainEventLoop();
    EXPECT_TRUE(harness.alerts->shown.empty());
}

// The chosen input is looked up at each start: while the USB input exists it is bound, and once it
// is gone the start falls back to the default and logs that.
TEST_F(TranscriptionServiceTest, EachRecordingBindsTheChosenInputAsItIsNow) {
    auto usb = testsupport::fakeMicrophone("usb", 2);
    usb.device.name = "USB";
    harness.hardware->setInputs({testsupport::fakeMicrophone(), usb}, "fake_microphone");
    // Stored before make, so the service restores the choice when it starts.
    harness.store.defaults().setString(parloquin::settings::kSelectedAudioDeviceUID, "usb");
    TranscriptionService& service = harness.make();
    ASSERT_EQ(service.audioDeviceManager().selectedDevice()->uid, "usb");
    harness.dictate();

    // Unplugged: the next recording falls back to the default input and says so.
    harness.hardware->setInputs({testsupport::fakeMicrophone()}, "fake_microphone");
    platform::LogCapture log;
    harness.dictate();
    // The empty id of the second capture stands for the default input, started because the stored
    // choice no longer exists.
    EXPECT_EQ(harness.hardware->startedCaptures(), (std::vector<std::string>{"usb", ""}));
    EXPECT_TRUE(log.contains("(usb) is not available; recording from the default input", "AudioDeviceManager"));
}

TEST_F(TranscriptionServiceTest, TheLevelFollowsTheRecordingAndReturnsToZero) {
    // Three seconds of capture give the level time to change before the early stop.
    harness.hardware->setCapture({48000 * 3, 480, std::nullopt, {}});
    TranscriptionService& service = harness.make();
    std::vector<float> levels;
    QObject::connect(&service.audioDeviceManager(), &AudioDeviceManager::currentAudioLevelChanged,
                     [&] { levels.push_back(service.audioDeviceManager().currentAudioLevel()); });
    service.startRecording();
    ASSERT_TRUE(waitUntil([&] { return !levels.empty(); }));
    service.stopRecording();
    harness.waitForIdle();
    // The first level comes from a 0.5 sine, whose RMS is 0.5 / √2 ≈ 0.354, about −9.0 dBFS;
    // mapping −60…0 dB onto 0…1 gives (−9.0 + 60) / 60 ≈ 0.85.
    EXPECT_NEAR(levels.front(), (20 * std::log10(0.5 / std::sqrt(2.0)) + 60) / 60, 0.02);
    // After the stop the level is back at zero, not at the last value measured.
    EXPECT_EQ(service.audioDeviceManager().currentAudioLevel(), 0.0f);
}

}  // namespace
}  // namespace parloquin

namespace parloquin {
namespace {

// The real recogniser, on fixture models placed in the models folder beforehand.
TEST(TranscriptionServiceRecognizerTest, StartsFromTheModelsFolderAndDictatesThroughTheRecogniser) {
    testsupport::TemporaryDirectory data;
    testsupport::ScopedEnvironment environment;
    // The data folder points into a temporary directory, so the models folder the service reads
    // from is the one written below.
    environment.set("XDG_DATA_HOME", data.path().string());
    environment.set("RARIVOREDU_HUB_URL", "http://127.0.0.1:9");  // nothing may be fetched
    testsupport::AsrFixtureModels models(
        testsupport::AsrFixtureScript::of({{2, 11, "\xE2\x96\x81Hallo"}, {6, 12, "\xE2\x96\x81Welt"}}));
    // The bundles go into the folder under the data home where the default initializer finds them,
    // so it loads them without fetching anything.
    models.writeBundles(data.path() / "RarivOredu" / "Models" / "parakeet-tdt-0.6b-v3-coreml");

    parloquin_test::FakeDesktop desktop;
    ServiceHarness harness;
    auto microphone = testsupport::fakeMicrophone();
    microphone.sampleRate = 16000;
    // 20000 samples at 16 kHz are 1.25 s, over the one-second minimum, and need no resampling.
    microphone.samples = testsupport::markedAudio(20000);
    harness.hardware->setInputs({microphone}, "fake_microphone");
    harness.hardware->setCapture({20000, 320, std::nullopt, {}});
    TranscriptionEnvironment services;
    services.defaults = &harness.store.defaults();
    services.audioHardware = harness.hardware;
    // The default initializer is used here in place of a fixture, so the real recogniser runs on
    // the fixture models.
    TranscriptionService service(TranscriptionService::defaultAsrInitializer(), services);
    harness.store.defaults().setBool("pasteInPlaceMode", false);

    std::exception_ptr error;
    bool done = false;
    service.initialize([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    // Loading models can take far longer than the usual wait, hence the 60-second limit.
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(60)));
    ASSERT_FALSE(error);
    ASSERT_TRUE(service.isInitialized());

    bool idle = false;
    QObject::connect(&service, &TranscriptionService::stateChanged, [&](State state) { idle = state == State::idle; });
    service.startRecording();
    service.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return idle; }));
    // The fixture models' script decides the words; they reach both the last transcription and the
    // clipboard.
    EXPECT_EQ(service.lastTranscription(), "Hallo Welt");
    EXPECT_EQ(desktop.pasteboard->contents, "Hallo Welt");
}

// Quitting while the models download: the service goes at once, taking the download with it, and
// leaves no unfinished model folder behind. (The transfer's idle time-out is half an hour.)
TEST(TranscriptionServiceQuitTest, DestroyingTheServiceStopsAStalledModelDownload) {
    testsupport::HubSandbox sandbox;
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", sandbox.root().string());
    const std::string repoId = "ViridErevidaro/parakeet-tdt-0.6b-v3-coreml";
    testsupport::AsrFixtureModels models(testsupport::AsrFixtureScript::of({{2, 11, "\xE2\x96\x81Hallo"}}));
    // The sandbox hub serves every file of the model bundles plus the vocabulary, so only the
    // stalled file holds up the download.
    for (const auto& [name, files] : models.bundles()) sandbox.hub.addFiles(repoId, name, files);
    sandbox.hub.addFile(repoId, "parakeet_vocab.json", models.vocabularyJson());
    // This file never finishes, which keeps the download open for the duration of the test.
    sandbox.hub.setFileFault(repoId, "Encoder.mlmodelc/coremldata.bin", testsupport::TestHub::Fault::stall());

    ServiceHarness harness;
    TranscriptionEnvironment services;
    services.defaults = &harness.store.defaults();
    services.audioHardware = harness.hardware;
    auto service = std::make_unique<TranscriptionService>(TranscriptionService::defaultAsrInitializer(), services);
    bool completed = false;
    service->initialize([&](std::exception_ptr) { completed = true; });
    // Waiting for the stall guarantees the download is running when the service is destroyed.
    sandbox.hub.waitForStalls(1);

    platform::LogCapture log;
    // Destroying the service has to end the stalled transfer rather than wait for its idle
    // time-out.
    service.reset();
    EXPECT_TRUE(log.contains("Download cancelled: Encoder.mlmodelc/coremldata.bin", "DownloadUtils"));
    // The cancel must not be reported as a failed first load.
    EXPECT_FALSE(log.contains("First load failed"));
    drainEventLoop();
    EXPECT_FALSE(completed);
    // Neither a completion nor a partial model folder may be left after the service is gone.
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "RarivOredu" / "Models" / "parakeet-tdt-0.6b-v3-coreml"));
}

// A long file tells each window done; a dictation asked for meanwhile is refused aloud; a cancel
// stops it before its next window, stores nothing, and leaves the service ready for a dictation.
TEST(TranscriptionServiceFileProgressTest, ALongFileCountsItsWindowsAndCanBeCancelled) {
    testsupport::TemporaryDirectory folder;
    std::vector<testsupport::ScriptedToken> tokens;
    // A token every 40 frames from frame 10 to 490 gives 13 scripted tokens.
    for (int frame = 10; frame < 500; frame += 40) tokens.push_back({frame, 11, "\xE2\x96\x81Wort"});
    testsupport::AsrFixtureModels models(testsupport::AsrFixtureScript::of(tokens));
    std::atomic<bool> slow{false};
    // The hook runs at each joint step and sleeps only once the flag is set, so the first run is
    // quick and the cancelled run slow enough to stop midway.
    models.setJointHook([&slow](int) {
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a window takes a while
    });
    // The manager is loaded directly from the fixture models, so no download is involved.
    auto manager = std::make_shared<rarivoredu::AsrManager>(rarivoredu::ASRConfig::defaultConfig());
    manager->initialize(models.asrModels());
    const auto wav = rarivoredu::AudioWAV::data(testsupport::markedAudio(640000), 16000);  // 40 s: four windows
    const auto file = testsupport::writeFile(folder.path() / "lang.wav",
                                             std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));

    ServiceHarness harness;
    TranscriptionEnvironment services;
    services.defaults = &harness.store.defaults();
    services.audioHardware = harness.hardware;
    auto stores = std::make_shared<TranscriptionStores>(harness.store.defaults(), platform::Clock::system());
    services.sink = stores;
    // Each recogniser the service asks for wraps this one shared manager.
    TranscriptionService service([manager] { return std::make_shared<AsrManagerRecognizer>(manager); }, services);
    bool ready = false;
    service.initialize([&](std::exception_ptr) { ready = true; });
    ASSERT_TRUE(waitUntil([&] { return ready; }));
    std::vector<std::string> notices;
    service.onNotice = [&](const std::string& title, const std::string& body) { notices.push_back(title + ": " + body); };

    using Report = std::pair<std::int64_t, std::int64_t>;
    // Collects one file run: its progress reports as windows done out of the total, and the
    // completion's result.
    struct Run {
        std::vector<Report> reports;
        bool done = false;
        std::optional<TranscriptionRecord> record;
        std::exception_ptr error;
    };
    auto start = [&](Run& run) {
        service.transcribeFile(
            file,
            [&run](std::optional<TranscriptionRecord> record, std::exception_ptr error, auto) {
                // The completion keeps the reports gathered so far and marks the run done.
                run = {run.reports, true, std::move(record), error};
            },
            [&run](std::int64_t done, std::int64_t count) { run.reports.emplace_back(done, count); });
    };

    Run whole;
    start(whole);
    EXPECT_TRUE(service.isTranscribingFile());
    ASSERT_TRUE(service.fileJob());
    EXPECT_EQ(service.fileJob()->file, file);
    // A dictation asked for during the file is refused with a notice and does not start.
    service.startRecording();
    EXPECT_FALSE(service.isRecording());
    ASSERT_TRUE(waitUntil([&] { return whole.done; }, std::chrono::milliseconds(60000)));
    ASSERT_TRUE(whole.record);
    // The reports start at zero of four before any window, then add one per finished window up to
    // four of four.
    EXPECT_EQ(whole.reports, (std::vector<Report>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(notices, (std::vector<std::string>{"Aufnahme nicht möglich: Parloquin transkribiert gerade eine Datei. "
                                                 "Warte, bis sie fertig ist, oder brich sie auf der Seite „Datei“ ab."}));
    EXPECT_FALSE(service.isTranscribingFile());

    Run cancelled;
    // Set before the second start, so each of its windows takes longer and the cancel lands before
    // the last one.
    slow = true;
    start(cancelled);
    // The first report means the job is running and its window count is known when the cancel is
    // asked.
    ASSERT_TRUE(waitUntil([&] { return !cancelled.reports.empty(); }));
    service.cancelFileTranscription();
    ASSERT_TRUE(service.fileJob());
    // Until the worker stops, the job stays and carries the request to cancel.
    EXPECT_TRUE(service.fileJob()->cancelling) << "a page built now shows the cancel as asked";
    EXPECT_EQ(service.fileJob()->windowCount, 4);
    ASSERT_TRUE(waitUntil([&] { return cancelled.done; }, std::chrono::milliseconds(60000)));
    EXPECT_FALSE(service.fileJob());
    EXPECT_FALSE(cancelled.record);
    // A cancelled file ends with a user-cancelled error and no record.
    ASSERT_TRUE(cancelled.error);
    try {
        std::rethrow_exception(cancelled.error);
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.code(), platform::CocoaError::userCancelled);
    }
    // Fewer than five reports means the run stopped before its final window.
    EXPECT_LT(cancelled.reports.size(), 5u);
    // Only the finished run was stored; the cancelled one added nothing.
    EXPECT_EQ(stores->historyManager().records().size(), 1u);
    EXPECT_FALSE(service.isProcessing());
    // After the cancel a dictation starts again and is cancelled at once, so the test leaves no
    // recording running.
    service.startRecording();
    EXPECT_TRUE(service.isRecording());
    service.cancelRecording();
}

// Quitting while a long file is transcribed: the recogniser stops before its next window.
TEST(TranscriptionServiceQuitTest, DestroyingTheServiceStopsALongTranscriptionBetweenWindows) {
    testsupport::TemporaryDirectory folder;
    std::vector<testsupport::ScriptedToken> tokens;
    for (int frame = 10; frame < 500; frame += 40) tokens.push_back({frame, 11, "\xE2\x96\x81Wort"});
    testsupport::AsrFixtureModels models(testsupport::AsrFixtureScript::of(tokens));
    std::atomic<bool> decoding{false};
    // The hook marks that decoding has begun and slows each joint step, so the service is
    // destroyed partway through the first window.
    models.setJointHook([&decoding](int) {
        decoding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a window takes a while
    });
    auto manager = std::make_shared<rarivoredu::AsrManager>(rarivoredu::ASRConfig::defaultConfig());
    manager->initialize(models.asrModels());
    const auto wav = rarivoredu::AudioWAV::data(testsupport::markedAudio(640000), 16000);  // 40 s: four windows
    const auto file = testsupport::writeFile(folder.path() / "lang.wav",
                                             std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));

    ServiceHarness harness;
    TranscriptionEnvironment services;
    services.defaults = &harness.store.defaults();
    services.audioHardware = harness.hardware;
    auto service = std::make_unique<TranscriptionService>(
        [manager] { return std::make_shared<AsrManagerRecognizer>(manager); }, services);
    bool ready = false;
    service->initialize([&](std::exception_ptr) { ready = true; });
    ASSERT_TRUE(waitUntil([&] { return ready; }));
    bool finished = false;
    // Only the completion is given; no progress is asked for.
    service->transcribeFile(file, [&](auto, auto, auto) { finished = true; });
    while (!decoding) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Destroying the service waits for the current window and lets no further one start.
    service.reset();
    // One preprocessor run means only the first of the four windows was begun.
    EXPECT_EQ(models.preprocessorRuns(), 1);  // the first window of four
    drainEventLoop();
    // The completion is never delivered once the service is gone, even after the event loop is
    // drained.
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace parloquin
