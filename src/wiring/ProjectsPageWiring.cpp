/*
 * Copies the wiring's dependencies into the page view model and adds the rename prompt and the
 * open callback. It then builds ProjectsView with hooks for picking a movie, opening the API
 * settings and relinking a moved video. The view model is reparented to the view, so the returned
 * widget owns it.
 */
#include "wiring/ProjectsPageWiring.h"

#include "main_window/ProjectsPageViewModel.h"
#include "main_window/ProjectsView.h"
#include "main_window/RenameProjectPanel.h"
#include "playback/VideoRelinkModel.h"

#include <QFileDialog>
#include <QPointer>

namespace zelvora {

QWidget* ProjectsPageWiring::makePage(const Dependencies& dependencies, ContentView::OpenProject open, QWidget* parent)
{
    ProjectsPageViewModel::Dependencies page;
    page.projects = dependencies.projects;
    page.deletion = dependencies.deletion;
    page.notifications = dependencies.notifications;
    page.alerts = dependencies.alerts;
    page.durations = dependencies.durations;
    page.projectFolder = dependencies.projectFolder;
    page.hasTranscript = dependencies.hasTranscript;
    page.exportTranscript = dependencies.exportTranscript;
    page.resetDatabaseConnections = dependencies.resetDatabaseConnections;
    page.onProjectSelected = std::move(open);
    // Tracks the parent. If the parent is destroyed, the rename prompt and the API-keys sheet get
    // a null owner instead of a dangling one.
    QPointer<QWidget> owner(parent);
    page.askForText = [owner](const QString& title, const QString& message, const QString& text) {
        return RenameProjectPanel::ask(owner, title, message, text);
    };
    auto* viewModel = new ProjectsPageViewModel(page);

    ProjectsView::Hooks hooks;
    // An empty pickVideo selects this file dialog, filtered to common movie extensions. Cancelling
    // returns an empty string.
    hooks.pickVideo = dependencies.pickVideo ? dependencies.pickVideo : [](QWidget* dialogParent) {
        return QFileDialog::getOpenFileName(dialogParent, QStringLiteral("New Project"), QString(),
                                            QStringLiteral("Movies (*.mp4 *.m4v *.mov *.mkv *.avi *.webm *.mpg *.mpeg);;All files (*)"));
    };
    const auto openAPIKeys = dependencies.openAPIKeys;
    hooks.showAPISettings = [owner, openAPIKeys] {
        if (openAPIKeys)
            openAPIKeys(owner);
    };
    const VideoRelinkView::FilePicker picker = dependencies.pickRelinkVideo;
    // Each relink builds a fresh model and a window-modal sheet. open() returns at once, and done
    // runs later, after the sheet closes: true on success, false on cancel. WA_DeleteOnClose then
    // frees the sheet and, as its child, the model.
    hooks.relink = [picker](const ProjectManager::Project& project, QWidget* sheetParent, std::function<void(bool)> done) {
        auto* model = new VideoRelinkModel(project);
        auto* sheet = new VideoRelinkView(model, sheetParent, picker);
        model->setParent(sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // The sheet is the context, so these connections end when the sheet is deleted.
        QObject::connect(model, &VideoRelinkModel::succeeded, sheet, [sheet, done] {
            sheet->close();
            done(true);
        });
        QObject::connect(model, &VideoRelinkModel::cancelled, sheet, [sheet, done] {
            sheet->close();
            done(false);
        });
        sheet->open();
    };
    auto* view = new ProjectsView(*viewModel, std::move(hooks), parent);
    viewModel->setParent(view);
    return view;
}

} // namespace zelvora
