#pragma once

namespace zelvora {

class QueueService;
class TranscriptionService;
struct ProjectsWiring;

// The job queue, created here on the GUI thread: it runs transcriptions through the shared engine
// services and key-moments jobs through a fresh key-moments engine each, and hears from the engine
// how each of its transcriptions ended. Key-moments jobs read the transcript manager's display
// lines (through the engine's workflow hooks), or the stored raw transcript without them.
QueueService& wireJobQueue(const ProjectsWiring& projects, TranscriptionService& transcriptions);

} // namespace zelvora
