/*
 * Starts a headless compositor through a shell script and keeps, as client variables, the
 * NAME=value lines the script prints before "ready"; every other method relies on that start
 * having worked, which isRunning checks. Keys reach sway and KWin through a keyboard object made
 * once by openKeyboard, and mutter through a RemoteDesktop session over the compositor's D-Bus.
 * Focus is asked for with swaymsg on sway and with a KWin script loaded over D-Bus on KWin.
 * TestTextWindow runs the text-window program with the client environment and turns the lines it
 * prints into shown, focus and text state plus a queue of answers. That state changes only when Qt
 * delivers readyRead, so the waits here go through waitUntil, which runs the event loop, rather
 * than blocking.
 */
#include "tests/Platform/desktop/WaylandCompositor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <csignal>
#include <functional>

#include "Platform/desktop/wayland/KWinFakeInputKeyboard.h"
#include "Platform/desktop/wayland/WaylandConnection.h"
#include "Platform/desktop/wayland/WaylandVirtualKeyboard.h"
#include "tests/Platform/desktop/EventLoopWait.h"

namespace parloquin_test {
namespace {

// Bounds the whole start-up read loop in the constructor, across all of its waits together.
constexpr auto kStartLimit = std::chrono::seconds(60);
// Both settle times are plain waits: they are passed to waitUntil with a condition that never
// holds, so the event loop runs for the full time.
constexpr auto kXWaylandKeyboardSettle = std::chrono::milliseconds(500);
constexpr auto kNewKeyboardSettle = std::chrono::milliseconds(500);
const QString kMutterService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kMutterSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

// Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are not
// doubled again: a"b\c becomes a\"b\\c. The result goes inside a double-quoted string in a sway
// criterion or a KWin script.
QString escapedForScript(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

}  // namespace

// The string is also the script's only argument. The empty string comes back only for a value
// outside the three enumerators.
const char* WaylandCompositor::name(Kind kind) {
    switch (kind) {
        case Kind::sway: return "sway";
        case Kind::kwin: return "kwin";
        case Kind::mutter: return "mutter";
    }
    return "";
}

// Reads the script's standard output line by line until "ready". A line such as A=b=c is split at
// its first '=', giving name A and value b=c. Standard error is kept apart and read only to build
// the failure message.
WaylandCompositor::WaylandCompositor(Kind kind, Portal portal) : kind_(kind) {
    process_.setProgram(QStringLiteral(PARLOQUIN_SOURCE_DIR "/scripts/wayland-compositor.sh"));
    if (portal == Portal::desktop) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLOQUIN_DESKTOP_PORTAL"), QStringLiteral("1"));
        process_.setProcessEnvironment(environment);
    }
    process_.setArguments({QString::fromLatin1(name(kind))});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    QDeadlineTimer deadline(kStartLimit);
    bool ready = false;
    // The remaining time is clamped to at least 1 ms. An expired or unbounded deadline would
    // otherwise pass 0 or -1, and -1 makes waitForReadyRead wait forever.
    while (!ready && process_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            // Lines after "ready" stay unread in the process buffer.
            if (line == QLatin1String("ready")) {
                ready = true;
                break;
            }
            // "equals > 0" needs a non-empty name, so lines without '=' or starting with '=' are
            // dropped.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0) variables_.insert(line.left(equals), line.mid(equals + 1));
        }
        if (deadline.hasExpired()) break;
    }
    // Clearing the variables keeps isRunning false and stops the destructor from disconnecting a
    // bus connection that was never made.
    if (!ready) {
        failure_ = QStringLiteral("%1 did not start: %2")
                       .arg(QString::fromLatin1(name(kind)), QString::fromUtf8(process_.readAllStandardError()));
        variables_.clear();
        return;
    }
    // The keyboard that tests type with is there from the start, as a desktop's is: a seat that
    // gains its first keyboard later makes every client set up its keyboard anew.
    if (!openKeyboard()) failure_ = QStringLiteral("no keyboard to inject keys with");
}

// On mutter the keyboard is the RemoteDesktop session. On sway and KWin a keyboard is made at most
// once and reused; a Wayland connection is opened only while none exists. Returns false when
// create gives nothing.
bool WaylandCompositor::openKeyboard() {
    if (kind_ == Kind::mutter) return startMutterSession();
    if (keyboard_) return true;
    auto connection = platform::WaylandConnection::open(value(QStringLiteral("WAYLAND_DISPLAY")).toUtf8().constData());
    if (kind_ == Kind::sway) keyboard_ = platform::WaylandVirtualKeyboard::create(connection);
    if (kind_ == Kind::kwin) keyboard_ = platform::KWinFakeInputKeyboard::create(connection);
    return keyboard_ != nullptr;
}

// Tears down in reverse order of set-up. The keyboard and the mutter session are released while
// the compositor still runs, then the named bus connection is dropped, then the script is ended.
// If the script does not exit within 15 s, SIGKILL goes to the process group whose id is the
// script's pid; a negative pid to kill() means a group.
WaylandCompositor::~WaylandCompositor() {
    keyboard_.reset();
    if (!mutterSession_.isEmpty()) {
        compositorBus().call(
            QDBusMessage::createMethodCall(kMutterService, mutterSession_, kMutterSession, QStringLiteral("Stop")));
    }
    if (!variables_.isEmpty()) QDBusConnection::disconnectFromBus(compositorBus().name());
    if (process_.state() == QProcess::NotRunning) return;
    // The script ends everything it started when it is told to end.
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(15000)) {
        ::kill(-pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
}

// All three must hold: no recorded failure, variables read at start-up, and the script process
// still alive.
bool WaylandCompositor::isRunning() const {
    return failure_.isEmpty() && !variables_.isEmpty() && process_.state() == QProcess::Running;
}

// The client variables override same-named variables of this process.
QProcessEnvironment WaylandCompositor::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables_.begin(); it != variables_.end(); ++it) environment.insert(it.key(), it.value());
    return environment;
}

// QT_QPA_PLATFORM picks Qt's Wayland backend for a native window and xcb for an X11 one, which
// then runs through XWayland's DISPLAY. If "shown" is not reported within 20 s, the window is
// destroyed here, which ends its process.
std::unique_ptr<TestTextWindow> WaylandCompositor::openWindow(WindowKind kind, const QString& title) {
    if (!isRunning()) return nullptr;
    QProcessEnvironment environment = clientEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       kind == WindowKind::native ? QStringLiteral("wayland") : QStringLiteral("xcb"));
    auto window = std::make_unique<TestTextWindow>(QStringLiteral(PARLOQUIN_TEXT_WINDOW), kind, title, environment);
    if (!waitUntil([&] { return window->isShown(); }, std::chrono::seconds(20))) return nullptr;
    return window;
}

// Each round asks the compositor again and then waits up to 500 ms for "focus in", so a 15 s
// deadline allows about 30 rounds.
bool WaylandCompositor::focus(TestTextWindow& window) {
    // A window that has just shown may not be mapped yet: asked again until it has the focus.
    QDeadlineTimer deadline(std::chrono::seconds(15));
    while (!window.hasFocus() && !deadline.hasExpired()) {
        switch (kind_) {
            case Kind::sway:
                // The title goes into sway's criterion as a regular expression anchored at both
                // ends, so it has to match the whole window title.
                runSwaymsg({QStringLiteral("[title=\"^%1$\"] focus").arg(escapedForScript(window.title()))});
                break;
            case Kind::kwin:
                // KWin 6 names its windows windowList()/activeWindow, 5.27 clientList()/activeClient.
                runKWinScript(QStringLiteral("(function () { const six = typeof workspace.windowList === \"function\";"
                                             "for (const client of (six ? workspace.windowList() : workspace.clientList())) {"
                                             "  if (client.caption !== \"%1\") continue;"
                                             "  if (six) workspace.activeWindow = client; else workspace.activeClient = client;"
                                             "} })();")
                                  .arg(escapedForScript(window.title())));
                break;
            case Kind::mutter:
                // Nothing is sent on mutter; the loop only waits for the focus the compositor gave
                // the window when it opened.
                break;
        }
        window.waitForFocus(std::chrono::milliseconds(500));
    }
    if (!window.hasFocus()) return false;
    // XWayland takes a moment after the focus came before it passes the compositor's keys on (it
    // sets up the keyboard for the window anew): keys typed at once are lost. Measured: 200 ms on
    // a busy machine was enough.
    if (window.kind() == WindowKind::x11) waitUntil([] { return false; }, kXWaylandKeyboardSettle);
    return true;
}

// Searches sway's tree depth first, through tiled and then floating children, and describes the
// first focused node. It uses app_id for a native client and the X class when app_id is empty.
QString WaylandCompositor::focusedNode() {
    if (kind_ != Kind::sway) return {};
    std::function<QString(const QJsonObject&)> find = [&find](const QJsonObject& node) -> QString {
        if (node.value(QStringLiteral("focused")).toBool()) {
            QString owner = node.value(QStringLiteral("app_id")).toString();
            if (owner.isEmpty()) {
                owner = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
            }
            return QStringLiteral("\"%1\" (%2, %3)")
                .arg(node.value(QStringLiteral("name")).toString(), owner,
                     node.value(QStringLiteral("type")).toString());
        }
        for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
            for (const QJsonValue child : node.value(key).toArray()) {
                const QString found = find(child.toObject());
                if (!found.isEmpty()) return found;
            }
        }
        return {};
    };
    // -r asks for raw JSON. If swaymsg timed out, the output is empty, the parsed object is empty,
    // and the search returns "".
    const QByteArray tree = runSwaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    return find(QJsonDocument::fromJson(tree).object());
}

QByteArray WaylandCompositor::runSwaymsg(const QStringList& arguments) {
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(clientEnvironment());
    swaymsg.start(QStringLiteral("swaymsg"), arguments);
    if (!swaymsg.waitForFinished(10000)) return {};
    return swaymsg.readAllStandardOutput();
}

// The script is written to a temporary file that stays until this function returns, so the file
// exists while KWin loads it. The flush puts the text on disk before loadScript is called.
bool WaylandCompositor::runKWinScript(const QString& script) {
    QTemporaryFile file(QStringLiteral("/tmp/parloquin-kwin-script-XXXXXX.js"));
    if (!file.open()) return false;
    file.write(script.toUtf8());
    file.flush();
    QDBusConnection bus = compositorBus();
    // A name KWin has not seen: it refuses to load a script under a name it still knows.
    static int scripts = 0;
    const QString plugin = QStringLiteral("parloquin-test-%1").arg(++scripts);
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    load << file.fileName() << plugin;
    QDBusReply<int> id = bus.call(load);
    // A negative id means KWin refused the script.
    if (!id.isValid() || id.value() < 0) return false;
    // KWin 5.27 puts a loaded script at /<id>, Plasma 6 at /Scripting/Script<id>.
    bool ran = false;
    // Tries both object paths in turn and stops at the first that does not answer with an error.
    for (const QString& path : {QStringLiteral("/%1").arg(id.value()), QStringLiteral("/Scripting/Script%1").arg(id.value())}) {
        QDBusMessage run = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path,
                                                          QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        if (bus.call(run).type() != QDBusMessage::ErrorMessage) {
            ran = true;
            break;
        }
    }
    // The script is unloaded whether or not it ran, so it does not stay loaded in KWin.
    QDBusMessage unload = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"),
                                                         QStringLiteral("unloadScript"));
    unload << plugin;
    bus.call(unload);
    return ran;
}

// On mutter the session is started lazily on the first key; on sway and KWin openKeyboard returns
// the existing keyboard.
bool WaylandCompositor::sendKey(std::uint32_t evdevCode, bool pressed) {
    if (!isRunning()) return false;
    if (kind_ == Kind::mutter) return startMutterSession() && sendMutterKey(evdevCode, pressed);
    return openKeyboard() && keyboard_->sendKey(evdevCode, pressed);
}

// sendKey is called before "&& sent", so every key is still sent after a failure. For {A, B} the
// order is A down, B down, B up, A up.
bool WaylandCompositor::pressChord(const std::vector<std::uint32_t>& evdevCodes) {
    bool sent = true;
    for (std::uint32_t code : evdevCodes) sent = sendKey(code, true) && sent;
    for (auto it = evdevCodes.rbegin(); it != evdevCodes.rend(); ++it) sent = sendKey(*it, false) && sent;
    return sent;
}

// The connection name includes this object's address, so each compositor gets its own named
// connection to its own bus. Later calls with that name reuse the open connection until the
// destructor disconnects it.
QDBusConnection WaylandCompositor::compositorBus() const {
    return QDBusConnection::connectToBus(value(QStringLiteral("PARLOQUIN_COMPOSITOR_BUS")),
                                         QStringLiteral("parloquin-test-compositor-%1").arg(quintptr(this)));
}

// Creates a session, starts it, and only then records its path. Once the path is stored, later
// calls return true at once, even if the first key tap failed.
bool WaylandCompositor::startMutterSession() {
    if (!mutterSession_.isEmpty()) return true;
    QDBusConnection bus = compositorBus();
    QDBusReply<QDBusObjectPath> session = bus.call(QDBusMessage::createMethodCall(
        kMutterService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kMutterService,
        QStringLiteral("CreateSession")));
    if (!session.isValid()) return false;
    const QDBusMessage started = bus.call(
        QDBusMessage::createMethodCall(kMutterService, session.value().path(), kMutterSession, QStringLiteral("Start")));
    if (started.type() == QDBusMessage::ErrorMessage) return false;
    mutterSession_ = session.value().path();
    // Mutter makes the session's keyboard with its first key, and the seat's first keyboard at
    // that: a Shift tap makes it, and clients set up their keyboards for it before keys count.
    const bool made = sendMutterKey(42, true) && sendMutterKey(42, false);
    waitUntil([] { return false; }, kNewKeyboardSettle);
    return made;
}

// The key goes to the stored session path. Success means only that D-Bus returned no error.
bool WaylandCompositor::sendMutterKey(std::uint32_t evdevCode, bool pressed) {
    QDBusMessage key = QDBusMessage::createMethodCall(kMutterService, mutterSession_, kMutterSession,
                                                      QStringLiteral("NotifyKeyboardKeycode"));
    key << evdevCode << pressed;
    return compositorBus().call(key).type() != QDBusMessage::ErrorMessage;
}

// Waits through waitUntil instead of waitForFinished so the event loop keeps running, letting a
// clipboard owned by this process answer wl-paste. After 10 s the process is killed.
std::string WaylandCompositor::readClipboard(bool primary) {
    if (!isRunning()) return {};
    QProcess paste;
    paste.setProcessEnvironment(clientEnvironment());
    QStringList arguments{QStringLiteral("--no-newline")};
    if (primary) arguments << QStringLiteral("--primary");
    paste.start(QStringLiteral("wl-paste"), arguments);
    if (!waitUntil([&] { return paste.state() == QProcess::NotRunning; }, std::chrono::seconds(10))) {
        paste.kill();
        paste.waitForFinished(2000);
        return {};
    }
    // A non-zero exit also gives "", so an empty clipboard and a failed read look the same.
    if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0) return {};
    return paste.readAllStandardOutput().toStdString();
}

// The window's standard error is forwarded to the test's own. Standard output is parsed in
// readLines each time readyReadStandardOutput fires, which happens only while an event loop runs.
TestTextWindow::TestTextWindow(const QString& program, WaylandCompositor::WindowKind kind, const QString& title,
                               const QProcessEnvironment& environment)
    : kind_(kind), title_(title) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.start(program, {title});
}

// Asks the program to end, then kills it if it has not finished after 5 s.
TestTextWindow::~TestTextWindow() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Each line is split at its first space. "shown", "focus in" and "focus out" are matched as whole
// lines; "text" carries the percent-encoded field, so "text a%20b" gives "a b". Any other line is
// kept as a (word, rest) answer.
void TestTextWindow::readLines() {
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        if (line == "shown") shown_ = true;
        else if (line == "focus in") focused_ = true;
        else if (line == "focus out") focused_ = false;
        else if (word == "text") text_ = QByteArray::fromPercentEncoding(rest).toStdString();
        else answers_.emplace_back(word, rest);
    }
}

// focused_ changes only through readLines while waitUntil runs the event loop.
bool TestTextWindow::waitForFocus(std::chrono::milliseconds limit) {
    return waitUntil([this] { return focused_; }, limit);
}

bool TestTextWindow::waitForText(const std::string& text, std::chrono::milliseconds limit) {
    return waitUntil([&] { return text_ == text; }, limit);
}

// The answers are cleared before asking, so only a reply to this question can count. The first
// answer must repeat the question word; "none" or a different word gives "". The payload is
// percent-decoded.
std::string TestTextWindow::readClipboard(bool primary) {
    const QByteArray question = primary ? QByteArray("primary") : QByteArray("clipboard");
    answers_.clear();
    process_.write(question + "\n");
    if (!waitUntil([&] { return !answers_.empty(); }, std::chrono::seconds(10))) return {};
    const auto answer = answers_.front();
    if (answer.first != question || answer.second == "none") return {};
    return QByteArray::fromPercentEncoding(answer.second).toStdString();
}

}  // namespace parloquin_test
