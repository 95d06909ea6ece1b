/*
 * Measures and paints the rows of KeyMomentListModel, reading everything through its custom roles.
 * A header row gets a chevron, an elided section title and a rounded count badge. A moment row
 * gets a yellow time, an optional tag pill under it, a word-wrapped summary and a boxed quote.
 * sizeHint repeats paint's column and font arithmetic, so a layout change in one must be copied to
 * the other, or rows are clipped or padded. Fonts go through scaledFont, which multiplies by
 * m_scale.
 */
#include "key_moments_ui/KeyMomentDelegate.h"

#include "key_moments_ui/KeyMomentListModel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace zelvora {

namespace {

// Pixel layout shared by sizeHint and paint; the time column never gets narrower than
// minimumTimeColumn, even with a small font.
constexpr int minimumTimeColumn = 70;
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 10;
constexpr int columnSpacing = 12;

} // namespace

KeyMomentDelegate::KeyMomentDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QColor KeyMomentDelegate::tagColor(const QString& tag)
{
    // Built once, on the first call; later calls only look up the table.
    static const QHash<QString, QColor> colours = [] {
        QHash<QString, QColor> table;
        // Every name in a group maps to the same colour.
        auto put = [&](std::initializer_list<const char*> names, QColor colour) {
            for (const char* name : names)
                table.insert(QString::fromLatin1(name), colour);
        };
        put({"technical", "code", "programming"}, QColor(255, 149, 0));
        put({"excited", "humor", "comedy"}, QColor(52, 199, 89));
        put({"weird"}, QColor(175, 82, 222));
        put({"nostalgic"}, QColor(0, 122, 255));
        put({"funny"}, QColor(255, 45, 85));
        put({"milestone", "important", "key", "critical"}, QColor(50, 173, 230));
        put({"reflective"}, QColor(88, 86, 214));
        put({"impatient", "error", "bug", "issue", "fail", "rage"}, QColor(255, 59, 48));
        put({"insight", "learning", "tip"}, QColor(0, 199, 190));
        put({"shocked"}, QColor(255, 204, 0));
        put({"ardeno"}, QColor::fromRgbF(0.9f, 0.6f, 0.1f));
        return table;
    }();
    // The lookup uses the whole lower-cased tag, so "Bug" matches but "bugs" falls back to gray.
    QColor colour = colours.value(tag.toLower(), QColor(142, 142, 147));
    // Also applied to the gray fallback, replacing each colour's own alpha.
    colour.setAlphaF(0.8f);
    return colour;
}

QFont KeyMomentDelegate::scaledFont(const QFont& base, double points, int weight, bool italic) const
{
    QFont font(base);
    // Clamped to 1 pt so a tiny scale never gives a size of zero or less; for example, 14 pt at
    // scale 0.05 gives 0.7 and is drawn at 1.
    font.setPointSizeF(std::max(1.0, points * m_scale));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

QSize KeyMomentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As wide as the view's pane, so that no row reaches past it.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // When the option does not come from an item view, the option's rect is used; a width of zero
    // or less becomes 600, and the result is never below 200.
    const int paneWidth = view ? view->viewport()->width() : option.rect.width();
    const int width = std::max(200, paneWidth > 0 ? paneWidth : 600);
    if (index.data(KeyMomentListModel::IsHeaderRole).toBool()) {
        const QFontMetrics title(scaledFont(option.font, 15, QFont::DemiBold));
        return QSize(width, title.height() + 2 * verticalPadding);
    }
    // Same rule as paint: the wider of 70 px and the text "[0:00:00]" in the time font.
    const int timeColumn = std::max(minimumTimeColumn, QFontMetrics(scaledFont(option.font, 14, QFont::DemiBold)).horizontalAdvance(QStringLiteral("[0:00:00]")));
    // For example, width 600 with a 70 px column leaves 600 − 32 − 70 − 12 = 486 px for the
    // summary.
    const int textWidth = width - 2 * horizontalPadding - timeColumn - columnSpacing;
    const QFontMetrics summary(scaledFont(option.font, 14));
    // The very tall rectangle lets the height depend only on word wrapping.
    int height = summary.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap,
                                      index.data(KeyMomentListModel::SummaryRole).toString()).height();
    const QString quote = index.data(KeyMomentListModel::QuoteRole).toString();
    if (!quote.isEmpty()) {
        const QFontMetrics q(scaledFont(option.font, 13, QFont::Medium, true));
        // Mirrors paint: a 2 px gap, 12 px of vertical box padding, and wrapping 20 px narrower
        // for the box's side padding.
        height += 2 + 12 + q.boundingRect(QRect(0, 0, textWidth - 20, 100000), Qt::TextWordWrap, QLatin1Char('"') + quote + QLatin1Char('"')).height();
    }
    const QFontMetrics time(scaledFont(option.font, 14, QFont::DemiBold));
    // The left column is the time line plus, when there is a tag, a 4 px gap and a pill one
    // tag-font line plus 2 px tall.
    const int left = time.height() + (index.data(KeyMomentListModel::FirstTagRole).toString().isEmpty() ? 0 : 4 + QFontMetrics(scaledFont(option.font, 10)).height() + 2);
    // The row is as tall as its taller column plus top and bottom padding.
    return QSize(width, std::max(height, left) + 2 * verticalPadding);
}

void KeyMomentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Pen, font and hints are saved so they don't leak into other rows; the header branch restores
    // before it returns early.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (index.data(KeyMomentListModel::IsHeaderRole).toBool()) {
        painter->fillRect(r, QColor(40, 40, 42, 242));
        const QRect inner = r.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        const bool expanded = index.data(KeyMomentListModel::ExpandedRole).toBool();
        painter->setPen(Qt::gray);
        // Dividing by m_scale cancels scaledFont's multiplication, so the chevron stays at a fixed
        // 12 pt while the title scales.
        painter->setFont(scaledFont(option.font, 12 / m_scale));
        painter->drawText(QRect(inner.left(), inner.top(), 16, inner.height()), Qt::AlignVCenter, expanded ? QStringLiteral("▾") : QStringLiteral("▸"));
        const QString count = QString::number(index.data(KeyMomentListModel::CountRole).toInt());
        QFont countFont = scaledFont(option.font, 14 / m_scale);
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 16;
        // Right-aligned and 20 px tall around the vertical centre; the width is the count's
        // advance plus 8 px on each side.
        const QRect badge(inner.right() - countWidth, inner.center().y() - 10, countWidth, 20);
        QPainterPath pill;
        pill.addRoundedRect(badge, 10, 10);
        painter->fillPath(pill, QColor(85, 85, 85, 102));
        painter->setFont(countFont);
        painter->drawText(badge, Qt::AlignCenter, count);
        painter->setPen(Qt::white);
        painter->setFont(scaledFont(option.font, 15, QFont::DemiBold));
        // The title starts after the 16 px chevron and a 4 px gap, ends 8 px before the badge, and
        // is elided to that width.
        const QRect titleRect(inner.left() + 20, inner.top(), badge.left() - inner.left() - 28, inner.height());
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(painter->font()).elidedText(index.data(KeyMomentListModel::SectionRole).toString(), Qt::ElideRight, titleRect.width()));
        painter->restore();
        return;
    }
    // A row has no hover or selection look: its background stays the list's.
    const QRect inner = r.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    // Left column: time and first tag, wide enough for an hour-long time.
    const int timeColumn = std::max(minimumTimeColumn, QFontMetrics(scaledFont(option.font, 14, QFont::DemiBold)).horizontalAdvance(QStringLiteral("[0:00:00]")));
    painter->setPen(QColor(255, 214, 10));
    painter->setFont(scaledFont(option.font, 14, QFont::DemiBold));
    const int timeHeight = QFontMetrics(painter->font()).height();
    // The time's rectangle reaches 40 px past the column, so a time wider than the column is not
    // clipped.
    painter->drawText(QRect(inner.left(), inner.top(), timeColumn + 40, timeHeight), Qt::AlignLeft | Qt::AlignTop,
                      index.data(KeyMomentListModel::TimeTextRole).toString());
    const QString tag = index.data(KeyMomentListModel::FirstTagRole).toString();
    if (!tag.isEmpty()) {
        const QFont tagFont = scaledFont(option.font, 10);
        const QFontMetrics fm(tagFont);
        // Elided to the column less the pill's 8 px padding, so the pill stays inside the time
        // column.
        const QString shown = fm.elidedText(tag, Qt::ElideRight, timeColumn - 8);
        const QRect badge(inner.left(), inner.top() + timeHeight + 4, fm.horizontalAdvance(shown) + 8, fm.height() + 2);
        QPainterPath pill;
        pill.addRoundedRect(badge, 3, 3);
        // The colour comes from the full tag, not from its elided text.
        painter->fillPath(pill, tagColor(tag));
        painter->setPen(Qt::black);
        painter->setFont(tagFont);
        painter->drawText(badge, Qt::AlignCenter, shown);
    }
    // Right column: summary and quote.
    const int textLeft = inner.left() + timeColumn + columnSpacing;
    const int textWidth = inner.right() - textLeft;
    const QString summary = index.data(KeyMomentListModel::SummaryRole).toString();
    const bool empty = summary.isEmpty();
    // An empty summary is replaced by a red placeholder carrying the moment id, so the row is not
    // left blank.
    const QString shown = empty ? QStringLiteral("[Empty summary - Debug ID: %1]").arg(index.data(KeyMomentListModel::MomentIdRole).toLongLong()) : summary;
    painter->setPen(empty ? QColor(255, 69, 58) : QColor(Qt::white));
    painter->setFont(scaledFont(option.font, 14));
    // Measures the wrapped summary so it can be drawn in exactly that height, with the quote
    // placed directly below it.
    const QRect summaryRect = painter->boundingRect(QRect(textLeft, inner.top(), textWidth, 100000), Qt::TextWordWrap, shown);
    painter->drawText(QRect(textLeft, inner.top(), textWidth, summaryRect.height()), Qt::TextWordWrap, shown);
    const QString quote = index.data(KeyMomentListModel::QuoteRole).toString();
    if (!quote.isEmpty()) {
        painter->setFont(scaledFont(option.font, 13, QFont::Medium, true));
        const QString text = QLatin1Char('"') + quote + QLatin1Char('"');
        // Measured 20 px narrower to leave room for the box's 10 px side insets; the box then
        // shrinks to fit the text but is never wider than the column.
        const QRect measured = painter->boundingRect(QRect(0, 0, textWidth - 20, 100000), Qt::TextWordWrap, text);
        const QRect box(textLeft, inner.top() + summaryRect.height() + 2, std::min(textWidth, measured.width() + 20), measured.height() + 12);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter->fillPath(path, QColor::fromRgbF(0.2f, 0.2f, 0.25f, 0.6f));
        painter->setPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        // The 10/6 px inset matches the 20 px and 12 px added to the measured size.
        painter->drawText(box.adjusted(10, 6, -10, -6), Qt::TextWordWrap, text);
    }
    painter->restore();
}

} // namespace zelvora
