/*
 * Builds two window-modal sheets. The key sheet checks the typed text, locks itself through
 * `setSaving`, and runs the store function on a waiting-work thread. The answer returns to the GUI
 * thread, where `finishSave` shows the outcome and emits `saveFinished`. A `QPointer` drops the
 * answer if the sheet was destroyed meanwhile. The welcome sheet is fixed text with an OK button.
 */
#include "app/SheetViews.h"

#include "platform/GuiThread.h"
#include "platform/WaitingWork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvora {

APIKeyInputView::APIKeyInputView(StoreKey storeKey, QWidget* parent)
    : QDialog(parent)
    , m_storeKey(std::move(storeKey))
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    // The sheet follows its contents, so a message of several lines is never cut off.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = new QLabel(QStringLiteral("Enter AssemblyAI API Key"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("API Key"));
    m_field->setFixedWidth(300);
    layout->addWidget(m_field, 0, Qt::AlignHCenter);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0); // busy, no percentage
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(300, 8);
    m_busy->hide();
    layout->addWidget(m_busy, 0, Qt::AlignHCenter);
    m_messageLabel = new QLabel(this);
    // Plain text, so a message from the key store is shown as written and never read as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    // A fixed width gives word wrap a line length to break at.
    m_messageLabel->setFixedWidth(360);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Save is the default and Cancel never takes the default, so Return saves.
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    row->addStretch();
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    row->addStretch();
    layout->addSpacing(10);
    layout->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &APIKeyInputView::saveAPIKey);
}

QString APIKeyInputView::apiKey() const
{
    return m_field->text();
}

void APIKeyInputView::setApiKey(const QString& key)
{
    m_field->setText(key);
}

void APIKeyInputView::showText(const QString& text, const QString& color)
{
    m_message = text;
    // `message` and `showMessage` read back what the label shows, and stay set once something is
    // shown.
    m_showMessage = true;
    m_messageLabel->setText(text);
    m_messageLabel->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    m_messageLabel->show();
}

void APIKeyInputView::setSaving(bool saving)
{
    m_saving = saving;
    // Cancel is disabled too, and `reject` refuses while saving, so neither a click nor Escape
    // closes the sheet mid-save.
    m_field->setEnabled(!saving);
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_busy->setVisible(saving);
}

void APIKeyInputView::saveAPIKey()
{
    // A second Save during a save is ignored, so a sheet runs at most one store at a time.
    if (m_saving)
        return;
    const QString key = m_field->text();
    if (key.isEmpty()) {
        showText(QStringLiteral("Error: API key cannot be empty"), QStringLiteral("red"));
        return;
    }
    if (!m_storeKey) {
        // With no store function the save fails at once with no message, so the generic error is
        // shown.
        finishSave({KeychainManager::StoreResult::Outcome::failed, QString()});
        return;
    }
    setSaving(true);
    // palette(window-text) is a style-sheet colour that follows the current palette.
    showText(QStringLiteral("Saving…"), QStringLiteral("palette(window-text)"));
    QPointer<APIKeyInputView> self(this);
    // The worker holds its own copy of the store function: the sheet may be gone when the
    // keyring answers, and then the answer is dropped.
    runWaitingWork([self, store = m_storeKey, key] {
        const KeychainManager::StoreResult result = store(key);
        runOnGuiThread([self, result] {
            if (self)
                self->finishSave(result);
        });
    });
}

void APIKeyInputView::finishSave(const KeychainManager::StoreResult& result)
{
    using Outcome = KeychainManager::StoreResult::Outcome;
    // Unlocks first; the cases below then disable again only what must stay off.
    setSaving(false);
    switch (result.outcome) {
    case Outcome::savedInKeychain:
        showText(QStringLiteral("API key saved successfully"), QStringLiteral("green"));
        m_field->setEnabled(false);
        m_save->setEnabled(false);
        // The field and Save stay disabled for the second the success message shows before the
        // sheet closes.
        QTimer::singleShot(1000, this, &QDialog::accept);
        break;
    case Outcome::keptForSessionOnly:
        showText(QStringLiteral("API key kept for this session only") + QLatin1Char('\n') + result.message,
                 QStringLiteral("#b35900"));
        // The key is not in the keyring, so the sheet stays open for the user to read why and
        // close it.
        m_cancel->setText(QStringLiteral("Close"));
        break;
    case Outcome::failed:
        showText(result.message.isEmpty() ? QStringLiteral("Error saving API key")
                                          : QStringLiteral("Error saving API key") + QLatin1Char('\n') + result.message,
                 QStringLiteral("red"));
        // On failure every control is enabled again, so the user can edit the key and retry.
        break;
    }
    // Emitted for every outcome, after the message is on screen.
    emit saveFinished(result.ok());
}

void APIKeyInputView::reject()
{
    // Also blocks Escape, which QDialog turns into `reject`.
    if (m_saving)
        return;
    QDialog::reject();
}

WelcomePopupView::WelcomePopupView(QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    // A fixed width lets the wrapped welcome text break at a set line length.
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Welcome to Zelvora!"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = new QLabel(QStringLiteral("Thank you for downloading, be sure to leave feedback so I can make the app "
                                           "better. Add your API keys for AI-powered features by clicking the key icon."),
                            this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace zelvora
