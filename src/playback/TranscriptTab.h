#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// The tabs of the panel under the video: transcript, key moments and the assistant chat.
class TranscriptTab {
public:
    enum Case { transcription, keyMoments, askArdeno };

    constexpr TranscriptTab(Case value = transcription) : m_case(value) {}

    // The tab whose raw value is exactly `rawValue`, else none.
    static std::optional<TranscriptTab> fromRawValue(const QString& rawValue);
    // The three tabs in their order.
    static QList<TranscriptTab> allCases();

    Case value() const { return m_case; }
    // The raw value, which is also the tab's label and its id.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The symbol name of the tab's icon.
    QString icon() const;

    friend bool operator==(TranscriptTab a, TranscriptTab b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

// A tab hashes as its raw value.
size_t qHash(TranscriptTab tab, size_t seed = 0);

} // namespace zelvora
