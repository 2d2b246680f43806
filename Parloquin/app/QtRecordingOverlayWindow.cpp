/*
 * Builds a frameless top-level panel that ignores the mouse and holds a RecordingOverlayView
 * drawing the level read from the level source, places it near the top of the primary screen,
 * fades it in on show and fades it out on hide. Once hide starts, the fade owns the panel and
 * frees it when it ends, so the destructor leaves a hiding panel alone. Any panel still fading
 * when the application ends is freed by a post routine. After hide, show does nothing.
 */
#include "Parloquin/app/QtRecordingOverlayWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

#include "Parloquin/app/DesktopWindowFlags.h"
#include "Parloquin/services/AudioDeviceManager.h"

namespace parloquin {
namespace {

constexpr int kFadeDuration = 300;  // ms

// Panels fading out after their overlay is gone. A top-level widget has no parent to free it: one
// whose fade has not ended when the application does is freed with the application.
QList<QPointer<QWidget>>& fadingPanels() {
    // Made on first use and never freed. At exit the post routine empties the list first, so a
    // panel deleting itself cannot change it mid-loop; a QPointer to a panel already gone gives
    // null, and deleting null does nothing.
    static auto* panels = [] {
        auto* list = new QList<QPointer<QWidget>>;
        qAddPostRoutine([] {
            for (const QPointer<QWidget>& panel : std::exchange(fadingPanels(), {})) delete panel.data();
        });
        return list;
    }();
    return *panels;
}

}  // namespace

QtRecordingOverlayWindow::QtRecordingOverlayWindow(RecordingOverlayView::LevelSource level) {
    auto* panel = new QWidget(nullptr, DesktopWindowFlags::overlay());
    panel->setObjectName(QStringLiteral("RecordingOverlayWindow"));
    panel->setWindowTitle(QStringLiteral("Parloquin Aufnahme"));
    DesktopWindowFlags::prepareFloatingPanel(panel);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* view = new RecordingOverlayView(std::move(level), panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // Without a primary screen the panel stays at the origin, at its fixed size.
    QRect place(0, 0, width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) place = frame(screen->availableGeometry());
    panel->setGeometry(place);
    panel->setFixedSize(width, height);
    DesktopWindowFlags::shapeToContent(panel, view->capsuleShape(place.size()));

    panel_ = panel;
    view_ = view;
}

QtRecordingOverlayWindow::~QtRecordingOverlayWindow() {
    // A panel that fades out frees itself at the end of the fade.
    if (panel_ && !hiding_) delete panel_.data();
}

RecordingOverlayFactory QtRecordingOverlayWindow::factory() {
    return [](AudioDeviceManager& manager) -> std::unique_ptr<RecordingOverlayWindow> {
        // The manager belongs to the service, which outlives the overlay's reads of the level.
        return std::make_unique<QtRecordingOverlayWindow>([&manager] { return manager.currentAudioLevel(); });
    };
}

QRect QtRecordingOverlayWindow::frame(const QRect& availableGeometry) {
    // Centred horizontally in the available area, 10 pixels below its top.
    const int x = availableGeometry.x() + availableGeometry.width() / 2 - width / 2;
    const int y = availableGeometry.y() + 10;
    return QRect(x, y, width, height);
}

void QtRecordingOverlayWindow::show() {
    if (!panel_ || hiding_) return;
    // Starts fully transparent so the panel never shows at full opacity before the fade begins.
    panel_->setWindowOpacity(0.0);
    panel_->show();
    panel_->raise();
    auto* fade = new QPropertyAnimation(panel_, "windowOpacity", panel_);
    fade->setDuration(kFadeDuration);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    fade_ = fade;
}

void QtRecordingOverlayWindow::hide() {
    if (!panel_ || hiding_) return;
    hiding_ = true;
    // A fade-in still running would keep raising the opacity; the fade-out starts from whatever
    // opacity it reached.
    if (fade_) fade_->stop();
    if (view_) view_->stopUpdating();
    QWidget* panel = panel_;
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", panel);
    fade->setDuration(kFadeDuration);
    fade->setStartValue(panel->windowOpacity());
    fade->setEndValue(0.0);
    // With the panel as context, the connection ends if the panel is destroyed first, for example
    // by the exit routine.
    QObject::connect(fade, &QPropertyAnimation::finished, panel, [panel] {
        fadingPanels().removeAll(panel);
        panel->hide();
        panel->close();
        panel->deleteLater();
    });
    fadingPanels().append(panel);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace parloquin
