#pragma once

#include "app/BusyIndicator.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace zelvora {

class FeedbackService;

// The feedback sheet: a category, an optional e-mail address, the feedback text and, if the user
// agrees, a short system description, sent through the feedback service. Shows a thank-you page
// on success and the service's error text on failure, keeping what was typed. Nothing is kept
// after the sheet closes.
class FeedbackFormView : public QDialog {
    Q_OBJECT
public:
    struct Dependencies {
        // The service is created on first use: creating it re-sends queued feedback.
        std::function<FeedbackService&()> service;
        QString appVersion;
    };

    static QStringList categories(); // the six category texts, in the picker's order

    explicit FeedbackFormView(Dependencies dependencies, QWidget* parent = nullptr);

    // "Device: …\nOS: …\nApp Version: …". The device line names the kind of machine, never its
    // host name.
    static QString systemInfo(const QString& appVersion);

    void submitFeedback();
    bool isSubmitting() const { return m_isSubmitting; }
    bool showSuccess() const { return m_showSuccess; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    QComboBox* categoryPicker() const { return m_category; }
    QLineEdit* emailField() const { return m_email; }
    QPlainTextEdit* feedbackEditor() const { return m_feedback; }
    QCheckBox* includeSystemInfo() const { return m_includeInfo; }
    QPushButton* submitButton() const { return m_submit; }
    QLabel* errorLabel() const { return m_error; }
    // The circular indicator in the submit button, shown while the feedback is being sent.
    QWidget* submittingIndicator() const { return m_submitting; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeSubmittingIndicator();
    void finish(bool success, const std::optional<QString>& error);

    Dependencies m_deps;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_form = nullptr;
    QComboBox* m_category = nullptr;
    QLineEdit* m_email = nullptr;
    QPlainTextEdit* m_feedback = nullptr;
    QCheckBox* m_includeInfo = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_submit = nullptr;
    BusyIndicator* m_submitting = nullptr;
    bool m_isSubmitting = false;
    bool m_showSuccess = false;
    std::optional<QString> m_errorMessage;
};

} // namespace zelvora
