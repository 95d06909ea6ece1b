/*
 * Builds the floating job-queue panel: a header with a title, a clear button and a close button, a
 * divider, a list of the view model's job rows, and an empty-state message. It follows the view
 * model's signals to show the clear button and to switch between the list and the empty state, and
 * on each show it brings the view model's lists back in line with the queue service. Cancel, error
 * and retry requests from the row delegate or the context menu end in alerts and queue-service
 * calls. present and closePanel fade and scale the panel in and out through one shadow effect, and
 * place keeps it at its host's top-right corner, with an event filter on the host.
 */
#include "queue/ToolbarQueuePanelView.h"

#include "app/AlertPresenter.h"
#include "app/FadingShadowEffect.h"
#include "platform/Log.h"
#include "queue/QueueJobDelegate.h"
#include "queue/QueueJobListModel.h"
#include "queue/QueueService.h"
#include "queue/QueueViewModel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

void panelLog(const QString& message)
{
    logLine(message);
}

// Labels made here show their text literally, never as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ToolbarQueuePanelView::ToolbarQueuePanelView(QueueViewModel& viewModel, AlertPresenter& alerts,
                                             std::function<void(bool)> setShowing, double animationDuration, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_alerts(alerts)
    , m_setShowing(std::move(setShowing))
    , m_animationDuration(animationDuration)
{
    setObjectName(QStringLiteral("queuePanel"));
    // This is the full size; place later sets a smaller fixed size while a transition runs.
    setFixedSize(panelWidth, panelHeight);
    // Needed so the style sheet's rounded background is painted on this plain QWidget.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#queuePanel { background: rgba(40, 40, 42, 242); border-radius: 12px; }"
                                 "#queuePanelHeader { background: transparent; }"
                                 "QListView { background: transparent; border: none; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("queuePanelHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    m_title = plainLabel(QStringLiteral("Job Queue"), header);
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14px;"));
    m_clearButton = new QPushButton(QStringLiteral("Clear Completed"), header);
    m_clearButton->setFlat(true);
    m_clearButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-size: 12px; padding: 4px 8px; background: rgba(10, 132, 255, 153); border-radius: 4px; }"));
    m_closeButton = new QToolButton(header);
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: bold; font-size: 12px; padding: 6px; border: none; }"));
    headerLayout->addWidget(m_title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_clearButton);
    headerLayout->addWidget(m_closeButton);
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 77);"));
    layout->addWidget(divider);

    m_list = new QListView(this);
    m_list->setModel(m_viewModel.jobListModel());
    m_delegate = new QueueJobDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // Rows are not selected; users act on them through the delegate's cancel request and the
    // context menu.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows may differ in height, so the view measures each one.
    m_list->setUniformItemSizes(false);
    // Lets hover movement reach the view without a mouse button held.
    m_list->setMouseTracking(true);
    // Right clicks arrive as customContextMenuRequested, handled below.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    m_emptyState = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->addStretch(1);
    QLabel* noJobs = plainLabel(QStringLiteral("No Jobs"), m_emptyState);
    noJobs->setAlignment(Qt::AlignCenter);
    noJobs->setStyleSheet(QStringLiteral("color: gray; font-weight: bold; font-size: 14px;"));
    QLabel* caption = plainLabel(
        QStringLiteral("Job status will appear here when you start a transcription or key moments extraction."), m_emptyState);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    emptyLayout->addWidget(noJobs);
    emptyLayout->addWidget(caption);
    emptyLayout->addStretch(1);
    layout->addWidget(m_emptyState, 1);

    connect(m_closeButton, &QToolButton::clicked, this, &ToolbarQueuePanelView::closePanel);
    connect(m_clearButton, &QPushButton::clicked, this, &ToolbarQueuePanelView::clearCompleted);
    // The delegate reports an index, and the job is looked up by its row; a row with no job is
    // ignored.
    connect(m_delegate, &QueueJobDelegate::cancelRequested, this, [this](const QModelIndex& index) {
        if (QueuedJobPtr job = m_viewModel.jobListModel()->jobAt(index.row()))
            requestCancel(job);
    });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            return;
        // The unique pointer deletes the menu once exec returns. No menu, or a menu without
        // actions for rows that are neither processing nor failed, shows nothing.
        std::unique_ptr<QMenu> menu(contextMenuForRow(index.row(), this));
        if (menu && !menu->actions().isEmpty())
            menu->exec(m_list->viewport()->mapToGlobal(position));
    });
    connect(&m_viewModel, &QueueViewModel::hasCompletedJobsChanged, this, &ToolbarQueuePanelView::updateHeader);
    connect(&m_viewModel, &QueueViewModel::allJobsChanged, this, &ToolbarQueuePanelView::updateSections);
    connect(&m_viewModel, &QueueViewModel::activeJobsChanged, this, [this] {
        updateSections();
        // Logs only while the panel is visible and the count differs from the last one logged.
        if (isVisible() && m_viewModel.activeJobs().size() != m_lastActiveCount) {
            m_lastActiveCount = m_viewModel.activeJobs().size();
            panelLog(QStringLiteral("📊 [QueuePanel] Job count changed to: ") + QString::number(m_lastActiveCount));
        }
    });
    // It floats over the page with a soft shadow around its rounded edge; the same effect fades it
    // in and out.
    m_effect = new FadingShadowEffect(shadowRadius, FadingShadowEffect::defaultColor(), {}, this);
    // The widget takes ownership of the effect; transition animates its opacity.
    setGraphicsEffect(m_effect);

    // Sets the initial state, since the connections above only react to later changes.
    updateHeader();
    updateSections();
}

void ToolbarQueuePanelView::updateHeader()
{
    m_clearButton->setVisible(m_viewModel.hasCompletedJobs());
}

void ToolbarQueuePanelView::updateSections()
{
    const bool empty = m_viewModel.allJobs().isEmpty();
    m_emptyState->setVisible(empty);
    // The active section follows the active list alone; with only the empty state, the list goes.
    m_list->setVisible(m_viewModel.jobListModel()->rowCount() > 0);
}

QMenu* ToolbarQueuePanelView::contextMenuForRow(int row, QWidget* parent)
{
    QueuedJobPtr job = m_viewModel.jobListModel()->jobAt(row);
    if (!job)
        return nullptr;
    // The kind is read through the model's status role, so the menu matches what the row shows.
    const auto kind = static_cast<JobStatus::Kind>(
        m_viewModel.jobListModel()->data(m_viewModel.jobListModel()->index(row), QueueJobListModel::StatusKindRole).toInt());
    auto* menu = new QMenu(parent);
    // Processing rows offer a cancel action, failed rows offer error details and retry, and other
    // kinds get an empty menu that the caller does not show. The object names let each action be
    // found by name.
    if (kind == JobStatus::Kind::processing) {
        menu->addAction(QStringLiteral("⊗  Cancel Job"), this, [this, job] { requestCancel(job); })->setObjectName(QStringLiteral("Cancel Job"));
    } else if (kind == JobStatus::Kind::failed) {
        menu->addAction(QStringLiteral("⚠  Show Error Details"), this, [this, job] { showErrorDetails(job); })
            ->setObjectName(QStringLiteral("Show Error Details"));
        menu->addAction(QStringLiteral("↻  Retry Job"), this, [this, job] { retry(job); })->setObjectName(QStringLiteral("Retry Job"));
    }
    return menu;
}

void ToolbarQueuePanelView::requestCancel(const QueuedJobPtr& job)
{
    // Runs on the next turn of the event loop, after the click or menu that asked has returned.
    // The lambda keeps the job alive until then, and Qt drops the call if the panel is destroyed
    // first.
    QTimer::singleShot(0, this, [this, job] {
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Cancel Job?");
        alert.informativeText = QStringLiteral("Are you sure you want to cancel this ") + job->type.rawValue() +
                                QStringLiteral(" job for ") + job->projectName +
                                QStringLiteral("? If the job is stuck, this will allow you to restart it.");
        alert.buttons = {QStringLiteral("Cancel Job"), QStringLiteral("Keep Running")};
        // Index 0 is "Cancel Job"; any other result, "Keep Running" included, leaves the job
        // alone.
        if (m_alerts.runModal(alert) != 0)
            return;
        m_viewModel.cancelJob(job);
        logLine(QStringLiteral("🔴 [QUEUE] Job cancellation confirmed by user for ") + job->uuidString());
    });
}

void ToolbarQueuePanelView::showErrorDetails(const QueuedJobPtr& job)
{
    // The status is copied now, so the alert shows the failure seen when it was asked for, even if
    // the job changes before the alert runs.
    const JobStatus status = job->status();
    if (!status.isFailed())
        return;
    QTimer::singleShot(0, this, [this, job, status] {
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Job Failed: ") + job->type.rawValue() + QStringLiteral(" - ") + job->projectName;
        alert.informativeText = status.error();
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Retry")};
        // Index 1 is "Retry"; "OK" only closes the alert.
        if (m_alerts.runModal(alert) == 1)
            m_viewModel.queueService().retryJob(job->id);
    });
}

void ToolbarQueuePanelView::retry(const QueuedJobPtr& job)
{
    m_viewModel.queueService().retryJob(job->id);
}

void ToolbarQueuePanelView::clearCompleted()
{
    m_viewModel.queueService().clearCompletedJobs();
}

void ToolbarQueuePanelView::closePanel()
{
    // With a zero or negative duration the panel is hidden at once, without animating.
    if (m_animationDuration <= 0.0) {
        if (m_setShowing)
            m_setShowing(false);
        return;
    }
    // A fade-out is already running, so a second close does nothing.
    if (m_fade)
        return;
    if (m_fadeIn) {
        // Disconnected first, so the fade-in's finished handler cannot run after this point.
        disconnect(m_fadeIn, nullptr, this, nullptr);
        m_fadeIn->stop(); // deletes itself; the way out starts from full opacity and size
        settle();
    }
    QParallelAnimationGroup* fade = transition(1.0, 0.0);
    m_fade = fade;
    // Hides the panel through the callback, then restores full opacity and scale so the effect is
    // not left transparent.
    connect(fade, &QParallelAnimationGroup::finished, this, [this] {
        if (m_setShowing)
            m_setShowing(false);
        settle();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QParallelAnimationGroup* ToolbarQueuePanelView::transition(qreal from, qreal to)
{
    auto* group = new QParallelAnimationGroup(this);
    // Seconds to milliseconds, truncated: 0.25 gives 250 ms.
    const int duration = static_cast<int>(m_animationDuration * 1000.0);
    // Set before the animation starts, so no frame is drawn at the old opacity.
    m_effect->setOpacity(from);
    auto* fade = new QPropertyAnimation(m_effect, "opacity", group);
    auto* scale = new QPropertyAnimation(this, "presentationScale", group);
    // Scale follows opacity in a straight line: opacity 0 maps to transitionScale, opacity 1 to
    // full size, and values between fall proportionally between them.
    scale->setStartValue(transitionScale + (1.0 - transitionScale) * from);
    scale->setEndValue(transitionScale + (1.0 - transitionScale) * to);
    fade->setStartValue(from);
    fade->setEndValue(to);
    for (QPropertyAnimation* animation : {fade, scale}) {
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(animation);
    }
    return group;
}

void ToolbarQueuePanelView::settle()
{
    m_effect->setOpacity(1.0);
    setPresentationScale(1.0);
}

void ToolbarQueuePanelView::setPresentationScale(qreal scale)
{
    // An equal scale needs no re-placement, so it returns early.
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    place();
}

void ToolbarQueuePanelView::syncWithQueue()
{
    QueueService& queue = m_viewModel.queueService();
    const qsizetype queueCount = queue.activeJobs().size();
    panelLog(QStringLiteral("🎫 [QueuePanel] onAppear - Active jobs: %1, total: %2")
                 .arg(m_viewModel.activeJobs().size())
                 .arg(m_viewModel.allJobs().size()));
    panelLog(QStringLiteral("🎫 [QueuePanel] onAppear - Checking QueueService directly: ") + QString::number(queueCount));
    // Resyncs only when the active counts differ. The setters emit the view model's signals, which
    // run updateSections and the logging handler again.
    if (m_viewModel.activeJobs().size() != queueCount) {
        panelLog(QStringLiteral("🎫 [QueuePanel] ⚠️ Job count mismatch detected! Forcing sync with QueueService"));
        m_viewModel.setActiveJobs(queue.activeJobs());
        m_viewModel.setAllJobs(queue.allJobs());
        m_viewModel.setHasActiveJobs(!m_viewModel.activeJobs().isEmpty());
    }
    // Sets the baseline, so the activeJobsChanged handler logs only later changes.
    m_lastActiveCount = m_viewModel.activeJobs().size();
}

void ToolbarQueuePanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Syncing comes first, so the header and sections below read the corrected lists.
    syncWithQueue();
    updateHeader();
    updateSections();
    place();
    raise();
}

void ToolbarQueuePanelView::present()
{
    if (m_fade) {
        disconnect(m_fade, nullptr, this, nullptr);
        m_fade->stop(); // deletes itself
        settle();
    }
    // Presenting a panel that is already visible only places and raises it again, and a running
    // fade-in is never restarted.
    const bool appearing = !isVisible();
    // It comes in as it goes out: a fade and a growth to full size over the same duration.
    const bool animate = appearing && m_animationDuration > 0.0 && !m_fadeIn;
    if (animate) {
        // Small and transparent before show, so the first painted frame already starts the
        // animation.
        setPresentationScale(transitionScale);
        m_effect->setOpacity(0.0);
    }
    show();
    place();
    raise();
    if (!animate)
        return;
    QParallelAnimationGroup* fadeIn = transition(0.0, 1.0);
    m_fadeIn = fadeIn;
    connect(fadeIn, &QParallelAnimationGroup::finished, this, [this] { settle(); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolbarQueuePanelView::attachTo(QWidget* host)
{
    // The old host stops being watched before the panel moves to a new one.
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    if (!host) {
        // Without a host the panel has no parent; Qt hides a widget whose parent changes.
        setParent(nullptr);
        return;
    }
    // Laid over the host's pages, outside their layout; it is raised again whenever the host gains
    // a page, so no page comes in front of it.
    const bool wasVisible = isVisible();
    setParent(host);
    host->installEventFilter(this);
    place();
    // Reparenting hid it, so a panel that was visible before is shown again.
    if (wasVisible)
        show();
}

void ToolbarQueuePanelView::place()
{
    // The full-size frame against the host's right edge, 20 px below its top; during a
    // transition the panel is smaller about that frame's centre.
    QRect frame(0, 0, panelWidth, panelHeight);
    if (m_host)
        frame.moveTopLeft({std::max(0, m_host->width() - panelWidth), topMargin});
    else
        frame.moveCenter(geometry().center());
    // At scale 1.0 this is the full size; smaller scales round to whole pixels.
    const QSize size(qRound(panelWidth * m_scale), qRound(panelHeight * m_scale));
    QRect scaled(QPoint(), size);
    scaled.moveCenter(frame.center());
    setFixedSize(size);
    // With no host and full size, the panel's current position is left alone.
    if (m_host || size != frame.size())
        move(scaled.topLeft());
    // Raised on every placement, so it stays in front of the host's other children.
    if (m_host)
        raise();
}

bool ToolbarQueuePanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            // A resize, show or relayout of the host moves the panel back to its corner at the new
            // width.
            place();
            break;
        case QEvent::ChildAdded:
            // A page created after the panel lands on top of it; put the panel back in front.
            if (static_cast<QChildEvent*>(event)->child() != this)
                raise();
            break;
        default:
            break;
        }
    }
    // Defers to the base class for the return value, which lets events continue on to the host.
    return QWidget::eventFilter(watched, event);
}

} // namespace zelvora
