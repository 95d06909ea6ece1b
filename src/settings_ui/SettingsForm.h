#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace zelvora {

// Builds the scrolling form of a settings screen: titled sections, one under the other.
class SettingsForm {
public:
    explicit SettingsForm(QWidget* owner);

    // A new section with a vertical layout.
    QGroupBox* section(const QString& title);
    // Ends the form (a stretch after the last section).
    void finish();

    static QLabel* text(const QString& text, QWidget* parent);
    static QLabel* caption(const QString& text, QWidget* parent);

private:
    QWidget* m_content = nullptr;
    QVBoxLayout* m_sections = nullptr;
};

} // namespace zelvora
