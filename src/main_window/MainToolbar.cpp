/*
 * Builds the main window's toolbar from shared tool buttons and keeps two parts of it current
 * through signals: the queue button's badge follows the queue model's active-jobs count, and the
 * project menu button follows the app state's current project. The project title is re-elided
 * whenever the project or the toolbar's width changes, so it stays centred between the two
 * stretches. The project menu's actions call back into the toolbar, which asks the alert presenter
 * to open the project folder or to confirm a deletion before passing it to the project deletion
 * object.
 */
#include "main_window/MainToolbar.h"

#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ProjectDeletion.h"
#include "main_window/ProjectMenuItems.h"
#include "platform/Log.h"
#include "platform/MenuText.h"
#include "queue/QueueViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace zelvora {

namespace {

// Gives every toolbar button the same white, auto-raised, pointing-hand look, with at least 32 by
// 28 pixels so a one-glyph label is still easy to hit.
QToolButton* toolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(32, 28);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 15px; padding: 2px 6px; }"
                                         "QToolButton:hover { background: rgba(255,255,255,0.12); border-radius: 5px; }"));
    return button;
}

} // namespace

MainToolbar::MainToolbar(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    // The constructor and every handler dereference the app state without a check, so it is
    // required; the queue, deletion and alerts may each be null.
    Q_ASSERT(m_deps.appState);
    setObjectName(QStringLiteral("MainToolbar"));
    // A plain QWidget subclass paints its style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MainToolbar { background: #1c1c1e; border-bottom: 1px solid #2c2c2e; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    // The state is the context object of the connections below, so Qt drops them if the state is
    // destroyed before the toolbar.
    ZelvoraAppState* state = m_deps.appState;

    m_home = toolButton(QStringLiteral("⌂"), QStringLiteral("Return to Home"), this);
    connect(m_home, &QToolButton::clicked, state, &ZelvoraAppState::navigateToProjectsList);
    layout->addWidget(m_home);

    m_queue = toolButton(QStringLiteral("☰"), QStringLiteral("View job queue"), this);
    m_queue->setMinimumWidth(40);
    connect(m_queue, &QToolButton::clicked, state, [state] {
        logLine(QStringLiteral("📋 [Queue] Showing queue panel"));
        state->showQueuePanel();
    });
    layout->addWidget(m_queue);
    // The badge is a child of the queue button, so refreshBadge places it in the button's own
    // coordinates.
    m_badge = new QLabel(m_queue);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background: red; color: white; border-radius: 8px; font-size: 9px; padding: 0 3px;"));
    m_badge->hide();

    m_feedback = toolButton(QStringLiteral("✉"), QStringLiteral("Send Feedback"), this);
    connect(m_feedback, &QToolButton::clicked, state, [state] {
        logLine(QStringLiteral("📝 [Feedback] Showing feedback form"));
        state->showFeedbackForm();
    });
    layout->addWidget(m_feedback);

    if (m_deps.developmentMode) {
        auto* test = toolButton(QStringLiteral("∿"), QStringLiteral("Test Transcription"), this);
        connect(test, &QToolButton::clicked, state,
                [state] { state->setNavigationState(AppNavigationState::transcriptionTest(std::nullopt)); });
        auto* keyMoments = toolButton(QStringLiteral("⚒"), QStringLiteral("Key Moments Testing"), this);
        // Opens the same debug settings tab as the Developer Tools entry of the settings menu.
        connect(keyMoments, &QToolButton::clicked, state, [state] { state->showSettings(SettingsTab::debug); });
        layout->addWidget(test);
        layout->addWidget(keyMoments);
        m_devButtons = {test, keyMoments};
    }

    m_settings = toolButton(QStringLiteral("⚙"), QStringLiteral("Settings"), this);
    m_settings->setPopupMode(QToolButton::InstantPopup);
    auto* settingsMenu = new QMenu(m_settings);
    settingsMenu->addAction(QStringLiteral("User Settings"), state, [state] { state->showSettings(SettingsTab::user); });
    settingsMenu->addAction(QStringLiteral("Transcription Settings"), state, [state] { state->showSettings(SettingsTab::transcription); });
    if (m_deps.developmentMode) {
        settingsMenu->addSeparator();
        settingsMenu->addAction(QStringLiteral("Developer Tools"), state, [state] { state->showSettings(SettingsTab::debug); });
    }
    m_settings->setMenu(settingsMenu);
    layout->addWidget(m_settings);

    // The project button sits between two stretches, which keeps it centred; fitProjectTitle sizes
    // its text to match.
    layout->addStretch();
    m_project = toolButton(QString(), QString(), this);
    m_project->setPopupMode(QToolButton::InstantPopup);
    QFont bold = m_project->font();
    bold.setBold(true);
    m_project->setFont(bold);
    auto* projectMenu = new QMenu(m_project);
    using Item = ProjectMenuItems::Item;
    // The menu's handlers outlive this constructor; the guarded pointers make an action do nothing
    // once the state or the toolbar is gone.
    QPointer<ZelvoraAppState> appState(state);
    QPointer<MainToolbar> self(this);
    ProjectMenuItems::add(projectMenu, Item::rename, [appState] {
        if (appState)
            appState->showSettingsForProject();
    });
    ProjectMenuItems::add(projectMenu, Item::viewFiles, [self] {
        if (self)
            self->viewProjectFiles();
    });
    projectMenu->addSeparator();
    // Added with no handler and disabled, so the entry is visible but exporting is left to the
    // projects page.
    QAction* exportAction = ProjectMenuItems::add(projectMenu, Item::exportTranscript, {});
    exportAction->setEnabled(false);
    exportAction->setToolTip(QStringLiteral("Export from the project's row on the projects page"));
    projectMenu->addSeparator();
    ProjectMenuItems::add(projectMenu, Item::deleteProject, [self] {
        if (self)
            self->deleteCurrentProject();
    });
    m_project->setMenu(projectMenu);
    layout->addWidget(m_project);
    layout->addStretch();

    connect(state, &ZelvoraAppState::currentProjectChanged, this, &MainToolbar::refreshProject);
    if (m_deps.queue)
        connect(m_deps.queue, &QueueViewModel::activeJobsChanged, this, &MainToolbar::refreshBadge);
    // Both refreshes run once here to set the initial badge and title; the connections above keep
    // them current afterwards.
    refreshBadge();
    refreshProject();
}

QString MainToolbar::badgeText() const
{
    // isHidden is used rather than isVisible, because isVisible is false while the toolbar itself
    // is not yet shown, even for a badge that has text.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

void MainToolbar::refreshBadge()
{
    // With no queue model the count is 0, so the badge stays hidden.
    const qsizetype count = m_deps.queue ? m_deps.queue->activeJobs().size() : 0;
    if (count <= 0) {
        m_badge->hide();
        return;
    }
    m_badge->setText(QString::number(count));
    m_badge->adjustSize();
    m_badge->setMinimumWidth(16);
    // At least 16 by 16 with the 8-pixel radius: a single digit gives a circle, and "128" gives a
    // wider pill of the same height.
    m_badge->resize(std::max(16, m_badge->sizeHint().width()), 16);
    // Pins the badge to the button's top-right corner; the max keeps it inside when the button is
    // narrower than the badge.
    m_badge->move(std::max(0, m_queue->width() - m_badge->width()), 0);
    m_badge->show();
    m_badge->raise();
}

void MainToolbar::refreshProject()
{
    const std::optional<ProjectManager::Project> project = m_deps.appState->currentProject();
    m_project->setVisible(project.has_value());
    m_projectName = project ? project->name : QString();
    m_project->setToolTip(m_projectName);
    fitProjectTitle();
}

void MainToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitProjectTitle();
}

void MainToolbar::fitProjectTitle()
{
    if (m_projectName.isEmpty()) {
        m_project->setText(QString());
        return;
    }
    // The buttons on the left end where the settings menu ends; the title keeps as much room on
    // its right, less its own padding and the menu's arrow.
    const int leftGroup = m_settings->geometry().right() + 1 + layout()->spacing();
    // The current text's width is taken from the size hint to leave the padding and the menu
    // arrow. This has to happen before setText below replaces that text.
    const int chrome = m_project->sizeHint().width() - m_project->fontMetrics().horizontalAdvance(m_project->text());
    // Example: settings ending at x = 143 gives leftGroup 148. With a width of 900 and chrome of
    // 30, the room is 900 − 296 − 30 = 574; at a width of 400 it would be 74, so the floor of 200
    // applies.
    const int room = std::max(200, width() - 2 * leftGroup - chrome);
    m_project->setText(literalMenuText(m_project->fontMetrics().elidedText(m_projectName, Qt::ElideMiddle, room)));
}

void MainToolbar::viewProjectFiles()
{
    const std::optional<ProjectManager::Project> project = m_deps.appState->currentProject();
    if (!project || !m_deps.alerts)
        return;
    // A projectFolder function, when given, chooses the folder from the name; otherwise the stored
    // folder path is used.
    const QString folder = m_deps.projectFolder ? m_deps.projectFolder(project->name) : project->folderPath;
    m_deps.alerts->openUrl(QUrl::fromLocalFile(folder));
}

void MainToolbar::deleteCurrentProject()
{
    const std::optional<ProjectManager::Project> project = m_deps.appState->currentProject();
    if (!project || !m_deps.alerts || !m_deps.deletion)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Delete Project?");
    alert.informativeText =
        QStringLiteral("Are you sure you want to delete the project '") + project->name + QStringLiteral("'? This action cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Only an answer of 0, the position of "Delete" in the button list, goes on; Cancel or any
    // other answer leaves the project alone.
    if (m_deps.alerts->runModal(alert) != 0)
        return;
    m_deps.deletion->deleteProject(*project);
    // The deletion only starts the work in the background, so this returns to the list without
    // waiting for its finished signal.
    m_deps.appState->navigateToProjectsList();
}

} // namespace zelvora
