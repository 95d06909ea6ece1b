/*
 * Turns a conversation into a compact JSON array and back. encode writes each message's id,
 * content, sender flag and timestamp, and adds the detected time stamps and the service type only
 * when the message has them. decode parses the document and checks every message and time stamp
 * field by field. It stops at the first one that breaks a rule and returns nothing, with an error
 * naming that message's index. Dates pass through referenceSeconds and dateFromReferenceSeconds,
 * which map a QDateTime to seconds from a fixed reference instant and back.
 */
#include "assistant/ChatHistoryCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

// Milliseconds from the Unix epoch to the reference instant: subtracted when a date is written,
// added back when it is read.
constexpr qint64 referenceEpochMs = 978307200000LL; // 2001-01-01T00:00:00Z

// Every id, for a message or a time stamp, is written in this one form: no braces, upper-case hex.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A string that is a valid UUID gives it; a missing key, null or another string gives a new one;
// any other type fails.
bool readId(const QJsonObject& object, QUuid& id)
{
    const QJsonValue value = object.value(QStringLiteral("id"));
    if (value.isUndefined() || value.isNull()) {
        id = QUuid::createUuid();
        return true;
    }
    if (!value.isString())
        return false;
    const QUuid parsed = QUuid::fromString(value.toString());
    // A string QUuid cannot parse comes back as the null UUID and is replaced rather than
    // rejected, and so is a literal nil UUID string.
    id = parsed.isNull() ? QUuid::createUuid() : parsed;
    return true;
}

// Accepts only a JSON number that is a whole value inside int's range: 3.0 gives 3, while 3.5,
// 1e10 or a string fail and leave `out` untouched.
bool readInt(const QJsonValue& value, int& out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The finiteness test comes first, so infinities and NaN are refused before the range
    // comparisons.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(d);
    return true;
}

} // namespace

double ChatHistoryCodec::referenceSeconds(const QDateTime& date)
{
    if (!date.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // The difference is taken in whole qint64 milliseconds before the conversion to double, so it
    // stays exact; an instant 90,250 ms after the reference gives 90.25.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime ChatHistoryCodec::dateFromReferenceSeconds(double seconds)
{
    // Checked before it becomes a whole number of milliseconds, so no sum can wrap.
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds)
        return QDateTime();
    // With the bound at 1e11 seconds the millisecond count stays near 1e14, far inside qint64;
    // 90.25 becomes 90250 ms after the reference.
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

// Optional fields are present only when their optional holds a value, so an empty stamp list is
// still written as [] while a missing one leaves no key.
QByteArray ChatHistoryCodec::encode(const QList<Message>& messages)
{
    QJsonArray array;
    for (const Message& message : messages) {
        QJsonObject object{
            {QStringLiteral("id"), uuidText(message.id)},
            {QStringLiteral("content"), message.content},
            {QStringLiteral("isUser"), message.isUser},
            {QStringLiteral("timestamp"), message.timestamp.isValid() ? QJsonValue(referenceSeconds(message.timestamp))
                                                                       : QJsonValue(QJsonValue::Null)},
        };
        if (message.detectedTimestamps) {
            QJsonArray stamps;
            for (const DetectedTimestamp& stamp : *message.detectedTimestamps) {
                stamps.append(QJsonObject{
                    {QStringLiteral("id"), uuidText(stamp.id)},
                    {QStringLiteral("text"), stamp.text},
                    {QStringLiteral("seconds"), stamp.seconds},
                    {QStringLiteral("startIndex"), stamp.startIndex},
                    {QStringLiteral("endIndex"), stamp.endIndex},
                });
            }
            object.insert(QStringLiteral("detectedTimestamps"), stamps);
        }
        if (message.serviceType)
            object.insert(QStringLiteral("serviceType"), rawValue(*message.serviceType));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Message>> ChatHistoryCodec::decode(const QByteArray& data, QString* error)
{
    // Sets the error text only when the caller passed a pointer, and always yields nothing.
    auto fail = [error](const QString& why) -> std::optional<QList<Message>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Checked before isArray, since a failed parse leaves a null document and the parser's message
    // is the more useful one.
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON: ") + parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("the document is not a list of messages"));

    QList<Message> messages;
    const QJsonArray array = document.array();
    messages.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The zero-based index prefixes every error; the fourth element gives "message 3: ".
        const QString where = QStringLiteral("message %1: ").arg(i);
        if (!array[i].isObject())
            return fail(where + QStringLiteral("not an object"));
        const QJsonObject object = array[i].toObject();
        Message message;
        if (!readId(object, message.id))
            return fail(where + QStringLiteral("\"id\" is not a string"));
        const QJsonValue content = object.value(QStringLiteral("content"));
        const QJsonValue isUser = object.value(QStringLiteral("isUser"));
        const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
        // Unlike the id, the timestamp key must be present: a missing key is undefined, which is
        // neither a number nor null, so the message fails.
        if (!content.isString() || !isUser.isBool() || !(timestamp.isDouble() || timestamp.isNull()))
            return fail(where + QStringLiteral("\"content\", \"isUser\" or \"timestamp\" is missing or of the wrong type"));
        message.content = content.toString();
        message.isUser = isUser.toBool();
        // A date out of range (or written as unknown) is read as unknown.
        message.timestamp = timestamp.isNull() ? QDateTime() : dateFromReferenceSeconds(timestamp.toDouble());

        const QJsonValue service = object.value(QStringLiteral("serviceType"));
        // An absent or null service type leaves the optional empty; a non-string or an
        // unrecognised raw value fails the whole document.
        if (!service.isUndefined() && !service.isNull()) {
            const std::optional<AIServiceType> type = service.isString() ? aiServiceTypeFromRawValue(service.toString()) : std::nullopt;
            if (!type)
                return fail(where + QStringLiteral("unknown \"serviceType\""));
            message.serviceType = type;
        }
        const QJsonValue stampsValue = object.value(QStringLiteral("detectedTimestamps"));
        if (!stampsValue.isUndefined() && !stampsValue.isNull()) {
            if (!stampsValue.isArray())
                return fail(where + QStringLiteral("\"detectedTimestamps\" is not a list"));
            QList<DetectedTimestamp> stamps;
            for (const QJsonValue& stampValue : stampsValue.toArray()) {
                if (!stampValue.isObject())
                    return fail(where + QStringLiteral("a time stamp is not an object"));
                const QJsonObject stampObject = stampValue.toObject();
                DetectedTimestamp stamp;
                if (!readId(stampObject, stamp.id))
                    return fail(where + QStringLiteral("a time stamp's \"id\" is not a string"));
                const QJsonValue text = stampObject.value(QStringLiteral("text"));
                const QJsonValue seconds = stampObject.value(QStringLiteral("seconds"));
                // Seconds may be any JSON number, fractions included, while both offsets must pass
                // readInt as whole ints.
                if (!text.isString() || !seconds.isDouble()
                    || !readInt(stampObject.value(QStringLiteral("startIndex")), stamp.startIndex)
                    || !readInt(stampObject.value(QStringLiteral("endIndex")), stamp.endIndex))
                    return fail(where + QStringLiteral("a time stamp lacks \"text\", \"seconds\" or its offsets"));
                stamp.text = text.toString();
                stamp.seconds = seconds.toDouble();
                stamps.append(stamp);
            }
            // An empty [] still sets the optional to an empty list, which differs from an absent
            // key and is written back as [].
            message.detectedTimestamps = stamps;
        }
        messages.append(message);
    }
    return messages;
}

} // namespace zelvora
