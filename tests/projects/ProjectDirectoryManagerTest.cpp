/*
 * Tests ProjectDirectoryManager against a temporary home folder, an in-memory SettingsStore, a
 * NotificationCenter and a FakeClock. The fixture records every notification the manager posts and
 * builds the manager lazily, so a test can prepare settings and folders before construction.
 * Advancing the fake clock lets tests step past the 300 s caches for the projects directory and
 * for writability answers. The cases cover default-root creation, lookups that must not create
 * folders, legacy and hook-supplied settings, setting and resetting a custom folder, nested calls,
 * fallback from unusable folders, container paths and verification.
 */
#include "projects/ProjectDirectoryManager.h"

#include "ProjectsTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zelvora;
using namespace zelvora::testing;

class ProjectDirectoryManagerTest : public ::testing::Test {
protected:
    // Appends each of the three manager notifications to posted in arrival order, so tests can
    // compare both their names and their userInfo.
    ProjectDirectoryManagerTest()
    {
        observations.emplace_back(center, ProjectDirectoryManager::projectDirectoryChangedNotification,
                                  [this](const Notification& n) { posted.append(n); });
        observations.emplace_back(center, ProjectDirectoryManager::refreshProjectsListNotification,
                                  [this](const Notification& n) { posted.append(n); });
        observations.emplace_back(center, ProjectDirectoryManager::containerPathDetectedNotification,
                                  [this](const Notification& n) { posted.append(n); });
    }

    // Built on first use, with settings, center and clock shared with the test. Later calls return
    // the same instance, so its caches persist between lookups within a test.
    ProjectDirectoryManager& manager()
    {
        if (!m_manager)
            m_manager = std::make_unique<ProjectDirectoryManager>(documents(), home(), defaults, center, clock);
        return *m_manager;
    }
    QString home() const { return temp.filePath(QStringLiteral("home")); }
    QString documents() const { return temp.filePath(QStringLiteral("home/Documents")); }
    // Expected default root: the Zelvora_Projects folder inside documents(), which itself lies
    // inside home().
    QString defaultRoot() const { return documents() + QStringLiteral("/Zelvora_Projects"); }
    // A folder outside the home folder, so it gets the real writability test.
    QString outside(const QString& name) const
    {
        const QString path = temp.filePath(QStringLiteral("elsewhere/") + name);
        QDir().mkpath(path);
        return path;
    }
    // Reduces posted to names, keeping their order, for comparing against an expected sequence.
    QStringList postedNames() const
    {
        QStringList names;
        for (const Notification& n : posted)
            names.append(n.name);
        return names;
    }

    void checkFallback(const QString& folder);

    // Holds home, elsewhere and the other scratch paths; QTemporaryDir removes the whole tree when
    // the fixture is destroyed.
    QTemporaryDir temp;
    SettingsStore defaults; // in memory
    NotificationCenter center;
    // Shared with the manager, so advance() here moves the time its caches see.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QList<Notification> posted;
    std::vector<NotificationObservation> observations;
    // Declared last, so it is destroyed first, before the center, store and clock it was given.
    std::unique_ptr<ProjectDirectoryManager> m_manager;
};

TEST_F(ProjectDirectoryManagerTest, DefaultRootIsCreatedAtStartAndCachedFor300Seconds)
{
    // The first call constructs the manager, and construction creates the default root on disk.
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    EXPECT_TRUE(QFileInfo(defaultRoot()).isDir());

    const QString custom = outside(QStringLiteral("custom"));
    defaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
    defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, custom);
    // At 10 s the 300 s cache has not expired, so the cached default root is still returned
    // despite the new settings.
    clock->advance(10);
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    // The total is now 10 + 291 = 301 s, past the window, so the lookup is redone and the custom
    // folder is picked up.
    clock->advance(291);
    EXPECT_EQ(manager().getProjectsDirectory(), custom);
}

TEST_F(ProjectDirectoryManagerTest, LookupsNeverCreateFolders)
{
    // Construct first so the root exists, then delete it and clear the cache so the next lookups
    // recompute.
    manager();
    ASSERT_TRUE(QDir(defaultRoot()).removeRecursively());
    manager().clearProjectsDirectoryCache();
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    EXPECT_EQ(manager().getProjectDirectory(QStringLiteral("My Interview"), "test"),
              defaultRoot() + QStringLiteral("/My Interview"));
    EXPECT_FALSE(manager().isUsingCustomDirectory());
    EXPECT_FALSE(manager().getCustomDirectory());
    // None of the lookups above recreated the root. The explicit ensure call below is what creates
    // it.
    EXPECT_FALSE(QFileInfo::exists(defaultRoot()));

    manager().ensureProjectsDirectoryExists();
    EXPECT_TRUE(QFileInfo(defaultRoot()).isDir());
}

TEST_F(ProjectDirectoryManagerTest, ProjectFolderLookupRefusesUnsafeNames)
{
    // Empty names, parent references, names with a separator and dot-prefixed names all yield an
    // empty path rather than a folder under the root.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("../outside"), QStringLiteral("a/b"),
                                QStringLiteral(".hidden")}) {
        EXPECT_TRUE(manager().getProjectDirectory(name).isEmpty()) << name.toStdString();
    }
}

TEST_F(ProjectDirectoryManagerTest, CustomDirectorySources)
{
    // Both folders lie outside home, so they are given the real writability check.
    const QString legacy = outside(QStringLiteral("legacy"));
    const QString current = outside(QStringLiteral("current"));

    // Only the older key names an existing folder: it is used and carried over to the current key.
    defaults.setValue(ProjectDirectoryManager::customDirectoryKey, legacy);
    // Reading copies the older key's value into customProjectDirectoryPathKey and leaves
    // customDirectoryKey as it was.
    EXPECT_EQ(manager().getCustomDirectory(), legacy);
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customProjectDirectoryPathKey), legacy);
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customDirectoryKey), legacy);

    // The store's copy names a missing folder: the current key's folder wins.
    defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, current);
    // The hook reports the custom folder as enabled but names a folder that does not exist.
    // Because of that, the current key's existing folder is used instead.
    manager().setUserSettingsHooks({[this] {
                                        return ProjectDirectoryManager::UserSettingsHooks::Choice{
                                            true, temp.filePath(QStringLiteral("gone"))};
                                    },
                                    {}});
    EXPECT_TRUE(manager().isUsingCustomDirectory());
    EXPECT_EQ(manager().getCustomDirectory(), current);

    // The configured folder was deleted: the default root, with no setting changed.
    QDir(current).removeRecursively();
    QDir(legacy).removeRecursively();
    manager().clearProjectsDirectoryCache();
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    // A missing folder leaves the stored path in place. In checkFallback, by contrast, a path that
    // exists but is not a writable folder is removed.
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customProjectDirectoryPathKey), current);
}

TEST_F(ProjectDirectoryManagerTest, SetCustomDirectoryWritesBothKeySetsAndAnnouncesTheChange)
{
    // This folder does not exist yet; setCustomDirectory creates it, including its parents.
    const QString folder = temp.filePath(QStringLiteral("elsewhere/new/projects"));
    // The stub bookmark is just the path's UTF-8 bytes, so the stored bookmark can be compared
    // directly.
    manager().setBookmarkMaker([](const QString& path, QString*) { return std::optional(path.toUtf8()); });
    posted.clear();
    ASSERT_TRUE(manager().setCustomDirectory(QUrl::fromLocalFile(folder)));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customDirectoryKey), folder);
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customProjectDirectoryPathKey), folder);
    EXPECT_TRUE(defaults.boolValue(ProjectDirectoryManager::useCustomDirectoryKey));
    EXPECT_EQ(defaults.dataValue(ProjectDirectoryManager::customDirectoryBookmarkKey), folder.toUtf8());
    EXPECT_EQ(manager().getProjectsDirectory(), folder);
    // The change notification comes first, then the refresh. The refresh carries the new folder
    // under "directory".
    ASSERT_EQ(postedNames(), (QStringList{QStringLiteral("ProjectDirectoryChanged"), QStringLiteral("RefreshProjectsList")}));
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("directory")).toString(), folder);

    // A failed bookmark keeps the older one and still succeeds.
    manager().setBookmarkMaker([](const QString&, QString* error) {
        *error = QStringLiteral("no");
        return std::optional<QByteArray>();
    });
    const QString second = outside(QStringLiteral("second"));
    ASSERT_TRUE(manager().setCustomDirectory(QUrl::fromLocalFile(second)));
    EXPECT_EQ(defaults.dataValue(ProjectDirectoryManager::customDirectoryBookmarkKey), folder.toUtf8());

    // Reset drops the folder from the user defaults.
    posted.clear();
    manager().resetToDefaultDirectory();
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey));
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customDirectoryKey));
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customDirectoryBookmarkKey));
    // Passing true as the fallback value means a false result proves the flag is stored as false,
    // not just absent.
    EXPECT_FALSE(defaults.boolValue(ProjectDirectoryManager::useCustomDirectoryKey, true));
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    // The second notification after reset names the default root as the directory.
    EXPECT_EQ(posted.value(1).userInfo.value(QStringLiteral("directory")).toString(), defaultRoot());
}

TEST_F(ProjectDirectoryManagerTest, SetCustomDirectoryRefusesWhatIsNotAnAbsoluteLocalFolder)
{
    manager();
    posted.clear();
    const QString file = temp.filePath(QStringLiteral("elsewhere/plain-file"));
    writeText(file, "x");
    // The three URLs refused are a non-file scheme, a relative file URL, and the absolute path of
    // a plain file.
    for (const QUrl& url : {QUrl(QStringLiteral("https://example.com/projects")), QUrl(QStringLiteral("file:relative")),
                            QUrl::fromLocalFile(file)}) {
        EXPECT_FALSE(manager().setCustomDirectory(url)) << url.toString().toStdString();
    }
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey));
    // A refused URL writes no setting and posts nothing.
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ProjectDirectoryManagerTest, NestedSetAndResetReturnAtOnce)
{
    manager();
    int nestedResult = -1;
    // Runs inside the outer set's change notification. The -1 guard limits the nested set to the
    // first delivery, while the reset runs on every delivery.
    NotificationObservation nested(center, ProjectDirectoryManager::projectDirectoryChangedNotification,
                                   [&](const Notification&) {
                                       if (nestedResult == -1)
                                           nestedResult = manager().setCustomDirectory(
                                               QUrl::fromLocalFile(outside(QStringLiteral("nested"))));
                                       manager().resetToDefaultDirectory();
                                   });
    const QString folder = outside(QStringLiteral("outer"));
    ASSERT_TRUE(manager().setCustomDirectory(QUrl::fromLocalFile(folder)));
    // The nested set returned true, stored here as 1, while the outer call was still in progress.
    EXPECT_EQ(nestedResult, 1);
    // The reset made inside the observer is the final state: the path key reads empty after the
    // outer call returns.
    EXPECT_EQ(defaults.stringValue(ProjectDirectoryManager::customProjectDirectoryPathKey), QString());
}

TEST_F(ProjectDirectoryManagerTest, CustomPathThatIsNotAWritableFolderFallsBackToDefault)
{
    // A plain file where the folder should be; as an ordinary user, also a read-only folder.
    QStringList unusable{temp.filePath(QStringLiteral("elsewhere/a-file"))};
    writeText(unusable[0], "x");
    // Only for non-root users, since root ignores permission bits and would still find a read-only
    // folder writable.
    if (::geteuid() != 0) {
        unusable.append(outside(QStringLiteral("readonly")));
        QFile::setPermissions(unusable[1], QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    for (const QString& folder : unusable)
        checkFallback(folder);
    // Restores write permission so the temporary directory can delete the folder.
    if (unusable.size() > 1)
        QFile::setPermissions(unusable[1], QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ProjectDirectoryManagerTest::checkFallback(const QString& folder)
{
    SCOPED_TRACE(folder.toStdString());
    // Clears the cache so the settings written below are read by the next lookup, and clears
    // posted so only this check's notifications are counted.
    manager().clearProjectsDirectoryCache();
    posted.clear();
    defaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
    defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, folder);
    EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
    // The enabled flag is switched off synchronously during the lookup itself.
    EXPECT_FALSE(defaults.boolValue(ProjectDirectoryManager::useCustomDirectoryKey, true));
    EXPECT_TRUE(postedNames().contains(QStringLiteral("RefreshProjectsList")));
    // Removal of the stored path is awaited with waitUntil rather than expected immediately.
    waitUntil([&] { return !defaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey); });
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey));
}

TEST_F(ProjectDirectoryManagerTest, WritabilityIsTestedWithAFileOutsideHomeAndCached)
{
    const QString folder = outside(QStringLiteral("probe"));
    EXPECT_TRUE(manager().isDirectoryWritable(folder));
    // The writability test leaves no file behind, hidden files included.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(manager().isDirectoryWritable(temp.filePath(QStringLiteral("missing"))));
    // The answer for a missing folder holds for 300 s even once it exists.
    QDir().mkpath(temp.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(manager().isDirectoryWritable(temp.filePath(QStringLiteral("missing"))));
    // 301 s is past the window, so the folder is tested again and found writable.
    clock->advance(301);
    EXPECT_TRUE(manager().isDirectoryWritable(temp.filePath(QStringLiteral("missing"))));
}

TEST_F(ProjectDirectoryManagerTest, ContainerRootIsDroppedAndAnnouncedOnce)
{
    const QString container = outside(QStringLiteral("Library/Containers/app/Data/Projects"));
    // A path with both the Library/Containers segment and the Data segment counts as a container
    // path; either part alone does not.
    EXPECT_TRUE(ProjectDirectoryManager::isContainerPath(container));
    EXPECT_FALSE(ProjectDirectoryManager::isContainerPath(QStringLiteral("/x/Library/Containers/app")));
    EXPECT_FALSE(ProjectDirectoryManager::isContainerPath(QStringLiteral("/x/Data/app")));

    // Two passes over the same setup. The alert-shown key set in the first pass suppresses
    // ContainerPathDetected in the second, although the custom folder is still dropped both times.
    for (int start = 0; start < 2; ++start) {
        defaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
        defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, container);
        manager().clearProjectsDirectoryCache();
        posted.clear();
        manager().checkContainerPath();
        EXPECT_FALSE(defaults.boolValue(ProjectDirectoryManager::useCustomDirectoryKey, true));
        EXPECT_EQ(manager().getProjectsDirectory(), defaultRoot());
        EXPECT_EQ(postedNames().count(QStringLiteral("ContainerPathDetected")), start == 0 ? 1 : 0);
    }
    EXPECT_TRUE(defaults.boolValue(ProjectDirectoryManager::directoryChangeAlertShownKey));
}

TEST_F(ProjectDirectoryManagerTest, VerifyResetsAnEnabledButMissingFolder)
{
    // Built before the settings are written, so only the explicit verify call below acts on them.
    manager();
    defaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
    defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, temp.filePath(QStringLiteral("gone")));
    LogCapture log;
    manager().verifyCustomDirectory();
    // The log line is matched verbatim, so any change to the message text must be made here too.
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: ⚠️ [VERIFY] Custom directory is enabled but URL is nil. Resetting.")));
    EXPECT_FALSE(defaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey));

    posted.clear();
    manager().verifyCustomDirectory(); // switched off now: nothing at all
    EXPECT_TRUE(posted.isEmpty());
}
