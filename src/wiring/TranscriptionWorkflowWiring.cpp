#include "wiring/TranscriptionWorkflowWiring.h"

#include "wiring/CloudKeyPrompt.h"
#include "workflow/TranscriptionViewModel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace zelvora {

void wireTranscriptionWorkflow(QWidget& window, AlertPresenter& alerts)
{
    QWidget* parent = &window;
    TranscriptionViewModel::Dependencies viewModelDeps = TranscriptionViewModel::productionDependencies();
    viewModelDeps.alerts = &alerts;
    viewModelDeps.askForCloudKey = [parent]() { return CloudKeyPrompt::ask(parent); };
    viewModelDeps.chooseExportFile = [parent](const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Transcript"), suggested,
                                                          QStringLiteral("Plain text (*.txt)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    viewModelDeps.hasKeyWindow = [] { return QApplication::activeWindow() != nullptr; };
    viewModelDeps.revealFile = [](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    TranscriptionViewModel::setDefaultDependencies(std::move(viewModelDeps));
}

} // namespace zelvora
