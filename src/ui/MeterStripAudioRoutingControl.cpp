/*
 * Lets the user choose between system audio and a hardware input, set the gain and route channels
 * to the two sides. The processor's atomic values for trim, routing masks and source are the
 * shared state: user actions write them and save them to the settings, and syncFromProcessor
 * copies them back into the widgets. setContext supplies the device manager and settings file and
 * restores the saved state, so opening a device or saving depends on it. A timer follows changes
 * made elsewhere by comparing status signatures, and falls back to the hardware input when the
 * capture ends.
 */
#include "ui/MeterStripAudioRoutingControl.h"

#include "app/core/PluginProcessor.h"
#include "app/settings/InputRoutingSettings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "platform/DeferredJackScan.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Each side's routes take one byte, one bit per input channel: left in bits 0 to 7 of the
// processor's packed value, right in bits 8 to 15.
constexpr int kChannelBits = 0xff;
constexpr float kStatusFontHeight = 12.0f; // the status line's, above the headings' 9.5
const auto& kTrimKey = settings::standaloneInputTrimDb;

// The nearest integer to a product taken in single precision.
int nearest (int value, float factor)
{
    return juce::roundToInt ((float) value * factor);
}

juce::String formatInputCount (int count)
{
    return juce::String (count) + (count == 1 ? " INPUT" : " INPUTS");
}
} // namespace

MeterStripAudioRoutingControl::MeterStripAudioRoutingControl (ORBANTISAudioProcessor& processorToControl)
    : processor (processorToControl)
{
    routingMatrix.setTooltip ("Assign each available input channel to the analysis L or R bus. "
                              "PSR shows the union of enabled channels.");

    setupLabel (sourceLabel, "AUDIO SOURCE");
    setupLabel (routingLabel, "CHANNEL ROUTING");
    // The status line is read at a glance: larger than the headings (their capitals stand only
    // about 7 px high), in their colour.
    setupLabel (statusLabel, {});
    statusLabel.setFont (juce::Font (kStatusFontHeight, juce::Font::bold));
    statusLabel.setJustificationType (juce::Justification::centredRight);

    sourceBox.setLookAndFeel (&sourceLookAndFeel);
    sourceBox.setTooltip ("System Audio captures this computer's playback. "
                          "Audio Input uses the device configured in Input Settings.");
    sourceBox.onChange = [this] { sourceChosen(); };

    trimSlider.slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    trimSlider.setTooltip ("Input gain applied to every analysis meter. Double-click resets to 0 dB.");
    trimSlider.onValueChange = [this] (float value)
    {
        processor.inputTrimDb.store ((float) juce::jlimit (kTrimKey.minimum, kTrimKey.maximum, (double) value));
        persistSettings();
    };

    routingMatrix.onRoutesChanged = [this] (juce::uint32 left, juce::uint32 right)
    {
        // The left byte is settled first because the check of the right one takes it as an
        // argument.
        const int leftByte = InputRoutingSettings::sanitiseLeftRouteMask ((int) (left & kChannelBits));
        storeRoutingMasks (leftByte, InputRoutingSettings::sanitiseRightRouteMask ((int) (right & kChannelBits), leftByte));
        persistSettings();
    };

    refreshAppearance();

    for (auto* child : std::initializer_list<juce::Component*> { &sourceLabel, &sourceBox, &trimSlider, &routingLabel,
                                                                  &statusLabel, &routingMatrix })
        addAndMakeVisible (child);

    rebuildSourceList();
    syncFromProcessor();
    startTimer (kTimerIntervalMilliseconds);
}

MeterStripAudioRoutingControl::~MeterStripAudioRoutingControl()
{
    // No tick may run during teardown, and the box has to let go of the look-and-feel before that
    // object is destroyed.
    stopTimer();
    sourceBox.setLookAndFeel (nullptr);
}

void MeterStripAudioRoutingControl::setupLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (9.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, LookAndFeel::textMain);
    label.setJustificationType (juce::Justification::centredLeft);
}

// The widgets hold copies of the palette's colours, so a palette change shows only after this runs
// again.
void MeterStripAudioRoutingControl::refreshAppearance()
{
    sourceLabel.setColour (juce::Label::textColourId, LookAndFeel::textMain);
    routingLabel.setColour (juce::Label::textColourId, LookAndFeel::textMain);
    statusLabel.setColour (juce::Label::textColourId, LookAndFeel::textMain);

    sourceBox.setColour (juce::ComboBox::backgroundColourId, LookAndFeel::bgPanel);
    LookAndFeel::setTextBackdrop (sourceBox, LookAndFeel::TextBackdrop::panel);
    // The text colour is fitted to the box's own background set above, with 0.3 of contrast to
    // spare over the readable ratio.
    sourceBox.setColour (juce::ComboBox::textColourId, withContrastAgainst (LookAndFeel::textMain, LookAndFeel::bgPanel, kReadableContrastRatio + 0.3f));
    sourceBox.setColour (juce::ComboBox::outlineColourId, LookAndFeel::ink.withAlpha ((juce::uint8) 0x2E));

    auto& slider = trimSlider.slider;
    slider.setColour (juce::Slider::thumbColourId, LookAndFeel::accentCyan);
    slider.setColour (juce::Slider::trackColourId, LookAndFeel::accentCyan.withAlpha ((juce::uint8) 0x38));
    slider.setColour (juce::Slider::textBoxTextColourId, LookAndFeel::textMain);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, LookAndFeel::bgPanel);
    slider.setColour (juce::Slider::textBoxOutlineColourId, LookAndFeel::ink.withAlpha ((juce::uint8) 0x29));
    trimSlider.getNameLabel().setColour (juce::Label::textColourId, LookAndFeel::textMuted);

    repaint();
}

//==============================================================================
void MeterStripAudioRoutingControl::setContext (juce::AudioDeviceManager* manager, juce::PropertiesFile* settingsFile)
{
    // Either pointer may be null: without settings nothing is saved, without a manager no device
    // is opened. They are not owned, so both objects must outlive their use here.
    deviceManager = manager;
    settings = settingsFile;

    // Without a settings file the readers' defaults apply (0 dB, L = 1, R = 2, system audio).
    const auto saved = settings != nullptr ? InputRoutingSettings::read (*settings) : InputRoutingSettings {};
    processor.inputTrimDb.store ((float) saved.inputTrimDb);
    storeRoutingMasks (saved.leftRouteMask, saved.rightRouteMask);
    sanitiseHardwareRoutes();

    if (settings != nullptr && saved.useSystemAudioKeyMissing)
    {
        settings->setValue (settings::standaloneUseSystemAudio.name, true);
        SettingsFile::saveIfNeeded (*settings);
    }

    // Not persisted: this only applies the saved choice, and a capture that is absent now must not
    // overwrite it.
    setSystemAudioEnabled (saved.useSystemAudio, false);

    if (settings != nullptr && ! saved.useSystemAudio)
    {
        // The device is opened from a later message, after this call has returned. By then the
        // control may be gone, which turns the pointer null, or system audio may be on again,
        // which initialiseHardwareAudioInput checks.
        juce::Component::SafePointer<MeterStripAudioRoutingControl> safeThis (this);
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->startHardwareAudioInput();
        });
    }

    rebuildSourceList();
    syncFromProcessor();
}

// True only when system audio is asked for and there is a capture object. Switching on goes in a
// fixed order: close the device, prepare the processor, start the capture, then raise the flag the
// pump reads, so that the first frames find a processor prepared at their rate. Switching off
// lowers the flag before it waits, so that no new block begins behind the wait.
bool MeterStripAudioRoutingControl::setSystemAudioEnabled (bool enabled, bool persist)
{
    auto* capture = processor.systemAudioCapture.get();
    bool result = false;

    if (! enabled)
    {
        if (capture != nullptr)
            capture->requestStop();

        processor.useSystemAudio.store (false);
        lastHardwareError.clear();
        systemAudioFailed = false;

        // Waits for a block the pump may be in (it reads the flag again under this lock) and for
        // frames the capture's thread may be handing to the recorder: after them nothing but the
        // hardware device's callback feeds the processor, and the device may prepare it.
        processor.waitForSystemAudioDeliveries();
        const juce::ScopedLock waitForPump (processor.getCallbackLock());
    }
    else if (capture != nullptr)
    {
        lastHardwareError.clear();
        systemAudioFailed = false;

        // A start in progress (even one asked to stop a moment ago) or a running capture is
        // kept; an idle or failed capture is started anew, at the system's own rate as an
        // earlier start found it (48 kHz before any), whatever rate the hardware input ran at.
        const bool keptCapture = capture->cancelPendingStop();
        auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;

        if (! keptCapture)
            systemAudioSampleRate = capture->getSystemSampleRate() > 0.0 ? capture->getSystemSampleRate() : kFallbackSampleRate;

        // A kept start may have seen the hardware input opened meanwhile, which prepared the
        // processor for the device: the device goes, and the capture's rate comes back.
        if (! keptCapture || device != nullptr)
        {
            // A kept capture with no open device skips this step, since the processor is still
            // prepared for it. Otherwise the device closes before the prepare, so that its
            // callback has ended when the rate changes.
            if (deviceManager != nullptr)
                deviceManager->closeAudioDevice();

            // The pump may still be inside a block on queued frames.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.prepareToPlay (systemAudioSampleRate, kSystemAudioBlockSize);
        }

        if (! keptCapture)
            capture->beginStart (systemAudioSampleRate);

        processor.useSystemAudio.store (true);
        result = true;
    }

    if (persist && settings != nullptr)
    {
        // The outcome is saved, not the request: asking for system audio without a capture object
        // saves false.
        settings->setValue (settings::standaloneUseSystemAudio.name, result);
        SettingsFile::saveIfNeeded (*settings);
    }

    syncFromProcessor();
    return result;
}

void MeterStripAudioRoutingControl::startHardwareAudioInput()
{
    if (deviceManager == nullptr)
    {
        lastHardwareError = "Audio input manager is unavailable.";
        syncFromProcessor();
        return;
    }

    initialiseHardwareAudioInput();
}

void MeterStripAudioRoutingControl::initialiseHardwareAudioInput()
{
    // A start posted by setContext may arrive after the user has gone back to system audio; a
    // device opened then would feed the processor beside the capture.
    if (deviceManager == nullptr || isSystemAudioOn())
        return;

    // A start that left the JACK devices unscanned may have been moments ago.
    platform::DeferredJackScan::complete (*deviceManager);
    const auto savedSetup = settings != nullptr ? settings->getXmlValue (settings::audioSetup) : nullptr;
    // Asks for inputs and no outputs. With no saved setup, or one that cannot be opened, the
    // manager may take the default device, as the fourth argument allows. An empty string means
    // success.
    lastHardwareError = deviceManager->initialise (kMaxInputChannels, 0, savedSetup.get(), true, {}, nullptr);

    if (lastHardwareError.isEmpty())
    {
        // The manager can report success without an open device or an active input, so both are
        // checked here.
        const auto* device = deviceManager->getCurrentAudioDevice();

        if (device == nullptr || device->getActiveInputChannels().isZero())
            lastHardwareError = "No active audio input channels.";
    }

    if (lastHardwareError.isEmpty())
        sanitiseHardwareRoutes();

    syncFromProcessor();
}

// Cuts both masks to the channels there are, gives an emptied side a default, then stores and
// saves them. With 2 channels allowed is 3: a left mask of 5 becomes 1, and a right mask of 8
// becomes 0 and so 2. With 1 channel an empty right side takes 1, sharing the only input.
void MeterStripAudioRoutingControl::sanitiseHardwareRoutes()
{
    const int count = getOpenDeviceInputCount();
    const int allowed = (1 << count) - 1;
    const int masks = processor.routingMasks.load (std::memory_order_acquire);
    const int left = masks & allowed;
    const int right = (masks >> 8) & allowed;

    storeRoutingMasks (left != 0 ? left : 1, right != 0 ? right : (count > 1 ? 2 : 1));
    persistSettings();
}

void MeterStripAudioRoutingControl::persistSettings()
{
    if (settings == nullptr)
        return;

    // Read back from the processor, so the file gets the values in use, not those of a widget. The
    // source choice is saved by setSystemAudioEnabled instead.
    const int masks = processor.routingMasks.load (std::memory_order_acquire);
    settings->setValue (kTrimKey.name, (double) processor.inputTrimDb.load());
    settings->setValue (settings::standaloneLeftRouteMask.name, masks & kChannelBits);
    settings->setValue (settings::standaloneRightRouteMask.name, (masks >> 8) & kChannelBits);
    SettingsFile::saveIfNeeded (*settings);
}

void MeterStripAudioRoutingControl::storeRoutingMasks (int leftByte, int rightByte)
{
    // Both sides travel in one atomic value, so a reader cannot meet a new left with an old right.
    // Left 1 and right 2 give 0x0201.
    processor.routingMasks.store ((leftByte & kChannelBits) | ((rightByte & kChannelBits) << 8),
                                  std::memory_order_release);
}

//==============================================================================
bool MeterStripAudioRoutingControl::isSystemAudioOn() const noexcept
{
    return processor.useSystemAudio.load();
}

int MeterStripAudioRoutingControl::getOpenDeviceInputCount() const
{
    // Counts the channels the device offers, not the active ones. The result is at least 1, so a
    // mask of allowed channels made from it is never 0.
    if (deviceManager != nullptr)
        if (auto* device = deviceManager->getCurrentAudioDevice())
            return juce::jlimit (1, kMaxInputChannels, device->getInputChannelNames().size());

    // Without an open device, two channels fit the default routes L = 1 and R = 2.
    return 2;
}

void MeterStripAudioRoutingControl::syncFromProcessor()
{
    // What the status is about to show, read before the state it is made from: the capture's
    // start thread may move on meanwhile, and then the next tick sees a change and shows it.
    // Read after, it could record a state the status never showed.
    const auto signature = makeStatusSignature();
    // Notifications stay off here and for the source box: otherwise showing a value would run the
    // handlers that save it or switch the source.
    trimSlider.slider.setValue (processor.inputTrimDb.load(), juce::dontSendNotification);

    const bool systemAudio = isSystemAudioOn();
    const auto* capture = processor.systemAudioCapture.get();
    const int captureState = capture != nullptr ? capture->getState() : SystemAudioCapture::idle;
    int count = 2;

    if (systemAudio)
    {
        // System audio is shown as two channels. The processor's masks are left alone, so the
        // hardware routes return with the hardware source.
        routingMatrix.setAvailableChannels (2, true);
    }
    else
    {
        count = getOpenDeviceInputCount();
        routingMatrix.setAvailableChannels (count, false);

        // The same limits and defaults as in sanitiseHardwareRoutes, but for display alone:
        // nothing is stored.
        const int allowed = (1 << count) - 1;
        const int masks = processor.routingMasks.load (std::memory_order_acquire);
        const int left = masks & allowed;
        const int right = (masks >> 8) & allowed;
        routingMatrix.leftMask = left != 0 ? left : 1;
        routingMatrix.rightMask = right != 0 ? right : (count > 1 ? 2 : 1);
        routingMatrix.repaint();
    }

    juce::String status;

    // The order decides. A failed capture comes first, because the timer has by then switched to
    // hardware and an input count would hide the reason. A hardware error counts only while
    // hardware is the source. An idle or absent capture falls through to the count, "2 INPUTS".
    if (systemAudioFailed)
        status = "SYSTEM ERROR";
    else if (! systemAudio && lastHardwareError.isNotEmpty())
        status = "INPUT ERROR";
    else if (systemAudio && capture != nullptr && captureState == SystemAudioCapture::failed)
        status = "SYSTEM ERROR";
    else if (systemAudio && capture != nullptr && captureState == SystemAudioCapture::running)
        status = capture->isServerConnected() ? "SYSTEM READY" : "SYSTEM LOST";
    else if (systemAudio && capture != nullptr && captureState == SystemAudioCapture::starting)
        status = "SYSTEM STARTING";
    else
        status = formatInputCount (count);

    statusLabel.setText (status, juce::dontSendNotification);
    sourceBox.setSelectedId (systemAudio ? kSystemAudioId : kAudioInputId, juce::dontSendNotification);

    // What the status now shows, so that the timer follows on from here: a switch made between
    // two ticks would otherwise leave it comparing against the state of the last tick, and a
    // capture that got back to that state would stay shown as starting.
    lastStatusSignature = signature;
    repaint();
}

void MeterStripAudioRoutingControl::rebuildSourceList()
{
    sourceBox.clear (juce::dontSendNotification);
    sourceBox.addItem ("SYSTEM AUDIO", kSystemAudioId);
    sourceBox.addItem ("AUDIO INPUT", kAudioInputId);
    sourceBox.setSelectedId (isSystemAudioOn() ? kSystemAudioId : kAudioInputId, juce::dontSendNotification);
}

void MeterStripAudioRoutingControl::sourceChosen()
{
    switch (sourceBox.getSelectedId())
    {
        case kAudioInputId:
            // System audio goes off first, since initialiseHardwareAudioInput returns early while
            // it is on.
            setSystemAudioEnabled (false, true);
            startHardwareAudioInput();
            sanitiseHardwareRoutes();
            syncFromProcessor();
            break;

        case kSystemAudioId:
            setSystemAudioEnabled (true, true);
            break;

        default:
            break;
    }
}

//==============================================================================
juce::String MeterStripAudioRoutingControl::makeStatusSignature() const
{
    // Gathers what can change without a call to this class: capture state, server connection,
    // device name and channel count, besides the source. Errors are not part of it, so code that
    // changes lastHardwareError or systemAudioFailed has to call syncFromProcessor itself.
    juce::String signature = isSystemAudioOn() ? "SYSTEM" : "HARDWARE";

    if (const auto* capture = processor.systemAudioCapture.get())
        signature << "|" << capture->getState() << (capture->isServerConnected() ? "" : "|lost");

    if (deviceManager != nullptr)
        if (auto* device = deviceManager->getCurrentAudioDevice())
            signature << "|" << device->getName() << "|" << device->getInputChannelNames().size();

    return signature;
}

void MeterStripAudioRoutingControl::timerCallback()
{
    if (auto* capture = processor.systemAudioCapture.get(); capture != nullptr && isSystemAudioOn())
    {
        const auto state = capture->getState();

        // System audio is on, yet the capture has failed or gone idle. The flag is lowered below,
        // which lets the hardware start go ahead and keeps later ticks out of this branch.
        if (state == SystemAudioCapture::failed || state == SystemAudioCapture::idle)
        {
            // Falls back to the hardware input; "standaloneUseSystemAudio" stays as saved, so
            // the next start tries system audio again.
            capture->requestStop();
            processor.useSystemAudio.store (false);
            processor.waitForSystemAudioDeliveries();
            lastHardwareError.clear();
            systemAudioFailed = false;
            syncFromProcessor();

            // Set before the hardware start, so that the status reads SYSTEM ERROR even when the
            // device opens well. It stays until setSystemAudioEnabled clears it.
            systemAudioFailed = true;
            startHardwareAudioInput();
            syncFromProcessor();
        }
    }

    if (makeStatusSignature() != lastStatusSignature)
        syncFromProcessor();
}

//==============================================================================
void MeterStripAudioRoutingControl::resized()
{
    // Margins of 8 at the sides and 6 above and below come off first. Each part is then limited to
    // what the earlier ones left, so a narrow control gives empty parts, not negative ones. A
    // width of 416 leaves 400: source 120, gap 12, trim 88, gap 12 and routing 168.
    const int width = juce::jmax (0, getWidth() - 16);
    const int height = juce::jmax (0, getHeight() - 12);
    constexpr int left = 8, top = 6;

    const int sourceWidth = juce::jmin (width, nearest (width, 0.3f));
    const int headingHeight = juce::jmin (height, 18);
    const int headingGap = juce::jmin (height - headingHeight, 2);
    sourceLabel.setBounds (left, top, sourceWidth, headingHeight);
    sourceBox.setBounds (left, top + headingHeight + headingGap, sourceWidth,
                         juce::jmin (height - headingHeight - headingGap, 28));

    const int trimGap = juce::jmin (width - sourceWidth, 12);
    const int rest = width - sourceWidth - trimGap;
    const int trimWidth = juce::jmin (rest, nearest (width, 0.22f));
    trimSlider.setBounds (left + sourceWidth + trimGap, top, trimWidth, height);

    const int routingGap = juce::jmin (rest - trimWidth, 12);
    const int routingX = left + sourceWidth + trimGap + trimWidth + routingGap;
    const int routingWidth = rest - trimWidth - routingGap;
    // Of a routing width of 168 the heading takes 104 and the status the remaining 64, so rounding
    // leaves no gap between them.
    const int headingWidth = juce::jmin (routingWidth, nearest (routingWidth, 0.62f));
    routingLabel.setBounds (routingX, top, headingWidth, headingHeight);
    statusLabel.setBounds (routingX + headingWidth, top, routingWidth - headingWidth, headingHeight);
    routingMatrix.setBounds (routingX, top + headingHeight + headingGap, routingWidth,
                             height - headingHeight - headingGap);
}
} // namespace orbantis
