#pragma once

#include "assistant/Message.h"

#include <QByteArray>

namespace zelvora {

// The JSON form of a conversation ("chat_history.json"): one compact array of message objects,
// oldest first. Dates are seconds since 2001-01-01 00:00:00 UTC; ids are upper-case UUIDs.
// Reading fails as a whole on any message that breaks the rules; a missing or unreadable id
// gets a new one.
class ChatHistoryCodec {
public:
    static QByteArray encode(const QList<Message>& messages);
    // Nothing when the document is not a valid conversation; `error` then says why.
    static std::optional<QList<Message>> decode(const QByteArray& data, QString* error = nullptr);

    static double referenceSeconds(const QDateTime& date);
    static QDateTime dateFromReferenceSeconds(double seconds);
};

} // namespace zelvora
