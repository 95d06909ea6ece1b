/*
 * Builds the two string keys for a project and track, and implements the status value's named
 * constructors, its terminal test, its text form and its equality. Each constructor starts from a
 * default (idle) status and fills only the fields its kind reads, so every other field keeps its
 * default: progress 0, empty texts, track 0. Equality relies on this split, because it compares
 * only the fields that a kind carries.
 */
#include "transcription/TranscriptionTypes.h"

namespace zelvora {

QString transcriptionJobKey(const QString& projectID, int audioTrack)
{
    return projectID + QLatin1Char('_') + QString::number(audioTrack);
}

QString transcriptionExistenceKey(const QString& projectID, int audioTrack)
{
    return projectID + QLatin1Char('-') + QString::number(audioTrack);
}

using Status = TranscriptionTypes::TranscriptionStatus;

Status Status::extractingAudio(double progress)
{
    Status s;
    s.m_kind = Kind::ExtractingAudio;
    s.m_progress = progress;
    return s;
}

Status Status::transcribing(const QString& description)
{
    Status s;
    s.m_kind = Kind::Transcribing;
    s.m_text = description;
    return s;
}

Status Status::completed(const QString& projectID, int audioTrack)
{
    Status s;
    s.m_kind = Kind::Completed;
    s.m_projectID = projectID;
    s.m_audioTrack = audioTrack;
    return s;
}

Status Status::failed(const QString& error)
{
    Status s;
    s.m_kind = Kind::Failed;
    s.m_text = error;
    return s;
}

Status Status::error(const QString& description, const QString& projectID, int audioTrack)
{
    Status s;
    s.m_kind = Kind::Error;
    s.m_text = description;
    s.m_projectID = projectID;
    s.m_audioTrack = audioTrack;
    return s;
}

Status Status::idle()
{
    return Status();
}

Status Status::uploadingAudio()
{
    Status s;
    s.m_kind = Kind::UploadingAudio;
    return s;
}

bool Status::isTerminal() const
{
    return m_kind == Kind::Completed || m_kind == Kind::Failed || m_kind == Kind::Error;
}

QString Status::toString() const
{
    switch (m_kind) {
    case Kind::ExtractingAudio:
        return QStringLiteral("extractingAudio(progress: %1)").arg(m_progress);
    case Kind::Transcribing:
        return QStringLiteral("transcribing(description: %1)").arg(m_text);
    case Kind::Completed:
        return QStringLiteral("completed(projectID: %1, audioTrack: %2)").arg(m_projectID).arg(m_audioTrack);
    case Kind::Failed:
        return QStringLiteral("failed(error: %1)").arg(m_text);
    case Kind::Error:
        // The two-string form of arg fills %1 and %2 in one pass, so a description that itself
        // contains "%2" is not substituted a second time; the track then fills %3.
        return QStringLiteral("error(description: %1, projectID: %2, audioTrack: %3)")
            .arg(m_text, m_projectID)
            .arg(m_audioTrack);
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::UploadingAudio:
        return QStringLiteral("uploadingAudio");
    }
    // Reached only for a kind outside the enumerators, and then gives an empty string.
    return {};
}

// Kinds are compared first, so failed("x") and transcribing("x") differ even though both keep "x"
// in the same text field. After that, only the payload of that kind is compared.
bool operator==(const Status& a, const Status& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Status::Kind::ExtractingAudio:
        return a.m_progress == b.m_progress; // a NaN progress is unequal to itself
    case Status::Kind::Transcribing:
    case Status::Kind::Failed:
        return a.m_text == b.m_text;
    case Status::Kind::Completed:
        // A completed status carries no text, so only the project and track decide.
        return a.m_projectID == b.m_projectID && a.m_audioTrack == b.m_audioTrack;
    case Status::Kind::Error:
        return a.m_text == b.m_text && a.m_projectID == b.m_projectID && a.m_audioTrack == b.m_audioTrack;
    case Status::Kind::Idle:
    case Status::Kind::UploadingAudio:
        return true;
    }
    // Reached only for a kind outside the enumerators.
    return false;
}

} // namespace zelvora
