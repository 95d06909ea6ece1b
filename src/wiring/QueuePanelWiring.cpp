/*
 * Builds the job-queue panel over a window's content and keeps it in step with the application
 * state's visibility flag, in both directions. The panel's own callback writes the flag, and the
 * flag's change signal shows or hides the panel.
 */
#include "wiring/QueuePanelWiring.h"

#include "app/ZelvoraAppState.h"
#include "queue/ToolbarQueuePanelView.h"

#include <QWidget>

namespace zelvora {

ToolbarQueuePanelView* QueuePanelWiring::attach(QWidget* content, ZelvoraAppState& state, QueueViewModel& viewModel,
                                                AlertPresenter& alerts, double fadeSeconds)
{
    ZelvoraAppState* flag = &state;
    // The panel reports its own showing or hiding, its close button among them, by writing the
    // flag.
    auto* panel = new ToolbarQueuePanelView(
        viewModel, alerts, [flag](bool showing) { flag->setQueuePanelVisible(showing); }, fadeSeconds, content);
    panel->attachTo(content);
    auto follow = [panel, flag] {
        if (flag->isQueuePanelVisible())
            panel->present();
        else
            panel->hide();
    };
    // The flag is announced on every assignment, so a request while the panel shows raises it.
    QObject::connect(flag, &ZelvoraAppState::isQueuePanelVisibleChanged, panel, follow);
    // The signal fires only on later assignments, so the panel is set once here to match the
    // flag's current value.
    if (flag->isQueuePanelVisible())
        follow();
    else
        panel->hide();
    return panel;
}

} // namespace zelvora
