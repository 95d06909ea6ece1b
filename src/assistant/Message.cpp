/*
 * Factory functions that give each message a new random id and the given time; a user question
 * leaves serviceType and detectedTimestamps empty, while an assistant message sets both, moving
 * the stamp list in.
 */
#include "assistant/Message.h"

namespace zelvora {

Message Message::userQuestion(const QString& text, const QDateTime& now)
{
    Message message;
    message.id = QUuid::createUuid();
    message.content = text;
    message.isUser = true;
    message.timestamp = now;
    return message;
}

Message Message::assistantMessage(const QString& text, AIServiceType type, const QDateTime& now,
                                  QList<DetectedTimestamp> stamps)
{
    Message message;
    message.id = QUuid::createUuid();
    message.content = text;
    message.isUser = false;
    message.timestamp = now;
    message.serviceType = type;
    message.detectedTimestamps = std::move(stamps);
    return message;
}

} // namespace zelvora
