#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"

namespace orbantis::audio_doctor
{
// The generated sound events: a rising charge, an impact, a decaying tail, a band of
// noise, a pair of detuned harmonic series for fusion tests, and the charge-shot-tail
// event assembled from the first three. makeGeneratedSignalAsset dispatches to them by
// type id. Each normalises its settings, honours `channels` (one channel, or two with a right
// channel of its own), analyses its result and returns it finalised, named
// "<type> <preset>", with its stage markers. Never fails; runs on the caller's thread.

// A glide from startHz to endHz with harmonics, tremolo and noise, rising from silence.
Asset makeChargeRiserAsset (GeneratedSignalSpec spec);

// An impact 40 ms in: a pitch-dropping body, an inharmonic overtone, a noise crack and a
// 2 ms click. Marker "Shot" over its crack.
Asset makeShotImpactAsset (GeneratedSignalSpec spec);

// Five inharmonic partials gliding down and decaying, with decaying noise and one early
// reflection 42 ms later. Marker "Tail" over the whole signal.
Asset makeTailDecayAsset (GeneratedSignalSpec spec);

// 36 sines spread evenly in log frequency across a band, with random start phases.
Asset makeBandLimitedNoiseAsset (GeneratedSignalSpec spec);

// Two harmonic series, A on fundamentalAHz and B on fundamentalBHz detuned by
// detuneCents, mixed by overlapAmount. Uses no random draws.
Asset makeHarmonicFusionTestAsset (GeneratedSignalSpec spec);

// The three-stage event: a charge riser, a shot impact and a tail decay, each generated
// from the event's settings with its own length, level and seed, mixed at their stage times.
// Lasts at least tailStartSec + 0.35 s; markers "Charge", "Shot" and "Tail".
Asset makeChargeShotTailEventAsset (GeneratedSignalSpec spec);
} // namespace orbantis::audio_doctor
