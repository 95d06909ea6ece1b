#pragma once

#include <QInputDialog>

#include <optional>

class QLineEdit;

namespace zelvora {

// The panel that asks for a project's new name: the question, a 300 × 24 field holding the
// current name, and the buttons "Rename" and "Cancel".
class RenameProjectPanel : public QInputDialog {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 300;
    static constexpr int fieldHeight = 24;

    RenameProjectPanel(const QString& title, const QString& message, const QString& name, QWidget* parent = nullptr);
    QLineEdit* field() const;

    // Runs the panel modally; the typed text on "Rename", nothing on "Cancel".
    static std::optional<QString> ask(QWidget* parent, const QString& title, const QString& message, const QString& name);
};

} // namespace zelvora
