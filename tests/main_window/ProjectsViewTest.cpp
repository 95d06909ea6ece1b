#include "ProjectsPageFixture.h"

#include "main_window/ProjectsView.h"
#include "main_window/RenameProjectPanel.h"
#include "support/ProbeGate.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class ProjectsViewTest : public ProjectsPageFixture {
protected:
    ProjectsView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<ProjectsView>(page(), ProjectsView::Hooks{});
            m_view->resize(900, 500);
            m_view->show();
        }
        return *m_view;
    }

    // Opens the first row the way the user does.
    void openFirstRow(bool byKeyboard)
    {
        QListView* list = view().listView();
        const QModelIndex first = list->model()->index(0, 0);
        if (byKeyboard) {
            list->setCurrentIndex(first);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
        }
    }

    // While the missing-video dialog is open the list is reloaded (a rename finishing, an import, a
    // projects-folder change), which replaces every row. Rows of the same size are then made at
    // once, so that a record read from the replaced rows would be one of these, not the project
    // the user clicked (AddressSanitizer reports such a read as heap-use-after-free).
    void reloadTheListDuringTheDialog()
    {
        alerts.duringModal = [this] {
            loadAndWait();
            ProjectManager::Project decoy{QUuid::createUuid(), QStringLiteral("Decoy"), QStringLiteral("/nowhere/decoy.mov"),
                                          QDateTime::currentDateTime(), QStringLiteral("/nowhere/Decoy")};
            for (int i = 0; i < 64; ++i) {
                QList<ProjectItem> rows;
                rows.reserve(1);
                rows.append(ProjectItem{decoy.id, decoy.name, QString(), QString(), QString(), decoy});
                decoys.push_back(std::move(rows));
            }
        };
    }

    std::vector<QList<ProjectItem>> decoys;
    std::unique_ptr<ProjectsView> m_view;
};

// Whatever the dialog's answer acts on is the project the user opened, even when the rows it
// was picked from were replaced while the dialog was open.
TEST_F(ProjectsViewTest, TheMissingVideoDialogsAnswerActsOnTheOpenedProjectAfterARefresh)
{
    struct Case {
        const char* label;
        bool byKeyboard;
        int answer; // 0: "Re-Link Video", 1: "Delete Project"
    };
    const Case cases[] = {
        {"click, relink", false, 0},
        {"click, delete", false, 1},
        {"Return, relink", true, 0},
        {"Return, delete", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = video(QStringLiteral("Gone.mov"));
        ASSERT_TRUE(manager().createProject(path));
        loadAndWait();
        QFile::remove(path);
        const ProjectManager::Project opened = projectNamed(QStringLiteral("Gone"));
        view();
        page().appear();
        ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Gone")});

        std::vector<ProjectManager::Project> relinks;
        QObject::connect(&page(), &ProjectsPageViewModel::relinkRequested,
                         [&relinks](const ProjectManager::Project& project) { relinks.push_back(project); });
        reloadTheListDuringTheDialog();
        alerts.shown.clear();
        alerts.answers = {c.answer};
        openFirstRow(c.byKeyboard);

        ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Oops...we can't find the video file.")});
        EXPECT_TRUE(selected.empty());
        // "Re-Link Video" first (the default), "Delete Project" marked as destroying.
        EXPECT_EQ(alerts.shown.front().buttons, (QStringList{"Re-Link Video", "Delete Project"}));
        EXPECT_EQ(alerts.shown.front().destructiveButton, 1);
        if (c.answer == 0) {
            ASSERT_EQ(relinks.size(), 1u);
            EXPECT_EQ(relinks[0].name.toStdString(), "Gone");
            EXPECT_EQ(relinks[0].videoPath.toStdString(), opened.videoPath.toStdString());
            EXPECT_EQ(relinks[0].folderPath.toStdString(), opened.folderPath.toStdString());
            EXPECT_TRUE(QDir(opened.folderPath).exists());
        } else {
            EXPECT_TRUE(relinks.empty());
            ASSERT_TRUE(waitUntil([&] { return !QDir(opened.folderPath).exists(); }, [&] { settle(); }))
                << "the project the user answered for was not deleted";
            EXPECT_TRUE(transcripts.calls.contains(QStringLiteral("deleteAllDatabaseFiles:Gone"))) << transcripts.calls.join(", ").toStdString();
        }

        // Ready for the next case: no project, no view.
        alerts.duringModal = nullptr;
        QObject::disconnect(&page(), &ProjectsPageViewModel::relinkRequested, nullptr, nullptr);
        if (QDir(opened.folderPath).exists())
            manager().deleteProject(projectNamed(QStringLiteral("Gone")));
        ASSERT_TRUE(waitUntil([&] { return manager().projects().isEmpty(); }, [&] { loadAndWait(); }));
        transcripts.calls.clear();
        decoys.clear();
        m_view.reset();
        m_page.reset();
    }
}

// While a picked video becomes a project, the page says so and stays usable.
TEST_F(ProjectsViewTest, APickedVideoShowsAProjectBeingMadeUntilItIsListed)
{
    ProbeGate gate;
    probeVideo = [&gate](const QString& path) {
        gate.pass();
        return MediaProbe::probe(path);
    };
    const QString picked = video(QStringLiteral("Interview.mov"));
    ProjectsView::Hooks hooks;
    hooks.pickVideo = [&](QWidget*) { return picked; };
    ProjectsView view(page(), hooks);
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.creatingLine()->isVisible());

    gate.hold();
    view.newProjectButton()->click();
    EXPECT_TRUE(view.creatingLine()->isVisible());
    EXPECT_EQ(view.creatingText(), QStringLiteral("Creating a project from “Interview.mov”…"));
    EXPECT_TRUE(view.newProjectButton()->isEnabled());
    ASSERT_TRUE(gate.waitForWaiting(1));

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return view.listView()->model()->rowCount() == 1; }, [&] { manager().waitForBackgroundWork(); }));
    EXPECT_FALSE(view.creatingLine()->isVisible());
    EXPECT_FALSE(gate.calledOn(qApp->thread()));
    // A row's tooltip names the project (a long name may be cut short in the row), not its folder.
    EXPECT_EQ(view.listView()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Interview"));
}

// The row menu: its items in order with their symbols, "Delete project" in red, title and
// symbol, and each item acting on the row's project.
TEST_F(ProjectsViewTest, RowMenuItemsCarryTheirSymbolsAndDeleteIsRed)
{
    ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Interview"), QStringLiteral("/nowhere/i.mov"),
                                    QDateTime::currentDateTime(), QStringLiteral("/nowhere/Interview")};
    QMenu menu;
    view().fillRowMenu(&menu, project);
    QStringList titles;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        titles << action->text();
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString() << " has no symbol";
    }
    EXPECT_EQ(titles, (QStringList{"Rename project", "View local project files", "Export Transcript", "Delete project"}));

    auto* remove = qobject_cast<QWidgetAction*>(menu.actions().last());
    ASSERT_NE(remove, nullptr);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    QWidget* line = remove->defaultWidget();
    ASSERT_NE(line, nullptr);
    auto isRed = [](const QColor& c) { return c.hslSaturation() > 150 && (c.hslHue() < 15 || c.hslHue() > 345); };
    QLabel* title = line->findChild<QLabel*>(QStringLiteral("destructiveTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Delete project"));
    EXPECT_TRUE(isRed(title->palette().color(QPalette::WindowText))) << title->palette().color(QPalette::WindowText).name().toStdString();
    const QImage drawn = line->grab().toImage();
    int redPixels = 0;
    const int symbolWidth = qMin(drawn.width(), 30);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < symbolWidth; ++x)
            redPixels += isRed(drawn.pixelColor(x, y)) ? 1 : 0;
    }
    EXPECT_GT(redPixels, 10) << "the bin is not drawn red";

    QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
    EXPECT_FALSE(menu.isVisible());
    ASSERT_EQ(alerts.shown.size(), 1u) << "choosing Delete project asked nothing";
    EXPECT_TRUE(alerts.shown.front().informativeText.contains(QStringLiteral("\"Interview\""))) << alerts.shown.front().informativeText.toStdString();
}

// The rename panel: the current name in a 300 × 24 field, and the buttons "Rename" and "Cancel".
TEST(RenameProjectPanelTest, FieldAndButtons)
{
    RenameProjectPanel panel(QStringLiteral("Rename Project"), QStringLiteral("Enter a new name for this project:"), QStringLiteral("Interview"));
    panel.show();
    ASSERT_NE(panel.field(), nullptr);
    EXPECT_EQ(panel.field()->text(), QStringLiteral("Interview"));
    EXPECT_EQ(panel.field()->size(), QSize(300, 24));
    QStringList buttons;
    for (QAbstractButton* button : panel.findChild<QDialogButtonBox*>()->buttons())
        buttons << button->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Rename"}));
    QAbstractButton* rename = nullptr;
    for (QAbstractButton* button : panel.findChild<QDialogButtonBox*>()->buttons()) {
        if (button->text() == QStringLiteral("Rename"))
            rename = button;
    }
    ASSERT_NE(rename, nullptr);
    panel.field()->setText(QStringLiteral("Interview 2"));
    rename->click();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.textValue(), QStringLiteral("Interview 2"));
}

// The view-mode control stands at the tab bar's right, grid then list, and neither of its buttons
// changes anything.
TEST_F(ProjectsViewTest, TheViewModeControlStandsRightOfTheTabsAndChangesNothing)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Talk.mov"))));
    loadAndWait();
    view().selectTab(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    const QList<QToolButton*> modes = view().viewModeButtons();
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0]->toolTip(), QStringLiteral("Grid"));
    EXPECT_EQ(modes[1]->toolTip(), QStringLiteral("List"));
    QPushButton* lastTab = nullptr;
    for (QPushButton* button : view().findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Shared with me"))
            lastTab = button;
    }
    ASSERT_NE(lastTab, nullptr);
    auto inView = [&](QWidget* w) { return QRect(w->mapTo(&view(), QPoint()), w->size()); };
    EXPECT_TRUE(modes[0]->isVisible() && modes[1]->isVisible());
    EXPECT_GT(inView(modes[0]).left(), inView(lastTab).right());
    EXPECT_GT(inView(modes[1]).left(), inView(modes[0]).right());
    EXPECT_TRUE(inView(modes[0]).intersects(QRect(0, inView(lastTab).top(), view().width(), inView(lastTab).height())));

    const int rows = view().listView()->model()->rowCount();
    for (QToolButton* mode : modes) {
        mode->click();
        EXPECT_EQ(view().selectedTab(), 1);
        EXPECT_EQ(view().listView()->model()->rowCount(), rows);
        EXPECT_TRUE(view().listView()->isVisible());
    }
}

} // namespace
