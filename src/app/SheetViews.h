#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

namespace zelvora {

// The sheet for entering the AssemblyAI key. Stores the text exactly as typed, in the keyring only.
class APIKeyInputView : public QDialog {
    Q_OBJECT
public:
    using StoreKey = std::function<bool(const QString&)>;
    APIKeyInputView(StoreKey storeKey, QWidget* parent = nullptr);

    QString apiKey() const;
    void setApiKey(const QString& key);
    QString message() const { return m_message; }
    bool showMessage() const { return m_showMessage; }
    // The action of "Save".
    void saveAPIKey();

private:
    StoreKey m_storeKey;
    QLineEdit* m_field;
    QLabel* m_messageLabel;
    QString m_message;
    bool m_showMessage = false;
};

// The welcome sheet.
class WelcomePopupView : public QDialog {
    Q_OBJECT
public:
    explicit WelcomePopupView(QWidget* parent = nullptr);
};

} // namespace zelvora
