/*
 * Turns the four project-menu items into a title and an icon, and adds them to a QMenu wired to a
 * callback. Three items become plain menu actions. "Delete project" instead becomes a
 * QWidgetAction whose widget, DestructiveLine, draws its own text and icon in the destructive
 * colour. That widget follows the pointer and the menu's palette itself, because the menu does not
 * style a custom widget line. It also fires the action itself on a left-button release. Every
 * added action's triggered signal runs the callback, with the menu as the connection's context.
 */
#include "main_window/ProjectMenuItems.h"

#include "app/DestructiveColor.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidgetAction>

namespace zelvora {

namespace {

// A menu line drawn in the destructive colour, title and symbol, highlighted under the pointer
// like the menu's other lines.
class DestructiveLine : public QWidget {
public:
    // The action belongs to the menu and is not owned here. The icon is rendered once at the
    // style's small-icon size and kept untinted in m_icon, so each highlight change can tint a
    // fresh copy.
    DestructiveLine(QWidgetAction* action, const QIcon& icon, const QString& text, QWidget* parent)
        : QWidget(parent)
        , m_action(action)
    {
        // Without WA_Hover the widget gets no HoverEnter or HoverLeave events, and event() could
        // never switch the highlight.
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        // The menu takes the dark palette when it shows, after its lines: follow it.
        if (parent)
            parent->installEventFilter(this);
        auto* layout = new QHBoxLayout(this);
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        layout->setContentsMargins(6, 4, 24, 4);
        layout->setSpacing(8);
        auto* symbol = new QLabel(this);
        m_icon = icon.pixmap(extent, extent);
        // m_symbol must be set before setHighlighted runs at the end of the constructor, because
        // that method writes the tinted pixmap into it.
        m_symbol = symbol;
        symbol->setFixedSize(extent, extent);
        auto* title = new QLabel(text, this);
        // Plain text, so a project title is never read as rich-text markup.
        title->setTextFormat(Qt::PlainText);
        title->setObjectName(QStringLiteral("destructiveTitle"));
        layout->addWidget(symbol);
        // The title has stretch 1, so it takes all the width the fixed-size symbol leaves.
        layout->addWidget(title, 1);
        setHighlighted(false);
    }

protected:
    // Only palette changes of the parent menu matter here. The highlight is recomputed from
    // underMouse(), so a line already under the pointer stays highlighted. The base result is
    // returned, so the menu still handles the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::PaletteChange)
            setHighlighted(underMouse());
        return QWidget::eventFilter(watched, event);
    }

    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::HoverEnter: setHighlighted(true); break;
        case QEvent::HoverLeave:
        // A menu that opens again starts with this line unhighlighted, whatever state it had when
        // it last closed.
        case QEvent::Show: setHighlighted(false); break;
        case QEvent::MouseButtonRelease:
            // Only a left-button release inside the line's own rectangle counts. Other buttons,
            // and releases outside it, go on to the base handler. The menu closes before the
            // action fires, so the triggered handlers run with the menu already gone.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                if (auto* menu = qobject_cast<QMenu*>(parentWidget()))
                    menu->close();
                m_action->trigger();
                // Returning true consumes the release, so the base class does nothing more with
                // it.
                return true;
            }
            break;
        default: break;
        }
        return QWidget::event(event);
    }

private:
    // The pixmap comes by value, so the stored m_icon stays untouched. SourceIn keeps each pixel's
    // alpha and replaces its colour, which gives a one-colour silhouette of the icon. A null
    // pixmap is returned as it is, because there is nothing to paint on.
    static QPixmap tinted(QPixmap pixmap, const QColor& color)
    {
        if (pixmap.isNull())
            return pixmap;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        return pixmap;
    }

    // Red on the menu; on the highlight, title and symbol take the highlighted-text colour.
    void setHighlighted(bool on)
    {
        // With no parent the application palette is the base, so the colours still resolve.
        const QPalette menu = parentWidget() ? parentWidget()->palette() : QApplication::palette();
        const QColor ink = on ? menu.color(QPalette::HighlightedText) : DestructiveColor::on(menu.color(QPalette::Window));
        QPalette p = menu;
        // Window gets the highlight colour, but it is only painted when autoFillBackground is on.
        // When the line is not highlighted the widget stays transparent over the menu's own
        // background.
        p.setColor(QPalette::Window, menu.color(QPalette::Highlight));
        p.setColor(QPalette::WindowText, ink);
        setPalette(p);
        setAutoFillBackground(on);
        m_symbol->setPixmap(tinted(m_icon, ink));
    }

    QWidgetAction* m_action;
    QPixmap m_icon;
    QLabel* m_symbol = nullptr;
};

} // namespace

// deleteProject breaks out to the final return, so it and any value outside the listed cases get
// the delete title.
QString ProjectMenuItems::title(Item item)
{
    switch (item) {
    case Item::rename: return QStringLiteral("Rename project");
    case Item::viewFiles: return QStringLiteral("View local project files");
    case Item::exportTranscript: return QStringLiteral("Export Transcript");
    case Item::deleteProject: break;
    }
    return QStringLiteral("Delete project");
}

QIcon ProjectMenuItems::symbol(Item item)
{
    // Each item tries one or two theme names first and ends with a QStyle standard icon. For
    // rename the order is "document-edit", then "edit-rename", then the style's icon.
    QStyle* style = QApplication::style();
    switch (item) {
    case Item::rename:
        return QIcon::fromTheme(QStringLiteral("document-edit"),
                                QIcon::fromTheme(QStringLiteral("edit-rename"), style->standardIcon(QStyle::SP_FileDialogContentsView)));
    case Item::viewFiles: return QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
    case Item::exportTranscript: return QIcon::fromTheme(QStringLiteral("text-x-generic"), style->standardIcon(QStyle::SP_FileIcon));
    case Item::deleteProject: break;
    }
    return QIcon::fromTheme(QStringLiteral("user-trash"), style->standardIcon(QStyle::SP_TrashIcon));
}

QAction* ProjectMenuItems::add(QMenu* menu, Item item, std::function<void()> action)
{
    QAction* added = nullptr;
    // Only the delete item gets a custom widget. Its QWidgetAction still carries the text and
    // icon, so anything that reads the action's text or icon sees the same values.
    if (item == Item::deleteProject) {
        auto* line = new QWidgetAction(menu);
        line->setText(title(item));
        line->setIcon(symbol(item));
        // The line is parented to the menu, not to the action, so its eventFilter watches the
        // menu's palette and its parentWidget() is the QMenu it closes.
        line->setDefaultWidget(new DestructiveLine(line, line->icon(), line->text(), menu));
        menu->addAction(line);
        added = line;
    } else {
        added = menu->addAction(symbol(item), title(item));
    }
    // With the menu as context, the connection goes away when the menu is destroyed. An empty
    // std::function is checked and skipped, never called.
    QObject::connect(added, &QAction::triggered, menu, [action = std::move(action)] {
        if (action)
            action();
    });
    return added;
}

} // namespace zelvora
