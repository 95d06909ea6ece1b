#pragma once

#include "platform/CurrentValueSubject.h"
#include "transcription/TranscriptionTypes.h"

#include <memory>

namespace zelvora {

// A read-only view of a job's status stream: a new subscriber receives the current status at
// once, then every later one, on the sender's thread (hand values on to the GUI thread yourself).
class TranscriptionStatusPublisher {
public:
    using Status = TranscriptionTypes::TranscriptionStatus;
    using Subject = CurrentValueSubject<Status>;
    using Token = Subject::Token;

    TranscriptionStatusPublisher() = default;
    explicit TranscriptionStatusPublisher(std::shared_ptr<Subject> subject)
        : m_subject(std::move(subject))
    {
    }

    bool isValid() const { return m_subject != nullptr; }
    Token subscribe(Subject::ValueHandler onValue) const { return m_subject ? m_subject->subscribe(std::move(onValue)) : 0; }
    void cancel(Token token) const
    {
        if (m_subject)
            m_subject->cancel(token);
    }
    std::optional<Status> value() const { return m_subject ? m_subject->value() : std::nullopt; }
    bool sameStreamAs(const TranscriptionStatusPublisher& other) const { return m_subject == other.m_subject; }

private:
    std::shared_ptr<Subject> m_subject;
};

} // namespace zelvora
