// The shell with a fixture recogniser, fake microphones and hotkeys, and notifications received
// by a service of the test's own.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QAbstractButton>
#include <QLabel>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>
#include <atomic>
#include <chrono>

#include "Parloquin/app/AppDelegate.h"
#include "Parloquin/services/AppVersion.h"
#include "Parloquin/services/HistoryManager.h"
#include "Parloquin/services/ModelFolder.h"
#include "Parloquin/services/StatisticsManager.h"
#include "Parloquin/views/OtherSettings.h"
#include "Parloquin/views/ContentAreaView.h"
#include "Parloquin/views/OtherSettingsView.h"
#include "Platform/audio/AVAudioError.h"
#include "Platform/log/LogCapture.h"
#include "Platform/ml/MLModelError.h"
#include "Platform/net/URLError.h"
#include "RarivOredu/asr/AsrModelsError.h"
#include "RarivOredu/shared/ModelFolderError.h"
#include "RarivOredu/shared/ModelLoadProgress.h"
#include "RarivOredu/shared/ModelStorageError.h"
#include "tests/Parloquin/app/AppHarness.h"
#include "tests/support/MacOSTerms.h"

namespace {

using parloquin::AppDelegate;
using parloquin::RecordingState;
using parloquin::StatusImage;
using parloquin::TranscriptionRecord;
using parloquin_test::AppHarness;
using parloquin_test::drainEventLoop;
using parloquin_test::HotKeyRegistration;
using parloquin_test::waitUntil;
using Titles = std::vector<std::string>;

// Builds one history record whose timestamp lies secondsAgo before the given now. The duration
// grows with the index (record 0 lasts 2 s, record 3 lasts 5 s), the character count is the byte
// length of the text, and the word count is always 1. The menu tests read only the timestamp and
// the text, through the relative-time titles.
TranscriptionRecord record(int index, double secondsAgo, std::string text, platform::Date now) {
    TranscriptionRecord r;
    r.text = std::move(text);
    r.timestamp = now.addingTimeInterval(-secondsAgo);
    r.duration = 2.0 + index;
    r.charCount = std::int64_t(r.text.size());
    r.wordCount = 1;
    return r;
}

// Stores n records, newest first, one minute apart, the newest five minutes old.
void storeRecords(AppHarness& harness, int n) {
    // The history is written through the harness's own store, the one the delegate reads at
    // launch, so callers must store records before they launch.
    parloquin::HistoryManager history(harness.store.defaults());
    std::vector<TranscriptionRecord> records;
    // Record i is 300 + 60·i seconds old: record 0 is 300 s ("vor 5 Minuten") and record 1 is 360
    // s ("vor 6 Minuten"). The texts count from 1, so the first listed entry reads "Eintrag 1".
    for (int i = 0; i < n; ++i)
        records.push_back(record(i, 300 + 60 * i, "Eintrag " + std::to_string(i + 1), harness.clock->now()));
    // setRecords replaces whatever the store held, so a second call does not add to the first.
    history.setRecords(records);
    // A fatal assertion in a void helper returns only from the helper, so a failed save is
    // reported while the calling test goes on with no records stored.
    ASSERT_TRUE(history.saveHistory());
}

// Each test that uses this fixture gets a fresh harness and store.
class AppDelegateTest : public ::testing::Test {
protected:
    // Nearly every expectation here reads the notifications the harness's service received, so a
    // test stops at once when that service could not start.
    void SetUp() override { ASSERT_TRUE(harness.notificationsStarted) << "no private session bus"; }
    AppHarness harness;
};

// The launch must register its defaults in memory without putting the registered values into the
// store's file.
TEST_F(AppDelegateTest, LaunchRegistersTheDefaultsWithoutWritingThem) {
    // Set by hand, so this entry is in the file. It also keeps the welcome alert from showing
    // during the launch.
    harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
    harness.launch();
    auto& defaults = harness.store.defaults();
    using Value = platform::UserDefaults::Value;
    // Values as read through the defaults object, which answers with a stored value first and
    // otherwise with a registered one. The hotkey entries show the stored earlier default, not the
    // registered one checked further down.
    const std::vector<std::pair<std::string, Value>> expected = {
        {"autoSendText", false},
        {"privacyModeEnabled", false},
        {"automaticUpdates", true},
        {"showDockIcon", false},
        {"launchAtLogin", false},
        {"recordingOverlayStyle", std::string("default")},
        {"showRecordingTimer", false},
        {"shareAnalytics", false},
        {"spokenFormattingCommandsEnabled", true},
        {"showFloatingDictationControl", true},
        {"primaryHotkey", std::string("⇧⌘Space")},
        {"primaryHotkeyKeyCode", std::int64_t(49)},
        {"primaryHotkeyModifiers", std::int64_t(768)},
        {"primaryHotkeyIsSingleKey", false},
        {"recordingMode", std::string("auto")},
        {"cancelHotkey", std::string("Escape")},
        {"hotkeyFeedback", true},
        {"hasShownAccessibilityGuidance", false},
    };
    // Nineteen keys are registered, while the table checks the values of eighteen of them.
    EXPECT_EQ(AppDelegate::registeredDefaults().size(), 19u);
    // The key is streamed into the failure message so that a mismatch names the entry.
    for (const auto& [key, value] : expected) EXPECT_EQ(defaults.object(key), value) << key;
    // A new user's hotkey is Strg+Alt+Leertaste; this one ran Parloquin before (the store has a
    // file) and keeps the earlier default, stored for them.
    EXPECT_EQ(AppDelegate::registeredDefaults().at("primaryHotkey"), Value(std::string("⌃⌥Space")));
    // The registered modifiers differ from the 768 that is stored for this user, so the stored
    // value wins when the key is read.
    EXPECT_EQ(AppDelegate::registeredDefaults().at("primaryHotkeyModifiers"), Value(std::int64_t(0x1800)));
    // The store holds only what was set by hand, and what the launch wrote on purpose.
    platform::UserDefaults reread(defaults.storePath());
    // A second UserDefaults over the same path reads only the file. A key that was only registered
    // is absent there, and reads as nullopt.
    EXPECT_EQ(reread.object("autoSendText"), std::nullopt);
    // The launch stored the earlier hotkey for a user whose store already had a file, so this
    // entry is in the file.
    EXPECT_EQ(reread.object("primaryHotkey"), Value(std::string("⇧⌘Space")));
    // This key is not among the registered ones checked above, yet the launch wrote it to the
    // file.
    EXPECT_EQ(reread.object("pasteInPlaceMode"), Value(false));
}

// The tray menu's entries, separators (shown as "---") and shortcuts, checked right after a plain
// launch.
TEST_F(AppDelegateTest, StatusMenuHasItsEntriesInOrder) {
    AppDelegate& delegate = harness.launch();
    ASSERT_TRUE(delegate.statusItem());
    // The tooltip starts with a space before the name. The other tooltip checks below keep that
    // space too.
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral(" Parloquin"));
    EXPECT_EQ(delegate.statusItem()->contextMenu(), delegate.statusMenu());
    EXPECT_EQ(AppHarness::titles(delegate.statusMenu()),
              (Titles{"Parloquin - Bereit", "---", "Aufnahme starten (Umschalt+Super+Leertaste)", "Letzte Transkriptionen",
                      "Statistiken...", "---", "Einstellungen...", "Über Parloquin", "---", "Parloquin beenden"}));
    const auto actions = delegate.statusMenu()->actions();
    // The first entry is a status line, not a command, so it stays disabled.
    EXPECT_FALSE(actions[0]->isEnabled());
    // The third entry is the same action object the delegate hands out as its dictation item, so
    // tests can trigger it directly.
    EXPECT_EQ(actions[2], delegate.dictationMenuItem());
    // The recent-transcriptions entry carries a submenu rather than an action of its own.
    EXPECT_TRUE(actions[3]->menu());
    // The settings entry has Ctrl+Comma as its shortcut, and the quit entry has Ctrl+Q.
    EXPECT_EQ(actions[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(actions[9]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// The initializer sleeps for 300 ms and then throws, so the models are still loading while the
// submenu is read.
TEST_F(AppDelegateTest, BeforeTheModelsAreLoadedTheSubmenuSaysSo) {
    harness.initializer = [] () -> std::shared_ptr<parloquin::SpeechRecognizer> {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        throw std::runtime_error("no models");
    };
    // The delegate is built and started by hand rather than through harness.launch(), so the
    // submenu is read while the initializer is still sleeping.
    harness.delegate = std::make_unique<AppDelegate>(harness.environment());
    harness.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()), (Titles{"Wird geladen..."}));
    // The placeholder entry is disabled, so it cannot be triggered as if it were a record.
    EXPECT_FALSE(harness.recentTranscriptionsMenu()->actions()[0]->isEnabled());
    // This waits for the notice the failed load sends, so the test ends only after the initializer
    // has thrown.
    ASSERT_TRUE(waitUntil([&] { return !harness.notifications.received.empty(); }));
}

// This table-driven test covers one or two launches with the welcome alert and a later launch
// without it.
TEST_F(AppDelegateTest, WelcomeAlertOnlyOnTheFirstLaunch) {
    struct Case {
        std::string name;
        bool shownBefore;
        int response;
        bool alertShown;
        bool windowAsked;
    };
    // The fake alert answers with a button index. first is the first button ("Loslegen") and first
    // + 1 the second ("Einstellungen öffnen").
    const int first = parloquin::alertFirstButtonReturn;
    const std::vector<Case> cases = {
        {"first launch, Loslegen", false, first, true, false},
        {"first launch, Einstellungen öffnen", false, first + 1, true, true},
        {"later launch", true, first, false, false},
    };
    for (const auto& c : cases) {
        // A local harness hides the fixture's one, so each case starts from an empty store.
        AppHarness harness;
        if (c.shownBefore) harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
        // This is the button the fake alert reports as pressed when it is shown.
        harness.alerts->response = c.response;
        harness.launch();
        // Other alerts may appear during a launch, so only alerts with the welcome title are
        // counted.
        const auto welcomes = std::count_if(harness.alerts->shown.begin(), harness.alerts->shown.end(),
                                            [](const parloquin::Alert& a) { return a.messageText == "Willkommen bei Parloquin!"; });
        EXPECT_EQ(welcomes, c.alertShown ? 1 : 0) << c.name;
        // The flag is set after every launch, whether or not the alert was shown on this one.
        EXPECT_TRUE(harness.store.defaults().boolForKey("hasShownFirstLaunchExplanation")) << c.name;
        // The main window may open after the launch returns, so the test waits. The result of
        // waitUntil is not asserted, and the expectation below reports a timeout.
        if (c.windowAsked) waitUntil([&] { return harness.delegate->mainWindow() != nullptr; });
        EXPECT_EQ(harness.delegate->mainWindow() != nullptr, c.windowAsked) << c.name;
        if (c.windowAsked) {
            EXPECT_TRUE(harness.delegate->mainWindow()->isVisible()) << c.name;
            // A window opened from the welcome alert shows the general section.
            EXPECT_EQ(harness.delegate->mainWindow()->selectedSection(), parloquin::SidebarSection::general);
        }
        if (c.alertShown) {
            const auto& alert = harness.alerts->shown.front();
            EXPECT_EQ(alert.style, parloquin::AlertStyle::informational);
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Loslegen", "Einstellungen öffnen"}));
            // rfind with position 0 matches only at the start, so this checks that the text begins
            // with the mode explanation.
            EXPECT_EQ(alert.informativeText.rfind("Parloquin bietet zwei Aufnahmemodi:\n\n🎯 Umschaltmodus", 0), 0u);
            // What the modes need is said as it is on Linux: an X11 session, no permission to grant.
            EXPECT_EQ(testsupport::macOSTermsIn(alert.informativeText), std::vector<std::string>{}) << c.name;
            // The text names the session the modes need on Linux.
            EXPECT_NE(alert.informativeText.find("X11-Sitzung mit XInput 2"), std::string::npos);
        }
    }
}

// The about dialog and the page "Sonstiges" give the one version the build has.
TEST_F(AppDelegateTest, TheAboutDialogShowsTheBuildsVersion) {
    // The welcome alert of the launch is cleared, so the count below sees only the about dialog.
    AppDelegate& delegate = harness.launch();
    harness.alerts->shown.clear();
    delegate.showAbout();
    ASSERT_EQ(harness.alerts->shown.size(), 1u);
    const std::string& text = harness.alerts->shown.front().informativeText;
    // The first line of the dialog's text is "Version " followed by the bundle's version text.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Version " + parloquin::AppVersion::bundle().text());
    // The bundle's version is the build's project version, so the dialog and the build cannot
    // differ.
    EXPECT_EQ(parloquin::AppVersion::bundle().appVersion(), PARLOQUIN_PROJECT_VERSION);
}

// Two records are stored before the launch, and the submenu must list them as soon as the launch
// is done.
TEST_F(AppDelegateTest, ReadyLaunchRegistersTheHotkeyAndShowsTheButton) {
    storeRecords(harness, 2);
    // The notification says what the models take on disk.
    const std::filesystem::path models = parloquin::ModelFolder::path() / "Models";
    // A file in the model folder gives the ready notice a size to report.
    std::filesystem::create_directories(models);
    // The file is created empty and then given its size. Only the size matters: 3,200,000 bytes
    // appear as "3 MB".
    std::ofstream(models / "model.pt").close();
    std::filesystem::resize_file(models / "model.pt", 3'200'000);
    // harness.launch() returns once the delegate is initialized, which the assertion below relies
    // on.
    AppDelegate& delegate = harness.launch();
    ASSERT_TRUE(delegate.isInitialized());
    // The summaries of all received notifications: exactly one, the ready notice.
    EXPECT_EQ(harness.summaries(), (std::vector<std::string>{"Parloquin bereit!"}));
    const auto& ready = harness.notifications.received.front();
    EXPECT_EQ(ready.body.toStdString(),
              "Drücke Umschalt+Super+Leertaste überall, um eine Aufnahme zu starten.\nModelle: Geladen (3 MB "
              "zwischengespeichert)\nTastenkürzel: Umschalt+Super+Leertaste registriert");
    // This is the sound hint of the desktop notification, as passed to the notification service.
    EXPECT_EQ(ready.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(delegate.statusMenu()->actions()[0]->text(), "Parloquin - Bereit");
    // Exactly one pair is registered with the desktop: the stored key code and modifier mask.
    EXPECT_EQ(harness.desktop.target->registered, (std::set<HotKeyRegistration>{{49, 768}}));

    ASSERT_TRUE(delegate.floatingControlWindow());
    QWidget* button = AppHarness::visibleWindow("FloatingDictationControlWindow");
    ASSERT_TRUE(button);
    // The button sits where the window class computes its frame from the primary screen's
    // available geometry.
    EXPECT_EQ(button->geometry(), parloquin::FloatingDictationControlWindow::frame(
                                      QGuiApplication::primaryScreen()->availableGeometry()));
    // The stored records are listed at once, not after the first dictation.
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()),
              (Titles{"vor 5 Minuten: Eintrag 1...", "vor 6 Minuten: Eintrag 2...", "---",
                      "Gesamten Verlauf anzeigen..."}));
}

// The first and last lines of the ready notice must name the shortcut that was really taken.
// refused makes the desktop turn down every hot key, and accessibility decides whether a lone
// modifier can be watched.
TEST_F(AppDelegateTest, ReadyNotificationSaysWhichShortcutReallyWorks) {
    struct Case {
        std::string name;
        std::string display;
        std::int64_t keyCode, modifiers;
        bool singleKey;
        bool refused;        // the desktop refuses every hot key
        bool accessibility;  // granted
        std::string lastLine;
        std::string firstLine;
    };
    // Cases: a registered combination, and a refused one that sends the user to the menu. A lone
    // modifier is watched when access is granted. Without access it falls back to the default
    // combination, and when that fallback is also refused the notice names the lone modifier as
    // not registered.
    const std::vector<Case> cases = {
        {"combination", "⌃⌥D", 2, 6144, false, false, true, "Tastenkürzel: Strg+Alt+D registriert",
         "Drücke Strg+Alt+D überall, um eine Aufnahme zu starten."},
        {"combination refused", "⌃⌥D", 2, 6144, false, true, true,
         "Tastenkürzel: Strg+Alt+D nicht registriert (ein anderes Programm belegt es, oder die Sitzung erlaubt es "
         "nicht)",
         "Starte eine Aufnahme über das Menü."},
        {"lone modifier on the tap", "⌥", 58, 2048, true, false, true, "Tastenkürzel: Alt registriert",
         "Halte Alt überall gedrückt, um aufzunehmen."},
        {"fallback", "⌥", 58, 2048, true, false, false,
         "Tastenkürzel: Umschalt+Super+Leertaste registriert (Ersatz für Alt, braucht X11 mit XInput 2)",
         "Drücke Umschalt+Super+Leertaste überall, um eine Aufnahme zu starten."},
        {"fallback refused", "⌥", 58, 2048, true, true, false,
         "Tastenkürzel: Alt nicht registriert (ein anderes Programm belegt es, oder die Sitzung erlaubt es nicht)",
         "Starte eine Aufnahme über das Menü."},
    };
    for (const auto& c : cases) {
        AppHarness harness;
        auto& defaults = harness.store.defaults();
        defaults.setString("primaryHotkey", c.display);
        defaults.setInteger("primaryHotkeyKeyCode", c.keyCode);
        defaults.setInteger("primaryHotkeyModifiers", c.modifiers);
        defaults.setBool("primaryHotkeyIsSingleKey", c.singleKey);
        // The refused pair is the configured one together with the default pair, so neither the
        // chosen key nor the fallback can be registered.
        if (c.refused) {
            harness.desktop.target->refused = {{std::uint32_t(c.keyCode), std::uint32_t(c.modifiers)}, {49, 768}};
        }
        // The fake desktop reports whether access is granted, which decides whether a lone
        // modifier can be watched.
        harness.desktop.permissions->accessibility = c.accessibility;
        harness.launch();
        ASSERT_FALSE(harness.notifications.received.empty()) << c.name;
        const std::string body = harness.notifications.received.front().body.toStdString();
        // Only the first and the last lines are compared, so the middle (the models line) may
        // vary.
        EXPECT_EQ(body.substr(0, body.find('\n')), c.firstLine) << c.name;
        // rfind('\n') + 1 starts just after the final line break, so this takes the last line.
        EXPECT_EQ(body.substr(body.rfind('\n') + 1), c.lastLine) << c.name;
    }
}

// The notification names what really went wrong, and blames the connection only where a
// download failed.
TEST(AppDelegateLaunchFailureTest, TheNotificationNamesTheRealCause) {
    // Each case throws a different error from the initializer. The notice's first line must carry
    // that error's own text, and only the failed download may mention the connection.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string cause;
        bool connectionHint;
    };
    // Cases: a damaged model whose fresh download failed (the one case with the connection hint),
    // a module that does not load, a vocabulary that does not parse, and too little disk space.
    // For the last, 5,271,000,000 and 1,200,000,000 bytes are shown in decimal gigabytes as "5.27
    // GB" and "1.2 GB".
    const std::vector<Case> cases{
        {"a damaged model, no fresh copy",
         [] {
             // The message combines the damage, the download error and the folder that was left
             // untouched.
             throw rarivoredu::ModelFolderError::refetchFailed(
                 "/m/parakeet", "Missing coremldata.bin in model: Encoder.mlmodelc",
                 platform::URLError::make(platform::URLError::cannotConnectToHost).what());
         },
         "Missing coremldata.bin in model: Encoder.mlmodelc — downloading a fresh copy failed: Could not connect "
         "to the server. The folder /m/parakeet was left as it was.",
         true},
        {"a model that does not load",
         [] {
             throw platform::MLModelError::ioError("Failed to load the TorchScript module /m/Encoder.mlmodelc/model.pt");
         },
         "Failed to load the TorchScript module /m/Encoder.mlmodelc/model.pt", false},
        {"a vocabulary that does not parse",
         [] { throw rarivoredu::AsrModelsError::loadingFailed("Vocabulary parsing failed"); },
         "Failed to load ASR models: Vocabulary parsing failed", false},
        {"a disk too small for the first setup",
         [] { throw rarivoredu::ModelStorageError::insufficientSpace("/home/u/.local/share/RarivOredu/Models",
                                                                     5'271'000'000, 1'200'000'000); },
         "Zu wenig freier Speicherplatz. Zum Herunterladen und Einrichten werden 5.27 GB benötigt, unter "
         "/home/u/.local/share/RarivOredu/Models sind nur 1.2 GB frei. Bitte schaffe Platz und starte Parloquin "
         "erneut.",
         false},
    };
    for (const auto& c : cases) {
        // The case name labels every failure inside this loop iteration.
        SCOPED_TRACE(c.name);
        AppHarness harness;
        // This test does not use the fixture, so it makes the fixture's notification-service check
        // itself.
        ASSERT_TRUE(harness.notificationsStarted) << "no private session bus";
        // c is captured by reference. The initializer runs during launch, and the cases vector
        // outlives the loop iteration.
        harness.initializer = [&c]() -> std::shared_ptr<parloquin::SpeechRecognizer> {
            c.fail();
            // This return is not reached, because every fail callable throws.
            return nullptr;
        };
        harness.launch();
        ASSERT_EQ(harness.summaries(), (std::vector<std::string>{"Parloquin konnte nicht gestartet werden"}));
        const std::string body = harness.notifications.received.front().body.toStdString();
        // Every body begins with the same prefix, followed by the cause.
        EXPECT_EQ(body.substr(0, body.find('\n')), "Die Sprachmodelle konnten nicht geladen werden: " + c.cause);
        // "Verbindung" is the word of the connection hint, so its presence must match the case.
        EXPECT_EQ(body.find("Verbindung") != std::string::npos, c.connectionHint) << body;
    }
}

// A first start fetches and converts the models for minutes: the status line and the tooltip say
// how far it has come, and give way to the ready state once the models are loaded.
TEST_F(AppDelegateTest, TheModelsFirstSetupIsShownInTheStatusLineAndTheTooltip) {
    using rarivoredu::ModelLoadProgress;
    // The stage is shared between the test thread and the initializer's thread. The initializer
    // blocks at each stage until the test raises it, so each progress state can be observed.
    std::atomic<int> stage{0};  // the test moves the setup on
    // This polls every 2 ms and returns once the stage reaches the wanted value.
    auto waitForStage = [&stage](int wanted) {
        while (stage < wanted) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // The initializer reports a download at 0.421, shown as "42 %", then waits until the test has
    // seen that state.
    harness.initializer = [&, r = harness.recognizer] {
        ModelLoadProgress download;
        download.step = ModelLoadProgress::Step::download;
        download.fraction = 0.421;
        download.bytesDone = 1'057'000'000;
        download.bytesTotal = 2'510'000'000;
        ModelLoadProgress::report(download);
        waitForStage(1);
        // The second report is the import step at 0.63, shown as "63 %" under "eingerichtet". Its
        // detail text does not appear in the status line.
        ModelLoadProgress conversion;
        conversion.step = ModelLoadProgress::Step::import;
        conversion.fraction = 0.63;
        conversion.detail = "encoder";
        ModelLoadProgress::report(conversion);
        waitForStage(2);
        // The harness's recognizer is returned only after stage 2, when the test has seen both
        // progress states.
        return std::shared_ptr<parloquin::SpeechRecognizer>(r);
    };
    // The delegate is started by hand so the test can watch the progress before the models are
    // ready.
    harness.delegate = std::make_unique<AppDelegate>(harness.environment());
    AppDelegate& delegate = *harness.delegate;
    delegate.applicationDidFinishLaunching();
    // The status line is the text of the first action in the tray menu.
    auto statusLine = [&] { return delegate.statusMenu()->actions().first()->text().toStdString(); };
    auto toolTip = [&] { return delegate.statusItem()->toolTip().toStdString(); };

    struct Step {
        std::string statusLine;
        std::string toolTip;
    };
    // The tooltip is the name on one line and the step on the next. Once the models are ready, it
    // equals what the tray menu builds for the idle icon.
    const std::vector<Step> steps{
        {"Parloquin - Sprachmodell wird heruntergeladen: 42 %", " Parloquin\nSprachmodell wird heruntergeladen: 42 %"},
        {"Parloquin - Sprachmodell wird eingerichtet: 63 %", " Parloquin\nSprachmodell wird eingerichtet: 63 %"},
        {"Parloquin - Bereit", parloquin::TrayMenu::statusToolTip(StatusImage::menuBarIcon).toStdString()},
    };
    // For each step, the test waits until the status line matches, checks the tooltip, and then
    // releases the initializer to the next stage. After the last step the stage becomes 3, which
    // nothing waits for.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].statusLine);
        // A 10 s limit gives the reports time to travel from the loading thread to the menu.
        EXPECT_TRUE(waitUntil([&] { return statusLine() == steps[i].statusLine; }, std::chrono::milliseconds(10000)))
            << statusLine();
        EXPECT_EQ(toolTip(), steps[i].toolTip);
        stage = static_cast<int>(i) + 1;
    }
    EXPECT_TRUE(waitUntil([&] { return !harness.notifications.received.empty(); }, std::chrono::milliseconds(10000)));
    // Only one notification arrives over the whole setup, and it is the ready notice.
    EXPECT_EQ(harness.summaries(), (Titles{"Parloquin bereit!"}));
    // The progress is cleared once the models are loaded.
    EXPECT_FALSE(delegate.transcriptionService()->modelProgress());
}

// A failed model load must leave a retry entry and no floating button, with or without stored
// records. The initializer always throws a cannot-connect error.
TEST_F(AppDelegateTest, FailedModelLoadLeavesNoButtonAndOffersARetry) {
    struct Case {
        std::string name;
        int storedRecords;
        Titles recent;  // what the submenu lists after the failure
    };
    const std::vector<Case> cases = {
        {"no history", 0, {"Keine aktuellen Transkriptionen"}},
        {"with history", 2,
         {"vor 5 Minuten: Eintrag 1...", "vor 6 Minuten: Eintrag 2...", "---", "Gesamten Verlauf anzeigen..."}},
    };
    for (const Case& c : cases) {
        AppHarness harness;
        // With zero records stored, the submenu shows its empty entry.
        storeRecords(harness, c.storedRecords);
        harness.initializer = []() -> std::shared_ptr<parloquin::SpeechRecognizer> {
            throw platform::URLError::make(platform::URLError::cannotConnectToHost);
        };
        AppDelegate& delegate = harness.launch();
        EXPECT_FALSE(delegate.isInitialized()) << c.name;
        // The retry entry and a separator are inserted after the status line. The other entries
        // keep their order.
        EXPECT_EQ(AppHarness::titles(delegate.statusMenu()),
                  (Titles{"Parloquin - Initialisierung fehlgeschlagen", "Erneut versuchen", "---",
                          "Aufnahme starten (Umschalt+Super+Leertaste)", "Letzte Transkriptionen", "Statistiken...", "---",
                          "Einstellungen...", "Über Parloquin", "---", "Parloquin beenden"}))
            << c.name;
        ASSERT_EQ(harness.summaries(), (std::vector<std::string>{"Parloquin konnte nicht gestartet werden"})) << c.name;
        // The error is a connection failure, so the body carries the connection hint and names the
        // retry entry.
        EXPECT_EQ(harness.notifications.received.front().body,
                  QString::fromUtf8("Die Sprachmodelle konnten nicht geladen werden: Could not connect to the "
                                    "server.\nBitte prüfe die Verbindung und wähle „Erneut versuchen“ im Menü von "
                                    "Parloquin."));
        EXPECT_EQ(delegate.floatingControlWindow(), nullptr) << c.name;
        EXPECT_EQ(AppHarness::visibleWindow("FloatingDictationControlWindow"), nullptr) << c.name;
        // A start would do nothing: the item is off. The list no longer waits for the models.
        EXPECT_FALSE(delegate.dictationMenuItem()->isEnabled()) << c.name;
        EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()), c.recent) << c.name;
        // The stores are there all the same.
        EXPECT_TRUE(delegate.historyManager()) << c.name;
        EXPECT_TRUE(delegate.statisticsManager()) << c.name;
        // The hotkey stays taken, and a press says what to do instead of typing into a window.
        EXPECT_EQ(harness.desktop.target->registered, (std::set<HotKeyRegistration>{{49, 768}})) << c.name;
        // A hotkey press and a toggleDictation call each send the same advice. Together with the
        // failure notice that makes three.
        harness.desktop.target->fire(platform::kEventHotKeyPressed);
        delegate.toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 3; })) << c.name;
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(harness.notifications.received[i].summary, "Parloquin konnte nicht gestartet werden");
            EXPECT_EQ(harness.notifications.received[i].body.toStdString(),
                      "Ohne Sprachmodelle ist keine Aufnahme möglich. Wähle „Erneut versuchen“ im Menü von Parloquin.");
        }
        // Neither start attempt began a recording.
        EXPECT_FALSE(delegate.transcriptionService()->isRecording()) << c.name;
    }
}

// A first start that failed (no network, say) is tried again in place, from the tray menu or from
// the model card of the page "Sonstiges"; once it succeeds, the shell is as after a good start.
TEST_F(AppDelegateTest, AFailedStartIsTriedAgainFromTheMenuAndFromTheModelCard) {
    // The attempts are counted across threads. The first two throw, so the launch and the menu
    // retry fail, and the third attempt (the model card's retry) returns the recognizer.
    std::atomic<int> attempts{0};
    harness.initializer = [&attempts, r = harness.recognizer]() -> std::shared_ptr<parloquin::SpeechRecognizer> {
        if (++attempts < 3) throw platform::URLError::make(platform::URLError::cannotConnectToHost);
        return r;
    };
    // This keeps the welcome alert from showing, so only the launch notices reach the test.
    harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
    AppDelegate& delegate = harness.launch();
    ASSERT_EQ(harness.summaries(), (Titles{"Parloquin konnte nicht gestartet werden"}));
    QMenu* menu = delegate.statusMenu();
    // value(1) yields a null pointer when the index is out of range, so a missing entry fails the
    // comparison instead of reading past the list.
    ASSERT_EQ(menu->actions().value(1), delegate.retryMenuItem());

    // From the menu: the setup runs again, and fails again.
    delegate.retryMenuItem()->trigger();
    // While a retry runs, its entry is taken out of the menu, so a second retry cannot start.
    EXPECT_FALSE(menu->actions().contains(delegate.retryMenuItem())) << "one retry at a time";
    EXPECT_EQ(menu->actions()[0]->text(), "Parloquin - Wird geladen...");
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()), (Titles{"Wird geladen..."}));
    // The second notification is the second failure, after which the retry entry comes back.
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 2; }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(harness.summaries().back(), "Parloquin konnte nicht gestartet werden");
    EXPECT_EQ(menu->actions().value(1), delegate.retryMenuItem());
    const QList<QAction*> entries = menu->actions();
    // The entry comes back exactly once, not once for each failure.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), delegate.retryMenuItem()), 1);

    // From the model card: it offers the retry only while the start has failed.
    delegate.openMainWindow(parloquin::SidebarSection::other);
    // The window opens on the "other" section.
    ASSERT_TRUE(delegate.mainWindow());
    parloquin::OtherSettingsView* page = nullptr;
    // The page may appear after the window does, so the lambda assigns the cast result to page on
    // each poll until it is non-null.
    ASSERT_TRUE(waitUntil([&] {
        return (page = dynamic_cast<parloquin::OtherSettingsView*>(delegate.mainWindow()->contentArea()->page()));
    }));
    // The retry button and the failure text show only while the start has failed.
    EXPECT_FALSE(page->retryButton()->isHidden());
    EXPECT_FALSE(page->modelFailureLabel()->isHidden());
    page->retryButton()->click();
    // A click hides the button at once, before the attempt ends.
    EXPECT_TRUE(page->retryButton()->isHidden());
    // The third notification is the ready notice from the third attempt.
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 3; }));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(harness.summaries().back(), "Parloquin bereit!");
    EXPECT_TRUE(delegate.isInitialized());
    // After a success the retry entry is gone and the shell looks as it does after a good start.
    EXPECT_FALSE(menu->actions().contains(delegate.retryMenuItem()));
    EXPECT_EQ(menu->actions()[0]->text(), "Parloquin - Bereit");
    EXPECT_TRUE(delegate.dictationMenuItem()->isEnabled());
    EXPECT_EQ(delegate.dictationMenuItem()->text(), "Aufnahme starten (Umschalt+Super+Leertaste)");
    EXPECT_TRUE(page->retryButton()->isHidden());
    EXPECT_TRUE(delegate.floatingControlWindow());
    // A hotkey press now starts a recording, once the queued events have been processed.
    harness.desktop.target->fire(platform::kEventHotKeyPressed);
    drainEventLoop();
    EXPECT_TRUE(delegate.transcriptionService()->isRecording());
    // The recording is cancelled and the test waits for idle, so no recording outlives the test.
    delegate.cancelDictation();
    harness.waitForIdle();
}

// The hotkey is the desktop's from the start, not only once the models are ready: during the first
// setup a press (or the start item, reached by its shortcut) answers with how far the setup has
// come, and the start item is off and says the same.
TEST_F(AppDelegateTest, TheHotkeyIsTakenAtStartAndAStartBeforeTheModelsAreReadyIsAnswered) {
    using rarivoredu::ModelLoadProgress;
    // The setup ends with the test, also with one that failed half-way.
    auto finish = std::make_shared<std::atomic<bool>>(false);
    // The destructor sets the flag when the test leaves its scope, also through a failed ASSERT,
    // so the initializer's thread always leaves its loop.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } release{finish};
    // The initializer reports the import step at 0.42, then spins until the flag is set. That
    // keeps the models loading for as long as the test needs.
    harness.initializer = [finish, r = harness.recognizer] {
        ModelLoadProgress conversion;
        conversion.step = ModelLoadProgress::Step::import;
        conversion.fraction = 0.42;
        conversion.detail = "encoder";
        ModelLoadProgress::report(conversion);
        while (!*finish) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::shared_ptr<parloquin::SpeechRecognizer>(r);
    };
    harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
    harness.delegate = std::make_unique<AppDelegate>(harness.environment());
    AppDelegate& delegate = *harness.delegate;
    delegate.applicationDidFinishLaunching();
    // Right after the launch begins, the item is disabled and says the models are loading, before
    // any progress has arrived.
    EXPECT_FALSE(delegate.dictationMenuItem()->isEnabled());
    EXPECT_EQ(delegate.dictationMenuItem()->text().toStdString(), "Sprachmodelle werden geladen …");

    auto& target = *harness.desktop.target;
    // The registration appears while the initializer is still blocked.
    EXPECT_TRUE(waitUntil([&] { return target.registered == std::set<HotKeyRegistration>{{49, 768}}; }))
        << "the hotkey waits for the models";
    // The waiting text is built from the reported progress: 0.42 becomes "42 %".
    const std::string waiting = "Sprachmodell wird eingerichtet: 42 % …";
    EXPECT_TRUE(waitUntil([&] { return delegate.dictationMenuItem()->text().toStdString() == waiting; }))
        << delegate.dictationMenuItem()->text().toStdString();
    EXPECT_FALSE(delegate.dictationMenuItem()->isEnabled());

    // The answers are expected for the hotkey press, toggleDictation and the command-line start.
    // The release and the command-line stop are expected to send none, so three notices in total.
    target.fire(platform::kEventHotKeyPressed);
    target.fire(platform::kEventHotKeyReleased);
    delegate.toggleDictation();
    // The command line's start is answered too; its stop has nothing to stop.
    delegate.handleCommand(parloquin::DictationCommand::start);
    delegate.handleCommand(parloquin::DictationCommand::stop);
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 3; })) << "a start is never silent";
    // Every answer has the same summary and the same body: the progress line followed by the
    // explanation.
    for (const auto& answer : harness.notifications.received) {
        EXPECT_EQ(answer.summary, "Parloquin ist noch nicht bereit");
        EXPECT_EQ(answer.body.toStdString(), waiting + "\nAufnahmen sind möglich, sobald die Sprachmodelle bereit sind.");
    }
    EXPECT_FALSE(delegate.transcriptionService()->isRecording());

    *finish = true;
    // With the flag set, the initializer returns and the fourth notification is the ready notice.
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 4; }));
    EXPECT_EQ(harness.summaries().back(), "Parloquin bereit!");
    // The last line of the ready body names the registered shortcut.
    EXPECT_EQ(harness.notifications.received.back().body.toStdString().substr(
                  harness.notifications.received.back().body.toStdString().rfind('\n') + 1),
              "Tastenkürzel: Umschalt+Super+Leertaste registriert");
    EXPECT_TRUE(delegate.dictationMenuItem()->isEnabled());
    EXPECT_EQ(delegate.dictationMenuItem()->text(), "Aufnahme starten (Umschalt+Super+Leertaste)");
    // After the ready notice the same hotkey starts a recording.
    target.fire(platform::kEventHotKeyPressed);
    drainEventLoop();
    EXPECT_TRUE(delegate.transcriptionService()->isRecording());
    delegate.cancelDictation();
    harness.waitForIdle();
}

// "Parloquin beenden" ends the event loop whatever the main window does on close: minimising
// (the task bar entry is kept, or there is no tray and the window is the way back) or hiding.
TEST_F(AppDelegateTest, QuitEndsTheProgramWhateverTheWindowPolicy) {
    // The cases vary whether a tray exists and whether the task bar entry is kept (the
    // showDockIcon setting).
    struct Case {
        const char* name;
        bool tray;
        bool taskbarEntry;
    };
    const Case cases[] = {
        {"tray, task bar entry kept", true, true},
        {"no tray", false, false},
        {"tray, window open", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness harness;
        harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
        harness.store.defaults().setBool("showDockIcon", c.taskbarEntry);
        // The harness's tray check is replaced, so the delegate sees a tray or none as each case
        // needs.
        harness.systemTrayAvailable = [tray = c.tray] { return tray; };
        AppDelegate& delegate = harness.launch();
        // Only the case with a tray and no task bar entry opens the window through the settings.
        // The other two are expected to show it on their own.
        if (c.tray && !c.taskbarEntry) delegate.openSettings();
        ASSERT_TRUE(waitUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isVisible(); }));
        // The window minimises on close when the task bar entry is kept or there is no tray.
        // Otherwise it hides.
        EXPECT_EQ(delegate.mainWindow()->minimizesOnClose(), c.taskbarEntry || !c.tray);

        // The quit is queued with a zero delay, so it runs inside the event loop started below.
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.quit(); });
        // When the quit is refused, this timer ends the loop after 5 s with code 99, so the test
        // fails instead of hanging.
        QTimer giveUp;  // what a quit that was refused leaves: the loop runs on
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        giveUp.start(5000);
        // exec returns 0 only when the quit ended the loop.
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the program ran on";
    }
}

// Without a tray the main window is the way in, opened as the launch begins: it is open by the
// time "Parloquin bereit!" comes, so that it never appears once the user has begun to dictate into
// another window, taking that window's focus.
TEST_F(AppDelegateTest, WithoutATrayTheMainWindowIsOpenWhenTheReadyNoticeComes) {
    // A local harness hides the fixture's one and starts without a tray.
    AppHarness harness;
    harness.store.defaults().setBool("hasShownFirstLaunchExplanation", true);
    harness.systemTrayAvailable = [] { return false; };
    harness.delegate = std::make_unique<AppDelegate>(harness.environment());
    harness.delegate->applicationDidFinishLaunching();
    bool openAtReady = false;
    // The window is checked at the first poll that sees the ready notice. Visible at that moment
    // means it opened no later than the notice.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& notification : harness.notifications.received) {
            if (notification.summary != "Parloquin bereit!") continue;
            const auto* window = harness.delegate->mainWindow();
            openAtReady = window != nullptr && window->isVisible();
            return true;
        }
        return false;
    }));
    EXPECT_TRUE(openAtReady) << "the main window came after the ready notice";
}

// The microphone does not start after "Parloquin bereit!": the user hears why, and the shell is
// back at rest with a status line that tells the truth.
TEST_F(AppDelegateTest, ADictationThatCannotStartIsReported) {
    // A dictation that cannot start after the ready notice must be reported, and the shell must
    // return to rest. The cases have no input device, or an input whose capture fails with an
    // error.
    struct Case {
        std::string name;
        bool hasInput;
        std::optional<platform::NSError> startError;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"no input device", false, std::nullopt,
         "Kein Mikrofon erreichbar. Prüfe, ob ein Mikrofon angeschlossen ist und der Audiodienst läuft."},
        {"capture refused", true,
         platform::AVAudioError::make(platform::AVAudioError::captureFailed, "Access denied"),
         "Der Audiodienst hat die Aufnahme abgelehnt."},
    };
    for (const Case& c : cases) {
        AppHarness harness;
        // One record is stored, so the status line must come back to "1 Transkription".
        storeRecords(harness, 1);
        // An empty input list means the fake hardware has no microphone at all.
        if (!c.hasInput) harness.hardware->setInputs({}, std::nullopt);
        // The fake capture is given the case's start error, or none.
        harness.hardware->setCapture({48000, 480, c.startError, {}});
        AppDelegate& delegate = harness.launch();
        ASSERT_EQ(harness.summaries(), (std::vector<std::string>{"Parloquin bereit!"})) << c.name;

        // The second notification is the one that explains why the recording did not start.
        delegate.toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 2; })) << c.name;
        EXPECT_EQ(harness.summaries().back(), "Aufnahme nicht möglich") << c.name;
        EXPECT_EQ(harness.notifications.received.back().body.toStdString(), c.body) << c.name;
        // Waiting for idle and draining the event loop let the state changes reach the menu before
        // it is checked.
        ASSERT_TRUE(harness.waitForIdle()) << c.name;
        parloquin_test::drainEventLoop();
        // The icon is back to idle, and the status line counts only the stored record.
        EXPECT_EQ(delegate.statusImage(), parloquin::StatusImage::menuBarIcon) << c.name;
        EXPECT_EQ(delegate.statusMenu()->actions()[0]->text(), "Parloquin - 1 Transkription") << c.name;
        EXPECT_TRUE(waitUntil([] { return AppHarness::visibleWindow("RecordingOverlayWindow") == nullptr; }))
            << c.name;
        // The item is enabled again, so the next attempt can be made from the menu.
        EXPECT_TRUE(delegate.dictationMenuItem()->isEnabled()) << c.name;
    }
}

TEST_F(AppDelegateTest, AnUnreadableSettingsFileIsReportedAtLaunch) {
    // The store file is replaced with JSON cut off in the middle. Loading it records a problem
    // that includes the path the unreadable file was moved to.
    harness.store.reopenOver("{\"autoSendText\": tru");
    // A value set after the failed load. The launch must still report the problem.
    harness.store.defaults().setBool("pasteInPlaceMode", false);
    const auto problem = harness.store.defaults().loadProblem();
    ASSERT_TRUE(problem);
    harness.launch();
    ASSERT_FALSE(harness.notifications.received.empty());
    EXPECT_EQ(harness.notifications.received.front().summary, QString::fromUtf8("Einstellungen zurückgesetzt"));
    // The body ends with the set-aside path that loadProblem reported, followed by a full stop.
    EXPECT_EQ(harness.notifications.received.front().body.toStdString(),
              "Die gespeicherten Einstellungen konnten nicht gelesen werden. Parloquin startet mit den "
              "Standardeinstellungen; die alte Datei liegt unter " +
                  problem->setAsidePath.string() + ".");
}

// A full (or read-only) settings folder: the dictations are kept in memory, the user hears of it
// once, with the folder and the cause, and what waited in memory is in the file after the quit.
TEST_F(AppDelegateTest, ASettingsFolderThatCannotBeWrittenIsToldOnceAndLosesNothing) {
    // Two dictations are made while every save fails, and the user must be told only once.
    harness.recognizer->setText("Ein Satz, der nicht verloren geht.");
    harness.hardware->setCapture({96000, 480, std::nullopt, {}});
    AppDelegate& delegate = harness.launch();
    ASSERT_TRUE(delegate.isInitialized());
    // Each write fails at its rename step with ENOSPC, which the notice words as a full disk.
    harness.store.writer().failAt = testsupport::FaultyFileWriter::Step::rename;
    harness.store.writer().errorCode = ENOSPC;
    // Two dictations, each stopped once at least 16000 samples are recorded, the same threshold
    // the one-dictation test calls more than a second.
    for (int dictation = 0; dictation < 2; ++dictation) {
        delegate.dictationMenuItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return delegate.transcriptionService()->recordedSamples().size() >= 16000; }));
        delegate.dictationMenuItem()->trigger();
        ASSERT_TRUE(harness.waitForIdle());
    }
    // The flush makes the history try to write, so the failure is reported.
    delegate.historyManager()->flush();
    ASSERT_TRUE(waitUntil([&] {
        const auto texts = harness.summaries();
        return std::count(texts.begin(), texts.end(), "Einstellungen nicht gespeichert") > 0;
    }));
    // The remaining events are drained before counting, so a second notice would already be in the
    // list.
    drainEventLoop();
    std::vector<std::string> bodies;
    for (const auto& n : harness.notifications.received)
        if (n.summary == QStringLiteral("Einstellungen nicht gespeichert")) bodies.push_back(n.body.toStdString());
    // Exactly one notice, however many writes failed.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "Parloquin kann nicht in " + harness.store.defaults().storePath().parent_path().string() +
                             " speichern. Der Datenträger ist voll. Einstellungen, Verlauf und Statistiken bleiben "
                             "erhalten und werden beim nächsten Speichern und beim Beenden erneut geschrieben; "
                             "schaffe Platz oder gib den Ordner frei.");
    // Both records are still held in memory.
    EXPECT_EQ(delegate.historyManager()->records().size(), 2u);

    // Space is freed, then Parloquin quits.
    harness.store.writer().failAt = testsupport::FaultyFileWriter::Step::none;
    // Destroying the delegate stands for the quit. Writing works again at this point, so what
    // waited in memory reaches the file.
    harness.delegate.reset();
    // The store is reopened from disk, so the checks below see only what was written.
    harness.store.open();
    EXPECT_EQ(parloquin::HistoryManager(harness.store.defaults()).records().size(), 2u);
    // Two recordings were made, both of them during the failing writes.
    EXPECT_EQ(parloquin::StatisticsManager(harness.store.defaults()).statistics().totalRecordings, 2);
}

// The status line and the submenu depend on the number of records. At most five are listed, and
// from six records on the line says "5 letzte (N gesamt)".
TEST_F(AppDelegateTest, StatusLineAndSubmenuByNumberOfRecords) {
    struct Case {
        int records;
        std::string status;
        Titles submenu;
    };
    const std::vector<Case> cases = {
        {0, "Parloquin - Bereit", {"Keine aktuellen Transkriptionen"}},
        {1, "Parloquin - 1 Transkription", {"vor 5 Minuten: Eintrag 1...", "---", "Gesamten Verlauf anzeigen..."}},
        {5,
         "Parloquin - 5 Transkriptionen",
         {"vor 5 Minuten: Eintrag 1...", "vor 6 Minuten: Eintrag 2...", "vor 7 Minuten: Eintrag 3...",
          "vor 8 Minuten: Eintrag 4...", "vor 9 Minuten: Eintrag 5...", "---", "Gesamten Verlauf anzeigen..."}},
        {6,
         "Parloquin - 5 letzte (6 gesamt)",
         {"vor 5 Minuten: Eintrag 1...", "vor 6 Minuten: Eintrag 2...", "vor 7 Minuten: Eintrag 3...",
          "vor 8 Minuten: Eintrag 4...", "vor 9 Minuten: Eintrag 5...", "---", "Gesamten Verlauf anzeigen..."}},
    };
    for (const auto& c : cases) {
        AppHarness harness;
        storeRecords(harness, c.records);
        AppDelegate& delegate = harness.launch();
        // The idle state change makes the delegate rebuild the status line. The test then waits
        // until it shows the expected text.
        delegate.handleStateChange(RecordingState::idle);
        ASSERT_TRUE(waitUntil([&] { return delegate.statusMenu()->actions()[0]->text().toStdString() == c.status; }))
            << c.records << ": " << delegate.statusMenu()->actions()[0]->text().toStdString();
        // Every title ends in "..." even when the record's text is short.
        EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()), c.submenu) << c.records;
    }
}

// Relative times are computed when the menu opens, and so is the list of records.
TEST_F(AppDelegateTest, RelativeTimesAreWorkedOutWhenTheMenuOpens) {
    storeRecords(harness, 2);
    AppDelegate& delegate = harness.launch();
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()).front(), "vor 5 Minuten: Eintrag 1...");

    // The harness clock moves forward 2 hours, so the records are 2 h 5 min and 2 h 6 min old, and
    // both read "vor 2 Stunden".
    harness.clock->set(harness.clock->now().addingTimeInterval(2 * 3600));
    // Emitting aboutToShow does what opening the menu does: it rebuilds the titles from the
    // current time and the current history.
    emit delegate.statusMenu()->aboutToShow();
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()),
              (Titles{"vor 2 Stunden: Eintrag 1...", "vor 2 Stunden: Eintrag 2...", "---",
                      "Gesamten Verlauf anzeigen..."}));

    // A record deleted elsewhere is gone from the menu the next time it opens.
    delegate.historyManager()->deleteRecord(delegate.historyManager()->records().front().id);
    // The deleted record disappears only once the menu is rebuilt.
    emit delegate.statusMenu()->aboutToShow();
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()),
              (Titles{"vor 2 Stunden: Eintrag 2...", "---", "Gesamten Verlauf anzeigen..."}));
}

TEST_F(AppDelegateTest, CopyingARecordPutsAllOfItOnTheClipboard) {
    // 12 × "Wort & Satz " (12 characters each, 144 in all) plus "Ende. " (6) make 150 characters.
    std::string text;  // 150 characters, with the sign that marks a menu mnemonic
    for (int i = 0; i < 12; ++i) text += "Wort & Satz ";
    text += "Ende. ";
    ASSERT_EQ(text.size(), 150u);
    {
        parloquin::HistoryManager history(harness.store.defaults());
        history.setRecords({record(0, 30, text, harness.clock->now())});
        ASSERT_TRUE(history.saveHistory());
    }
    AppDelegate& delegate = harness.launch();
    QMenu* recent = harness.recentTranscriptionsMenu();
    ASSERT_TRUE(recent);
    QAction* item = recent->actions().front();
    // A title keeps the first 30 characters ("Wort & Satz " twice plus "Wort &"), adds "...", and
    // doubles each "&" so the menu shows it as text rather than as a mnemonic.
    EXPECT_EQ(item->text().toStdString(), "vor 30 Sekunden: Wort && Satz Wort && Satz Wort &&...");

    platform::NSPasteboard::general()->setString("vorher");
    item->trigger();
    // The whole 150-character text goes to the clipboard, not the shortened title.
    EXPECT_EQ(platform::NSPasteboard::general()->string(), text);
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 2; }));
    const auto& copied = harness.notifications.received.back();
    EXPECT_EQ(copied.summary, "In Zwischenablage kopiert");
    // The notice shows the first 100 characters followed by "...".
    EXPECT_EQ(copied.body.toStdString(), text.substr(0, 100) + "...");

    // An item whose record is gone, or that carries no identifier, does nothing.
    platform::NSPasteboard::general()->setString("unberührt");
    // After the record is deleted, its old menu item points at nothing.
    delegate.historyManager()->deleteRecord(delegate.historyManager()->records().front().id);
    item->trigger();
    // The stray action carries data that is not a record identifier.
    QAction stray(QStringLiteral("stray"));
    stray.setData(QStringLiteral("kein Bezeichner"));
    delegate.copyTranscription(&stray);
    drainEventLoop();
    EXPECT_EQ(platform::NSPasteboard::general()->string(), "unberührt");
    // Neither call changed the clipboard or sent a notice.
    EXPECT_EQ(harness.notifications.received.size(), 2u);
}

// A clipboard that does not take the text (another program keeps it) is no copy.
TEST_F(AppDelegateTest, ACopyTheClipboardRefusesIsNotReportedAsCopied) {
    // This clipboard accepts nothing: setString reports failure and the contents stay as they
    // were.
    class RefusingClipboard : public platform::NSPasteboard {
    public:
        void clearContents() override {}
        bool setString(const std::string&) override { return false; }
        std::optional<std::string> string() const override { return contents; }
        std::string contents = "vorher";
    };
    storeRecords(harness, 1);
    auto clipboard = std::make_shared<RefusingClipboard>();
    parloquin::AppEnvironment environment = harness.environment();
    // The refusing clipboard is passed to the delegate through its environment instead of the
    // general one.
    environment.pasteboard = clipboard;
    harness.delegate = std::make_unique<AppDelegate>(environment);
    harness.delegate->applicationDidFinishLaunching();
    // The test allows up to 20 s for the ready notice before it uses the menu.
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 1; }, std::chrono::seconds(20)));
    drainEventLoop();

    harness.recentTranscriptionsMenu()->actions().front()->trigger();
    ASSERT_TRUE(waitUntil([&] { return harness.notifications.received.size() == 2; }));
    // The refusal is reported as such, not as a copy.
    EXPECT_EQ(harness.summaries().back(), "Text nicht kopiert");
    EXPECT_EQ(harness.notifications.received.back().body.toStdString(),
              "Die Zwischenablage hat den Text nicht angenommen.");
    // The clipboard's contents are untouched.
    EXPECT_EQ(clipboard->contents, "vorher");
}

// The start item's text follows the stored hotkey without a relaunch. A lone "⌥" is shown as
// "Alt".
TEST_F(AppDelegateTest, StartItemFollowsTheStoredHotkeyAtOnce) {
    AppDelegate& delegate = harness.launch();
    harness.store.defaults().setString("primaryHotkey", "⌥");
    ASSERT_TRUE(waitUntil([&] { return delegate.dictationMenuItem()->text() == QString::fromUtf8("Aufnahme starten (Alt)"); }));
    // Nothing stored: the default of a new user.
    harness.store.defaults().removeObject("primaryHotkey");
    // With the key removed, the registered default for a new user applies, shown as
    // Strg+Alt+Leertaste.
    ASSERT_TRUE(waitUntil([&] { return delegate.dictationMenuItem()->text() == QString::fromUtf8("Aufnahme starten (Strg+Alt+Leertaste)"); }));
}

TEST_F(AppDelegateTest, OneDictationFromTheMenu) {
    harness.recognizer->setText("Das ist ein diktierter Satz aus dem Menü.");
    harness.hardware->setCapture({96000, 480, std::nullopt, {}});  // two seconds at 48 kHz
    AppDelegate& delegate = harness.launch();
    ASSERT_TRUE(delegate.isInitialized());
    platform::NSPasteboard::general()->setString("vorher");
    // The floating button is visible after a ready launch, before any dictation.
    QWidget* button = AppHarness::visibleWindow("FloatingDictationControlWindow");
    ASSERT_TRUE(button);

    std::vector<StatusImage> images;
    std::vector<std::string> lines;
    std::vector<std::string> toolTips;
    // note appends a snapshot only when the icon changes, so each stage seen while polling is
    // recorded once, together with its status line and tooltip.
    auto note = [&] {
        if (images.empty() || images.back() != delegate.statusImage()) {
            images.push_back(delegate.statusImage());
            lines.push_back(delegate.statusMenu()->actions()[0]->text().toStdString());
            toolTips.push_back(delegate.statusItem()->toolTip().toStdString());
        }
    };

    // The trigger starts the recording at once, before any event is processed.
    delegate.dictationMenuItem()->trigger();
    EXPECT_TRUE(delegate.transcriptionService()->isRecording());
    ASSERT_TRUE(waitUntil([&] {
        note();
        return delegate.statusImage() == StatusImage::recording;
    }));
    EXPECT_TRUE(AppHarness::visibleWindow("RecordingOverlayWindow"));
    EXPECT_EQ(delegate.floatingControlWindow()->view()->toolTip(), "Aufnahme stoppen");
    // The item's text does not change while it is recording.
    EXPECT_EQ(delegate.dictationMenuItem()->text(), QString::fromUtf8("Aufnahme starten (Umschalt+Super+Leertaste)"));

    // The fake microphone delivers more than a second; then the menu stops the recording.
    ASSERT_TRUE(waitUntil([&] { return delegate.transcriptionService()->recordedSamples().size() >= 16000; }));
    // A second trigger of the same item stops the recording.
    delegate.dictationMenuItem()->trigger();
    ASSERT_TRUE(waitUntil([&] {
        note();
        return delegate.statusImage() == StatusImage::menuBarIcon && !delegate.transcriptionService()->isProcessing();
    }));
    ASSERT_TRUE(waitUntil([] { return AppHarness::visibleWindow("RecordingOverlayWindow") == nullptr; }));

    // The order is idle, recording, processing and idle again. Each stage must be seen while
    // polling, or it is missing from the list.
    EXPECT_EQ(images, (std::vector<StatusImage>{StatusImage::menuBarIcon, StatusImage::recording,
                                                StatusImage::processing, StatusImage::menuBarIcon}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Parloquin - Bereit", "Parloquin - Aufnahme...",
                                               "Parloquin - Verarbeitung...", "Parloquin - 1 Transkription"}));
    // The tooltip keeps the name's leading space and adds the stage on a second line. It drops the
    // stage again at rest.
    EXPECT_EQ(toolTips, (std::vector<std::string>{" Parloquin", " Parloquin\nAufnahme", " Parloquin\nVerarbeitung",
                                                  " Parloquin"}));
    // The recognised text replaces what the clipboard held before.
    EXPECT_EQ(platform::NSPasteboard::general()->string(), "Das ist ein diktierter Satz aus dem Menü.");
    // The title reads "in 0 Sekunden", and the text is cut after 30 characters ("Das ist ein
    // diktierter Satz au").
    EXPECT_EQ(AppHarness::titles(harness.recentTranscriptionsMenu()),
              (Titles{"in 0 Sekunden: Das ist ein diktierter Satz au...", "---", "Gesamten Verlauf anzeigen..."}));
    EXPECT_EQ(delegate.floatingControlWindow()->view()->toolTip(), "Aufnahme starten");
}

// Hotkey press and release reach the service. Hold records only while the key is down, toggle
// starts and stops on presses, and auto acts as hold for a lone modifier and as toggle for a
// combination. An unknown mode acts as auto here.
TEST_F(AppDelegateTest, HotkeyPressAndReleaseReachTheService) {
    struct Case {
        std::string mode;
        bool singleKey;
        bool recordingAfterPress;
        bool recordingAfterRelease;
        bool recordingAfterSecondPress;
    };
    const std::vector<Case> cases = {
        {"hold", false, true, false, true},
        {"toggle", false, true, true, false},
        {"toggle", true, true, true, false},
        {"auto", true, true, false, true},
        {"auto", false, true, true, false},
        {"irgendwas", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + (c.singleKey ? " with a lone modifier" : " with a combination"));
        AppHarness harness;
        auto& defaults = harness.store.defaults();
        defaults.setString("recordingMode", c.mode);
        // A lone modifier has its own display string, key code, modifier mask and single-key flag,
        // all stored before the launch.
        if (c.singleKey) {
            defaults.setString("primaryHotkey", "⌥");
            defaults.setInteger("primaryHotkeyKeyCode", 58);
            defaults.setInteger("primaryHotkeyModifiers", 2048);
            defaults.setBool("primaryHotkeyIsSingleKey", true);
        }
        AppDelegate& delegate = harness.launch();
        ASSERT_TRUE(delegate.isInitialized());
        auto& desktop = harness.desktop;
        // A lone modifier is seen as a flags-changed event with the Alternate flag through the
        // event tap, while a combination arrives as a hot-key event from the desktop. Each press
        // drains the event loop so the service sees it.
        auto press = [&] {
            if (c.singleKey)
                desktop.taps->send({platform::CGEventType::flagsChanged, 58, platform::kCGEventFlagMaskAlternate});
            else
                desktop.target->fire(platform::kEventHotKeyPressed);
            drainEventLoop();
        };
        // A release of a lone modifier is the same flags-changed event with no flags set.
        auto release = [&] {
            if (c.singleKey)
                desktop.taps->send({platform::CGEventType::flagsChanged, 58, 0});
            else
                desktop.target->fire(platform::kEventHotKeyReleased);
            drainEventLoop();
        };
        auto* service = delegate.transcriptionService();
        press();
        EXPECT_EQ(service->isRecording(), c.recordingAfterPress);
        release();
        EXPECT_EQ(service->isRecording(), c.recordingAfterRelease);
        // A stopped recording is processed before the second press, so the press finds the service
        // idle.
        if (!service->isRecording()) {
            ASSERT_TRUE(harness.waitForIdle());
        }
        press();
        EXPECT_EQ(service->isRecording(), c.recordingAfterSecondPress);
        // A recording still running is stopped, and the test waits for idle, so the next case
        // starts clean.
        if (service->isRecording()) service->stopRecording();
        harness.waitForIdle();
    }
}

// The floating button keeps a position the user dragged it to, and returns home only when its own
// setting hides and shows it again.
TEST_F(AppDelegateTest, FloatingButtonMovesOnlyWhenItsSettingChanges) {
    AppDelegate& delegate = harness.launch();
    auto* window = delegate.floatingControlWindow();
    ASSERT_TRUE(window && window->isVisible());
    const QPoint home = window->panel()->pos();
    auto& defaults = harness.store.defaults();

    // The user drags the button away; a dictation and other settings write the store.
    window->panel()->move(home - QPoint(300, 200));
    // The position after the drag, which unrelated writes must leave as it is.
    const QPoint moved = window->panel()->pos();
    // A settings write, a history record and a statistics session all write the store without
    // touching the button's setting.
    defaults.setBool("autoSendText", true);
    delegate.historyManager()->addRecord(record(0, 1, "neu", harness.clock->now()));
    delegate.statisticsManager()->recordSession(3, 1, "de", 0.1, 0.2, 2.0);
    drainEventLoop();
    EXPECT_EQ(window->panel()->pos(), moved);
    EXPECT_TRUE(window->isVisible());

    struct Step {
        std::optional<platform::UserDefaults::Value> value;  // none: removed
        bool visible;
    };
    // Each step sets or removes the setting: false hides the button and true shows it. With the
    // setting removed, the registered default shows it, and a value that is not a flag shows it
    // too.
    const std::vector<Step> steps = {
        {false, false},
        {true, true},           // back, and at home
        {false, false},
        {std::nullopt, true},   // removed: the registered default holds
        {false, false},
        {std::string("nein"), true},  // not a flag: shown
    };
    for (const auto& step : steps) {
        // A step with no value removes the key instead of setting it.
        if (step.value)
            defaults.set("showFloatingDictationControl", *step.value);
        else
            defaults.removeObject("showFloatingDictationControl");
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() == step.visible; }));
        if (step.visible) {
            // Each time the button is shown again it is back at its home position, not where it
            // was dragged to.
            EXPECT_EQ(window->panel()->pos(), home);
        }
    }
}

}  // namespace
