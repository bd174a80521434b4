#pragma once

#include "support/DispatchMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::test
{
// The first component of a type in a component's tree (the root included).
template <typename Type>
Type* findInTree (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;

    for (auto* child : root.getChildren())
        if (auto* found = findInTree<Type> (*child))
            return found;

    return nullptr;
}

// The framework's own file chooser once it shows (messages are dispatched meanwhile); null
// when none came in time.
inline juce::FileChooserDialogBox* waitForChooserDialog()
{
    juce::FileChooserDialogBox* dialog = nullptr;

    dispatchMessagesUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                dialog = box;

        return dialog != nullptr;
    });

    return dialog;
}

// Types the file's name into the chooser, in the file's folder, and presses "Open". False when
// the chooser has no browser or no such button.
inline bool chooseInDialog (juce::FileChooserDialogBox& dialog, const juce::File& file)
{
    auto* browser = findInTree<juce::FileBrowserComponent> (dialog);

    if (browser == nullptr)
        return false;

    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());

    for (auto* child : dialog.getChildren())
    {
        if (auto* button = findInTree<juce::TextButton> (*child); button != nullptr && button->getButtonText() == "Open")
        {
            button->triggerClick();
            return true;
        }
    }

    return false;
}
} // namespace orbantis::test
