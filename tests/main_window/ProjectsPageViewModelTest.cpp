/*
 * Exercises ProjectsPageViewModel and the pieces it relies on. Covered are importing a video into
 * a project, the missing-video check with bookmarks and metadata.json, opening, relinking,
 * exporting, renaming and deleting projects, and the durations shown in rows through
 * ProjectDurationCache. Most tests create projects through the fixture's manager and call settle()
 * so that background work and events finish. They then act on page() and read the rows, recorded
 * alerts, transcript calls or selections. ProbeGate holds probes at a gate, so a test can see what
 * is in flight, which thread it runs on and how many run together.
 */
#include "ProjectsPageFixture.h"

#include "projects/ProjectMetadata.h"
#include "support/LogCapture.h"
#include "support/ProbeGate.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The project's metadata.json as an object, or an empty object when it cannot be read.
QJsonObject readMetadata(const QString& folder)
{
    return ProjectMetadata::read(ProjectMetadata::pathInFolder(folder)).value_or(QJsonObject());
}

} // namespace

class ProjectsPageViewModelTest : public ProjectsPageFixture {};

TEST_F(ProjectsPageViewModelTest, ImportMakesOneProjectNamedAfterTheFileAndOpensNothing)
{
    page().appear();
    page().importVideo(video(QStringLiteral("Interview.mov")));
    settle();
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Interview")});
    // Importing lists the project but neither selects it nor shows an alert.
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(alerts.shown.empty());

    // A file that cannot become a project is refused with a message, and the list stays as it was.
    page().importVideo(temp.filePath(QStringLiteral("videos/missing.mov")));
    settle();
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Interview")});
    EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Could Not Create Project")});
}

// Making a project reads its video, which may wait on a slow or remote disk: the page hands the
// work to a background task, says meanwhile that a project is being made, and lists it once made.
TEST_F(ProjectsPageViewModelTest, ImportReadsTheVideoInTheBackgroundAndShowsTheProjectBeingMade)
{
    ProbeGate gate;
    // The probe passes the gate, then reports a 42-second video whose size is the file's own, so
    // the test can hold it partway through a read.
    probeVideo = [&gate](const QString& path) {
        gate.pass();
        MediaProbe::Result result;
        result.ok = true;
        result.hasVideo = true;
        result.fileSize = QFileInfo(path).size();
        result.duration = 42.0;
        return result;
    };
    page().appear();
    QSignalSpy creating(&page(), &ProjectsPageViewModel::creatingProjectsChanged);
    // With the gate held, the probe waits there: importVideo has returned, but the project is
    // still being made.
    gate.hold();
    page().importVideo(video(QStringLiteral("Interview.mov")));
    EXPECT_TRUE(page().isCreatingProject());
    EXPECT_EQ(page().creatingProjectFiles(), QStringList{QStringLiteral("Interview.mov")});
    // One waiting probe proves that the read has started, while no row exists yet.
    ASSERT_TRUE(gate.waitForWaiting(1));
    EXPECT_TRUE(rowNames().isEmpty());

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !page().isCreatingProject(); }));
    EXPECT_FALSE(gate.calledOn(qApp->thread())) << "the video was read on the GUI thread";
    // The creating-projects signal fires twice: once when the file is added and once when the
    // project is done.
    EXPECT_EQ(creating.count(), 2);
    settle();
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Interview")});
    // The probed length is written into the new project's metadata.
    EXPECT_EQ(readMetadata(projectNamed(QStringLiteral("Interview")).folderPath).value(QStringLiteral("duration")).toDouble(), 42.0);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(selected.empty());
}

// A creation that fails in the background tells the user why once it has ended.
TEST_F(ProjectsPageViewModelTest, ACreationThatFailsInTheBackgroundSaysWhy)
{
    page().appear();
    // The projects folder has become a file: no project folder can be made in it.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    ASSERT_TRUE(writeText(root(), "not a folder"));
    page().importVideo(video(QStringLiteral("Interview.mov")));
    // The failure arrives later, so right after importVideo no alert has been shown.
    EXPECT_TRUE(alerts.shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !page().isCreatingProject(); }));
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Could Not Create Project")});
    EXPECT_TRUE(alerts.shown.front().informativeText.startsWith(QStringLiteral("Could not create the project folder")))
        << alerts.shown.front().informativeText.toStdString();
    settle();
    EXPECT_TRUE(rowNames().isEmpty());
}

// The user may leave the page while a project is made: a creation that fails then is still
// reported, through the window's alerts, which outlive the page.
TEST_F(ProjectsPageViewModelTest, ACreationThatFailsAfterThePageIsGoneIsStillReported)
{
    page().appear();
    ASSERT_TRUE(QDir(root()).removeRecursively());
    ASSERT_TRUE(writeText(root(), "not a folder"));
    page().importVideo(video(QStringLiteral("Interview.mov")));
    // The creation's answer comes back on the GUI thread's next turn: the page is gone by then.
    m_page.reset();
    // The alert comes through the fixture's ScriptedAlerts, which outlive the page.
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.empty(); }));
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Could Not Create Project")});
    EXPECT_TRUE(alerts.shown.front().informativeText.startsWith(QStringLiteral("Could not create the project folder")))
        << alerts.shown.front().informativeText.toStdString();
    settle();
    // No project is left listed by the manager.
    EXPECT_TRUE(manager().projects().isEmpty());
}

// How the video check ends for each state of the project's video, bookmark and metadata.json.
TEST_F(ProjectsPageViewModelTest, VideoCheckTable)
{
    struct Case {
        const char* label;
        bool videoAtRecordedPath;
        const char* bookmark;     // "ok": the bookmark of the recorded path; else stored as it is
        bool movedVideoExists;    // the bookmark leads to a file that is there
        bool metadataWritable;
        const char* metadataText; // replaces metadata.json when set
        bool opens;
        bool opensFromMovedPath;
    };
    // Each row is one situation. Only the first three rows open a project, and the second and
    // third open it from the moved path.
    const Case cases[] = {
        {"video where it was", true, "ok", false, true, nullptr, true, false},
        {"moved, bookmark finds it", false, "ok", true, true, nullptr, true, true},
        {"moved, metadata cannot be written", false, "ok", true, false, nullptr, true, true},
        {"moved, bookmark leads nowhere", false, "ok", false, true, nullptr, false, false},
        {"bookmark not base64", false, "not base64!\n", true, true, nullptr, false, false},
        {"no bookmark", false, nullptr, true, true, nullptr, false, false},
        {"metadata not JSON", false, "ok", true, true, "{ broken", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        alerts.shown.clear();
        selected.clear();
        // Each case gets its own project (Case0, Case1 and so on), so earlier cases leave nothing
        // in its way.
        const QString name = QStringLiteral("Case%1").arg(n++);
        const QString recorded = video(name + QStringLiteral(".mov"));
        const QString movedTo = temp.filePath(QStringLiteral("elsewhere/") + name + QStringLiteral(".mov"));
        ASSERT_TRUE(manager().createProject(recorded));
        settle();
        const QString folder = projectNamed(name).folderPath;
        QJsonObject metadata = readMetadata(folder);
        // With no bookmark the key is removed; any value other than "ok" is written as the
        // bookmark text, including unreadable ones.
        if (!c.bookmark)
            metadata.remove(ProjectMetadata::bookmarkDataKey);
        else if (QByteArray(c.bookmark) != "ok")
            metadata[ProjectMetadata::bookmarkDataKey] = QString::fromUtf8(c.bookmark);
        // When metadataText is set, it replaces the file with text that is not valid JSON.
        writeText(ProjectMetadata::pathInFolder(folder), c.metadataText ? QByteArray(c.metadataText) : QJsonDocument(metadata).toJson());
        if (c.movedVideoExists)
            writeText(movedTo, "moved movie");
        // The recorded video is removed, and the fake resolver is told that the bookmark now leads
        // to movedTo; whether a file is there depends on movedVideoExists.
        if (!c.videoAtRecordedPath) {
            QFile::remove(recorded);
            moved.insert(recorded, movedTo);
        }
        // An empty function leaves the page's own metadata writer in place; otherwise every write
        // fails with "disk full".
        updateMetadata = c.metadataWritable ? std::function<bool(const QString&, const QJsonObject&, QString*)>()
                                            : [](const QString&, const QJsonObject&, QString* error) {
                                                  *error = QStringLiteral("disk full");
                                                  return false;
                                              };
        // The page reads updateMetadata only when it is built, so it is rebuilt for each case.
        m_page.reset();
        const ProjectManager::Project project = projectNamed(name);

        page().openProject(project);

        // A project either opens once or shows the can't-find-video alert, never both.
        ASSERT_EQ(selected.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(alerts.titles().contains(QStringLiteral("Oops...we can't find the video file.")), !c.opens);
        if (c.opens) {
            EXPECT_EQ(selected[0].name, name);
            EXPECT_EQ(selected[0].videoPath, c.opensFromMovedPath ? movedTo : recorded);
        }
        // After a relink, the metadata records the new path but keeps the bookmark and the
        // creation time unchanged.
        if (c.opensFromMovedPath && c.metadataWritable) {
            const QJsonObject after = readMetadata(folder);
            EXPECT_EQ(after.value(ProjectMetadata::videoPathKey).toString(), movedTo);
            EXPECT_EQ(after.value(ProjectMetadata::bookmarkDataKey), metadata.value(ProjectMetadata::bookmarkDataKey));
            EXPECT_EQ(after.value(ProjectMetadata::createdAtKey), metadata.value(ProjectMetadata::createdAtKey));
        }
    }
}

TEST_F(ProjectsPageViewModelTest, OpeningPostsTheProjectNameBeforeTheWindowOpensIt)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Demo.mov"))));
    settle();
    QStringList events;
    NotificationObservation observation(center, QStringLiteral("zelvoraSetProject"), [&](const Notification& n) {
        events.append(QStringLiteral("posted:") + n.userInfo.value(QStringLiteral("projectName")).toString());
    });
    page();
    m_page.reset();
    ProjectsPageViewModel::Dependencies deps;
    deps.projects = &manager();
    deps.notifications = &center;
    deps.alerts = &alerts;
    // This view model's selection callback writes into the same list as the notification observer,
    // so the list shows the order of the two.
    deps.onProjectSelected = [&](const ProjectManager::Project& p) { events.append(QStringLiteral("opened:") + p.name); };
    ProjectsPageViewModel vm(deps);
    vm.openProject(projectNamed(QStringLiteral("Demo")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("posted:Demo"), QStringLiteral("opened:Demo")}));
}

TEST_F(ProjectsPageViewModelTest, MissingVideoDialogRelinksOrDeletes)
{
    const QString path = video(QStringLiteral("Gone.mov"));
    ASSERT_TRUE(manager().createProject(path));
    settle();
    QFile::remove(path);
    QSignalSpy relink(&page(), &ProjectsPageViewModel::relinkRequested);

    // Answer 0 in the missing-video alert asks for a relink: the signal fires and nothing opens.
    alerts.answers = {0};
    page().openProject(projectNamed(QStringLiteral("Gone")));
    ASSERT_EQ(relink.count(), 1);
    EXPECT_TRUE(selected.empty());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("The video file for this project couldn't be located at:\n") + path);

    // Answer 1 deletes the project, so no projects remain.
    alerts.answers = {1};
    page().openProject(projectNamed(QStringLiteral("Gone")));
    settle();
    EXPECT_TRUE(manager().projects().isEmpty());
    EXPECT_TRUE(selected.empty());
}

TEST_F(ProjectsPageViewModelTest, RelinkSuccessFindsTheProjectByNameAfterAReload)
{
    const QString path = video(QStringLiteral("Talk.mov"));
    ASSERT_TRUE(manager().createProject(path));
    settle();
    QFile::remove(path);
    const ProjectManager::Project before = projectNamed(QStringLiteral("Talk"));
    alerts.answers = {0};
    page().openProject(before);

    // The relink sheet records the new video and reloads the list: every id changes.
    const QString newPath = video(QStringLiteral("Talk-new.mov"));
    // The new path is written straight into metadata.json and the list is reloaded, so every
    // project gets a new id.
    ASSERT_TRUE(ProjectMetadata::update(ProjectMetadata::pathInFolder(before.folderPath),
                                        {{ProjectMetadata::videoPathKey, newPath}}));
    loadAndWait();
    ASSERT_NE(projectNamed(QStringLiteral("Talk")).id, before.id);

    // Only the name survives the reload, so the page finds the project by name and opens it with
    // the new video path.
    page().handleRelinkSuccess(before.name);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].name, QStringLiteral("Talk"));
    EXPECT_EQ(selected[0].videoPath, newPath);
}

// The exported track: 1 when it has a transcript, else the lowest track that has one; always
// asked for by the project's folder name.
TEST_F(ProjectsPageViewModelTest, RowExportPicksTheTrackThatHasATranscript)
{
    struct Case {
        std::set<int> tracks;
        int expected; // -1: nothing to export
    };
    // For example, {0, 1} gives 1 even though 0 is lower; {0, 2} gives 0 because 1 is missing; {2,
    // 3} gives 2; and no tracks at all means no export and an "Export Failed" alert.
    const Case cases[] = {{{1}, 1}, {{0}, 0}, {{0, 1}, 1}, {{0, 2}, 0}, {{2, 3}, 2}, {{}, -1}};
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Lecture.mov"))));
    settle();
    const ProjectManager::Project project = projectNamed(QStringLiteral("Lecture"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case replaces the stored tracks, while the cache stays empty.
        transcripts.stored[QStringLiteral("Lecture")] = c.tracks;
        transcripts.exports.clear();
        alerts.shown.clear();
        revealed.clear();
        page().exportProjectTranscript(project);
        if (c.expected < 0) {
            EXPECT_TRUE(transcripts.exports.empty());
            EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Export Failed")});
        } else {
            ASSERT_EQ(transcripts.exports.size(), 1u);
            EXPECT_EQ(transcripts.exports[0], std::make_pair(QStringLiteral("Lecture"), c.expected));
            // A successful export reveals one file and shows no alert.
            EXPECT_EQ(revealed.size(), 1);
            EXPECT_TRUE(alerts.shown.empty());
        }
    }
}

// Exporting asks the store about each track and writes the whole transcript, and renaming closes
// the store's connections: none of it waits on the GUI thread.
TEST_F(ProjectsPageViewModelTest, ExportAndRenameLeaveTheStoreToAWorker)
{
    // The page's own workers run the store calls, so each wait must drive settle() until their
    // results land.
    ownWorkers = true;
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Lecture.mov"))));
    settle();
    transcripts.stored[QStringLiteral("Lecture")] = {0};
    page().exportProjectTranscript(projectNamed(QStringLiteral("Lecture")));
    ASSERT_TRUE(waitUntil([&] { return revealed.size() == 1; }, [&] { settle(); }));
    EXPECT_EQ(transcripts.exports.size(), 1u);

    QSignalSpy finished(&page(), &ProjectsPageViewModel::renameFinished);
    typedName = QStringLiteral("Lecture 2");
    page().renameProject(projectNamed(QStringLiteral("Lecture")));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, [&] { settle(); }));
    ASSERT_TRUE(waitUntil([&] { return transcripts.calls.contains(QStringLiteral("resetDatabaseConnections:Lecture")); },
                          [&] { settle(); }));
    // Every store call ran off the GUI thread.
    EXPECT_EQ(storeCallsOnGuiThread, 0);
}

TEST_F(ProjectsPageViewModelTest, RenameRefusesUnsafeOrTakenNamesWithAMessage)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Interview.mov"))));
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Taken.mov"))));
    settle();
    // Two dot names, a slash, a leading dot, and a taken name with and without surrounding spaces
    // are each refused.
    const char* refused[] = {"..", ".", "a/b", ".hidden", "Taken", "  Taken  "};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        alerts.shown.clear();
        transcripts.calls.clear();
        typedName = QString::fromUtf8(name);
        QSignalSpy finished(&page(), &ProjectsPageViewModel::renameFinished);
        page().renameProject(projectNamed(QStringLiteral("Interview")));
        settle();
        EXPECT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown.at(0).messageText, QStringLiteral("Cannot Rename Project"));
        EXPECT_FALSE(alerts.shown.at(0).informativeText.isEmpty());
        // A refused rename touches nothing: there is no transcript call and no renameFinished, and
        // the old folder stays.
        EXPECT_TRUE(transcripts.calls.isEmpty()) << transcripts.calls.join(',').toStdString();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(QFileInfo::exists(projectNamed(QStringLiteral("Interview")).folderPath));
    }
    // Unchanged, blank or cancelled: nothing at all.
    for (std::optional<QString> answer : {std::optional<QString>(QStringLiteral("Interview")),
                                          std::optional<QString>(QStringLiteral("   ")), std::optional<QString>()}) {
        alerts.shown.clear();
        typedName = answer;
        page().renameProject(projectNamed(QStringLiteral("Interview")));
        EXPECT_TRUE(alerts.shown.empty());
    }
}

TEST_F(ProjectsPageViewModelTest, RenameReportsCompletionOnlyOnceTheFolderMoved)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Interview.mov"))));
    settle();
    QStringList posted;
    NotificationObservation observation(center, QStringLiteral("zelvoraSetProject"), [&](const Notification& n) {
        posted.append(n.userInfo.value(QStringLiteral("projectName")).toString());
    });
    QSignalSpy finished(&page(), &ProjectsPageViewModel::renameFinished);
    // The spaces around the typed name are trimmed, giving "Interview 2".
    typedName = QStringLiteral("  Interview 2  ");
    page().renameProject(projectNamed(QStringLiteral("Interview")));
    // Background work runs inline here, so the connections for the old name are closed before
    // renameProject returns.
    EXPECT_EQ(transcripts.calls, QStringList{QStringLiteral("resetDatabaseConnections:Interview")});
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, [&] { settle(); }));
    // renameFinished carries the new name as its second argument and success as its third.
    EXPECT_TRUE(finished.at(0).at(2).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("Interview 2"));
    // The new name is posted once, and the project's folder, with its metadata, already has that
    // name.
    EXPECT_EQ(posted, QStringList{QStringLiteral("Interview 2")});
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Interview 2/metadata.json"))));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(ProjectsPageViewModelTest, DeleteClosesConnectionsAndCachesFirstAndReimportFindsNoOldTranscript)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Clip.mov"))));
    settle();
    transcripts.stored[QStringLiteral("Clip")] = {0};
    transcripts.cached[QStringLiteral("Clip")] = {0};
    page().appear();
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Clip")});

    alerts.answers = {1}; // Cancel
    page().confirmDelete(projectNamed(QStringLiteral("Clip")));
    EXPECT_TRUE(transcripts.calls.isEmpty());

    alerts.answers = {0};
    page().confirmDelete(projectNamed(QStringLiteral("Clip")));
    // "Project deleted!" waits for the deletion.
    EXPECT_FALSE(page().showDeletedNotification());
    ASSERT_TRUE(waitUntil([&] { return page().showDeletedNotification(); }, [&] { settle(); }));
    // The hooks run in the order they close and clear: connections first, then the database files,
    // then the cache.
    EXPECT_EQ(transcripts.calls, (QStringList{QStringLiteral("resetDatabaseConnections:Clip"), QStringLiteral("deleteAllDatabaseFiles:Clip"),
                                              QStringLiteral("resetCache:Clip")}));
    EXPECT_TRUE(rowNames().isEmpty());
    // The notice hides itself after the page's 200 ms notice delay.
    ASSERT_TRUE(waitUntil([&] { return !page().showDeletedNotification(); }, [&] { settle(); }));

    // A new project with the same name must not find the old transcript. The hooks erased both the
    // stored and the cached copies, so no track has one and no export is attempted.
    page().importVideo(video(QStringLiteral("Clip.mov")));
    settle();
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Clip")});
    transcripts.exports.clear();
    page().exportProjectTranscript(projectNamed(QStringLiteral("Clip")));
    EXPECT_TRUE(transcripts.exports.empty());
    EXPECT_TRUE(alerts.titles().contains(QStringLiteral("Export Failed")));
}

TEST_F(ProjectsPageViewModelTest, OneBadMetadataAmongFiveHidesOnlyThatProject)
{
    for (int i = 0; i < 5; ++i) {
        QJsonObject metadata = metadataFor(video(QStringLiteral("v%1.mov").arg(i)), 100 + i);
        metadata[QStringLiteral("duration")] = 60.0 * (i + 1);
        makeProjectFolder(root(), QStringLiteral("P%1").arg(i), metadata);
    }
    // P2's metadata is not valid JSON, so only P2 is missing from the rows.
    writeText(ProjectMetadata::pathInFolder(QDir(root()).filePath(QStringLiteral("P2"))), "{ not json");
    page().appear();
    loadAndWait();
    // The rows run from P4 down to P0.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("P4"), QStringLiteral("P3"), QStringLiteral("P1"), QStringLiteral("P0")}));
    // P4 stores 60 × 5 = 300 seconds, which is shown as "0h 05m 00s".
    EXPECT_TRUE(waitUntil([&] { return page().model()->items().at(0).duration == QStringLiteral("0h 05m 00s"); }))
        << page().model()->items().at(0).duration.toStdString();
}

// "Created" is the project's date in the locale's medium date style with the short time style:
// the month named, the time without seconds.
TEST_F(ProjectsPageViewModelTest, CreatedIsTheMediumDateWithTheShortTime)
{
    // Both lookups answer one second, so only the date matters in this test.
    ProjectDurationCache cache([](const QString&) { return std::optional<double>(1.0); },
                               [](const ProjectManager::Project&) { return std::optional<double>(1.0); });
    // Noon in UTC is the same day in every zone a test machine is likely to be in.
    const QDateTime created(QDate(2026, 3, 5), QTime(12, 0, 30), QTimeZone::utc());
    const ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Dated"), video(QStringLiteral("d.mov")), created, {}};
    // The default locale is saved so that it can be restored after the cases.
    const QLocale before;
    struct Case {
        const char* locale;
        const char* pattern;
    };
    // The en_US pattern allows a plain space, a no-break space or a narrow no-break space before
    // AM or PM. de_DE gives the numeric date with a 24-hour time.
    for (const Case c : {Case{"en_US", R"(^Mar 5, 2026, \d{1,2}:\d{2}[ \x{00A0}\x{202F}][AP]M$)"},
                         Case{"de_DE", R"(^05\.03\.2026, \d{2}:\d{2}$)"}}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString text = ProjectItem::make(project, cache).created;
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(text).hasMatch()) << c.locale << ": " << text.toStdString();
    }
    // Restored so that later tests format in the machine's own locale.
    QLocale::setDefault(before);
}

TEST_F(ProjectsPageViewModelTest, DurationsComeFromMetadataOrOneProbeAndAMissingVideoShowsADash)
{
    std::atomic_int probes = 0;
    // The probe always answers 7384 seconds and counts its calls; the stored lookup answers 150
    // seconds, and only for a project named Stored.
    ProjectDurationCache cache([&](const QString&) { ++probes; return std::optional<double>(7384.0); },
                               [](const ProjectManager::Project& p) -> std::optional<double> {
                                   return p.name == QStringLiteral("Stored") ? std::optional<double>(150.0) : std::nullopt;
                               });
    ProjectManager::Project stored{QUuid::createUuid(), QStringLiteral("Stored"), video(QStringLiteral("s.mov")), QDateTime::currentDateTime(), {}};
    ProjectManager::Project probed{QUuid::createUuid(), QStringLiteral("Probed"), video(QStringLiteral("p.mov")), QDateTime::currentDateTime(), {}};
    // gone is named Stored, but its video does not exist, so the dash wins over the stored length.
    ProjectManager::Project gone{QUuid::createUuid(), QStringLiteral("Stored"), temp.filePath(QStringLiteral("none.mov")), QDateTime::currentDateTime(), {}};
    // The length as the row shows it once the lookup has answered.
    auto shown = [&](const ProjectManager::Project& project) {
        QString text;
        EXPECT_TRUE(waitUntil([&] {
            text = ProjectItem::make(project, cache).duration;
            return text != ProjectItem::pendingDuration;
        })) << project.name.toStdString();
        return text;
    };
    for (int refresh = 0; refresh < 3; ++refresh) {
        // 150 seconds is 0h 02m 30s. 7384 seconds is 2 hours (7200 s) plus 184 seconds, which is 3
        // minutes and 4 seconds.
        EXPECT_EQ(shown(stored), QStringLiteral("0h 02m 30s"));
        EXPECT_EQ(shown(probed), QStringLiteral("2h 03m 04s"));
        // A missing video shows the dash at once, without waiting for a lookup.
        EXPECT_EQ(ProjectItem::make(gone, cache).duration, ProjectItem::noDuration);
    }
    // Across three refreshes the one video is probed once; later answers come from the cache.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(cache.probeCount(), 1);
    // The file changed: probed again.
    QThread::msleep(20);
    writeText(probed.videoPath, "a longer movie than before");
    // The changed file stays pending until its new probe answers.
    EXPECT_EQ(ProjectItem::make(probed, cache).duration, ProjectItem::pendingDuration);
    EXPECT_EQ(shown(probed), QStringLiteral("2h 03m 04s"));
    EXPECT_EQ(probes, 2);

    // Zero, negative, NaN and infinite lengths all format to nothing.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(ProjectItem::formatDuration(bad).has_value()) << bad;
}

// A video replaced under its project (while Zelvora runs, or while it was closed) shows the new
// file's length, not the one metadata.json kept for the old file.
TEST_F(ProjectsPageViewModelTest, AReplacedVideoIsProbedAgainRatherThanShownWithItsStoredLength)
{
    struct Case {
        const char* name;
        bool replacedWhileClosed; // a new cache meets the file already replaced
    };
    const Case cases[] = {{"replaced while running", false}, {"replaced while closed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = temp.filePath(QStringLiteral("Replaced %1").arg(c.replacedWhileClosed));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString videoPath = video(QStringLiteral("replaced-%1.mov").arg(c.replacedWhileClosed));
        ASSERT_TRUE(ProjectMetadata::write(ProjectMetadata::pathInFolder(folder),
                                           QJsonObject{{ProjectMetadata::durationKey, 150.0}}));
        ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Replaced"), videoPath,
                                        QDateTime::currentDateTime(), folder};
        // The probe reads fileLength, so changing it stands for the new file's length.
        std::atomic<double> fileLength = 150.0;
        auto probe = [&](const QString&) { return std::optional<double>(fileLength.load()); };
        auto shown = [&](ProjectDurationCache& cache) {
            QString text;
            EXPECT_TRUE(waitUntil([&] {
                text = ProjectItem::make(project, cache).duration;
                return text != ProjectItem::pendingDuration;
            }));
            return text;
        };
        // The pause and the new content make the file differ from the one that the stored length
        // belongs to.
        auto replace = [&] {
            QThread::msleep(20);
            fileLength = 3600.0;
            ASSERT_TRUE(writeText(videoPath, "another, longer movie"));
        };

        // This cache has only the probe, so the 150 seconds come from metadata.json in the project
        // folder.
        std::unique_ptr<ProjectDurationCache> cache = std::make_unique<ProjectDurationCache>(probe);
        EXPECT_EQ(shown(*cache), QStringLiteral("0h 02m 30s"));
        EXPECT_EQ(cache->probeCount(), 0) << "the stored length is used while the file is unchanged";
        replace();
        if (c.replacedWhileClosed)
            cache = std::make_unique<ProjectDurationCache>(probe);
        // 3600 seconds is "1h 00m 00s", found by a single probe whichever cache meets the change.
        EXPECT_EQ(shown(*cache), QStringLiteral("1h 00m 00s"));
        EXPECT_EQ(cache->probeCount(), 1);
    }
}

// A page of many projects with no stored length never opens a video on the GUI thread: the rows
// are listed at once with a placeholder, the videos are read a few at a time in the background,
// and each answer redraws its own row only.
TEST_F(ProjectsPageViewModelTest, ManyLengthsAreLookedUpInTheBackgroundAndFillInTheirOwnRows)
{
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        makeProjectFolder(root(), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')),
                          metadataFor(video(QStringLiteral("v%1.mov").arg(i)), 1000 + i));
    ProbeGate gate;
    std::atomic_int probes = 0;
    ProjectDurationCache cache([&](const QString& path) {
        ++probes;
        gate.pass();
        // Each video has its own length: v17.mov is 17 minutes long.
        const QString stem = QFileInfo(path).completeBaseName().mid(1);
        // For example, "v17.mov" gives the stem "17", so 60 × 18 = 1080 seconds.
        return std::optional<double>(60.0 * (stem.toInt() + 1));
    });
    // Set before the page is built, so that the page uses this cache.
    durations = &cache;
    loadAndWait();
    ASSERT_EQ(manager().projects().size(), count);

    // The gate is closed before the page appears, so lookups pile up at it.
    gate.hold();
    page().appear();
    ASSERT_EQ(page().model()->rowCount(), count);
    for (const ProjectItem& item : page().model()->items())
        EXPECT_EQ(item.duration, ProjectItem::pendingDuration) << item.name.toStdString();
    // Exactly lookupsAtOnce probes wait at the gate; the 50 ms pause gives any extra lookup time
    // to arrive and break the count.
    ASSERT_TRUE(gate.waitForWaiting(ProjectDurationCache::lookupsAtOnce));
    QThread::msleep(50);
    EXPECT_EQ(gate.waiting(), ProjectDurationCache::lookupsAtOnce) << "more videos read at once than allowed";
    EXPECT_FALSE(gate.calledOn(qApp->thread()));

    QSignalSpy changed(page().model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(page().model(), &QAbstractItemModel::modelReset);
    gate.release();
    ASSERT_TRUE(waitUntil([&] {
        for (const ProjectItem& item : page().model()->items()) {
            if (item.duration == ProjectItem::pendingDuration)
                return false;
        }
        return true;
    }, 30000));
    EXPECT_FALSE(gate.calledOn(qApp->thread()));
    EXPECT_EQ(probes, count);
    EXPECT_EQ(reset.count(), 0);
    // There is one dataChanged per project, each covering a single row, and no reset of the whole
    // model.
    EXPECT_EQ(changed.count(), count);
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        EXPECT_EQ(first.row(), last.row()) << "one answer redrew several rows";
    }
    for (const ProjectItem& item : page().model()->items()) {
        // Each row's length is worked out again from its video name, the same way the probe did
        // it.
        const int minutes = QFileInfo(item.project.videoPath).completeBaseName().mid(1).toInt() + 1;
        EXPECT_EQ(item.duration, ProjectItem::formatDuration(60.0 * minutes).value()) << item.name.toStdString();
    }

    // Known lengths are shown at once on the next refresh; no video is read again.
    page().refreshProjectItems();
    for (const ProjectItem& item : page().model()->items())
        EXPECT_NE(item.duration, ProjectItem::pendingDuration) << item.name.toStdString();
    EXPECT_EQ(probes, count);
    EXPECT_EQ(cache.lookupsPending(), 0);
}

// The store's steps of a deletion wait for the database's queue (busy, say, with a long save):
// they run on a worker in their order, and the folder goes only after them.
TEST_F(ProjectsPageViewModelTest, DeletionClosesTheStoreOffTheGuiThreadBeforeTheFolderGoes)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Clip.mov"))));
    settle();
    const ProjectManager::Project clip = projectNamed(QStringLiteral("Clip"));

    std::mutex mutex;
    QStringList steps;
    std::atomic_bool holding{true};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Each step notes whether it ran on the GUI thread and whether the project folder was already
    // gone; the expected list below has neither suffix.
    auto note = [&](const QString& step) {
        std::lock_guard lock(mutex);
        steps << step + (QThread::currentThread() == qApp->thread() ? QStringLiteral(" on the GUI thread") : QString())
                 + (QFileInfo::exists(clip.folderPath) ? QString() : QStringLiteral(" after the folder went"));
    };
    ProjectDeletion::TranscriptHooks hooks;
    // Stands for a busy database queue: it blocks for up to two seconds until released, and only
    // then clears holding.
    hooks.resetDatabaseConnections = [&](const QString& name) {
        note(QStringLiteral("connections:") + name);
        released.wait_for(std::chrono::seconds(2)); // the queue is busy (two seconds at most)
        holding = false;
    };
    hooks.deleteAllDatabaseFiles = [&](const QString& name) {
        note(QStringLiteral("files:") + name);
        return true;
    };
    hooks.resetCache = [&](const QString& name) { note(QStringLiteral("cache:") + name); };
    ProjectDeletion deletion(manager(), hooks);
    QSignalSpy finished(&deletion, &ProjectDeletion::finished);

    deletion.deleteProject(clip);
    // Had the hook run on the GUI thread, deleteProject would have blocked until the wait ended,
    // and holding would read false here.
    EXPECT_TRUE(holding) << "the deletion waited for the store on the GUI thread";
    EXPECT_TRUE(QFileInfo::exists(clip.folderPath));
    // Releasing the queue lets the remaining steps, and then the folder's removal, go ahead.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, [&] { settle(); }));
    // finished's second argument is the success flag.
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_FALSE(QFileInfo::exists(clip.folderPath));
    std::lock_guard lock(mutex);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("connections:Clip"), QStringLiteral("files:Clip"), QStringLiteral("cache:Clip")}));
}

TEST_F(ProjectsPageViewModelTest, DeleteAllClosesConnectionsThenEmptiesThePage)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("A.mov"))));
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("B.mov"))));
    settle();
    page().appear();
    alerts.answers = {0};
    page().confirmDeleteAll();
    // closeAllConnections is the first transcript call made.
    EXPECT_EQ(transcripts.calls.value(0), QStringLiteral("closeAllConnections"));
    EXPECT_FALSE(page().showDeletedNotification()) << "the notice waits for the folders to go";
    ASSERT_TRUE(waitUntil([&] { return page().showDeletedNotification(); }, [&] { settle(); }));
    ASSERT_TRUE(waitUntil([&] { return rowNames().isEmpty() && QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); },
                          [&] { settle(); }));
}

TEST_F(ProjectsPageViewModelTest, OneRefreshObserverPerPageAndNoneAfterItIsGone)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("A.mov"))));
    loadAndWait();
    // Three appear calls still leave a single observer, so there is one log line per notice.
    page().appear();
    page().appear();
    page().appear();
    LogCapture log;
    center.post(QStringLiteral("RefreshProjectsList"));
    settle();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Received notification to refresh projects list")).size(), 1);

    // Once the page is gone the notice reaches nobody: no reload finds a project added on disk.
    m_page.reset();
    // A copy of A's metadata in a new folder B makes a project that a reload would find, which is
    // how the test tells whether any reload happened.
    const QString copy = root() + QStringLiteral("/B");
    ASSERT_TRUE(QDir().mkpath(copy));
    ASSERT_TRUE(QFile::copy(projectNamed(QStringLiteral("A")).folderPath + QStringLiteral("/metadata.json"), copy + QStringLiteral("/metadata.json")));
    center.post(QStringLiteral("RefreshProjectsList"));
    settle();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Received notification to refresh projects list")).size(), 1);
    QStringList listed;
    for (const ProjectManager::Project& project : manager().projects())
        listed << project.name;
    EXPECT_EQ(listed.join(", ").toStdString(), "A") << "the gone page's observer reloaded the list";
    // A reload now does find it: the copy is a project.
    loadAndWait();
    EXPECT_EQ(manager().projects().size(), 2);
}

TEST_F(ProjectsPageViewModelTest, ProjectFolderOpensOrSaysWhereItWasLooked)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Walk.mov"))));
    settle();
    const ProjectManager::Project project = projectNamed(QStringLiteral("Walk"));
    // An existing folder is opened through the alert presenter's openUrl, as a file URL, with no
    // alert.
    page().openProjectFolder(project);
    ASSERT_EQ(alerts.opened.size(), 1u);
    EXPECT_EQ(alerts.opened[0], QUrl::fromLocalFile(project.folderPath));
    EXPECT_TRUE(alerts.shown.empty());

    QDir(project.folderPath).removeRecursively();
    // Once the folder is gone, nothing is opened, and the alert gives the path that was checked.
    page().openProjectFolder(project);
    EXPECT_EQ(alerts.opened.size(), 1u);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Folder Not Found"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("The project folder could not be found at:\n") + project.folderPath);

    // Rename of a project whose folder is gone: an error, no rename panel.
    alerts.shown.clear();
    typedName = QStringLiteral("Other");
    page().renameProject(project);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Error"));
}
