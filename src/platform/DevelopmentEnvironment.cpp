#include "platform/DevelopmentEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace zelvora {

namespace {
std::mutex& forcedMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<bool>& forcedValue()
{
    static std::optional<bool> forced;
    return forced;
}
} // namespace

DevelopmentEnvironment::Detection DevelopmentEnvironment::detect()
{
    {
        std::lock_guard lock(forcedMutex());
        if (forcedValue())
            return {*forcedValue(), QStringLiteral("forced")};
    }
    if (environmentRequestsDevelopmentMode())
        return {true, QStringLiteral("ZELVORA_DEV_MODE=1")};
    const QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (isInsideBuildTree(executable, buildTree()))
        return {true, QStringLiteral("running from the build tree")};
    return {false, QStringLiteral("release")};
}

void DevelopmentEnvironment::setForcedForTesting(std::optional<bool> forced)
{
    std::lock_guard lock(forcedMutex());
    forcedValue() = forced;
}

bool DevelopmentEnvironment::environmentRequestsDevelopmentMode()
{
    return qEnvironmentVariable("ZELVORA_DEV_MODE").trimmed() == QLatin1String("1");
}

bool DevelopmentEnvironment::isInsideBuildTree(const QString& executablePath, const QString& buildTree)
{
    if (executablePath.isEmpty() || buildTree.isEmpty())
        return false;
    const QString tree = QDir::cleanPath(QFileInfo(buildTree).absoluteFilePath());
    const QString executable = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath());
    return executable.startsWith(tree + QLatin1Char('/'));
}

QString DevelopmentEnvironment::buildTree()
{
#ifdef ZELVORA_BUILD_TREE
    return QStringLiteral(ZELVORA_BUILD_TREE);
#else
    return {};
#endif
}

} // namespace zelvora
