// The audio editor of a DRY slot: its waveform, playhead, trim marks and fades.
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"

#include "ui/FittedText.h"

#include <cmath>

namespace
{
// Sizes are in pixels. Margins, title, gap, footer and buttons take 18 + 28 + 8 + 28 + 42 + 18 =
// 142 of the height, and the waveform gets the rest.
constexpr int kMargin = 18;
constexpr int kTitleHeight = 28;
constexpr int kTitleGap = 8;
constexpr int kButtonRowHeight = 42;
constexpr int kFooterHeight = 28;
constexpr juce::uint32 kWindowColour = 0xff080b10;
constexpr juce::uint32 kButtonTextColour = 0xfff3eee4;
// About 30 playhead steps a second.
constexpr int kTimerMilliseconds = 33;

// Seconds the asset lasts: its analysed duration, else its samples at its rate.
double startDuration (const orbantis::audio_doctor::Asset& asset)
{
    if (asset.analysisSummary.durationSeconds > 0.0)
        return asset.analysisSummary.durationSeconds;

    // 96000 samples at 48000 Hz give 2 s. The lower bound on the rate avoids a division by zero.
    return asset.buffer.getNumSamples() / juce::jmax (asset.sampleRate, 1.0);
}
} // namespace

//==============================================================================
AudioDoctorTools::AudioEditComponent::AudioEditComponent (SourceSlot slotToEdit, const Asset& assetToShow,
                                                            std::function<void (SourceSlot, const juce::var&)> applyHandler)
    : slot (slotToEdit), asset (assetToShow), onApply (std::move (applyHandler)), trimEnd (startDuration (assetToShow))
{
    // Pairs each button with the member function it calls, so that wiring and styling are written
    // once in the loop below.
    const std::array<std::pair<juce::TextButton*, void (AudioEditComponent::*)()>, 7> buttons {
        { { &playButton, &AudioEditComponent::togglePlay },
          { &startButton, &AudioEditComponent::moveToStart },
          { &trimHeadButton, &AudioEditComponent::trimHeadAtPlayhead },
          { &trimTailButton, &AudioEditComponent::trimTailAtPlayhead },
          { &fadeInButton, &AudioEditComponent::setFadeIn },
          { &fadeOutButton, &AudioEditComponent::setFadeOut },
          { &sendButton, &AudioEditComponent::send } }
    };

    for (const auto& [button, action] : buttons)
    {
        // The action is copied into the lambda under its own name because C++17 does not let a
        // structured binding be captured directly. The copy also outlives the local table.
        button->onClick = [this, action = action] { (this->*action)(); };
        orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (*button);
        // The window is dark whatever the theme: light text, dark when pressed (on its fill).
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (kButtonTextColour));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (kWindowColour));
        addAndMakeVisible (*button);
    }

    // Needed for keyPressed to receive the shortcuts; mouseDown then takes the focus.
    setWantsKeyboardFocus (true);
}

double AudioDoctorTools::AudioEditComponent::duration() const
{
    // Never below a millisecond, so xAtTime can divide by it.
    return juce::jmax (asset.analysisSummary.durationSeconds, 0.001);
}

juce::Rectangle<float> AudioDoctorTools::AudioEditComponent::innerArea() const
{
    // Insets the waveform by 14 px at each side and 10 px at top and bottom. The sizes stop at
    // zero in a very small window, and callers check for that.
    return { waveformArea.getX() + 14.0f, waveformArea.getY() + 10.0f, juce::jmax (waveformArea.getWidth() - 28.0f, 0.0f),
             juce::jmax (waveformArea.getHeight() - 20.0f, 0.0f) };
}

double AudioDoctorTools::AudioEditComponent::timeAtX (float x) const
{
    const auto inner = innerArea();

    if (inner.getWidth() <= 0.0f)
        return 0.0;

    // With the inner area at x = 32 and 536 px wide, x = 300 is (300 - 32) / 536 = 0.5, or 5 s of
    // a 10 s asset. Positions outside the area give the start or the end.
    return duration() * juce::jlimit (0.0, 1.0, (double) (x - inner.getX()) / inner.getWidth());
}

float AudioDoctorTools::AudioEditComponent::xAtTime (double seconds) const
{
    const auto inner = innerArea();
    // The inverse of timeAtX. Times outside the asset land on the nearest edge, so marks cannot be
    // drawn beyond the waveform.
    return inner.getX() + (float) juce::jlimit (0.0, 1.0, seconds / duration()) * inner.getWidth();
}

//==============================================================================
void AudioDoctorTools::AudioEditComponent::resized()
{
    // The title row, the waveform, the footer line and the button row, top to bottom.
    auto area = getLocalBounds().reduced (kMargin);
    titleArea = area.removeFromTop (kTitleHeight);
    area.removeFromTop (kTitleGap);
    // The buttons are cut off the bottom before the footer, which puts the footer line above them.
    // What remains in the end becomes the waveform.
    auto row = area.removeFromBottom (kButtonRowHeight);
    footerArea = area.removeFromBottom (kFooterHeight);

    for (const auto& [button, width] : { std::pair<juce::TextButton*, int> { &playButton, 72 }, { &startButton, 72 },
                                         { &trimHeadButton, 88 }, { &trimTailButton, 88 }, { &fadeInButton, 82 },
                                         { &fadeOutButton, 88 } })
        button->setBounds (row.removeFromLeft (width).reduced (3));

    // The six buttons on the left take 490 px and this one 92, so the row needs 582 px. In a
    // narrower window this one shrinks first, because it gets what the others left.
    sendButton.setBounds (row.removeFromRight (92).reduced (3));
    waveformArea = area.toFloat();
}

void AudioDoctorTools::AudioEditComponent::mouseDown (const juce::MouseEvent& event)
{
    // Presses are accepted on the whole panel, but times are measured over the inner area, so a
    // press on the panel's left or right border means the start or the end.
    if (! waveformArea.contains (event.position))
        return;

    grabKeyboardFocus();
    // A press sets the playhead and collapses the selection to that point, from which a drag then
    // extends it.
    playhead = selectionStart = selectionEnd = timeAtX (event.position.x);
    dragging = true;
    repaint();
}

void AudioDoctorTools::AudioEditComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Only a drag that began on the waveform counts. It may leave the panel, where timeAtX holds
    // it at the edges.
    if (! dragging)
        return;

    playhead = selectionEnd = timeAtX (event.position.x);
    repaint();
}

void AudioDoctorTools::AudioEditComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;

    // A drag to the left leaves the end before the start, and the two are put in order only here.
    // Until then paint has to cope with either order.
    if (selectionEnd < selectionStart)
        std::swap (selectionStart, selectionEnd);

    repaint();
}

bool AudioDoctorTools::AudioEditComponent::keyPressed (const juce::KeyPress& key)
{
    auto character = key.getTextCharacter();

    // Some key events carry no text character, so the key code stands in. Lower-casing makes the
    // shortcuts work with Shift or Caps Lock too.
    if (character == 0)
        character = (juce::juce_wchar) key.getKeyCode();

    switch (juce::CharacterFunctions::toLowerCase (character))
    {
        case 'a': trimHeadAtPlayhead(); return true;
        case 's': trimTailAtPlayhead(); return true;
        case 'd': setFadeIn(); return true;
        case 'f': setFadeOut(); return true;
        // Returning false lets other components handle the key.
        default: return false;
    }
}

//==============================================================================
void AudioDoctorTools::AudioEditComponent::togglePlay()
{
    playing = ! playing;
    playButton.setButtonText (playing ? "Pause" : "Play");

    if (playing)
    {
        // Taken before the timer starts; otherwise the first tick would add the whole pause to the
        // playhead.
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (kTimerMilliseconds);
    }
    else
    {
        stopTimer();
    }

    repaint();
}

void AudioDoctorTools::AudioEditComponent::moveToStart()
{
    playhead = 0.0;
    repaint();
}

void AudioDoctorTools::AudioEditComponent::trimHeadAtPlayhead()
{
    // Held between 0 and trimEnd: with the tail at 5 s and the playhead at 7 s, the head goes to 5
    // s, so the marks never cross.
    trimStart = playhead < 0.0 ? 0.0 : juce::jmin (trimEnd, playhead);
    repaint();
}

void AudioDoctorTools::AudioEditComponent::trimTailAtPlayhead()
{
    // The mirror of the head: not before trimStart and not beyond the asset's duration. With the
    // head at 3 s and the playhead at 1 s, the tail goes to 3 s.
    trimEnd = playhead < trimStart ? trimStart : juce::jmin (playhead, duration());
    repaint();
}

void AudioDoctorTools::AudioEditComponent::setFadeIn()
{
    // Sets a fixed length, independent of the playhead, so pressing it again changes nothing.
    fadeInMs = kFadeInMs;
    repaint();
}

void AudioDoctorTools::AudioEditComponent::setFadeOut()
{
    fadeOutMs = kFadeOutMs;
    repaint();
}

juce::var AudioDoctorTools::AudioEditComponent::makeEdit() const
{
    // The var returned below holds a counted reference to this object, so it needs no delete.
    auto* edit = new juce::DynamicObject();
    edit->setProperty ("trimStartS", trimStart);
    edit->setProperty ("trimEndS", trimEnd);
    edit->setProperty ("fadeInMs", fadeInMs);
    edit->setProperty ("fadeOutMs", fadeOutMs);
    edit->setProperty ("snapToZeroCrossing", true);
    return juce::var (edit);
}

void AudioDoctorTools::AudioEditComponent::send()
{
    // Calling an empty std::function would throw, so without a handler nothing is sent. Trims and
    // fades keep their values after sending.
    if (onApply)
        onApply (slot, makeEdit());

    repaint();
}

void AudioDoctorTools::AudioEditComponent::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Advances by the time that really passed, not by the timer's interval, so a late tick of 50
    // ms moves the playhead 0.05 s and playback does not drift.
    playhead += (now - lastTickMs) * 0.001;
    lastTickMs = now;

    // At the trimmed end the playhead returns to the trimmed start and playback stops; it does not
    // loop.
    if (playhead >= trimEnd)
    {
        playhead = trimStart;
        playing = false;
        playButton.setButtonText ("Play");
        stopTimer();
    }

    repaint();
}

//==============================================================================
juce::String AudioDoctorTools::AudioEditComponent::footerText() const
{
    // Rounded for display only: makeEdit sends the marks and fades unrounded.
    return "trim " + juce::String (trimStart, 3) + "s -> " + juce::String (trimEnd, 3) + "s | fade "
           + juce::String (juce::roundToInt (fadeInMs)) + " / " + juce::String (juce::roundToInt (fadeOutMs))
           + " ms | A trim head, S trim tail, D fade in, F fade out";
}

const std::vector<juce::Range<float>>& AudioDoctorTools::AudioEditComponent::waveformColumns (int columns)
{
    // The column count is the only key of the cache, so the samples are scanned again when the
    // width changes and not on each repaint during playback.
    if ((int) columnCache.size() == columns)
        return columnCache;

    columnCache.assign ((size_t) columns, {});
    const auto samples = asset.buffer.getNumSamples();
    const auto channels = asset.buffer.getNumChannels();

    for (int column = 0; column < columns && channels > 0; ++column)
    {
        // With 96000 samples in 1000 columns each column covers 96 samples, and one column ends
        // where the next begins.
        auto first = (int) std::floor ((double) column / columns * samples);
        auto last = juce::jmin ((int) std::floor ((double) (column + 1) / columns * samples), samples);

        // With fewer samples than columns a column could cover none. For 256 samples in 512
        // columns, column 0 runs from 0 to 0 and is widened to sample 0, which column 1 shows as
        // well.
        if (last <= first)
            last = juce::jmin (first + 1, samples);

        // Starting from zero keeps the centre line in the range, so a column with only positive
        // samples is still drawn from the centre up.
        float lowest = 0.0f, highest = 0.0f;

        for (int i = first; i < last; ++i)
        {
            float mean = 0.0f;

            for (int channel = 0; channel < channels; ++channel)
                mean += asset.buffer.getSample (channel, i);

            // The channels are averaged into one curve, so parts that are opposite in two channels
            // cancel out in the picture.
            mean /= (float) channels;
            lowest = juce::jmin (lowest, mean);
            highest = juce::jmax (highest, mean);
        }

        columnCache[(size_t) column] = { lowest, highest };
    }

    return columnCache;
}

void AudioDoctorTools::AudioEditComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kWindowColour));

    g.setColour (juce::Colour (0xfff3f6fa));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    orbantis::drawFittingText (g, sourceSlotLabel (slot) + " Edit  |  " + asset.name, titleArea.toFloat(),
                               juce::Justification::centredLeft);

    // Each button on a faint plate of its own, so that the row reads as buttons.
    for (const auto* button : { &playButton, &startButton, &trimHeadButton, &trimTailButton, &fadeInButton,
                                &fadeOutButton, &sendButton })
    {
        // Child components paint after their parent, so the plate ends up behind its button. The
        // half pixel puts the 1 px outline inside the bounds.
        const auto plate = button->getBounds().toFloat().reduced (0.5f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRoundedRectangle (plate, 4.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x3d));
        g.drawRoundedRectangle (plate, 4.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xff101720));
    g.fillRoundedRectangle (waveformArea, 12.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (waveformArea.getX() + 0.5f, waveformArea.getY() + 0.5f,
                            juce::jmax (waveformArea.getWidth() - 1.0f, 0.0f),
                            juce::jmax (waveformArea.getHeight() - 1.0f, 0.0f), 12.0f, 1.0f);

    const auto inner = innerArea();

    if (asset.buffer.getNumSamples() > 0)
    {
        const auto columns = juce::jmax (1, (int) inner.getWidth());
        const auto centre = inner.getY() + inner.getHeight() / 2.0f;
        // A sample of 1.0 reaches 45 % of the height from the centre, so full scale fills 90 % and
        // leaves a small gap above and below.
        const auto scale = 0.45f * inner.getHeight();
        const auto& levels = waveformColumns (columns);
        g.setColour (juce::Colour (0xeb22d3ee));

        for (int column = 0; column < columns; ++column)
        {
            // Screen y grows downwards, so the highest level is subtracted to give the top edge.
            const auto top = centre - levels[(size_t) column].getEnd() * scale;
            const auto bottom = centre - levels[(size_t) column].getStart() * scale;

            // Silent columns have no height and are skipped; the centre line below still shows
            // there.
            if (bottom > top)
                g.fillRect ((float) (int) (inner.getX() + (float) column), top, 1.0f, bottom - top);
        }

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.fillRect (inner.getX(), (float) (int) centre, inner.getWidth(), 1.0f);
    }

    // A plain click, or a drag of up to 2 px, shows no selection. The absolute difference and the
    // jmin allow for a leftward drag that is still going on.
    if (const auto from = xAtTime (selectionStart), to = xAtTime (selectionEnd); std::abs (to - from) > 2.0f)
    {
        g.setColour (juce::Colour (0x24ffd166));
        g.fillRect (juce::jmin (from, to), inner.getY(), std::abs (to - from), inner.getHeight());
    }

    g.setColour (juce::Colour (0x38ffd166));
    // Tints the parts that the trim cuts off: from the left edge to the head mark, and from the
    // tail mark to the right edge.
    g.fillRect (inner.getX(), inner.getY(), xAtTime (trimStart) - inner.getX(), inner.getHeight());
    g.fillRect (xAtTime (trimEnd), inner.getY(), inner.getRight() - xAtTime (trimEnd), inner.getHeight());

    if (inner.getHeight() > 0.0f)
    {
        // Drawn in this order, so the white playhead stays visible where it meets a trim mark.
        for (const auto& [seconds, colour] : { std::pair<double, juce::uint32> { trimStart, 0xffffd166 },
                                               { trimEnd, 0xffff2d78 }, { playhead, 0xffffffff } })
        {
            g.setColour (juce::Colour (colour));
            // The cast to int puts the line on a whole pixel, so it stays sharp instead of being
            // spread over two.
            g.fillRect ((float) (int) xAtTime (seconds), inner.getY(), 1.0f, inner.getHeight());
        }
    }

    g.setColour (juce::Colour (0xffc9d2de));
    g.setFont (juce::Font (13.0f));
    orbantis::drawFittingText (g, footerText(), footerArea.toFloat(), juce::Justification::centredLeft);
}
