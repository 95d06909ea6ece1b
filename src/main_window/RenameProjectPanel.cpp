/*
 * Wraps a modal text dialog that asks for a project name, filled in with the current name, and
 * returns the typed text only when accepted.
 */
#include "main_window/RenameProjectPanel.h"

#include <QLineEdit>
#include <QPointer>

namespace zelvora {

RenameProjectPanel::RenameProjectPanel(const QString& title, const QString& message, const QString& name, QWidget* parent)
    : QInputDialog(parent)
{
    setWindowTitle(title);
    setLabelText(message);
    setInputMode(QInputDialog::TextInput);
    setTextEchoMode(QLineEdit::Normal);
    setTextValue(name);
    setOkButtonText(QStringLiteral("Rename"));
    setCancelButtonText(QStringLiteral("Cancel"));
    if (QLineEdit* edit = field())
        edit->setFixedSize(fieldWidth, fieldHeight);
}

QLineEdit* RenameProjectPanel::field() const
{
    return findChild<QLineEdit*>();
}

std::optional<QString> RenameProjectPanel::ask(QWidget* parent, const QString& title, const QString& message, const QString& name)
{
    // Guarded because exec runs a nested event loop. If the parent is destroyed meanwhile, the
    // panel goes with it and the answer is none.
    QPointer<RenameProjectPanel> panel = new RenameProjectPanel(title, message, name, parent);
    const int answer = panel->exec();
    if (!panel)
        return std::nullopt;
    const QString text = panel->textValue();
    delete panel;
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return text;
}

} // namespace zelvora
