// The assistant panel as the application shows it, run as a child process by the shut-down tests:
// it puts a question (or a key test) to the peer at the given address, and closes its only window
// when told to on standard input ("close"), printing "closing" first. The process must then end
// at once, even though the peer still holds its answer.
//
//   chat_quit_probe question|key-test <peer address>

#include "ProbeCommands.h"
#include "assistant/APIKeySheetModel.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/OpenRouterService.h"
#include "assistant/SettingsView.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextStream>

#include <cstdio>

using namespace zelvora;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: chat_quit_probe question|key-test <peer address>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    const QString mode = QString::fromLocal8Bit(argv[1]);

    auto keyring = std::make_shared<MemoryKeychainBackend>();
    KeychainManager::configureShared(keyring);
    KeychainManager::shared().storeOpenRouterKey(QStringLiteral("sk-or-probe"));
    SettingsStore::shared().setValue(OpenRouterService::baseUrlSettingsKey(), QString::fromLocal8Bit(argv[2]));

    auto* panel = new ArdenoView(nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->resize(480, 600);
    panel->show();
    if (mode == QLatin1String("question")) {
        panel->inputField()->setPlainText(QStringLiteral("What happens at the start?"));
        panel->submitMessage();
    } else {
        panel->showSettings();
        panel->settingsSheet()->model()->setKeyText(QStringLiteral("sk-or-typed"));
        panel->settingsSheet()->model()->testAPIKey();
    }

    // The sheet goes with its panel; the panel is the last window.
    zelvora::testing::ProbeCommands commands([panel] { panel->close(); });
    return zelvora::testing::ProbeCommands::runUntilQuit(app);
}
