#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

// Compares a newly picked video with what the project's metadata recorded about the original:
// its size in bytes and its length in seconds.
class VideoRelinkCheck {
public:
    struct Recorded {
        std::optional<qint64> fileSize; // only a number that is a whole signed 64-bit value
        std::optional<double> duration; // only a finite number
    };

    static Recorded recordedValues(const QJsonObject& metadata);

    // "File size differs by N% from the original." when the new size is more than 10 % away from
    // the recorded one. A recorded size of 0 or less cannot be compared and gives none.
    static std::optional<QString> sizeIssue(qint64 recordedSize, qint64 newSize);
    // "Video duration (…) differs from the original (…)." when the lengths are more than 5 s apart.
    static std::optional<QString> durationIssue(double recordedDuration, double newDuration);
    // Issues of a comparison (size first, then duration) for a new file of `newSize` bytes (none
    // when its size cannot be read: then `sizeError` explains why) and `newDuration` seconds.
    static QStringList issues(const Recorded& recorded, std::optional<qint64> newSize, const QString& sizeError,
                              double newDuration);
    // The verdict text for a list of issues.
    static QString issuesMessage(const QStringList& issues);

    // A length as hours, minutes and seconds with short unit names ("1h 2m 3s", "95s" → "1m 35s");
    // a value that is not finite or too large reads as the number followed by " seconds".
    static QString formatDuration(double seconds);
};

} // namespace zelvora
