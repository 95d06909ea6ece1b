#pragma once

#include <QString>

namespace zelvora {

// Where a queued job stands. Terminal: completed or failed (any text). Active: queued or
// processing (any progress). Progress is a fraction from 0 to 1.
class JobStatus {
public:
    enum class Kind { processing, failed, queued, completed };

    JobStatus() = default;

    static JobStatus processing(double progress);
    static JobStatus failed(const QString& error);
    static JobStatus queued();
    static JobStatus completed();

    Kind kind() const { return m_kind; }
    double progress() const { return m_progress; } // processing
    QString error() const { return m_error; }      // failed

    bool isTerminal() const { return m_kind == Kind::completed || m_kind == Kind::failed; }
    bool isActive() const { return !isTerminal(); }
    bool isProcessing() const { return m_kind == Kind::processing; }
    bool isFailed() const { return m_kind == Kind::failed; }
    bool isCompleted() const { return m_kind == Kind::completed; }
    bool isQueued() const { return m_kind == Kind::queued; }

    // The progress as a whole percentage, truncated toward zero: clamped to 0...100 first, and 0
    // for a value that is not a finite number.
    int progressPercent() const;
    // The progress clamped to 0...1 (0 when not finite), for a progress bar.
    double clampedProgress() const;

    // "processing(progress: 0.5)", "failed(error: ...)", "queued", "completed".
    QString toString() const;

    friend bool operator==(const JobStatus& a, const JobStatus& b);
    friend bool operator!=(const JobStatus& a, const JobStatus& b) { return !(a == b); }

private:
    Kind m_kind = Kind::queued;
    double m_progress = 0.0;
    QString m_error;
};

} // namespace zelvora
