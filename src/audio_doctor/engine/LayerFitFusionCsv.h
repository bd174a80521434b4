#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"

#include <juce_core/juce_core.h>

#include <array>

namespace orbantis::audio_doctor
{
// The layer-fit / masking-fusion data files, written by the batch job outputs and the
// workbench's data export. Runs the analysis once and writes, into a folder the caller
// created, <base>_summary.csv (one row), <base>_cells.csv (one row per cell) and, for
// figure types containing "crystal", <base>_critical_band_crystal.csv, plus for those also
// containing "dodecahedron" <base>_dodecahedron_crystal_faces.csv (band pairs 2i, 2i+1).
// The base is the prefix when it already ends in "_layer_fit_fusion" or is
// "layer_fit_fusion" (either in any case), else the prefix + "_layer_fit_fusion".
//
// An analysis that is not valid writes nothing and succeeds. Each completely written
// file's full path is appended to writtenFiles in that order; a failed file is not listed,
// the others are still written, and the call returns false with the first failure in error.
bool writeLayerFitFusionCsv (const juce::File& folder,
                             const juce::String& prefix,
                             const std::array<const Asset*, 3>& stems,
                             const Asset* bounce,
                             const MaskingFusionSettings& settings,
                             juce::Array<juce::var>& writtenFiles,
                             juce::String& error);
} // namespace orbantis::audio_doctor
