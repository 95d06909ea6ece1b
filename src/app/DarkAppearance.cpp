#include "app/DarkAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

namespace zelvora {

namespace {

constexpr const char* darkProperty = "zelvoraDarkAppearance";

void makeDark(QWidget* window)
{
    window->setProperty(darkProperty, true);
    window->setPalette(DarkAppearance::palette());
}

// Qt gives the links of a rich text the application's link colour when it reads the text, not the
// label's: in a dark window a link would show the system's dark blue on the dark background. A
// rich-text label there names its window's link colour in its text.
void giveLinksTheWindowColour(QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich || !label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive))
        return;
    const QString style = QStringLiteral("<style>a { color: %1; }</style>")
                              .arg(label->palette().color(QPalette::Active, QPalette::Link).name());
    if (label->text().startsWith(style))
        return;
    QString text = label->text();
    if (text.startsWith(QLatin1String("<style>a { color: ")))
        text.remove(0, text.indexOf(QLatin1String("</style>")) + 8);
    label->setText(style + text);
}

} // namespace

QPalette DarkAppearance::palette()
{
    const QColor window(0x24, 0x24, 0x26);
    const QColor base(0x1a, 0x1a, 0x1c);
    const QColor alternate(0x2c, 0x2c, 0x2e);
    const QColor button(0x3a, 0x3a, 0x3c);
    const QColor text(0xf2, 0xf2, 0xf2);
    const QColor disabledText(0x80, 0x80, 0x84);
    const QColor highlight(0x0a, 0x84, 0xff);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, alternate);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(125));
    p.setColor(QPalette::Mid, button.darker(125));
    p.setColor(QPalette::Dark, button.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(130));
    p.setColor(QPalette::LinkVisited, highlight.lighter(110));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, button);
    return p;
}

void DarkAppearance::apply(QWidget* window)
{
    static DarkAppearance* follower = nullptr;
    if (!follower && qApp) {
        // Qt leaves a widget under a style sheet with the application's palette instead of its
        // window's, so a label or a dialog inside any styled view showed the system's dark text on
        // the dark window. Palettes pass down through style sheets as through any widget.
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
        follower = new DarkAppearance(qApp);
        qApp->installEventFilter(follower);
    }
    makeDark(window->window());
}

bool DarkAppearance::isDark(const QWidget* widget)
{
    return widget && widget->window()->property(darkProperty).toBool();
}

// A window is polished once, before it first shows: one opened from a dark window takes the
// dark palette then, so it never shows light first. One polished before its parent was placed in
// the dark window (a menu made with its button) takes it when it shows.
bool DarkAppearance::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Polish && type != QEvent::Show && type != QEvent::PaletteChange) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) {
        if (type != QEvent::PaletteChange && widget->parentWidget() && !widget->property(darkProperty).toBool()
            && isDark(widget->parentWidget()))
            makeDark(widget);
    } else if (qobject_cast<QScrollBar*>(widget) && isDark(widget) && widget->style()->inherits("QStyleSheetStyle")) {
        // A scroll bar of a view with a style sheet takes the application's palette rather than
        // its window's (again whenever the style sheet is applied), and would show light in a
        // dark window.
        const QPalette dark = palette();
        if (widget->palette().color(QPalette::Window) != dark.color(QPalette::Window))
            widget->setPalette(dark);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && isDark(label)) {
        giveLinksTheWindowColour(label);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelvora
