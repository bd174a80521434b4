// The confirmation shown before a plug-in is loaded into an insert, and the load itself.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/workbench/AudioDoctorWindows.h"

#include <BinaryData.h>

namespace
{
using orbantis::OrbantisLookAndFeel;

const char* const kConfirmTitle = "\xe7\xa1\xae\xe8\xae\xa4\xe8\xbd\xbd\xe5\x85\xa5\xe6\x8f\x92\xe4\xbb\xb6 / Confirm Plugin Load";
const char* const kConfirmNote =
    "Audio Doctor \xe5\xb0\x86\xe6\x8a\x8a\xe8\xbf\x99\xe4\xb8\xaa\xe6\x8f\x92\xe4\xbb\xb6\xe8\xbd\xbd\xe5\x85\xa5\xe5\xbd\x93"
    "\xe5\x89\x8d\xe6\xa7\xbd\xe4\xbd\x8d\xef\xbc\x9b\xe5\xb7\xb2\xe6\x9c\x89\xe6\x8f\x92\xe4\xbb\xb6\xe4\xbc\x9a\xe8\xa2\xab"
    "\xe6\x9b\xbf\xe6\x8d\xa2\xef\xbc\x8c\xe5\xb7\xb2\xe6\xb8\xb2\xe6\x9f\x93\xe7\x9a\x84\xe9\x9f\xb3\xe9\xa2\x91\xe7\xb4\xa0"
    "\xe6\x9d\x90\xe4\xb8\x8d\xe4\xbc\x9a\xe8\x87\xaa\xe5\x8a\xa8\xe5\x88\xa0\xe9\x99\xa4\xe3\x80\x82";

juce::Font monospaced (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font sansSerif (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace

//==============================================================================
AudioDoctorContent::PluginLoadConfirmWindow::PluginLoadConfirmWindow()
    : ToolWindow ("AUDIO DOCTOR PLUGIN LOAD", juce::Colour (0xff080d14))
{
}

//==============================================================================
AudioDoctorContent::PluginLoadConfirmComponent::PluginLoadConfirmComponent (juce::String label, juce::File file,
                                                                            juce::Image image, bool light,
                                                                            std::function<void (bool)> decision)
    : slotLabel (std::move (label)), bundle (std::move (file)), picture (std::move (image)), lightTheme (light),
      onDecision (std::move (decision))
{
    for (auto* button : { &loadButton, &cancelButton })
    {
        OrbantisLookAndFeel::markAsIOSEnglishMono (*button);
        addAndMakeVisible (*button);
    }

    loadButton.onClick = [this] { decide (true); };
    cancelButton.onClick = [this] { decide (false); };

    loadButton.setColour (juce::TextButton::buttonColourId, OrbantisLookAndFeel::accentBlue.withAlpha ((juce::uint8) 0x6b));
    loadButton.setColour (juce::TextButton::buttonOnColourId, OrbantisLookAndFeel::accentBlue);
    loadButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff4f8fb));
    loadButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xeb111a24));
    cancelButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff182332));
    cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8eef6));
    cancelButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void AudioDoctorContent::PluginLoadConfirmComponent::decide (bool decision)
{
    if (! onDecision)
        return;

    auto handler = std::move (onDecision);
    onDecision = nullptr;
    juce::MessageManager::callAsync ([handler = std::move (handler), decision] { handler (decision); });
}

void AudioDoctorContent::PluginLoadConfirmComponent::resized()
{
    auto row = getLocalBounds().reduced (34).removeFromBottom (48).reduced (0, 4);
    loadButton.setBounds (row.removeFromRight (116));
    row.removeFromRight (10);
    cancelButton.setBounds (row.removeFromRight (116));
}

void AudioDoctorContent::PluginLoadConfirmComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (picture.isValid())
    {
        const auto scale = juce::jmax (w / (float) picture.getWidth(), h / (float) picture.getHeight());
        const auto drawnWidth = (float) picture.getWidth() * scale;
        const auto drawnHeight = (float) picture.getHeight() * scale;
        g.drawImageTransformed (picture, juce::AffineTransform::scale (scale).translated ((w - drawnWidth) * 0.5f,
                                                                                           (h - drawnHeight) * 0.5f));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff061014), 0.0f, 0.0f, juce::Colour (0xff0d111b), w, h, false));
        g.fillAll();
    }

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) (lightTheme ? 0x8f : 0xad)));

    const auto blue = OrbantisLookAndFeel::accentBlue;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1f), 1.5f, 1.5f,
                                             blue.withAlpha ((juce::uint8) 0x1f), w - 1.5f, h - 1.5f, false));
    g.fillRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 22.0f);
    g.setColour (juce::Colour (0xb8071017));
    g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 20.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 22.0f, 1.1f);
    g.setColour (blue.withAlpha ((juce::uint8) 0x6b));
    g.drawRoundedRectangle (6.5f, 6.5f, w - 13.0f, h - 13.0f, 17.0f, 1.0f);

    // The text column, each line taking what is still available.
    const auto x = 33.5f;
    const auto width = juce::jmax (w - 67.0f, 0.0f);
    auto y = 29.5f;
    auto available = juce::jmax (h - 59.0f, 0.0f);
    const auto nextBox = [&] (float gap, float height)
    {
        const auto g0 = juce::jmin (available, gap);
        y += g0;
        available -= g0;
        const auto taken = juce::jmin (available, height);
        const juce::Rectangle<float> box (x, y, width, taken);
        y += taken;
        available -= taken;
        return box;
    };

    g.setColour (blue);
    g.setFont (monospaced (15.0f, true));
    g.drawText ("PLUGIN " + slotLabel, nextBox (0.0f, 22.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xfff4f8fb));
    g.setFont (sansSerif (30.0f, true));
    g.drawText (juce::String::fromUTF8 (kConfirmTitle), nextBox (8.0f, 42.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xfffdfbf3));
    g.setFont (monospaced (23.0f, true));
    g.drawText (bundle.getFileName(), nextBox (8.0f, 34.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xd1d3dde8));
    g.setFont (sansSerif (13.5f, false));
    g.drawFittedText (bundle.getFullPathName(), nextBox (0.0f, 44.0f).toNearestInt(), juce::Justification::centredLeft, 2);

    const auto note = nextBox (10.0f, 78.0f);
    g.setColour (juce::Colour (0xb80c1720));
    g.fillRoundedRectangle (note, 12.0f);
    g.setColour (OrbantisLookAndFeel::accentYellow.withAlpha ((juce::uint8) 0xd1));
    g.fillRoundedRectangle (note.withWidth (juce::jmin (4.0f, note.getWidth())), 2.0f);
    g.setColour (juce::Colour (0xffe8eef6));
    g.setFont (sansSerif (15.5f, true));
    g.drawFittedText (juce::String::fromUTF8 (kConfirmNote), note.reduced (18.0f, 10.0f).toNearestInt(),
                      juce::Justification::centredLeft, 2);
}

//==============================================================================
void AudioDoctorContent::closePluginLoadConfirmation()
{
    if (auto window = std::move (pluginLoadConfirmWindow))
    {
        window->onClose = nullptr;
        window.reset();
    }
}

void AudioDoctorContent::showPluginLoadConfirmation (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                                     const juce::String& identifier)
{
    closePluginLoadConfirmation();

    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::plugin_load_background_jpg,
                                                          (size_t) BinaryData::plugin_load_background_jpgSize);
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    auto component = std::make_unique<PluginLoadConfirmComponent> (
        pluginSlotLetter (slot) + " / " + insertLetter (insertIndex), bundle, picture, isLightTheme(),
        [safeThis, slot, insertIndex, bundle, identifier] (bool accepted)
        {
            if (safeThis != nullptr)
                safeThis->handlePluginLoadDecision (slot, insertIndex, bundle, identifier, accepted);
        });

    auto window = std::make_unique<PluginLoadConfirmWindow>();
    window->onClose = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->closePluginLoadConfirmation();
    };

    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    window->setResizable (false, false);
    window->setContentOwned (component.release(), true);
    window->centreWithSize (PluginLoadConfirmComponent::kWidth, PluginLoadConfirmComponent::kHeight);
    window->showOnDesktop();
    pluginLoadConfirmWindow = std::move (window);
}

void AudioDoctorContent::handlePluginLoadDecision (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                                   const juce::String& identifier, bool accepted)
{
    closePluginLoadConfirmation();

    if (! accepted || renderInProgress.load())
        return;

    if (! juce::isPositiveAndBelow (insertIndex, kInsertCount))
        return;

    suspendOtherPluginSlots (slot);
    closePluginEditorWindow (slot);

    auto* host = getOrCreateHostForInsert (slot, insertIndex);
    // The load replaces the instance a live preview may be playing through.
    stopLivePreviewUsing (host);

    const auto prefix = "Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex);
    juce::String error;

    if (host->loadPluginFromFile (bundle, error, nullptr, identifier))
    {
        outputGainDb[(size_t) slot] = 0.0;
        insertBypassed[(size_t) slot][(size_t) insertIndex] = false;
        invalidateWetForPlugin (slot);
        insertChainExpanded[(size_t) slot] = true;
        const auto loadedText = prefix + " loaded: " + host->getCurrentPluginName();
        setStatus (loadedText);
        refreshPluginSlotLabel();
        updateButtonStates();
        resized();
        showPluginEditor (slot, insertIndex);

        // The editor's own "Editing" line would hide what just happened; an editor that could
        // not open keeps its reason instead.
        if (pluginEditorWindows[(size_t) slot] != nullptr)
            setStatus (loadedText);
    }
    else
    {
        setStatus (prefix + " load failed: " + error);
        refreshPluginSlotLabel();
        updateButtonStates();
    }

    repaint();
}
