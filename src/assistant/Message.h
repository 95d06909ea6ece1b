#pragma once

#include "assistant/AIServiceType.h"
#include "assistant/DetectedTimestamp.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zelvora {

// One entry of a conversation. The user's questions carry neither a service type nor time
// stamps; assistant messages carry both (an empty list when the text has no stamp).
struct Message {
    QUuid id;
    QString content;
    bool isUser = false;
    QDateTime timestamp;
    std::optional<AIServiceType> serviceType;
    std::optional<QList<DetectedTimestamp>> detectedTimestamps;

    static Message userQuestion(const QString& text, const QDateTime& now);
    static Message assistantMessage(const QString& text, AIServiceType type, const QDateTime& now,
                                    QList<DetectedTimestamp> stamps);

    // Equal when id, content and isUser are equal.
    friend bool operator==(const Message& a, const Message& b)
    {
        return a.id == b.id && a.content == b.content && a.isUser == b.isUser;
    }
    friend bool operator!=(const Message& a, const Message& b) { return !(a == b); }
};

} // namespace zelvora
