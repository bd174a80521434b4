// SystemAudioTap: this process's own playback, taken out of the sink's monitor.
#include "platform/SystemAudioTapSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orbantis::platform
{
namespace
{
// How much worse than our frames at one lag (their energy there, per channel, and their product
// with the monitor's frames) our frames at another lag (their energy, and their product with ours
// at the first) would fit the monitor, if the first were where they landed: what of ours at the
// first lag, at the gain that fits it, ours at the other cannot take over (at a gain not below 0).
double misfitApart (const std::array<double, SystemAudioTap::kChannels>& product, const std::array<double, SystemAudioTap::kChannels>& energy,
                    const std::array<double, SystemAudioTap::kChannels>& otherEnergy, const std::array<double, SystemAudioTap::kChannels>& together)
{
    double apart = 0.0;

    for (size_t channel = 0; channel < (size_t) SystemAudioTap::kChannels; ++channel)
    {
        if (energy[channel] <= 0.0 || product[channel] <= 0.0)
            continue;

        const auto gain = product[channel] / energy[channel];
        const auto shared = otherEnergy[channel] > 0.0 && together[channel] > 0.0 ? together[channel] * together[channel] / otherEnergy[channel] : 0.0;
        apart += gain * gain * std::max (0.0, energy[channel] - shared);
    }

    return apart;
}
} // namespace

void SystemAudioTap::Session::OwnStream::placeAt (std::int64_t newLag)
{
    placed = true;
    breaksSeen = history->getBreaks();
    firstAudibleUnplaced = kOpen;
    searchFitPending = false;
    moveTo (newLag);
}

void SystemAudioTap::Session::OwnStream::moveTo (std::int64_t newLag)
{
    lag = newLag;
    nearbyLags.fill ({});
    evidencePieces = 0;
    evidenceResidue = 0.0;
    framesAtPlace = 0;
}

// Adds what the piece just fitted says of the lags near the place to what the pieces before it
// since the place was found said, and moves the place to the one that all of them together
// favour as a single piece's fit would have to (by half of what the two lags' sounds differ by,
// and by kStartSeparation times the energy per sample the others leave). A tone of another
// program that tips the fit of our sound for a while is outweighed by everything else that
// sounded at the place, and where the place is a frame or two off all of it points the same way.
// Where a lag nearby fits those pieces better than the place without standing out so, neither
// can be told to be where ours landed: true when the piece's frames are taken out so. (A voice a
// frame off its place beside a program as loud in its band fits the lag a frame later a little
// better, piece after piece, and never by enough to move there.)
bool SystemAudioTap::Session::weighNearbyLags (OwnStream& own) const
{
    ++own.evidencePieces;
    own.evidenceResidue += pieceResidue;

    for (size_t n = 0; n < own.nearbyLags.size(); ++n)
    {
        own.nearbyLags[n].gained += pieceNearbyLags[n].gained;
        own.nearbyLags[n].apart += pieceNearbyLags[n].apart;
    }

    if (own.evidencePieces < kRivalPiecesBeforeMove)
        return false;

    const auto residue = own.evidenceResidue / own.evidencePieces;
    int best = -1;
    double bestMargin = 0.0;
    bool undecided = false;

    for (size_t n = 0; n < own.nearbyLags.size(); ++n)
    {
        const auto& lag = own.nearbyLags[n];
        const auto margin = lag.gained - 0.5 * lag.apart;
        undecided = undecided || (lag.apart > 0.0 && lag.gained > 0.0);

        if (lag.apart > 0.0 && margin >= 0.0 && lag.apart >= kStartSeparation * residue && (best < 0 || margin > bestMargin))
        {
            best = (int) n;
            bestMargin = margin;
        }
    }

    if (best < 0)
        return undecided;

    own.moveTo (own.lag + best - kLagTrackFrames);
    return false;
}

// The server's description of a playback stream: ours (this process's) on the recorded sink
// are followed, with their volume and mute; any other is another program's and left alone.
void SystemAudioTap::Session::considerSinkInput (const pa_sink_input_info& input)
{
    const char* processId = pa_proplist_gets (input.proplist, PA_PROP_APPLICATION_PROCESS_ID);

    if (processId == nullptr || ownProcessId != processId)
        return;

    if (input.sink != monitoredSinkIndex || monitoredSinkIndex == PA_INVALID_INDEX)
    {
        forgetOwnStream (input.index);  // moved to another sink: nothing of it is in this monitor
        return;
    }

    auto it = std::find_if (ownStreams.begin(), ownStreams.end(), [&input] (const OwnStream& own) { return own.index == input.index; });

    if (it == ownStreams.end())
    {
        OwnStream own;
        own.index = input.index;
        own.knownFrom = queryPositions.empty() ? clock : queryPositions.front();
        own.inputGains = inputGainsOf (input);
        ownStreams.push_back (own);
        report (false, "playback stream " + juce::String (input.index) + " of this process is taken out of the monitor");
        return;
    }

    noteInputGains (*it, inputGainsOf (input));
}

// The stream left the recorded sink: its frames still on their way in the monitor are taken
// out, then it goes (dropEndedOwnStreams).
void SystemAudioTap::Session::forgetOwnStream (std::uint32_t index)
{
    for (auto& own : ownStreams)
        if (own.index == index && own.removedAt < 0)
            own.removedAt = clock;
}

// The monitor moved, or our streams did: where their frames land is fitted anew.
void SystemAudioTap::Session::unplaceOwnStreams()
{
    for (auto& own : ownStreams)
    {
        own.placed = false;
        own.searchedUntil = 0;
        own.firstAudibleUnplaced = kOpen;
        own.startTried = -1;
        own.startFitUntil = -1;
        own.startPending = false;
    }
}

// A stream that left the sink goes once the frames it handed the server, where they landed,
// are on the timeline, or once it could have no more frames there.
void SystemAudioTap::Session::dropEndedOwnStreams()
{
    std::erase_if (ownStreams, [this] (const OwnStream& own)
    {
        if (own.removedAt < 0)
            return false;

        if (clock - own.removedAt > placeWaitFrames + ringFrames / 2)
            return true;

        if (own.history == nullptr || ! own.placed)
            return placedUntil >= own.removedAt;

        const auto lastSinkFrame = own.history->framesWritten() + own.lag;
        const auto placedSinkFrame = sinkFrameAt (placedUntil - 1);
        return placedSinkFrame >= lastSinkFrame;
    });
}

void SystemAudioTap::Session::tellOwnFramesLeftIn (std::int64_t frames)
{
    if (frames <= 0)
        return;

    report (true, juce::String (frames) + " frames (" + juce::String ((double) frames / rate, 3)
                      + " s) of this process's own playback could not be placed in the monitor and stay in it");

    if (tap.onOwnFramesLeftIn)
        tap.onOwnFramesLeftIn (frames);
}

// The monitor's timing, asked again when the search needs it.
void SystemAudioTap::Session::refreshMonitorTiming (pa_usec_t now)
{
    if (! isSinkMonitorReady() || now - monitorTimingAskedAt < kMonitorTimingRefreshUs)
        return;

    monitorTimingAskedAt = now;

    if (auto* operation = pa_stream_update_timing_info (sinkMonitor, nullptr, nullptr))
        pa_operation_unref (operation);
}

// Where the server's timing puts the stream's frames in the monitor: the frames the sink had
// taken of our stream and the frames it had pushed into the monitor, both carried to the same
// moment. False without both timings.
bool SystemAudioTap::Session::priorLagOf (const OwnStream& own, std::int64_t& lag) const
{
    std::int64_t ownRead = 0, ownAt = 0;

    if (own.history == nullptr || ! own.history->getServerTiming (ownRead, ownAt) || ! isSinkMonitorReady())
        return false;

    const auto* timing = pa_stream_get_timing_info (sinkMonitor);

    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->playing == 0)
        return false;

    const auto monitorPushed = timing->write_index / (std::int64_t) pa_frame_size (&spec);
    const auto monitorAt = (std::int64_t) pa_timeval_load (&timing->timestamp);
    lag = monitorPushed + std::llround ((double) (ownAt - monitorAt) * rate / 1.0e6) - ownRead;
    return true;
}

// Places our frames on the timeline from placedUntil up to until, piece by piece, as far as
// every stream of ours is placed (or, forced or after the longest wait, given up on).
void SystemAudioTap::Session::placeOwnSound (std::int64_t until, bool force)
{
    if (ownStreams.empty())
    {
        placedUntil = std::max (placedUntil, until);

        if (ownFramesLeftIn > 0)
            tellOwnFramesLeftIn (std::exchange (ownFramesLeftIn, 0));

        return;
    }

    while (placedUntil < until)
    {
        const auto piece = (int) std::min<std::int64_t> (until - placedUntil, kPlacePieceFrames);

        // A piece not yet whole waits for the monitor's next frames, unless it is the last.
        if (piece < kPlacePieceFrames && ! force && clock - placedUntil < placeWaitFrames)
            return;

        const bool lastChance = force || clock - placedUntil >= placeWaitFrames;
        std::int64_t leftIn = 0;
        bool waiting = false;

        for (auto& own : ownStreams)
        {
            // (Each stream's frames go into the piece once, however often another one waits.)
            auto placing = own.donePiece == placedUntil ? (Placing) own.donePlacing : placeOwnStream (own, placedUntil, piece, lastChance);

            if (placing != Placing::waiting)
            {
                own.donePiece = placedUntil;
                own.donePlacing = (int) placing;
            }

            if (placing == Placing::waiting)
                waiting = true;
            else if (placing == Placing::unplaceable)
                leftIn = piece;
        }

        if (waiting)
            return;

        ownFramesLeftIn += leftIn;
        placedUntil += piece;

        if (leftIn == 0 && ownFramesLeftIn > 0)
        {
            tellOwnFramesLeftIn (ownFramesLeftIn);
            ownFramesLeftIn = 0;
        }
    }
}

// Gathers the monitor's frames at positions from … from + numFrames − 1 (pieceSink, and the
// monitor's frame numbers in pieceSinkFrames, -1 where the tap made silence); false when it has
// none of them.
bool SystemAudioTap::Session::gatherPiece (std::int64_t from, int numFrames, std::int64_t& firstSinkFrame,
                                           std::int64_t& lastSinkFrame)
{
    firstSinkFrame = kOpen;
    lastSinkFrame = -1;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto sinkFrame = sinkFrameAt (from + i);
        pieceSinkFrames[(size_t) i] = sinkFrame;
        const float* frame = sinkRing.data() + ((from + i) & ringMask) * kChannels;
        pieceSink[(size_t) i * 2] = sinkFrame >= 0 ? frame[0] : 0.0f;
        pieceSink[(size_t) i * 2 + 1] = sinkFrame >= 0 ? frame[1] : 0.0f;

        if (sinkFrame >= 0)
        {
            firstSinkFrame = std::min (firstSinkFrame, sinkFrame);
            lastSinkFrame = std::max (lastSinkFrame, sinkFrame);
        }
    }

    return lastSinkFrame >= 0;
}

// Fits the stream's frames to the piece gathered (numFrames, the monitor's frames firstSinkFrame
// … lastSinkFrame) at the lags lowLag … highLag: for each, how much of the monitor's energy our
// frames there, at the gain that suits them best in each channel, take away (the squared misfit
// they leave is the monitor's energy less this; the best gain, not the one the sink is known to
// give, so that a change of its volume within the piece moves the place little). The best lag
// fits where its frames take away at least a quarter of the energy they bring at the sink's
// smallest gain (where they landed, all of it; a wrong place takes next to nothing). A narrow
// fit (following a place) is handed the lag held so far in bestLag.
SystemAudioTap::Session::Fit SystemAudioTap::Session::fitPiece (OwnStream& own, int numFrames, std::int64_t firstSinkFrame,
                                                               std::int64_t lastSinkFrame, std::int64_t lowLag, std::int64_t highLag,
                                                               std::int64_t& bestLag, std::int64_t& firstOwn)
{
    pieceLagStandsOut = false;
    pieceHasEvidence = false;

    // Our frames these lags need, as far as written: frames not written yet cannot be there.
    const auto written = own.history->framesWritten();
    lowLag = std::max (lowLag, lastSinkFrame - written + 1);

    if (lowLag > highLag)
        return Fit::waiting;

    firstOwn = firstSinkFrame - highLag;
    const auto ownFrames = (int) (lastSinkFrame - lowLag - firstOwn + 1);

    if ((size_t) ownFrames * kChannels > pieceOwn.size() || ! own.history->read (firstOwn, ownFrames, pieceOwn.data()))
        return Fit::lost;  // no longer held: the tap fell too far behind

    if (std::all_of (pieceOwn.begin(), pieceOwn.begin() + ownFrames * kChannels, [] (float x) { return x == 0.0f; }))
        return Fit::silent;  // nothing of ours to take out, wherever it landed

    // Each lag's fit over every stride-th frame of the piece.
    auto gains = smallestGainsOf (own);
    const auto fitAt = [&] (std::int64_t lag, int stride, double& expected)
    {
        std::array<double, kChannels> product {}, ownEnergy {};

        for (int i = 0; i < numFrames; i += stride)
        {
            const auto sinkFrame = pieceSinkFrames[(size_t) i];

            if (sinkFrame < 0)
                continue;

            const float* ours = pieceOwn.data() + (sinkFrame - lag - firstOwn) * kChannels;

            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            {
                product[channel] += (double) pieceSink[(size_t) i * 2 + channel] * ours[channel];
                ownEnergy[channel] += (double) ours[channel] * ours[channel];
            }
        }

        double taken = 0.0;
        expected = 0.0;

        for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
        {
            // (The sink adds our frames in, never turned over: a lag where they oppose the
            // monitor's frames takes nothing away.)
            if (ownEnergy[channel] > 0.0 && product[channel] > 0.0)
                taken += product[channel] * product[channel] / ownEnergy[channel];

            expected += (double) gains[channel] * gains[channel] * ownEnergy[channel];
        }

        return taken;
    };

    // A wide search looks at every fourth frame first, then at all of them around its best few
    // lags; a narrow one at all of them.
    constexpr int kCandidates = 3, kRefineFrames = 4, kCoarseStride = 4;
    std::array<std::int64_t, kCandidates> candidates {};
    std::array<double, kCandidates> candidateTaken {};
    candidateTaken.fill (-1.0);
    const bool wide = highLag - lowLag > 2 * kRefineFrames;

    double mostExpected = 0.0;  // the most any lag's frames bring (coarsely)

    if (wide)
    {
        for (auto lag = lowLag; lag <= highLag; ++lag)
        {
            double expected = 0.0;
            const auto taken = fitAt (lag, kCoarseStride, expected);
            mostExpected = std::max (mostExpected, expected);
            const auto weakest = (size_t) (std::min_element (candidateTaken.begin(), candidateTaken.end()) - candidateTaken.begin());

            if (taken > candidateTaken[weakest])
            {
                candidateTaken[weakest] = taken;
                candidates[weakest] = lag;
            }
        }
    }

    double bestTaken = -1.0, bestExpected = 0.0;
    const auto heldLag = bestLag;
    bestLag = lowLag;

    const auto consider = [&] (std::int64_t from, std::int64_t to)
    {
        for (auto lag = std::max (from, lowLag); lag <= std::min (to, highLag); ++lag)
        {
            double expected = 0.0;

            if (const auto taken = fitAt (lag, 1, expected); taken > bestTaken)
            {
                bestTaken = taken;
                bestExpected = expected;
                bestLag = lag;
            }
        }
    };

    if (wide)
    {
        for (size_t i = 0; i < (size_t) kCandidates; ++i)
            if (candidateTaken[i] >= 0.0)
                consider (candidates[i] - kRefineFrames, candidates[i] + kRefineFrames);
    }
    else
    {
        consider (lowLag, highLag);

        // A placed stream keeps its lag unless another fits clearly better: a smooth sound (a low
        // tone) fits nearly as well a frame away, and the rest of the monitor's sound may tip it.
        double heldExpected = 0.0;

        if (const auto held = own.lag; own.placed && held != bestLag && held >= lowLag && held <= highLag)
        {
            if (const auto heldTaken = fitAt (held, 1, heldExpected); bestTaken - heldTaken < kStandOutShare * bestExpected)
            {
                bestTaken = heldTaken;
                bestExpected = heldExpected;
                bestLag = held;
            }
        }
    }

    if (bestExpected < kInaudibleEnergyPerFrame * numFrames)
    {
        // Silent only where the largest gain the sink may give them leaves them inaudible too: a
        // change of its volume or of the stream's own may be on its way (an unmute, a mute).
        gains = largestGainsOf (own);
        double audible = 0.0;
        fitAt (bestLag, 1, audible);

        if (audible < kInaudibleEnergyPerFrame * numFrames)
            return Fit::silent;

        // (Where they may also be inaudible, no lag stands out by what they bring.)
        if (wide)
            return Fit::misfits;
    }

    // Our frames far below the rest of the monitor's sound: the fit cannot tell their place.
    double monitorEnergy = 0.0;

    for (int i = 0; i < numFrames * kChannels; ++i)
        monitorEnergy += (double) pieceSink[(size_t) i] * pieceSink[(size_t) i];

    if (bestExpected < kClearFitEnergyFactor * monitorEnergy / numFrames)
        return Fit::unclear;

    // A narrow one weighs each lag near the one held so far against it, over the same frames.
    if (! wide && heldLag >= lowLag && heldLag <= highLag)
    {
        constexpr auto kNearby = std::tuple_size_v<NearbyLagEvidence>;
        std::array<std::array<double, kChannels>, kNearby> product {}, energy {}, together {};
        std::array<double, kChannels> heldEnergy {};
        double sinkEnergy = 0.0;
        int frames = 0;

        for (int i = 0; i < numFrames; ++i)
        {
            const auto sinkFrame = pieceSinkFrames[(size_t) i];

            if (sinkFrame < 0)
                continue;

            ++frames;
            const float* atHeld = pieceOwn.data() + (sinkFrame - heldLag - firstOwn) * kChannels;

            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            {
                const auto sink = (double) pieceSink[(size_t) i * 2 + channel];
                sinkEnergy += sink * sink;
                heldEnergy[channel] += (double) atHeld[channel] * atHeld[channel];
            }

            for (size_t n = 0; n < kNearby; ++n)
            {
                const auto lag = heldLag - kLagTrackFrames + (std::int64_t) n;

                if (lag < lowLag || lag > highLag)
                    continue;

                const float* ours = pieceOwn.data() + (sinkFrame - lag - firstOwn) * kChannels;

                for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
                {
                    product[n][channel] += (double) pieceSink[(size_t) i * 2 + channel] * ours[channel];
                    energy[n][channel] += (double) ours[channel] * ours[channel];
                    together[n][channel] += (double) ours[channel] * atHeld[channel];
                }
            }
        }

        std::array<double, kNearby> taken {};
        double mostTaken = 0.0;

        for (size_t n = 0; n < kNearby; ++n)
        {
            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
                if (energy[n][channel] > 0.0 && product[n][channel] > 0.0)
                    taken[n] += product[n][channel] * product[n][channel] / energy[n][channel];

            mostTaken = std::max (mostTaken, taken[n]);
        }

        const auto held = (size_t) kLagTrackFrames;

        for (size_t n = 0; n < kNearby; ++n)
            pieceNearbyLags[n] = n == held ? LagEvidence {}
                                           : LagEvidence { taken[n] - taken[held], misfitApart (product[n], energy[n], heldEnergy, together[n]) };

        pieceResidue = std::max (0.0, sinkEnergy - mostTaken) / (double) std::max (1, frames * kChannels);
        pieceHasEvidence = frames > 0;

        // It keeps the lag held unless another stands out against it in this piece (as a place
        // found by the start does): at a low tone a frame either way fits next to as well, and the
        // other programs' sound would move it back and forth.
        if (bestLag != heldLag)
        {
            const auto& rival = pieceNearbyLags[(size_t) (bestLag - heldLag + kLagTrackFrames)];

            if (rival.gained < 0.5 * rival.apart || rival.apart < kStartSeparation * pieceResidue)
            {
                // (The held lag's fit over these frames, as fitAt gives it.)
                bestTaken = taken[held];
                bestExpected = 0.0;

                for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
                    bestExpected += (double) gains[channel] * gains[channel] * energy[held][channel];

                bestLag = heldLag;

                if (bestExpected < kInaudibleEnergyPerFrame * numFrames)
                    return Fit::silent;
            }
            else
            {
                pieceLagStandsOut = rival.apart >= kClearMoveFactor * kStartSeparation * pieceResidue;
            }
        }
    }

    // A wide search places only where one lag stands out: a steady tone fits as well a period
    // later, and is placed once the piece holds more of it (its start, its end, a change).
    if (wide)
    {
        // (A lag that lays only a sliver of our sound on the piece fits by chance: the place
        // takes away a quarter of what the most audible lag brings.)
        if (*std::max_element (candidateTaken.begin(), candidateTaken.end()) < 0.25 * mostExpected)
            return Fit::misfits;

        double runnerUp = -1.0;

        for (size_t i = 0; i < (size_t) kCandidates; ++i)
        {
            for (auto lag = candidates[i] - kRefineFrames; candidateTaken[i] >= 0.0 && lag <= candidates[i] + kRefineFrames; ++lag)
            {
                if (lag < lowLag || lag > highLag || std::abs (lag - bestLag) < kDistinctLagFrames)
                    continue;

                double expected = 0.0;
                runnerUp = std::max (runnerUp, fitAt (lag, 1, expected));
            }
        }

        if (bestTaken - runnerUp < kStandOutShare * bestExpected)
            return Fit::misfits;
    }

    if (bestTaken >= 0.25 * bestExpected)
        return Fit::fits;

    // Followed, a piece misfits only where the rest of the monitor's sound could not have made it
    // do so: however that sound runs with ours (a tone of another program in our sound's band
    // does so for a piece at a time), it moves the root of what our frames take away at their
    // place by at most the root of its own energy (the monitor's, less what ours took away). Beside
    // a loud program a quiet stretch of ours would otherwise misfit its true place again and again,
    // and be searched for anew where that program's sound happens to fit it.
    if (! wide && std::sqrt (bestTaken) + std::sqrt (std::max (0.0, monitorEnergy - bestTaken)) >= std::sqrt (bestExpected))
        return Fit::unclear;

    return Fit::misfits;
}

// Places the stream's sound by its start, our frame start, after silence: fits our frames to one
// stretch of the monitor that holds that start at every lag within the search around prior, with
// kStartFitFrames more either side, each lag at the gain that suits it best in each channel (as
// fitPiece). Over one stretch every lag is judged by the same frames: a steady tone fits as well
// a period from where it landed everywhere but at its start, where the lag a period later leaves
// a period of it in the monitor. The best lag is the place if each rival lag (the best of its
// neighbours) fits worse by at least half of what it would misfit were the best lag the place,
// and that misfit is kStartSeparation times the energy per sample the best lag leaves
// unexplained (the other programs' sound), which could then not have made the difference.
// Silent when there is no start after silence to place by (ours sounds before it within reach,
// the stream ran dry there, or the monitor or our frames no longer hold what the stretch needs);
// waiting for the monitor's frames and ours still to come.
SystemAudioTap::Session::Fit SystemAudioTap::Session::fitSoundStart (OwnStream& own, std::int64_t start, std::int64_t prior,
                                                                    std::int64_t& bestLag)
{
    const auto lowLag = prior - lagSearchFrames, highLag = prior + lagSearchFrames;
    const auto origin = start + lowLag - kStartFitFrames;  // the stretch: origin … endSink − 1
    const auto endSink = start + highLag + kStartFitFrames;

    // Ours that may land on it: silence up to the start (else there is no start to place by),
    // sound from there.
    const auto firstOwn = origin - highLag;
    const auto ownCount = (int) (endSink - lowLag - firstOwn);
    const auto silence = (int) (start - firstOwn);

    if (! own.history->read (firstOwn, silence, startOwn.data())
        || ! std::all_of (startOwn.begin(), startOwn.begin() + silence * kChannels, [] (float x) { return x == 0.0f; }))
        return Fit::silent;

    const auto readable = (int) std::min<std::int64_t> (ownCount, own.history->framesWritten() - firstOwn);

    own.startNeedsSink = 0;

    if (readable < ownCount && own.removedAt < 0)
        return Fit::waiting;  // (a stream that ended has no more frames: silence follows them)

    own.startNeedsSink = endSink;

    if (sinkRuns.empty() || endSink > sinkRuns.back().firstSinkFrame + sinkRuns.back().length)
        return Fit::waiting;

    if (! own.history->read (firstOwn, readable, startOwn.data()))
        return Fit::silent;

    std::fill (startOwn.begin() + readable * kChannels, startOwn.begin() + ownCount * kChannels, 0.0f);

    // The monitor's frames, as far back as they are still held (frames handed on are not).
    auto firstSink = endSink;

    while (firstSink > origin)
    {
        const auto position = positionOf (firstSink - 1);

        if (position < delivered || position >= clock)
            break;

        const float* frame = sinkRing.data() + (position & ringMask) * kChannels;
        startSink[(size_t) (firstSink - 1 - origin) * 2] = frame[0];
        startSink[(size_t) (firstSink - 1 - origin) * 2 + 1] = frame[1];
        --firstSink;
    }

    // (Frames handed on were looked at before this start of ours was written: it is not in them.)
    const auto fromLag = std::max (lowLag, firstSink - start);

    if (fromLag > highLag)
        return Fit::silent;

    const float* ours = startOwn.data() + (start - firstOwn) * kChannels;  // ours from the start on
    const auto reach = (int) (endSink - start - fromLag);  // our frames the lowest lag lays on the stretch
    startOwnEnergy[0] = startOwnEnergy[1] = 0.0;

    for (int j = 0; j < reach; ++j)
        for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            startOwnEnergy[(size_t) (j + 1) * 2 + channel] = startOwnEnergy[(size_t) j * 2 + channel]
                                                             + (double) ours[j * 2 + (int) channel] * ours[j * 2 + (int) channel];

    // A stream that ran dry within reach of the start may lack frames of it in the monitor (the
    // sink dropped those that came too late): a steady tone that lacks its first frames there fits
    // as well where its start were that much later.
    if (const auto ranDry = own.history->getRanDryAt(); ranDry >= firstOwn && ranDry < start + reach)
    {
        report (false, "playback stream " + juce::String (own.index) + " of this process ran dry where its sound starts: it is not placed by that start");
        return Fit::silent;
    }

    // Each lag's fit: what our frames there, from the start to the stretch's end, take away.
    const auto lags = (int) (highLag - fromLag + 1);
    std::array<double, kChannels> bestProduct {};
    double bestTaken = -1.0;
    int best = 0;

    for (int l = 0; l < lags; ++l)
    {
        const auto frames = reach - l;
        const float* sink = startSink.data() + (start + fromLag + l - origin) * kChannels;
        // (Four frames at a time, each into a sum of its own: the sums do not wait on one another.)
        std::array<double, 4 * kChannels> sums {};
        int j = 0;

        for (; j + 4 <= frames; j += 4)
            for (size_t k = 0; k < sums.size(); ++k)
                sums[k] += (double) sink[j * 2 + (int) k] * ours[j * 2 + (int) k];

        for (; j < frames; ++j)
            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
                sums[channel] += (double) sink[j * 2 + (int) channel] * ours[j * 2 + (int) channel];

        const std::array<double, kChannels> product { sums[0] + sums[2] + sums[4] + sums[6], sums[1] + sums[3] + sums[5] + sums[7] };
        double taken = 0.0;

        for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            if (const auto energy = startOwnEnergy[(size_t) frames * 2 + channel]; energy > 0.0 && product[channel] > 0.0)
                taken += product[channel] * product[channel] / energy;

        startTaken[(size_t) l] = taken;

        if (taken > bestTaken)
        {
            bestTaken = taken;
            best = l;
            bestProduct = product;
        }
    }

    const auto gains = smallestGainsOf (own);
    const auto bestFrames = reach - best;
    double expected = 0.0, sinkEnergy = 0.0;

    for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
        expected += (double) gains[channel] * gains[channel] * startOwnEnergy[(size_t) bestFrames * 2 + channel];

    if (expected < kInaudibleEnergyPerFrame * bestFrames)
        return Fit::silent;

    if (bestTaken < 0.25 * expected)
        return Fit::misfits;

    for (auto i = (size_t) (firstSink - origin) * 2; i < (size_t) (endSink - origin) * 2; ++i)
        sinkEnergy += (double) startSink[i] * startSink[i];

    // What our sound leaves unexplained at the place, per sample: the other programs' sound.
    const auto residue = std::max (0.0, sinkEnergy - bestTaken) / (double) ((endSink - firstSink) * kChannels);

    // The lags that fit best elsewhere (each the best of its neighbours), against the place.
    constexpr int kRivals = 4;
    std::array<int, kRivals> rivals {};
    int rivalCount = 0;

    for (int l = 0; l < lags; ++l)
    {
        if (std::abs (l - best) < kDistinctLagFrames || (l > 0 && startTaken[(size_t) l - 1] > startTaken[(size_t) l])
            || (l + 1 < lags && startTaken[(size_t) l + 1] > startTaken[(size_t) l]))
            continue;

        if (rivalCount < kRivals)
        {
            rivals[(size_t) rivalCount++] = l;
            continue;
        }

        const auto weakest = std::min_element (rivals.begin(), rivals.end(), [this] (int a, int b) { return startTaken[(size_t) a] < startTaken[(size_t) b]; });

        if (startTaken[(size_t) l] > startTaken[(size_t) *weakest])
            *weakest = l;
    }

    for (int r = 0; r < rivalCount; ++r)
    {
        const auto rival = rivals[(size_t) r];
        const auto rivalFrames = reach - rival;
        const auto shift = rival - best;  // ours at the rival lag lies shift frames later
        const auto overlap = std::min (bestFrames - std::max (0, shift), rivalFrames - std::max (0, -shift));
        std::array<double, kChannels> together {};

        // Where ours at the place and ours at the rival lag are both on the stretch.
        for (int k = 0; k < overlap; ++k)
        {
            const auto atBest = std::max (0, shift) + k, atRival = std::max (0, -shift) + k;

            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
                together[channel] += (double) ours[atBest * 2 + (int) channel] * ours[atRival * 2 + (int) channel];
        }

        // How much more the rival lag would misfit than the place, were the place right.
        const auto apart = misfitApart (bestProduct, { startOwnEnergy[(size_t) bestFrames * 2], startOwnEnergy[(size_t) bestFrames * 2 + 1] },
                                        { startOwnEnergy[(size_t) rivalFrames * 2], startOwnEnergy[(size_t) rivalFrames * 2 + 1] }, together);

        if (bestTaken - startTaken[(size_t) rival] < 0.5 * apart || apart < kStartSeparation * residue)
            return Fit::misfits;
    }

    bestLag = fromLag + best;
    return Fit::fits;
}

// Looks for where the stream's frames land, in the piece at from and in each later piece the
// timeline holds (each searched once), near where the server's timing puts them: by the start of
// our sound, or where two pieces fit (not necessarily one after the other) within a few frames.
SystemAudioTap::Session::Fit SystemAudioTap::Session::searchOwnStream (OwnStream& own, std::int64_t from)
{
    std::int64_t prior = 0;

    if (! priorLagOf (own, prior))
        return Fit::waiting;

    bool anyAudible = false;

    for (auto piece = std::max (from, own.searchedUntil); piece + kPlacePieceFrames <= clock; piece += kPlacePieceFrames)
    {
        std::int64_t firstSinkFrame = 0, lastSinkFrame = 0, lag = 0, firstOwn = 0;

        // (A start of ours waits for the monitor's frames it needs: nothing to fit before they come.)
        if (own.startPending && (sinkRuns.empty() || own.startNeedsSink > sinkRuns.back().firstSinkFrame + sinkRuns.back().length))
            return anyAudible ? Fit::misfits : Fit::waiting;

        if (! gatherPiece (piece, kPlacePieceFrames, firstSinkFrame, lastSinkFrame))
        {
            own.searchedUntil = piece + kPlacePieceFrames;
            continue;
        }

        auto fit = fitPiece (own, kPlacePieceFrames, firstSinkFrame, lastSinkFrame, prior - lagSearchFrames,
                             prior + lagSearchFrames, lag, firstOwn);

        if (fit == Fit::waiting)
            return anyAudible ? Fit::misfits : Fit::waiting;

        // Our sound in this piece's reach: where it starts after silence it is placed by its start.
        // A piece that the start could not place is not placed by itself: a steady tone fits it as
        // well a period away.
        if (fit != Fit::lost)
        {
            const auto ownFrames = (lastSinkFrame - std::max (prior - lagSearchFrames, lastSinkFrame - own.history->framesWritten() + 1))
                                   - firstOwn + 1;
            std::int64_t start = 0;

            while (start < ownFrames && pieceOwn[(size_t) start * 2] == 0.0f && pieceOwn[(size_t) start * 2 + 1] == 0.0f)
                ++start;

            if (start < ownFrames && firstOwn + start != own.startTried)
            {
                std::int64_t startLag = 0;
                const auto byStart = fitSoundStart (own, firstOwn + start, prior, startLag);

                own.startPending = byStart == Fit::waiting;

                if (byStart == Fit::waiting)
                    return anyAudible ? Fit::misfits : Fit::waiting;

                own.startTried = firstOwn + start;

                if (byStart == Fit::fits)
                {
                    report (false, "playback stream " + juce::String (own.index) + " of this process placed in the monitor by the start of its sound, "
                                       + juce::String (startLag - prior) + " frames from where the server's timing puts it");
                    own.searchedUntil = piece + kPlacePieceFrames;
                    own.placeAt (startLag);
                    return Fit::fits;
                }

                if (byStart == Fit::misfits)
                {
                    own.startFitUntil = firstOwn + start + prior + lagSearchFrames + kStartFitFrames;
                    report (false, "playback stream " + juce::String (own.index) + " of this process: the start of its sound does not show where it landed in the monitor");
                }
            }

            if (fit == Fit::fits && firstSinkFrame < own.startFitUntil)
                fit = Fit::misfits;
        }

        own.searchedUntil = piece + kPlacePieceFrames;

        // (Until a later piece fits near the same lag, the pieces wait: delivery holds them.)
        if (fit == Fit::fits && own.searchFitPending && own.searchFitBreaks == own.history->getBreaks()
            && std::abs (lag - own.searchFitLag) <= kLagTrackFrames)
        {
            report (false, "playback stream " + juce::String (own.index) + " of this process placed in the monitor "
                               + juce::String (lag - prior) + " frames from where the server's timing puts it (from frame "
                               + juce::String (piece) + " of the timeline)");
            own.placeAt (lag);
            return Fit::fits;
        }

        if (fit == Fit::fits)
        {
            own.searchFitLag = lag;
            own.searchFitBreaks = own.history->getBreaks();
            own.searchFitPending = true;
        }

        if (fit != Fit::silent)
        {
            anyAudible = true;
            own.firstAudibleUnplaced = std::min (own.firstAudibleUnplaced, piece);
        }
    }

    return anyAudible ? Fit::misfits : Fit::silent;
}

// Places one piece of the stream's frames: adds them, as the sink took them in, to mixRing at
// positions from … from + numFrames − 1, where the monitor carries them. Waits while their
// frames or the timing to find them are not there yet; unplaceable when audible frames of ours
// may be in the piece and their place cannot be found.
SystemAudioTap::Session::Placing SystemAudioTap::Session::placeOwnStream (OwnStream& own, std::int64_t from, int numFrames,
                                                                         bool lastChance)
{
    const auto waitOr = [lastChance] (Placing otherwise) { return lastChance ? otherwise : Placing::waiting; };

    // Frames before the tap learnt of the stream carry none of it.
    if (from + numFrames <= own.knownFrom)
        return Placing::placed;

    if (own.history == nullptr)
    {
        own.history = OwnPlaybackHistory::findByServerIndex (own.index);

        // A stream of this process that is not a preview stream: its frames cannot be taken out.
        if (own.history == nullptr)
            return own.removedAt >= 0 && from >= own.removedAt ? Placing::placed : waitOr (Placing::unplaceable);

        if (std::llround (own.history->getSampleRate()) != (std::int64_t) spec.rate)
            report (true, "playback stream " + juce::String (own.index) + " of this process plays at "
                              + juce::String (own.history->getSampleRate()) + " Hz, the monitor is recorded at "
                              + juce::String (spec.rate) + " Hz: it cannot be taken out");
    }

    // (Once it has left the sink, none of it is in the frames after.)
    if (std::llround (own.history->getSampleRate()) != (std::int64_t) spec.rate)
        return own.removedAt >= 0 && from >= own.removedAt ? Placing::placed : Placing::unplaceable;

    if (own.placed && own.history->getBreaks() != own.breaksSeen)
    {
        own.placed = false;
        own.searchedUntil = 0;
        own.firstAudibleUnplaced = kOpen;
    }

    std::int64_t firstSinkFrame = 0, lastSinkFrame = 0, lag = 0, firstOwn = 0;

    if (! own.placed)
    {
        // Searched for in this piece and the later ones the timeline holds; pieces of ours that
        // are silent need no place.
        const auto found = searchOwnStream (own, from);

        if (found != Fit::fits && from + numFrames <= std::min (own.searchedUntil, own.firstAudibleUnplaced))
            return Placing::placed;

        // (A stream that has left has no more frames to wait for; its start may still be on its way.)
        if (found == Fit::waiting && own.removedAt >= 0 && ! own.startPending)
            return Placing::placed;

        if (found != Fit::fits)
            return waitOr (Placing::unplaceable);
    }

    if (! gatherPiece (from, numFrames, firstSinkFrame, lastSinkFrame))
        return Placing::placed;  // silence the tap made: nothing of ours in it

    // Followed within a few frames of where it was placed. (The stream plays on at its pace when it
    // runs dry, so its place holds; a piece that misfits there lacks frames the sink dropped.)
    lag = own.lag;
    const auto fit = fitPiece (own, numFrames, firstSinkFrame, lastSinkFrame, own.lag - kLagTrackFrames,
                               own.lag + kLagTrackFrames, lag, firstOwn);

    if (fit == Fit::silent)
        return Placing::placed;

    // Where it was placed, these frames of ours come later than the sink played them: it ran dry
    // there (and plays them later, or drops them), so none of it is in these.
    if (fit == Fit::waiting)
        return own.removedAt >= 0 || lastChance ? Placing::placed : Placing::waiting;

    if (fit == Fit::lost)
        return Placing::unplaceable;

    bool unsure = false;  // the pieces cannot tell the place from a lag nearby

    if (const bool gainsChanging = gainsMayChange (own); fit == Fit::fits || fit == Fit::unclear || gainsChanging)
    {
        // (Where its gain may change within the piece, or its frames are lost in the rest of the
        // sound, the fit says little of its place: it holds.)
        const auto heldLag = own.lag;
        const auto framesAtHeldLag = own.framesAtPlace;

        if (fit == Fit::fits && ! gainsChanging && pieceLagStandsOut)
            own.moveTo (lag);
        else if (fit == Fit::fits && ! gainsChanging && pieceHasEvidence)
            unsure = weighNearbyLags (own);

        // Where the place moves, either the place it leaves was not where ours landed or the new
        // one is not: the frames taken out at the one it leaves may hold ours a frame or two off,
        // and are said (those of a wrong move, when the place moves back). So are they, and those
        // of the piece, where the pieces cannot tell the place from a lag nearby.
        if (own.lag != heldLag)
            ownFramesLeftIn += framesAtHeldLag;

        if (unsure)
            ownFramesLeftIn += std::exchange (own.framesAtPlace, 0) + numFrames;
        else
            own.framesAtPlace += numFrames;

        own.missedPieces = 0;
    }
    else if (++own.missedPieces >= kMissedPiecesBeforeSearch)
    {
        // Audible pieces of ours, one after another, not where it was placed: placed wrongly (a
        // tone fits a period away). Searched for anew from here.
        report (false, "playback stream " + juce::String (own.index) + " of this process no longer fits where it was placed");
        own.placed = false;
        own.missedPieces = 0;
        own.searchedUntil = from;
        own.firstAudibleUnplaced = kOpen;
        return placeOwnStream (own, from, numFrames, lastChance);
    }

    // Taken out in short stretches. In a piece that fits where the stream was placed, frames of
    // ours that the server had well before the sink took them were there when it did: they are
    // taken out whole, whatever the other programs' sound does to a stretch's energy. A stretch
    // handed over late (the stream ran dry: the sink may have dropped it or played it elsewhere),
    // or in a piece that misfits, is taken out only where it takes away energy of ours: subtracted
    // where ours is, the monitor loses about what ours brings; where it is not, it gains about
    // that much. A stretch that would gain stays as it is, and is said.
    const auto gains = smallestGainsOf (own);
    std::int64_t ownRead = 0, ownAt = 0;
    const bool timed = own.history->getServerTiming (ownRead, ownAt);
    const auto microsecondsPerFrame = 1.0e6 / own.history->getSampleRate();

    for (int first = 0; first < numFrames; first += kCheckFrames)
    {
        const auto end = std::min (numFrames, first + kCheckFrames);
        double before = 0.0, after = 0.0, brought = 0.0;
        std::int64_t firstOwnFrame = kOpen, lastOwnFrame = -1;

        for (int i = first; i < end; ++i)
        {
            const auto sinkFrame = pieceSinkFrames[(size_t) i];

            if (sinkFrame < 0)
                continue;

            firstOwnFrame = std::min (firstOwnFrame, sinkFrame - own.lag);
            lastOwnFrame = std::max (lastOwnFrame, sinkFrame - own.lag);
            const float* ours = pieceOwn.data() + (sinkFrame - own.lag - firstOwn) * kChannels;

            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            {
                const auto sink = (double) pieceSink[(size_t) i * 2 + channel];
                const auto taken = (double) gains[channel] * ours[channel];
                before += sink * sink;
                after += (sink - taken) * (sink - taken);
                brought += taken * taken;
            }
        }

        // (While the stream was on the sink: one that left it may have left frames untaken.)
        const auto handed = lastOwnFrame >= 0 ? own.history->handedOverBy (lastOwnFrame) : -1;
        const bool inTime = fit == Fit::fits && timed && handed >= 0 && (own.removedAt < 0 || from + end <= own.removedAt)
                            && (double) (handed + kHandedInTimeUs) <= (double) ownAt + (double) (firstOwnFrame - ownRead) * microsecondsPerFrame;

        // (What the rest of the sound adds to what taking them out takes away, about: far below
        // the rest, a stretch is taken out where it was placed.)
        const auto spread = 2.0 * std::sqrt (after / ((end - first) * kChannels) * brought);

        if (! inTime && brought >= kInaudibleEnergyPerFrame * (end - first) && after > before
            && before - after < 0.5 * brought - 5.0 * spread)
        {
            ownFramesLeftIn += unsure ? 0 : end - first;  // (said with the piece already)
            continue;
        }

        for (int i = first; i < end; ++i)
        {
            const auto sinkFrame = pieceSinkFrames[(size_t) i];

            if (sinkFrame < 0)
                continue;

            addOwnFrame (own, from + i, sinkFrame, pieceOwn.data() + (sinkFrame - own.lag - firstOwn) * kChannels);
        }
    }

    return Placing::placed;
}
} // namespace orbantis::platform
