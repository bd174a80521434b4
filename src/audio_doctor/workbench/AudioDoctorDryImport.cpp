// DRY import: the Load Dry menu, the file chooser, and the file read into a DRY slot.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/NonFiniteSamples.h"

namespace
{
constexpr int kLoadMenuFirstId = 101;

// The framework's formats and the media decoder's; ".m4a" and ".ogg" in lower case only.
const char* const kImportPatterns = "*.wav;*.aiff;*.flac;*.mp3;*.m4a;*.ogg;*.WAV;*.AIFF;*.FLAC;*.MP3";
} // namespace

void AudioDoctorContent::showLoadDryMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupLookAndFeel);

    for (int dry = dryA; dry <= dryC; ++dry)
        menu.addItem (kLoadMenuFirstId + dry, "Load " + sourceSlotLabel (dry));

    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadDryButton),
                        [safeThis] (int result)
                        {
                            const auto dry = result - kLoadMenuFirstId;

                            if (safeThis != nullptr && juce::isPositiveAndBelow (dry, 3))
                                safeThis->importDryAudio ((SourceSlot) dry);
                        });
}

void AudioDoctorContent::importDryAudio (SourceSlot slot)
{
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    importChooser = orbantis::platform::FileChooserDialog::open (
        { orbantis::platform::FileChooserDialog::Mode::openFile, "Import " + sourceSlotLabel (slot), importFolder, kImportPatterns, false, this },
        [safeThis, slot] (const juce::Array<juce::File>& chosen)
        {
            if (safeThis != nullptr)
                safeThis->completeDryImport (slot, chosen[0]);
        });
}

void AudioDoctorContent::completeDryImport (SourceSlot slot, const juce::File& file)
{
    if (file == juce::File() || ! juce::isPositiveAndBelow ((int) slot, 3))
        return;

    // The next chooser starts here even when this file turns out unreadable.
    importFolder = file.getParentDirectory();

    Asset asset;
    juce::String error;
    std::int64_t invalidSamples = 0;
    juce::String earlyEnd;

    if (! orbantis::audio_doctor::readAudioFile (file, asset, error, &invalidSamples,
                                                 orbantis::audio_doctor::kMaxDecodedAudioBytes, &earlyEnd))
    {
        setStatus (error);
        return;
    }

    sourceAssets[(size_t) slot] = std::make_unique<Asset> (std::move (asset));
    dropAllWetResults();

    // The first DRY source feeds every plug-in slot; a later one leaves the routes alone.
    if (slot == dryA || sourceAssets[dryA] == nullptr)
        for (auto& row : renderRoutes)
            row = { slot == dryA, slot == dryB, slot == dryC };

    refillDisplaySlots (slot);
    auto status = sourceSlotLabel (slot) + " loaded: " + sourceAssets[(size_t) slot]->name;

    juce::StringArray remarks;

    if (earlyEnd.isNotEmpty())
        remarks.add (earlyEnd);  // "DRY A loaded: cut.flac (ends early: …)"

    if (invalidSamples > 0)
        remarks.add (orbantis::audio_doctor::describeInvalidSamplesTakenAsSilence (invalidSamples));

    if (! remarks.isEmpty())
        status << " (" << remarks.joinIntoString ("; ") << ")";

    setStatus (status);
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
}
