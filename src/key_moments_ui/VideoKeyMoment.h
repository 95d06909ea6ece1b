#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

// One key moment as the pane shows it: the cleaned summary, the tags in stored order and the
// first quoted passage of the stored text. Made from a stored row by KeyMomentShaping.
struct VideoKeyMoment {
    qint64 id = 0;
    double startTime = 0.0; // seconds
    QString summary;
    QStringList tags;
    std::optional<QString> quote;

    // "[mm:ss]" below an hour, "[h:mm:ss]" from then on (whole seconds, truncated); "[00:00]"
    // for a time that is not a finite number or out of range.
    QString formattedTime() const;

    bool operator==(const VideoKeyMoment&) const = default;
};

} // namespace zelvora
