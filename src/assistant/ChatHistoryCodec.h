#pragma once

#include "assistant/Message.h"

#include <QByteArray>

namespace zelvora {

// The JSON form of a conversation ("chat_history.json"): one compact array of message objects,
// oldest first. Dates are seconds since 2001-01-01 00:00:00 UTC (null for a date not known); ids
// are upper-case UUIDs.
// Reading fails as a whole on any message that breaks the rules; a missing or unreadable id
// gets a new one.
class ChatHistoryCodec {
public:
    static QByteArray encode(const QList<Message>& messages);
    // Nothing when the document is not a valid conversation; `error` then says why.
    static std::optional<QList<Message>> decode(const QByteArray& data, QString* error = nullptr);

    // Seconds from the reference date; not a number for an unknown (invalid) date, which the
    // document holds as null.
    static double referenceSeconds(const QDateTime& date);
    // The date, or an unknown (invalid) one when the seconds are not finite or lie more than
    // `maxReferenceSeconds` (about 3,000 years) from the reference date.
    static QDateTime dateFromReferenceSeconds(double seconds);
    static constexpr double maxReferenceSeconds = 1e11;
};

} // namespace zelvora
