#pragma once

#include <QObject>
#include <QStringList>

namespace zelvora {

// The on-screen log of the developer tools: "[time] message" lines, oldest first, without limit.
// addLog may be called from any thread; the line is appended on the GUI thread, always on a later
// turn of the event loop, stamped with the time it is appended.
class DeveloperLog : public QObject {
    Q_OBJECT
public:
    explicit DeveloperLog(QObject* parent = nullptr);

    QStringList lines() const { return m_lines; }
    void addLog(const QString& message);
    void clear();

signals:
    void linesChanged();

private:
    QStringList m_lines;
};

} // namespace zelvora
