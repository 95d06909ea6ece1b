/*
 * Grabs a shown window once and, for each visible, enabled text widget, scores the text colour
 * against the colour that most of its area shows, keeping every pair below a minimum ratio. Most
 * widgets supply their palette colour as the ink; menus and link-bearing rich labels take it from
 * the pixel that differs most from the background. describe turns the findings into a failure
 * message.
 */
#pragma once

// What a user can read: every visible, enabled text of a window checked against what is drawn
// behind it (header only: used by the widget test suites).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace zelvora::testing {

inline double relativeLuminance(const QColor& color)
{
    // Converts an sRGB channel in 0..1 to linear light: a straight line below the 0.03928 knee and
    // a 2.4 power above it. The weighted sum then gives 1 for white and 0 for black.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The result is always at least 1. The 0.05 offsets keep black from dividing by zero, so black
    // on white gives (1 + 0.05) / (0 + 0.05) = 21, and any colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of `area` of the drawn window shows: what the text stands on.
inline QColor backgroundIn(const QImage& drawn, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(drawn.rect());
    // Alpha is forced opaque, so pixels that differ only in alpha count as one colour.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[drawn.pixel(x, y) | 0xff000000u];
    }
    // If the area lies wholly outside the image, nothing is counted and the result stays black; on
    // a tie, the winner is whichever colour the hash visits first.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The ink drawn in `area` that stands out most from its background.
inline QColor inkIn(const QImage& drawn, const QRect& area, const QColor& background)
{
    // Because the search starts at ratio 1, only a pixel that differs from the background replaces
    // it; a uniform area returns the background itself, which then scores 1.
    QColor ink = background;
    double best = 1.0;
    const QRect inside = area.intersected(drawn.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = QColor::fromRgb(drawn.pixel(x, y));
            const double r = contrastRatio(c, background);
            if (r > best) {
                best = r;
                ink = c;
            }
        }
    }
    return ink;
}

struct UnreadableText {
    QString where;
    QColor text;
    QColor background;
    double ratio;
};

// Every text of `window` (shown) whose colour stands below `minimum` against what is drawn
// behind it. Disabled controls, which are drawn dimmed on purpose, are left out.
inline QList<UnreadableText> unreadableTexts(QWidget* window, double minimum = 4.5)
{
    QList<UnreadableText> found;
    if (!window || !window->isVisible())
        return found;
    // The window is grabbed once, so every check reads the same frame.
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = drawn.devicePixelRatio();
    auto inWindow = [&](QWidget* widget, const QRect& local) {
        // Maps the local corner into window coordinates, then scales corner and size by the device
        // pixel ratio, so at ratio 2 a 10x20 rect whose corner maps to (15,25) covers 20x40 pixels
        // from (30,50).
        const QRect r(widget->mapTo(window, local.topLeft()) * scale, local.size() * scale);
        return r;
    };
    auto check = [&](QWidget* widget, const QString& text, QPalette::ColorRole role, const QRect& local) {
        if (text.trimmed().isEmpty() || local.isEmpty())
            return;
        // The ink is the palette's Active colour for the role, not anything read from the image;
        // only the background comes from the drawn pixels.
        const QColor ink = widget->palette().color(QPalette::Active, role);
        const QColor behind = backgroundIn(drawn, inWindow(widget, local));
        const double ratio = contrastRatio(ink, behind);
        if (ratio < minimum) {
            found.append({QStringLiteral("%1 \"%2\" in %3")
                              .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40),
                                   window->windowTitle().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                                   : window->windowTitle()),
                          ink, behind, ratio});
        }
    };
    // What is drawn in `local` of `widget`: the ink that stands out most from its background.
    auto checkDrawn = [&](QWidget* widget, const QString& text, const QRect& local) {
        if (local.isEmpty())
            return;
        const QRect area = inWindow(widget, local);
        const QColor behind = backgroundIn(drawn, area);
        // Here both colours come from the image, for text whose drawn colour need not match the
        // widget's palette.
        const QColor ink = inkIn(drawn, area, behind);
        const double ratio = contrastRatio(ink, behind);
        if (ratio < minimum) {
            found.append({QStringLiteral("%1 \"%2\" in %3")
                              .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(60),
                                   window->windowTitle().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                                   : window->windowTitle()),
                          ink, behind, ratio});
        }
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // The window is prepended so it is checked too, not just its descendants.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Hidden or disabled widgets, and any that are 2 pixels or less wide or high, are skipped.
        if (!widget->isVisibleTo(window) || !widget->isVisible() || !widget->isEnabled() || widget->width() <= 2 || widget->height() <= 2)
            continue;
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            // Menu lines are drawn by the style: read the ink drawn in each line.
            for (QAction* action : menu->actions()) {
                // Separators, disabled or hidden actions, and widget actions are not sampled.
                if (action->isSeparator() || !action->isEnabled() || !action->isVisible() || qobject_cast<QWidgetAction*>(action))
                    continue;
                QRect line = menu->actionGeometry(action);
                // Drops the left fifth of the line before sampling; for example, a 200-pixel line
                // is read from its 40th pixel on.
                line.setLeft(line.left() + line.width() / 5);
                const QRect area = inWindow(menu, line);
                const QColor behind = backgroundIn(drawn, area);
                const QColor ink = inkIn(drawn, area, behind);
                const double ratio = contrastRatio(ink, behind);
                if (ratio < minimum)
                    found.append({QStringLiteral("menu item \"%1\"").arg(action->text()), ink, behind, ratio});
            }
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->pixmap().isNull())
                continue;
            if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
                // Rich text sets its own colours (a link is drawn in the link colour, not the
                // label's text colour): read the ink drawn in each link-bearing label instead.
                if (label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive))
                    checkDrawn(label, label->text(), label->contentsRect());
                continue;
            }
            check(label, label->text(), label->foregroundRole(), label->contentsRect());
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // Check boxes and radio buttons come before the generic button branch, which they
            // derive from, so their text area is the style's contents rectangle rather than the
            // inset button rect.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            check(box, box->text(), box->foregroundRole(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            check(radio, radio->text(), radio->foregroundRole(), radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Other buttons are sampled over their rect inset by 3 pixels on each side; for
            // example, 100x30 becomes 94x24 starting at (3,3).
            check(button, button->text(), button->foregroundRole(), button->rect().adjusted(3, 3, -3, -3));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            // The title is checked against WindowText, not the group box's foreground role, within
            // the style's label rectangle.
            check(group, group->title(), QPalette::WindowText,
                  group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            check(edit, edit->text(), QPalette::Text, edit->rect().adjusted(3, 3, -3, -3));
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            // Plain text edits are checked on their viewport, where the text is drawn.
            check(plain->viewport(), plain->toPlainText(), QPalette::Text, plain->viewport()->rect());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // An editable combo is skipped here; its line edit is a child widget, so the line edit
            // branch checks it.
            if (!combo->isEditable())
                check(combo, combo->currentText(), QPalette::ButtonText, combo->rect().adjusted(3, 3, -3, -3));
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* item = list->item(row);
                const QRect rect = list->visualItemRect(item);
                // Selected rows are skipped because they are not drawn on the plain background
                // that Text is meant for. Rows wholly outside the viewport are skipped, and partly
                // visible ones are clipped to it.
                if (item->isSelected() || !rect.intersects(list->viewport()->rect()))
                    continue;
                check(list->viewport(), item->text(), QPalette::Text, rect.intersected(list->viewport()->rect()));
            }
        }
    }
    return found;
}

inline std::string describe(const QList<UnreadableText>& texts)
{
    QStringList lines;
    for (const UnreadableText& t : texts)
        lines << QStringLiteral("%1: %2 on %3 (%4:1)").arg(t.where, t.text.name(), t.background.name()).arg(t.ratio, 0, 'f', 2);
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace zelvora::testing
