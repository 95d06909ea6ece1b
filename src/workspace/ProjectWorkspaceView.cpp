/*
 * Builds the page for one open project. At the top is the video region, with a placeholder and a
 * fading controls bar over the video surface. Below it are a draggable divider and the transcript
 * panel, and an alert card can cover everything. The view owns the player model made by the hooks
 * and redraws the video region from that model's signals. Geometry is placed by hand in relayout
 * from the divider position, and the height clamp is applied on a later event-loop turn. An
 * application-wide event filter follows the pointer to fade the controls, turns the space bar into
 * play and pause, and notes which control the keyboard reached. The first show loads the project
 * and sets the initial divider. Hides and navigation changes tell the model whether the view is
 * active, always one turn later.
 */
#include "workspace/ProjectWorkspaceView.h"

#include "app/AppNavigationState.h"
#include "app/FadingShadowEffect.h"
#include "platform/Log.h"
#include "playback/MediaBackend.h"
#include "playback/MpvMediaBackend.h"
#include "playback/ResizableDividerView.h"
#include "playback/VideoControlsView.h"
#include "playback/VideoPlayerViewModel.h"
#include "playback/VideoSurfaceView.h"
#include "playback/VolumeSlider.h"
#include "workspace/KeyEventHandler.h"
#include "workspace/TranscriptPanelView.h"
#include "workspace/WorkspaceLayout.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QWindow>

#include <algorithm>

namespace zelvora {

namespace {

// The backdrop of the alert card: black at 0.7 over the whole workspace.
class AlertBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 179));
    }
};

// Only the last path component, e.g. "/videos/clip.mov" gives "clip.mov".
QString displayPath(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

ProjectWorkspaceView::ProjectWorkspaceView(const QString& projectFolderName, WorkspaceHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_projectName(projectFolderName)
    , m_hooks(std::move(hooks))
{
    // Without the hook, a model with default dependencies is used.
    m_model = m_hooks.makeVideoModel ? m_hooks.makeVideoModel() : std::make_unique<VideoPlayerViewModel>();
    setAutoFillBackground(true);
    QPalette palette; // only the roles set here: the rest follow the window
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    buildVideoArea();
    m_divider = new ResizableDividerView(this);
    // The panel takes the model and its current track, so it must be created after the model.
    m_panel = new TranscriptPanelView(m_model.get(), m_model->selectedAudioTrack(), m_hooks, this);
    // The key handler is the focus target that keeps the space bar for the player; relayout
    // centres it.
    m_keyHandler = new KeyEventHandler(this);
    m_keyHandler->setOnSpacebar([this] { togglePlayPause(); });
    buildAlertCard();

    connect(m_divider, &ResizableDividerView::positionChanged, this, &ProjectWorkspaceView::setDividerPosition);
    connect(m_controls, &VideoControlsView::playPauseClicked, this, &ProjectWorkspaceView::togglePlayPause);
    connect(m_controls, &VideoControlsView::skipBackwardClicked, this, &ProjectWorkspaceView::skipBackward);
    connect(m_controls, &VideoControlsView::skipForwardClicked, this, &ProjectWorkspaceView::skipForward);
    connect(m_controls, &VideoControlsView::audioTrackButtonClicked, this, &ProjectWorkspaceView::handleAudioTrackButtonClick);
    connect(m_controls, &VideoControlsView::showVolumeSliderRequested, this, &ProjectWorkspaceView::setShowVolumeSlider);
    connect(m_controls, &VideoControlsView::volumeEdited, this, &ProjectWorkspaceView::setVolume);
    connect(m_controls->fullScreenButton(), &QToolButton::clicked, this, &ProjectWorkspaceView::toggleFullScreen);
    auto* model = m_model.get();
    connect(model, &VideoPlayerViewModel::isPlayingChanged, this, [this] { m_controls->setPlaying(m_model->isPlaying()); });
    connect(model, &VideoPlayerViewModel::currentTimeChanged, this, [this] { m_controls->setTimes(m_model->currentTime(), m_model->duration()); });
    connect(model, &VideoPlayerViewModel::durationChanged, this, [this] { m_controls->setTimes(m_model->currentTime(), m_model->duration()); });
    connect(model, &VideoPlayerViewModel::loadStateChanged, this, &ProjectWorkspaceView::refreshVideoRegion);
    connect(model, &VideoPlayerViewModel::changed, this, &ProjectWorkspaceView::refreshVideoRegion);

    // The pointer and clicks over the video are followed wherever they are delivered.
    qApp->installEventFilter(this);
    m_controls->setVolume(m_volume);
    // Shows the placeholder and the times before any project has loaded.
    refreshVideoRegion();
}

ProjectWorkspaceView::~ProjectWorkspaceView()
{
    qApp->removeEventFilter(this);
    // The panel watches the model: it goes before the model does.
    delete m_panel;
    m_panel = nullptr;
}

void ProjectWorkspaceView::buildVideoArea()
{
    QPalette black; // only the background: the rest follows the window
    black.setColor(QPalette::Window, Qt::black);
    m_videoRow = new QWidget(this);
    m_videoRegion = new QWidget(m_videoRow);
    m_videoRegion->setAutoFillBackground(true);
    m_videoRegion->setPalette(black);
    m_video = new VideoSurfaceView(m_videoRegion); // the largest frame of the video's aspect, centred

    m_placeholder = new QWidget(m_videoRegion);
    m_placeholder->setObjectName(QStringLiteral("videoPlaceholder"));
    m_placeholder->setAttribute(Qt::WA_StyledBackground, true);
    m_placeholder->setStyleSheet(QStringLiteral("QWidget#videoPlaceholder { background: rgba(0,0,0,153); }"));
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setSpacing(16);
    auto* film = new QLabel(QStringLiteral("🎞"), m_placeholder);
    film->setAlignment(Qt::AlignCenter);
    film->setStyleSheet(QStringLiteral("color: gray; font-size: 60px; background: transparent;"));
    m_placeholderText = new QLabel(m_placeholder);
    m_placeholderText->setTextFormat(Qt::PlainText);
    m_placeholderText->setAlignment(Qt::AlignCenter);
    m_placeholderText->setWordWrap(true);
    m_selectVideo = new QPushButton(QStringLiteral("Select Video File"), m_placeholder);
    m_selectVideo->setDefault(true);
    m_selectVideo->setToolTip(QStringLiteral("Choose a movie file to play in this workspace"));
    m_selectVideo->setStyleSheet(QStringLiteral("QPushButton { background: rgb(0,100,210); color: white; border-radius: 6px; padding: 6px 14px; }"
                                                "QPushButton:hover { background: rgb(30,142,255); }"));
    connect(m_selectVideo, &QPushButton::clicked, this, &ProjectWorkspaceView::selectVideoFile);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(film);
    placeholderLayout->addWidget(m_placeholderText);
    placeholderLayout->addWidget(m_selectVideo, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(1);

    m_controls = new VideoControlsView(m_videoRegion);
    // The bar starts fully transparent and hidden; setHoveringVideo shows it and fades it in.
    auto* fade = new QGraphicsOpacityEffect(m_controls);
    fade->setOpacity(0.0);
    m_controls->setGraphicsEffect(fade);
    m_controls->setVisible(false);
    m_controlsFade = new QPropertyAnimation(fade, "opacity", this);
    m_controlsFade->setDuration(controlsFadeMs);
    m_controlsFade->setEasingCurve(QEasingCurve::InOutQuad);
    // A finished fade hides the bar only if the pointer has left the video, so a finished fade-in
    // leaves it shown.
    connect(m_controlsFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_isHoveringVideo)
            m_controls->setVisible(false);
    });

    // Stacking, bottom to top: the video surface, the placeholder, the controls bar, then the
    // volume slider.
    m_placeholder->raise();
    m_controls->raise();
    m_controls->volumeSlider()->raise();
}

void ProjectWorkspaceView::buildAlertCard()
{
    // The host holds the card alone, over the whole workspace.
    m_alertHost = new QWidget(this);
    // Stays hidden until showAlertCard; relayout keeps it sized to the whole workspace.
    m_alertHost->setVisible(false);
    m_alertLayer = new AlertBackdrop(m_alertHost);
    m_alertLayer->setObjectName(QStringLiteral("alertCard"));
    auto* outer = new QVBoxLayout(m_alertLayer);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->addStretch(1);
    auto* card = new QWidget(m_alertLayer);
    card->setObjectName(QStringLiteral("alertCardBox"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QWidget#alertCardBox { background: rgba(64,64,64,204); border-radius: 8px; }"));
    card->setMaximumWidth(520);
    card->setGraphicsEffect(new FadingShadowEffect(10.0, FadingShadowEffect::defaultColor(), {}, card));
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(30, 30, 30, 30);
    m_alertTitleLabel = new QLabel(card);
    m_alertTitleLabel->setTextFormat(Qt::PlainText);
    m_alertTitleLabel->setAlignment(Qt::AlignCenter);
    m_alertTitleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 22px; padding-bottom: 8px;"));
    m_alertMessageLabel = new QLabel(card);
    m_alertMessageLabel->setTextFormat(Qt::PlainText);
    m_alertMessageLabel->setAlignment(Qt::AlignCenter);
    m_alertMessageLabel->setWordWrap(true);
    m_alertMessageLabel->setStyleSheet(QStringLiteral("color: white; padding-bottom: 16px;"));
    auto* ok = new QPushButton(QStringLiteral("OK"), card);
    ok->setDefault(true);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: rgb(0,100,210); color: white; border-radius: 6px; padding: 6px 18px; }"));
    connect(ok, &QPushButton::clicked, this, &ProjectWorkspaceView::dismissAlert);
    box->addWidget(m_alertTitleLabel);
    box->addWidget(m_alertMessageLabel);
    box->addWidget(ok, 0, Qt::AlignHCenter);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void ProjectWorkspaceView::refreshVideoRegion()
{
    // Only the mpv backend can drive the video surface; any other backend leaves the surface as it
    // was.
    if (auto* backend = dynamic_cast<MpvMediaBackend*>(m_model->player()))
        m_video->setBackend(backend);
    // Applied on every refresh, so a backend created by a new load picks up the current volume.
    applyVolumeToPlayer();
    const bool loaded = m_model->isVideoLoaded();
    // The placeholder shows only while no video is loaded. A load error replaces its text in red
    // and hides the select button.
    m_placeholder->setVisible(!loaded);
    if (const auto error = m_model->loadError()) {
        m_placeholderText->setText(*error);
        m_placeholderText->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
        m_selectVideo->setVisible(false);
    } else {
        m_placeholderText->setText(QStringLiteral("No video loaded"));
        m_placeholderText->setStyleSheet(QStringLiteral("color: gray; font-size: 20px; background: transparent;"));
        m_selectVideo->setVisible(true);
    }
    m_controls->setTimes(m_model->currentTime(), m_model->duration());
}

void ProjectWorkspaceView::setDividerPosition(double position)
{
    // Only the lower bound is applied here; the upper bound comes from the deferred clamp in
    // relayout.
    m_dividerPosition = std::max(WorkspaceLayout::minimumDividerPosition, position);
    // Setting the divider only when it differs keeps its positionChanged signal from echoing back
    // into this method.
    if (m_divider->position() != m_dividerPosition)
        m_divider->setPosition(m_dividerPosition);
    relayout();
}

void ProjectWorkspaceView::relayout()
{
    const int w = width();
    const int h = height();
    // The video takes exactly the divider position in height, e.g. 300.4 gives a 300-pixel video,
    // the divider at y 300 and the panel starting at 300 + dividerHeight.
    const int video = qRound(m_dividerPosition);
    const int dividerHeight = qRound(WorkspaceLayout::dividerHeight);
    m_videoRow->setGeometry(0, 0, w, video);
    m_videoRegion->setGeometry(0, 0, w, video);
    m_video->setGeometry(0, 0, w, video);
    m_placeholder->setGeometry(0, 0, w, video);
    const int bar = m_controls->sizeHint().height();
    // The bar sits at the bottom of the video; when the video is shorter than the bar, it is
    // pinned at y 0.
    m_controls->setGeometry(0, std::max(0, video - bar), w, bar);
    m_divider->setGeometry(0, video, w, dividerHeight);
    m_panel->setGeometry(0, video + dividerHeight, w, qRound(WorkspaceLayout::panelHeight(h, m_dividerPosition)));
    m_keyHandler->move(w / 2 - m_keyHandler->width() / 2, h / 2 - m_keyHandler->height() / 2);
    m_alertHost->setGeometry(rect());
    m_alertLayer->setGeometry(m_alertHost->rect());
    // The clamp is written on a later turn, never while this layout runs.
    const double stack = m_dividerPosition + WorkspaceLayout::dividerHeight + WorkspaceLayout::panelHeight(h, m_dividerPosition);
    QPointer<ProjectWorkspaceView> self(this);
    const double measured = std::min<double>(stack, h + WorkspaceLayout::dividerHeight - WorkspaceLayout::reservedHeight);
    // If constrainedDividerPosition returns a position, setting it relayouts and schedules another
    // check; the checks stop once it returns none. The guarded pointer skips the check if the view
    // was destroyed meanwhile.
    QTimer::singleShot(0, this, [self, measured] {
        if (!self)
            return;
        if (const auto clamped = WorkspaceLayout::constrainedDividerPosition(measured, self->m_dividerPosition))
            self->setDividerPosition(*clamped);
    });
}

void ProjectWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool ProjectWorkspaceView::isOurWindow(QObject* receiver) const
{
    QWidget* top = window();
    // A widget belongs to us when it shares our top-level window.
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == top;
    auto* windowHandle = qobject_cast<QWindow*>(receiver);
    // Without a native window on either side there is nothing to compare.
    if (!windowHandle || !top->windowHandle())
        return false;
    // Our window, or a window inside it.
    for (QWindow* w = windowHandle; w; w = w->parent())
        if (w == top->windowHandle())
            return true;
    return false;
}

void ProjectWorkspaceView::followPointer(const QPoint& globalPosition)
{
    // Hovering needs the view and the video region visible, no alert showing, and the pointer
    // inside the region.
    const bool over = isVisible() && m_videoRegion->isVisible() && !m_showingAlert
                      && m_videoRegion->rect().contains(m_videoRegion->mapFromGlobal(globalPosition));
    setHoveringVideo(over);
}

bool ProjectWorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        noteFocus(watched, static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::KeyPress:
        // Only the press sent to the focus widget is handled, so a press that propagates to
        // parents toggles once. Returning true consumes it; every other event passes on.
        if (watched == QApplication::focusWidget() && spaceTogglesFrom(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) {
            logLine(QStringLiteral("🎮 Spacebar pressed - toggling playback"));
            togglePlayPause();
            return true;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::Enter: {
        // Seen at the window level (a move reaches a window whatever its widgets track).
        if (!qobject_cast<QWindow*>(watched) && event->type() == QEvent::MouseMove)
            break;
        if (!isOurWindow(watched))
            break;
        const QPointF global = event->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(event)->globalPosition()
                                                                   : static_cast<QEnterEvent*>(event)->globalPosition();
        followPointer(global.toPoint());
        break;
    }
    case QEvent::Leave:
        // A leave is judged by where the cursor is now, so moving from a child widget onto the
        // video still counts as hovering.
        if (isOurWindow(watched))
            followPointer(QCursor::pos());
        break;
    case QEvent::MouseButtonPress:
        // A click leaves the space bar with the player, also on the control the keyboard reached.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && isAncestorOf(widget))
            m_keyboardFocused = nullptr;
        // A click on the video gives the space bar back to the player.
        if (qobject_cast<QWindow*>(watched) && isOurWindow(watched) && isVisible()) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Focus goes to the key handler unless a control in the bar already holds it, so a
            // click on the bar's own buttons keeps their focus.
            if (m_videoRegion->rect().contains(m_videoRegion->mapFromGlobal(global))) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus || !m_controls->isAncestorOf(focus))
                    m_keyHandler->setFocus(Qt::MouseFocusReason);
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectWorkspaceView::noteFocus(QObject* watched, Qt::FocusReason reason)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only widgets inside the workspace are tracked.
    if (!widget || !isAncestorOf(widget))
        return;
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        // Reached from the keyboard: a space on this widget presses it instead of toggling
        // playback.
        m_keyboardFocused = widget;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // the focus comes back to where it was, as it was reached
    default:
        m_keyboardFocused = nullptr; // a click, or the program
        break;
    }
}

bool ProjectWorkspaceView::spaceTogglesFrom(QWidget* focus, const QKeyEvent* key) const
{
    // Ignoring only the keypad flag, Shift+Space and Ctrl+Space never toggle.
    if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The key handler takes its own presses; the workspace answers for the rest of its controls.
    if (!focus || focus == m_keyHandler || !isAncestorOf(focus))
        return false;
    // A control that takes text types the space; one reached from the keyboard presses it. A
    // control that took the focus from a click leaves the space bar with the player.
    if (focus->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    // For example, after tabbing to a button a space presses that button, but after clicking the
    // same button a space toggles playback.
    return focus != m_keyboardFocused;
}

void ProjectWorkspaceView::setHoveringVideo(bool hovering)
{
    // Repeated moves over the video do not restart the fade.
    if (hovering == m_isHoveringVideo)
        return;
    m_isHoveringVideo = hovering;
    // The bar fades in and out; once faded out it is hidden, so nothing covers the video.
    m_controlsFade->stop();
    if (hovering) {
        m_controls->setVisible(true);
        m_controls->raise();
    }
    // The fade starts from the current opacity, so reversing mid-fade is smooth: leaving at 0.4
    // fades from 0.4 to 0.
    m_controlsFade->setStartValue(static_cast<QGraphicsOpacityEffect*>(m_controls->graphicsEffect())->opacity());
    m_controlsFade->setEndValue(hovering ? 1.0 : 0.0);
    m_controlsFade->start();
    // The slider shows only when it was asked for and the pointer is over the video.
    m_controls->setShowVolumeSlider(m_showVolumeSlider && hovering);
    emit hoveringVideoChanged(hovering);
}

void ProjectWorkspaceView::setVolume(double volume)
{
    // NaN or infinity becomes 1.0; finite values clamp to [0, 1], e.g. 1.5 gives 1.0 and -0.2
    // gives 0.0.
    m_volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    m_controls->setVolume(m_volume);
    applyVolumeToPlayer();
}

void ProjectWorkspaceView::applyVolumeToPlayer()
{
    // With no backend, the value is kept and applied at the next refresh.
    if (MediaBackend* player = m_model->player())
        player->setVolume(m_volume);
}

void ProjectWorkspaceView::setShowVolumeSlider(bool show)
{
    m_showVolumeSlider = show;
    m_controls->setShowVolumeSlider(show && m_isHoveringVideo);
}

void ProjectWorkspaceView::toggleFullScreen()
{
    QWidget* top = window();
    if (top->isFullScreen())
        top->showNormal();
    else
        top->showFullScreen();
}

void ProjectWorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads the project; later shows after a hide reload nothing.
    if (m_appeared)
        return;
    m_appeared = true;
    loadProjectOnAppear();
    m_isViewActive = true;
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerView: View appeared"));
    QPointer<ProjectWorkspaceView> self(this);
    // Deferred one turn so the window has its size; the initial divider comes from the window
    // height, or from the layout's fallback when there is no native window.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The height of the window the workspace is in; none while it has no window on screen.
        QWidget* top = self->window();
        const std::optional<double> height = top && top->windowHandle() ? std::optional<double>(top->height()) : std::nullopt;
        const double position = WorkspaceLayout::initialDividerPosition(height);
        if (height)
            logLine(QStringLiteral("Set divider position to %1 based on window height %2").arg(position).arg(*height));
        else
            logLine(QStringLiteral("Fallback: Set divider position to 300"));
        self->setDividerPosition(position);
    });
}

void ProjectWorkspaceView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The window system hides the window when it is minimised: the user has not left the project.
    if (!m_appeared || event->spontaneous())
        return;
    m_isViewActive = false;
    if (m_model->isPlaying())
        m_model->pause();
    QPointer<VideoPlayerViewModel> model(m_model.get());
    // The model hears of the change on a later turn, and only if it still exists.
    QTimer::singleShot(0, this, [model] {
        if (model)
            model->handleNavigationStateChange(false);
    });
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerView: View disappeared"));
}

void ProjectWorkspaceView::handleNavigationChange(const AppNavigationState& state)
{
    // Active only while navigation is on the video player; the log line is written only when the
    // state changes.
    const bool active = state.kind() == AppNavigationState::Kind::videoPlayer;
    if (active == m_isViewActive)
        return;
    setViewActive(active);
    logLine(QStringLiteral("📱 [NAVIGATION] Navigation changed to ") + navigationStateDescription(state) + QStringLiteral(", isActive: ")
            + (active ? QStringLiteral("true") : QStringLiteral("false")));
}

void ProjectWorkspaceView::setViewActive(bool active)
{
    if (active == m_isViewActive)
        return;
    m_isViewActive = active;
    QPointer<VideoPlayerViewModel> model(m_model.get());
    // Deferred like the hide, with the model guarded in case the view deletes it first.
    QTimer::singleShot(0, this, [model, active] {
        if (model)
            model->handleNavigationStateChange(active);
    });
}

void ProjectWorkspaceView::loadProjectOnAppear()
{
    // Without the hook, the project counts as not found.
    const auto project = m_hooks.findProject ? m_hooks.findProject(m_projectName) : std::nullopt;
    // No alert: the projects page is where the user picks again.
    auto goBack = [this] {
        logLine(QStringLiteral("DEBUG: ❌ [VideoPlayerView] Video file not found, returning to projects"));
        QPointer<ProjectWorkspaceView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            // A copy: the return may delete this view.
            const auto back = self->m_hooks.backToProjects;
            if (back)
                back();
        });
    };
    if (!project) {
        goBack();
        return;
    }
    logLine(QStringLiteral("VideoPlayerView appeared with project: ") + project->name);
    logLine(QStringLiteral("Loading project: %1 from path: %2").arg(project->name, project->videoPath));
    // A record whose video file is missing also returns to the projects page.
    if (!QFileInfo(project->videoPath).isFile()) {
        goBack();
        return;
    }
    // Transcription state is reset before the app state switches project and before the model
    // loads, so nothing from the previous project carries over.
    if (m_hooks.broadcastReset)
        m_hooks.broadcastReset();
    logLine(QStringLiteral("🔄 [PROJECT SWITCH] Reset all transcription view models when loading project: ") + project->name);
    if (m_hooks.postResetAllTranscriptionStates)
        m_hooks.postResetAllTranscriptionStates();
    // Services know a project by its folder name, never by the per-load id.
    if (m_hooks.switchToProject)
        m_hooks.switchToProject(project->name);
    logLine(QStringLiteral("🔄 [PROJECT SWITCH] Updated app state with current project ID: ") + project->name);
    m_model->loadProject(*project);
    refreshVideoRegion();
    emit projectOpened(project->name);
}

void ProjectWorkspaceView::selectVideoFile()
{
    if (!m_hooks.chooseVideoFile)
        return;
    // The dialog is parented to this view's window.
    handleVideoSelection(m_hooks.chooseVideoFile(window()));
}

void ProjectWorkspaceView::handleVideoSelection(const VideoSelection& selection)
{
    // An error takes precedence: it shows the alert card and loads nothing.
    if (selection.error) {
        logLine(QStringLiteral("Error selecting video: ") + *selection.error);
        showAlertCard(QStringLiteral("Video Selection Error"), *selection.error);
        return;
    }
    // An empty selection means the dialog was cancelled.
    if (selection.paths.isEmpty())
        return;
    // The chosen file plays here; the project's recorded video is left as it is.
    const QString path = selection.paths.first();
    logLine(QStringLiteral("DEBUG: 🎬 [VideoPlayerView] Playing the chosen file ") + displayPath(path));
    m_model->loadVideo(path);
    refreshVideoRegion();
}

void ProjectWorkspaceView::showAlertCard(const QString& title, const QString& message)
{
    m_alertTitle = title;
    m_alertMessage = message;
    m_showingAlert = true;
    m_alertTitleLabel->setText(title);
    m_alertMessageLabel->setText(message);
    // The controls fade out under the card.
    setHoveringVideo(false);
    // Sized here as well, since relayout may not have run since the last resize.
    m_alertHost->setGeometry(rect());
    m_alertLayer->setGeometry(m_alertHost->rect());
    m_alertHost->setVisible(true);
    m_alertHost->raise();
    // The system alert shows with the card; closing either removes both.
    if (!m_hooks.showAlert)
        return;
    QPointer<ProjectWorkspaceView> self(this);
    const auto showAlert = m_hooks.showAlert;
    // The system alert opens one turn later and blocks until closed; the view may be gone when it
    // returns, hence the second check. If OK was clicked before the turn came, no system alert
    // opens.
    QTimer::singleShot(0, this, [self, showAlert, title, message] {
        if (!self || !self->m_showingAlert)
            return;
        showAlert(title, message);
        if (self)
            self->dismissAlert();
    });
}

void ProjectWorkspaceView::dismissAlert()
{
    m_showingAlert = false;
    m_alertHost->setVisible(false);
}

void ProjectWorkspaceView::togglePlayPause()
{
    if (m_model->isPlaying())
        m_model->pause();
    else
        m_model->play();
}

void ProjectWorkspaceView::skipBackward()
{
    if (MediaBackend* player = m_model->player())
        m_model->seek(WorkspaceLayout::skipBackwardTarget(player->currentTime()));
}

void ProjectWorkspaceView::skipForward()
{
    if (MediaBackend* player = m_model->player())
        m_model->seek(WorkspaceLayout::skipForwardTarget(player->currentTime(), m_model->duration()));
}

void ProjectWorkspaceView::handleAudioTrackButtonClick()
{
    const QStringList names = m_model->audioTrackNames();
    // With no tracks there is an information alert and no menu.
    if (names.isEmpty()) {
        if (m_hooks.showInformation)
            m_hooks.showInformation(QStringLiteral("No Audio Tracks"), QStringLiteral("No audio tracks were detected in this video file."));
        return;
    }
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    fillAudioTrackMenu(&menu);
    // While open, the rows follow the track names and the check mark the selected track.
    QPointer<QMenu> open(&menu);
    auto refill = [this, open] {
        if (open)
            fillAudioTrackMenu(open);
    };
    const auto namesWatch = connect(m_model.get(), &VideoPlayerViewModel::audioTracksChanged, &menu, refill);
    const auto selectionWatch = connect(m_model.get(), &VideoPlayerViewModel::selectedAudioTrackChanged, &menu, refill);
    // The menu opens where the volume slider stands: the slider goes, as a second pop-up would.
    setShowVolumeSlider(false);
    m_controls->setShowVolumeSlider(false, false); // at once: no fade under the menu
    m_controls->setShowAudioTrackMenu(true);
    // exec blocks until the menu closes; it opens just below the tracks button.
    menu.exec(m_controls->tracksButton()->mapToGlobal(QPoint(0, m_controls->tracksButton()->height())));
    disconnect(namesWatch);
    disconnect(selectionWatch);
    m_controls->setShowAudioTrackMenu(false);
}

void ProjectWorkspaceView::fillAudioTrackMenu(QMenu* menu)
{
    // Clearing first keeps a refill from adding its rows a second time.
    menu->clear();
    // The menu takes its window's palette when polished; its own lines are drawn in the colour of
    // its rows, which a style sheet around the workspace would otherwise replace.
    menu->ensurePolished();
    // The colour is read after polishing, so it matches the menu's own rows.
    const QString textColour = menu->palette().color(QPalette::Text).name();
    auto addText = [menu, textColour](const QString& text, bool heading) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(16, 12, 16, 12);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(textColour));
        if (heading) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(label);
        menu->addAction(action);
    };
    addText(tr("Audio Tracks"), true);
    menu->addSeparator();
    const QStringList names = m_model->audioTrackNames();
    if (names.isEmpty()) {
        addText(tr("No audio tracks available"), false);
        return;
    }
    // Names beyond maxListedAudioTracks get no row.
    const int listed = std::min(static_cast<int>(names.size()), maxListedAudioTracks);
    for (int i = 0; i < listed; ++i) {
        QAction* action = menu->addAction(names[i]);
        action->setCheckable(true);
        // The check mark follows the selected index.
        action->setChecked(i == m_model->selectedAudioTrack());
        // The index is stored before selectAudioTrack runs, so the selection applies the new
        // track.
        connect(action, &QAction::triggered, this, [this, i] {
            m_model->setSelectedAudioTrack(i);
            m_model->selectAudioTrack();
        });
    }
}

} // namespace zelvora
