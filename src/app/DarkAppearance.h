#pragma once

#include <QObject>
#include <QPalette>

class QWidget;

namespace zelvora {

// The main window's dark look. The window gets a dark palette, and so does every window opened
// from it (menus, alerts, file dialogs, sheets), whichever way it is made, so every text reads
// against its background. Windows of their own (the settings window) keep the system's palette.
class DarkAppearance : public QObject {
    Q_OBJECT
public:
    static QPalette palette();
    // Gives `window` the dark palette and makes the windows opened from it follow.
    static void apply(QWidget* window);
    static bool isDark(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace zelvora
