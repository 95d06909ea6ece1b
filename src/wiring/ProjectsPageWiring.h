#pragma once

#include "main_window/ContentView.h"
#include "playback/VideoRelinkView.h"

#include <functional>
#include <optional>

class QWidget;

namespace zelvora {

class AlertPresenter;
class NotificationCenter;
class ProjectDeletion;
class ProjectDurationCache;
class ProjectManager;

// The projects page as the main window shows it: its view model on the project services, and
// what its buttons and dialogs open: the movie picker, the API-keys sheet and the relink sheet.
class ProjectsPageWiring {
public:
    struct Dependencies {
        ProjectManager* projects = nullptr;
        ProjectDeletion* deletion = nullptr;
        NotificationCenter* notifications = nullptr;
        AlertPresenter* alerts = nullptr;
        ProjectDurationCache* durations = nullptr;
        std::function<QString(const QString& name)> projectFolder;
        std::function<bool(const QString& name, int track)> hasTranscript;
        std::function<std::optional<QString>(const QString& name, int track)> exportTranscript;
        std::function<void(const QString& name)> resetDatabaseConnections;
        // The header's "API Keys" button: the API-keys sheet over the page.
        std::function<void(QWidget* parent)> openAPIKeys;
        // "New Project": one movie file, empty when cancelled (default: a file dialog).
        std::function<QString(QWidget* parent)> pickVideo;
        // The relink sheet's file picker (default: the sheet's own file dialog).
        VideoRelinkView::FilePicker pickRelinkVideo;
    };

    // Builds the page; it opens projects through `open`.
    static QWidget* makePage(const Dependencies& dependencies, ContentView::OpenProject open, QWidget* parent);
};

} // namespace zelvora
