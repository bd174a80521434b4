#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
// The one way the program asks the user for a file or a folder.
//
// Linux form: the desktop's own file dialog where one is installed (zenity, or kdialog in a
// KDE session or without zenity), started as a program of its own with the start folder or
// file given by its full path and attached to the asking window; otherwise the framework's own chooser, drawn in the program's
// colours with readable rows, the current folder shown above them, and a path typed into its
// name box taking precedence over a highlighted row. The result comes back on the message
// thread, asynchronously.
class FileChooserDialog
{
public:
    enum class Mode
    {
        openFile,     // an existing file
        openFiles,    // one or more existing files
        saveFile,     // a file to write (the user confirms an existing one)
        chooseFolder  // an existing folder
    };

    struct Options
    {
        Mode mode = Mode::openFile;
        juce::String title;
        // The folder to start in, or a file (to save: the suggested name) in it; the home
        // folder when it names nothing existing.
        juce::File startingPoint;
        // Wildcards such as "*.wav;*.flac" (";", "," or "|" between them); empty or "*" for
        // every file. Not used for folders.
        juce::String patterns;
        // Packages (folders named like files, such as plug-in bundles) are chosen like files:
        // to open one, the desktop dialog chooses a folder.
        bool packagesAreFolders = false;
        // The component that asks (looked at only as the dialog opens): the dialog stays in
        // front of its window, also where that window stays on top of all others, and takes the
        // focus. None: the dialog stands on its own.
        const juce::Component* owner = nullptr;
    };

    // Shows the dialog; onChosen is called once with the chosen files or folder, or with an
    // empty list when the user cancels. Deleting the object closes the dialog without a call.
    using Callback = std::function<void (const juce::Array<juce::File>& chosen)>;
    static std::unique_ptr<FileChooserDialog> open (const Options& options, Callback onChosen);

    virtual ~FileChooserDialog() = default;

    // The desktop dialog program's command line for the options, empty when none is installed
    // (or desktop dialogs are switched off).
    static juce::StringArray getDesktopDialogCommand (const Options& options);

    // Off: the framework's chooser always (the tests drive it). On by default.
    static inline bool desktopDialogsEnabled = true;

protected:
    FileChooserDialog() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (FileChooserDialog)
};
} // namespace orbantis::platform
