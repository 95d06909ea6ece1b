#include "key_moments_ui/ExportMenuView.h"

#include "key_moments_ui/KeyMomentsExportController.h"

#include <QIcon>

namespace zelvora {

ExportMenuView::ExportMenuView(KeyMomentsExportController* controller, QWidget* parent)
    : QMenu(parent)
    , m_controller(controller)
{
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

} // namespace zelvora
