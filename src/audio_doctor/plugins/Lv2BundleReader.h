#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace kestrin::plugins
{
// Reads the plug-ins that one LV2 bundle declares, from its Turtle metadata, through the
// lilv library that the framework compiles in. Unlike the framework's LV2 format, which
// loads whole folders and cannot say which bundle a plug-in comes from, it loads the one
// bundle into a world of its own and keeps only the plug-ins of that bundle.
//
// The descriptions are built as the framework's LV2 format builds them (name, author as
// manufacturer, "LV2", the plug-in class's label as category, the URI as file-or-identifier,
// the framework's hash of the URI as unique id, audio port counts, generator classes as
// instruments), so that a plug-in loaded from one of them passes the loader's identity
// check. The LV2 specifications that give the class labels are the framework's own copies.
//
// Used by the scanner child only: this process never parses a bundle's metadata itself.
class Lv2BundleReader
{
public:
    enum class Manifests
    {
        declaredOnly,       // reads Turtle files only: no plug-in code is loaded
        includingGenerated  // also runs the bundle's dynamic-manifest code (scanner child only)
    };

    // The unit of a control input port: its symbol ("dB", "ms", "Hz", or a plug-in's own symbol
    // such as "G" for a gain factor; empty when it declares none), and whether its values are
    // read on a logarithmic scale (the port property pprops:logarithmic), as the plug-in's own
    // knobs move over them.
    struct PortUnit
    {
        juce::String symbol;
        bool logarithmic = false;
    };

    // The units of a plug-in's control input ports, by the port's name; ports with neither a
    // unit symbol nor a logarithmic scale are left out.
    using PortUnits = std::map<juce::String, PortUnit>;

    // Every complete plug-in of the bundle (its data parses and names a type, a name and
    // ports), instruments included, ordered by URI; each with the
    // shared-container flag set when the bundle holds more than one plug-in. Empty when
    // the folder holds no readable LV2 bundle. units, when given, receives the port units of
    // each plug-in described, by its URI.
    static std::vector<juce::PluginDescription> describePlugins (const juce::File& bundle, Manifests manifests,
                                                                 std::map<juce::String, PortUnits>* units = nullptr);

    // Writes the LV2 core and extension bundles that the reader loads with every bundle, once
    // per process; they are removed when the process's static objects go. A long-lived object
    // whose thread reads bundles calls this before it is made itself, so that the files
    // outlive its thread. False when they could not be written (no temporary folder, or no
    // space in it): plug-in classes then cannot be told apart.
    static bool prepareCoreBundles();

    // The specifications' temporary folder is "<this prefix><pid>-<random>" in the temporary
    // folder, so that a later start can remove the folder of a process that was killed.
    static constexpr const char* kSpecificationFolderPrefix = "orbantis-lv2-specifications-";
};
} // namespace kestrin::plugins
