#pragma once

#include "support/FifoRelease.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::test
{
// An LV2 bundle "<name>.lv2" in the folder whose manifest declares the plug-in
// <urn:orbantis:test:name> with its data in plugin.ttl: an amplifier with the given ports
// (Turtle), or pluginText when it is given. Its binary is a text file: the metadata is all
// there is.
inline juce::File makeLv2Bundle (const juce::File& folder, const juce::String& name, const juce::String& port,
                                 const juce::String& pluginText = {})
{
    const auto bundle = folder.getChildFile (name + ".lv2");
    bundle.createDirectory();
    bundle.getChildFile ("manifest.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "<urn:orbantis:test:" + name + "> a lv2:Plugin ; lv2:binary <" + name + ".so> ; rdfs:seeAlso <plugin.ttl> .\n");
    bundle.getChildFile (name + ".so").replaceWithText ("not a library");
    bundle.getChildFile ("plugin.ttl").replaceWithText (
        pluginText.isNotEmpty() ? pluginText
                                : "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "<urn:orbantis:test:" + name + "> a lv2:Plugin, lv2:AmplifierPlugin ; doap:name \"" + name
                                      + "\" ;\n lv2:port " + port + " .\n");
    return bundle;
}

// One audio input port with this index (Turtle).
inline juce::String lv2AudioInputPort (const char* index)
{
    return juce::String ("[ a lv2:InputPort, lv2:AudioPort ; lv2:index ") + index + " ; lv2:symbol \"in\" ; lv2:name \"In\" ]";
}

// An LV2 bundle whose metadata once crashed or froze the whole application when it was read
// in the application's own process.
struct MalformedLv2Bundle
{
    juce::String what;
    juce::File bundle;
    juce::File fifo; // the FIFO inside it, if any (released by a test that must not hang)
    bool special = false; // holds a file that is not a regular file: refused before it is read
};

// One bundle of each kind in the folder: a manifest that nests 100 000 blank nodes (deeper
// than the parser's stack), a manifest and a data file that are FIFOs (a reader waits for a
// writer for good), a data file that is a link to /dev/zero (a reader never reaches its end),
// and port indices -5 and 2147483648 (lilv makes room for that many ports).
inline std::vector<MalformedLv2Bundle> makeMalformedLv2Bundles (const juce::File& folder)
{
    const auto twoPorts = lv2AudioInputPort ("0")
                        + ", [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ]";
    std::vector<MalformedLv2Bundle> bundles;

    const auto deep = makeLv2Bundle (folder, "deep", twoPorts);
    deep.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:orbantis:test:deep> a lv2:Plugin ; lv2:port "
                          + juce::String::repeatedString ("[ lv2:port ", 100000) + juce::String::repeatedString ("] ", 100000)
                          + " .\n");
    bundles.push_back ({ "manifest nesting 100000 blank nodes", deep, {}, false });

    for (const juce::String file : { "manifest.ttl", "plugin.ttl" })
    {
        const auto bundle = makeLv2Bundle (folder, "fifo-" + file.upToFirstOccurrenceOf (".", false, false), twoPorts);
        const auto fifo = bundle.getChildFile (file);
        fifo.deleteFile();
        makeFifo (fifo);
        bundles.push_back ({ file + " a FIFO", bundle, fifo, true });
    }

    const auto zero = makeLv2Bundle (folder, "zero", twoPorts);
    zero.getChildFile ("plugin.ttl").deleteFile();
    juce::File ("/dev/zero").createSymbolicLink (zero.getChildFile ("plugin.ttl"), true);
    bundles.push_back ({ "plugin.ttl a link to /dev/zero", zero, {}, true });

    bundles.push_back ({ "port index -5", makeLv2Bundle (folder, "negative", lv2AudioInputPort ("-5")), {}, false });
    bundles.push_back ({ "port index 2147483648", makeLv2Bundle (folder, "huge", lv2AudioInputPort ("2147483648")), {}, false });
    return bundles;
}
} // namespace orbantis::test
