/*
 * Installs a margin-free vertical layout on the owner, containing a resizable, frameless scroll
 * area. section adds group boxes to the scrolled content one below another. finish appends a
 * stretch that keeps them top-aligned. The form holds only pointers into the owner's widget tree,
 * so it can be a temporary.
 */
#include "settings_ui/SettingsForm.h"

#include "app/SecondaryText.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvora {

SettingsForm::SettingsForm(QWidget* owner)
{
    // The owner must not already have a layout, since a widget takes only one.
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_sections = new QVBoxLayout(m_content);
    m_sections->setSpacing(12);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);
}

QGroupBox* SettingsForm::section(const QString& title)
{
    auto* box = new QGroupBox(title, m_content);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    m_sections->addWidget(box);
    return box;
}

void SettingsForm::finish()
{
    // Call this after the last section; sections added later land below the stretch.
    m_sections->addStretch();
}

QLabel* SettingsForm::text(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* SettingsForm::caption(const QString& text, QWidget* parent)
{
    QLabel* label = SettingsForm::text(text, parent);
    QFont font = label->font();
    // Shrinks the caption text; for example, 12 points becomes 10.2.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    SecondaryText::apply(label);
    return label;
}

} // namespace zelvora
