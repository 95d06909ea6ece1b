#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace zelvora {

// Paints the rows of the key-moments list: a section header (chevron, title, count) or a moment
// (time, first tag, summary and quote). Every text is drawn as plain text; sizes follow the pane's
// text scale.
class KeyMomentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KeyMomentDelegate(QObject* parent = nullptr);

    void setTextScale(double scale) { m_scale = scale; }
    double textScale() const { return m_scale; }

    // The badge colour of a tag (lower-cased, whole-word table; gray for the rest), at 0.8 opacity.
    static QColor tagColor(const QString& tag);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont scaledFont(const QFont& base, double points, int weight = QFont::Normal, bool italic = false) const;
    double m_scale = 1.0;
};

} // namespace zelvora
