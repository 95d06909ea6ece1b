#pragma once

#include "key_moments_ui/KeyMomentsView.h"
#include "key_moments_ui/KeyMomentsViewModel.h"
#include "workspace/KeyMomentsTab.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace zelvora {

class WidgetAlertPresenter;

// The key-moments tab on the shared services: one project's key-moments view model and its pane,
// with the rows' seek going to the workspace's player. The view model outlives the pane. Each time
// the tab comes on screen the store's connections are closed and the moments read again.
class KeyMomentsPaneTab final : public KeyMomentsTab {
public:
    // Confirmations and results are shown over `parent`'s window.
    KeyMomentsPaneTab(const QString& projectName, int track, std::function<void(double)> seek, QWidget* parent);
    // The same over other services: members of `deps` left empty take the shared ones.
    KeyMomentsPaneTab(const QString& projectName, int track, std::function<void(double)> seek, QWidget* parent,
                      KeyMomentsViewModel::Dependencies deps);
    ~KeyMomentsPaneTab() override;

    QWidget* widget() override;
    QString projectID() const override;
    void updateTrack(int track) override;
    void setTabSelected(bool selected) override;
    // The new pane starts afresh but for the moment to return to, which it keeps.
    void rebuildPane() override;

    KeyMomentsViewModel* viewModel() const { return m_viewModel.get(); }

private:
    std::unique_ptr<WidgetAlertPresenter> m_alerts;
    std::unique_ptr<KeyMomentsViewModel> m_viewModel;
    QPointer<KeyMomentsView> m_view;
    std::function<void(double)> m_seek;
    KeyMomentsView::Options m_options;
    bool m_isSelected = false;
};

} // namespace zelvora
