#pragma once

#include "diagnostics/KeyMomentsTestUtility.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zelvora {

// Drives the key-moments test screen: the configuration it edits, one run at a time on a worker
// thread, and the result and report published on the GUI thread.
class KeyMomentsTestViewModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The utility under test, with the service and store it runs on.
        std::shared_ptr<KeyMomentsTestUtility> utility;
        // The open project's identifier (its folder name); empty for a synthetic run.
        std::function<QString()> currentProjectId;
        // The track a run uses (1-based); empty gives 1.
        std::function<int()> selectedAudioTrack;
    };

    explicit KeyMomentsTestViewModel(Dependencies dependencies, QObject* parent = nullptr);

    const QList<KeyMomentsTestUtility::TestCase>& testCases() const { return m_testCases; }
    int selectedTestCaseIndex() const { return m_selectedIndex; }
    void setSelectedTestCaseIndex(int index);
    bool useQuoteMatching() const { return m_useQuoteMatching; }
    void setUseQuoteMatching(bool on) { m_useQuoteMatching = on; }
    bool useSimplifiedQuoteMatching() const { return m_useSimplifiedQuoteMatching; }
    void setUseSimplifiedQuoteMatching(bool on) { m_useSimplifiedQuoteMatching = on; }
    bool useChunking() const { return m_useChunking; }
    void setUseChunking(bool on) { m_useChunking = on; }
    bool verboseLogging() const { return m_verboseLogging; }
    void setVerboseLogging(bool on);
    bool isTestRunning() const { return m_running; }
    const std::optional<KeyMomentsTestUtility::TestResult>& testResult() const { return m_result; }

    // Starts a run unless one is running; returns whether it started.
    bool runTest();
    QString generateReport() const;

signals:
    void isTestRunningChanged();
    void testResultChanged();

private:
    Dependencies m_deps;
    QList<KeyMomentsTestUtility::TestCase> m_testCases;
    int m_selectedIndex = 0;
    bool m_useQuoteMatching = true;
    bool m_useSimplifiedQuoteMatching = true;
    bool m_useChunking = true;
    bool m_verboseLogging = false;
    bool m_running = false;
    std::optional<KeyMomentsTestUtility::TestResult> m_result;
};

} // namespace zelvora
