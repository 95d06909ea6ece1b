#pragma once

#include "platform/CurrentValueSubject.h"
#include "transcription/TranscriptionTypes.h"

#include <functional>
#include <memory>

namespace zelvora {

// A read-only view of a job's status stream: a new subscriber receives the current status at
// once, then every later one, on the sender's thread (hand values on to the GUI thread yourself).
// A stream of one job (what the start operations and `reportError` return) ends after the job's
// terminal status; a late subscriber then gets that status and the end at once. A key's registry
// stream (`statusPublisher`) never ends.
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
    // `onFinish` runs once when the stream has ended (at once for a stream that already has).
    Token subscribe(Subject::ValueHandler onValue, std::function<void()> onFinish) const
    {
        return m_subject ? m_subject->subscribe(std::move(onValue), std::move(onFinish)) : 0;
    }
    void cancel(Token token) const
    {
        if (m_subject)
            m_subject->cancel(token);
    }
    std::optional<Status> value() const { return m_subject ? m_subject->value() : std::nullopt; }
    bool isFinished() const { return m_subject && m_subject->isFinished(); }
    bool sameStreamAs(const TranscriptionStatusPublisher& other) const { return m_subject == other.m_subject; }

private:
    std::shared_ptr<Subject> m_subject;
};

} // namespace zelvora
