#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace zelvora {

// What a queued job does; the raw value is also its display name.
class JobType {
public:
    enum Value { transcription, keyMoments, localTranscription };

    constexpr JobType(Value value = transcription)
        : m_value(value)
    {
    }

    // Exactly "Transcription", "Key Moments" or "Local Transcription" (case-sensitive), else none.
    static std::optional<JobType> fromRawValue(const QString& rawValue);

    constexpr Value value() const { return m_value; }
    QString rawValue() const;

    friend constexpr bool operator==(JobType a, JobType b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline size_t qHash(JobType type, size_t seed = 0) { return ::qHash(type.rawValue(), seed); }

} // namespace zelvora
