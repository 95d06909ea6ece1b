#pragma once

#include "key_moments/AIKeyMomentSection.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace zelvora {

// Reads a model's key-moments answer in the fixed line format that the prompt demands:
//   #SECTION: [Introduction][00:00-02:15]
//   * [00:05] [important] - "Welcome to our special episode" Host introduces the main topic
// It cuts away reasoning blocks around the answer, ignores every other line, reads moment lines by
// a pattern and, failing that, by tokens, and skips (with a log line) what it cannot read. Line
// ends may be CR, LF or CR LF. An answer without a section holding at least one moment is refused.
class KeyMomentParser {
public:
    class ParserError : public std::exception {
    public:
        enum class Kind { invalidResponse, noSectionsFound, invalidTimestampFormat };
        explicit ParserError(Kind kind);
        Kind kind() const { return m_kind; }
        QString errorDescription() const;
        const char* what() const noexcept override { return m_what.c_str(); }
        bool operator==(const ParserError& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
        std::string m_what;
    };

    struct Patterns {
        QString sectionPattern;
        QString timeRangePattern;
        QString momentPattern;
        QString quotePattern;
    };
    // The patterns the key-moments service gives its parser.
    static Patterns standardPatterns();

    explicit KeyMomentParser(Patterns patterns = standardPatterns());
    virtual ~KeyMomentParser() = default;

    const Patterns& patterns() const { return m_patterns; }

    // The sections of the answer in its order; throws ParserError when none holds a moment.
    virtual AIKeyMomentSections parseResponse(const QString& response, bool extractQuotes) const;
    // The sections found in a cleaned answer (possibly none); throws ParserError when the text
    // holds no section header.
    virtual AIKeyMomentSections parseSection(const QString& text, bool extractQuotes) const;
    // Seconds of "01:05", "[1:02:03]" or a plain number; 0 for anything unreadable, negative or
    // not finite (a time from a reply never comes out negative or infinite).
    static double parseTimestamp(const QString& text);

    // The answer without the reasoning blocks a model may wrap around it (with its log lines).
    static QString removeThinkingTags(const QString& response);

    // A whole floating-point number in the C locale's syntax (whatever the user's locale), finite,
    // with nothing around it.
    static std::optional<double> readNumber(const QString& text);
    // Trims the Unicode space separators and tabs (not line breaks) at both ends.
    static QString trimSpacesAndTabs(const QString& text);

private:
    std::optional<AIKeyMoment> parseMomentLine(const QString& line, bool extractQuotes) const;

    Patterns m_patterns;
};

} // namespace zelvora
