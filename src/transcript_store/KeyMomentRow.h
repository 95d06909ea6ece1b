#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// One stored key moment of a project's track, as read back from the "key_moments" table.
// Times are seconds. `id` is assigned by the database and ignored when a row is written.
struct KeyMomentRow {
    qint64 id = 0;
    QString section = QStringLiteral("General");
    double startTime = 0.0;
    double endTime = 0.0;
    QString summary;
    std::optional<QString> internalTags; // the moment's tags joined with commas

    bool operator==(const KeyMomentRow&) const = default;
};

} // namespace zelvora
