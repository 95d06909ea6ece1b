#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;

namespace zelvora {

class KeyMomentsViewModel;

// The sheet that asks for a short context before an extraction. "Skip" (Escape) extracts without
// context, "Extract Key Moments" (Return, also in the editor; Shift+Return breaks the line there)
// with the trimmed text; the close button only closes.
class KeyMomentsContextView : public QDialog {
    Q_OBJECT
public:
    explicit KeyMomentsContextView(KeyMomentsViewModel* viewModel, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* countLabel() const { return m_count; }
    // Characters as the user sees them (grapheme clusters).
    static int characterCount(const QString& text);

public slots:
    void skip();
    void extract();
    void closeOnly();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCount();

    QPointer<KeyMomentsViewModel> m_viewModel;
    QPlainTextEdit* m_editor;
    QLabel* m_count;
    bool m_updating = false;
};

} // namespace zelvora
