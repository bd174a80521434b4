#pragma once

#include "audio_doctor/engine/AssetRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
// The spectral building blocks of the analysis engine: the mono fold, the long-term
// averaged spectrum and the spectrogram images. Each call makes its own FFT, so calls may
// run on several threads at once; each thread keeps the spectrogram's working memory (up
// to 4 MB) for its next call. Used by the analysis pipeline, the
// heat-map and transfer analyses, and the curve writers.

// Colour scheme of a spectrogram image; any other value draws as blue.
enum class SpectrogramPalette
{
    blue = 0,
    yellow = 1,
    pink = 2
};

constexpr int kSpectrumPointCount = 2200;
constexpr int kSpectrogramFftOrder = 10;
constexpr int kSpectrogramFftSize = 1 << kSpectrogramFftOrder;
constexpr int kSpectrogramHopSize = 256;
constexpr int kSpectrogramRows = kSpectrogramFftSize / 2;
constexpr int kSpectrogramMaxColumns = 2048;

// A one-channel buffer of the input's length holding the mean of its channels; silent
// when the input has no channels.
juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& buffer);

// The averaged magnitude spectrum of the buffer's mono mix: 2200 points from 20 Hz to
// 20 kHz on a log axis, y = 20 log10 (mean magnitude / FFT size) + 54 dB, over the Hann
// frames (hop n / 2) that lie wholly inside the input, at most 512 of them spread over it.
// Empty when the rate is not above 0 or the input is shorter than the FFT (orders of 12 and
// more are lowered, at most three times and never below 11, to fit a short input). The
// stage-marker table reads a span cut from an asset this way.
std::vector<PlotPoint> computeAverageSpectrum (const juce::AudioBuffer<float>& buffer,
                                               double sampleRate,
                                               int fftOrder);

// The averaged spectrum that an asset keeps, on the same scale, made so that a wet compares
// with its dry: the frames on the hop grid run through the end of the input, reading zeros
// past it, so that a dry and its wet see the same edges (the abrupt end of a tone, say).
// referenceLength > 0 marks the buffer as a wet rendered from a dry of that many samples:
// the frames then are the dry's (its order and grid, the last ones reading what follows the
// dry's end), the tail past them adds its frames, and the sum is divided by what the dry's
// frames count, so that a linear plug-in's wet - dry difference is its transfer magnitude
// whatever the tail (see the definition for the rule). A wet's frames start frameOffset
// samples later than its dry's (its bulk delay), so that each holds what the dry's holds.
std::vector<PlotPoint> computeComparableSpectrum (const juce::AudioBuffer<float>& buffer,
                                                  double sampleRate,
                                                  int fftOrder,
                                                  std::int64_t referenceLength = 0,
                                                  std::int64_t frameOffset = 0);

// The spectrogram of the buffer's mono mix: one column per analysed 1024-point frame
// (hop 256, at most 2048 columns spread over the whole input), 512 rows with bin 0 at the
// bottom, spanning 80 dB below the loudest bin. A null image when the rate is not above
// 0 or the input is shorter than 1024 samples.
juce::Image computeSpectrogramImage (const juce::AudioBuffer<float>& buffer,
                                     double sampleRate,
                                     SpectrogramPalette palette);

// The colour of a spectrogram pixel in the palette at a level from 0 (80 dB below the loudest
// bin, or quieter) to 1 (the loudest bin): what a colour key beside the image shows.
juce::Colour getSpectrogramColour (SpectrogramPalette palette, float level);

// The same spectrogram drawn in the blue, yellow and pink palettes, in that order, from
// one set of transforms. Images of an earlier analysis passed in `previous` are written
// over in place where nothing else holds them any more and their size agrees.
std::array<juce::Image, 3> computeSpectrogramImages (const juce::AudioBuffer<float>& buffer,
                                                     double sampleRate,
                                                     std::array<juce::Image, 3> previous = {});

// An ARGB software image of the given size whose every pixel the caller is about to write:
// `previous` itself when it is such an image that nothing else holds (its memory is then
// reused), else a new one.
juce::Image reusableImage (juce::Image previous, int width, int height);
} // namespace orbantis::audio_doctor
