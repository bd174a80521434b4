/*
 * Guards the framework's XML reader with two text scans that run before it. parseBoundedXml reads
 * the file, puts the text through both scans and hands it to the reader only when neither objects;
 * a refusal comes back as a null pointer. The scans build no tree and do not recurse: each walks
 * the text with one character pointer and uses skipPast to jump over stretches whose content must
 * not be judged.
 */
#include "audio_doctor/engine/BoundedXml.h"

#include "platform/RegularFileRead.h"

#include <cstring>

namespace orbantis::audio_doctor
{
namespace
{
// Moves p past the next occurrence of the terminator; to the end when there is none.
void skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    // strlen counts bytes, while compareUpTo and += below count characters; the two agree because
    // the terminators passed in are plain ASCII.
    const auto length = (int) std::strlen (terminator);

    while (! p.isEmpty())
    {
        if (p.compareUpTo (juce::CharPointer_ASCII (terminator), length) == 0)
        {
            p += length;
            return;
        }

        ++p;
    }
}
} // namespace

bool xmlNestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;

        // Comments and CDATA sections are tested before the plain "!" case: they may hold ">" and
        // whole tags, so ending them at the first ">" would count their content as elements.
        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            skipPast (p, "-->");
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            skipPast (p, "]]>");
        }
        else if (*p == '?' || *p == '!')
        {
            skipPast (p, ">");
        }
        else if (*p == '/')
        {
            skipPast (p, ">");
            // Held at zero, so stray closing tags cannot build up a negative depth that later
            // elements could use to nest past the limit.
            depth = juce::jmax (0, depth - 1);
        }
        else
        {
            // An opening tag: its attributes' quoted values may hold ">" and "/".
            juce::juce_wchar quote = 0, previous = 0;

            while (! p.isEmpty())
            {
                const auto c = p.getAndAdvance();

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    // A "/" just before ">" marks a self-closing tag, which leaves depth
                    // unchanged. A "/" inside a quoted value does not count, since previous is
                    // then the closing quote.
                    if (previous != '/' && ++depth > maxDepth)
                        return true;

                    break;
                }

                previous = c;
            }
        }
    }

    return false;
}

bool xmlUsesDeclaredEntities (const juce::String& text)
{
    const auto startsWith = [] (juce::String::CharPointerType p, const char* prefix)
    { return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0; };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (startsWith (p, "<!--"))
        {
            skipPast (p, "-->");
        }
        else if (startsWith (p, "<![CDATA["))
        {
            skipPast (p, "]]>");
        }
        else if (startsWith (p, "<!"))
        {
            return true;
        }
        else if (*p == '&')
        {
            ++p;

            // Each name includes its ";", so a longer name that merely begins with "amp" is not
            // accepted. p stays on the name, which is then scanned as ordinary text.
            if (startsWith (p, "amp;") || startsWith (p, "lt;") || startsWith (p, "gt;") || startsWith (p, "quot;")
                || startsWith (p, "apos;"))
                continue;

            if (*p != '#')
                return true;

            ++p;
            const auto hex = *p == 'x' || *p == 'X';

            if (hex)
                ++p;

            int digits = 0;

            while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p))
            {
                ++p;
                ++digits;
            }

            if (digits == 0 || *p != ';')
                return true;
        }
        else
        {
            ++p;
        }
    }

    return false;
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::File& file, std::int64_t maxBytes)
{
    juce::String text;

    if (platform::readRegularFileAsText (file, maxBytes, text) != platform::RegularFileStatus::regular
        || xmlNestsDeeperThan (text, kMaxXmlNestingDepth) || xmlUsesDeclaredEntities (text))
        return nullptr;

    return juce::parseXML (text);
}
} // namespace orbantis::audio_doctor
