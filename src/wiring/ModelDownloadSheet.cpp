/*
 * Builds the model download dialog with a fresh view model, reparented to the dialog so both are
 * deleted together.
 */
#include "wiring/ModelDownloadSheet.h"

#include "workspace/ModelDownloadView.h"
#include "workspace/ModelDownloadViewModel.h"

namespace zelvora {

QDialog* ModelDownloadSheet::make(QWidget* parent)
{
    auto* viewModel = new ModelDownloadViewModel();
    auto* sheet = new ModelDownloadView(viewModel, {}, {}, parent);
    viewModel->setParent(sheet);
    return sheet;
}

} // namespace zelvora
