#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

// One key moment as read from a model's answer: its time in seconds, its text, its category tags
// and the spoken words by which its time can be corrected. A plain value; a corrected moment is a
// new record with the other fields copied.
struct AIKeyMoment {
    double timestamp = 0.0;        // seconds from the start of the video
    QString description;           // what the model wrote after the dash, quote included
    QStringList tags;
    std::optional<QString> quote;  // absent when the answer gave none or none was asked for

    AIKeyMoment(double timestamp, QString description, QStringList tags, std::optional<QString> quote)
        : timestamp(timestamp), description(std::move(description)), tags(std::move(tags)), quote(std::move(quote))
    {
    }

    // The same moment at another time.
    AIKeyMoment withTimestamp(double time) const { return AIKeyMoment(time, description, tags, quote); }
    bool hasQuote() const { return quote.has_value() && !quote->isEmpty(); }
};

} // namespace zelvora
