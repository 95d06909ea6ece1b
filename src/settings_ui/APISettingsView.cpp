/*
 * Builds a window-modal dialog for managing two provider keys plus a diagnostics entry, driven by
 * an APIKeysViewModel it owns. The constructor lays out the widgets and wires each section's field
 * and buttons to the model's saveKey and deleteKey. Every model change signal, and every
 * keystroke, goes to refresh, which recomputes enabled states, the saved-key marker, spinners and
 * both overlays from model state and field text alone. Each show clears both fields and calls the
 * model's appear. Each resize stretches the busy overlay over the dialog and reruns refresh to
 * recentre the success card.
 */
#include "settings_ui/APISettingsView.h"

#include "app/AlertPresenter.h"
#include "app/DestructiveColor.h"
#include "app/SecondaryText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace zelvora {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent, bool bold = false, const QString& style = {})
{
    auto* label = new QLabel(text, parent);
    // Plain text means any text passed in is shown literally, never parsed as rich text. Word wrap
    // lets long captions fit the fixed-width dialog.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // An empty style leaves the label's inherited look untouched, so only callers that pass a
    // sheet override it.
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// A caption under a title: toned down, readable on the sheet.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    SecondaryText::apply(label);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A progress bar with range 0..0 shows an indeterminate busy animation with no percentage. It
// starts hidden, and refresh shows it only while the model is saving.
QProgressBar* smallSpinner(QWidget* parent)
{
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    spinner->hide();
    return spinner;
}

} // namespace

// The keyring is moved into the owned model. alerts may be null, in which case errors are dropped
// and links open through QDesktopServices. openDiagnostics may be empty, in which case the button
// does nothing.
APISettingsView::APISettingsView(APIKeysViewModel::Keyring keyring, AlertPresenter* alerts,
                                 OpenDiagnostics openDiagnostics, QWidget* parent)
    : QDialog(parent)
    , m_model(std::move(keyring))
    , m_alerts(alerts)
    , m_openDiagnostics(std::move(openDiagnostics))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("API Keys"));
    // The size is fixed, so anything taller than the space left between the title and Done scrolls
    // inside the scroll area.
    setFixedSize(500, 450);

    auto* layout = new QVBoxLayout(this);
    auto* title = plainLabel(QStringLiteral("API Keys Management"), this, true);
    QFont titleFont = title->font();
    // Scales the bold title by half again; for example, a 12-point default becomes 18 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeping the bar always on reserves its width, so the content width stays the same whether or
    // not the sections overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    // Kept so refresh can tell whether the focused widget lies inside the scrolled content.
    m_content = content;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(12);
    // buildSection fills m_assembly through the reference. The empty link argument means this
    // section gets no link label.
    stack->addWidget(buildSection(m_assembly, APIKeysViewModel::Provider::assemblyAI,
                                  QStringLiteral("Used for audio transcription"), {}));
    stack->addWidget(divider(content));
    stack->addWidget(buildSection(m_openRouter, APIKeysViewModel::Provider::openRouter,
                                  QStringLiteral("Used for AI features including key moments extraction and chat"),
                                  QStringLiteral("https://openrouter.ai/keys")));
    stack->addWidget(divider(content));

    auto* diagnostics = new QWidget(content);
    auto* diagnosticsLayout = new QVBoxLayout(diagnostics);
    diagnosticsLayout->setContentsMargins(0, 0, 0, 0);
    diagnosticsLayout->setSpacing(10);
    diagnosticsLayout->addWidget(plainLabel(QStringLiteral("Whisper Diagnostics"), diagnostics, true));
    diagnosticsLayout->addWidget(
        secondaryLabel(QStringLiteral("Troubleshoot local transcription issues"), diagnostics));
    m_diagnosticsButton = new QPushButton(QStringLiteral("Run Diagnostics"), diagnostics);
    m_diagnosticsButton->setToolTip(QStringLiteral("Check the on-device speech engine and its model"));
    diagnosticsLayout->addWidget(m_diagnosticsButton, 0, Qt::AlignLeft);
    // The callback is checked because it may be empty; the dialog itself is passed as the
    // diagnostics' parent.
    connect(m_diagnosticsButton, &QPushButton::clicked, this, [this] {
        if (m_openDiagnostics)
            m_openDiagnostics(this);
    });
    stack->addWidget(diagnostics);
    // The stretch keeps the sections packed at the top when they are shorter than the viewport.
    stack->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* done = new QPushButton(QStringLiteral("Done"), this);
    m_done = done;
    done->setDefault(true);
    done->setAutoDefault(true);
    // Done only accepts the dialog; keys are saved by each section's own Save button, not here.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(done, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    // The overlays lie over the whole sheet.
    m_busyOverlay = new QWidget(this);
    // A plain QWidget paints its style-sheet background only with this attribute; without it the
    // dimming colour would not be drawn.
    m_busyOverlay->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 102 out of 255 dims the sheet by about 40 percent.
    m_busyOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 102);"));
    auto* busyLayout = new QVBoxLayout(m_busyOverlay);
    auto* busyCard = new QFrame(m_busyOverlay);
    busyCard->setStyleSheet(QStringLiteral("background-color: rgba(64, 64, 64, 204); border-radius: 10px;"));
    auto* busyCardLayout = new QVBoxLayout(busyCard);
    busyCardLayout->setContentsMargins(30, 30, 30, 30);
    auto* busySpinner = new QProgressBar(busyCard);
    busySpinner->setRange(0, 0);
    busySpinner->setTextVisible(false);
    busySpinner->setFixedSize(120, 10);
    busyCardLayout->addWidget(busySpinner);
    busyLayout->addWidget(busyCard, 0, Qt::AlignCenter);
    // It stays hidden until the model reports loading. Its geometry is set in resizeEvent, not by
    // a layout.
    m_busyOverlay->hide();

    // The card is a child of the dialog outside every layout, so it floats above the content.
    // refresh sizes and centres it each time it is shown.
    m_successCard = new QFrame(this);
    m_successCard->setStyleSheet(QStringLiteral("background-color: rgba(64, 64, 64, 204); border-radius: 10px;"));
    auto* cardLayout = new QVBoxLayout(m_successCard);
    cardLayout->setContentsMargins(30, 30, 30, 30);
    auto* check = new QLabel(m_successCard);
    check->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(50, 50));
    check->setAlignment(Qt::AlignCenter);
    check->setStyleSheet(QStringLiteral("background: transparent;"));
    cardLayout->addWidget(check);
    // Starts empty; refresh copies the model's successMessage into it.
    m_successLabel = plainLabel(QString(), m_successCard, false, QStringLiteral("color: white; background: transparent;"));
    m_successLabel->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(m_successLabel);
    m_successCard->hide();

    // All three state signals funnel into the same full refresh, so no widget state is updated
    // piecemeal.
    connect(&m_model, &APIKeysViewModel::keyPresenceChanged, this, &APISettingsView::refresh);
    connect(&m_model, &APIKeysViewModel::busyChanged, this, &APISettingsView::refresh);
    connect(&m_model, &APIKeysViewModel::successChanged, this, &APISettingsView::refresh);
    // Only a successful save clears the field. Clearing emits textChanged, which reruns refresh,
    // so the saved marker appears if the model now reports a key.
    connect(&m_model, &APIKeysViewModel::saveFinished, this, [this](APIKeysViewModel::Provider provider, bool saved) {
        if (saved)
            sectionFor(provider).field->clear();
    });
    connect(&m_model, &APIKeysViewModel::errorRaised, this, [this](const QString& message) {
        // Without a presenter the message is silently dropped.
        if (!m_alerts)
            return;
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Error");
        alert.informativeText = message;
        m_alerts->runModal(alert);
    });
    // The first refresh makes the widgets match the model before any signal arrives.
    refresh();
}

// Builds one provider's block, stores its widget pointers into section, and returns the box for
// the caller to place. The lambdas capture the provider, not the section, and resolve widgets
// through sectionFor when they run.
QWidget* APISettingsView::buildSection(Section& section, APIKeysViewModel::Provider provider,
                                       const QString& description, const QString& link)
{
    const QString name = APIKeysViewModel::providerTitle(provider);
    auto* box = new QWidget(this);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(plainLabel(name + QStringLiteral(" API Key"), box, true));
    rows->addWidget(secondaryLabel(description, box));
    if (!link.isEmpty()) {
        // This is the only rich-text label; its link is not opened automatically but handled
        // through linkActivated below.
        auto* anchor = new QLabel(QStringLiteral("<a href=\"%1\">Get an API key from openrouter.ai</a>").arg(link), box);
        anchor->setObjectName(QStringLiteral("getApiKeyLink"));
        anchor->setTextFormat(Qt::RichText);
        anchor->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Through the presenter, so a desktop without a browser tells the user the address to copy.
        connect(anchor, &QLabel::linkActivated, this, [this](const QString& href) {
            // The presenter is preferred when present; otherwise the URL goes straight to
            // QDesktopServices.
            if (m_alerts)
                m_alerts->openUrl(QUrl(href));
            else
                QDesktopServices::openUrl(QUrl(href));
        });
        rows->addWidget(anchor);
    }
    section.field = new QLineEdit(box);
    // Password echo masks the key as it is typed.
    section.field->setEchoMode(QLineEdit::Password);
    section.field->setPlaceholderText(QStringLiteral("Enter %1 API Key").arg(name));
    section.field->setToolTip(QStringLiteral("The key is stored in the system keyring and never shown again"));
    // The layout is installed on the line edit itself, so the marker sits inside the field, pushed
    // to its right edge with an 8-pixel margin.
    auto* fieldLayout = new QHBoxLayout(section.field);
    fieldLayout->setContentsMargins(0, 0, 8, 0);
    section.marker = secondaryLabel(QStringLiteral("••• API Key Saved •••"), section.field);
    section.marker->setWordWrap(false);
    // Mouse clicks pass through the marker to the field underneath, so the user can still click to
    // type.
    section.marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    fieldLayout->addStretch();
    fieldLayout->addWidget(section.marker);
    rows->addWidget(section.field);

    auto* buttons = new QHBoxLayout;
    section.save = new QPushButton(QStringLiteral("Save"), box);
    section.remove = new QPushButton(QStringLiteral("Delete"), box);
    DestructiveColor::apply(section.remove);
    section.spinner = smallSpinner(box);
    buttons->addWidget(section.save);
    buttons->addWidget(section.remove);
    buttons->addWidget(section.spinner);
    buttons->addStretch();
    rows->addLayout(buttons);
    // Only the openRouter section carries this extra note.
    if (provider == APIKeysViewModel::Provider::openRouter) {
        rows->addWidget(plainLabel(QStringLiteral("OpenRouter provides unified access to AI models from OpenAI, Anthropic, "
                                                  "and other providers with a single API key."),
                                   box, false, QStringLiteral("color: palette(mid);")));
    }

    // Each keystroke reruns refresh, so Save follows canSave for the current text and the marker
    // hides as soon as anything is typed.
    connect(section.field, &QLineEdit::textChanged, this, &APISettingsView::refresh);
    // Pressing Enter goes through the Save button's click, which does nothing while that button is
    // disabled, so Enter obeys the same canSave rule.
    connect(section.field, &QLineEdit::returnPressed, this, [this, provider] { sectionFor(provider).save->click(); });
    connect(section.save, &QPushButton::clicked, this,
            [this, provider] { m_model.saveKey(provider, sectionFor(provider).field->text()); });
    connect(section.remove, &QPushButton::clicked, this, [this, provider] { m_model.deleteKey(provider); });
    return box;
}

APISettingsView::Section& APISettingsView::sectionFor(APIKeysViewModel::Provider provider)
{
    // Any provider other than assemblyAI maps to m_openRouter.
    return provider == APIKeysViewModel::Provider::assemblyAI ? m_assembly : m_openRouter;
}

const APISettingsView::Section& APISettingsView::sectionFor(APIKeysViewModel::Provider provider) const
{
    return provider == APIKeysViewModel::Provider::assemblyAI ? m_assembly : m_openRouter;
}

// These accessors expose each section's widgets to callers outside the class.
QLineEdit* APISettingsView::field(APIKeysViewModel::Provider provider) const { return sectionFor(provider).field; }
QPushButton* APISettingsView::saveButton(APIKeysViewModel::Provider provider) const { return sectionFor(provider).save; }
QPushButton* APISettingsView::deleteButton(APIKeysViewModel::Provider provider) const { return sectionFor(provider).remove; }
QLabel* APISettingsView::savedMarker(APIKeysViewModel::Provider provider) const { return sectionFor(provider).marker; }

void APISettingsView::refresh()
{
    // Disabling a focused field would hand the focus to the next control and scroll the sheet.
    if (m_model.isSaving() || m_model.isLoading()) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && m_content->isAncestorOf(focused))
            m_done->setFocus();
    }
    for (auto provider : {APIKeysViewModel::Provider::assemblyAI, APIKeysViewModel::Provider::openRouter}) {
        Section& section = sectionFor(provider);
        // Fields are disabled only while saving. During loading the busy overlay covers them
        // instead.
        section.field->setEnabled(!m_model.isSaving());
        section.save->setEnabled(m_model.canSave(section.field->text()));
        section.remove->setEnabled(m_model.canDelete(provider));
        // For example, with a stored key and an empty field the marker shows; typing one character
        // hides it until the field is cleared again.
        section.marker->setVisible(m_model.hasKey(provider) && section.field->text().isEmpty());
        section.spinner->setVisible(m_model.isSaving());
    }
    m_busyOverlay->setVisible(m_model.isLoading());
    if (m_model.isLoading())
        m_busyOverlay->raise();
    m_successLabel->setText(m_model.successMessage());
    m_successCard->setVisible(m_model.showSuccess());
    if (m_model.showSuccess()) {
        m_successCard->adjustSize();
        // Centres the card in the dialog; for example, a 200×150 card in the 500×450 dialog moves
        // to (150, 150).
        m_successCard->move((width() - m_successCard->width()) / 2, (height() - m_successCard->height()) / 2);
        m_successCard->raise();
    }
}

void APISettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Both fields are cleared on every show, so typed text does not survive a close and reopen.
    // Only then is the model told to appear.
    m_assembly.field->clear();
    m_openRouter.field->clear();
    m_model.appear();
}

void APISettingsView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Stretches the overlay over the whole dialog. The refresh that follows recentres the success
    // card for the new size.
    m_busyOverlay->setGeometry(rect());
    refresh();
}

} // namespace zelvora
