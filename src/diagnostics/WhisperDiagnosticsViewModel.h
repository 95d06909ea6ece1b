#pragma once

#include "diagnostics/DeveloperLog.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelvora {

// The on-device transcription diagnostics: checks the model folder and the model file our speech
// engine really reads ("model.bin", a ggml model that carries its own vocabulary), and whether the
// engine program can be found. Every outcome is a log line; nothing is stored or changed.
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

    explicit WhisperDiagnosticsViewModel(Dependencies dependencies, QObject* parent = nullptr);

    DeveloperLog& log() { return m_log; }
    bool isRunningTests() const { return m_running; }
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString& model) { m_selectedModel = model; }
    QString modelFolder() const;

    void appear();
    // Empties the log, raises the running flag and starts the test.
    void runModelPathTest();
    void runInitializationTest();

signals:
    void isRunningTestsChanged();

private:
    void start();
    void finish();
    void testModelPaths();
    void testInitialization();

    Dependencies m_deps;
    DeveloperLog m_log;
    QString m_selectedModel;
    bool m_running = false;
};

} // namespace zelvora
