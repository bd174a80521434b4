#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace orbantis::test
{
// Two paths in the folder that a launch may name and that cannot open as a project, each with
// the reason the project open gives: a package where nothing is, and a text file it makes.
inline std::vector<std::pair<juce::File, juce::String>> makeUnopenableProjectPaths (const juce::File& folder)
{
    const auto gone = folder.getChildFile ("Gone.clz");
    const auto notes = folder.getChildFile ("notes.txt");
    notes.replaceWithText ("not a project");
    return { { gone, "Audio Doctor project manifest not found: " + gone.getChildFile ("project.json").getFullPathName() },
             { notes, "This is not an Audio Doctor project: " + notes.getFullPathName() } };
}
} // namespace orbantis::test
