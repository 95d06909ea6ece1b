#pragma once

#include "queue/QueuedJob.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QMenu;
class QParallelAnimationGroup;
class QPushButton;
class QToolButton;

namespace zelvora {

class AlertPresenter;
class QueueJobDelegate;
class FadingShadowEffect;
class QueueViewModel;

// The floating queue panel: the active, completed and failed jobs with their state, progress and
// age; cancel (after a confirmation), error details, retry, clear and close. A thin view over the
// queue view model; alerts go through the alert presenter. Texts from jobs are plain text.
class ToolbarQueuePanelView : public QWidget {
    Q_OBJECT
    // The panel's size as a fraction of its full size, about its centre: its transition in and
    // out grows it from `transitionScale` to full size as it fades in, and back as it fades out.
    Q_PROPERTY(qreal presentationScale READ presentationScale WRITE setPresentationScale)
public:
    static constexpr int panelWidth = 350;
    static constexpr int panelHeight = 400;
    static constexpr int topMargin = 20;
    static constexpr qreal transitionScale = 0.9;
    static constexpr qreal shadowRadius = 10.0;

    // `setShowing(false)` is how the panel closes itself; the presenter owns the flag.
    ToolbarQueuePanelView(QueueViewModel& viewModel, AlertPresenter& alerts, std::function<void(bool)> setShowing,
                          double animationDuration, QWidget* parent = nullptr);

    // Floats the panel over `host`, against its right edge and 20 px below its top, and keeps it
    // there while the host resizes. It lies in front of every page the host shows, the video
    // included, and casts its shadow on them.
    void attachTo(QWidget* host);
    QWidget* host() const { return m_host; }
    // Shows the panel and brings it to the front; a close still fading out is called off.
    void present();

    QListView* jobList() const { return m_list; }
    QPushButton* clearButton() const { return m_clearButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QWidget* emptyState() const { return m_emptyState; }
    QLabel* titleLabel() const { return m_title; }
    // The shadow the panel casts, which also carries its fade.
    FadingShadowEffect* shadowEffect() const { return m_effect; }

    // The context menu of a row (none for a title row, or a status without actions); the caller
    // owns it.
    QMenu* contextMenuForRow(int row, QWidget* parent = nullptr);
    // Asks, on the next turn, whether to cancel the job, and cancels it when the user agrees.
    void requestCancel(const QueuedJobPtr& job);
    // Shows, on the next turn, the full error of a failed job, offering a retry.
    void showErrorDetails(const QueuedJobPtr& job);
    void retry(const QueuedJobPtr& job);
    void clearCompleted();
    // Fades and shrinks the panel out, then clears the presenter's flag.
    void closePanel();

    qreal presentationScale() const { return m_scale; }
    void setPresentationScale(qreal scale);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateHeader();
    void updateSections();
    void syncWithQueue();
    void place();
    // Opacity and scale from `from` to `to` together, over the animation duration, ease in and out.
    QParallelAnimationGroup* transition(qreal from, qreal to);
    // Back to full opacity and size.
    void settle();

    QueueViewModel& m_viewModel;
    AlertPresenter& m_alerts;
    std::function<void(bool)> m_setShowing;
    double m_animationDuration;
    QPointer<QWidget> m_host;
    FadingShadowEffect* m_effect = nullptr;
    QPointer<QParallelAnimationGroup> m_fade;
    QPointer<QParallelAnimationGroup> m_fadeIn;
    qreal m_scale = 1.0;
    qsizetype m_lastActiveCount = -1;

    QLabel* m_title = nullptr;
    QPushButton* m_clearButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QListView* m_list = nullptr;
    QueueJobDelegate* m_delegate = nullptr;
    QWidget* m_emptyState = nullptr;
};

} // namespace zelvora
