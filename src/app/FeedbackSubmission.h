#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zelvora {

// One piece of user feedback as kept in the offline queue.
struct FeedbackSubmission {
    QUuid id;
    QString category;
    QString feedback;
    QString email;
    QString systemInfo;
    QDateTime timestamp;

    // JSON object with "id", "category", "feedback", "email", "systemInfo" and "timestamp"
    // (seconds since 2001-01-01 00:00:00 UTC).
    QJsonObject toJson() const;
    // Every key is required; returns nothing for an incomplete or mistyped object.
    static std::optional<FeedbackSubmission> fromJson(const QJsonObject& object);

    static QByteArray encodeQueue(const QList<FeedbackSubmission>& queue);
    static std::optional<QList<FeedbackSubmission>> decodeQueue(const QByteArray& data);
};

} // namespace zelvora
