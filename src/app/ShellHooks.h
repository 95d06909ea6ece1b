#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zelvora {

// What the shell needs of the projects-root manager; filled at composition time. An empty hook
// is skipped.
struct ProjectsFolderHooks {
    std::function<QString()> getProjectsDirectory;
    std::function<QString()> getDefaultProjectsDirectory;
    std::function<bool()> isUsingCustomDirectory;
    std::function<std::optional<QString>()> getCustomDirectory;
    std::function<bool(const QUrl&)> setCustomDirectory;
    std::function<void()> resetToDefaultDirectory;
    std::function<void()> checkContainerPath;
    std::function<void()> verifyCustomDirectory;
};

// What the shell needs of the project list.
struct ProjectListHooks {
    std::function<bool()> hasProjects;
    std::function<void()> deleteAllProjects; // returns at once; project folders only
};

// What the shell needs of the transcript store.
struct TranscriptStoreHooks {
    std::function<void()> ensureCreated; // creates the shared store
    std::function<void()> closeAllConnections;
    std::function<void()> validateDatabasePaths;
    std::function<void(const QString& projectId, int track)> runDiagnostics;
    std::function<void(const QString& projectId, int track)> runDatabaseTest;
};

// Calls a hook when it is set.
template <typename Hook, typename... Args>
void callHook(const Hook& hook, Args&&... args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

} // namespace zelvora
