/*
 * Builds the transcription settings screen on a SettingsForm and keeps it in step with an owned
 * TranscriptionSettingsViewModel. User input goes to the model's setters, and the model's changed
 * signal drives refresh. refresh rewrites the checked method, the description, both notices and
 * the two toggles from model state. The models, keys, tester and diagnostics buttons call the
 * injected Actions callbacks with this screen as parent, and skip any that are empty. Showing the
 * screen calls the model's appear.
 */
#include "settings_ui/TranscriptionSettingsView.h"

#include "settings_ui/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvora {

namespace {

// A warning icon followed by a caption that takes the remaining width.
QWidget* notice(const QString& message, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(row->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    layout->addWidget(icon);
    layout->addWidget(SettingsForm::caption(message, row), 1);
    return row;
}

QPushButton* linkButton(const QString& text, QStyle::StandardPixmap icon, QWidget* parent)
{
    auto* button = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    // Left-aligned text with padding makes the icon button read like a link row.
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    return button;
}

} // namespace

TranscriptionSettingsView::TranscriptionSettingsView(TranscriptionSettingsViewModel::Dependencies dependencies,
                                                     Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies))
    , m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("Transcription Settings"));
    // The form is only a builder; every widget it makes belongs to this screen's tree.
    SettingsForm form(this);

    auto* method = form.section(QStringLiteral("Default Transcription Method"));
    auto* methods = new QHBoxLayout;
    methods->addWidget(SettingsForm::text(QStringLiteral("Method"), method));
    // A QButtonGroup is exclusive by default, so at most one method stays checked. Each button's
    // id is its option's underlying value.
    m_methods = new QButtonGroup(this);
    for (TranscriptionOption option : {TranscriptionOption::fastLocal, TranscriptionOption::accurateLocal, TranscriptionOption::cloud}) {
        auto* button = new QPushButton(TranscriptionSettingsViewModel::optionTitle(option), method);
        button->setCheckable(true);
        m_methods->addButton(button, static_cast<int>(option.value()));
        methods->addWidget(button);
    }
    methods->addStretch();
    // The cast holds because section installs a QVBoxLayout on every box.
    static_cast<QVBoxLayout*>(method->layout())->addLayout(methods);
    m_description = SettingsForm::caption(QString(), method);
    method->layout()->addWidget(m_description);

    auto* models = form.section(QStringLiteral("Transcription Models"));
    auto* manage = linkButton(QStringLiteral("Manage Whisper Models"), QStyle::SP_ArrowDown, models);
    models->layout()->addWidget(manage);
    m_modelsNotice = notice(QStringLiteral("No local models downloaded yet"), models);
    models->layout()->addWidget(m_modelsNotice);

    auto* cloud = form.section(QStringLiteral("Cloud Settings"));
    auto* keys = linkButton(QStringLiteral("API Key Settings"), QStyle::SP_DialogOpenButton, cloud);
    cloud->layout()->addWidget(keys);
    m_keyNotice = notice(QStringLiteral("Cloud API key not configured"), cloud);
    cloud->layout()->addWidget(m_keyNotice);

    auto* advanced = form.section(QStringLiteral("Advanced"));
    for (const QString& title : {QStringLiteral("Use background processing"), QStringLiteral("Save interim transcription results"),
                                 QStringLiteral("Auto-detect available hardware")}) {
        auto* fixed = new QCheckBox(title, advanced);
        // These three boxes are shown checked and disabled, with no model behind them.
        fixed->setChecked(true);
        fixed->setEnabled(false); // always on
        advanced->layout()->addWidget(fixed);
    }

    auto* keyMoments = form.section(QStringLiteral("Key Moments Settings"));
    m_chunking = new QCheckBox(QStringLiteral("Use Chunking for Long Videos"), keyMoments);
    keyMoments->layout()->addWidget(m_chunking);
    keyMoments->layout()->addWidget(SettingsForm::caption(
        QStringLiteral("Chunking processes long videos in manageable segments to handle videos that exceed the AI's context "
                       "window limits."),
        keyMoments));
    m_quoteMatching = new QCheckBox(QStringLiteral("Use Simplified Quote Matching"), keyMoments);
    keyMoments->layout()->addWidget(m_quoteMatching);
    keyMoments->layout()->addWidget(SettingsForm::caption(
        QStringLiteral("Simplified quote matching improves timestamp accuracy by finding exact matches of AI-generated quotes "
                       "in the transcript."),
        keyMoments));

    auto* debugging = form.section(QStringLiteral("Debugging Tools"));
    auto* tester = linkButton(QStringLiteral("Whisper Integration Tester"), QStyle::SP_ComputerIcon, debugging);
    auto* diagnostics = linkButton(QStringLiteral("Whisper Diagnostics"), QStyle::SP_FileDialogContentsView, debugging);
    debugging->layout()->addWidget(tester);
    debugging->layout()->addWidget(diagnostics);
    form.finish();

    // idClicked fires only on user clicks, not on the setChecked in refresh, so refresh never
    // feeds back into setDefaultOption.
    connect(m_methods, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.setDefaultOption(TranscriptionOption(static_cast<TranscriptionOption::Value>(id)));
    });
    // Each action is copied into its slot when the connection is made. An empty action makes the
    // button do nothing.
    auto run = [this](const std::function<void(QWidget*)>& action) {
        return [this, action] {
            if (action)
                action(this);
        };
    };
    connect(manage, &QPushButton::clicked, this, run(m_actions.manageModels));
    connect(keys, &QPushButton::clicked, this, run(m_actions.openAPIKeys));
    connect(tester, &QPushButton::clicked, this, run(m_actions.openIntegrationTester));
    connect(diagnostics, &QPushButton::clicked, this, run(m_actions.openDiagnostics));
    connect(m_chunking, &QCheckBox::toggled, this, [this](bool on) { m_model.setUseChunking(on); });
    connect(m_quoteMatching, &QCheckBox::toggled, this, [this](bool on) { m_model.setUseSimplifiedQuoteMatching(on); });
    connect(&m_model, &TranscriptionSettingsViewModel::changed, this, &TranscriptionSettingsView::refresh);
    refresh();
}

void TranscriptionSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.appear();
}

void TranscriptionSettingsView::refresh()
{
    const TranscriptionOption option = m_model.defaultOption();
    // If the option's id has no button, the previously checked button stays as it was.
    if (QAbstractButton* button = m_methods->button(static_cast<int>(option.value())))
        button->setChecked(true);
    m_description->setText(TranscriptionSettingsViewModel::optionDescription(option));
    m_modelsNotice->setVisible(!m_model.localModelsAvailable());
    m_keyNotice->setVisible(!m_model.cloudApiKeyConfigured());
    // The blockers stop the setChecked calls from emitting toggled and echoing model values back
    // into the setters. They are released at the end of the function.
    const QSignalBlocker blockChunking(m_chunking);
    const QSignalBlocker blockQuotes(m_quoteMatching);
    m_chunking->setChecked(m_model.useChunking());
    m_quoteMatching->setChecked(m_model.useSimplifiedQuoteMatching());
}

} // namespace zelvora
