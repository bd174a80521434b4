#pragma once

#include "audio_doctor/engine/Asset.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::audio_doctor
{
// The per-source CSV files of an analysed Asset, written by the batch job outputs and the
// workbench's data export into a data folder they create first. Every file is named
// "<prefix>_<name>.csv" and written through CsvWriter; nothing to write (an empty curve,
// an invalid image or heat map) means no file. Each writer appends the full path of every
// file it wrote completely to writtenFiles, in the order written, and keeps going after a
// failed file; it returns false when any file failed, with the first failure in error.

// One two-column curve file: the header, then "x,y" per point. No file for an empty curve.
bool writeCurveCsv (const juce::File& folder,
                    const juce::String& prefix,
                    const juce::String& namePart,
                    const juce::String& headerLine,
                    const std::vector<PlotPoint>& curve,
                    juce::Array<juce::var>& writtenFiles,
                    juce::String& error);

// The source's file set, in this order: spectrum_hz_db, spectrum_peaks,
// envelope_seconds_dbfs, group_delay_hz_ms, energy_decay_seconds_db,
// dynamics_rms_seconds_dbfs, spectrogram_summary, spatial_heatmap_summary,
// spatial_heatmap_cells and stage_markers (with each marker's peak, RMS, crest and
// low / mid / high band levels). Nothing for a null asset.
bool writeAssetCurves (const juce::File& folder,
                       const juce::String& prefix,
                       const Asset* asset,
                       juce::Array<juce::var>& writtenFiles,
                       juce::String& error);

// The heat map's summary row (19 columns) and, when it has cells, one row per cell (13
// columns). Nothing when its metrics are not valid.
bool writeSpatialHeatmapCsv (const juce::File& folder,
                             const juce::String& prefix,
                             const Asset& asset,
                             juce::Array<juce::var>& writtenFiles,
                             juce::String& error);

// apparent_attenuation_seconds_delta_db: the target's RMS curve minus the reference's.
// Nothing when either asset is null or the curve is empty.
bool writeApparentAttenuationCsv (const juce::File& folder,
                                  const juce::String& prefix,
                                  const Asset* reference,
                                  const Asset* target,
                                  juce::Array<juce::var>& writtenFiles,
                                  juce::String& error);
} // namespace orbantis::audio_doctor
