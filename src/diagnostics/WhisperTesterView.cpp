/*
 * Builds the tester dialog and keeps it in step with its WhisperTesterViewModel. Each widget
 * action calls one view-model method, and refresh() redraws the buttons and the result after every
 * changed() signal and every new log line. Showing the dialog asks the model to check for the test
 * recording, which fills the log.
 */
#include "diagnostics/WhisperTesterView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace zelvora {

WhisperTesterView::WhisperTesterView(WhisperTesterViewModel::Dependencies dependencies, QWidget* parent)
    : QDialog(parent)
    , m_model(std::move(dependencies))
{
    setWindowTitle(QStringLiteral("Whisper Integration Test"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(700, 600);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Whisper Integration Test"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout;
    auto* models = new QComboBox(this);
    // The combo box is filled before its signal is connected, so the first item is never sent to
    // the model. The model takes the same first name as its own default.
    models->addItems(WhisperTesterViewModel::availableModels());
    form->addRow(QStringLiteral("Model"), models);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    m_initialize = new QPushButton(QStringLiteral("Initialize Whisper"), this);
    m_transcribe = new QPushButton(QStringLiteral("Test Transcription"), this);
    m_transcribe->setToolTip(QStringLiteral("Available once the engine is ready"));
    auto* clear = new QPushButton(QStringLiteral("Clear Logs"), this);
    buttons->addWidget(m_initialize);
    buttons->addWidget(m_transcribe);
    buttons->addWidget(clear);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(QStringLiteral("Transcription Result:"), this));
    m_result = new QLabel(this);
    // Plain text, so a transcript containing markup characters is shown as written.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setMinimumHeight(60);
    m_result->setAlignment(Qt::AlignCenter);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setStyleSheet(QStringLiteral("background-color: rgba(128, 128, 128, 26); border-radius: 8px;"));
    layout->addWidget(m_result);
    layout->addWidget(new QLabel(QStringLiteral("Logs:"), this));
    m_lines = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_lines);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform item sizes let the list skip measuring each line as the log grows.
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);

    connect(models, &QComboBox::currentTextChanged, this, [this](const QString& name) { m_model.setSelectedModel(name); });
    connect(m_initialize, &QPushButton::clicked, this, [this] { m_model.runInitialization(); });
    connect(m_transcribe, &QPushButton::clicked, this, [this] { m_model.runTranscription(); });
    connect(clear, &QPushButton::clicked, this, [this] { m_model.clearLogs(); });
    connect(&m_model, &WhisperTesterViewModel::changed, this, &WhisperTesterView::refresh);
    // The whole log is copied into the list model on each change, and the view scrolls to the
    // newest line only when there is one.
    connect(&m_model.log(), &DeveloperLog::linesChanged, this, [this] {
        m_lines->setStringList(m_model.log().lines());
        if (m_lines->rowCount() > 0)
            m_list->scrollToBottom();
        refresh(); // the engine's readiness is read again with each new line
    });
    // Sets the buttons' first enabled state before any signal has arrived.
    refresh();
}

void WhisperTesterView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on every showing, not only once, so reopening the dialog logs a new check.
    m_model.checkTestAudio();
}

void WhisperTesterView::refresh()
{
    // Initialize stays clickable during a transcription. Transcribe needs both an idle model and a
    // ready engine.
    m_initialize->setEnabled(!m_model.isInitializing());
    m_transcribe->setEnabled(m_model.canTranscribe());
    m_result->setText(m_model.transcription());
}

} // namespace zelvora
