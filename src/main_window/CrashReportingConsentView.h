#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace zelvora {

// The sheet in which the user allows or refuses anonymous crash reports. It shows the stored
// choice and saves the new one; saving "no" stops a running crash reporter at once.
class CrashReportingConsentView : public QDialog {
    Q_OBJECT
public:
    struct Consent {
        std::function<bool()> hasConsent;
        // Stores the choice; yes starts reporting, no stops it.
        std::function<void(bool granted)> setConsent;
    };

    explicit CrashReportingConsentView(Consent consent, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    void savePreference();

private:
    Consent m_consent;
    QCheckBox* m_toggle = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace zelvora
