// The on-device speech bridge as the application runs it, run as a child process by the shut-down
// tests: it starts a transcription whose engine never ends by itself (the stand-in engine in a
// holding mode), and closes its only window when told to on standard input ("close"), printing
// "closing" first. SIGTERM, SIGHUP and SIGINT quit it as the application's wiring has them do.
// Quitting must end the engine and remove the job's temporary folder.
//
//   engine_quit_probe <engine program> <audio file> hold|stubborn
//
// It prints "held: PATH" at once: the stand-in writes its process id and WAV path there once it runs.

#include "ProbeCommands.h"
#include "platform/QuitSignals.h"
#include "platform/SettingsStore.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>

using namespace zelvora;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: engine_quit_probe <engine program> <audio file> hold|stubborn\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    // As the application's wiring does.
    WhisperBridgeAdapter::endAllWorkOnQuit();

    SettingsStore::shared().setValue(WhisperBridgeAdapter::enginePathSettingKey(), QString::fromLocal8Bit(argv[1]));
    const QString model = WhisperModelManager::shared().modelFilePath(WhisperModelSelector::ModelSize::tiny);
    QDir().mkpath(QFileInfo(model).absolutePath());
    QFile file(model);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(argv[3]) + "\n") < 0)
        return 3;
    file.close();
    std::printf("held: %s\n", qPrintable(model + QStringLiteral(".held")));
    std::fflush(stdout);

    WhisperService& whisper = WhisperService::shared();
    whisper.initialize(WhisperModelSelector::rawValue(WhisperModelSelector::ModelSize::tiny));
    const auto stream = whisper.transcribe(QString::fromLocal8Bit(argv[2]), QStringLiteral("Probe"), 0);

    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();

    QuitSignals quitSignals([](int) { QCoreApplication::quit(); });
    zelvora::testing::ProbeCommands commands([window] { window->close(); });
    return zelvora::testing::ProbeCommands::runUntilQuit(app);
}
