#pragma once

#include "key_moments/KeyMomentsExportHelper.h"
#include "key_moments_ui/VideoKeyMoment.h"
#include "transcript_store/KeyMomentRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

// The pure rules between the stored key-moment rows and what the pane shows and exports.
class KeyMomentShaping {
public:
    using Row = KeyMomentRow;
    using Exportable = KeyMomentsExportHelper::ExportableKeyMoment;

    // The row's comma-separated tags: empty pieces dropped, the rest trimmed of spaces and tabs.
    static QStringList tagsOf(const Row& row);
    // The text between the first pair of straight double quotes (at least one character).
    static std::optional<QString> extractQuote(const QString& summary);
    static VideoKeyMoment makeVideoKeyMoment(const Row& row, const QString& sectionTitle);

    // The moments of one section, by start time (stable), kept when one of their tags is selected
    // (every moment when nothing is selected).
    static QList<VideoKeyMoment> momentsOfSection(const QList<Row>& rows, const QString& sectionTitle,
                                                  const QSet<QString>& selectedTags);
    // The distinct section titles ordered by their earliest start (ties: first seen first).
    static QStringList sectionOrder(const QList<Row>& rows);
    // Every tag, distinct, in code-point order.
    static QStringList collectAvailableTags(const QList<Row>& rows);
    // Export records of the moments, from their stored rows (moments whose row is gone are skipped).
    static QList<Exportable> makeExportableMoments(const QList<VideoKeyMoment>& moments, const QList<Row>& rows);
    // Every stored row as an export record, in stored order.
    static QList<Exportable> exportableRows(const QList<Row>& rows);
};

} // namespace zelvora
