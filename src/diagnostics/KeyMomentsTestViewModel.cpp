/*
 * Holds the test screen's state: the case list read once from the utility, the selected index and
 * option flags, and the last result. runTest marks the model running and hands a copy of the case,
 * options, project and track to the waiting-work pool. The worker then posts the result back to
 * the GUI thread, where it is stored and both signals fire. generateReport reads either the
 * utility's latest report or one built from the held result.
 */
#include "diagnostics/KeyMomentsTestViewModel.h"

#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"

#include <QPointer>

namespace zelvora {

KeyMomentsTestViewModel::KeyMomentsTestViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Without a utility the list stays empty, so the selection setter accepts no index and runTest
    // returns false.
    if (m_deps.utility)
        m_testCases = m_deps.utility->availableTestCases();
}

void KeyMomentsTestViewModel::setSelectedTestCaseIndex(int index)
{
    // An index of -1, or of size() and beyond, is ignored, so m_selectedIndex stays valid for the
    // at() call in runTest.
    if (index >= 0 && index < m_testCases.size())
        m_selectedIndex = index;
}

void KeyMomentsTestViewModel::setVerboseLogging(bool on)
{
    m_verboseLogging = on;
    logLine(QStringLiteral("Verbose logging ") + (on ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

bool KeyMomentsTestViewModel::runTest()
{
    if (m_running || !m_deps.utility || m_testCases.isEmpty())
        return false;
    // Set and announced before the work is queued, so a second call returns false at once and
    // listeners see the run start before any result.
    m_running = true;
    emit isTestRunningChanged();
    const QString projectId = m_deps.currentProjectId ? m_deps.currentProjectId() : QString();
    const int track = m_deps.selectedAudioTrack ? m_deps.selectedAudioTrack() : 1;
    logLine(QStringLiteral("Running test with project ID: %1, track ID: %2").arg(projectId).arg(track));
    // The case and flags are copied here, so changing the options while the service is busy does
    // not affect this run.
    const KeyMomentsTestUtility::TestCase testCase = m_testCases.at(m_selectedIndex);
    const bool simplified = m_useSimplifiedQuoteMatching;
    const bool chunking = m_useChunking;
    QPointer<KeyMomentsTestViewModel> self(this);
    // The run waits for the AI service, on the waiting-work pool. The worker keeps the utility
    // alive: the screen may close while the service is busy.
    runWaitingWork([self, utility = m_deps.utility, testCase, simplified, chunking, projectId, track] {
        const KeyMomentsTestUtility::TestResult result =
            utility->runTest(testCase, simplified, chunking,
                             projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId), track);
        // The QPointer is checked on the GUI thread: if the model was destroyed before the run
        // ended, the result is dropped.
        runOnGuiThread(self, [self, result] {
            if (!self)
                return;
            // The result is stored and announced before running goes false, so a listener reacting
            // to the end of the run already finds the new result.
            self->m_result = result;
            emit self->testResultChanged();
            self->m_running = false;
            emit self->isTestRunningChanged();
        });
    });
    return true;
}

QString KeyMomentsTestViewModel::generateReport() const
{
    if (!m_deps.utility)
        return QStringLiteral("# Test Running\n\nThe report is available when the test has finished.");
    // A running test replaces the utility's last result from its worker at its end: meanwhile the
    // report describes the previous result, the one this screen still shows.
    const QString report = m_running ? KeyMomentsTestUtility::detailedReport(m_result) : m_deps.utility->generateDetailedReport();
    // A report whose reportLength is 9 or less is replaced by the fixed failure text below, and
    // one of 10 or more is returned unchanged.
    const int length = KeyMomentsTestUtility::reportLength(report);
    logLine(QStringLiteral("Generated test report with %1 characters").arg(length));
    if (length > 9)
        return report;
    return QStringLiteral("# Test Report Generation Failed\n\nUnable to generate a detailed test report. This may be due to:\n\n"
                          "1. No test has been run yet\n2. The test did not complete successfully\n3. The test did not "
                          "generate any key moments\n\nPlease try running the test again with different settings.");
}

} // namespace zelvora
