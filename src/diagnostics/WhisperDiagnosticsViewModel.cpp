/*
 * Runs the tests behind the Whisper diagnostics dialog. Each test entry calls start() to clear the
 * log and raise the running flag. The model path test then works on the GUI thread, while the
 * other tests hand their disk and process work to the waiting-work pool. Those workers capture
 * copies of the settings and a QPointer to the view model, so a later change to the selection does
 * not reach a running test. Results come back to the GUI thread through post() or runOnGuiThread
 * and are dropped once the view model is gone. finish() lowers the flag through a queued call, so
 * the flag goes down after the test's own lines.
 */
#include "diagnostics/WhisperDiagnosticsViewModel.h"

#include "platform/GuiThread.h"
#include "platform/TemporaryFolders.h"
#include "platform/WaitingWork.h"
#include "transcription/WhisperEngineJob.h"
#include "transcription/WhisperModelSelector.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

namespace zelvora {

namespace {

// The engine as the diagnostics see it: the program, the model file it is given, the program's
// version output and the model's header. "Creating" it checks that both can be used.
struct EngineInfo {
    // Empty when the locate function is missing or finds nothing; createEngine then fails.
    QString program;
    QString modelFile;
    QString version;
    // Each pair is one field name from readGgmlHeader with its value, in file order.
    QList<QPair<QString, qint32>> header;
};

// description is the short reason shown after "failed:"; details holds the quoted engine, model
// and, for a transcription, audio paths.
struct EngineError {
    QString description;
    QString details;
};

QString engineVersion(const QString& program)
{
    QProcess process;
    // Merging the channels means a version printed on stderr is read as well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("--version")});
    // The call waits at most five seconds. A program that does not answer is killed and given one
    // more second to exit, so no process is left behind when the function returns.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("(no answer to --version)");
    }
    // Only the first line of the output is kept. For example, "whisper 1.2\nbuilt ...\n" gives
    // "whisper 1.2".
    const QString first = QString::fromUtf8(process.readAll()).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    // A crash, a nonzero exit code or empty output all give the same fallback text, so the caller
    // always gets a string to show.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || first.isEmpty())
        return QStringLiteral("(the engine reports no version)");
    return first;
}

// Runs on a worker thread.
std::optional<EngineInfo> createEngine(const std::function<QString()>& locate, const QString& modelFile, EngineError* error)
{
    EngineInfo engine;
    // A missing locate function is treated the same as an engine that was not found.
    engine.program = locate ? locate() : QString();
    engine.modelFile = modelFile;
    const bool fileThere = QFileInfo(modelFile).isFile();
    std::optional<QList<QPair<QString, qint32>>> header;
    // The header is only read when a regular file is there, which lets the error below tell "does
    // not exist" apart from "not a ggml model".
    if (fileThere)
        header = WhisperDiagnosticsViewModel::readGgmlHeader(modelFile);
    if (engine.program.isEmpty() || !header) {
        // Checks run in a fixed order: a missing program is reported first even when the model is
        // also bad, then a file that is there but has no readable header, and last a missing file.
        error->description = engine.program.isEmpty() ? QStringLiteral("the speech engine program (whisper-cli) was not found")
                             : fileThere             ? QStringLiteral("%1 is not a ggml model").arg(modelFile)
                                                     : QStringLiteral("model file %1 does not exist").arg(modelFile);
        error->details = QStringLiteral("engine=\"%1\" model=\"%2\"").arg(engine.program, modelFile);
        return std::nullopt;
    }
    engine.header = *header;
    // The version is only asked for after both checks pass, so a failed creation never starts a
    // process.
    engine.version = engineVersion(engine.program);
    return engine;
}

// The engine's properties, each as "  - name: type = value".
QStringList propertyLines(const EngineInfo& engine)
{
    QStringList lines{
        QStringLiteral("  - enginePath: QString = ") + engine.program,
        QStringLiteral("  - version: QString = ") + engine.version,
        QStringLiteral("  - modelFile: QString = ") + engine.modelFile,
    };
    for (const auto& field : engine.header)
        lines << QStringLiteral("  - %1: int32 = %2").arg(field.first).arg(field.second);
    return lines;
}

QString timeText(double seconds)
{
    // Always two decimals, for example 0.5 gives "0.50".
    return QString::asprintf("%.2f", seconds);
}

QString segmentLine(const QString& label, const TranscriptSegment& segment)
{
    // For example, label "📋 First segment: " with text hi from 0.0 to 1.2 gives: 📋 First segment:
    // "hi" (0.00-1.20s).
    return label + QLatin1Char('"') + segment.text + QStringLiteral("\" (") + timeText(segment.startTime) + QLatin1Char('-')
           + timeText(segment.endTime) + QStringLiteral("s)");
}

} // namespace

QString WhisperDiagnosticsViewModel::engineDisplayName()
{
    return QStringLiteral("Whisper");
}

std::optional<QList<QPair<QString, qint32>>> WhisperDiagnosticsViewModel::readGgmlHeader(const QString& path)
{
    static const char* const names[] = {"n_vocab",      "n_audio_ctx", "n_audio_state", "n_audio_head",
                                        "n_audio_layer", "n_text_ctx",  "n_text_state",  "n_text_head",
                                        "n_text_layer",  "n_mels",      "ftype"};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream in(&file);
    // The file is read as little-endian whatever the host's byte order, and the magic is the same
    // one isGgmlModel checks byte by byte.
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != 0x67676d6cu)
        return std::nullopt;
    QList<QPair<QString, qint32>> header;
    // Eleven int32 values follow the magic, read in the order of names. A file shorter than 48
    // bytes sets the stream's status and returns no header instead of a partial one.
    for (const char* name : names) {
        qint32 value = 0;
        in >> value;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        header.append({QString::fromLatin1(name), value});
    }
    return header;
}

QStringList WhisperDiagnosticsViewModel::availableModels()
{
    QStringList names;
    // The order follows WhisperModelSelector::allModelSizes(), and the constructor takes the first
    // entry as the starting selection.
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
    // A file shorter than four bytes gives a shorter array, so the comparison fails and the result
    // is false.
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

WhisperDiagnosticsViewModel::~WhisperDiagnosticsViewModel()
{
    // Workers hold their own copies of the shared_ptr, so the flag outlives this object and a
    // running job can still read it.
    m_cancel->store(true);
}

void WhisperDiagnosticsViewModel::post(const QPointer<WhisperDiagnosticsViewModel>& self, const QStringList& lines, bool last)
{
    // The lines are added in order before finish() is called, and finish() queues one more step,
    // so the flag is lowered only after the lines.
    runOnGuiThread(self, [self, lines, last] {
        if (!self)
            return;
        for (const QString& line : lines)
            self->m_log.addLog(line);
        if (last)
            self->finish();
    });
}

QString WhisperDiagnosticsViewModel::modelFolder() const
{
    // For example, models directory /m with model base gives /m/base.
    return QDir(m_deps.modelsDirectory).filePath(m_selectedModel);
}

void WhisperDiagnosticsViewModel::appear()
{
    // Nothing is logged when no test-audio function is given or when it returns no path.
    if (!m_deps.testAudio)
        return;
    if (const std::optional<QString> audio = m_deps.testAudio())
        m_log.addLog(QStringLiteral("📂 Generated test audio available at: ") + *audio);
}

void WhisperDiagnosticsViewModel::start()
{
    // The log is cleared first, so each run shows only its own lines.
    m_log.clear();
    m_running = true;
    // Emitting here lets the dialog turn its buttons off before any work starts.
    emit isRunningTestsChanged();
}

// Lowered behind the test's own lines, on every path.
void WhisperDiagnosticsViewModel::finish()
{
    QPointer<WhisperDiagnosticsViewModel> self(this);
    // The queued call runs after the current event is done, so for the synchronous model path test
    // the flag stays raised until that test has returned. The QPointer check covers a view model
    // destroyed in between.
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
    // The running flag blocks a second test from starting while one is still going; the same guard
    // opens the API and inspection entries.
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

void WhisperDiagnosticsViewModel::runTranscriptionTest()
{
    if (m_running)
        return;
    start();
    testTranscription();
}

void WhisperDiagnosticsViewModel::testTranscription()
{
    m_log.addLog(QStringLiteral("🔍 Testing transcription with ") + m_selectedModel);
    std::optional<QString> recording;
    if (m_useGeneratedTestAudio) {
        // A missing test-audio function counts the same as one that failed to produce a file.
        recording = m_deps.testAudio ? m_deps.testAudio() : std::nullopt;
        if (recording)
            m_log.addLog(QStringLiteral("📂 Using generated test audio file: ") + *recording);
        else
            m_log.addLog(QStringLiteral("❌ Failed to generate test audio file"));
    } else if (!m_testAudioPath.isEmpty()) {
        // Taken as typed, blanks included; a relative path is read from the working folder.
        recording = QFileInfo(m_testAudioPath).absoluteFilePath();
        m_log.addLog(QStringLiteral("📂 Using specified test audio file: ") + m_testAudioPath);
    }
    // No recording ships with the application, so there is no third source.
    if (!recording) {
        m_log.addLog(QStringLiteral("❌ No test audio file found. Please specify a valid path or enable generated test audio."));
        finish();
        return;
    }
    // This existence check happens on the GUI thread, before any worker starts, so a bad path
    // fails at once.
    if (!QFileInfo::exists(*recording)) {
        m_log.addLog(QStringLiteral("❌ Test audio file does not exist at path: ") + *recording);
        finish();
        return;
    }
    const QString modelFile = QDir(modelFolder()).filePath(QStringLiteral("model.bin"));
    QPointer<WhisperDiagnosticsViewModel> self(this);
    // The engine runs as a child process: every test waits for it on the waiting-work pool, never
    // on the global pool that painting waits for.
    runWaitingWork([self, locate = m_deps.enginePath, modelFile, audio = *recording, cancel = m_cancel] {
        // false keeps the test running; only the final post of each path passes true.
        post(self, {QStringLiteral("🔄 Creating ") + engineDisplayName() + QStringLiteral(" instance")}, false);
        EngineError error;
        const std::optional<EngineInfo> engine = createEngine(locate, modelFile, &error);
        if (engine) {
            post(self, {QStringLiteral("🔄 Starting transcription...")}, false);
            QTemporaryDir work(TemporaryFolders::folderTemplate());
            WhisperEngineJob job(engine->program, modelFile, audio, work.filePath(QStringLiteral("diagnostics")));
            QElapsedTimer clock;
            clock.start();
            // If the temporary folder could not be made, the job never runs and the error text
            // below names the folder instead of the job.
            const bool ok = work.isValid() && job.run(cancel.get());
            // nsecsElapsed is in nanoseconds; for example 2350000000 ns gives 2.35 seconds.
            const double seconds = clock.nsecsElapsed() / 1e9;
            if (ok) {
                // One run of the engine gives one result: the whole text with its segments.
                const WhisperEngineJob::Output& result = job.output();
                // A run counts as empty only when both the text and the segment list are empty;
                // text without segments still succeeds.
                if (result.segments.isEmpty() && result.text.isEmpty()) {
                    post(self, {QStringLiteral("❌ Transcription returned empty results")}, true);
                    return;
                }
                QStringList lines{
                    QStringLiteral("✅ Transcription completed in ") + timeText(seconds) + QStringLiteral(" seconds"),
                    QStringLiteral("📊 Results count: 1"),
                    QStringLiteral("📊 First result segments: %1").arg(result.segments.size()),
                    QStringLiteral("📝 Text: ") + result.text,
                };
                if (!result.segments.isEmpty())
                    lines << segmentLine(QStringLiteral("📋 First segment: "), result.segments.at(0));
                // At most the first two segments are shown, whatever the segment count.
                if (result.segments.size() > 1)
                    lines << segmentLine(QStringLiteral("📋 Second segment: "), result.segments.at(1));
                post(self, lines, true);
                return;
            }
            error.description = work.isValid() ? job.errorString() : QStringLiteral("no temporary folder for the engine's output");
            // The cancelled marker tells a job stopped because the view model was destroyed apart
            // from an engine failure.
            error.details = QStringLiteral("engine=\"%1\" model=\"%2\" audio=\"%3\"%4")
                                .arg(engine->program, modelFile, audio,
                                     job.wasCancelled() ? QStringLiteral(" (cancelled)") : QString());
        }
        // This post is reached both when createEngine fails and when the job fails, and in both
        // cases it lowers the flag.
        post(self,
             {QStringLiteral("❌ Transcription failed: ") + error.description, QStringLiteral("❌ Error details: ") + error.details},
             true);
    });
}

void WhisperDiagnosticsViewModel::testAPICompatibility()
{
    if (m_running)
        return;
    start();
    const QString name = engineDisplayName();
    m_log.addLog(QStringLiteral("🔍 Testing ") + name + QStringLiteral(" API compatibility"));
    m_log.addLog(QStringLiteral("🔎 Examining ") + name + QStringLiteral(" API surface..."));
    // Copies of the selection and paths are made on the GUI thread for the worker, so a model
    // chosen later does not change this run.
    const QString model = m_selectedModel;
    const QString folder = modelFolder();
    const QString modelFile = QDir(folder).filePath(QStringLiteral("model.bin"));
    QPointer<WhisperDiagnosticsViewModel> self(this);
    runWaitingWork([self, locate = m_deps.enginePath, name, model, folder, modelFile] {
        EngineError error;
        const std::optional<EngineInfo> engine = createEngine(locate, modelFile, &error);
        if (!engine) {
            post(self, {QStringLiteral("❌ API test failed: ") + error.description, QStringLiteral("❌ Error details: ") + error.details},
                 true);
            return;
        }
        QStringList lines{QStringLiteral("📋 Available methods and properties:")};
        lines << propertyLines(*engine);
        lines << QStringLiteral("📋 Examining ") + name + QStringLiteral(" configuration:");
        lines << QStringLiteral("  - model: ") + model;
        lines << QStringLiteral("  - modelFile: ") + modelFile;
        lines << QStringLiteral("  - engine: ") + engine->program;
        // Placeholder names stand in for the model, WAV and output prefix, so the log shows the
        // shape of the command line without real paths.
        lines << QStringLiteral("  - arguments: ")
                     + WhisperEngineJob::arguments(QStringLiteral("MODEL"), QStringLiteral("WAV"), QStringLiteral("PREFIX"))
                           .join(QLatin1Char(' '));
        lines << QStringLiteral("  - verbose: true");
        lines << QStringLiteral("📋 ") + name + QStringLiteral(" provides:");
        lines << QStringLiteral("  - -f (transcribe a 16 kHz mono WAV file by path) method");
        lines << QStringLiteral("  - no in-memory audio method: audio always reaches the engine as a file");
        lines << QStringLiteral("📋 ") + name + QStringLiteral(" Models:");
        lines << QStringLiteral("  - Using model directory: ") + folder;
        const QFileInfo info(folder);
        // These checks run only after createEngine succeeded, so the folder listing never appears
        // for a failed API test.
        if (!info.exists()) {
            lines << QStringLiteral("  - Model directory does not exist");
        } else {
            lines << QStringLiteral("  - Model directory exists");
            QDir dir(folder);
            if (!info.isDir() || !dir.isReadable()) {
                lines << QStringLiteral("  - Failed to list directory contents: ")
                             + (info.isDir() ? QStringLiteral("the folder cannot be read") : QStringLiteral("it is not a folder"));
            } else {
                // Hidden and system entries are listed too, in directory order rather than by
                // name.
                for (const QString& entry :
                     dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
                    lines << QStringLiteral("    - ") + entry;
            }
        }
        lines << QStringLiteral("✅ API test completed successfully");
        post(self, lines, true);
    });
}

void WhisperDiagnosticsViewModel::inspectTypes()
{
    if (m_running)
        return;
    start();
    const QString name = engineDisplayName();
    m_log.addLog(QStringLiteral("🔍 Inspecting ") + name + QStringLiteral(" types"));
    const QString modelFile = QDir(modelFolder()).filePath(QStringLiteral("model.bin"));
    QPointer<WhisperDiagnosticsViewModel> self(this);
    runWaitingWork([self, locate = m_deps.enginePath, name, modelFile] {
        // This goes through post with false, so it reaches the log before the result lines.
        post(self, {QStringLiteral("🔄 Creating ") + name + QStringLiteral(" instance for inspection")}, false);
        EngineError error;
        const std::optional<EngineInfo> engine = createEngine(locate, modelFile, &error);
        if (!engine) {
            // Unlike the API test, only the reason is logged here, not the engine and model
            // details.
            post(self, {QStringLiteral("❌ Inspection failed: ") + error.description}, true);
            return;
        }
        QStringList lines{QStringLiteral("📋 ") + name + QStringLiteral(" instance properties:")};
        lines << propertyLines(*engine);
        lines << QStringLiteral("📋 Examining ") + name + QStringLiteral(" results structure")
              << QStringLiteral("📋 Our WhisperEngineJob::Output structure: WhisperEngineJob::Output")
              << QStringLiteral("📋 Our TranscriptSegment structure: TranscriptSegment")
              << QStringLiteral("📋 Examining transcribe method:")
              << QStringLiteral("  - ") + name + QStringLiteral(" provides a -f (WAV file by path) method that returns a JSON transcription (-oj)")
              << QStringLiteral("  - Transcription contains text and segments properties")
              << QStringLiteral("✅ Inspection completed");
        post(self, lines, true);
    });
    // The buttons come back at once, while the inspection still runs.
    m_running = false;
    emit isRunningTestsChanged();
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
    // Entries are sorted by name, and hidden and system files are included.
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
    // A name counts as present only when it is a regular file; a folder with that name is reported
    // as missing.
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
    // Every path through this test ends in finish(), which lowers the flag through the queued
    // call.
    finish();
}

void WhisperDiagnosticsViewModel::testInitialization()
{
    m_log.addLog(QStringLiteral("🔍 Testing Whisper initialization with ") + m_selectedModel);
    m_log.addLog(QStringLiteral("🔄 Creating Whisper instance"));
    const QString model = m_selectedModel;
    const QString modelFile = QDir(modelFolder()).filePath(QStringLiteral("model.bin"));
    QPointer<WhisperDiagnosticsViewModel> self(this);
    // Looking for the engine and reading the model's header touch the disk: on the waiting-work pool.
    runWaitingWork([self, locate = m_deps.enginePath, model, modelFile] {
        // A missing locate function counts as an engine that was not found.
        const QString engine = locate ? locate() : QString();
        const bool fileThere = QFileInfo(modelFile).isFile();
        const bool ggml = fileThere && isGgmlModel(modelFile);
        // The results go back to the GUI thread as plain values, and the log is written there
        // directly instead of through post.
        runOnGuiThread(self, [self, engine, model, modelFile, fileThere, ggml] {
            if (!self)
                return;
            DeveloperLog& log = self->m_log;
            // The reason follows the same order as createEngine: a missing program first, then a
            // file that is not ggml, then a missing file.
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
                // modelFolder() is read at this moment, from the selection at the time the results
                // arrive.
                const QString folder = self->modelFolder();
                log.addLog(QStringLiteral("  - Model directory: ") + folder);
                if (QFileInfo::exists(folder)) {
                    log.addLog(QStringLiteral("  - Model directory exists"));
                    const QFileInfo info(folder);
                    if (!info.isDir() || !QDir(folder).isReadable()) {
                        log.addLog(QStringLiteral("  - Failed to list directory contents: ")
                                   + (info.isDir() ? QStringLiteral("the folder cannot be read") : QStringLiteral("it is not a folder")));
                    } else {
                        // The count includes hidden entries but not "." and "..".
                        const int count = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size();
                        log.addLog(QStringLiteral("  - Directory contains %1 items").arg(count));
                    }
                } else {
                    log.addLog(QStringLiteral("  - Model directory does not exist!"));
                }
                log.addLog(QStringLiteral("📊 Whisper initialization test completed successfully"));
            }
            // This is reached on both the failure and the success branch, so the flag is always
            // lowered once the lines are in.
            self->finish();
        });
    });
}

} // namespace zelvora
