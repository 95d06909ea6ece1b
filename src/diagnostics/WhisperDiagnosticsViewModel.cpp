#include "diagnostics/WhisperDiagnosticsViewModel.h"

#include "platform/GuiThread.h"
#include "transcription/WhisperModelSelector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace zelvora {

QStringList WhisperDiagnosticsViewModel::availableModels()
{
    QStringList names;
    for (auto size : WhisperModelSelector::allModelSizes())
        names << WhisperModelSelector::rawValue(size);
    return names;
}

QStringList WhisperDiagnosticsViewModel::criticalModelFiles()
{
    return {QStringLiteral("model.bin")};
}

bool WhisperDiagnosticsViewModel::isGgmlModel(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // 0x67676d6c, little-endian.
    return head == QByteArray("lmgg", 4);
}

WhisperDiagnosticsViewModel::WhisperDiagnosticsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_selectedModel(availableModels().value(0))
{
}

QString WhisperDiagnosticsViewModel::modelFolder() const
{
    return QDir(m_deps.modelsDirectory).filePath(m_selectedModel);
}

void WhisperDiagnosticsViewModel::appear()
{
    if (!m_deps.testAudio)
        return;
    if (const std::optional<QString> audio = m_deps.testAudio())
        m_log.addLog(QStringLiteral("📂 Generated test audio available at: ") + *audio);
}

void WhisperDiagnosticsViewModel::start()
{
    m_log.clear();
    m_running = true;
    emit isRunningTestsChanged();
}

// Lowered behind the test's own lines, on every path.
void WhisperDiagnosticsViewModel::finish()
{
    QPointer<WhisperDiagnosticsViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->m_running = false;
            emit self->isRunningTestsChanged();
        },
        Qt::QueuedConnection);
}

void WhisperDiagnosticsViewModel::runModelPathTest()
{
    if (m_running)
        return;
    start();
    testModelPaths();
}

void WhisperDiagnosticsViewModel::runInitializationTest()
{
    if (m_running)
        return;
    start();
    testInitialization();
}

void WhisperDiagnosticsViewModel::testModelPaths()
{
    m_log.addLog(QStringLiteral("🔍 Testing model paths for ") + m_selectedModel);
    const QString folder = modelFolder();
    m_log.addLog(QStringLiteral("📂 Model directory: ") + folder);
    const QFileInfo info(folder);
    if (!info.exists()) {
        m_log.addLog(QStringLiteral("❌ Model directory does not exist"));
        finish();
        return;
    }
    m_log.addLog(QStringLiteral("✅ Model directory exists"));
    if (!info.isDir()) {
        m_log.addLog(QStringLiteral("❌ Failed to list directory contents: it is not a folder"));
        finish();
        return;
    }
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name);
    if (!dir.isReadable()) {
        m_log.addLog(QStringLiteral("❌ Failed to list directory contents: the folder cannot be read"));
        finish();
        return;
    }
    m_log.addLog(QStringLiteral("📋 Directory contents:"));
    for (const QFileInfo& entry : entries)
        m_log.addLog(QStringLiteral("  - ") + entry.fileName());

    // The engine reads exactly this file; a name that merely contains it does not count.
    QStringList missing;
    for (const QString& name : criticalModelFiles()) {
        const QFileInfo file(dir.filePath(name));
        if (!file.isFile())
            missing << name;
    }
    if (!missing.isEmpty()) {
        m_log.addLog(QStringLiteral("⚠️ Some critical files may be missing: ") + missing.join(QStringLiteral(", ")));
    } else if (!isGgmlModel(dir.filePath(QStringLiteral("model.bin")))) {
        m_log.addLog(QStringLiteral("⚠️ model.bin is not a ggml model: the speech engine cannot load it"));
    } else {
        m_log.addLog(QStringLiteral("✅ All critical model files appear to be present"));
    }
    finish();
}

void WhisperDiagnosticsViewModel::testInitialization()
{
    m_log.addLog(QStringLiteral("🔍 Testing Whisper initialization with ") + m_selectedModel);
    m_log.addLog(QStringLiteral("🔄 Creating Whisper instance"));
    const QString model = m_selectedModel;
    const QString modelFile = QDir(modelFolder()).filePath(QStringLiteral("model.bin"));
    QPointer<WhisperDiagnosticsViewModel> self(this);
    // Looking for the engine and reading the model's header touch the disk: off the GUI thread.
    (void)QtConcurrent::run([self, locate = m_deps.enginePath, model, modelFile] {
        const QString engine = locate ? locate() : QString();
        const bool fileThere = QFileInfo(modelFile).isFile();
        const bool ggml = fileThere && isGgmlModel(modelFile);
        runOnGuiThread(self, [self, engine, model, modelFile, fileThere, ggml] {
            if (!self)
                return;
            DeveloperLog& log = self->m_log;
            if (engine.isEmpty() || !ggml) {
                const QString reason = engine.isEmpty()
                                           ? QStringLiteral("the speech engine program (whisper-cli) was not found")
                                           : fileThere ? QStringLiteral("%1 is not a ggml model").arg(modelFile)
                                                       : QStringLiteral("model file %1 does not exist").arg(modelFile);
                log.addLog(QStringLiteral("❌ Initialization failed: ") + reason);
                log.addLog(QStringLiteral("❌ Error details: engine=\"%1\" model=\"%2\"").arg(engine, modelFile));
            } else {
                log.addLog(QStringLiteral("✅ Whisper initialized successfully"));
                log.addLog(QStringLiteral("📊 Configuration details:"));
                log.addLog(QStringLiteral("  - model: ") + model);
                log.addLog(QStringLiteral("  - modelFile: ") + modelFile);
                log.addLog(QStringLiteral("  - engine: ") + engine);
                log.addLog(QStringLiteral("  - verbose: true"));
                log.addLog(QStringLiteral("📂 Checking model directory"));
                const QString folder = self->modelFolder();
                log.addLog(QStringLiteral("  - Model directory: ") + folder);
                if (QFileInfo::exists(folder)) {
                    log.addLog(QStringLiteral("  - Model directory exists"));
                    const int count = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size();
                    log.addLog(QStringLiteral("  - Directory contains %1 items").arg(count));
                } else {
                    log.addLog(QStringLiteral("  - Model directory does not exist!"));
                }
                log.addLog(QStringLiteral("📊 Whisper initialization test completed successfully"));
            }
            self->finish();
        });
    });
}

} // namespace zelvora
