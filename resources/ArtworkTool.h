#pragma once

// What the artwork programs share: each draws its pictures and writes them, by name, into the
// folder given as its one argument.
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace orbantis::artwork
{
using Pictures = std::vector<std::pair<juce::String, juce::Image>>;

// Writes one picture over any file of that name: JPEG at quality 0.82 for a ".jpg" name, else PNG.
inline bool writePicture (const juce::File& file, const juce::Image& image)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    if (file.hasFileExtension ("jpg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.82f);
        return jpeg.writeImageToStream (image, stream);
    }

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

// An artwork program's main: draws the pictures once the framework is set up (fonts and images
// need it) and writes them into the folder named on the command line. Returns the exit code.
inline int drawInto (int argc, char** argv, const std::function<Pictures()>& draw)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (const auto& [name, image] : draw())
    {
        if (! writePicture (folder.getChildFile (name), image))
        {
            std::fprintf (stderr, "could not write %s into %s\n", name.toRawUTF8(), folder.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
} // namespace orbantis::artwork
