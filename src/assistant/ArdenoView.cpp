/*
 * Builds the assistant panel around a ChatViewModel: a header with service, settings and clear
 * buttons, warning rows for errors and a missing key, the message list, and the input bar. The
 * panel keeps little state of its own. refreshState rereads the model's service, error, processing
 * flag and key status whenever one of the model's signals fires or the input changes. Sending
 * clears the field and hands the text to the model, and the list model fills the list from it. The
 * list follows the newest message unless the user has scrolled up, and the last message seen when
 * the panel was hidden is brought back when it is shown. makeAnew hands the model and the typed
 * draft to a fresh panel.
 */
#include "assistant/ArdenoView.h"

#include "app/AlertPresenter.h"
#include "app/WidgetAlertPresenter.h"
#include "assistant/ChatMessageListModel.h"
#include "assistant/ChatViewModel.h"
#include "assistant/MessageBubbleDelegate.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/SettingsView.h"
#include "assistant/TypingIndicator.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// The row's background is selected by object name, so it does not spill onto child widgets; all
// labels inside get the text colour and a transparent background.
QFrame* makeRow(QWidget* parent, const QString& name, const QString& background, const QString& textColor)
{
    auto* row = new QFrame(parent);
    row->setObjectName(name);
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; } QLabel { color: %3; background: transparent; }")
                           .arg(name, background, textColor));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    return row;
}

// The theme icon is tried first; the style's standard pixmap is used where the theme has no such
// entry.
QToolButton* makeIconButton(QWidget* parent, const QString& themeIcon, QStyle::StandardPixmap fallback, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme(themeIcon, parent->style()->standardIcon(fallback)));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// A theme symbol drawn in one colour, as the header and the rows show their symbols.
QPixmap tintedSymbol(QWidget* widget, const QString& themeIcon, QStyle::StandardPixmap fallback, int size, const QColor& colour)
{
    // Requested at the widget's device pixel ratio, so the tinted symbol stays sharp on
    // high-density screens.
    QPixmap pixmap = QIcon::fromTheme(themeIcon, widget->style()->standardIcon(fallback)).pixmap(QSize(size, size), widget->devicePixelRatioF());
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's alpha and replaces every visible pixel with the colour, so the
    // symbol keeps its shape in one flat tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

QLabel* symbolLabel(QWidget* parent, const QString& themeIcon, QStyle::StandardPixmap fallback, int size, const QColor& colour)
{
    auto* label = new QLabel(parent);
    label->setPixmap(tintedSymbol(parent, themeIcon, fallback, size, colour));
    return label;
}

// Moves the list's scroll bar from where it was to where a scroll left it, over duration ms.
void animateScroll(QAbstractItemView* list, int from, int durationMs, const QEasingCurve& curve)
{
    // Called after scrollTo has already jumped: the current value is the target, and the bar is
    // put back to from so the animation can run between the two.
    QScrollBar* bar = list->verticalScrollBar();
    const int to = bar->value();
    // No movement means no animation, and nothing is allocated.
    if (to == from)
        return;
    bar->setValue(from);
    // Parented to the list, so it is deleted with the list; DeleteWhenStopped frees it once it
    // finishes.
    auto* animation = new QPropertyAnimation(bar, "value", list);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// This panel's model is parented to the panel, and it makes its own alert presenter; m_ownAlerts
// records that, so makeAnew does not pass the presenter on.
ArdenoView::ArdenoView(ChatPlayerBinding* player, QWidget* parent)
    : QWidget(parent)
    , m_chat(new ChatViewModel(player, this))
{
    m_alerts = std::make_shared<WidgetAlertPresenter>(this);
    m_ownAlerts = true;
    build();
}

ArdenoView::ArdenoView(ChatViewModel* chat, std::shared_ptr<AlertPresenter> alerts, QWidget* parent)
    : QWidget(parent)
    , m_chat(chat)
    , m_alerts(std::move(alerts))
{
    // A shared presenter is used as given; with none, the panel makes one bound to itself and
    // marks it as its own.
    if (!m_alerts) {
        m_alerts = std::make_shared<WidgetAlertPresenter>(this);
        m_ownAlerts = true;
    }
    build();
}

ArdenoView::~ArdenoView() = default;

ArdenoView* ArdenoView::makeAnew(QWidget* parent)
{
    // A presenter of its own is bound to this panel, so the fresh panel gets null and builds its
    // own; a shared presenter is passed along.
    auto* fresh = new ArdenoView(m_chat, m_ownAlerts ? nullptr : m_alerts, parent);
    // A model this panel owns is reparented to the fresh panel; otherwise deleting this panel
    // would delete the model the fresh one uses.
    if (m_chat && m_chat->parent() == this)
        m_chat->setParent(fresh);
    // The draft in the field carries over, with the cursor placed at its end.
    fresh->m_input->setPlainText(m_input->toPlainText());
    fresh->m_input->moveCursor(QTextCursor::End);
    // The last message when this panel was hidden is where the new one opens.
    fresh->m_scrollPosition = m_scrollPosition;
    return fresh;
}

// Called once from each constructor; the other methods rely on every widget pointer set here being
// non-null.
void ArdenoView::build()
{
    setMinimumHeight(200);
    setObjectName(QStringLiteral("ArdenoView"));
    // Without WA_StyledBackground, a plain QWidget subclass would not paint its stylesheet
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ArdenoView { background: rgb(26, 26, 26); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    header->setStyleSheet(QStringLiteral("#header { background: rgb(33, 33, 36); } QLabel { color: white; }"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 8);
    headerLayout->addWidget(symbolLabel(header, QStringLiteral("help-about"), QStyle::SP_MessageBoxInformation, 22, QColor(10, 132, 255)));
    headerLayout->addSpacing(8);
    auto* title = new QLabel(tr("AskArdeno"), header);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    m_serviceButton = new QToolButton(header);
    m_serviceButton->setToolTip(tr("Choose the AI service and model"));
    m_serviceButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(10, 132, 255, 0.3); border-radius: 4px; padding: 4px 8px; }"));
    headerLayout->addWidget(m_serviceButton);
    auto* gear = makeIconButton(header, QStringLiteral("preferences-system"), QStyle::SP_FileDialogDetailedView,
                                tr("API key settings"));
    headerLayout->addWidget(gear);
    auto* trash = makeIconButton(header, QStringLiteral("edit-delete"), QStyle::SP_TrashIcon, tr("Clear chat history"));
    headerLayout->addWidget(trash);
    layout->addWidget(header);

    // Error row.
    m_errorRow = makeRow(this, QStringLiteral("errorRow"), QStringLiteral("rgba(255, 204, 0, 0.1)"), QStringLiteral("rgb(255, 204, 0)"));
    m_errorLabel = new QLabel(m_errorRow);
    // Error text comes from the service or the network; plain text keeps any markup in it from
    // being rendered.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorRow->layout()->addWidget(new QLabel(QStringLiteral("⚠"), m_errorRow));
    // makeRow's layout is a QHBoxLayout; the cast lets the label take stretch 1, so it fills the
    // room between the symbol and the dismiss button.
    static_cast<QHBoxLayout*>(m_errorRow->layout())->addWidget(m_errorLabel, 1);
    auto* dismiss = makeIconButton(m_errorRow, QStringLiteral("window-close"), QStyle::SP_DialogCloseButton, tr("Dismiss"));
    m_errorRow->layout()->addWidget(dismiss);
    layout->addWidget(m_errorRow);

    // Missing-key row.
    m_missingKeyRow = makeRow(this, QStringLiteral("missingKeyRow"), QStringLiteral("rgba(255, 149, 0, 0.1)"), QStringLiteral("rgb(255, 149, 0)"));
    m_missingKeyLabel = new QLabel(m_missingKeyRow);
    m_missingKeyLabel->setTextFormat(Qt::PlainText);
    m_missingKeyRow->layout()->addWidget(
        symbolLabel(m_missingKeyRow, QStringLiteral("dialog-password"), QStyle::SP_MessageBoxWarning, 16, QColor(255, 149, 0)));
    m_missingKeyRow->layout()->addWidget(m_missingKeyLabel);
    // The stretch pushes the Add Key button to the right edge.
    static_cast<QHBoxLayout*>(m_missingKeyRow->layout())->addStretch(1);
    auto* addKey = new QToolButton(m_missingKeyRow);
    addKey->setText(tr("Add Key"));
    addKey->setObjectName(QStringLiteral("addKeyButton"));
    addKey->setToolTip(tr("Enter the API key"));
    addKey->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgb(10, 132, 255); border-radius: 4px; padding: 4px 8px; }"));
    m_missingKeyRow->layout()->addWidget(addKey);
    layout->addWidget(m_missingKeyRow);

    // Message list.
    m_listModel = new ChatMessageListModel(m_chat, this);
    m_delegate = new MessageBubbleDelegate(this);
    m_list = new QListView(this);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(m_delegate);
    // No selection and no focus: the list only shows bubbles, and keyboard input stays in the text
    // field.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Per-pixel scrolling lets animateScroll move in small steps instead of a whole bubble at a
    // time.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the items out again when the width changes, so the bubbles rewrap on resize.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setSpacing(5);
    // A long history is laid out in batches over several turns of the event loop, so the window
    // never waits for every message to be measured at once.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(50);
    m_list->setStyleSheet(QStringLiteral("QListView { background: rgb(31, 31, 31); border: none; }"));
    layout->addWidget(m_list, 1);

    // Input bar.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(142, 142, 147, 0.3);"));
    layout->addWidget(divider);
    auto* inputBar = new QFrame(this);
    inputBar->setObjectName(QStringLiteral("inputBar"));
    inputBar->setMinimumHeight(60);
    inputBar->setStyleSheet(QStringLiteral("#inputBar { background: rgb(38, 38, 38); }"));
    auto* inputLayout = new QHBoxLayout(inputBar);
    inputLayout->setContentsMargins(12, 10, 12, 10);
    m_input = new QPlainTextEdit(inputBar);
    m_input->setPlaceholderText(tr("Ask about the video..."));
    m_input->setToolTip(tr("Return sends; Shift+Return starts a new line"));
    // Tab moves the focus instead of inserting a tab character.
    m_input->setTabChangesFocus(true);
    m_input->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgb(51, 51, 51); color: white; border: none; border-radius: 8px; padding: 6px; }"));
    // The filter sees Return before the editor would insert a newline; see eventFilter.
    m_input->installEventFilter(this);
    inputLayout->addWidget(m_input, 1, Qt::AlignBottom);
    m_sendButton = new QToolButton(inputBar);
    m_sendButton->setIcon(QIcon::fromTheme(QStringLiteral("go-up"), style()->standardIcon(QStyle::SP_ArrowUp)));
    m_sendButton->setIconSize(QSize(24, 24));
    m_sendButton->setToolTip(tr("Send (Return)"));
    m_sendButton->setAutoRaise(true);
    inputLayout->addWidget(m_sendButton, 0, Qt::AlignBottom);
    layout->addWidget(inputBar);

    m_animation = new QTimer(this);
    // A tick every 33 ms, about 30 a second. Each tick turns the clock's elapsed seconds into an
    // offset through TypingIndicator::offsetAt and hands it to the list model.
    m_animation->setInterval(33);
    connect(m_animation, &QTimer::timeout, this, [this]() {
        m_listModel->setAnimationOffset(TypingIndicator::offsetAt(m_animationClock.elapsed() / 1000.0));
    });

    connect(m_sendButton, &QToolButton::clicked, this, &ArdenoView::submitMessage);
    // Every edit resizes the field and decides again whether Send is enabled.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this]() {
        adjustInputHeight();
        refreshState();
    });
    connect(m_serviceButton, &QToolButton::clicked, this, &ArdenoView::toggleModelSelector);
    connect(gear, &QToolButton::clicked, this, &ArdenoView::showSettings);
    connect(addKey, &QToolButton::clicked, this, &ArdenoView::showSettings);
    connect(trash, &QToolButton::clicked, this, &ArdenoView::confirmClearHistory);
    connect(dismiss, &QToolButton::clicked, this, [this]() {
        if (m_chat)
            m_chat->setErrorMessage(std::nullopt);
    });
    connect(m_delegate, &MessageBubbleDelegate::timestampClicked, this, [this](double seconds) {
        if (m_chat)
            m_chat->handleTimestampClick(seconds);
    });
    // A list scrolled to its end stays there while it grows; one the user scrolled up stays put.
    QScrollBar* bar = m_list->verticalScrollBar();
    // When the range grows (a new message, or another batch laid out) while the view is at its
    // end, the value follows the new maximum; for example, a maximum going from 400 to 520 moves
    // the value from 400 to 520.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_keepToEnd)
            bar->setValue(maximum);
    });
    // Recomputed on every move: at or past the maximum means at the end, and any upward scroll
    // clears the flag.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_keepToEnd = value >= bar->maximum(); });
    // New rows and a reset both jump to the end without animation.
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, [this]() { scrollToBottom(); });
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this]() { scrollToBottom(); });
    if (m_chat) {
        // When processing starts, an animated scroll slides the typing row into view; when it
        // ends, the ticker stops.
        connect(m_chat, &ChatViewModel::isProcessingChanged, this, [this](bool processing) {
            updateAnimation(processing);
            refreshState();
            if (processing)
                scrollToBottom(true);
        });
        connect(m_chat, &ChatViewModel::errorMessageChanged, this, &ArdenoView::refreshState);
        connect(m_chat, &ChatViewModel::selectedServiceTypeChanged, this, &ArdenoView::refreshState);
        connect(m_chat, &ChatViewModel::apiKeyChanged, this, &ArdenoView::refreshMissingKey);
    }
    // Run once before any signal, so the field height, the rows and the Send button match the
    // model's starting state.
    adjustInputHeight();
    refreshState();
    // A panel made while a reply is on its way shows the indicator moving.
    if (m_chat && m_chat->isProcessing())
        updateAnimation(true);
}

void ArdenoView::refreshState()
{
    if (!m_chat)
        return;
    // Two spaces and a down triangle mark the button as a menu.
    m_serviceButton->setText(displayName(m_chat->selectedServiceType()) + QStringLiteral("  ▾"));
    const std::optional<QString> error = m_chat->errorMessage();
    m_errorLabel->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
    // Any text counts as sendable, even only spaces or newlines; only an empty field or a reply in
    // progress disables Send.
    const bool canSend = !m_input->toPlainText().isEmpty() && !m_chat->isProcessing();
    // Gray while it cannot send, blue when it can.
    if (m_sendButton->property("tintedFor").toInt() != (canSend ? 1 : 2)) {
        m_sendButton->setProperty("tintedFor", canSend ? 1 : 2);
        m_sendButton->setIcon(QIcon(tintedSymbol(m_sendButton, QStringLiteral("go-up"), QStyle::SP_ArrowUp, 24,
                                                 canSend ? QColor(10, 132, 255) : QColor(142, 142, 147))));
    }
    m_sendButton->setEnabled(canSend);
    refreshMissingKey();
}

void ArdenoView::refreshMissingKey()
{
    if (!m_chat)
        return;
    // Read from memory: this runs on every keystroke. While the keyring has not answered yet the
    // key is not missing, only unknown.
    const std::optional<bool> hasKey = m_chat->hasAPIKey();
    // An unknown answer (no value) hides the row, as a known key does; only a definite no shows
    // it.
    const bool missing = hasKey.has_value() && !*hasKey;
    // Every model family is reached through OpenRouter with its one key: the row names that key,
    // never the family's maker, whose own key would not work there.
    m_missingKeyLabel->setText(QStringLiteral("OpenRouter API key is missing. Please add it in settings."));
    m_missingKeyRow->setVisible(missing);
}

void ArdenoView::adjustInputHeight()
{
    // Blocks are paragraphs, not wrapped lines: the field grows from 1 to 5 blocks and then
    // scrolls. With 17 px line spacing, three blocks give 3*17+22 = 73 px.
    const int lines = std::clamp(m_input->document()->blockCount(), 1, 5);
    const int lineHeight = m_input->fontMetrics().lineSpacing();
    m_input->setFixedHeight(lines * lineHeight + 22);
}

void ArdenoView::updateAnimation(bool processing)
{
    if (processing) {
        // The clock restarts, so the indicator's motion begins from offset zero for each reply.
        m_animationClock.start();
        m_listModel->setAnimationOffset(0.0);
        m_animation->start();
    } else {
        m_animation->stop();
    }
}

bool ArdenoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad counts as Return; with Shift held, the key is left to the editor,
        // which inserts a newline.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            submitMessage();
            // Returning true consumes the key, so no newline is inserted even when submitMessage
            // declines to send.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ArdenoView::submitMessage()
{
    if (!m_chat)
        return;
    const QString text = m_input->toPlainText();
    // This guard also covers the Return path, which skips the Send button's enabled state.
    if (text.isEmpty() || m_chat->isProcessing())
        return;
    // Cleared before sending; the clear's textChanged signal refreshes the Send button.
    m_input->clear();
    m_chat->sendMessage(text);
}

void ArdenoView::confirmClearHistory()
{
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = tr("Clear Chat History");
    alert.informativeText = tr("This will clear all chat messages for the current project. This cannot be undone.");
    alert.buttons = {tr("Clear History"), tr("Cancel")};
    // Button 0 is Clear History; any other result clears nothing.
    if (m_alerts->runModal(alert) == 0 && m_chat)
        m_chat->clearChat();
}

void ArdenoView::showSettings()
{
    // Made once and reused. However the dialog finishes, the rows are refreshed, since the key or
    // the service may have changed.
    if (!m_settings) {
        m_settings = new SettingsView(m_chat, this);
        connect(m_settings, &QDialog::finished, this, &ArdenoView::refreshState);
    }
    m_settings->open();
}

void ArdenoView::toggleModelSelector()
{
    // The button toggles: a visible selector is closed instead of shown again.
    if (m_selector && m_selector->isVisible()) {
        m_selector->close();
        return;
    }
    if (!m_selector) {
        m_selector = new ModelSelectorView(m_chat, this);
        m_selector->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_selector->adjustSize();
    // adjustSize comes first so the width is final. The popup's right edge then lines up with the
    // button's, and its top sits at the button's bottom.
    const QPoint below = m_serviceButton->mapToGlobal(QPoint(m_serviceButton->width() - m_selector->width(), m_serviceButton->height()));
    m_selector->move(below);
    m_selector->show();
}

void ArdenoView::scrollToBottom(bool animated)
{
    if (!m_chat)
        return;
    // The position before the jump, used as the animation's start.
    const int from = m_list->verticalScrollBar()->value();
    const int lastMessage = static_cast<int>(m_chat->messages().size()) - 1;
    // The last message's row, or, with no messages, the typing row; when neither exists the row is
    // negative and nothing scrolls.
    const int row = lastMessage >= 0 ? lastMessage : m_listModel->typingRow();
    if (row < 0)
        return;
    // Until the list's batches have reached the last row it has no place yet; the list then
    // keeps to its end as the layout grows (see the scroll bar's range below).
    m_keepToEnd = true;
    m_list->scrollTo(m_listModel->index(row), QAbstractItemView::PositionAtBottom);
    if (animated)
        animateScroll(m_list, from, 300, QEasingCurve::OutQuad);
}

void ArdenoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshState();
    // A remembered message still in the list is put at the top; otherwise, including on first
    // show, the view goes to the end.
    const int row = m_scrollPosition ? m_listModel->rowOf(*m_scrollPosition) : -1;
    if (row >= 0)
        m_list->scrollTo(m_listModel->index(row), QAbstractItemView::PositionAtTop);
    else
        scrollToBottom();
    // Chosen again: a moment later the remembered message is brought to the top, animated.
    if (m_scrollPosition) {
        const QUuid id = *m_scrollPosition;
        // The message is looked up again by id, because rows may have shifted or the message may
        // be gone by the time the timer fires.
        QTimer::singleShot(100, this, [this, id] {
            const int again = m_listModel->rowOf(id);
            if (again < 0)
                return;
            const int from = m_list->verticalScrollBar()->value();
            m_list->scrollTo(m_listModel->index(again), QAbstractItemView::PositionAtTop);
            animateScroll(m_list, from, 250, QEasingCurve::InOutQuad);
        });
    }
}

void ArdenoView::hideEvent(QHideEvent* event)
{
    // Keeps the last message's id rather than its row, so the spot survives rows inserted before
    // it; an empty chat keeps the earlier value.
    if (m_chat && !m_chat->messages().isEmpty())
        m_scrollPosition = m_chat->messages().last().id;
    QWidget::hideEvent(event);
}

} // namespace zelvora
