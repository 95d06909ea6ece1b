/*
 * Owns a key-moments view model and an alert presenter, and builds a KeyMomentsView over them. It
 * keeps the seek callback and options, so `rebuildPane` can delete the view and build a matching
 * one under the same parent, carrying over scroll position and selection. Dependencies left empty
 * are filled from the shared transcript manager and a desktop tied to the parent's window. Each
 * change to selected schedules a reload of the moments on the next event-loop turn.
 */
#include "workspace/KeyMomentsPaneTab.h"

#include "app/WidgetAlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "key_moments_ui/KeyMomentsViewModel.h"
#include "workflow/DisplayLine.h"
#include "workflow/TranscriptManager.h"

#include <QTimer>

namespace zelvora {

KeyMomentsPaneTab::KeyMomentsPaneTab(const QString& projectName, int track, std::function<void(double)> seek, QWidget* parent)
    : KeyMomentsPaneTab(projectName, track, std::move(seek), parent, KeyMomentsViewModel::Dependencies())
{
}

KeyMomentsPaneTab::KeyMomentsPaneTab(const QString& projectName, int track, std::function<void(double)> seek, QWidget* parent,
                                     KeyMomentsViewModel::Dependencies deps)
    : m_alerts(std::make_unique<WidgetAlertPresenter>(parent ? parent->window() : nullptr))
{
    AlertPresenter* alerts = m_alerts.get();
    if (!deps.formattedTranscript) {
        // Converts the manager's formatted transcript into text-and-time pairs; a missing
        // transcript gives nullopt.
        deps.formattedTranscript = [](const QString& id, int t) -> std::optional<TranscriptLineSource::DisplayLines> {
            const auto lines = TranscriptManager::shared().getFormattedTranscript(id, t);
            if (!lines)
                return std::nullopt;
            return toTextTimePairs(*lines);
        };
    }
    // The whole desktop is replaced only when it has no alert presenter, so a caller's desktop
    // with alerts is kept as given.
    if (!deps.desktop.alerts)
        deps.desktop = KeyMomentsView::desktopFor(parent ? parent->window() : nullptr, alerts);
    m_viewModel = std::make_unique<KeyMomentsViewModel>(projectName, track, std::move(deps));
    KeyMomentsView::Options options;
    options.alerts = alerts;
    options.hasCurrentProject = [] { return ZelvoraAppState::shared().currentProject().has_value(); };
    m_seek = std::move(seek);
    m_options = options;
    m_view = new KeyMomentsView(m_viewModel.get(), false, m_seek, m_options, parent);
}

void KeyMomentsPaneTab::rebuildPane()
{
    QWidget* parent = m_view ? m_view->parentWidget() : nullptr;
    // Read before the delete so the new view can return to the same place; with no view the
    // position is empty.
    const std::optional<qint64> position = m_view ? m_view->scrollPosition() : std::nullopt;
    delete m_view;
    m_view = new KeyMomentsView(m_viewModel.get(), false, m_seek, m_options, parent);
    m_view->setScrollPosition(position);
    m_view->setTabSelected(m_isSelected);
}

KeyMomentsPaneTab::~KeyMomentsPaneTab() = default;

QWidget* KeyMomentsPaneTab::widget()
{
    return m_view;
}

QString KeyMomentsPaneTab::projectID() const
{
    return m_viewModel->projectID();
}

void KeyMomentsPaneTab::updateTrack(int track)
{
    if (track != m_viewModel->trackID())
        m_viewModel->updateTrack(track);
}

void KeyMomentsPaneTab::setTabSelected(bool selected)
{
    // Only a change from unselected to selected counts, so selecting twice in a row reloads once.
    const bool appears = selected && !m_isSelected;
    m_isSelected = selected;
    if (m_view)
        m_view->setTabSelected(selected);
    if (!appears)
        return;
    // Every appearance, on the next turn: the store's connections are closed and the moments read
    // again behind that (the pane's own throttled load is no substitute).
    KeyMomentsViewModel* viewModel = m_viewModel.get();
    QTimer::singleShot(0, viewModel, [viewModel] { viewModel->reloadKeyMoments(); });
}

} // namespace zelvora
