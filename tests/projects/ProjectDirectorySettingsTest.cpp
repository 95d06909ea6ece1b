/*
 * Checks how ProjectDirectorySettings mirrors the custom-folder choice held by
 * UserSettingsManager, and what it writes back when it is created and when that choice changes.
 * Each test seeds the switch and path keys in the SettingsStore before the settings manager
 * starts, then builds the model on top of it. Effects are read from three places: the store's keys
 * (path, bookmark, switch), the directory manager's cached projects root, and the paths the fake
 * platform was asked to start accessing.
 */
#include "projects/ProjectDirectorySettings.h"

#include "ProjectsTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/SecurityBookmark.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/SecurityScopedResourceManager.h"
#include "projects/UserSettingsManager.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

class ProjectDirectorySettingsTest : public ::testing::Test {
protected:
    // Creates both folders up front so that each chosen path names a real directory; QTemporaryDir
    // removes them with the fixture.
    ProjectDirectorySettingsTest()
    {
        chosen = temp.filePath(QStringLiteral("elsewhere/Chosen"));
        other = temp.filePath(QStringLiteral("elsewhere/Other"));
        QDir().mkpath(chosen);
        QDir().mkpath(other);
    }
    // Writes the raw values a previous run would have left; call it before startSettings so that
    // the settings manager reads them when it is made.
    void storeChoice(bool use, const QString& path)
    {
        defaults.setValue(QStringLiteral("Zelvora.useCustomProjectDirectory"), use);
        defaults.setValue(QStringLiteral("Zelvora.customProjectDirectoryPath"), path);
    }
    std::unique_ptr<UserSettingsManager> startSettings()
    {
        return std::make_unique<UserSettingsManager>(defaults, resources);
    }
    // Keeps the standard platform hooks but replaces start and stop with recorders, so tests see
    // which local paths were opened for access; startAccessing always reports success.
    SecurityScopedResourceManager::Platform platform()
    {
        SecurityScopedResourceManager::Platform p = SecurityScopedResourceManager::Platform::standard();
        p.startAccessing = [this](const QUrl& url) {
            started.append(url.toLocalFile());
            return true;
        };
        p.stopAccessing = [this](const QUrl& url) { stopped.append(url.toLocalFile()); };
        return p;
    }
    // Asking for the projects directory fills the manager's cache, and the result says whether it
    // did, so a later empty cache shows that something cleared it.
    bool rootCacheFilled()
    {
        directories.getProjectsDirectory();
        return directories.cachedProjectsDirectory().has_value();
    }

    QTemporaryDir temp;
    QString chosen;
    QString other;
    QStringList started;
    QStringList stopped;
    SettingsStore defaults;
    NotificationCenter center;
    ProjectDirectoryManager directories{temp.filePath(QStringLiteral("home/Documents")),
                                        temp.filePath(QStringLiteral("home")), defaults, center,
                                        std::make_shared<FakeClock>()};
    // platform() captures this and records into started and stopped, which are declared above and
    // are therefore already constructed when these callbacks are copied in; defaults and center
    // likewise precede both managers that take them.
    SecurityScopedResourceManager resources{defaults, center, platform()};
};

TEST_F(ProjectDirectorySettingsTest, CreationWithTheFolderSwitchedOnWritesItAndStartsAccess)
{
    storeChoice(true, chosen);
    auto settings = startSettings();
    // The cache must be full before the model exists, so the later EXPECT_FALSE shows that
    // creating the model cleared it.
    ASSERT_TRUE(rootCacheFilled());
    LogCapture log;
    ProjectDirectorySettings model(*settings, directories, resources, defaults);
    EXPECT_TRUE(model.useCustomDirectory());
    EXPECT_EQ(model.customProjectDirectory().toLocalFile(), chosen);
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: 📁 [SETTINGS] Custom directory changed to: ") + chosen));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Zelvora.custom_projects_directory")), chosen);
    const QByteArray bookmark = defaults.dataValue(QStringLiteral("Zelvora.customDirectoryBookmark"));
    EXPECT_EQ(SecurityBookmark::scope(bookmark), SecurityBookmark::Scope::ReadOnly);
    EXPECT_EQ(SecurityBookmark::resolve(bookmark).path, chosen);
    EXPECT_FALSE(directories.cachedProjectsDirectory());
    EXPECT_EQ(started, QStringList{chosen});
}

TEST_F(ProjectDirectorySettingsTest, CreationWithTheFolderSwitchedOffWritesNothing)
{
    storeChoice(false, chosen);
    auto settings = startSettings();
    // The snapshot is taken after the settings manager has started, so only writes by the model
    // itself could change the key list.
    const QStringList keysBefore = defaults.keys();
    ASSERT_TRUE(rootCacheFilled());
    ProjectDirectorySettings model(*settings, directories, resources, defaults);
    EXPECT_FALSE(model.useCustomDirectory());
    EXPECT_EQ(model.customProjectDirectory().toLocalFile(), chosen);
    EXPECT_EQ(defaults.keys(), keysBefore);
    EXPECT_TRUE(directories.cachedProjectsDirectory());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(ProjectDirectorySettingsTest, FollowsTheSettingsStore)
{
    storeChoice(true, chosen);
    auto settings = startSettings();
    ProjectDirectorySettings model(*settings, directories, resources, defaults);

    // A new folder while switched on is written with a fresh bookmark.
    ASSERT_TRUE(settings->setCustomDirectory(QUrl::fromLocalFile(other)));
    EXPECT_EQ(model.customProjectDirectory().toLocalFile(), other);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Zelvora.custom_projects_directory")), other);

    // Switching off clears the folder, writes the switch and clears the root cache.
    ASSERT_TRUE(rootCacheFilled());
    settings->setUseCustomDirectory(false);
    EXPECT_FALSE(model.useCustomDirectory());
    EXPECT_TRUE(model.customProjectDirectory().isEmpty());
    // The default of true makes this fail unless false was actually stored.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("Zelvora.useCustomProjectDirectory"), true));
    EXPECT_FALSE(directories.cachedProjectsDirectory());
    QCoreApplication::processEvents();
}

TEST_F(ProjectDirectorySettingsTest, SamePathInAnotherFormWritesNothing)
{
    storeChoice(true, chosen);
    auto settings = startSettings();
    ProjectDirectorySettings model(*settings, directories, resources, defaults);
    // With the key removed, any write by the model would bring it back, so its absence afterwards
    // proves that no write happened.
    defaults.remove(QStringLiteral("Zelvora.custom_projects_directory"));
    QUrl same = QUrl::fromLocalFile(chosen);
    same.setQuery(QStringLiteral("x=1")); // another URL, same path
    model.setCustomProjectDirectory(same);
    EXPECT_FALSE(defaults.contains(QStringLiteral("Zelvora.custom_projects_directory")));
}
