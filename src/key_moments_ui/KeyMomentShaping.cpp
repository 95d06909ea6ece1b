/*
 * Turns stored key-moment rows into what the pane lists, filters and exports, with no state kept
 * between calls. momentsOfSection builds one moment per row of a section through
 * makeVideoKeyMoment, which uses tagsOf and extractQuote. It then orders those moments by start
 * time and drops the ones without a selected tag. sectionOrder and collectAvailableTags summarise
 * all rows for the header and the filter menu. The two export functions copy stored row fields
 * into export records.
 */
#include "key_moments_ui/KeyMomentShaping.h"

#include "transcript_store/Timestamp.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace zelvora {

namespace {

// Strips only spaces and tabs, not line breaks. A piece made only of blanks therefore becomes an
// empty tag: "a, ,b" splits into "a", " ", "b" and yields "a", "", "b", because SkipEmptyParts
// drops only pieces that are already empty.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void removeFirstCaseless(QString& text, const QString& piece)
{
    // Only the first case-insensitive match is removed; when the piece is absent the text is left
    // unchanged.
    const qsizetype at = text.indexOf(piece, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.remove(at, piece.size());
}

// One left-to-right pass: each pair of spaces becomes one (three become two, four become two).
QString collapseSpacePairs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u' ' && i + 1 < text.size() && text.at(i + 1) == u' ') {
            out += u' ';
            // Skips the second space of the pair so it is neither copied nor paired again. With
            // three spaces, the third is copied on its own.
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

QStringList KeyMomentShaping::tagsOf(const Row& row)
{
    QStringList tags;
    // A row with no tag string has no tags at all. Otherwise "x, y,,z" gives "x", "y", "z".
    if (!row.internalTags)
        return tags;
    const QStringList pieces = row.internalTags->split(QLatin1Char(','), Qt::SkipEmptyParts);
    tags.reserve(pieces.size());
    for (const QString& piece : pieces)
        tags.append(trimSpacesAndTabs(piece));
    return tags;
}

std::optional<QString> KeyMomentShaping::extractQuote(const QString& summary)
{
    const qsizetype open = summary.indexOf(QLatin1Char('"'));
    if (open < 0)
        return std::nullopt;
    // The first match: from the first quote whose closing quote follows at least one character.
    qsizetype from = open;
    // Each turn looks for the next quote after `from`; a quote right next to it closes an empty
    // pair. Example: for `a ""b"`, the pair at 2–3 is empty, so `from` moves to 3, the next quote
    // is at 5, and the result is "b".
    while (from >= 0) {
        const qsizetype close = summary.indexOf(QLatin1Char('"'), from + 1);
        if (close < 0)
            return std::nullopt;
        if (close > from + 1)
            return summary.mid(from + 1, close - from - 1);
        from = close; // an empty pair: the closing quote may open the next pair
    }
    return std::nullopt;
}

VideoKeyMoment KeyMomentShaping::makeVideoKeyMoment(const Row& row, const QString& sectionTitle)
{
    // Matches a bracketed m:ss or h:mm:ss time, a bracketed word and a dash, with any surrounding
    // blanks. `remove` deletes every match, so "[1:02] [Intro] - " disappears wherever it occurs.
    static const QRegularExpression prefix(QStringLiteral("\\[\\d+:\\d+(?::\\d+)?\\]\\s*\\[\\w+\\]\\s*-\\s*"));
    VideoKeyMoment moment;
    moment.id = row.id;
    moment.startTime = row.startTime;
    moment.tags = tagsOf(row);
    // The quote comes from the full original summary, before the fallback text or the first-line
    // cut below, so it may not occur in the text that is kept.
    moment.quote = extractQuote(row.summary);

    QString text = row.summary;
    // An empty summary, or one starting with '[', is replaced entirely by a fallback that names
    // the section.
    if (text.isEmpty() || text.startsWith(QLatin1Char('[')))
        text = QStringLiteral("Key moment in ") + sectionTitle + QStringLiteral(" section");
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    // Only the first line is kept, trimmed of whitespace.
    if (lineFeed >= 0)
        text = text.left(lineFeed).trimmed();
    if (text.contains(QLatin1Char('[')))
        text.remove(prefix);
    // Removes the quote in its straight-double, curly, single and bare forms, the first occurrence
    // of each, in that order. Example: `CEO says "we ship" - launch` becomes `CEO says  - launch`,
    // then `CEO says  launch` after the dash replacement, then `CEO says launch` after collapsing.
    // If nothing is left, the summary falls back to the formatted start time.
    if (moment.quote && !moment.quote->isEmpty()) {
        const QString& q = *moment.quote;
        removeFirstCaseless(text, QLatin1Char('"') + q + QLatin1Char('"'));
        removeFirstCaseless(text, QChar(0x201C) + q + QChar(0x201D));
        removeFirstCaseless(text, QLatin1Char('\'') + q + QLatin1Char('\''));
        removeFirstCaseless(text, q);
        text.replace(QStringLiteral(" - "), QStringLiteral(" "));
        text = collapseSpacePairs(text).trimmed();
        if (text.isEmpty())
            text = QStringLiteral("Key moment at ") + formatTimestamp(row.startTime);
    }
    moment.summary = text;
    return moment;
}

QList<VideoKeyMoment> KeyMomentShaping::momentsOfSection(const QList<Row>& rows, const QString& sectionTitle,
                                                         const QSet<QString>& selectedTags)
{
    QList<VideoKeyMoment> moments;
    // Sections match by exact, case-sensitive title.
    for (const Row& row : rows) {
        if (row.section == sectionTitle)
            moments.append(makeVideoKeyMoment(row, sectionTitle));
    }
    // Stable, so moments with equal start times keep their stored order.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const VideoKeyMoment& a, const VideoKeyMoment& b) { return a.startTime < b.startTime; });
    if (selectedTags.isEmpty())
        return moments;
    QList<VideoKeyMoment> kept;
    for (const VideoKeyMoment& moment : moments) {
        // Once any tag is selected, a moment with no tags is always dropped.
        if (std::any_of(moment.tags.begin(), moment.tags.end(), [&](const QString& tag) { return selectedTags.contains(tag); }))
            kept.append(moment);
    }
    return kept;
}

QStringList KeyMomentShaping::sectionOrder(const QList<Row>& rows)
{
    QStringList titles;
    QHash<QString, double> earliest;
    // Records each title the first time it is seen and keeps the lowest start time for it.
    for (const Row& row : rows) {
        auto it = earliest.find(row.section);
        if (it == earliest.end()) {
            earliest.insert(row.section, row.startTime);
            titles.append(row.section);
        } else if (row.startTime < *it) {
            *it = row.startTime;
        }
    }
    // Stable, so two sections with the same earliest start keep first-seen order.
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const QString& a, const QString& b) { return earliest.value(a) < earliest.value(b); });
    return titles;
}

QStringList KeyMomentShaping::collectAvailableTags(const QList<Row>& rows)
{
    QSet<QString> set;
    for (const Row& row : rows) {
        if (!row.internalTags)
            continue;
        for (const QString& tag : tagsOf(row))
            set.insert(tag);
    }
    QStringList tags(set.begin(), set.end());
    // A case-sensitive compare orders by UTF-16 code unit, so uppercase sorts before lowercase:
    // "Zoom" comes before "audio".
    std::sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return tags;
}

QList<KeyMomentShaping::Exportable> KeyMomentShaping::makeExportableMoments(const QList<VideoKeyMoment>& moments,
                                                                            const QList<Row>& rows)
{
    QHash<qint64, qsizetype> index;
    index.reserve(rows.size());
    // Walking backwards lets an earlier row overwrite a later one with the same id. For ids at
    // rows 2 and 5, the index holds 2.
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        index.insert(rows.at(i).id, i); // the first row of an id wins
    QList<Exportable> records;
    records.reserve(moments.size());
    for (const VideoKeyMoment& moment : moments) {
        const auto it = index.constFind(moment.id);
        // A moment whose id no longer has a stored row is skipped, so there can be fewer records
        // than moments.
        if (it == index.constEnd())
            continue;
        const Row& row = rows.at(*it);
        // The record takes the stored row's raw summary, end time and tag string, not the shaped
        // moment's text and tags.
        records.append(Exportable(moment.id, row.section, row.startTime, row.endTime, row.summary, row.internalTags));
    }
    return records;
}

QList<KeyMomentShaping::Exportable> KeyMomentShaping::exportableRows(const QList<Row>& rows)
{
    QList<Exportable> records;
    records.reserve(rows.size());
    // No filtering or sorting: one record per row, duplicates included.
    for (const Row& row : rows)
        records.append(Exportable(row.id, row.section, row.startTime, row.endTime, row.summary, row.internalTags));
    return records;
}

} // namespace zelvora
