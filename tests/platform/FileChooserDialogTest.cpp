// The one file chooser of the program: the desktop's dialog (a stand-in zenity on the PATH that
// notes its arguments and answers like zenity) with the start given by its full path, and the
// framework's chooser where none is installed: rows whose names read against the background,
// the current folder shown, and a typed path chosen over a highlighted row.
#include "platform/FileChooserDialog.h"
#include "support/ChooserDialog.h"
#include "support/DispatchMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orbantis
{
namespace
{
using Dialog = platform::FileChooserDialog;
using Mode = Dialog::Mode;

// Gives each test its own folders: bin, which leads the PATH, and a music folder with two files.
// The space in "my music" would show up a path that is split into words on its way.
// desktopDialogsEnabled is one switch shared by the whole process, so it is turned on for a test
// and off again after it.
class FileChooserDialogTest : public ::testing::Test
{
protected:
    FileChooserDialogTest()
    {
        bin.createDirectory();
        music.createDirectory();
        music.getChildFile ("alpha.wav").replaceWithText ("a");
        music.getChildFile ("beta.flac").replaceWithText ("b");
        Dialog::desktopDialogsEnabled = true;
    }

    ~FileChooserDialogTest() override { Dialog::desktopDialogsEnabled = false; }

    // A stand-in zenity: writes its arguments, one a line, to args.txt and answers with
    // <answer> and <exit code>.
    void installZenity (const juce::String& answer, int exitCode)
    {
        // The answer stands between single quotes in the script, so it must not contain one
        // itself. A line break in it is kept, which is how a test answers with several paths.
        const auto script = bin.getChildFile ("zenity");
        // The line ends are given as a plain \n because a carriage return after /bin/sh would
        // become part of the interpreter's name, and the script would not start.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                + temp.getChildFile ("args.txt").getFullPathName() + "'\nprintf '%s\\n' '" + answer
                                + "'\nexit " + juce::String (exitCode) + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    // An argument that holds a line break, such as the separator, comes back as more than one
    // entry, so a test looks for single arguments here and not for the whole list. Without
    // args.txt the list is empty.
    juce::StringArray zenityArguments() const
    {
        return juce::StringArray::fromLines (temp.getChildFile ("args.txt").loadFileAsString().trimEnd());
    }

    // Has to be the first member: members are built in the order they are declared, and the
    // folders and the PATH below are made from it. It is also destroyed last, after everything
    // that refers to it.
    test::TemporaryFolder temp;
    juce::File bin = temp.getChildFile ("bin"), music = temp.getChildFile ("my music");
    test::ScopedEnvironment path { "PATH", temp.getChildFile ("bin").getFullPathName() + ":/usr/bin:/bin" };
    // Set to one name, so that the result does not depend on the desktop the tests are run from.
    test::ScopedEnvironment desktop { "XDG_CURRENT_DESKTOP", juce::String ("openbox") };
};

TEST_F (FileChooserDialogTest, DesktopDialogGetsTheModeTheStartAsAFullPathAndTheFilter)
{
    // The script is not run in this test, as the command is only put together. It has to exist
    // because the command begins with its full path.
    installZenity ({}, 1);
    const auto zenity = bin.getChildFile ("zenity").getFullPathName();
    const auto folder = music.getFullPathName();

    struct Case
    {
        Dialog::Options options;
        juce::StringArray arguments;
    };

    // A start that is a folder ends in a slash, and one that is a file is passed as it is, even
    // new.clz, which does not exist yet. Patterns split by semicolons or commas become one filter
    // split by spaces, followed by a filter for all files. The *.lv2 row asks for a folder
    // although its mode is openFile, since an LV2 plug-in is a folder. In the last row the start's
    // folder is missing, so the home folder takes its place, and the pattern * adds no filter.
    const Case cases[] = {
        { { Mode::openFile, "Import DRY A", music, "*.wav;*.flac" },
          { "--file-selection", "--title=Import DRY A", "--filename=" + folder + "/", "--file-filter=*.wav *.flac",
            "--file-filter=*" } },
        { { Mode::openFiles, "Import", music.getChildFile ("alpha.wav"), "*.wav,*.WAV" },
          { "--file-selection", "--title=Import", "--multiple", "--separator=\n", "--filename=" + folder + "/alpha.wav",
            "--file-filter=*.wav *.WAV", "--file-filter=*" } },
        { { Mode::saveFile, "Save Project", music.getChildFile ("new.clz"), "*.clz", true },
          { "--file-selection", "--title=Save Project", "--save", "--confirm-overwrite", "--filename=" + folder + "/new.clz",
            "--file-filter=*.clz", "--file-filter=*" } },
        { { Mode::chooseFolder, "Choose Recording Location", music, {} },
          { "--file-selection", "--title=Choose Recording Location", "--directory", "--filename=" + folder + "/" } },
        { { Mode::openFile, "Choose Plugin", music, "*.lv2", true },
          { "--file-selection", "--title=Choose Plugin", "--directory", "--filename=" + folder + "/" } },
        { { Mode::openFile, "Anything", temp.getChildFile ("gone/nothing.wav"), "*" },
          { "--file-selection", "--title=Anything",
            "--filename=" + juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + "/" } },
    };

    for (const auto& c : cases)
    {
        auto expected = c.arguments;
        expected.insert (0, zenity);
        EXPECT_EQ (Dialog::getDesktopDialogCommand (c.options), expected) << c.options.title;
    }

    // With the switch off the command is empty even though zenity is still on the PATH.
    Dialog::desktopDialogsEnabled = false;
    EXPECT_TRUE (Dialog::getDesktopDialogCommand (cases[0].options).isEmpty());
}

// The desktop's dialog belongs to the window that asks: it is attached to it (and modal for it),
// which keeps it in front of that window however high it stays. A component that is not on the
// desktop has no window to give.
TEST_F (FileChooserDialogTest, TheDesktopDialogIsAttachedToTheAskingWindow)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    installZenity ({}, 1);
    // inside is a child with no desktop window of its own, so the id expected for it is that of
    // the window around it.
    juce::Component window, inside;
    window.setSize (200, 100);
    window.addChildComponent (inside);
    window.addToDesktop (0);
    // The window's id is compared as a decimal number. The handle comes as a pointer, hence the
    // cast through an integer of pointer size.
    const auto id = juce::String ((juce::uint64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());

    Dialog::Options options { Mode::chooseFolder, "Choose Recording Location", music, {} };
    options.owner = &inside;
    const auto attached = Dialog::getDesktopDialogCommand (options);
    EXPECT_TRUE (attached.contains ("--attach=" + id)) << attached.joinIntoString (" ");
    EXPECT_TRUE (attached.contains ("--modal"));

    // Has neither a parent nor a place on the desktop, so no window can be found by going up from
    // it.
    juce::Component loose;
    options.owner = &loose;
    EXPECT_FALSE (Dialog::getDesktopDialogCommand (options).joinIntoString (" ").contains ("--attach"));
}

TEST_F (FileChooserDialogTest, DesktopDialogAnswersWithItsPathsOrNothingWhenCancelled)
{
    // The callback is expected in every row: an answer that gives no usable path still calls it,
    // with an empty list.
    struct Case
    {
        juce::String answer;
        int exitCode;
        juce::Array<juce::File> expected;
    };

    const auto alpha = music.getChildFile ("alpha.wav"), beta = music.getChildFile ("beta.flac");
    const Case cases[] = {
        { alpha.getFullPathName(), 0, { alpha } },
        { alpha.getFullPathName() + "\n" + beta.getFullPathName(), 0, { alpha, beta } },
        { {}, 1, {} },        // cancelled
        { "relative.wav", 0, {} }, // nothing but full paths
    };

    for (const auto& c : cases)
    {
        installZenity (c.answer, c.exitCode);
        // Being optional, it tells a callback that has not come yet from one that came with an
        // empty list, which the wait below depends on.
        std::optional<juce::Array<juce::File>> chosen;
        // The answer arrives later through the message loop, so the returned object is kept until
        // the end of the round.
        auto dialog = Dialog::open ({ Mode::openFiles, "Import", music, "*.wav" },
                                    [&] (const juce::Array<juce::File>& files) { chosen = files; });

        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return chosen.has_value(); })) << c.answer;
        EXPECT_EQ (*chosen, c.expected) << c.answer;
        // The script writes its arguments before it answers, so the file is complete by now.
        EXPECT_TRUE (zenityArguments().contains ("--title=Import"));
    }
}

//==============================================================================
// The framework's chooser (no desktop dialog installed).

class FrameworkChooserTest : public FileChooserDialogTest
{
protected:
    // Runs after the base constructor, which turned the desktop's dialogs on. A skip here also
    // keeps the test's body from running.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

        // bin is empty in these tests, but a zenity in /usr/bin could still be found, so the
        // switch has to rule it out.
        Dialog::desktopDialogsEnabled = false;
    }

    // Opens the chooser on the music folder and waits until its list shows both files.
    void openOnMusic()
    {
        // The callback writes to a member, so the fixture must outlive the dialog.
        dialog = Dialog::open ({ Mode::openFile, "Import", music, "*.wav;*.flac" },
                               [this] (const juce::Array<juce::File>& files) { chosen = files; });

        box = test::waitForChooserDialog();
        ASSERT_NE (box, nullptr);
        browser = test::findInTree<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        list = test::findInTree<juce::FileListComponent> (*browser);
        ASSERT_NE (list, nullptr);
        // The folder's rows appear while messages are dispatched, so the count is waited for.
        // updateContent then brings the list in step with its model before a test selects rows.
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return list->getModel()->getNumRows() == 2; }));
        list->updateContent();
    }

    // Declared before dialog and therefore destroyed after it, so the callback has a valid place
    // to write to for as long as the dialog exists.
    std::optional<juce::Array<juce::File>> chosen;
    std::unique_ptr<Dialog> dialog;
    // These three point into the open chooser and are not owned here. They must not be used once
    // dialog is gone.
    juce::FileChooserDialogBox* box = nullptr;
    juce::FileBrowserComponent* browser = nullptr;
    juce::FileListComponent* list = nullptr;
};

// The relative luminance contrast of two colours (1 to 21).
float contrast (juce::Colour a, juce::Colour b)
{
    // Each channel is turned into linear light before it is weighted. The weights add up to 1, so
    // white has luminance 1 and black 0.
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}

TEST_F (FrameworkChooserTest, RowsShowReadableNamesAndTheCurrentFolder)
{
    // An ASSERT inside openOnMusic only returns from that method. This wrapper ends the test as
    // well, before a pointer that is still null is used.
    ASSERT_NO_FATAL_FAILURE (openOnMusic());
    juce::StringArray rows;
    // Selecting row by row reads the names in the order shown, so the comparison checks the
    // sorting too.
    for (int row = 0; row < 2; ++row)
    {
        list->selectRow (row);
        rows.add (list->getSelectedFile (0).getFileName());
    }
    EXPECT_EQ (rows, juce::StringArray ("alpha.wav", "beta.flac")) << rows.joinIntoString (", ");

    // The row's name colour against what lies behind the rows, the highlighted row's too.
    const auto background = box->getBackgroundColour();
    const auto text = list->findColour (juce::DirectoryContentsDisplayComponent::textColourId);
    const auto highlight = list->findColour (juce::DirectoryContentsDisplayComponent::highlightColourId)
                               .overlaidWith (juce::Colours::transparentBlack);
    const auto highlightedText = list->findColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId);
    EXPECT_GE (contrast (text, background), 4.5f) << text.toString() << " on " << background.toString();
    // The highlight may be partly transparent, so it is laid over the background first to get the
    // colour the text is seen against.
    EXPECT_GE (contrast (highlightedText, background.overlaidWith (highlight)), 4.5f);

    // The current folder shows above the rows.
    auto* folderBox = test::findInTree<juce::ComboBox> (*browser);
    ASSERT_NE (folderBox, nullptr);
    EXPECT_TRUE (folderBox->isShowing());
    EXPECT_EQ (folderBox->getText(), music.getFullPathName());
    EXPECT_GE (contrast (folderBox->findColour (juce::ComboBox::textColourId),
                         folderBox->findColour (juce::ComboBox::backgroundColourId)), 4.5f);

    // Destroying the dialog closes the chooser, so box, browser and list are not touched after
    // this line.
    dialog = nullptr;
    EXPECT_FALSE (chosen.has_value()) << "closed without a call";
}

TEST_F (FrameworkChooserTest, ATypedPathIsChosenOverTheHighlightedRow)
{
    // Lies outside the music folder, so neither of the listed rows could give this path. create()
    // also makes the folder it is in.
    const auto elsewhere = temp.getChildFile ("elsewhere/gamma.wav");
    elsewhere.create();

    ASSERT_NO_FATAL_FAILURE (openOnMusic());

    // The user highlights a row, then types a path into the name box and presses Return, then
    // Open.
    list->selectRow (1);
    ASSERT_EQ (list->getSelectedFile (0).getFileName(), "beta.flac");
    // The condition is never true, so this just dispatches messages until the time is up. What the
    // selection queued has its turn before the name box is edited.
    test::dispatchMessagesUntil ([] { return false; }, 100);
    auto* nameBox = test::findInTree<juce::TextEditor> (*browser);
    ASSERT_NE (nameBox, nullptr);
    nameBox->grabKeyboardFocus();
    nameBox->selectAll();
    nameBox->insertTextAtCaret (elsewhere.getFullPathName());
    // The key goes straight to the box, so the step works even if the window system did not grant
    // the focus.
    nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The list reads the typed path's folder.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        // All three are needed: loading can be over for the old folder before the new one is set,
        // and the new folder can be set before its row is there. gamma.wav is the only file in it,
        // hence one row.
        const auto& contents = list->directoryContentsList;
        return contents.getDirectory() == elsewhere.getParentDirectory() && ! contents.isStillLoading()
               && list->getModel()->getNumRows() == 1;
    }));

    // The button is known only by its text. Each child of the box is searched separately because a
    // search gives a single match, which may be another button.
    for (auto* child : box->getChildren())
        if (auto* button = test::findInTree<juce::TextButton> (*child); button != nullptr && button->getButtonText() == "Open")
            button->triggerClick();

    // triggerClick only posts the click, so the choice is made while messages are dispatched here.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return chosen.has_value(); }));
    // The whole list is compared, so beta.flac, highlighted earlier, must not be in it beside the
    // typed path.
    EXPECT_EQ (*chosen, juce::Array<juce::File> { elsewhere });
}
} // namespace
} // namespace orbantis
