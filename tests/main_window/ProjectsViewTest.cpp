#include "ProjectsPageFixture.h"

#include "main_window/ProjectsView.h"
#include "support/ProbeGate.h"

#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QTest>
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

} // namespace
