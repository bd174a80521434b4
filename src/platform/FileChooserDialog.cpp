/*
 * Asks for files or folders through zenity or kdialog run as a child process, or through the
 * framework's own chooser when neither can be used. open builds the command line first; an empty
 * command, or a program that fails to start, leads to the framework's chooser. The desktop form
 * polls its process on a timer and reads the chosen paths from its output after it ends, while the
 * framework form gets a callback. Both report through the same callback, with an empty list for a
 * cancelled dialog. The helpers at the top turn the options into the start path and wildcards.
 */
#include "platform/FileChooserDialog.h"

#include "platform/TransientWindow.h"

namespace orbantis::platform
{
namespace
{
// The program of that name on the PATH, else an empty File.
juce::File findProgram (const juce::String& name)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    // Empty entries in PATH are skipped, and the first folder that holds the file wins.
    for (const auto& folder : folders)
        if (folder.isNotEmpty())
            if (const auto candidate = juce::File (folder).getChildFile (name); candidate.existsAsFile())
                return candidate;

    return {};
}

bool isKdeSession()
{
    // Either variable is enough; the second is searched for KDE as a part, since it may list
    // several desktop names.
    return juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true")
           || juce::SystemStats::getEnvironmentVariable ("XDG_CURRENT_DESKTOP", {}).containsIgnoreCase ("KDE");
}

// An empty result means no filter. "*.wav; *.flac|*.wav" gives "*.wav" and "*.flac"; "*.wav;*"
// gives an empty list, as one catch-all pattern makes the others pointless. Duplicates are
// compared with case, so "*.wav" and "*.WAV" both stay.
juce::StringArray wildcardsOf (const juce::String& patterns)
{
    juce::StringArray wildcards;
    wildcards.addTokens (patterns, ";,|", "\"");
    wildcards.trim();
    wildcards.removeEmptyStrings();
    wildcards.removeDuplicates (false);

    if (wildcards.contains ("*") || wildcards.contains ("*.*"))
        wildcards.clear();

    return wildcards;
}

// The folder to start in and, for a file, the file itself (both existing or not).
juce::File startingFolder (const FileChooserDialog::Options& options)
{
    const auto& start = options.startingPoint;

    if (start.isDirectory())
        return start;

    // A file that does not exist yet still counts when its folder does, as with a suggested name
    // for saving.
    if (start != juce::File() && start.getParentDirectory().isDirectory())
        return start.getParentDirectory();

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The start as the desktop dialogs take it: a folder with a trailing separator opens inside
// it; a file name preselects (or, to save, suggests) that file.
juce::String startingPath (const FileChooserDialog::Options& options)
{
    const auto folder = startingFolder (options);
    const auto& start = options.startingPoint;

    // The parent differs from the folder when startingFolder fell back to the home folder; the
    // name is then dropped with its missing folder. With an existing /music, "/music/new.wav" is
    // returned whole, but in chooseFolder mode it becomes "/music/".
    if (options.mode != FileChooserDialog::Mode::chooseFolder && start != juce::File() && ! start.isDirectory()
        && start.getParentDirectory() == folder)
        return start.getFullPathName();

    return folder.getFullPathName() + "/";
}

//==============================================================================
// The desktop's own dialog as a program of its own; its standard output is the chosen path.
class DesktopDialog final : public FileChooserDialog,
                            private juce::Timer
{
public:
    // Takes the owner's window id now and keeps no pointer to the component, which may be gone by
    // the time the timer ticks. Nothing runs until start is called.
    DesktopDialog (const Options& options, Callback onChosenToCall)
        : onChosen (std::move (onChosenToCall)),
          title (options.title),
          ownerWindow (TransientWindow::getWindowId (options.owner))
    {
    }

    ~DesktopDialog() override
    {
        // The timer stops first, so no tick can report a result while the program is being ended.
        stopTimer();

        if (process.isRunning())
            process.kill();
    }

    bool start (const juce::StringArray& command)
    {
        // Only standard output is asked for, so that warnings a dialog program writes to standard
        // error do not mix with the paths. On false no timer runs and the callback stays unused.
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return false;

        startTimer (100);
        return true;
    }

private:
    void timerCallback() override
    {
        if (process.isRunning())
        {
            // Not every dialog program marks its window for the asking one: once the window
            // shows, it is marked here, activated once, and marked again should the program
            // take the mark off.
            if (ownerWindow != 0 && TransientWindow::keepProgramWindowInFrontOf (title, ownerWindow, ! attached))
                attached = true;

            return;
        }

        stopTimer();
        // Read only after the process has ended, so that waiting for output does not hold up the
        // message thread.
        const auto output = process.readAllProcessOutput();
        juce::Array<juce::File> chosen;

        // Any other exit code, such as that of a cancelled dialog, leaves the list empty, and the
        // callback is still called. The absolute path test below also drops blank lines.
        if (process.getExitCode() == 0)
        {
            // One path a line (zenity and kdialog are asked for that with several files).
            for (const auto& path : juce::StringArray::fromLines (output))
                if (juce::File::isAbsolutePath (path))
                    chosen.add (juce::File (path));
        }

        // The callback may delete this object.
        if (auto callback = std::move (onChosen))
            callback (chosen);
    }

    // Moved into a local before the call, so the function being run outlives this object if it
    // deletes it; no member may be touched after that call.
    Callback onChosen;
    juce::String title;
    unsigned long ownerWindow = 0;
    // Set once the window has been found and marked; later ticks keep the mark but no longer ask
    // for activation.
    bool attached = false;
    juce::ChildProcess process;
};

//==============================================================================
// The framework's own chooser.
class FrameworkDialog final : public FileChooserDialog
{
public:
    // A start that does not exist is passed on whole only for saving, where it carries the
    // suggested name; otherwise the chooser opens in startingFolder. The final false turns off the
    // native dialog.
    FrameworkDialog (const Options& options, Callback onChosenToCall)
        : onChosen (std::move (onChosenToCall)),
          chooser (options.title,
                   options.startingPoint != juce::File() && (options.startingPoint.exists() || options.mode == Mode::saveFile)
                       ? options.startingPoint
                       : startingFolder (options),
                   options.mode == Mode::chooseFolder ? juce::String() : wildcardsOf (options.patterns).joinIntoString (";"),
                   false)
    {
        using Browser = juce::FileBrowserComponent;
        int flags = 0;

        switch (options.mode)
        {
            case Mode::openFile:
                flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
                break;
            case Mode::openFiles:
                flags = Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems;
                break;
            case Mode::saveFile:
                flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;
                break;
            case Mode::chooseFolder:
                flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
                break;
        }

        // Packages are folders on disk, so the browser must also accept directories for them to be
        // selectable.
        if (options.packagesAreFolders && options.mode != Mode::chooseFolder)
            flags |= Browser::canSelectDirectories;

        chooser.launchAsync (flags, [this] (const juce::FileChooser& finished)
        {
            juce::Array<juce::File> chosen;

            // A cancelled chooser has no results, so the callback gets an empty list.
            for (const auto& file : finished.getResults())
                if (file != juce::File())
                    chosen.add (file);

            if (auto callback = std::move (onChosen))
                callback (chosen);
        });

        // The chooser is the modal window that was just opened.
        if (options.owner != nullptr)
            TransientWindow::keepNewestModalInFrontOf (*options.owner);
    }

private:
    Callback onChosen;
    // A member because the chooser must outlive the asynchronous launch, whose callback uses this
    // object.
    juce::FileChooser chooser;
};
} // namespace

juce::StringArray FileChooserDialog::getDesktopDialogCommand (const Options& options)
{
    if (! desktopDialogsEnabled)
        return {};

    const auto zenity = findProgram ("zenity");
    const auto kdialog = findProgram ("kdialog");
    // A single package is picked with the folder dialog, where file wildcards have no use, so they
    // are left empty below.
    const auto opensPackage = options.packagesAreFolders && options.mode == Mode::openFile;
    const auto wildcards = options.mode == Mode::chooseFolder || opensPackage ? juce::StringArray()
                                                                              : wildcardsOf (options.patterns);
    juce::StringArray command;

    const auto ownerWindow = TransientWindow::getWindowId (options.owner);

    // With both programs installed, kdialog is taken in a KDE session and zenity elsewhere; with
    // just one installed, that one is taken whatever the session.
    if (kdialog != juce::File() && (isKdeSession() || zenity == juce::File()))
    {
        command.add (kdialog.getFullPathName());
        command.add ("--title");
        command.add (options.title);

        // An id of 0 means there is no window to attach to, so the option is left out.
        if (ownerWindow != 0)
        {
            command.add ("--attach");
            command.add (juce::String (ownerWindow));
        }

        if (options.mode == Mode::openFiles)
        {
            command.add ("--getopenfilename");
            command.add ("--multiple");
            // Prints one path a line, the form DesktopDialog reads back.
            command.add ("--separate-output");
        }
        else
        {
            command.add (options.mode == Mode::saveFile                          ? "--getsavefilename"
                         : options.mode == Mode::chooseFolder || opensPackage ? "--getexistingdirectory"
                                                                               : "--getopenfilename");
        }

        // The start path and then the filter are positional arguments, so this order must stay.
        // The wildcards form a single argument, such as "*.wav *.flac".
        command.add (startingPath (options));

        if (! wildcards.isEmpty())
            command.add (wildcards.joinIntoString (" "));

        return command;
    }

    if (zenity == juce::File())
        return {};

    command.add (zenity.getFullPathName());
    command.add ("--file-selection");
    command.add ("--title=" + options.title);

    if (ownerWindow != 0)
    {
        command.add ("--attach=" + juce::String (ownerWindow));
        command.add ("--modal");
    }

    if (options.mode == Mode::saveFile)
    {
        command.add ("--save");
        command.add ("--confirm-overwrite");
    }
    else if (options.mode == Mode::openFiles)
    {
        command.add ("--multiple");
        // Replaces zenity's default "|" with a line break, so the output splits into lines as
        // kdialog's does and a name containing "|" stays whole.
        command.add ("--separator=\n");
    }
    else if (options.mode == Mode::chooseFolder || opensPackage)
    {
        command.add ("--directory");
    }

    command.add ("--filename=" + startingPath (options));

    if (! wildcards.isEmpty())
    {
        command.add ("--file-filter=" + wildcards.joinIntoString (" "));
        // A second filter lets the user switch to seeing all files.
        command.add ("--file-filter=*");
    }

    return command;
}

std::unique_ptr<FileChooserDialog> FileChooserDialog::open (const Options& options, Callback onChosen)
{
    if (const auto command = getDesktopDialogCommand (options); ! command.isEmpty())
    {
        // onChosen is copied, not moved, because the framework's chooser still needs it if the
        // program does not start.
        auto dialog = std::make_unique<DesktopDialog> (options, onChosen);

        if (dialog->start (command))
            return dialog;
    }

    return std::make_unique<FrameworkDialog> (options, std::move (onChosen));
}
} // namespace orbantis::platform
