#pragma once

#include <QMenu>

namespace zelvora {

class KeyMomentsExportController;

// The export choices as a menu: text, the three video editors and the clipboard. It owns its
// controller, so the controller lives as long as the menu.
class ExportMenuView : public QMenu {
    Q_OBJECT
public:
    // Takes ownership of the controller.
    explicit ExportMenuView(KeyMomentsExportController* controller, QWidget* parent = nullptr);

    KeyMomentsExportController* controller() const { return m_controller; }

private:
    KeyMomentsExportController* m_controller;
};

} // namespace zelvora
