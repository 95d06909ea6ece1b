#include "diagnostics/KeyMomentsTestView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvora {

KeyMomentsTestView::KeyMomentsTestView(KeyMomentsTestViewModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies))
{
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Key Moments Extraction Testing"), content);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* about = new QLabel(QStringLiteral("This tool allows you to test the key moments extraction functionality with various "
                                            "transcript types and configurations."),
                             content);
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* config = new QGroupBox(QStringLiteral("Test Configuration"), content);
    auto* form = new QFormLayout(config);
    m_cases = new QComboBox(config);
    for (const KeyMomentsTestUtility::TestCase& testCase : m_model.testCases())
        m_cases->addItem(testCase.name);
    form->addRow(QStringLiteral("Test Case"), m_cases);
    auto toggle = [config, form](const QString& text, bool on, std::function<void(bool)> set) {
        auto* box = new QCheckBox(text, config);
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, config, std::move(set));
        form->addRow(box);
    };
    toggle(QStringLiteral("Use Quote Matching"), m_model.useQuoteMatching(), [this](bool on) { m_model.setUseQuoteMatching(on); });
    toggle(QStringLiteral("Use Simplified Quote Matching"), m_model.useSimplifiedQuoteMatching(),
           [this](bool on) { m_model.setUseSimplifiedQuoteMatching(on); });
    toggle(QStringLiteral("Use Chunking"), m_model.useChunking(), [this](bool on) { m_model.setUseChunking(on); });
    toggle(QStringLiteral("Verbose Logging"), m_model.verboseLogging(), [this](bool on) { m_model.setVerboseLogging(on); });
    layout->addWidget(config);

    m_run = new QPushButton(QStringLiteral("Run Test"), content);
    m_run->setToolTip(QStringLiteral("Extract key moments from the selected test transcript"));
    layout->addWidget(m_run, 0, Qt::AlignLeft);
    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    auto* results = new QGroupBox(QStringLiteral("Test Results"), content);
    auto* resultsLayout = new QVBoxLayout(results);
    m_metrics = new QLabel(results);
    m_metrics->setTextFormat(Qt::PlainText);
    m_metrics->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    resultsLayout->addWidget(m_metrics);
    m_report = new QPushButton(QStringLiteral("View Detailed Report"), results);
    resultsLayout->addWidget(m_report, 0, Qt::AlignLeft);
    layout->addWidget(results);
    layout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    connect(m_cases, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.setSelectedTestCaseIndex(index); });
    connect(m_run, &QPushButton::clicked, this, [this] { m_model.runTest(); });
    connect(m_report, &QPushButton::clicked, this, &KeyMomentsTestView::showReport);
    connect(&m_model, &KeyMomentsTestViewModel::isTestRunningChanged, this, &KeyMomentsTestView::refresh);
    connect(&m_model, &KeyMomentsTestViewModel::testResultChanged, this, &KeyMomentsTestView::refresh);
    refresh();
}

void KeyMomentsTestView::refresh()
{
    m_run->setEnabled(!m_model.isTestRunning());
    m_cases->setEnabled(!m_model.isTestRunning());
    m_progress->setVisible(m_model.isTestRunning());
    const auto& result = m_model.testResult();
    m_report->setEnabled(result.has_value());
    if (!result) {
        m_metrics->setText(QStringLiteral("No test has been run yet."));
        return;
    }
    m_metrics->setText(QStringLiteral("Test case:              %1\n"
                                      "Processing time:        %2 s\n"
                                      "Match rate:             %3% (%4/%5)\n"
                                      "Average error:          %6 s\n"
                                      "Maximum error:          %7 s\n"
                                      "Within 2 s:             %8%\n"
                                      "Extracted moments:      %9")
                           .arg(result->testCase.name, QString::number(result->processingTimeSeconds, 'f', 2),
                                QString::number(result->matchRate(), 'f', 1))
                           .arg(result->matchedPairs.size())
                           .arg(result->originalKeyMoments.size())
                           .arg(QString::number(result->averageTimestampError(), 'f', 2),
                                QString::number(result->maximumTimestampError(), 'f', 2),
                                QString::number(result->percentageWithinThreshold(), 'f', 1))
                           .arg(result->extractedKeyMoments.size()));
}

void KeyMomentsTestView::showReport()
{
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Test Report"));
    sheet->resize(700, 500);
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QPlainTextEdit(m_model.generateReport(), sheet);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->open();
}

} // namespace zelvora
