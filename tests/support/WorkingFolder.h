#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace zelvora::testing {

// Makes a folder the process's working folder while it lives, so a test can see that nothing
// landed there: a path that Qt reads as relative, or as a resource (":name"), would end up there.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& path)
        : m_previous(QDir::currentPath())
    {
        QDir().mkpath(path);
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // Everything in the working folder, hidden entries included.
    static QStringList entries()
    {
        return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QString m_previous;
};

} // namespace zelvora::testing
