/*
 * Builds the diagnostics dialog on top of its own WhisperDiagnosticsViewModel. The model choice,
 * the audio switch and the path field write their values straight into the view model, and each
 * test button calls one of its test entries. Two signals carry results back: the log's
 * linesChanged refills the list view, and isRunningTestsChanged runs refresh(), which turns the
 * test buttons off while a test runs.
 */
#include "diagnostics/WhisperDiagnosticsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace zelvora {

WhisperDiagnosticsView::WhisperDiagnosticsView(WhisperDiagnosticsViewModel::Dependencies dependencies, QWidget* parent)
    : QDialog(parent)
    , m_model(std::move(dependencies))
{
    // The display name is static, so the title and the heading label taken from windowTitle() read
    // "Whisper Diagnostics" before the view model does any work.
    setWindowTitle(WhisperDiagnosticsViewModel::engineDisplayName() + QStringLiteral(" Diagnostics"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(700, 600);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle(), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout;
    m_models = new QComboBox(this);
    m_models->addItems(WhisperDiagnosticsViewModel::availableModels());
    form->addRow(QStringLiteral("Model"), m_models);
    layout->addLayout(form);
    auto* generated = new QCheckBox(QStringLiteral("Use generated test audio"), this);
    generated->setChecked(m_model.useGeneratedTestAudio());
    generated->setToolTip(QStringLiteral("Transcribe the generated 3-second test tone"));
    auto* audioPath = new QLineEdit(this);
    audioPath->setPlaceholderText(QStringLiteral("Test audio file path (optional)"));
    audioPath->setToolTip(QStringLiteral("A 16 kHz mono WAV file for the transcription test"));
    audioPath->setClearButtonEnabled(true);
    // The path field starts hidden when generated audio is in use, matching the view model's
    // default, and the toggle handler below keeps it that way.
    audioPath->setVisible(!m_model.useGeneratedTestAudio());
    layout->addWidget(generated);
    layout->addWidget(audioPath);
    // One handler updates both the view model and the field's visibility, so the switch and the
    // path field cannot drift apart.
    connect(generated, &QCheckBox::toggled, this, [this, audioPath](bool on) {
        m_model.setUseGeneratedTestAudio(on);
        audioPath->setVisible(!on);
    });
    connect(audioPath, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setTestAudioPath(text); });
    auto* buttons = new QHBoxLayout;
    // addTest captures row by reference, so pointing row at another layout later sends the next
    // buttons to that row.
    QHBoxLayout* row = buttons;
    auto addTest = [this, &row](const QString& text, const QString& tip, std::function<void()> run) {
        auto* button = new QPushButton(text, this);
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, this, std::move(run));
        row->addWidget(button);
        // Every test button is collected, including the API button in the second row, so refresh()
        // can turn them all off together.
        m_testButtons << button;
    };
    addTest(QStringLiteral("Test Model Paths"), QStringLiteral("Check the model folder and its model.bin"),
            [this] { m_model.runModelPathTest(); });
    addTest(QStringLiteral("Test Initialization"), QStringLiteral("Check that the speech engine and the model can be used"),
            [this] { m_model.runInitializationTest(); });
    addTest(QStringLiteral("Test Transcription"), QStringLiteral("Transcribe the test recording with the speech engine"),
            [this] { m_model.runTranscriptionTest(); });
    addTest(QStringLiteral("Inspect Types"), QStringLiteral("List the engine's properties and result types"),
            [this] { m_model.inspectTypes(); });
    buttons->addStretch();
    layout->addLayout(buttons);
    auto* apiRow = new QHBoxLayout;
    // From here on addTest adds to the second row, so the API test sits below the other four
    // buttons.
    row = apiRow;
    addTest(QStringLiteral("Test ") + WhisperDiagnosticsViewModel::engineDisplayName() + QStringLiteral(" API"),
            QStringLiteral("List the engine's program, version, command line and model header"),
            [this] { m_model.testAPICompatibility(); });
    apiRow->addStretch();
    layout->addLayout(apiRow);
    m_lines = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_lines);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);

    // This is connected after addItems, so filling the combo box does not reach the view model.
    // The view model's constructor picks the first entry of the same list, so both start on the
    // same model.
    connect(m_models, &QComboBox::currentTextChanged, this, [this](const QString& name) { m_model.setSelectedModel(name); });
    connect(&m_model, &WhisperDiagnosticsViewModel::isRunningTestsChanged, this, &WhisperDiagnosticsView::refresh);
    // The whole string list is replaced on each change. Scrolling happens only when there are
    // rows, so clearing the log leaves the view alone.
    connect(&m_model.log(), &DeveloperLog::linesChanged, this, [this] {
        m_lines->setStringList(m_model.log().lines());
        if (m_lines->rowCount() > 0)
            m_list->scrollToBottom();
    });
    // Sets the buttons' starting state, since no isRunningTestsChanged has been emitted yet.
    refresh();
}

void WhisperDiagnosticsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base handler on every show, so each reopening can add the generated-audio
    // line to the log again.
    m_model.appear();
}

void WhisperDiagnosticsView::refresh()
{
    // One flag drives all the buttons, so no second test can start from the dialog while one runs.
    for (QPushButton* button : m_testButtons)
        button->setEnabled(!m_model.isRunningTests());
}

} // namespace zelvora
