#pragma once

class QApplication;
class QMainWindow;

namespace zelvora {

// What a test or a developer asks of a run through the environment: ZELVORA_QUIT_AFTER_MS quits
// after that many milliseconds (the end-to-end tests run one launch and quit cleanly);
// ZELVORA_SCREENSHOT opens the "Settings" menu of `window` and saves the screen to that path.
void wireDevelopmentHooks(QApplication& application, QMainWindow& window);

} // namespace zelvora
