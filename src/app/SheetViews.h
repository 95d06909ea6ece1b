#pragma once

#include "projects/KeychainManager.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zelvora {

// The sheet for entering the AssemblyAI key. Hands the text exactly as typed to the key store,
// which keeps it in the keyring (or, with no keyring reachable, in memory for this session).
// The keyring can keep a call waiting for as long as it shows an unlock prompt, so the key is
// stored on a worker thread: meanwhile the sheet shows "Saving…" with a busy indicator and takes
// no input, and then it shows the outcome: saved, kept for this session only, or failed.
class APIKeyInputView : public QDialog {
    Q_OBJECT
public:
    // Runs on a worker thread; must not touch widgets.
    using StoreKey = std::function<KeychainManager::StoreResult(const QString&)>;
    APIKeyInputView(StoreKey storeKey, QWidget* parent = nullptr);

    QString apiKey() const;
    void setApiKey(const QString& key);
    QString message() const { return m_message; }
    bool showMessage() const { return m_showMessage; }
    bool isSaving() const { return m_saving; }
    // The action of "Save": returns at once; `saveFinished` follows.
    void saveAPIKey();

    // A save in progress cannot be cancelled: the keyring may already hold the key.
    void reject() override;

signals:
    void saveFinished(bool ok);

private:
    void setSaving(bool saving);
    void finishSave(const KeychainManager::StoreResult& result);
    void showText(const QString& text, const QString& color);

    StoreKey m_storeKey;
    QLineEdit* m_field;
    QLabel* m_messageLabel;
    QProgressBar* m_busy;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QString m_message;
    bool m_showMessage = false;
    bool m_saving = false;
};

// The welcome sheet.
class WelcomePopupView : public QDialog {
    Q_OBJECT
public:
    explicit WelcomePopupView(QWidget* parent = nullptr);
};

} // namespace zelvora
