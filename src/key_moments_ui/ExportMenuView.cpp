/*
 * Builds the export menu around a KeyMomentsExportController and changes how a choice is made, so
 * that picking an entry runs its controller slot without closing the menu. The constructor
 * connects each entry straight to a controller slot. Mouse release and the activation keys both go
 * through choose(), and whatever choose() turns down falls through to QMenu's normal handling.
 */
#include "key_moments_ui/ExportMenuView.h"

#include "key_moments_ui/KeyMomentsExportController.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zelvora {

ExportMenuView::ExportMenuView(KeyMomentsExportController* controller, QWidget* parent)
    : QMenu(parent)
    , m_controller(controller)
{
    // With the menu as its parent, the controller is deleted along with the menu.
    controller->setParent(this);
    setTitle(tr("Export Format"));
    addSection(tr("Export Format"));
    addAction(QIcon::fromTheme(QStringLiteral("text-x-generic")), tr("Export as Text (.txt)"), controller, &KeyMomentsExportController::exportAsText);
    addSection(tr("Video Editing Software"));
    addAction(QIcon::fromTheme(QStringLiteral("video-x-generic")), tr("Final Cut Pro X (FCPXML)"), controller,
              &KeyMomentsExportController::exportAsFCPXML);
    addAction(QIcon::fromTheme(QStringLiteral("video-x-generic")), tr("Adobe Premiere Pro"), controller,
              &KeyMomentsExportController::exportAsPremiereXML);
    addAction(QIcon::fromTheme(QStringLiteral("video-x-generic")), tr("DaVinci Resolve"), controller,
              &KeyMomentsExportController::exportAsDaVinciEDL);
    addSeparator();
    addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy to Clipboard"), controller, &KeyMomentsExportController::copyToClipboard);
    setMinimumWidth(280);
}

bool ExportMenuView::choose(QAction* action)
{
    // A null action (empty space), a separator, a submenu entry or a disabled entry is refused, so
    // the caller passes the event on to QMenu.
    if (!action || action->isSeparator() || action->menu() || !action->isEnabled())
        return false;
    // trigger() runs the connected controller slot at once, and nothing on this path hides the
    // menu.
    action->trigger();
    return true;
}

void ExportMenuView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the menu, on an entry that is a real choice, is consumed
    // here; every other release goes to QMenu.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && choose(actionAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void ExportMenuView::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter, Space and Select activate the highlighted entry in place; arrows, Escape and
    // all other keys keep QMenu's behaviour.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (choose(activeAction())) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QMenu::keyPressEvent(event);
}

} // namespace zelvora
