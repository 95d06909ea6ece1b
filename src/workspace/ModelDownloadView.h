#pragma once

#include "workspace/ModelDownloadViewModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zelvora {

// The sheet for the on-device Whisper models: free space and the space the models take, one row
// per size with the action its state allows (download, follow and cancel, use or delete, retry),
// and the last failure's text. Closing it leaves running downloads alone.
class ModelDownloadView : public QDialog {
    Q_OBJECT
public:
    using ModelReady = std::function<void(WhisperModelSelector::ModelSize)>;
    using Suitability = std::function<bool(const QString& modelName)>;

    // `isSuitable` decides the device filter (the device detector when empty).
    ModelDownloadView(ModelDownloadViewModel* viewModel, ModelReady onModelReady = {}, Suitability isSuitable = {},
                      QWidget* parent = nullptr);

    ModelDownloadViewModel* viewModel() const { return m_viewModel; }
    void setShowAllModels(bool show);
    // The raw names of the listed sizes, in order.
    QStringList listedModels() const;
    // The texts of the buttons (and state labels) in a size's row.
    QStringList rowActions(WhisperModelSelector::ModelSize size) const;
    // Presses the button with that text in a size's row; false when there is none.
    bool press(WhisperModelSelector::ModelSize size, const QString& text);
    QLabel* errorLabel() const { return m_error; }
    QString storageText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void refreshFigures();

    ModelDownloadViewModel* m_viewModel;
    ModelReady m_onModelReady;
    Suitability m_isSuitable;
    bool m_showAll = false;
    QLabel* m_available;
    QLabel* m_used;
    QCheckBox* m_showAllToggle;
    QVBoxLayout* m_rows;
    QWidget* m_rowHost;
    QLabel* m_error;
};

} // namespace zelvora
