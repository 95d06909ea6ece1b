#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/SecurityScopedResourceManager.h"
#include "projects/UserSettingsManager.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "wiring/ProjectsWiring.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The settings store and the projects-root manager on user defaults of their own, so the link
// between them is the only way one learns of the other's folder choice.
class ProjectsRootLinkTest : public ::testing::Test {
protected:
    ProjectsRootLinkTest()
    {
        chosen = temp.filePath(QStringLiteral("elsewhere/Chosen"));
        QDir().mkpath(chosen);
    }
    // The store starts on this choice, as at a launch after the user picked a folder.
    void start(bool useCustom, const QString& folder)
    {
        storeDefaults.setValue(UserSettingsManager::useCustomProjectDirectoryKey, useCustom);
        if (!folder.isEmpty())
            storeDefaults.setValue(UserSettingsManager::customProjectDirectoryPathKey, folder);
        settings = std::make_unique<UserSettingsManager>(storeDefaults, resources);
        linkProjectsRoot(*settings, directories);
    }

    QTemporaryDir temp;
    QString chosen;
    SettingsStore storeDefaults;
    SettingsStore rootDefaults;
    NotificationCenter center;
    SecurityScopedResourceManager resources{storeDefaults, center, SecurityScopedResourceManager::Platform::standard()};
    ProjectDirectoryManager directories{temp.filePath(QStringLiteral("home/Documents")), temp.filePath(QStringLiteral("home")),
                                        rootDefaults, center, std::make_shared<FakeClock>()};
    std::unique_ptr<UserSettingsManager> settings;
};

TEST_F(ProjectsRootLinkTest, TheStoreNamesTheRootManagersDefaultRoot)
{
    start(false, {});
    EXPECT_EQ(settings->getEffectiveProjectDirectory(), QUrl::fromLocalFile(directories.getDefaultProjectsDirectory()));
    EXPECT_TRUE(directories.getDefaultProjectsDirectory().startsWith(temp.path()));
}

// The folder the store holds is the projects root at once, is written to the root manager's own
// keys on the next turn, and switching it off in the store returns the root manager to the default.
TEST_F(ProjectsRootLinkTest, TheRootFollowsTheStoresFolderOnAndOff)
{
    start(true, chosen);
    EXPECT_TRUE(directories.isUsingCustomDirectory());
    EXPECT_EQ(directories.getProjectsDirectory(), chosen);
    EXPECT_TRUE(waitUntil([&] {
        return rootDefaults.stringValue(ProjectDirectoryManager::customProjectDirectoryPathKey) == chosen;
    })) << "the root manager never stored the folder the store holds";

    settings->setUseCustomDirectory(false);
    EXPECT_TRUE(waitUntil([&] { return !rootDefaults.contains(ProjectDirectoryManager::customProjectDirectoryPathKey); }))
        << "the root manager kept the folder switched off in the store";
    EXPECT_FALSE(directories.isUsingCustomDirectory());
    EXPECT_EQ(directories.getProjectsDirectory(), directories.getDefaultProjectsDirectory());
}

// A chosen folder the root manager cannot use (here a file stands where the folder was) is
// switched off in the store too, so the settings screen no longer shows it as in use.
TEST_F(ProjectsRootLinkTest, AFolderTheRootCannotUseIsSwitchedOffInTheStore)
{
    const QString notAFolder = temp.filePath(QStringLiteral("elsewhere/NotAFolder"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    start(true, notAFolder);
    ASSERT_TRUE(settings->directorySettings().useCustomDirectory);

    EXPECT_EQ(directories.getProjectsDirectory(), directories.getDefaultProjectsDirectory());
    EXPECT_TRUE(waitUntil([&] { return !settings->directorySettings().useCustomDirectory; }))
        << "the store still shows the unusable folder as in use";
}

} // namespace
