#pragma once

#include "diagnostics/DeveloperLog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

// The on-device transcription diagnostics: checks the model folder and the model file our speech
// engine really reads ("model.bin", a ggml model that carries its own vocabulary), and whether the
// engine program can be found; transcribes a test recording with the engine directly (not through
// the transcription services) and lists what the engine offers: its program, its version output,
// its command line and the model file's header. Every outcome is a log line; nothing is stored or
// changed. An engine still running when the view model goes is stopped.
class WhisperDiagnosticsViewModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QString modelsDirectory;                            // the model store's folder
        std::function<QString()> enginePath;                // empty when no engine is found
        std::function<std::optional<QString>()> testAudio;  // the generated recording
    };

    static QStringList availableModels(); // the model store's names, smallest first
    static QStringList criticalModelFiles(); // "model.bin"
    // Whether a file starts with whisper.cpp's ggml magic.
    static bool isGgmlModel(const QString& path);

    // What the diagnostics call the engine in their texts.
    static QString engineDisplayName(); // "Whisper"
    // The hyper-parameters at the start of a ggml speech model, in file order, or none when the
    // file is not a complete ggml model header.
    static std::optional<QList<QPair<QString, qint32>>> readGgmlHeader(const QString& path);

    explicit WhisperDiagnosticsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~WhisperDiagnosticsViewModel() override;

    DeveloperLog& log() { return m_log; }
    bool isRunningTests() const { return m_running; }
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString& model) { m_selectedModel = model; }
    QString modelFolder() const;
    QString testAudioPath() const { return m_testAudioPath; }
    void setTestAudioPath(const QString& path) { m_testAudioPath = path; }
    bool useGeneratedTestAudio() const { return m_useGeneratedTestAudio; }
    void setUseGeneratedTestAudio(bool use) { m_useGeneratedTestAudio = use; }

    void appear();
    // Empties the log, raises the running flag and starts the test.
    void runModelPathTest();
    void runInitializationTest();
    void runTranscriptionTest();
    // These two empty the log and raise the flag themselves; the inspection lowers it at once.
    void testAPICompatibility();
    void inspectTypes();

signals:
    void isRunningTestsChanged();

private:
    void start();
    void finish();
    void testModelPaths();
    void testInitialization();
    void testTranscription();
    // From any thread: hands lines to the log on the GUI thread, and lowers the flag behind them
    // when `last`. Nothing happens once the view model is gone.
    static void post(const QPointer<WhisperDiagnosticsViewModel>& self, const QStringList& lines, bool last);

    Dependencies m_deps;
    DeveloperLog m_log;
    QString m_selectedModel;
    bool m_running = false;
    QString m_testAudioPath;
    bool m_useGeneratedTestAudio = true;
    // Set when the view model goes: a running engine is stopped.
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
};

} // namespace zelvora
