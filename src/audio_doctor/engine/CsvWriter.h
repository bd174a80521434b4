#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace orbantis::audio_doctor
{
// The program's one CSV writer. A file is composed in memory, one row at a time, with LF
// line ends and written in one step as UTF-8 without a byte-order mark, every LF that does
// not follow a CR becoming CR LF. Reals carry exactly six decimals ("48000.000000"),
// integers are plain and booleans are "1" / "0". The engine's curve, heat-map and
// layer-fit writers use it, and so does any other writer of CSV data.
//
// Writing goes through a hidden temporary file beside the target that replaces it only
// once every byte reached the disk, so a failed write leaves an earlier file as it was.
// Only a file that was written completely is appended to the caller's written-files list.
class CsvWriter
{
public:
    // Starts the text with the header line (given without its line end).
    explicit CsvWriter (const juce::String& headerLine);

    void addText (const juce::String& text);     // as given, unquoted
    void addCell (const juce::String& text);     // through csvCell
    void addQuoted (const juce::String& text);   // always quoted, inner quotes doubled
    void addReal (double value);
    void addInteger (std::int64_t value);
    void addBoolean (bool value);
    void endRow();

    const std::string& getText() const noexcept { return text; }

    // Writes the text to the file and appends the file's full path to writtenFiles.
    // Fails, appending nothing, with kCsvWriteError followed by the full path.
    bool writeTo (const juce::File& file, juce::Array<juce::var>& writtenFiles, juce::String& error) const;

private:
    void startCell();
    void appendUtf8 (const juce::String& value);

    std::string text;
    bool rowHasCells = false;
};

inline const char* const kCsvWriteError = "Could not write CSV file: ";

// The outcome of a writer that writes several files and keeps going after a failed one:
// whether all succeeded, and the first failure's text.
class CsvWriteStatus
{
public:
    void note (bool written, const juce::String& fileError)
    {
        if (! written && allWritten)
        {
            firstError = fileError;
            allWritten = false;
        }
    }

    // Returns whether every file was written; otherwise puts the first failure into error.
    bool reportTo (juce::String& error) const
    {
        if (! allWritten)
            error = firstError;

        return allWritten;
    }

private:
    bool allWritten = true;
    juce::String firstError;
};

// Writes UTF-8 text, without a byte-order mark, with every LF that does not follow a CR as
// CR LF, through a hidden temporary sibling that replaces the file only once every byte
// reached the disk. False when it could not, leaving an earlier file as it was; a folder of
// that name is never replaced. The writer of every CSV file and of the job's text outputs.
bool writeTextWithCrlf (const juce::File& file, const std::string& utf8Text);

// The text as one CSV cell: unchanged unless it holds a comma, a double quote, a CR or an
// LF; then enclosed in double quotes with every inner double quote doubled.
juce::String csvCell (juce::String value);

// A real number as the CSV files write it: fixed-point with six decimals, "." as the
// separator, no exponent and no grouping (the form of juce::String (value, 6)).
juce::String formatCsvReal (double value);

// A caller's text made safe as part of a file name: path separators become "_" and so does
// a leading run of dots, so the name can neither leave its folder nor hide itself.
juce::String safeFileNamePart (const juce::String& text);

// <folder>/<prefix>_<namePart>.csv, with the prefix made safe; ".csv" is appended to the
// whole name, so a dot inside the prefix stays.
juce::File csvFileFor (const juce::File& folder, const juce::String& prefix, const juce::String& namePart);
} // namespace orbantis::audio_doctor
