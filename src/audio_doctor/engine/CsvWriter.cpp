/*
 * Composes CSV text in a string and then puts it on disk in one go. Every cell method calls
 * startCell, which places the comma, and endRow ends the line and resets that state, so a row must
 * be closed before the next one starts. writeTo hands the text to writeTextWithCrlf, which
 * converts line ends while writing a temporary file and then swaps it in. The free functions at
 * the end handle quoting, number text and file names.
 */
#include "audio_doctor/engine/CsvWriter.h"

#include "platform/StaleProcessFolders.h"

#include <array>
#include <charconv>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kRealDecimals = 6;
constexpr size_t kRealTextCapacity = 400;   // the longest double in fixed notation has 309 integer digits
constexpr size_t kInitialTextCapacity = 4096;

void appendReal (std::string& text, double value)
{
    // A sign, 309 digits, the point and six decimals need 317 characters, so the conversion always
    // fits. std::to_chars ignores the locale, which keeps the decimal separator a point.
    std::array<char, kRealTextCapacity> digits {};
    const auto result = std::to_chars (digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, kRealDecimals);
    text.append (digits.data(), result.ptr);
}

// Writes the text with every LF that does not follow a CR as CR LF (a lone CR stays).
bool writeWithCrlf (juce::OutputStream& out, const std::string& text)
{
    const char* const end = text.data() + text.size();
    const char* start = text.data();

    for (const char* p = start; p != end; ++p)
    {
        // The first test on p keeps p[-1] from reading before the text.
        if (*p != '\n' || (p != text.data() && p[-1] == '\r'))
            continue;

        if (! out.write (start, static_cast<size_t> (p - start)) || ! out.write ("\r\n", 2))
            return false;

        start = p + 1;
    }

    // Text ending in a converted LF leaves nothing over, and the empty write is skipped.
    return start == end || out.write (start, static_cast<size_t> (end - start));
}
} // namespace

CsvWriter::CsvWriter (const juce::String& headerLine)
{
    text.reserve (kInitialTextCapacity);
    appendUtf8 (headerLine);
    text.push_back ('\n');
}

void CsvWriter::startCell()
{
    // The flag, not the text, decides on the comma, so an empty first cell still holds its column:
    // "" then "x" gives ",x".
    if (rowHasCells)
        text.push_back (',');

    rowHasCells = true;
}

void CsvWriter::appendUtf8 (const juce::String& value)
{
    text.append (value.toRawUTF8(), value.getNumBytesAsUTF8());
}

// A comma or line break in the value would split the row; text that may hold one belongs in
// addCell or addQuoted.
void CsvWriter::addText (const juce::String& value)
{
    startCell();
    appendUtf8 (value);
}

void CsvWriter::addCell (const juce::String& value)
{
    addText (csvCell (value));
}

void CsvWriter::addQuoted (const juce::String& value)
{
    startCell();
    text.push_back ('"');
    appendUtf8 (value.replace ("\"", "\"\""));
    text.push_back ('"');
}

void CsvWriter::addReal (double value)
{
    startCell();
    appendReal (text, value);
}

void CsvWriter::addInteger (std::int64_t value)
{
    startCell();
    text += std::to_string (value);
}

void CsvWriter::addBoolean (bool value)
{
    startCell();
    text.push_back (value ? '1' : '0');
}

void CsvWriter::endRow()
{
    text.push_back ('\n');
    rowHasCells = false;
}

bool CsvWriter::writeTo (const juce::File& file, juce::Array<juce::var>& writtenFiles, juce::String& error) const
{
    if (! writeTextWithCrlf (file, text))
    {
        error = kCsvWriteError + file.getFullPathName();
        return false;
    }

    writtenFiles.add (file.getFullPathName());
    return true;
}

bool writeTextWithCrlf (const juce::File& file, const std::string& utf8Text)
{
    // Moving the file over an empty folder would remove the folder.
    if (file.isDirectory())
        return false;

    // Its destructor deletes the temporary file, so every early or failed exit leaves none of it
    // in use.
    juce::TemporaryFile temporary (file, platform::makeTemporarySibling (file));
    bool complete = false;

    {
        // The inner block closes the stream before the file is moved, since Windows can refuse to
        // replace one that is still open.
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk())
        {
            const bool written = writeWithCrlf (out, utf8Text);
            // Flushing comes before the size check, because buffered bytes would not yet count in
            // the file's size.
            out.flush();

            // A write that a full disk cuts short sets no error on the stream: the file must
            // hold every byte written to it.
            complete = written && out.getStatus().wasOk() && temporary.getFile().getSize() == out.getPosition();
        }
    }

    return complete && temporary.overwriteTargetFileWithTemporary();
}

juce::String csvCell (juce::String value)
{
    // For example a,b becomes "a,b" in quotes, and a lone double quote becomes four.
    if (! value.containsAnyOf (",\"\r\n"))
        return value;

    return "\"" + value.replace ("\"", "\"\"") + "\"";
}

juce::String formatCsvReal (double value)
{
    std::string text;
    appendReal (text, value);
    return juce::String (text);
}

juce::String safeFileNamePart (const juce::String& text)
{
    // Separators are replaced before the dots are counted: "../a" becomes ".._a", has two leading
    // dots, and ends as "___a".
    auto safe = text.replaceCharacter ('/', '_').replaceCharacter ('\\', '_');
    const int leadingDots = safe.length() - safe.trimCharactersAtStart (".").length();

    return juce::String::repeatedString ("_", leadingDots) + safe.substring (leadingDots);
}

juce::File csvFileFor (const juce::File& folder, const juce::String& prefix, const juce::String& namePart)
{
    return folder.getChildFile (safeFileNamePart (prefix + "_" + namePart) + ".csv");
}
} // namespace orbantis::audio_doctor
