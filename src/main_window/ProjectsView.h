#pragma once

#include "projects/ProjectManager.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace zelvora {

class ProjectsPageViewModel;

// The projects page: the header with the API-keys, "Delete All Projects" and "New Project"
// buttons, the tab bar (its tabs only move the highlight), the projects table or the
// no-projects content, and the "Project deleted!" notice. While a project is being made from a
// picked video, a busy line under the tab bar says so. A click on a row opens the project;
// its "…" button holds the row's actions. Keys: Return opens, F2 renames, Delete deletes the
// selected project; Ctrl+N makes a new project.
class ProjectsView : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Asks for one movie file; empty when cancelled.
        std::function<QString(QWidget* parent)> pickVideo;
        std::function<void()> showAPISettings;
        // Shows the relink sheet for a project; calls back with the outcome.
        std::function<void(const ProjectManager::Project& project, QWidget* parent, std::function<void(bool relinked)> done)> relink;
    };

    ProjectsView(ProjectsPageViewModel& viewModel, Hooks hooks, QWidget* parent = nullptr);

    ProjectsPageViewModel& viewModel() const { return m_viewModel; }
    QListView* listView() const { return m_list; }
    QPushButton* newProjectButton() const { return m_newProject; }
    QPushButton* deleteAllButton() const { return m_deleteAll; }
    QWidget* notice() const { return m_notice; }
    // The "Creating project…" line; shown while a project is being made.
    QWidget* creatingLine() const { return m_creating; }
    QString creatingText() const;
    int selectedTab() const { return m_selectedTab; }
    // The view-mode control's grid and list buttons, at the tab bar's right.
    QList<QToolButton*> viewModeButtons() const { return m_viewModeButtons; }
    void selectTab(int index);

    // The row's actions, as its menu offers them.
    void showRowMenu(int row, const QPoint& globalPos);
    // Puts the row menu's items for `project` into `menu`.
    void fillRowMenu(QMenu* menu, const ProjectManager::Project& project);
    void newProject();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // A copy of the row's record: the rows may be replaced while something it starts is open.
    std::optional<ProjectManager::Project> projectAt(int row) const;
    void presentRelink(const ProjectManager::Project& project);

    ProjectsPageViewModel& m_viewModel;
    Hooks m_hooks;
    QListView* m_list = nullptr;
    QStackedWidget* m_content = nullptr;
    QPushButton* m_newProject = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QWidget* m_notice = nullptr;
    QWidget* m_creating = nullptr;
    QLabel* m_creatingText = nullptr;
    QList<QPushButton*> m_tabs;
    QList<QToolButton*> m_viewModeButtons;
    int m_selectedTab = 0;
};

} // namespace zelvora
