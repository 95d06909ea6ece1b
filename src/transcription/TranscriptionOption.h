#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// The transcription method the user chooses: on the device with a small or a large Whisper model,
// or in the cloud. Stored by its raw value (settings key "defaultTranscriptionOption").
class TranscriptionOption {
public:
    enum Value { FastLocal, AccurateLocal, Cloud };

    constexpr TranscriptionOption(Value value = FastLocal)
        : m_value(value)
    {
    }

    static const TranscriptionOption fastLocal;
    static const TranscriptionOption accurateLocal;
    static const TranscriptionOption cloud;

    // The option whose raw value equals `rawValue` exactly, else none.
    static std::optional<TranscriptionOption> fromRawValue(const QString& rawValue);
    static QList<TranscriptionOption> allCases();

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString displayName() const;
    QString detailText() const;
    bool isLocal() const { return m_value != Cloud; }

    // "Estimated processing time: ..." for a video of the given length; empty when the length is
    // not known (or not a usable number).
    QString estimatedProcessingTimeText(std::optional<double> durationSeconds) const;

    friend constexpr bool operator==(TranscriptionOption a, TranscriptionOption b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline constexpr TranscriptionOption TranscriptionOption::fastLocal{TranscriptionOption::FastLocal};
inline constexpr TranscriptionOption TranscriptionOption::accurateLocal{TranscriptionOption::AccurateLocal};
inline constexpr TranscriptionOption TranscriptionOption::cloud{TranscriptionOption::Cloud};

inline size_t qHash(TranscriptionOption option, size_t seed = 0) { return ::qHash(option.rawValue(), seed); }

} // namespace zelvora
