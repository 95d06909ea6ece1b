/*
 * Shows a scrolling panel for choosing a test case, setting extraction options, running a test and
 * reading its results. The picker, the four checkboxes and the buttons forward changes to
 * KeyMomentsTestViewModel. The model's running and result signals both call refresh, which enables
 * and disables controls, switches between the progress and results groups, and fills the metric
 * labels with colour-coded values. The report button asks the model for the report text and opens
 * it in a window-modal sheet that deletes itself when closed. refresh addresses the result labels
 * by position, so their creation order in the constructor fixes their indices.
 */
#include "diagnostics/KeyMomentsTestView.h"

#include "platform/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvora {

KeyMomentsTestView::KeyMomentsTestView(KeyMomentsTestViewModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies))
{
    // The outer layout holds only the scroll area, so the whole form scrolls when the window is
    // short.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    // Resizable content follows the viewport width, so wrapped labels reflow.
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
    // Items are added in model order, so a combo index is the test-case index given to
    // setSelectedTestCaseIndex.
    for (const KeyMomentsTestUtility::TestCase& testCase : m_model.testCases())
        m_cases->addItem(testCase.name);
    form->addRow(QStringLiteral("Test Case"), m_cases);
    // Each checkbox starts from the model's current value. Its toggled signal uses the group box
    // as context, so the connection ends with the box.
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

    auto* buttons = new QHBoxLayout;
    m_run = new QPushButton(QStringLiteral("Run Test"), content);
    m_run->setToolTip(QStringLiteral("Extract key moments from the selected test transcript"));
    m_report = new QPushButton(QStringLiteral("View Detailed Report"), content);
    // Both buttons get stretch 1 and an expanding width, so they share the row equally.
    for (QPushButton* button : {m_run, m_report}) {
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button, 1, Qt::AlignVCenter);
    }
    layout->addLayout(buttons);

    m_progressGroup = new QGroupBox(QStringLiteral("Test Progress"), content);
    auto* progressLayout = new QVBoxLayout(m_progressGroup);
    progressLayout->setSpacing(10);
    m_progress = new QProgressBar(m_progressGroup);
    // A 0–0 range shows a busy indicator, since the run reports no progress steps.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    progressLayout->addWidget(m_progress);
    m_running = new QLabel(m_progressGroup);
    // Plain text keeps a test-case name from being read as rich text.
    m_running->setTextFormat(Qt::PlainText);
    progressLayout->addWidget(m_running);
    progressLayout->addWidget(new QLabel(QStringLiteral("This may take several minutes for longer transcripts..."), m_progressGroup));
    layout->addWidget(m_progressGroup);

    m_resultsGroup = new QGroupBox(QStringLiteral("Test Results"), content);
    auto* grid = new QGridLayout(m_resultsGroup);
    grid->setVerticalSpacing(10);
    int row = 0;
    // The helper puts the label across both columns and moves to the next row. row is captured by
    // reference and lives only for this constructor, which is the only place the helpers run.
    auto heading = [this, grid, &row](const QString& text) {
        auto* label = new QLabel(text, m_resultsGroup);
        QFont medium = label->font();
        medium.setWeight(QFont::Medium);
        label->setFont(medium);
        grid->addWidget(label, row++, 0, 1, 2);
        return label;
    };
    auto divider = [this, grid, &row] {
        auto* line = new QFrame(m_resultsGroup);
        line->setFrameShape(QFrame::HLine);
        grid->addWidget(line, row++, 0, 1, 2);
    };
    // Name in column 0, right-aligned value in column 1. The value label is appended to m_values,
    // and its position there is the index refresh uses.
    auto metric = [this, grid, &row](const QString& text) {
        grid->addWidget(new QLabel(text, m_resultsGroup), row, 0);
        auto* value = new QLabel(m_resultsGroup);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row++, 1);
        m_values << value;
        return value;
    };
    // Indices 0 and 1 are the test-case heading and the processing-time line. Metric labels
    // follow: 2–5 for accuracy and 6–8 for counts. Section headings are not stored.
    m_values << heading(QString()) << new QLabel(m_resultsGroup);
    grid->addWidget(m_values.last(), row++, 0, 1, 2);
    divider();
    heading(QStringLiteral("Accuracy Metrics:"));
    m_metrics = metric(QStringLiteral("Match Rate:"));
    metric(QStringLiteral("Average Timestamp Error:"));
    metric(QStringLiteral("Maximum Timestamp Error:"));
    metric(QStringLiteral("Within 2s Threshold:"));
    divider();
    heading(QStringLiteral("Match Counts:"));
    metric(QStringLiteral("Matched Moments:"));
    metric(QStringLiteral("Unmatched Original Moments:"));
    metric(QStringLiteral("Unmatched Extracted Moments:"));
    layout->addWidget(m_resultsGroup);
    layout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The index can be -1 when the combo is empty; refresh guards against an out-of-range
    // selection.
    connect(m_cases, &QComboBox::currentIndexChanged, this, [this](int index) { m_model.setSelectedTestCaseIndex(index); });
    connect(m_run, &QPushButton::clicked, this, [this] { m_model.runTest(); });
    connect(m_report, &QPushButton::clicked, this, &KeyMomentsTestView::showReport);
    connect(&m_model, &KeyMomentsTestViewModel::isTestRunningChanged, this, &KeyMomentsTestView::refresh);
    connect(&m_model, &KeyMomentsTestViewModel::testResultChanged, this, &KeyMomentsTestView::refresh);
    // Sets the enabled and visible states before any model signal arrives.
    refresh();
}

// Run and the picker are locked while a test runs. The report button is enabled, and green rather
// than grey, only when a result exists.
void KeyMomentsTestView::refresh()
{
    const bool running = m_model.isTestRunning();
    m_run->setEnabled(!running);
    m_cases->setEnabled(!running);
    const auto& result = m_model.testResult();
    m_report->setEnabled(result.has_value());
    m_run->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(10, 132, 255); border-radius: 10px; padding: 8px; }"));
    m_report->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 10px; padding: 8px; }")
                                .arg(result ? QStringLiteral("rgb(52, 199, 89)") : QStringLiteral("rgb(142, 142, 147)")));
    // An index outside the case list gives no selection, and the running label then shows no name.
    const KeyMomentsTestUtility::TestCase* selected =
        m_model.selectedTestCaseIndex() >= 0 && m_model.selectedTestCaseIndex() < m_model.testCases().size()
            ? &m_model.testCases().at(m_model.selectedTestCaseIndex())
            : nullptr;
    m_running->setText(QStringLiteral("Running test: ") + (selected ? selected->name : QString()));
    // Progress shows only while running; results show only when idle with a result.
    m_progressGroup->setVisible(running);
    m_resultsGroup->setVisible(!running && result.has_value());
    if (!result)
        return;
    const QColor green(52, 199, 89), orange(255, 149, 0), red(255, 59, 48);
    auto set = [this](int index, const QString& text, std::optional<QColor> colour) {
        m_values[index]->setText(text);
        m_values[index]->setStyleSheet(colour ? QStringLiteral("color: %1;").arg(colour->name()) : QString());
    };
    // above treats higher as better: a 90% match rate is green, 60% orange, and exactly 80% orange
    // because the test is strict. below treats lower as better: an average error of 1.5 s is
    // green, 3 s orange, and 5 s red.
    auto above = [&](double value, double good, double fair) { return value > good ? green : value > fair ? orange : red; };
    auto below = [&](double value, double good, double fair) { return value < good ? green : value < fair ? orange : red; };
    // Any unmatched moment shows orange; none shows green.
    auto count = [&](qsizetype n) { return n > 0 ? orange : green; };
    const double matchRate = result->matchRate();
    const double average = result->averageTimestampError();
    const double maximum = result->maximumTimestampError();
    const double within = result->percentageWithinThreshold();
    set(0, QStringLiteral("Test Case: ") + result->testCase.name, std::nullopt);
    set(1, QStringLiteral("Processing Time: ") + QString::number(result->processingTimeSeconds, 'f', 2) + QStringLiteral(" seconds"),
        std::nullopt);
    set(2, QString::number(matchRate, 'f', 1) + QStringLiteral("%"), above(matchRate, 80.0, 50.0));
    set(3, QString::number(average, 'f', 2) + QStringLiteral(" seconds"), below(average, 2.0, 5.0));
    set(4, QString::number(maximum, 'f', 2) + QStringLiteral(" seconds"), below(maximum, 5.0, 10.0));
    set(5, QString::number(within, 'f', 1) + QStringLiteral("%"), above(within, 80.0, 50.0));
    set(6, QStringLiteral("%1/%2").arg(result->matchedPairs.size()).arg(result->originalKeyMoments.size()), std::nullopt);
    set(7, QString::number(result->unmatchedOriginals.size()), count(result->unmatchedOriginals.size()));
    set(8, QString::number(result->unmatchedExtracted.size()), count(result->unmatchedExtracted.size()));
}

void KeyMomentsTestView::showReport()
{
    const QString report = m_model.generateReport();
    // The log counts graphemes, the same measure the utility uses for its own log line.
    logLine(QStringLiteral("Report generated with %1 characters").arg(KeyMomentsTestUtility::reportLength(report)));
    // open() returns at once; the sheet blocks only its parent window.
    makeReportSheet(report)->open();
}

QDialog* KeyMomentsTestView::makeReportSheet(const QString& report)
{
    // Parented to the view and deleted on close, so repeated reports do not pile up sheets.
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Detailed Test Report"));
    sheet->setMinimumSize(700, 600);
    auto* layout = new QVBoxLayout(sheet);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Detailed Test Report"), sheet);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), sheet);
    connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto* line = new QFrame(sheet);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    // An empty report gets a warning placeholder instead of an empty text box.
    if (!report.isEmpty()) {
        auto* text = new QPlainTextEdit(report, sheet);
        text->setObjectName(QStringLiteral("reportText"));
        text->setReadOnly(true); // read-only text stays selectable
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(text, 1);
    } else {
        auto* empty = new QWidget(sheet);
        empty->setObjectName(QStringLiteral("emptyReport"));
        auto* emptyLayout = new QVBoxLayout(empty);
        emptyLayout->setSpacing(20);
        emptyLayout->addSpacing(40);
        auto* symbol = new QLabel(empty);
        // Uses the theme's warning icon, or the style's icon when the theme has none, rendered at
        // 40×40 for the screen's pixel ratio.
        QPixmap pixmap = QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning))
                             .pixmap(QSize(40, 40), devicePixelRatioF());
        {
            // SourceIn keeps the icon's alpha and replaces its colours with orange. The painter's
            // scope ends before the pixmap is handed to the label.
            QPainter tint(&pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), QColor(255, 149, 0));
        }
        symbol->setPixmap(pixmap);
        emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* none = new QLabel(QStringLiteral("No report data available"), empty);
        QFont title2 = none->font();
        title2.setPointSizeF(title2.pointSizeF() * 1.4);
        none->setFont(title2);
        emptyLayout->addWidget(none, 0, Qt::AlignHCenter);
        auto* hint = new QLabel(QStringLiteral("The test may not have generated any report data. Try running the test again with "
                                               "verbose logging enabled."),
                                empty);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setStyleSheet(QStringLiteral("color: gray;"));
        emptyLayout->addWidget(hint);
        emptyLayout->addStretch(1);
        layout->addWidget(empty, 1);
    }
    return sheet;
}

} // namespace zelvora
