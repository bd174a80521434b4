#include "audio_doctor/engine/BoundedJson.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
// Calls visit with each character outside strings, the opening quote of a string included,
// until it returns true; true when it did. Strings are taken as the framework's reader takes
// them: double or single quotes, a backslash escaping the next character.
template <typename Visit>
bool visitOutsideStrings (const juce::String& text, Visit&& visit)
{
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else
        {
            if (visit (c))
                return true;

            if (c == '"' || c == '\'')
                quote = c;
        }
    }

    return false;
}
} // namespace

bool jsonNestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;

    return visitOutsideStrings (text, [&depth, maxDepth] (juce::juce_wchar c)
                                {
                                    if (c == '[' || c == '{')
                                        return ++depth > maxDepth;

                                    if ((c == ']' || c == '}') && depth > 0)
                                        --depth;

                                    return false;
                                });
}

bool jsonHasTooManyMembers (const juce::String& text, int maxMembersPerObject, int maxDistinctNames)
{
    // Per open container: its member count, or -1 for an array. A string read where an object
    // expects a name (after "{" or ",") is a member name.
    std::vector<int> members;
    bool expectingName = false;
    std::unordered_set<std::u32string> names;
    std::u32string name;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"' || c == '\'')
        {
            const bool isName = expectingName && ! members.empty() && members.back() >= 0;
            name.clear();

            while (! p.isEmpty())
            {
                auto d = p.getAndAdvance();

                if (d == c)
                    break;

                if (d == '\\' && ! p.isEmpty())
                {
                    if (isName)
                        name.push_back (static_cast<char32_t> (d));

                    d = p.getAndAdvance();
                }

                if (isName)
                    name.push_back (static_cast<char32_t> (d));
            }

            if (isName)
            {
                expectingName = false;

                if (++members.back() > maxMembersPerObject)
                    return true;

                if (names.insert (name).second && static_cast<int> (names.size()) > maxDistinctNames)
                    return true;
            }
        }
        else if (c == '{')
        {
            members.push_back (0);
            expectingName = true;
        }
        else if (c == '[')
        {
            members.push_back (-1);
            expectingName = false;
        }
        else if ((c == '}' || c == ']') && ! members.empty())
        {
            members.pop_back();
            expectingName = false;
        }
        else if (c == ',')
        {
            expectingName = ! members.empty() && members.back() >= 0;
        }
    }

    return false;
}

namespace
{
constexpr juce::juce_wchar kReplacementCharacter = 0xfffd;

bool isHexDigit (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

// The code unit of a "\uXXXX" escape that starts at p (at its backslash), or -1.
int escapedCodeUnitAt (juce::String::CharPointerType p)
{
    if (p.getAndAdvance() != '\\' || p.getAndAdvance() != 'u')
        return -1;

    int unit = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto c = p.getAndAdvance();

        if (! isHexDigit (c))
            return -1;

        unit = unit * 16 + juce::CharacterFunctions::getHexDigitValue (c);
    }

    return unit;
}

bool isHighSurrogate (int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate (int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// True when the digits (no sign, leading zeros included) stand for more than 2^63 - 1.
bool exceedsInt64 (const juce::String& digits)
{
    const auto significant = digits.trimCharactersAtStart ("0");
    constexpr const char* kLargest = "9223372036854775807";
    const auto largestLength = (int) std::strlen (kLargest);

    return significant.length() > largestLength
        || (significant.length() == largestLength && significant.compare (kLargest) > 0);
}

// The framework's reader gathers an integer's digits in a 64-bit integer that wraps past
// 2^63 - 1 (2^64 reads as 0, 2^63 as a negative number), and turns each "\uXXXX" escape into
// one code point, so an escaped UTF-16 pair becomes two surrogates and a lone surrogate stays
// one: neither is a character, nor valid in UTF-8. The text it is given instead has every
// integer beyond 64 bits written with an exponent (read as the nearest double), every escaped
// pair as its character and every lone escaped surrogate as U+FFFD; all else as it was.
juce::String withLiteralsTheReaderTakes (const juce::String& text)
{
    juce::MemoryOutputStream out;
    auto copiedUpTo = text.getCharPointer();
    bool changed = false;

    // Puts the text since the last change, then the replacement, in place of [from, to).
    const auto replace = [&] (juce::String::CharPointerType from, juce::String::CharPointerType to,
                              const juce::String& replacement)
    {
        out.write (copiedUpTo.getAddress(), (size_t) (from.getAddress() - copiedUpTo.getAddress()));
        out << replacement;
        copiedUpTo = to;
        changed = true;
    };

    juce::juce_wchar quote = 0;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto start = p;
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == quote)
            {
                quote = 0;
            }
            else if (c == '\\')
            {
                const auto unit = escapedCodeUnitAt (start);

                if (unit < 0)
                {
                    // Any other escape: the escaped character is taken as it is.
                    if (! p.isEmpty())
                        ++p;
                }
                else if (isHighSurrogate (unit) && isLowSurrogate (escapedCodeUnitAt (start + 6)))
                {
                    const auto character = 0x10000 + ((unit - 0xd800) << 10) + (escapedCodeUnitAt (start + 6) - 0xdc00);
                    replace (start, start + 12, juce::String::charToString ((juce::juce_wchar) character));
                    p = start + 12;
                }
                else if (isHighSurrogate (unit) || isLowSurrogate (unit))
                {
                    replace (start, start + 6, juce::String::charToString (kReplacementCharacter));
                    p = start + 6;
                }
                else
                {
                    p = start + 6;
                }
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if ((c == '-' || juce::CharacterFunctions::isDigit (c)) && ! juce::CharacterFunctions::isLetterOrDigit (previous)
                 && previous != '.')
        {
            // A number: the digits of its integer part, then its fraction and exponent.
            const auto digitsStart = c == '-' ? p : start;
            auto end = digitsStart;

            while (juce::CharacterFunctions::isDigit (*end))
                ++end;

            const auto next = *end;

            // Fewer than 19 digits always fit.
            if (end.getAddress() - digitsStart.getAddress() >= 19 && next != '.' && next != 'e' && next != 'E')
            {
                if (const juce::String digits (digitsStart, end); exceedsInt64 (digits))
                {
                    // As the nearest double: 18446744073709551616 is read as 1.8446744073709551616e19.
                    const auto significant = digits.trimCharactersAtStart ("0");
                    replace (digitsStart, end,
                             significant.substring (0, 1) + "." + significant.substring (1) + "e"
                                 + juce::String (significant.length() - 1));
                }
            }

            for (p = end; juce::CharacterFunctions::isDigit (*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+'
                          || *p == '-';)
                ++p;

            previous = '0';
            continue;
        }

        previous = c;
    }

    if (! changed)
        return text;

    out.write (copiedUpTo.getAddress(), std::strlen (copiedUpTo.getAddress()));
    return out.toUTF8();
}
} // namespace

bool jsonHasTextAfterFirstContainer (const juce::String& text)
{
    int depth = 0;
    bool opened = false;

    return visitOutsideStrings (text, [&depth, &opened] (juce::juce_wchar c)
                                {
                                    if (opened && depth == 0)
                                        return ! juce::CharacterFunctions::isWhitespace (c);

                                    if (c == '[' || c == '{')
                                    {
                                        ++depth;
                                        opened = true;
                                    }
                                    else if ((c == ']' || c == '}') && depth > 0)
                                    {
                                        --depth;
                                    }

                                    return false;
                                });
}

juce::var parseBoundedJson (const juce::String& text)
{
    if (jsonNestsDeeperThan (text, kMaxJsonNestingDepth)
        || jsonHasTooManyMembers (text, kMaxJsonMembersPerObject, kMaxJsonDistinctNames)
        || jsonHasTextAfterFirstContainer (text))
        return {};

    return juce::JSON::parse (withLiteralsTheReaderTakes (text));
}
} // namespace orbantis::audio_doctor
