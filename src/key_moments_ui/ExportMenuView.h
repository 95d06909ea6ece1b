#pragma once

#include <QMenu>

namespace zelvora {

class KeyMomentsExportController;

// The export choices as a menu: text, the three video editors and the clipboard. It owns its
// controller, so the controller lives as long as the menu. A choice leaves the menu open, as a
// panel of buttons would be; a click outside or Escape closes it.
class ExportMenuView : public QMenu {
    Q_OBJECT
public:
    // Takes ownership of the controller.
    explicit ExportMenuView(KeyMomentsExportController* controller, QWidget* parent = nullptr);

    KeyMomentsExportController* controller() const { return m_controller; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Runs a choice and keeps the menu open; false when the action is not a choice.
    bool choose(QAction* action);

    KeyMomentsExportController* m_controller;
};

} // namespace zelvora
