/*
 * Converts feedback records to and from JSON for the offline queue. Time is stored as fractional
 * seconds from a fixed UTC reference moment, and ids as upper-case UUID text without braces.
 * Decoding is all or nothing: one malformed element rejects the whole queue, so the service leaves
 * the stored data untouched rather than dropping records.
 */
#include "app/FeedbackSubmission.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace zelvora {

namespace {
// The reference date of stored time stamps.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}
} // namespace

QJsonObject FeedbackSubmission::toJson() const
{
    // Milliseconds divided by 1000: a time 90500 ms after the reference is stored as 90.5.
    const double seconds = static_cast<double>(referenceDate().msecsTo(timestamp)) / 1000.0;
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("category"), category},
        {QStringLiteral("feedback"), feedback},
        {QStringLiteral("email"), email},
        {QStringLiteral("systemInfo"), systemInfo},
        {QStringLiteral("timestamp"), seconds},
    };
}

std::optional<FeedbackSubmission> FeedbackSubmission::fromJson(const QJsonObject& object)
{
    static const char* const stringKeys[] = {"id", "category", "feedback", "email", "systemInfo"};
    for (const char* key : stringKeys) {
        // A missing key reads as an undefined value, so it fails this check just as a mistyped one
        // does.
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    const QJsonValue time = object.value(QLatin1String("timestamp"));
    // NaN and infinity are refused before any arithmetic uses them.
    if (!time.isDouble() || !std::isfinite(time.toDouble()))
        return std::nullopt;
    FeedbackSubmission submission;
    // Text that is not a UUID gives a null id, which is refused.
    submission.id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    if (submission.id.isNull())
        return std::nullopt;
    submission.category = object.value(QLatin1String("category")).toString();
    submission.feedback = object.value(QLatin1String("feedback")).toString();
    submission.email = object.value(QLatin1String("email")).toString();
    submission.systemInfo = object.value(QLatin1String("systemInfo")).toString();
    const double seconds = time.toDouble();
    // 1e11 seconds is about 3,170 years either side of the reference; the bound also keeps seconds
    // * 1000 well within qint64 below.
    if (std::abs(seconds) > 1e11) // far outside any real date
        return std::nullopt;
    // The cast truncates toward zero to whole milliseconds: 90.5 gives 90500.
    submission.timestamp = referenceDate().addMSecs(static_cast<qint64>(seconds * 1000.0));
    return submission;
}

QByteArray FeedbackSubmission::encodeQueue(const QList<FeedbackSubmission>& queue)
{
    QJsonArray array;
    for (const FeedbackSubmission& submission : queue)
        array.append(submission.toJson());
    // Compact output, with no whitespace.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<FeedbackSubmission>> FeedbackSubmission::decodeQueue(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Text that does not parse, or a document whose top level is not an array, rejects the whole
    // queue.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<FeedbackSubmission> queue;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        auto submission = fromJson(value.toObject());
        if (!submission)
            return std::nullopt;
        queue.append(*submission);
    }
    return queue;
}

} // namespace zelvora
