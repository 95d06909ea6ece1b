#include "workspace/ProjectWorkspaceView.h"

#include "platform/Log.h"
#include "playback/QtMediaBackend.h"
#include "playback/ResizableDividerView.h"
#include "playback/VideoControlsView.h"
#include "playback/VideoPlayerViewModel.h"
#include "workspace/TranscriptPanelView.h"
#include "workspace/WorkspaceLayout.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>
#include <QVideoWidget>

namespace zelvora {

ProjectWorkspaceView::ProjectWorkspaceView(const QString& projectFolderName, WorkspaceHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_projectName(projectFolderName)
    , m_hooks(std::move(hooks))
{
    m_model = m_hooks.makeVideoModel ? m_hooks.makeVideoModel() : std::make_unique<VideoPlayerViewModel>();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    m_videoRegion = new QWidget(this);
    m_videoRegion->setAutoFillBackground(true);
    m_videoRegion->setPalette(palette);
    m_videoRegion->setMouseTracking(true);
    m_videoRegion->installEventFilter(this);
    m_video = new QVideoWidget(m_videoRegion);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio); // the largest frame of the video's aspect, centred
    m_video->installEventFilter(this);
    m_placeholder = new QWidget(m_videoRegion);
    m_placeholder->setStyleSheet(QStringLiteral("background: rgba(0,0,0,153);"));
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    auto* film = new QLabel(QStringLiteral("🎞"), m_placeholder);
    film->setAlignment(Qt::AlignCenter);
    film->setStyleSheet(QStringLiteral("color: gray; font-size: 60px; background: transparent;"));
    m_placeholderText = new QLabel(m_placeholder);
    m_placeholderText->setTextFormat(Qt::PlainText);
    m_placeholderText->setAlignment(Qt::AlignCenter);
    m_placeholderText->setWordWrap(true);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(film);
    placeholderLayout->addWidget(m_placeholderText);
    placeholderLayout->addStretch(1);
    m_controls = new VideoControlsView(m_videoRegion);
    m_controls->setVisible(false);
    m_divider = new ResizableDividerView(this);
    m_panel = new TranscriptPanelView(m_model.get(), m_model->selectedAudioTrack(), m_hooks, this);

    if (auto* backend = dynamic_cast<QtMediaBackend*>(m_model->player()))
        backend->setVideoOutput(m_video);

    connect(m_divider, &ResizableDividerView::positionChanged, this, &ProjectWorkspaceView::setDividerPosition);
    connect(m_controls, &VideoControlsView::playPauseClicked, this, &ProjectWorkspaceView::togglePlayPause);
    connect(m_controls, &VideoControlsView::skipBackwardClicked, this, &ProjectWorkspaceView::skipBackward);
    connect(m_controls, &VideoControlsView::skipForwardClicked, this, &ProjectWorkspaceView::skipForward);
    connect(m_controls, &VideoControlsView::audioTrackButtonClicked, this, &ProjectWorkspaceView::handleAudioTrackButtonClick);
    auto* model = m_model.get();
    connect(model, &VideoPlayerViewModel::isPlayingChanged, this, [this] { m_controls->setPlaying(m_model->isPlaying()); });
    connect(model, &VideoPlayerViewModel::currentTimeChanged, this, [this] { m_controls->setTimes(m_model->currentTime(), m_model->duration()); });
    connect(model, &VideoPlayerViewModel::durationChanged, this, [this] { m_controls->setTimes(m_model->currentTime(), m_model->duration()); });
    connect(model, &VideoPlayerViewModel::loadStateChanged, this, &ProjectWorkspaceView::refreshVideoRegion);
    connect(model, &VideoPlayerViewModel::changed, this, &ProjectWorkspaceView::refreshVideoRegion);

    // The space bar toggles playback; a focused text field keeps its spaces.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        logLine(QStringLiteral("🎮 Spacebar pressed - toggling playback"));
        togglePlayPause();
    });
    refreshVideoRegion();
}

ProjectWorkspaceView::~ProjectWorkspaceView()
{
    // The panel watches the model: it goes before the model does.
    delete m_panel;
    m_panel = nullptr;
}

void ProjectWorkspaceView::refreshVideoRegion()
{
    if (auto* backend = dynamic_cast<QtMediaBackend*>(m_model->player()); backend && !m_video->property("bound").toBool()) {
        backend->setVideoOutput(m_video);
        m_video->setProperty("bound", true);
    }
    const bool loaded = m_model->isVideoLoaded();
    m_placeholder->setVisible(!loaded);
    if (const auto error = m_model->loadError()) {
        m_placeholderText->setText(*error);
        m_placeholderText->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    } else {
        m_placeholderText->setText(m_model->isLoading() ? QStringLiteral("Loading video...") : QStringLiteral("No video loaded"));
        m_placeholderText->setStyleSheet(QStringLiteral("color: gray; font-size: 20px; background: transparent;"));
    }
    m_controls->setTimes(m_model->currentTime(), m_model->duration());
}

void ProjectWorkspaceView::setDividerPosition(double position)
{
    m_dividerPosition = std::max(WorkspaceLayout::minimumDividerPosition, position);
    if (m_divider->position() != m_dividerPosition)
        m_divider->setPosition(m_dividerPosition);
    relayout();
}

void ProjectWorkspaceView::relayout()
{
    const int w = width();
    const int h = height();
    const int video = qRound(m_dividerPosition);
    const int dividerHeight = qRound(WorkspaceLayout::dividerHeight);
    m_videoRegion->setGeometry(0, 0, w, video);
    m_video->setGeometry(0, 0, w, video);
    m_placeholder->setGeometry(0, 0, w, video);
    const int bar = m_controls->sizeHint().height();
    m_controls->setGeometry(0, std::max(0, video - bar), w, bar);
    m_divider->setGeometry(0, video, w, dividerHeight);
    m_panel->setGeometry(0, video + dividerHeight, w, qRound(WorkspaceLayout::panelHeight(h, m_dividerPosition)));
    // The clamp is written on a later turn, never while this layout runs.
    const double stack = m_dividerPosition + WorkspaceLayout::dividerHeight + WorkspaceLayout::panelHeight(h, m_dividerPosition);
    QPointer<ProjectWorkspaceView> self(this);
    const double measured = std::min<double>(stack, h + WorkspaceLayout::dividerHeight - WorkspaceLayout::reservedHeight);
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

bool ProjectWorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_videoRegion || watched == m_video) {
        if (event->type() == QEvent::Enter)
            m_controls->setVisible(true);
        else if (event->type() == QEvent::Leave && !m_videoRegion->rect().contains(m_videoRegion->mapFromGlobal(QCursor::pos())))
            m_controls->setVisible(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectWorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    loadProjectOnAppear();
    m_isViewActive = true;
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerView: View appeared"));
    QPointer<ProjectWorkspaceView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        QWidget* top = self->window();
        const std::optional<double> height = top ? std::optional<double>(top->height()) : std::nullopt;
        const double position = WorkspaceLayout::initialDividerPosition(height);
        logLine(QStringLiteral("Set divider position to %1 based on window height %2").arg(position).arg(height.value_or(0)));
        self->setDividerPosition(position);
    });
}

void ProjectWorkspaceView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_appeared)
        return;
    m_isViewActive = false;
    if (m_model->isPlaying())
        m_model->pause();
    QPointer<VideoPlayerViewModel> model(m_model.get());
    QTimer::singleShot(0, this, [model] {
        if (model)
            model->handleNavigationStateChange(false);
    });
    logLine(QStringLiteral("📱 [NAVIGATION] VideoPlayerView: View disappeared"));
}

void ProjectWorkspaceView::setViewActive(bool active)
{
    if (active == m_isViewActive)
        return;
    m_isViewActive = active;
    QPointer<VideoPlayerViewModel> model(m_model.get());
    QTimer::singleShot(0, this, [model, active] {
        if (model)
            model->handleNavigationStateChange(active);
    });
    logLine(QStringLiteral("📱 [NAVIGATION] Navigation changed, isActive: ") + (active ? QStringLiteral("true") : QStringLiteral("false")));
}

void ProjectWorkspaceView::loadProjectOnAppear()
{
    const auto project = m_hooks.findProject ? m_hooks.findProject(m_projectName) : std::nullopt;
    auto goBack = [this](const QString& message) {
        logLine(QStringLiteral("DEBUG: ❌ [VideoPlayerView] Video file not found, returning to projects"));
        QPointer<ProjectWorkspaceView> self(this);
        QTimer::singleShot(0, this, [self, message] {
            if (!self)
                return;
            // Copies: the alert or the return may delete this view.
            const auto showAlert = self->m_hooks.showAlert;
            const auto back = self->m_hooks.backToProjects;
            if (showAlert)
                showAlert(QStringLiteral("Video Not Found"), message);
            if (back)
                back();
        });
    };
    if (!project) {
        goBack(QStringLiteral("The project \"%1\" could not be found.").arg(m_projectName));
        return;
    }
    logLine(QStringLiteral("Loading project: %1 from path: %2").arg(project->name, project->videoPath));
    if (!QFileInfo(project->videoPath).isFile()) {
        goBack(QStringLiteral("The video file of \"%1\" was not found at:\n%2").arg(project->name, project->videoPath));
        return;
    }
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
    if (auto* backend = dynamic_cast<QtMediaBackend*>(m_model->player()))
        backend->setVideoOutput(m_video);
    emit projectOpened(project->name);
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
    if (names.isEmpty()) {
        if (m_hooks.showAlert)
            m_hooks.showAlert(QStringLiteral("No Audio Tracks"), QStringLiteral("No audio tracks were detected in this video file."));
        return;
    }
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    for (int i = 0; i < names.size(); ++i) {
        QAction* action = menu.addAction(names[i]);
        action->setCheckable(true);
        action->setChecked(i == m_model->selectedAudioTrack());
        connect(action, &QAction::triggered, this, [this, i] {
            m_model->setSelectedAudioTrack(i);
            m_model->selectAudioTrack();
        });
    }
    menu.exec(m_controls->tracksButton()->mapToGlobal(QPoint(0, m_controls->tracksButton()->height())));
}

} // namespace zelvora
