#pragma once

class QWidget;

namespace zelvora {

class AlertPresenter;
class QueueViewModel;
class ToolbarQueuePanelView;
class ZelvoraAppState;

// The job-queue panel of the main window: it floats over the window's content while the
// application state's flag is set, whatever page is shown, and each request to show it (the
// toolbar's queue button) brings it to the front. Its close button clears the flag.
class QueuePanelWiring {
public:
    static constexpr double animationDuration = 0.3;

    // The panel belongs to `content`'s window and goes with it.
    static ToolbarQueuePanelView* attach(QWidget* content, ZelvoraAppState& state, QueueViewModel& viewModel,
                                         AlertPresenter& alerts, double fadeSeconds = animationDuration);
};

} // namespace zelvora
