#pragma once

class QWidget;

namespace zelvora {

class AlertPresenter;

// The transcription view models (the transcript pane makes them) use the shared services and ask
// the user through `window`: a masked entry of the AssemblyAI key and the save panel of an export.
void wireTranscriptionWorkflow(QWidget& window, AlertPresenter& alerts);

} // namespace zelvora
