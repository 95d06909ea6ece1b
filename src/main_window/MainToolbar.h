#pragma once

#include "projects/ProjectManager.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace zelvora {

class AlertPresenter;
class ProjectDeletion;
class QueueViewModel;
class ZelvoraAppState;

// The main window's toolbar: home, the job queue with its active-jobs badge, feedback, the
// settings menu, in development mode the two test shortcuts, and, while a project is current, a
// menu named after it that shows its folder or deletes it.
class MainToolbar : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        ZelvoraAppState* appState = nullptr;
        QueueViewModel* queue = nullptr;          // may be null: no badge
        ProjectDeletion* deletion = nullptr;      // may be null: no delete entry
        AlertPresenter* alerts = nullptr;
        std::function<QString(const QString& name)> projectFolder;
        bool developmentMode = false;
    };

    explicit MainToolbar(Dependencies dependencies, QWidget* parent = nullptr);

    QToolButton* homeButton() const { return m_home; }
    QToolButton* queueButton() const { return m_queue; }
    QToolButton* feedbackButton() const { return m_feedback; }
    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* projectButton() const { return m_project; }
    // The badge's text; empty when it is hidden.
    QString badgeText() const;
    QList<QToolButton*> developmentButtons() const { return m_devButtons; }

    void viewProjectFiles();
    void deleteCurrentProject();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshBadge();
    void refreshProject();
    // The project's name as the title shows it: elided in the middle to the room between the
    // icons on the left and their mirror on the right, so it stays centred and never crowds them.
    void fitProjectTitle();

    Dependencies m_deps;
    QToolButton* m_home = nullptr;
    QToolButton* m_queue = nullptr;
    QLabel* m_badge = nullptr;
    QToolButton* m_feedback = nullptr;
    QToolButton* m_settings = nullptr;
    QToolButton* m_project = nullptr;
    QList<QToolButton*> m_devButtons;
    QString m_projectName;
};

} // namespace zelvora
