#pragma once

class QDialog;
class QWidget;

namespace zelvora {

// The on-device model sheet over the shared model manager; its view model lives with it. The
// settings screens and the main window open it.
class ModelDownloadSheet {
public:
    static QDialog* make(QWidget* parent);
};

} // namespace zelvora
