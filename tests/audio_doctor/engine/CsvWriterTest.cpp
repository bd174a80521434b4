/*
 * Checks the CSV writer from single cells up to finished files. Rows are composed in memory cell
 * by cell, each closed by endRow, and writeTo then puts the header and rows on disk and adds the
 * path to the caller's list. The file tests compare exact contents and also inspect the folder,
 * since a write must leave no temporary file whether it succeeds or fails.
 */
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/CsvTestFiles.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
// Decodes the raw bytes without touching line ends or dropping a byte-order mark, so either kind
// of deviation shows up in a comparison.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()));
}

TEST (CsvCell, QuotesOnlyTextThatNeedsIt)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "Stem 1", "Stem 1" },
        { "", "" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "line\nbreak", "\"line\nbreak\"" },
        { "carriage\rreturn", "\"carriage\rreturn\"" },
        { "semi;colon 'single'", "semi;colon 'single'" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (csvCell (c.in), juce::String (c.out)) << c.in;
}

TEST (CsvReal, MatchesTheFrameworksSixDecimalForm)
{
    // Picks values where two formatters could part ways: ties at the seventh decimal, tiny numbers
    // that round to zero, very large ones, a widened float and infinity.
    const double values[] = { 0.0, 0.5, -0.5, 48000.0, -120.0, 1.0e-7, -1.0e-7, 0.0000005, 0.0000015, 2.675,
                              123456789.123456789, 1.0e20, -3.0e-300, static_cast<double> (0.1f),
                              std::numeric_limits<double>::infinity() };

    for (const double value : values)
        EXPECT_EQ (formatCsvReal (value), juce::String (value, 6)) << value;

    // Fixed strings anchor the form itself; the loop alone would still pass if both sides changed
    // together.
    EXPECT_EQ (formatCsvReal (48000.0), "48000.000000");
    EXPECT_EQ (formatCsvReal (0.5), "0.500000");
}

TEST (CsvWriter, ComposesRowsAndWritesCrlfWithoutBom)
{
    test::TemporaryFolder folder;
    CsvWriter csv ("name,value,flag,count");
    csv.addCell ("plain");
    csv.addReal (0.25f);
    csv.addBoolean (true);
    csv.addInteger (-7);
    csv.endRow();
    csv.addCell ("two\nlines, quoted");
    csv.addReal (-1.0);
    csv.addBoolean (false);
    csv.addInteger (0);
    csv.endRow();
    // addQuoted quotes whatever it is given, while addText adds no quotes at all, so a comma or
    // line break in its text would split the cell.
    csv.addQuoted ("always \"quoted\"");
    csv.addText ("kept\r\nas is");
    csv.addText ("lone\rcr");
    csv.endRow();

    juce::Array<juce::var> written;
    juce::String error;
    const auto file = folder.getChildFile ("out.csv");
    ASSERT_TRUE (csv.writeTo (file, written, error)) << error;

    // A bare LF becomes CR LF even inside a quoted cell, an existing CR LF is not doubled, and a
    // lone CR stays. Booleans are written as 1 and 0.
    EXPECT_EQ (bytesOf (file), "name,value,flag,count\r\n"
                               "plain,0.250000,1,-7\r\n"
                               "\"two\r\nlines, quoted\",-1.000000,0,0\r\n"
                               "\"always \"\"quoted\"\"\",kept\r\nas is,lone\rcr\r\n");
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0].toString(), file.getFullPathName());
}

TEST (CsvWriter, ReplacesAnExistingFileAndLeavesNoTemporaryBehind)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("x.csv");
    // The old text is longer than the new, so overwriting without truncation would leave a tail
    // behind "h".
    ASSERT_TRUE (file.replaceWithText ("old contents that are longer than the new ones\n"));

    CsvWriter csv ("h");
    juce::Array<juce::var> written;
    juce::String error;
    ASSERT_TRUE (csv.writeTo (file, written, error));

    EXPECT_EQ (bytesOf (file), "h\r\n");
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counts hidden entries too, which would expose a temporary file the line above skips.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CsvWriter, FailedWriteIsReportedAndNotListed)
{
    test::TemporaryFolder folder;
    CsvWriter csv ("h");
    csv.addInteger (1);
    csv.endRow();

    // A missing folder, a target that is a folder holding a file, and an empty folder (which
    // a plain move would have removed).
    const auto missing = folder.getChildFile ("missing/x.csv");
    const auto occupied = folder.getChildFile ("occupied.csv");
    const auto emptyFolder = folder.getChildFile ("empty.csv");
    ASSERT_TRUE (occupied.getChildFile ("keep.txt").create().wasOk());
    ASSERT_TRUE (emptyFolder.createDirectory().wasOk());

    for (const auto& target : { missing, occupied, emptyFolder })
    {
        // Starts with one entry to show that a failure neither adds to the list nor clears it.
        juce::Array<juce::var> written { "earlier.csv" };
        juce::String error;
        EXPECT_FALSE (csv.writeTo (target, written, error));
        EXPECT_EQ (error, kCsvWriteError + target.getFullPathName());
        EXPECT_EQ (written.size(), 1) << "a failed file must not be listed";
    }

    EXPECT_FALSE (missing.exists());
    EXPECT_TRUE (occupied.getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (emptyFolder.isDirectory());
    // The two entries are occupied.csv and empty.csv; the search is not recursive, so keep.txt is
    // not counted. A third would be a leftover or a newly created "missing" folder.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "temporary left behind";
}

TEST (CsvFileNames, PrefixStaysInsideItsFolderAndKeepsItsName)
{
    test::TemporaryFolder folder;
    const auto& root = folder.getFolder();

    // Both slashes and each leading dot become underscores, while inner dots stay. So
    // "../../etc/passwd" turns into "__" + "_" + ".." + "_etc_passwd", and "mix.v2" does not lose
    // ".v2" as if it were an extension. "/abs" matters because getChildFile treats an absolute
    // path as a replacement for the folder.
    const struct
    {
        const char* prefix;
        const char* fileName;
    } cases[] = {
        { "wetA", "wetA_spectrum_hz_db.csv" },
        { "wetB_vs_render_reference", "wetB_vs_render_reference_spectrum_hz_db.csv" },
        { "mix.v2", "mix.v2_spectrum_hz_db.csv" },
        { "take.final", "take.final_spectrum_hz_db.csv" },
        { "../../etc/passwd", "___.._etc_passwd_spectrum_hz_db.csv" },
        { "..", "___spectrum_hz_db.csv" },
        { "a/b\\c", "a_b_c_spectrum_hz_db.csv" },
        { "/abs", "_abs_spectrum_hz_db.csv" },
        { ".hidden", "_hidden_spectrum_hz_db.csv" },
    };

    for (const auto& c : cases)
    {
        const auto file = csvFileFor (root, c.prefix, "spectrum_hz_db");
        EXPECT_EQ (file.getParentDirectory(), root) << c.prefix;
        EXPECT_EQ (file.getFileName(), juce::String (c.fileName)) << c.prefix;
    }
}
} // namespace
} // namespace orbantis::audio_doctor
