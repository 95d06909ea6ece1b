/*
 * Sets the default dependencies for transcription view models: the production services plus the
 * user-facing prompts. The cloud-key prompt and the export save panel are parented to `window`,
 * and alerts and file reveals go through the presenter.
 */
#include "wiring/TranscriptionWorkflowWiring.h"

#include "app/AlertPresenter.h"
#include "app/ExportSavePanel.h"
#include "wiring/CloudKeyPrompt.h"
#include "workflow/TranscriptionViewModel.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

namespace zelvora {

void wireTranscriptionWorkflow(QWidget& window, AlertPresenter& alerts)
{
    QWidget* parent = &window;
    // Starts from the production set and overrides only the user-facing entries.
    TranscriptionViewModel::Dependencies viewModelDeps = TranscriptionViewModel::productionDependencies();
    viewModelDeps.alerts = &alerts;
    viewModelDeps.askForCloudKey = [parent]() { return CloudKeyPrompt::ask(parent); };
    // An empty optional from the panel stands for a cancelled save.
    viewModelDeps.chooseExportFile = [parent](const QString& suggested) -> std::optional<QString> {
        return ExportSavePanel::choose(parent, QStringLiteral("Save Transcript"), suggested, QStringLiteral("txt"),
                                       QStringLiteral("Plain text (*.txt)"));
    };
    // True while any window of the application is active.
    viewModelDeps.hasKeyWindow = [] { return QApplication::activeWindow() != nullptr; };
    // Through the presenter, so a desktop without a file manager tells the user where the file is.
    AlertPresenter* presenter = &alerts;
    // Opens the file's containing folder, not the file itself.
    viewModelDeps.revealFile = [presenter](const QString& path) {
        presenter->openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    TranscriptionViewModel::setDefaultDependencies(std::move(viewModelDeps));
}

} // namespace zelvora
