/*
 * Helpers for tests that open and save workbench projects. One flattens a workbench's state into a
 * text, so a test can take it before and after an action and compare the two strings. Another
 * writes a repeatable noise file to serve as a source on disk, and the last looks up the one LSP
 * plug-in in its installed bundle. They report their own problems as non-fatal gtest failures and
 * still return, so a caller goes on with whatever it got.
 */
#pragma once

#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/plugins/Catalog.h"
#include "support/AlertBoxes.h"

namespace orbantis::test
{
// Everything an open or a save may change, one line per member, so that two states compare
// as text and a difference shows where it is.
inline juce::String describeWorkbench (const Content& content)
{
    juce::StringArray lines;
    lines.add ("status " + content.statusLabel.getText());

    for (int slot = 0; slot < Content::kSourceSlotCount; ++slot)
    {
        // An empty slot holds a null pointer and is written as "-".
        const auto* asset = content.sourceAssets[(size_t) slot].get();
        // The asset's address ends the line, so an asset replaced by an equal copy still shows as
        // a change, although name, path and length match.
        lines.add (Content::sourceSlotLabel (slot) + " "
                   + (asset == nullptr ? juce::String ("-")
                                       : asset->name + " " + asset->sourcePath + " "
                                             + juce::String (asset->buffer.getNumSamples()) + " @"
                                             + juce::String::toHexString ((juce::pointer_sized_int) asset)));
    }

    juce::String display, solo, routes;

    for (const auto slot : content.displaySlots)
        display << (int) slot << " ";

    for (const auto flag : content.previewSolo)
        solo << (int) flag;

    for (const auto& row : content.renderRoutes)
        routes << (int) row[0] << (int) row[1] << (int) row[2] << " ";

    lines.add ("display " + display + "solo " + solo + " routes " + routes + "mix " + juce::String ((int) content.mixedRouting));

    juce::String combos;

    // Selected ids are compared, not texts; a combo with nothing selected gives 0.
    for (const auto* combo : { &content.viewCombo, &content.themeCombo, &content.bandCombo, &content.stemCombos[0],
                               &content.stemCombos[1], &content.stemCombos[2], &content.bounceCombo,
                               &content.layerFitFigureCombo, &content.cameraCombo })
        combos << combo->getSelectedId() << " ";

    lines.add ("combos " + combos);
    lines.add ("camera " + juce::String ((int) content.terrainCamera) + " 2.5D " + juce::String ((int) content.terrainProjectionEnabled)
               + " flip " + juce::String ((int) content.terrainTimeReversed) + " time "
               + juce::String (content.spatialTimePositionSeconds) + " yaw " + juce::String (content.crystalYawRadians)
               + " pitch " + juce::String (content.crystalPitchRadians));

    for (int slot = 0; slot < Content::kPluginSlotCount; ++slot)
    {
        const auto& host = content.primaryHosts[(size_t) slot];
        // The gain, rendered flag, latency and tail are kept per slot beside the host, so they can
        // differ even while the plug-in's name stays the same.
        lines.add ("plugin " + Content::pluginSlotLetter (slot) + " " + host.getCurrentPluginName() + " gain "
                   + juce::String (content.outputGainDb[(size_t) slot]) + " rendered "
                   + juce::String ((int) content.wetRendered[(size_t) slot]) + " latency "
                   + juce::String (content.wetLatencySamples[(size_t) slot]) + " tail "
                   + juce::String (content.wetTailSeconds[(size_t) slot]));
    }

    lines.add ("project " + content.lastProjectPackage.getFullPathName() + " reviewed "
               + juce::String ((int) content.projectPluginsReviewed) + " import " + content.importFolder.getFullPathName());
    return lines.joinIntoString ("\n");
}

// Writes a short noise WAV (24-bit, 48 kHz, stereo); the file's full path.
inline juce::File writeNoiseWav (const juce::File& file, double seconds = 0.25, int seed = 5)
{
    juce::String error;
    // Rounding gives whole frames: the default 0.25 s makes 12000. The same seed is meant to give
    // the same noise, so a file can be made again for comparison.
    const auto buffer = makeNoise (2, (int) std::lround (seconds * 48000.0), 0.25f, seed, true);
    EXPECT_TRUE (audio_doctor::writeAudioFile (file, buffer, 48000.0, error)) << error;
    return file;
}

// LSP's stereo compressor as the catalogue describes it.
inline juce::PluginDescription lspCompressorDescription()
{
    for (const auto& description : kestrin::plugins::Catalog::readLv2Bundle (lspBundle()))
        if (description.fileOrIdentifier == kLspCompressorUri)
            return description;

    // The failure is recorded without ending the test, and the caller receives an empty
    // description.
    ADD_FAILURE() << "LSP's stereo compressor is not installed";
    return {};
}
} // namespace orbantis::test
