/*
 * Builds the projects page's widgets and keeps them in step with ProjectsPageViewModel. Every
 * state signal from the view model leads to refresh, which reads anew which content shows, the
 * busy line and the deleted notice. User actions (a row click, a key, a row menu item, a header
 * button) take a copy of the row's project record and call the view model. The relink sheet is
 * shown through a hook, and its outcome goes back by project name. Being shown calls appear, which
 * rebuilds the rows.
 */
#include "main_window/ProjectsView.h"

#include "main_window/ProjectListModel.h"
#include "main_window/ProjectMenuItems.h"
#include "main_window/ProjectRowDelegate.h"
#include "main_window/ProjectsPageViewModel.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// A rounded, coloured push button. The disabled style greys it out, which is how "Delete All
// Projects" looks while there are no projects.
QPushButton* pillButton(const QString& text, const QString& background, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; padding: 8px 16px; }"
                                         "QPushButton:disabled { color: rgba(255,255,255,0.5); background: rgba(128,128,128,0.3); }")
                              .arg(background));
    return button;
}

// Plain text format, so a file or project name put into a label is shown as typed, never read as
// rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

ProjectsView::ProjectsView(ProjectsPageViewModel& viewModel, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("ProjectsView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ProjectsView { background: black; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = plainLabel(QStringLiteral("Projects"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch();
    auto* keyButton = pillButton(QStringLiteral("API Keys"), QStringLiteral("rgba(0,122,255,0.8)"), this);
    keyButton->setToolTip(QStringLiteral("API Key Settings"));
    // The API-keys hook is optional; without it the button does nothing.
    connect(keyButton, &QPushButton::clicked, this, [this] {
        if (m_hooks.showAPISettings)
            m_hooks.showAPISettings();
    });
    header->addWidget(keyButton);
    m_deleteAll = pillButton(QStringLiteral("Delete All Projects"), QStringLiteral("rgba(255,59,48,0.8)"), this);
    connect(m_deleteAll, &QPushButton::clicked, &m_viewModel, &ProjectsPageViewModel::confirmDeleteAll);
    header->addWidget(m_deleteAll);
    m_newProject = pillButton(QStringLiteral("New Project"), QStringLiteral("#404040"), this);
    m_newProject->setToolTip(QStringLiteral("Make a project from a video file (Ctrl+N)"));
    connect(m_newProject, &QPushButton::clicked, this, &ProjectsView::newProject);
    header->addWidget(m_newProject);
    layout->addLayout(header);

    // Tab bar: the tabs move the highlight only.
    auto* tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("TabBar"));
    tabBar->setAttribute(Qt::WA_StyledBackground);
    tabBar->setStyleSheet(QStringLiteral("#TabBar { background: rgba(64,64,64,0.3); border-radius: 6px; }"));
    auto* tabs = new QHBoxLayout(tabBar);
    tabs->setContentsMargins(4, 4, 4, 4);
    tabs->setSpacing(0);
    const QStringList titles{QStringLiteral("Recent"), QStringLiteral("Owned by me"), QStringLiteral("Shared with me")};
    // Each tab captures its own index. A click on the already checked tab toggles it off, but
    // selectTab checks it again, so one tab stays checked.
    for (int i = 0; i < titles.size(); ++i) {
        auto* tab = new QPushButton(titles[i], tabBar);
        tab->setCheckable(true);
        tab->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 4px; padding: 8px 16px; background: transparent; }"
                                          "QPushButton:checked { background: #404040; }"));
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        tabs->addWidget(tab);
        m_tabs.append(tab);
    }
    tabs->addStretch();
    // The view-mode control: grid and list, the list shown chosen. The table is the page's only
    // presentation, so neither button changes anything.
    auto* viewMode = new QWidget(tabBar);
    viewMode->setObjectName(QStringLiteral("ViewMode"));
    viewMode->setAttribute(Qt::WA_StyledBackground);
    viewMode->setStyleSheet(QStringLiteral("#ViewMode { background: rgba(64,64,64,0.3); border-radius: 4px; }"));
    auto* viewModeLayout = new QHBoxLayout(viewMode);
    viewModeLayout->setContentsMargins(4, 4, 4, 4);
    viewModeLayout->setSpacing(4);
    const struct {
        const char* symbol;
        const char* help;
        const char* style;
    } modes[] = {
        {"⊞", "Grid", "QToolButton { color: #8e8e93; border: none; padding: 6px; background: transparent; }"},
        {"☰", "List", "QToolButton { color: white; border: none; padding: 6px; background: #404040; border-radius: 4px; }"},
    };
    for (const auto& mode : modes) {
        auto* button = new QToolButton(viewMode);
        button->setText(QString::fromUtf8(mode.symbol));
        button->setToolTip(QString::fromLatin1(mode.help));
        button->setAccessibleName(QString::fromLatin1(mode.help));
        button->setStyleSheet(QString::fromLatin1(mode.style));
        viewModeLayout->addWidget(button);
        m_viewModeButtons.append(button);
    }
    tabs->addWidget(viewMode);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 8);
    tabRow->addWidget(tabBar);
    layout->addLayout(tabRow);
    // Checks "Recent" once all tabs exist, since selectTab only touches buttons already in m_tabs.
    selectTab(0);

    // The line that shows a project being made from a picked video.
    m_creating = new QWidget(this);
    auto* creatingLayout = new QHBoxLayout(m_creating);
    creatingLayout->setContentsMargins(16, 0, 16, 8);
    auto* busy = new QProgressBar(m_creating);
    busy->setRange(0, 0); // busy, no percentage
    busy->setTextVisible(false);
    busy->setFixedSize(120, 8);
    creatingLayout->addWidget(busy);
    m_creatingText = plainLabel(QString(), m_creating);
    m_creatingText->setStyleSheet(QStringLiteral("color: lightgray;"));
    creatingLayout->addWidget(m_creatingText);
    creatingLayout->addStretch();
    // Hidden until refresh finds a creation under way.
    m_creating->hide();
    layout->addWidget(m_creating);

    // Content: the table, or the no-projects content.
    m_content = new QStackedWidget(this);
    auto* listSection = new QWidget(m_content);
    auto* listLayout = new QVBoxLayout(listSection);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto* columns = new QHBoxLayout;
    // The margins use the delegate's padding, and each heading takes the delegate's column width,
    // so the headings sit over the columns the delegate paints. Changing one without the other
    // misaligns them.
    columns->setContentsMargins(ProjectRowDelegate::horizontalPadding, 8, ProjectRowDelegate::horizontalPadding, 8);
    columns->setSpacing(0);
    const std::pair<const char*, int> heads[] = {{"Name", ProjectRowDelegate::nameWidth},
                                                 {"Duration", ProjectRowDelegate::durationWidth},
                                                 {"Owner", ProjectRowDelegate::ownerWidth},
                                                 {"Created Date", ProjectRowDelegate::createdWidth}};
    for (const auto& [text, width] : heads) {
        auto* head = plainLabel(QString::fromUtf8(text), listSection);
        head->setFixedWidth(width);
        // Only the Name heading is left-aligned; the others are centred over their columns.
        head->setAlignment(QByteArray(text) == "Name" ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        head->setStyleSheet(QStringLiteral("color: gray; font-size: 12px;"));
        columns->addWidget(head);
    }
    columns->addStretch();
    listLayout->addLayout(columns);
    auto* separator = new QFrame(listSection);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.3);"));
    listLayout->addWidget(separator);
    m_list = new QListView(listSection);
    // The list shows the view model's own model, so rows change with it and need no reloading
    // here.
    m_list->setModel(m_viewModel.model());
    m_list->setItemDelegate(new ProjectRowDelegate(m_list));
    m_list->setMouseTracking(true);
    // All rows share one height, so the view can size them without measuring each row.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: black; color: white; }"));
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    // Mouse presses arrive at the viewport and key presses at the list itself, so the filter
    // watches both. eventFilter tells them apart by the watched object.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    listLayout->addWidget(m_list, 1);
    m_notice = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(8, 4, 8, 4);
    noticeLayout->addStretch();
    auto* noticeText = plainLabel(QStringLiteral("Project deleted!"), m_notice);
    noticeText->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,0.7); border: 1px solid rgba(128,128,128,0.3); border-radius: 6px; padding: 6px 12px;"));
    noticeLayout->addWidget(noticeText);
    auto* closeNotice = new QPushButton(QStringLiteral("✕"), m_notice);
    closeNotice->setFlat(true);
    closeNotice->setFixedSize(24, 24);
    closeNotice->setToolTip(QStringLiteral("Close"));
    closeNotice->setStyleSheet(QStringLiteral("color: white; border: none;"));
    connect(closeNotice, &QPushButton::clicked, &m_viewModel, &ProjectsPageViewModel::dismissDeletedNotification);
    noticeLayout->addWidget(closeNotice);
    // The fixed height keeps the notice's strip in place while refresh hides its text and button,
    // so the content above doesn't shift when the notice comes and goes.
    m_notice->setFixedHeight(40);
    // Page 0 is the list and page 1 the empty content; refresh picks between them by this order.
    m_content->addWidget(listSection);

    auto* empty = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(20);
    emptyLayout->addStretch();
    auto* house = plainLabel(QStringLiteral("⌂"), empty);
    house->setStyleSheet(QStringLiteral("color: gray; font-size: 40px;"));
    const QString lines[] = {QStringLiteral("All projects you have access to in this drive will show up here."),
                             QStringLiteral("Here you can manage visibility and share projects with collaborators.")};
    emptyLayout->addWidget(house, 0, Qt::AlignHCenter);
    for (const QString& line : lines) {
        auto* label = plainLabel(line, empty);
        label->setStyleSheet(QStringLiteral("color: gray;"));
        emptyLayout->addWidget(label, 0, Qt::AlignHCenter);
    }
    auto* emptyNew = pillButton(QStringLiteral("New Project"), QStringLiteral("#404040"), empty);
    connect(emptyNew, &QPushButton::clicked, this, &ProjectsView::newProject);
    emptyLayout->addWidget(emptyNew, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_content->addWidget(empty);
    layout->addWidget(m_content, 1);
    // The notice stays when the last row has gone.
    layout->addWidget(m_notice);

    auto* newShortcut = new QShortcut(QKeySequence::New, this);
    connect(newShortcut, &QShortcut::activated, this, &ProjectsView::newProject);

    // All three signals lead to the same full refresh, so refresh reads everything from the view
    // model rather than relying on which signal fired.
    connect(&m_viewModel, &ProjectsPageViewModel::itemsChanged, this, &ProjectsView::refresh);
    connect(&m_viewModel, &ProjectsPageViewModel::creatingProjectsChanged, this, &ProjectsView::refresh);
    connect(&m_viewModel, &ProjectsPageViewModel::showDeletedNotificationChanged, this, &ProjectsView::refresh);
    connect(&m_viewModel, &ProjectsPageViewModel::relinkRequested, this, &ProjectsView::presentRelink);
    // A plain click opens the row's project. A press on the row's menu button never gets here,
    // because eventFilter consumes it.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (std::optional<ProjectManager::Project> project = projectAt(index.row()))
            m_viewModel.openProject(*project);
    });
    // Brings the widgets into line with whatever the view model holds at construction.
    refresh();
}

void ProjectsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, so the rows are rebuilt whenever the page comes back.
    m_viewModel.appear();
}

void ProjectsView::selectTab(int index)
{
    m_selectedTab = index;
    // An index outside the tabs leaves none checked, while m_selectedTab still records it.
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == index);
}

void ProjectsView::refresh()
{
    const bool has = m_viewModel.hasProjects();
    // One or more projects show the list (page 0), none shows the empty content (page 1). "Delete
    // All Projects" is enabled only while there are projects.
    m_content->setCurrentIndex(has ? 0 : 1);
    m_deleteAll->setEnabled(has);
    const QStringList creating = m_viewModel.creatingProjectFiles();
    // One creation names its file, e.g. "Creating a project from “clip.mov”…"; three give
    // "Creating 3 projects…". With none, the old text stays in the label, but the line is hidden.
    if (creating.size() == 1)
        m_creatingText->setText(QStringLiteral("Creating a project from “%1”…").arg(creating.first()));
    else if (creating.size() > 1)
        m_creatingText->setText(QStringLiteral("Creating %1 projects…").arg(creating.size()));
    m_creating->setVisible(!creating.isEmpty());
    // findChild finds the notice's only label and only button. Hiding them rather than m_notice
    // keeps the notice's fixed-height strip in the layout.
    m_notice->findChild<QLabel*>()->setVisible(m_viewModel.showDeletedNotification());
    m_notice->findChild<QPushButton*>()->setVisible(m_viewModel.showDeletedNotification());
}

QString ProjectsView::creatingText() const
{
    // The label keeps its last text after the line hides, so a hidden line reports empty text.
    return m_creating->isHidden() ? QString() : m_creatingText->text();
}

std::optional<ProjectManager::Project> ProjectsView::projectAt(int row) const
{
    const ProjectItem* item = m_viewModel.model()->itemAt(row);
    // No item at the row gives none, and callers then do nothing.
    if (!item)
        return std::nullopt;
    // Returned by value, so the caller keeps its record even if the rows are rebuilt afterwards.
    return item->project;
}

void ProjectsView::newProject()
{
    // Without a picker hook, New Project and Ctrl+N do nothing. A cancelled pick gives an empty
    // path and imports nothing.
    if (!m_hooks.pickVideo)
        return;
    const QString path = m_hooks.pickVideo(this);
    if (!path.isEmpty())
        m_viewModel.importVideo(path);
}

void ProjectsView::showRowMenu(int row, const QPoint& globalPos)
{
    const std::optional<ProjectManager::Project> found = projectAt(row);
    if (!found)
        return;
    // Copied before the menu runs, because menu.exec blocks in its own event loop, during which a
    // list refresh can replace the rows.
    const ProjectManager::Project project = *found;
    QMenu menu(this);
    fillRowMenu(&menu, project);
    menu.exec(globalPos);
}

void ProjectsView::fillRowMenu(QMenu* menu, const ProjectManager::Project& project)
{
    using Item = ProjectMenuItems::Item;
    // Each action captures a guarded pointer to the view and its own copy of the record. An action
    // fired after the view is gone does nothing, and the record is the one the menu was opened
    // for.
    QPointer<ProjectsView> self(this);
    ProjectMenuItems::add(menu, Item::rename, [self, project] {
        if (self)
            self->m_viewModel.renameProject(project);
    });
    ProjectMenuItems::add(menu, Item::viewFiles, [self, project] {
        if (self)
            self->m_viewModel.openProjectFolder(project);
    });
    menu->addSeparator();
    ProjectMenuItems::add(menu, Item::exportTranscript, [self, project] {
        if (self)
            self->m_viewModel.exportProjectTranscript(project);
    });
    menu->addSeparator();
    ProjectMenuItems::add(menu, Item::deleteProject, [self, project] {
        if (self)
            self->m_viewModel.confirmDelete(project);
    });
}

bool ProjectsView::eventFilter(QObject* watched, QEvent* event)
{
    // A press inside a row's menu-button rectangle, as ProjectRowDelegate reports it for that row,
    // selects the row and opens its menu at the cursor. Returning true keeps the press from the
    // list, so the row isn't also opened as a click.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid() && ProjectRowDelegate::menuButtonRect(m_list->visualRect(index)).contains(mouse->position().toPoint())) {
            m_list->setCurrentIndex(index);
            showRowMenu(index.row(), mouse->globalPosition().toPoint());
            return true;
        }
    }
    // Return or Enter opens, F2 renames and Delete asks to delete the current row's project, but
    // only when a project is found there. Only those keys are consumed; arrows and other keys
    // still reach the list.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const std::optional<ProjectManager::Project> project = projectAt(m_list->currentIndex().row());
        if (project) {
            const ProjectManager::Project copy = *project;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_viewModel.openProject(copy);
                return true;
            }
            if (key->key() == Qt::Key_F2) {
                m_viewModel.renameProject(copy);
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                m_viewModel.confirmDelete(copy);
                return true;
            }
        }
    }
    // Anything not handled goes to the base filter, which lets the event through.
    return QWidget::eventFilter(watched, event);
}

void ProjectsView::presentRelink(const ProjectManager::Project& project)
{
    if (!m_hooks.relink)
        return;
    // Only the name goes into the callback, since handleRelinkSuccess looks the project up by
    // name. The guard drops the outcome if the view has gone, and a relink that wasn't done does
    // nothing.
    QPointer<ProjectsView> self(this);
    const QString name = project.name;
    m_hooks.relink(project, this, [self, name](bool relinked) {
        if (self && relinked)
            self->m_viewModel.handleRelinkSuccess(name);
    });
}

} // namespace zelvora
