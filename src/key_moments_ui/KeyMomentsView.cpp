/*
 * Builds the key-moments pane: a header row of controls above a stack of five pages (loading,
 * extracting, error, empty import zone, list). Everything shown is read from the view model. Its
 * change signals drive refreshContent, which picks the page; refreshHeader; the filter and model
 * menu rebuilds; and syncContextSheet. The list rows come from KeyMomentListModel and are drawn by
 * KeyMomentDelegate. On appearing, the pane restores the text scale, may auto-expand a short
 * section list, installs the seek callback once, syncs the service and models, loads with a time
 * throttle, and scrolls back to the moment saved on hide. The pane also acts as the export
 * delegate.
 */
#include "key_moments_ui/KeyMomentsView.h"

#include "app/ExportSavePanel.h"

#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "key_moments/KeyMomentsService.h"
#include "key_moments_ui/ExportMenuView.h"
#include "key_moments_ui/ImportDropZone.h"
#include "key_moments_ui/KeyMomentDelegate.h"
#include "key_moments_ui/KeyMomentListModel.h"
#include "key_moments_ui/KeyMomentsContextView.h"
#include "key_moments_ui/KeyMomentsExportController.h"
#include "key_moments_ui/PinnedSectionHeader.h"
#include "platform/Log.h"
#include "platform/MenuText.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// The order must match the order in which pages are added to m_stack in the constructor and the
// names in currentContent.
enum Page { loadingPage, extractingPage, errorPage, emptyPage, listPage };

// Set on the header widget so every push and tool button inside it gets the pill look; the
// disabled rule grays buttons such as export during an extraction.
const char* const pillStyle = "QPushButton, QToolButton { color: white; background: rgba(85,85,85,77); border: none;"
                              " border-radius: 6px; padding: 4px 8px; font-size: 12px; }"
                              "QPushButton:disabled { color: gray; }";

QLabel* plainLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    // Plain text, so error messages and tags are never read as rich text; an empty style keeps the
    // label's inherited look.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// The widest a wrapped line of a state page grows, so that a long message stays easy to read.
constexpr int wrappedTextWidth = 560;

// A state page: its items centred in a column. The column keeps its items' full heights; in a pane
// shorter than that the page scrolls instead of squeezing them. A label that wraps is laid out
// for the width it is given (up to `wrappedTextWidth`), so every one of its lines shows.
QWidget* centred(QWidget* parent, std::initializer_list<QWidget*> items, int spacing)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the page take the viewport's width, so wrapped labels reflow to it;
    // the page grows vertically past the viewport only when its items need more height.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pane's own dark background shows through the scroll area and the page.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport,"
                                         " QWidget#qt_scrollarea_viewport > QWidget#statePage { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("statePage"));
    page->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    // The stretches above and below centre the items vertically. In a short pane they shrink to
    // nothing and the scroll area scrolls instead.
    layout->addStretch();
    for (QWidget* item : items) {
        // Items are often created without a parent; here the page takes ownership of them.
        item->setParent(page);
        auto* label = qobject_cast<QLabel*>(item);
        if (label && label->wordWrap()) {
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setMaximumWidth(wrappedTextWidth);
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(1);
            // Stretch factors 1:100:1 give the label almost all the row's width up to its maximum;
            // the side stretches take the rest, so it stays centred.
            row->addWidget(label, 100);
            row->addStretch(1);
            layout->addLayout(row);
        } else {
            layout->addWidget(item, 0, Qt::AlignHCenter);
        }
    }
    layout->addStretch();
    scroll->setWidget(page);
    return scroll;
}

QProgressBar* busyIndicator()
{
    auto* bar = new QProgressBar;
    // A 0..0 range makes QProgressBar show an endless busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    return bar;
}

QString capitalized(const QString& tag)
{
    // Lowercases everything, then uppercases each letter at the start or after a whitespace
    // character: "ai TOOLS" becomes "Ai Tools". A non-letter start ends the first word's chance,
    // so "3d" stays "3d".
    QString out = tag.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

} // namespace

// Builds the callbacks the view model uses for file choice, clipboard, save panel and reveal. The
// window is held as a QPointer, so dialogs opened after the window is gone get no parent instead
// of a dangling one.
KeyMomentsViewModel::Desktop KeyMomentsView::desktopFor(QWidget* window, AlertPresenter* alerts)
{
    KeyMomentsViewModel::Desktop desktop;
    desktop.alerts = alerts;
    QPointer<QWidget> owner(window);
    desktop.chooseResponseFile = [owner]() -> std::optional<QUrl> {
        const QString file = QFileDialog::getOpenFileName(owner, QObject::tr("Select AI Response File"), QString(),
                                                          QObject::tr("Text files (*.txt *.text *.md);;All files (*)"));
        // A cancelled dialog returns an empty name, which becomes nullopt.
        if (file.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(file);
    };
    desktop.writeClipboard = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Returns false when there is no clipboard, so the caller can tell the copy did not
        // happen.
        if (!clipboard)
            return false;
        clipboard->setText(text);
        return true;
    };
    desktop.savePanel = [owner](const KeyMomentsExportHelper::SavePanelRequest& request,
                                std::function<void(std::optional<QUrl>)> answer) {
        const std::optional<QString> file = ExportSavePanel::choose(owner, request.title, request.suggestedFileName,
                                                                    request.extension, QStringLiteral("*.") + request.extension);
        // `answer` is called exactly once: with the chosen file's URL, or nullopt when the panel
        // is cancelled.
        answer(file ? std::make_optional(QUrl::fromLocalFile(*file)) : std::nullopt);
    };
    // Through the presenter, so a desktop without a file manager tells the user where the file is.
    desktop.showInFolder = [alerts](const QUrl& file) {
        // Opens the folder that contains the file, not the file itself.
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        if (alerts)
            alerts->openUrl(folder);
        else
            QDesktopServices::openUrl(folder);
    };
    return desktop;
}

// m_settings falls back to the shared settings store when the options carry none; every later read
// and write of the text size goes through it.
KeyMomentsView::KeyMomentsView(KeyMomentsViewModel* viewModel, bool isTabSelected, KeyMomentsViewModel::SeekCallback onSeekTo,
                               Options options, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_options(std::move(options))
    , m_settings(m_options.settings ? m_options.settings : &SettingsStore::shared())
    , m_onSeekTo(std::move(onSeekTo))
    , m_isTabSelected(isTabSelected)
{
    setObjectName(QStringLiteral("keyMomentsViewStatic"));
    setAutoFillBackground(true);
    QPalette palette; // only the roles set here: the rest follow the window
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setStyleSheet(QString::fromLatin1(pillStyle));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto* title = plainLabel(tr("Key Moments"), header, QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    row->addWidget(title);
    auto* sizePill = new QWidget(header);
    sizePill->setObjectName(QStringLiteral("sizePill"));
    sizePill->setStyleSheet(QStringLiteral("#sizePill { background: rgba(85,85,85,77); border-radius: 6px; }"));
    auto* sizeRow = new QHBoxLayout(sizePill);
    sizeRow->setContentsMargins(8, 4, 8, 4);
    sizeRow->setSpacing(8);
    sizeRow->addWidget(plainLabel(tr("Size"), sizePill, QStringLiteral("color: gray; font-size: 12px;")));
    m_slider = new QSlider(Qt::Horizontal, sizePill);
    // Slider positions 8 to 15 stand for scales 0.8 to 1.5 in tenths; see the value handler and
    // setTextSizeScale.
    m_slider->setRange(8, 15);
    m_slider->setFixedWidth(80);
    m_slider->setToolTip(tr("Text size of the key moments"));
    sizeRow->addWidget(m_slider);
    m_sizeValue = plainLabel(QString(), sizePill, QStringLiteral("color: gray; font-size: 12px;"));
    m_sizeValue->setFixedWidth(32);
    sizeRow->addWidget(m_sizeValue);
    row->addWidget(sizePill);
    row->addStretch();

    m_filterButton = new QToolButton(header);
    m_filterButton->setText(tr("Filter"));
    m_filterButton->setToolTip(tr("Show only moments with the chosen tags"));
    // InstantPopup opens the menu on a plain click instead of needing a press-and-hold.
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setMenu(new QMenu(m_filterButton));
    m_filterButton->setFixedWidth(85);
    row->addWidget(m_filterButton);
    m_expandButton = new QPushButton(header);
    m_expandButton->setFixedWidth(85);
    m_expandButton->setToolTip(tr("Open or close every section"));
    connect(m_expandButton, &QPushButton::clicked, this, &KeyMomentsView::toggleExpandAll);
    row->addWidget(m_expandButton);
    m_modelButton = new QToolButton(header);
    m_modelButton->setPopupMode(QToolButton::InstantPopup);
    m_modelButton->setMenu(new QMenu(m_modelButton));
    m_modelButton->setFixedWidth(75);
    row->addWidget(m_modelButton);
    m_export = new QPushButton(header);
    // Ctrl+Shift+E works like a click: export when there are sections, otherwise ask for
    // extraction context.
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_export, &QPushButton::clicked, this, &KeyMomentsView::exportOrGet);
    row->addWidget(m_export);
    m_reanalyze = new QPushButton(tr("Re-analyze"), header);
    m_reanalyze->setStyleSheet(QStringLiteral("background: rgba(0,122,255,204);"));
    connect(m_reanalyze, &QPushButton::clicked, this, &KeyMomentsView::confirmReanalyze);
    row->addWidget(m_reanalyze);
    layout->addWidget(header);

    // Content.
    m_stack = new QStackedWidget(this);
    auto* loadingIndicator = busyIndicator();
    m_stack->addWidget(centred(m_stack, {loadingIndicator, plainLabel(tr("Loading key moments..."), nullptr, QStringLiteral("color: gray;"))}, 20));
    m_stack->addWidget(centred(m_stack, {busyIndicator(), plainLabel(tr("Extracting key moments using AI..."), nullptr, QStringLiteral("color: white; font-weight: 600;")),
                                         plainLabel(tr("This may take a minute or two"), nullptr, QStringLiteral("color: gray;"))}, 20));
    m_errorText = plainLabel(QString(), nullptr, QStringLiteral("color: gray;"));
    m_errorText->setWordWrap(true);
    // Selectable, so the user can copy the error message.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* errorTitle = plainLabel(tr("Error Loading Key Moments"), nullptr, QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    errorTitle->setWordWrap(true);
    auto* tryAgain = new QPushButton(tr("Try Again"));
    tryAgain->setStyleSheet(QStringLiteral("background: #ffcc00; color: black; border-radius: 8px; padding: 8px 20px;"));
    tryAgain->setToolTip(tr("Load the stored key moments again"));
    connect(tryAgain, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->loadKeyMoments();
    });
    // Added third, matching errorPage; the loading and extracting pages above are first and
    // second.
    m_stack->addWidget(centred(m_stack, {plainLabel(QStringLiteral("⚠"), nullptr, QStringLiteral("color: #ffcc00; font-size: 40px;")),
                                         errorTitle, m_errorText, tryAgain}, 14));
    // Files dragged onto the zone pass the same checks as a file chosen with "Browse Files".
    auto* zone = new ImportDropZone([](const QList<QUrl>& files) { return !KeyMomentsViewModel::responseFileProblem(files); });
    zone->setToolTip(tr("Drop a saved AI response file (plain text) here to import its key moments"));
    connect(zone, &ImportDropZone::filesDropped, this, [this](const QList<QUrl>& files) {
        // Dropped files go to importResponseFiles only after the zone's check has accepted them.
        if (m_viewModel)
            m_viewModel->importResponseFiles(files);
    });
    m_importZone = zone;
    auto* zoneLayout = new QVBoxLayout(zone);
    zoneLayout->setContentsMargins(40, 40, 40, 40);
    zoneLayout->setSpacing(16);
    zoneLayout->addWidget(plainLabel(QStringLiteral("⤓"), zone, QStringLiteral("color: gray; font-size: 36px;")), 0, Qt::AlignHCenter);
    zoneLayout->addWidget(plainLabel(tr("Import Key Moments"), zone, QStringLiteral("color: white; font-size: 18px; font-weight: 500;")), 0, Qt::AlignHCenter);
    zoneLayout->addWidget(plainLabel(tr("Drag and drop files here"), zone, QStringLiteral("color: gray; font-size: 14px;")), 0, Qt::AlignHCenter);
    auto* browse = new QPushButton(tr("Browse Files"), zone);
    browse->setObjectName(QStringLiteral("browseFiles"));
    browse->setToolTip(tr("Import key moments from a saved Claude response file"));
    browse->setStyleSheet(QStringLiteral("background: #0064d2; color: white; border-radius: 6px; padding: 8px 16px;"));
    connect(browse, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->importAIResponseFile();
    });
    zoneLayout->addWidget(browse, 0, Qt::AlignHCenter);
    // The import zone is the empty page, so it shows whenever there are no sections and nothing is
    // loading or failed.
    m_stack->addWidget(centred(m_stack, {zone}, 0));

    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("keyMomentsScrollViewFixed"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows take the pane's width (the delegate sizes them so) and are laid out again when it
    // changes; nothing is wider than the pane, so it never scrolls sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the rows out again whenever the viewport is resized.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: #1f1f1f; color: white; }"));
    // Nothing is ever selected, but clicks still emit clicked, which drives `activate`.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows differ in height (headers versus moments, and wrapped summaries), so each row is
    // measured separately.
    m_list->setUniformItemSizes(false);
    m_model = new KeyMomentListModel(viewModel, this);
    m_delegate = new KeyMomentDelegate(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Shared by list clicks and the pinned header. A header row opens or closes its section by
    // title; a moment row seeks to its start time.
    auto activate = [this](const QModelIndex& index) {
        if (!m_viewModel)
            return;
        if (index.data(KeyMomentListModel::IsHeaderRole).toBool())
            m_viewModel->toggleSection(index.data(KeyMomentListModel::SectionRole).toString());
        else
            m_viewModel->seekTo(index.data(KeyMomentListModel::StartTimeRole).toDouble());
    };
    connect(m_list, &QListView::clicked, this, activate);
    // The header of the section under the top edge stays pinned there while its rows scroll.
    connect(new PinnedSectionHeader(m_list), &PinnedSectionHeader::clicked, this, activate);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Position 12 becomes scale 1.2 and is stored. setTextSizeScale moves the slider only
        // under a signal blocker, so this handler does not run again.
        setTextSizeScale(value / 10.0);
        m_settings->setValue(textSizeKey(), m_textScale);
    });

    // sectionsChanged and isLoadingAIChanged appear in both lists, so they refresh both the page
    // and the header.
    for (auto signal : {&KeyMomentsViewModel::isLoadingChanged, &KeyMomentsViewModel::isLoadingAIChanged,
                        &KeyMomentsViewModel::errorMessageChanged, &KeyMomentsViewModel::sectionsChanged})
        connect(viewModel, signal, this, &KeyMomentsView::refreshContent);
    for (auto signal : {&KeyMomentsViewModel::sectionsChanged, &KeyMomentsViewModel::expandedSectionsChanged,
                        &KeyMomentsViewModel::isLoadingAIChanged, &KeyMomentsViewModel::selectedServiceTypeChanged})
        connect(viewModel, signal, this, &KeyMomentsView::refreshHeader);
    connect(viewModel, &KeyMomentsViewModel::availableTagsChanged, this, &KeyMomentsView::rebuildFilterMenu);
    connect(viewModel, &KeyMomentsViewModel::selectedTagsChanged, this, &KeyMomentsView::rebuildFilterMenu);
    connect(viewModel, &KeyMomentsViewModel::availableModelsChanged, this, &KeyMomentsView::rebuildModelMenu);
    connect(viewModel, &KeyMomentsViewModel::selectedModelChanged, this, &KeyMomentsView::rebuildModelMenu);
    connect(viewModel, &KeyMomentsViewModel::selectedServiceTypeChanged, this, &KeyMomentsView::rebuildModelMenu);
    connect(viewModel, &KeyMomentsViewModel::isShowingContextSheetChanged, this, &KeyMomentsView::syncContextSheet);

    // The first setup follows the view model's current state. The scale comes first because it
    // sizes rows through m_delegate and m_list, which both exist by now.
    setTextSizeScale(defaultTextScale);
    refreshHeader();
    refreshContent();
    rebuildFilterMenu();
    rebuildModelMenu();
}

KeyMomentsView::~KeyMomentsView() = default;

void KeyMomentsView::setTextSizeScale(double scale)
{
    // A non-finite or non-positive scale falls back to the default.
    if (!std::isfinite(scale) || scale <= 0)
        scale = defaultTextScale;
    m_textScale = scale;
    m_sizeValue->setText(QString::asprintf("%.1fx", scale));
    // Only the slider is clamped; the label and delegate keep the actual scale. Example: 2.0 shows
    // "2.0x" with the slider at 15, and 1.25 rounds to position 13.
    const int position = static_cast<int>(std::lround(std::clamp(scale, 0.8, 1.5) * 10));
    if (m_slider->value() != position) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(position);
    }
    m_delegate->setTextScale(scale);
    // Row heights depend on the scale, so the list is laid out again and repainted.
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

void KeyMomentsView::setTabSelected(bool selected)
{
    const bool was = m_isTabSelected;
    m_isTabSelected = selected;
    // Loads only when the tab turns from unselected to selected, not when it is re-selected while
    // already selected.
    if (selected && !was)
        loadKeyMomentsIfNeeded();
}

void KeyMomentsView::loadKeyMomentsIfNeeded()
{
    if (!m_viewModel)
        return;
    // Uses the injected project check if given, otherwise the app's current project. With no
    // project, nothing is loaded.
    const bool hasProject = m_options.hasCurrentProject ? m_options.hasCurrentProject()
                                                        : ZelvoraAppState::shared().currentProjectID().has_value();
    if (!hasProject)
        return;
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
    if (m_lastLoadTime) {
        const double since = double(m_lastLoadTime->msecsTo(now)) / 1000.0;
        // A request within reloadInterval seconds of the last one is skipped. The time is recorded
        // before loading, so an attempt that fails still counts.
        if (since < reloadInterval) {
            logLine(QStringLiteral("Skipping redundant key moments load - last load was ") + QString::number(since) + QStringLiteral(" seconds ago"));
            return;
        }
    }
    m_lastLoadTime = now;
    m_viewModel->loadKeyMoments();
}

void KeyMomentsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events that come from outside the application, such as a window being restored, are
    // ignored; only the application's own showing runs handleAppear.
    if (!event->spontaneous())
        handleAppear();
}

void KeyMomentsView::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_scrollPosition = m_model->firstDisplayedMoment().has_value() ? m_model->firstDisplayedMoment() : m_scrollPosition;
    QWidget::hideEvent(event);
}

void KeyMomentsView::handleAppear()
{
    if (!m_viewModel)
        return;
    // Text scale: a stored value that is not a usable number keeps the default.
    if (m_settings->contains(textSizeKey())) {
        bool ok = false;
        const double stored = m_settings->value(textSizeKey()).toDouble(&ok);
        // A stored value that does not convert, is infinite or is not positive is ignored and the
        // current scale stays.
        if (ok && std::isfinite(stored) && stored > 0)
            setTextSizeScale(stored);
    }
    // Opens every section, and saves that, only when none is open and there are fewer than
    // autoExpansionLimit sections.
    if (m_viewModel->expandedSections().isEmpty() && m_viewModel->sections().size() < autoExpansionLimit) {
        logLine(QStringLiteral("🔍 [SECTIONS] Auto-expanding sections since there are fewer than 5"));
        const QStringList titles = m_viewModel->sections();
        m_viewModel->setExpandedSections(QSet<QString>(titles.begin(), titles.end()));
        m_viewModel->saveExpandedSections();
    }
    // Runs once per view. The callback is installed only if the view model has none, so an
    // existing one is never replaced.
    if (!m_hasSetCallback) {
        KeyMomentsViewModel::SeekCallback callback;
        if (!m_onSeekTo) {
            logLine(QStringLiteral("⚠️ [CALLBACK] onSeekTo is nil, will try to set callback directly"));
            QPointer<KeyMomentsView> self(this);
            // The QPointer makes a seek after the view is destroyed do nothing.
            callback = [self](double seconds) {
                if (self)
                    self->postSeekNotification(seconds);
            };
        } else {
            logLine(QStringLiteral("🔍 [CALLBACK] Setting seek callback from onSeekTo property"));
            callback = m_onSeekTo;
        }
        if (!m_viewModel->callbackIsSet())
            m_viewModel->setSeekCallback(callback);
        m_hasSetCallback = true;
    }
    // Maps the service's own enum to the pane's: openAI stays openAI, and any other value becomes
    // claude.
    m_viewModel->setSelectedServiceType(
        m_viewModel->keyMomentsService().selectedServiceType() == KeyMomentsService::AIServiceType::openAI ? AIServiceType::openAI
                                                                                                          : AIServiceType::claude);
    m_viewModel->updateAvailableModels();
    m_viewModel->checkActiveJob();
    loadKeyMomentsIfNeeded();
    logLine(QStringLiteral("🔄 KeyMomentsView appeared for project: %1, track: %2").arg(m_viewModel->projectID()).arg(m_viewModel->trackID()));
    // Runs after the load request; the lookup itself happens later, in restoreScrollPosition's
    // timer.
    restoreScrollPosition();
}

void KeyMomentsView::restoreScrollPosition()
{
    if (!m_scrollPosition)
        return;
    const qint64 id = *m_scrollPosition;
    // Deferred by 100 ms. The row is looked up when the timer fires, so a moment no longer shown
    // (row -1) leaves the scroll where it is.
    QTimer::singleShot(100, this, [this, id] {
        const int row = m_model->rowOfMoment(id);
        if (row >= 0)
            m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
    });
}

void KeyMomentsView::postSeekNotification(double seconds)
{
    logLine(QStringLiteral("🔍 [CALLBACK] Using notification for seeking"));
    // The time in seconds travels under the key "time" for whoever observes the seek notification.
    NotificationCenter::shared().post(KeyMomentsViewModel::seekNotificationName(), {{QStringLiteral("time"), seconds}});
}

QString KeyMomentsView::currentContent() const
{
    static const QStringList names{"loading", "extracting", "error", "empty", "list"};
    // Names follow Page order; an index outside the list, such as -1, yields an empty string.
    return names.value(m_stack->currentIndex());
}

void KeyMomentsView::refreshContent()
{
    if (!m_viewModel)
        return;
    // Order of precedence: loading, then extracting, then error, then empty, then list. An error
    // shows only when neither kind of loading is running.
    if (m_viewModel->isLoading())
        m_stack->setCurrentIndex(loadingPage);
    else if (m_viewModel->isLoadingAI())
        m_stack->setCurrentIndex(extractingPage);
    else if (m_viewModel->errorMessage()) {
        m_errorText->setText(*m_viewModel->errorMessage());
        m_stack->setCurrentIndex(errorPage);
    } else if (m_viewModel->sections().isEmpty())
        m_stack->setCurrentIndex(emptyPage);
    else
        m_stack->setCurrentIndex(listPage);
}

QString KeyMomentsView::filterTitle() const
{
    return m_filterButton->text();
}

QString KeyMomentsView::expandCollapseTitle() const
{
    return m_expandButton->text();
}

QString KeyMomentsView::exportTitle() const
{
    return m_export->text();
}

void KeyMomentsView::refreshHeader()
{
    if (!m_viewModel)
        return;
    // "All open" compares only counts; with no sections at all, this holds and the button reads
    // Collapse.
    const bool allOpen = m_viewModel->expandedSections().size() == m_viewModel->sections().size();
    m_expandButton->setText(allOpen ? tr("Collapse") : tr("Expand"));
    const bool hasSections = !m_viewModel->sections().isEmpty();
    const QString service = displayName(m_viewModel->selectedServiceType());
    m_export->setText(hasSections ? tr("Export Key Moments") : tr("Get Moments"));
    m_export->setStyleSheet(hasSections ? QStringLiteral("background: rgba(52,199,89,204);") : QStringLiteral("background: rgba(0,122,255,204);"));
    m_export->setToolTip(hasSections ? tr("Export key moments to text file") : tr("Extract key moments using %1").arg(service));
    // Both actions are disabled during an AI extraction, so a second one cannot start from here.
    m_export->setEnabled(!m_viewModel->isLoadingAI());
    m_reanalyze->setVisible(hasSections);
    m_reanalyze->setEnabled(!m_viewModel->isLoadingAI());
    m_reanalyze->setToolTip(tr("Re-analyze using %1").arg(service));
    // Every service other than claude is labelled GPT.
    m_modelButton->setText(m_viewModel->selectedServiceType() == AIServiceType::claude ? tr("Claude") : tr("GPT"));
    m_modelButton->setToolTip(tr("AI service and model"));
}

QStringList KeyMomentsView::tagFilterEntries() const
{
    QStringList entries;
    // Returns the menu's entry texts without separators, so "Clear Filters" is included when it is
    // shown.
    for (QAction* action : m_filterButton->menu()->actions()) {
        if (!action->isSeparator())
            entries.append(action->text());
    }
    return entries;
}

void KeyMomentsView::rebuildFilterMenu()
{
    QMenu* menu = m_filterButton->menu();
    // The menu is rebuilt from scratch on every change; clear() deletes the actions the menu owns,
    // along with their connections.
    menu->clear();
    if (!m_viewModel)
        return;
    QStringList tags = m_viewModel->availableTags();
    // Sorted again with QString's default ordering, whatever order the view model provides.
    std::sort(tags.begin(), tags.end());
    const QSet<QString> selected = m_viewModel->selectedTags();
    for (const QString& tag : tags) {
        QPixmap dot(8, 8);
        dot.fill(Qt::transparent);
        {
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(KeyMomentDelegate::tagColor(tag));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(0, 0, 8, 8);
        }
        // The entry shows the capitalized tag, but the action toggles the raw tag, so matching
        // still uses stored tag text.
        QAction* action = menu->addAction(QIcon(dot), literalMenuText(capitalized(tag)));
        action->setCheckable(true);
        action->setChecked(selected.contains(tag));
        connect(action, &QAction::triggered, this, [this, tag] {
            if (m_viewModel)
                m_viewModel->toggleTag(tag);
        });
    }
    // Clear Filters appears only when at least one tag is selected.
    if (!selected.isEmpty()) {
        menu->addSeparator();
        menu->addAction(tr("Clear Filters"), this, [this] {
            if (m_viewModel)
                m_viewModel->setSelectedTags({});
        });
    }
}

void KeyMomentsView::rebuildModelMenu()
{
    QMenu* menu = m_modelButton->menu();
    menu->clear();
    if (!m_viewModel)
        return;
    // One checkable entry per service, then a Model submenu. A model is checked when its id equals
    // the selected model's id.
    for (AIServiceType type : allAIServiceTypes()) {
        QAction* action = menu->addAction(displayName(type));
        action->setCheckable(true);
        action->setChecked(type == m_viewModel->selectedServiceType());
        connect(action, &QAction::triggered, this, [this, type] {
            if (m_viewModel)
                m_viewModel->chooseServiceType(type);
        });
    }
    menu->addSeparator();
    QMenu* models = menu->addMenu(tr("Model"));
    const std::optional<AIModel> selected = m_viewModel->selectedModel();
    for (const AIModel& model : m_viewModel->availableModels()) {
        QAction* action = models->addAction(literalMenuText(model.name));
        action->setCheckable(true);
        action->setChecked(selected && selected->id == model.id);
        connect(action, &QAction::triggered, this, [this, model] {
            if (m_viewModel)
                m_viewModel->setModel(model);
        });
    }
}

void KeyMomentsView::toggleExpandAll()
{
    if (!m_viewModel)
        return;
    // If every section is open, all are closed; otherwise all are opened. Either way the result is
    // saved.
    if (m_viewModel->expandedSections().size() == m_viewModel->sections().size()) {
        m_viewModel->setExpandedSections({});
    } else {
        const QStringList titles = m_viewModel->sections();
        m_viewModel->setExpandedSections(QSet<QString>(titles.begin(), titles.end()));
    }
    m_viewModel->saveExpandedSections();
}

void KeyMomentsView::exportOrGet()
{
    if (!m_viewModel)
        return;
    // With no sections the button asks for the context sheet instead of showing an export menu.
    if (m_viewModel->sections().isEmpty()) {
        m_viewModel->setShowingContextSheet(true);
        return;
    }
    ExportMenuView* menu = makeExportMenu();
    // The menu deletes itself once closed; popup() returns at once without waiting for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Placed at the button's bottom-left corner, in screen coordinates.
    menu->popup(m_export->mapToGlobal(QPoint(0, m_export->height())));
}

ExportMenuView* KeyMomentsView::makeExportMenu()
{
    // The pane itself is the controller's delegate, so each menu choice comes back to the export
    // methods below. The controller gets no QObject parent here.
    return new ExportMenuView(new KeyMomentsExportController(this), this);
}

void KeyMomentsView::confirmReanalyze()
{
    // Without an alert presenter, nothing happens. Reply 0 is the first button, "Re-analyze",
    // which opens the context sheet.
    if (!m_viewModel || !m_options.alerts)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = tr("Are you sure you would like to regenerate key moments?");
    alert.buttons = {tr("Re-analyze"), tr("No")};
    if (m_options.alerts->runModal(alert) == 0)
        m_viewModel->setShowingContextSheet(true);
}

void KeyMomentsView::syncContextSheet()
{
    if (!m_viewModel)
        return;
    // At most one sheet exists at a time; open() shows it window-modal without blocking this call.
    if (m_viewModel->isShowingContextSheet()) {
        if (!m_context) {
            m_context = new KeyMomentsContextView(m_viewModel, this);
            m_context->setAttribute(Qt::WA_DeleteOnClose);
            // A finished sheet is on its way out: the next request makes a new one.
            auto forget = [this, sheet = m_context] {
                // Compares with the captured sheet, so a late signal from an older sheet cannot
                // clear a newer one.
                if (m_context == sheet)
                    m_context = nullptr;
            };
            connect(m_context, &QDialog::finished, this, forget);
            connect(m_context, &QObject::destroyed, this, forget);
        }
        m_context->open();
    } else if (m_context) {
        // Closing runs the sheet's closeEvent, which clears the flag only if it is still set, so
        // this path does not loop.
        m_context->close();
    }
}

void KeyMomentsView::exportAsText()
{
    // Each export choice calls the same view-model export with its own pair of arguments; the view
    // model interprets the pair.
    if (m_viewModel)
        m_viewModel->exportKeyMoments(0, 3);
}

void KeyMomentsView::exportAsFCPXML()
{
    if (m_viewModel)
        m_viewModel->exportKeyMoments(1, 0);
}

void KeyMomentsView::exportAsPremiereXML()
{
    if (m_viewModel)
        m_viewModel->exportKeyMoments(1, 1);
}

void KeyMomentsView::exportAsDaVinciEDL()
{
    if (m_viewModel)
        m_viewModel->exportKeyMoments(1, 2);
}

void KeyMomentsView::copyKeyMomentsToClipboard()
{
    // Copying goes through the view model, which writes via the desktop clipboard callback.
    if (m_viewModel)
        m_viewModel->copyToClipboard();
}

} // namespace zelvora
