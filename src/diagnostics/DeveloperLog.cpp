#include "diagnostics/DeveloperLog.h"

#include "platform/Log.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QTime>

namespace zelvora {

DeveloperLog::DeveloperLog(QObject* parent)
    : QObject(parent)
{
}

void DeveloperLog::addLog(const QString& message)
{
    logLine(message);
    QPointer<DeveloperLog> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, message] {
            if (!self)
                return;
            const QString time = QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
            self->m_lines.append(QStringLiteral("[") + time + QStringLiteral("] ") + message);
            emit self->linesChanged();
        },
        Qt::QueuedConnection);
}

void DeveloperLog::clear()
{
    m_lines.clear();
    emit linesChanged();
}

} // namespace zelvora
