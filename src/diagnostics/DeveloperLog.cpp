/*
 * Keeps the in-app developer log. Each message goes at once to the platform log through logLine. A
 * queued call then adds it to the in-memory list on the object's thread and announces the change
 * with linesChanged.
 */
#include "diagnostics/DeveloperLog.h"

#include "platform/Log.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>

namespace zelvora {

DeveloperLog::DeveloperLog(QObject* parent)
    : QObject(parent)
{
}

void DeveloperLog::addLog(const QString& message)
{
    // The platform log gets the message immediately, on the calling thread, before the queued
    // append.
    logLine(message);
    // The queued call is skipped if the log object has been destroyed by the time it runs.
    QPointer<DeveloperLog> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, message] {
            if (!self)
                return;
            // The locale's own time style with seconds, without the time zone the long style adds.
            static const QString format =
                QLocale().timeFormat(QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b"))).trimmed();
            const QString time = QLocale().toString(QTime::currentTime(), format);
            self->m_lines.append(QStringLiteral("[") + time + QStringLiteral("] ") + message);
            emit self->linesChanged();
        },
        Qt::QueuedConnection);
}

void DeveloperLog::clear()
{
    // Takes effect at once, but appends already queued still land after the clear.
    m_lines.clear();
    emit linesChanged();
}

} // namespace zelvora
