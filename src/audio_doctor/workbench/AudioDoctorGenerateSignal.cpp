// The signal generator's dialog.
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"

#include <cmath>

namespace
{
using orbantis::OrbantisLookAndFeel;

// Type combo ids 1 … 14 and the signal type each generates.
const juce::StringArray kTypeTexts { "Sine", "Harmonic series", "White noise", "Pink noise", "Impulse", "Click",
                                     "Transient burst", "Sweep", "Charge riser", "Shot impact", "Tail decay",
                                     "CST event", "Harmonic fusion", "Band-limited noise" };
// Entries pair with kTypeTexts by position: combo id 8 shows "Sweep" and makeSpec reads index 7,
// "sweep". A new type must go to the same place in both lists, and inserting one before the end
// shifts the ids that updateParameterVisibility tests.
const juce::StringArray kTypeIds { "sine", "harmonic_series", "white_noise", "pink_noise", "impulse", "click",
                                   "transient_burst", "sweep", "charge_riser", "shot_impact", "tail_decay",
                                   "cst_event", "harmonic_fusion_test", "band_limited_noise" };
// The type selected when the dialog opens, and the one makeSpec falls back to when the combo has
// no valid selection.
constexpr int kImpulseId = 5;

bool isOneOf (int id, std::initializer_list<int> ids)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

juce::Colour ink (bool light)
{
    // Main text colour of the theme, shared by the title, combos, sliders, toggle and buttons; the
    // parameter labels use a softer one.
    return juce::Colour (light ? 0xff17202du : 0xfff3eee4u);
}
} // namespace

//==============================================================================
AudioDoctorTools::GenerateSignalComponent::GenerateSignalComponent (bool lightTheme,
                                                                      std::function<void (SourceSlot, Spec)> generateHandler,
                                                                      std::function<void()> closeHandler)
    : light (lightTheme), onGenerate (std::move (generateHandler)), onClose (std::move (closeHandler))
{
    titleLabel.setText ("Generate Test Signal", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, ink (light));
    addAndMakeVisible (titleLabel);

    // The frequency, start and end texts are only initial: updateParameterVisibility sets them
    // again for the selected type before the constructor ends.
    const std::array<std::pair<juce::Label*, const char*>, 11> labels {
        { { &signalLabel, "Signal" }, { &busLabel, "Generate Bus" }, { &levelLabel, "Level" }, { &durationLabel, "Duration" },
          { &frequencyLabel, "Frequency" }, { &startLabel, "Start Hz" }, { &endLabel, "End Hz" }, { &phaseLabel, "Phase" },
          { &harmonicsLabel, "Harmonics" }, { &rolloffLabel, "Rolloff" }, { &seedLabel, "Seed" } }
    };

    for (const auto& [label, text] : labels)
        configureLabel (*label, text);

    typeCombo.addItemList (kTypeTexts, 1);
    // Selected silently and before onChange is set, so the matching rows are not shown by this
    // line but by the explicit call at the end of the constructor.
    typeCombo.setSelectedId (kImpulseId, juce::dontSendNotification);
    typeCombo.onChange = [this] { updateParameterVisibility(); };

    busCombo.addItemList ({ "DRY A", "DRY B", "DRY C" }, 1);
    busCombo.setTextWhenNothingSelected ("DRY A");
    busCombo.setSelectedId (1, juce::dontSendNotification);

    configureCombo (busCombo);
    configureCombo (typeCombo);

    // Arguments are minimum, maximum, step, default and suffix. The end frequency reaches 24000
    // Hz, while the other two frequencies stop at 20000 Hz.
    configureSlider (levelSlider, -90.0, 0.0, 0.1, -6.0, " dB");
    configureSlider (durationSlider, 0.02, 30.0, 0.01, 2.0, " s");
    configureSlider (frequencySlider, 10.0, 20000.0, 1.0, 1000.0, " Hz");
    configureSlider (startSlider, 10.0, 20000.0, 1.0, 20.0, " Hz");
    configureSlider (endSlider, 10.0, 24000.0, 1.0, 20000.0, " Hz");
    configureSlider (phaseSlider, 0.0, 360.0, 1.0, 0.0, " deg");
    configureSlider (harmonicsSlider, 1.0, 32.0, 1.0, 6.0, {});
    configureSlider (rolloffSlider, 0.0, 24.0, 0.1, 6.0, " dB/oct");
    configureSlider (seedSlider, 1.0, 999999.0, 1.0, 4432.0, {});

    invertToggle.setColour (juce::ToggleButton::textColourId, ink (light));
    addAndMakeVisible (invertToggle);

    for (auto* button : { &generateButton, &closeButton })
    {
        orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (*button);
        button->setColour (juce::TextButton::textColourOffId, ink (light));
        button->setColour (juce::TextButton::textColourOnId, ink (light));
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (light ? 0xffffffffu : 0xff101720u));
        addAndMakeVisible (*button);
    }

    generateButton.onClick = [this] { generate(); };
    closeButton.onClick = [this] { postClose(); };

    // Every slider was made visible when it was added, so this call hides those the starting type
    // does not use. Impulse keeps three rows: level, duration and seed.
    updateParameterVisibility();
    setSize (kWidth, kHeight);
}

AudioDoctorTools::GenerateSignalComponent::~GenerateSignalComponent()
{
    // The combos point to comboLook, and JUCE expects no component to be using a LookAndFeel when
    // that is destroyed, so they are detached before the members go.
    typeCombo.setLookAndFeel (nullptr);
    busCombo.setLookAndFeel (nullptr);
}

void AudioDoctorTools::GenerateSignalComponent::configureLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (light ? 0xff536071u : 0xffc9d2deu));
    label.setFont (juce::Font (14.0f, juce::Font::bold));
    addAndMakeVisible (label);
}

void AudioDoctorTools::GenerateSignalComponent::configureCombo (juce::ComboBox& combo)
{
    // Setting it here obliges the destructor to clear it again; a further combo passed to this
    // method needs the same line there.
    combo.setLookAndFeel (&comboLook);
    combo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (light ? 0xffffffffu : 0xff101720u));
    combo.setColour (juce::ComboBox::textColourId, ink (light));
    combo.setColour (juce::ComboBox::outlineColourId, juce::Colour (light ? 0x40536071u : 0x40c9d2deu));
    combo.setColour (juce::ComboBox::arrowColourId, ink (light));
    orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (combo);
    addAndMakeVisible (combo);
}

void AudioDoctorTools::GenerateSignalComponent::configureSlider (juce::Slider& slider, double minimum, double maximum,
                                                                   double step, double defaultValue, const juce::String& suffix)
{
    // The range has to come before the value, since a slider limits its value to the current
    // range: 1000 Hz set on JUCE's initial range of 0 to 10 would end up as 10.
    slider.setRange (minimum, maximum, step);
    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 86, 22);
    slider.setTextValueSuffix (suffix);

    const auto blue = OrbantisLookAndFeel::accentBlue;
    slider.setColour (juce::Slider::thumbColourId, blue);
    slider.setColour (juce::Slider::trackColourId, blue.withAlpha ((juce::uint8) 0x4c));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (light ? 0x29536071u : 0x29c9d2deu));
    slider.setColour (juce::Slider::textBoxTextColourId, ink (light));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (light ? 0xffffffffu : 0xff101720u));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (light ? 0x38536071u : 0x38c9d2deu));
    addAndMakeVisible (slider);
}

void AudioDoctorTools::GenerateSignalComponent::updateParameterVisibility()
{
    // The ids are positions in kTypeTexts, counted from 1. Several types share one slider under
    // different names: for id 7, the transient burst, the frequency slider reads "Body Hz" and the
    // end slider "Bright Hz", while the start slider is hidden.
    const auto id = typeCombo.getSelectedId();

    frequencyLabel.setText (isOneOf (id, { 7, 10 }) ? "Body Hz" : id == 11 ? "Fund Hz" : id == 13 ? "Fund A" : "Frequency",
                            juce::dontSendNotification);
    startLabel.setText (id == 14 ? "Low Hz" : "Start Hz", juce::dontSendNotification);
    endLabel.setText (isOneOf (id, { 7, 10 }) ? "Bright Hz" : id == 13 ? "Fund B" : id == 14 ? "High Hz" : "End Hz",
                      juce::dontSendNotification);

    // Only the sliders are switched here; resized() copies each slider's visibility to its label.
    // Level, duration and seed are not listed because they apply to each type.
    frequencySlider.setVisible (isOneOf (id, { 1, 2, 7, 10, 11, 13 }));
    startSlider.setVisible (isOneOf (id, { 8, 9, 12, 14 }));
    endSlider.setVisible (isOneOf (id, { 7, 8, 9, 10, 12, 13, 14 }));
    phaseSlider.setVisible (isOneOf (id, { 1, 2, 8 }));
    harmonicsSlider.setVisible (isOneOf (id, { 2, 9, 13 }));
    rolloffSlider.setVisible (isOneOf (id, { 2, 9, 13 }));

    // The component's size has not changed, so JUCE would not lay it out by itself; without this
    // call the old labels and gaps would remain.
    resized();
    repaint();
}

std::array<std::pair<juce::Slider*, juce::Label*>, 9> AudioDoctorTools::GenerateSignalComponent::parameterRows()
{
    // The order here is the order of the rows from top to bottom. A slider missing from this list
    // would get no bounds and its label would not follow its visibility.
    return { { { &levelSlider, &levelLabel }, { &durationSlider, &durationLabel }, { &frequencySlider, &frequencyLabel },
               { &startSlider, &startLabel }, { &endSlider, &endLabel }, { &phaseSlider, &phaseLabel },
               { &harmonicsSlider, &harmonicsLabel }, { &rolloffSlider, &rolloffLabel }, { &seedSlider, &seedLabel } } };
}

void AudioDoctorTools::GenerateSignalComponent::resized()
{
    // Each step cuts its strip from what is left of the area, so the order of the calls is the
    // layout.
    auto area = getLocalBounds().reduced (34);
    titleLabel.setBounds (area.removeFromTop (42));
    area.removeFromTop (10);

    auto choices = area.removeFromTop (40);
    // Taking 8 off the half and 16 between leaves two equal parts: a width of 600 splits into 292,
    // 16 and 292.
    auto busPart = choices.removeFromLeft (choices.getWidth() / 2 - 8);
    busLabel.setBounds (busPart.removeFromLeft (124));
    busCombo.setBounds (busPart.reduced (2));
    choices.removeFromLeft (16);
    signalLabel.setBounds (choices.removeFromLeft (124));
    typeCombo.setBounds (choices.reduced (2));
    area.removeFromTop (18);

    // Hidden parameters take no room: the rows close up.
    for (const auto& [slider, label] : parameterRows())
    {
        // Set before the skip below, so that the label of a hidden slider disappears with it.
        label->setVisible (slider->isVisible());

        if (! slider->isVisible())
            continue;

        // A shown row uses 36 plus a gap of 6, and a type shows at most seven of the nine:
        // harmonic series, for example, needs 7 × 42 = 294 pixels.
        auto row = area.removeFromTop (36);
        label->setBounds (row.removeFromLeft (130));
        slider->setBounds (row.reduced (2));
        area.removeFromTop (6);
    }

    // The toggle takes no height when hidden, and its left indent carries it past the 130 pixel
    // label column.
    invertToggle.setBounds (area.removeFromTop (invertToggle.isVisible() ? 34 : 0).withTrimmedLeft (138));
    area.removeFromTop (8);

    // Cut from the bottom, so the buttons stay in place while the number of rows above changes.
    // They are placed from the right: Close at the edge, Generate to its left.
    auto buttons = area.removeFromBottom (42);
    closeButton.setBounds (buttons.removeFromRight (120).reduced (2));
    buttons.removeFromRight (10);
    generateButton.setBounds (buttons.removeFromRight (140).reduced (2));
}

void AudioDoctorTools::GenerateSignalComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (light ? 0xfff4f7fbu : 0xff05070bu));

    // The plate is inset by 20 on each side; the limits keep its size from going negative while
    // the component is smaller than 40 pixels.
    const juce::Rectangle<float> plate (20.0f, 20.0f, juce::jmax ((float) getWidth() - 40.0f, 0.0f),
                                        juce::jmax ((float) getHeight() - 40.0f, 0.0f));
    g.setColour (light ? juce::Colours::white : juce::Colour (0xff0a0d13));
    g.fillRoundedRectangle (plate, 18.0f);
    g.setColour (light ? juce::Colour (0x241e2530) : juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (plate, 18.0f, 1.2f);
}

//==============================================================================
AudioDoctorTools::SourceSlot AudioDoctorTools::GenerateSignalComponent::targetSlot() const
{
    const auto id = busCombo.getSelectedId();
    // Id 1 and an empty selection both give Dry A, which agrees with the text the combo shows when
    // nothing is selected.
    return id == 2 ? dryB : id == 3 ? dryC : dryA;
}

AudioDoctorTools::GenerateSignalComponent::Spec AudioDoctorTools::GenerateSignalComponent::makeSpec() const
{
    Spec spec;
    const auto typeIndex = typeCombo.getSelectedId() - 1;
    // The list counts from 0 and the combo from 1. An empty selection gives index -1, which is out
    // of range and becomes index 4, "impulse".
    spec.type = kTypeIds[juce::isPositiveAndBelow (typeIndex, kTypeIds.size()) ? typeIndex : kImpulseId - 1];

    // Preset, format and the parameters the window has no slider for keep the signal settings'
    // defaults; a hidden slider still gives its value.
    spec.levelDb = levelSlider.getValue();
    spec.seconds = durationSlider.getValue();
    spec.frequencyHz = frequencySlider.getValue();
    spec.startHz = startSlider.getValue();
    spec.endHz = endSlider.getValue();
    spec.phaseDegrees = phaseSlider.getValue();
    // Slider values are doubles; rounding keeps a 6 stored as 5.9999 from being cut to 5, and the
    // same holds for the seed.
    spec.harmonicCount = (int) std::lround (harmonicsSlider.getValue());
    spec.harmonicRolloffDb = rolloffSlider.getValue();
    spec.seed = (int) std::lround (seedSlider.getValue());
    spec.invert = invertToggle.getToggleState();

    // The types that name these parameters differently read them from the same sliders.
    spec.bodyHz = spec.fundamentalHz = spec.fundamentalAHz = spec.frequencyHz;
    // These are copied whatever the type. For band-limited noise, for instance, the sliders then
    // labelled "Low Hz" and "High Hz" supply noiseBandLowHz and noiseBandHighHz.
    spec.crackHz = spec.noiseBandHighHz = spec.fundamentalBHz = spec.endHz;
    spec.noiseBandLowHz = spec.startHz;

    if (spec.type == "cst_event")
    {
        spec.shotTimeSec = 0.38 * spec.seconds;
        // The tail starts 0.12 s after the shot, or 0.05 s before the end if that is earlier. With
        // 2 s the shot is at 0.76 and the tail at 0.88; with 0.2 s they are at 0.076 and 0.15, the
        // second limit applying.
        spec.tailStartSec = juce::jmin (0.38 * spec.seconds + 0.12, spec.seconds - 0.05);
    }

    return spec;
}

void AudioDoctorTools::GenerateSignalComponent::generate()
{
    // The handler gets the slot and the settings by direct call and has returned before the close
    // is posted. The dialog closes after Generate even when no handler is set.
    if (onGenerate)
        onGenerate (targetSlot(), makeSpec());

    postClose();
}

void AudioDoctorTools::GenerateSignalComponent::postClose() const
{
    // Both buttons end up here from inside their own click callback, where destroying the dialog
    // would pull the button from under its running code. Posting delays the close until that
    // callback has returned, and the message carries its own copy of the handler, so it does not
    // need the dialog to still exist.
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}
