/*
 * Hosts the settings window: a sidebar list whose rows carry a SettingsTab value under a custom
 * item role, next to a stacked detail column. A row becoming current, by click or through select,
 * calls show, which deletes the previous screen and builds a fresh one from the matching Screens
 * factory. When no screen results, a placeholder label is shown instead. The first view built with
 * a directorySettings factory stores the object it returns in a file-scope pointer, which every
 * later view reads through sharedDirectorySettings.
 */
#include "settings_ui/AppSettingsView.h"

#include "app/SecondaryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>

namespace zelvora {

namespace {
// Rows without this role, such as the developer header, are never treated as tabs.
constexpr int tabRole = Qt::UserRole + 1;
// File-scoped and set at most once; no view owns or deletes it.
QObject* directorySettingsSlot = nullptr;
}

QObject* AppSettingsView::sharedDirectorySettings()
{
    return directorySettingsSlot;
}

AppSettingsView::AppSettingsView(Screens screens, SettingsTab tab, QWidget* parent)
    : QWidget(parent)
    , m_screens(std::move(screens))
{
    // Made once, with the first view, and never released: its start-up reads the folder
    // settings and starts access to a custom folder, which lasts as long as the process.
    if (!directorySettingsSlot && m_screens.directorySettings)
        directorySettingsSlot = m_screens.directorySettings();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new QListWidget(this);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(240);
    m_sidebar->setIconSize(QSize(18, 18));
    auto addRow = [this](const QString& title, QStyle::StandardPixmap icon, SettingsTab value) {
        auto* item = new QListWidgetItem(style()->standardIcon(icon), title, m_sidebar);
        // The tab is stored as an int so select and the selection handler can compare it.
        item->setData(tabRole, static_cast<int>(value));
    };
    addRow(QStringLiteral("User Settings"), QStyle::SP_DirHomeIcon, SettingsTab::user);
    addRow(QStringLiteral("Transcription Settings"), QStyle::SP_FileDialogDetailedView, SettingsTab::transcription);
    addRow(QStringLiteral("Update Settings"), QStyle::SP_BrowserReload, SettingsTab::updates);
    if (m_screens.developmentMode) {
        auto* header = new QListWidgetItem(QStringLiteral("Developer Tools"), m_sidebar);
        // With no flags the header cannot be selected or focused.
        header->setFlags(Qt::NoItemFlags);
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        addRow(QStringLiteral("Key Moments Testing"), QStyle::SP_ComputerIcon, SettingsTab::debug);
    }
    layout->addWidget(m_sidebar);

    m_detail = new QStackedWidget(this);
    m_placeholder = new QLabel(QStringLiteral("Select a settings category"), m_detail);
    m_placeholder->setAlignment(Qt::AlignCenter);
    QFont placeholderFont = m_placeholder->font();
    placeholderFont.setBold(true);
    m_placeholder->setFont(placeholderFont);
    SecondaryText::apply(m_placeholder);
    m_detail->addWidget(m_placeholder);
    layout->addWidget(m_detail, 1);

    // This also fires from select's setCurrentItem, so programmatic and user selection share one
    // path.
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && item->data(tabRole).isValid())
            show(static_cast<SettingsTab>(item->data(tabRole).toInt()));
    });
    // A tab with no row, such as debug outside development mode, leaves the placeholder showing.
    select(tab);
}

AppSettingsView* AppSettingsView::openWindow(Screens screens, SettingsTab tab)
{
    // With no parent the view becomes a top-level window; WA_DeleteOnClose frees it when the
    // window closes.
    auto* window = new AppSettingsView(std::move(screens), tab);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Zelvora Settings"));
    window->resize(800, 500);
    // Centres the window on the available area of its screen.
    if (QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Qualified because the class's private show(optional) hides QWidget::show.
    window->QWidget::show();
    return window;
}

void AppSettingsView::select(SettingsTab tab)
{
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        // The first row carrying the tab wins.
        if (item->data(tabRole).isValid() && item->data(tabRole).toInt() == static_cast<int>(tab)) {
            m_sidebar->setCurrentItem(item);
            return;
        }
    }
    // No row carries the tab: nothing is selected and the placeholder shows.
    m_sidebar->setCurrentItem(nullptr);
    // A null current item reaches the lambda as null, which it ignores, so show is called directly
    // here.
    show(std::nullopt);
}

void AppSettingsView::show(std::optional<SettingsTab> tab)
{
    if (m_screen) {
        m_detail->removeWidget(m_screen);
        // Deletion is deferred to the event loop rather than done immediately.
        m_screen->deleteLater();
        m_screen = nullptr;
    }
    m_selected = tab;
    std::function<QWidget*(QWidget*)> build;
    if (tab) {
        switch (*tab) {
        case SettingsTab::user: build = m_screens.user; break;
        case SettingsTab::transcription: build = m_screens.transcription; break;
        case SettingsTab::updates: build = m_screens.updates; break;
        // Outside development mode the debug tab gets no builder, so the placeholder shows.
        case SettingsTab::debug: build = m_screens.developmentMode ? m_screens.developer : nullptr; break;
        }
    }
    // An empty factory, or one returning nullptr, also falls back to the placeholder.
    m_screen = build ? build(m_detail) : nullptr;
    if (m_screen) {
        m_detail->addWidget(m_screen);
        m_detail->setCurrentWidget(m_screen);
    } else {
        m_detail->setCurrentWidget(m_placeholder);
    }
}

} // namespace zelvora
