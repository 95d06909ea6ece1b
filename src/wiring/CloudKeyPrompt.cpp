/*
 * Builds a modal alert-style dialog that asks for a cloud service key, with an icon, a bold
 * heading, a masked line edit and Save and Cancel buttons. updateSave runs on every text change
 * and keeps Save disabled while the trimmed text is empty. The accept handler accepts only while
 * Save is enabled. key reads the result after exec, and ask wraps construction, exec and key into
 * one call.
 */
#include "wiring/CloudKeyPrompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace zelvora {

namespace {

// Plain text, so label text is never read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CloudKeyPrompt::CloudKeyPrompt(QWidget* parent)
    : QDialog(parent)
{
    // Modal to its parent's window when it has one, otherwise to the whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The heading is in the prompt itself, as in every alert of the application; the title bar
    // names the application.
    setWindowTitle(QApplication::applicationName());

    auto* icon = new QLabel(this);
    const QIcon appIcon = QApplication::windowIcon();
    // Without an application icon, the style's information icon is shown instead.
    const QIcon shown = appIcon.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : appIcon;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(shown.pixmap(iconSize, iconSize));

    m_heading = plainLabel(QStringLiteral("Enter AssemblyAI API Key"), this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_informative = plainLabel(QStringLiteral("Please enter your AssemblyAI API key:"), this);

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("API Key"));
    m_field->setFixedSize(300, 24);
    m_field->setAccessibleName(QStringLiteral("AssemblyAI API key"));

    auto* buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Save is the default so Enter presses it, and Cancel is kept from taking that role when
    // focused.
    m_save->setDefault(true);
    m_cancel->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // follows its contents: nothing is cut off
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(8);
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(m_heading, 0, 1);
    layout->addWidget(m_informative, 1, 1);
    layout->addWidget(m_field, 2, 1, Qt::AlignLeft);
    layout->addItem(new QSpacerItem(0, 8), 3, 1);
    layout->addWidget(buttons, 4, 0, 1, 2);

    // Enter can reach accepted even while the entry is blank, so the enabled check keeps a blank
    // entry from accepting.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_save->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_field, &QLineEdit::textChanged, this, &CloudKeyPrompt::updateSave);
    // Run once so Save starts disabled on the empty entry.
    updateSave();
    m_field->setFocus();
}

void CloudKeyPrompt::updateSave()
{
    // Text of only spaces counts as blank.
    m_save->setEnabled(!m_field->text().trimmed().isEmpty());
}

std::optional<QString> CloudKeyPrompt::key() const
{
    // Any result other than Accepted, or a blank entry, gives no key.
    if (result() != QDialog::Accepted || m_field->text().trimmed().isEmpty())
        return std::nullopt;
    // Returned untrimmed, exactly as typed.
    return m_field->text();
}

std::optional<QString> CloudKeyPrompt::ask(QWidget* parent)
{
    // The dialog lives on the stack; exec blocks until it closes, and the key is read before it is
    // destroyed.
    CloudKeyPrompt prompt(parent);
    prompt.exec();
    return prompt.key();
}

} // namespace zelvora
