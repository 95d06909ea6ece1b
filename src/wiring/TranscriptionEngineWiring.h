#pragma once

namespace zelvora {

class TranscriptionService;
class ZelvoraAppState;
struct ProjectsWiring;

// The transcription engine: the shared service extracts through the extraction service, finds a
// project's video from its metadata.json, stores cloud replies and answers whether a transcript
// exists through the transcript manager, and answers the application state's project-switch reset
// together with the transcription view models.
TranscriptionService& wireTranscriptionEngine(const ProjectsWiring& projects, ZelvoraAppState& state);

} // namespace zelvora
