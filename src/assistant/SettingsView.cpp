/*
 * A modal key dialog whose state lives in APIKeySheetModel. Widget actions call the model's slots.
 * Every model change signal calls refresh(), which copies the whole model state back into the
 * widgets. The family buttons, key text, test result, busy bar and enabled states therefore always
 * follow the model. sheetShown is sent to the model each time the dialog is shown.
 */
#include "assistant/SettingsView.h"

#include "assistant/APIKeySheetModel.h"
#include "assistant/ChatViewModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvora {

SettingsView::SettingsView(ChatViewModel* chat, QWidget* parent)
    : QDialog(parent)
    , m_model(new APIKeySheetModel(chat, this))
    , m_serviceGroup(new QButtonGroup(this))
    , m_title(new QLabel(this))
    , m_explanation(new QLabel(this))
    , m_keyField(new QLineEdit(this))
    , m_result(new QLabel(this))
    , m_busy(new QProgressBar(this))
    , m_testButton(new QPushButton(tr("Test Key"), this))
    , m_saveButton(new QPushButton(tr("Save"), this))
    , m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("AI Service"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(400, 320);
    setStyleSheet(QStringLiteral("QDialog { background: rgb(38, 38, 38); } QLabel { color: white; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    const QList<AIServiceType> types = allAIServiceTypes();
    // Each button's id is its index in allAIServiceTypes. selectTab receives that index, and
    // refresh looks the button up by selectedTab, so both must use this same order.
    for (int i = 0; i < types.size(); ++i) {
        auto* segment = new QPushButton(displayName(types[i]), this);
        segment->setCheckable(true);
        segment->setToolTip(tr("Use %1 for the assistant").arg(displayName(types[i])));
        m_serviceGroup->addButton(segment, i);
        picker->addWidget(segment);
    }
    // Only one family button can be checked at a time.
    m_serviceGroup->setExclusive(true);
    layout->addLayout(picker);

    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    // Both families go through OpenRouter with its one key: the sheet asks for that key, whichever
    // family is picked, never for a key of the models' maker (which OpenRouter could not use).
    m_title->setText(tr("OpenRouter API Settings"));
    layout->addWidget(m_title);
    m_explanation->setAlignment(Qt::AlignCenter);
    m_explanation->setWordWrap(true);
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setText(tr("Enter your OpenRouter API key to enable the AI assistant."));
    layout->addWidget(m_explanation);

    auto* keyLabel = new QLabel(tr("API Key:"), this);
    layout->addWidget(keyLabel);
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(tr("Enter API key"));
    m_keyField->setToolTip(tr("The key is kept in the system keyring"));
    layout->addWidget(m_keyField);
    m_result->setTextFormat(Qt::PlainText);
    layout->addWidget(m_result);
    // A 0–0 range turns the bar into an endless busy indicator with no percentage.
    m_busy->setRange(0, 0);
    m_busy->setMaximumHeight(6);
    m_busy->setTextVisible(false);
    layout->addWidget(m_busy);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_testButton->setToolTip(tr("Store the key and send a short request with it"));
    m_saveButton->setToolTip(tr("Store the key and close"));
    // Pressing Enter in the dialog triggers Save.
    m_saveButton->setDefault(true);
    buttons->addWidget(m_testButton);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    connect(m_serviceGroup, &QButtonGroup::idClicked, m_model, &APIKeySheetModel::selectTab);
    // textEdited fires only on user typing, not on setText. The text refresh writes back therefore
    // does not echo into setKeyText again.
    connect(m_keyField, &QLineEdit::textEdited, m_model, &APIKeySheetModel::setKeyText);
    connect(m_testButton, &QPushButton::clicked, m_model, &APIKeySheetModel::testAPIKey);
    connect(m_saveButton, &QPushButton::clicked, m_model, &APIKeySheetModel::saveAPIKey);
    // A finished save with false keeps the dialog open, so the user can see the state and try
    // again.
    connect(m_model, &APIKeySheetModel::saveFinished, this, [this](bool sheetMayClose) {
        if (sheetMayClose)
            accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_model, &APIKeySheetModel::keyTextChanged, this, &SettingsView::refresh);
    connect(m_model, &APIKeySheetModel::isTestingAPIChanged, this, &SettingsView::refresh);
    connect(m_model, &APIKeySheetModel::isSavingChanged, this, &SettingsView::refresh);
    connect(m_model, &APIKeySheetModel::testResultChanged, this, &SettingsView::refresh);
    connect(m_model, &APIKeySheetModel::selectedTabChanged, this, &SettingsView::refresh);
    // Brings the widgets in line with the model before the first signal arrives.
    refresh();
}

void SettingsView::showEvent(QShowEvent* event)
{
    // Told before the base handler runs, so the model can reset its state while the dialog is
    // being shown.
    m_model->sheetShown();
    QDialog::showEvent(event);
}

void SettingsView::refresh()
{
    if (QAbstractButton* segment = m_serviceGroup->button(m_model->selectedTab()))
        segment->setChecked(true);
    // Writing only on a difference avoids resetting the cursor while the user is typing the same
    // text.
    if (m_keyField->text() != m_model->keyText())
        m_keyField->setText(m_model->keyText());
    const std::optional<bool> result = m_model->testResult();
    // With no result yet, the label is hidden rather than left blank.
    m_result->setVisible(result.has_value());
    if (result) {
        m_result->setText(*result ? QStringLiteral("✓ ") + tr("API key is valid") : QStringLiteral("✗ ") + tr("Invalid API key"));
        m_result->setStyleSheet(*result ? QStringLiteral("color: rgb(52, 199, 89);") : QStringLiteral("color: rgb(255, 69, 58);"));
    }
    // A save or test waits for the keyring (and a test for the service): the bar shows it.
    m_busy->setVisible(m_model->isTestingAPI() || m_model->isSaving());
    m_testButton->setEnabled(m_model->canTest());
    m_saveButton->setEnabled(m_model->canSave());
    // The key can still be read and selected during a save, but not changed.
    m_keyField->setReadOnly(m_model->isSaving());
    // The family cannot be switched while a test or save is in flight.
    for (QAbstractButton* segment : m_serviceGroup->buttons())
        segment->setEnabled(!m_model->isSaving() && !m_model->isTestingAPI());
}

} // namespace zelvora
