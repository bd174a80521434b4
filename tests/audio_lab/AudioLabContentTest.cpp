// The Audio Lab window: its fresh state, import, toolbar colours and title-bar flags, mouse and
// keys, processing runs (without the denoiser, with stand-in models and with the real ones),
// export, and closing during a run.
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include "support/ChooserDialog.h"
#include "support/CutAudioFiles.h"
#include "support/FolderEntries.h"
#include "support/ScopedAddressSpaceLimit.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/WavBytes.h"
#include "support/WavFileContents.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <fstream>
#include <thread>

namespace orbantis
{
namespace
{
using test::AudioLabWindow;
using test::kCtrlClick;
using test::kLeftClick;
using test::kRightClick;
using test::mouseAt;

// The view area of a 680 x 520 window: y 76 … 486.
constexpr float kViewTop = 76.0f;
// 76 + 410 = 486. The view's middle is at y 281, so clicks at kViewTop + 300 (y 376) fall in the
// lower lane of a stereo recording and clicks at kViewTop + 10 (y 86) in the upper one.
constexpr float kViewHeight = 410.0f;

// Each channel is seeded with seed + ch, so the channels of one recording differ while a repeated
// call gives the same arguments to the generator. A swapped or copied channel would therefore show
// in a comparison.
juce::AudioBuffer<float> makeNoise (int channels, int length, float level = 0.1f, int seed = 1)
{
    std::vector<std::vector<float>> data;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto noise = test::makeWhiteNoise (length, -30.0, seed + ch);

        // The generator is asked for -30 dB, which is 10^(-30/20) = 0.0316 as a factor. Dividing
        // by that and multiplying by level brings the noise to level: the default 0.1 scales each
        // sample by about 3.16.
        for (auto& s : noise)
            s *= level / 0.0316f;

        data.push_back (std::move (noise));
    }

    return test::toBuffer (data);
}

// Adds nothing to the painting fixture; it names this suite and is the base of the suites that run
// the real models.
class AudioLabContentTest : public test::PaintingTest
{
};

TEST_F (AudioLabContentTest, AFreshWindowShowsTheHoloViewWithNothingToDo)
{
    AudioLabWindow window (test::noModels(), {});

    EXPECT_EQ (window->getViewMode(), 1);
    EXPECT_TRUE (window->holoPsrToggle.getToggleState());
    EXPECT_FALSE (window->waveformToggle.getToggleState());
    EXPECT_FALSE (window->spectroToggle.getToggleState());
    EXPECT_TRUE (window->importButton.isEnabled());

    // With no recording there is nothing to process, export, reset or play, so import is the one
    // action button left enabled.
    for (auto* control : std::initializer_list<juce::Component*> { &window->processButton, &window->exportButton,
                                                                   &window->resetButton, &window->playButton,
                                                                   &window->processedToggle })
        EXPECT_FALSE (control->isEnabled()) << control->getName();

    // Later tests build on these two defaults: 30 s gives the 30 * 48000 room tone frames of a
    // full run, and 0.85 is the blend in an export that leaves the slider alone.
    EXPECT_EQ (window->roomToneLengthBox.getText(), "30 sec");
    EXPECT_DOUBLE_EQ (window->denoiseSlider.getValue(), 0.85);
    EXPECT_EQ (window->getStatusNotice(), "");
    EXPECT_FALSE (window->isDenoiserReady());
    EXPECT_TRUE (OrbantisLookAndFeel::holoTitleBar);
    EXPECT_FALSE (OrbantisLookAndFeel::spectroTitleBar);
}

// Two lengths cover both sides of the spectrogram's smallest input, and two channel counts show
// that nothing is mixed down to stereo.
TEST_F (AudioLabContentTest, ImportKeepsEveryChannelAndMakesTheOverviews)
{
    AudioLabWindow window (test::noModels(), {});

    window.import ("short.wav", makeNoise (2, 500), 48000.0);
    EXPECT_EQ (window->getOriginalBuffer().getNumChannels(), 2);
    EXPECT_EQ (window->getOriginalBuffer().getNumSamples(), 500);
    // A recording this short gets one envelope entry per sample, 500 here; the 4800 samples used
    // further down give 512.
    EXPECT_EQ (window->getPeakEnvelope().size(), 500u);
    // 500 samples do not fill one 1024-sample window, so there is no column and no valid image,
    // yet the recording can still be processed and played.
    EXPECT_EQ (window->getSpectrogramColumns(), 0);
    EXPECT_FALSE (window->getSpectrogramImage().isValid());
    EXPECT_TRUE (window->processButton.isEnabled());
    EXPECT_TRUE (window->resetButton.isEnabled());
    EXPECT_TRUE (window->playButton.isEnabled());
    EXPECT_FALSE (window->exportButton.isEnabled());

    // The length is chosen for a whole number of columns: 1024 samples fill the first window and
    // each further 256 add one, so 1024 + 7 * 256 = 2816 samples give 8 columns.
    window.import ("six.wav", makeNoise (6, 1024 + 256 * 7), 44100.0);
    EXPECT_EQ (window->getOriginalBuffer().getNumChannels(), 6);
    EXPECT_EQ (window->getSpectrogramColumns(), 8);
    EXPECT_EQ (window->getSpectrogramImage().getWidth(), 8);
    EXPECT_EQ (window->getSpectrogramImage().getHeight(), 512);
    EXPECT_EQ (window->getFileSampleRate(), 44100.0);
}

TEST_F (AudioLabContentTest, ImportOpensTheFrameworksOwnChooserAndLoadsWhatIsChosen)
{
    AudioLabWindow window (test::noModels(), {});
    // The file is written straight to disk and not imported, so the 4800 samples seen at the end
    // can only have come through the dialog.
    test::writeRecording (window.work.getChildFile ("chosen.wav"), makeNoise (2, 4800), 48000.0);

    // Calling the handler directly stands for the click. The dialog appears later, so the next
    // step has to wait for it.
    window->importButton.onClick();
    auto* dialog = test::waitForChooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Import Audio");

    auto* browser = test::findInTree<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->isSaveMode());
    ASSERT_TRUE (test::chooseInDialog (*dialog, window.work.getChildFile ("chosen.wav")));
    // Choosing a file does not load it at once; messages must be dispatched until the new buffer
    // has arrived, and the length tells that it has.
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window->getOriginalBuffer().getNumSamples() == 4800; }));
    EXPECT_EQ (window->getOriginalBuffer().getNumChannels(), 2);
}

// First brings every state that belongs to one recording away from its default, with asserts to
// prove it, then imports another file and expects each back at its default.
TEST_F (AudioLabContentTest, ASecondImportClearsTheResultTheSoloAndProcessed)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("first.wav", makeNoise (2, 48000), 48000.0);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());
    ASSERT_TRUE (window->isRecordingProcessed());
    ASSERT_GT (window->getRoomToneBuffer().getNumSamples(), 0);

    // y 376 is in the lower lane, so the right click solos channel 1. The second recording is mono
    // and has no channel 1, so a solo that survived the import would point past its channels.
    window->mouseDown (mouseAt (*window, { 300.0f, kViewTop + 300.0f }, kRightClick));
    // The synchronous notification runs the toggle's handler before the call returns; the preview
    // source already reads the processed signal at the assert below.
    window->processedToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (window->getSoloChannel(), 1);
    ASSERT_TRUE (window->getPreviewSource().useProcessed.load());

    window.import ("second.wav", makeNoise (1, 48000), 48000.0);

    EXPECT_FALSE (window->isRecordingProcessed());
    EXPECT_EQ (window->getRoomToneBuffer().getNumSamples(), 0);
    EXPECT_EQ (window->getProcessedBuffer().getNumSamples(), 0);
    EXPECT_EQ (window->getSoloChannel(), -1);
    EXPECT_FALSE (window->processedToggle.getToggleState());
    EXPECT_FALSE (window->processedToggle.isEnabled());
    EXPECT_FALSE (window->getPreviewSource().useProcessed.load());
    EXPECT_FALSE (window->exportButton.isEnabled());
    EXPECT_EQ (window->progress.load(), 0.0f);
    EXPECT_EQ (window->getStatusNotice(), "");
}

// Peak virtual memory of this process, in kB.
long readVmPeakKb()
{
    // VmPeak is a high-water mark: memory taken and given back in between still raises it, which a
    // reading of the current size would miss.
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmPeak:", 0) == 0)
            return std::stol (line.substr (7));

    // Reached when the status file cannot be read or has no such line.
    return -1;
}

TEST_F (AudioLabContentTest, AFileTooLongForMemoryIsRefusedWithoutAllocatingAndChangesNothing)
{
    AudioLabWindow window (test::noModels(), {});
    const auto kept = window.import ("kept.wav", makeNoise (2, 4800), 48000.0);
    // The buffer's address is kept as well as its length, so a recording reloaded with equal
    // contents would still be noticed.
    const auto* recordingBefore = &window->getOriginalBuffer();

    // A small mono FLAC file whose stream header claims one frame more than 2 GiB of float
    // samples hold.
    const auto flac = window.work.getChildFile ("claims_too_much.flac");
    {
        // The inner scope destroys the writer, which completes the file before its bytes are read
        // back and changed.
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (flac.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = makeNoise (1, 4800);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    // Only the length in the stream header is altered. The frame count is a 36-bit field: its top
    // four bits share byte 21 with part of the sample format, hence the mask 0xf0, and the other
    // 32 are bytes 22 to 25, 0x20000001 = 536870913. At 4 bytes a sample that is 2 GiB and 4
    // bytes.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    data[21] &= 0xf0;                                  // total samples: 2^29 + 1
    data[22] = 0x20;
    data[23] = 0x00;
    data[24] = 0x00;
    data[25] = 0x01;
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));

    // The two readings enclose the import alone, so the noise and file bytes prepared above do not
    // count towards the difference.
    const long peakBefore = readVmPeakKb();
    // True although the file is refused: the result tells that the import ran to its end, not that
    // a recording was loaded. The limit in the notice is 2^29 / 48000 = 11184.8 s, which is
    // 3:06:24 with the fraction dropped.
    ASSERT_TRUE (window.importFile (flac));
    const long peakAfter = readVmPeakKb();

    // The notice names the longest file the Audio Lab takes at this one's rate and channels.
    EXPECT_EQ (window->getStatusNotice(), "Audio file is too long for the Audio Lab. At 48000 Hz and 1 channel it takes up to 3:06:24.");
    // Room for the claimed samples would need more than 2 GiB, so staying under 1 GiB shows that
    // the length was refused before any such buffer was made.
    EXPECT_LT (peakAfter - peakBefore, 1024L * 1024L) << "kB of address space taken on the way";
    EXPECT_EQ (&window->getOriginalBuffer(), recordingBefore);
    EXPECT_EQ (window->getOriginalBuffer().getNumSamples(), 4800);
    EXPECT_EQ (window->getPeakEnvelope().size(), 512u);
    EXPECT_TRUE (window->processButton.isEnabled());

    // The next import clears the notice.
    window.importFile (kept);
    EXPECT_EQ (window->getStatusNotice(), "");
}

// All bad files go through one window in turn. Each must leave the 4800 kept samples in place and
// replace the notice of the row before it.
TEST_F (AudioLabContentTest, FilesWithoutARecordingSayWhatIsWrongAndChangeNothing)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("kept.wav", makeNoise (1, 4800), 48000.0);
    const auto file = [&window] (const char* name) { return window.work.getChildFile (name); };
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (file ("empty.wav").replaceWithText (""));
    // A real program file under a .wav name: the contents have to decide, not the extension.
    ASSERT_TRUE (juce::File ("/bin/true").copyFileTo (file ("program.wav")));
    juce::MemoryBlock noise (4096);
    // The fixed seed makes the same bytes on each run, so the decoder is never given a chance
    // pattern that differs between runs.
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (file ("noise.mp3").replaceWithData (noise.getData(), noise.getSize()));
    // A readable header without samples is told apart from a file that is no audio at all: the
    // notice speaks of missing frames, as it does for the file of zero bytes.
    ASSERT_TRUE (test::WavBytes().writeTo (file ("header_only.wav")));
    // Two frames of silence are present here, so the refusal comes from the rate of 2 Hz and not
    // from an empty file.
    ASSERT_TRUE (test::WavBytes (2).silence (2).writeTo (file ("2hz.wav")));

    const std::pair<const char*, const char*> rows[] = {
        { "notes.wav", "Not an audio file." },
        { "program.wav", "Not an audio file." },
        { "noise.mp3", "Not an audio file." },
        { "empty.wav", "Audio file has no audio frames." },
        { "header_only.wav", "Audio file has no audio frames." },
        { "2hz.wav", "Sample rate of 2 Hz is outside 8000 to 768000 Hz." },
    };

    for (const auto& [name, notice] : rows)
    {
        SCOPED_TRACE (name);
        window.importFile (file (name));
        EXPECT_EQ (window->getOriginalBuffer().getNumSamples(), 4800);
        EXPECT_EQ (window->getStatusNotice(), notice);
    }
}

TEST_F (AudioLabContentTest, ACutFileIsImportedAsFarAsItGoesAndTheStatusSaysSo)
{
    AudioLabWindow window (test::noModels(), {});
    const auto whole = test::CutAudioFiles::encodeSine (window.work.getFolder(), "sine.flac", { "-c:a", "flac" });
    const auto cut = test::CutAudioFiles::cutCopy (whole, "cut.flac", 0.5);
    // ffmpeg decodes the same cut file independently. The cut can fall inside a compressed frame,
    // so the number of frames that survive is taken from this reference instead of being worked
    // out.
    const auto reference = test::CutAudioFiles::decodedByFfmpeg (cut);
    ASSERT_TRUE (reference.readable);

    ASSERT_TRUE (window.importFile (cut));
    const int frames = window->getOriginalBuffer().getNumSamples();
    EXPECT_EQ (frames, reference.samples.getNumSamples());
    // The declared length is 240000 / 48000 = 5.000 s. The decoded length is built from the
    // window's own frame count, which the line above has already compared with the reference.
    EXPECT_EQ (window->getStatusNotice(), "cut.flac ends early: its header declares 5.000 s of audio, only "
                                              + juce::String (frames / 48000.0, 3) + " s could be decoded.");

    // The next whole file clears it.
    ASSERT_TRUE (window.importFile (whole));
    EXPECT_EQ (window->getOriginalBuffer().getNumSamples(), 240000);
    EXPECT_EQ (window->getStatusNotice(), "");
}

// The view modes are 0 for the waveform, 1 for the holo view and 2 for the spectrogram. Starting
// from the holo view, two switches show that each toggle releases the one before it and that the
// colours are set anew, not just once.
TEST_F (AudioLabContentTest, ViewTogglesSetTheToolbarColoursAndTitleBarFlags)
{
    AudioLabWindow window (test::noModels(), {});

    // Only the synchronous notification makes the handler finish before the colours and flags are
    // read.
    window->spectroToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (window->getViewMode(), 2);
    EXPECT_FALSE (window->holoPsrToggle.getToggleState());
    EXPECT_EQ (window->importButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xFFD5D3DE));
    EXPECT_EQ (window->importButton.findColour (juce::TextButton::textColourOnId), juce::Colour (0xFF1A1A24));
    EXPECT_EQ (window->roomToneLengthBox.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xFF1A1A24));
    EXPECT_EQ (window->processedToggle.findColour (juce::ToggleButton::tickColourId), juce::Colour (0xFFD5D3DE));
    // The same colour as the button text, with alpha 0x33, which is 51 / 255 = 20 %.
    EXPECT_EQ (window->denoiseSlider.findColour (juce::Slider::trackColourId), juce::Colour (0x33D5D3DE));
    EXPECT_TRUE (OrbantisLookAndFeel::spectroTitleBar);
    EXPECT_FALSE (OrbantisLookAndFeel::holoTitleBar);

    window->waveformToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (window->getViewMode(), 0);
    EXPECT_EQ (window->playButton.findColour (juce::TextButton::textColourOffId), OrbantisLookAndFeel::ink);
    EXPECT_EQ (window->playButton.findColour (juce::TextButton::textColourOnId), OrbantisLookAndFeel::bgPanel);
    EXPECT_EQ (window->denoiseLabel.findColour (juce::Label::textColourId), OrbantisLookAndFeel::ink);
    // The waveform view has no title-bar flag of its own, so both flags must be off.
    EXPECT_FALSE (OrbantisLookAndFeel::spectroTitleBar);
    EXPECT_FALSE (OrbantisLookAndFeel::holoTitleBar);
}

// The flags are static members of the look and feel and outlive any window. Left set, they would
// carry this window's state over to whatever is opened next, other tests included.
TEST_F (AudioLabContentTest, ClosingTheWindowClearsTheThreeTitleBarFlags)
{
    {
        // The inner scope ends the window's life, so the checks after it see what its destructor
        // left behind. The asserts before that make sure two of the flags were really on.
        AudioLabWindow window (test::noModels(), {});
        window.import ("take.wav", makeNoise (1, 9600), 48000.0);
        window->processAudio();
        ASSERT_TRUE (window.waitForJobs());
        window->spectroToggle.setToggleState (true, juce::sendNotificationSync);
        ASSERT_TRUE (OrbantisLookAndFeel::spectroTitleBar);
        ASSERT_TRUE (OrbantisLookAndFeel::spectroProcessed);
    }

    EXPECT_FALSE (OrbantisLookAndFeel::holoTitleBar);
    EXPECT_FALSE (OrbantisLookAndFeel::spectroTitleBar);
    EXPECT_FALSE (OrbantisLookAndFeel::spectroProcessed);
}

// The window is 680 wide. The view toggles are laid out from the right: 592 + 80 = 672, then 508
// and 424 with gaps of 4. The buttons start at 10 from the left and repeat every 76, which is 68
// wide and a gap of 8.
TEST_F (AudioLabContentTest, ToolbarLayoutFollowsTheWindowWidth)
{
    AudioLabWindow window (test::noModels(), {});
    struct Case { juce::Component* control; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { &window->importButton, { 10, 4, 68, 32 } },   { &window->processButton, { 86, 4, 68, 32 } },
        { &window->exportButton, { 162, 4, 68, 32 } },  { &window->resetButton, { 238, 4, 68, 32 } },
        { &window->spectroToggle, { 592, 8, 80, 24 } }, { &window->holoPsrToggle, { 508, 8, 80, 24 } },
        { &window->waveformToggle, { 424, 8, 80, 24 } }, { &window->roomToneLengthBox, { 334, 8, 80, 24 } },
        { &window->playButton, { 10, 42, 56, 28 } },    { &window->processedToggle, { 74, 42, 96, 28 } },
        { &window->denoiseSlider, { 244, 42, 428, 28 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.control->getBounds(), c.bounds) << c.control->getName();

    // The label's right edge meets the slider's left edge at 244; its width is left open here.
    EXPECT_EQ (window->denoiseLabel.getRight(), 244);

    // A narrow window cuts the slots short instead of overlapping them.
    window->setSize (200, 50);
    // At a width of 200 the export button is cut at x 190, so 28 of its 68 remain. The reset
    // button would start at 238, past that edge, and gets no width. The play button, from y 42, is
    // cut at y 48 in the same way.
    EXPECT_EQ (window->exportButton.getBounds(), juce::Rectangle<int> (162, 4, 28, 32));
    // Only the width counts here: a control without width takes no clicks, wherever its slot was
    // placed.
    EXPECT_EQ (window->resetButton.getWidth(), 0);
    EXPECT_EQ (window->playButton.getBounds(), juce::Rectangle<int> (10, 42, 56, 6));
}

// Right click and Ctrl click share one meaning, the lane pick. With two lanes it toggles a solo;
// with one lane there is nothing to choose and it acts as a plain click, a seek.
TEST_F (AudioLabContentTest, ALanePickSolosAChannelOnStereoAndSeeksOnMono)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("stereo.wav", makeNoise (2, 48000), 48000.0);
    // y is 76 + 307.5 = 383.5, inside the lower lane. x 340 is the middle of the plot, which runs
    // from 4 to 676: (340 - 4) / 672 = 0.5.
    const juce::Point<float> lowerHalf { 340.0f, kViewTop + 0.75f * kViewHeight };

    // The first click on the lane solos it and the second on the same lane releases it, so each
    // modifier starts and ends without a solo.
    for (const auto mods : { kRightClick, kCtrlClick })
    {
        window->mouseDown (mouseAt (*window, lowerHalf, mods));
        EXPECT_EQ (window->getSoloChannel(), 1);
        window->mouseDown (mouseAt (*window, lowerHalf, mods));
        EXPECT_EQ (window->getSoloChannel(), -1);
    }

    // A plain click seeks; outside the view nothing happens.
    window->mouseDown (mouseAt (*window, lowerHalf, kLeftClick));
    EXPECT_EQ (window->getSoloChannel(), -1);
    // Half of 48000 samples is 24000. The tolerance of 100 is a little more than one pixel, 48000
    // / 672 = 71 samples.
    EXPECT_NEAR (window->getPreviewSource().position.load(), 24000, 100);
    // y 20 lies in the toolbar above the view. The position has to stay where the click before it
    // left it.
    window->mouseDown (mouseAt (*window, { 100.0f, 20.0f }, kLeftClick));
    EXPECT_NEAR (window->getPreviewSource().position.load(), 24000, 100);

    window.import ("mono.wav", makeNoise (1, 48000), 48000.0);
    // x is 4 + 168 = 172, a quarter of the plot, so the position is 48000 / 4 = 12000.
    window->mouseDown (mouseAt (*window, { 4.0f + 0.25f * 672.0f, lowerHalf.y }, kRightClick));
    EXPECT_EQ (window->getSoloChannel(), -1);
    EXPECT_NEAR (window->getPreviewSource().position.load(), 12000, 100);

    // A drag seeks at any height.
    window->mouseDrag (mouseAt (*window, { 4.0f + 672.0f, 10.0f }, kLeftClick));
    // The right edge maps to the full length exactly, so no tolerance is needed.
    EXPECT_EQ (window->getPreviewSource().position.load(), 48000);
}

// The return value of keyPressed tells whether the key was used. Without a recording, or with
// another key or a modifier, it is false and the key stays free for others.
TEST_F (AudioLabContentTest, SpaceStartsAndStopsPlaybackOnlyWithARecording)
{
    AudioLabWindow window (test::noModels(), {});
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    EXPECT_FALSE (window->keyPressed (space));

    window.import ("take.wav", makeNoise (2, 4800), 48000.0);
    // Shift makes it a different key press, so a plain comparison with the space key must not
    // accept it.
    EXPECT_FALSE (window->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')));
    EXPECT_FALSE (window->keyPressed (juce::KeyPress ('a')));

    EXPECT_TRUE (window->keyPressed (space));
    EXPECT_TRUE (window->isPlaybackRunning());
    EXPECT_EQ (window->playButton.getButtonText(), "Stop");
    // The running timer is what later notices the end of the recording; without it playback would
    // not stop by itself.
    EXPECT_TRUE (window->isTimerRunning());

    EXPECT_TRUE (window->keyPressed (space));
    EXPECT_FALSE (window->isPlaybackRunning());
    EXPECT_EQ (window->playButton.getButtonText(), "Play");
}

// Runs without an audio device: the blocks are pulled here by hand and the timer's callback is
// called directly, so the outcome does not depend on timing.
TEST_F (AudioLabContentTest, TheTimerStopsPlaybackAtTheEnd)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("take.wav", makeNoise (2, 1000), 48000.0);
    window->startPlayback();

    auto& source = window->getPreviewSource();
    // Prepared at the recording's own 48000 Hz, so one output sample uses up one recorded sample.
    source.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> output (2, 512);

    // Two blocks of 512 make 1024 samples, 24 more than the recording holds, so the source has
    // reached its end when the callback looks.
    for (int block = 0; block < 2; ++block)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (output));

    window->timerCallback();
    EXPECT_FALSE (window->isPlaybackRunning());
    EXPECT_EQ (window->playButton.getButtonText(), "Play");
    EXPECT_FALSE (window->isTimerRunning());
}

// Imports, processes and solos first, so that there is a result, a picture and a solo to clear. An
// empty window would pass most of these checks without any reset.
TEST_F (AudioLabContentTest, ResetEmptiesTheWindow)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("take.wav", makeNoise (2, 48000), 48000.0);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());
    window->mouseDown (mouseAt (*window, { 300.0f, kViewTop + 10.0f }, kRightClick));

    // Called after the run has ended and returns with everything cleared; no messages are
    // dispatched before the checks.
    window->reset();

    EXPECT_EQ (window->getOriginalBuffer().getNumSamples(), 0);
    EXPECT_EQ (window->getRoomToneBuffer().getNumSamples(), 0);
    EXPECT_TRUE (window->getPeakEnvelope().empty());
    EXPECT_FALSE (window->getSpectrogramImage().isValid());
    EXPECT_EQ (window->getSoloChannel(), -1);
    EXPECT_FALSE (window->isRecordingProcessed());
    // This flag is static and not part of the window, so reset has to clear it explicitly.
    EXPECT_FALSE (OrbantisLookAndFeel::spectroProcessed);
    EXPECT_EQ (window->progress.load(), 0.0f);

    for (auto* control : std::initializer_list<juce::Component*> { &window->processButton, &window->exportButton,
                                                                   &window->resetButton, &window->playButton,
                                                                   &window->processedToggle })
        EXPECT_FALSE (control->isEnabled()) << control->getName();
}

// Runs without the denoiser: the room tone alone, and a status that says so.
TEST_F (AudioLabContentTest, WithoutModelsARunMakesTheRoomToneOnly)
{
    AudioLabWindow window (test::noModels(), {});
    // 32000 frames at 16000 Hz are 2 s, much shorter than the room tone asked for, so the tone has
    // to be made longer than its source.
    const auto source = window.import ("take.wav", makeNoise (2, 32000), 16000.0);
    window->roomToneLengthBox.setSelectedId (4, juce::dontSendNotification);   // "120 sec"

    // The length is taken from the box's selection when the run begins. It was set without a
    // notification, and the tone still comes out 120 s long.
    window->processAudio();
    EXPECT_TRUE (window->isJobRunning());
    ASSERT_TRUE (window.waitForJobs());

    // The room tone's steps end at 0.1, 0.15 and 0.2; the run ends there.
    const auto& points = window->getLastRunReport().progressPoints;
    // At least five points: 0, the three step ends 0.1, 0.15 and 0.2, and the final 1.
    ASSERT_GE (points.size(), 5u);
    EXPECT_TRUE (std::is_sorted (points.begin(), points.end()));

    // The search compares floats exactly. That works because the step ends are reported as these
    // very values and not summed up on the way.
    for (const float stepEnd : { 0.0f, 0.1f, 0.15f, 0.2f })
        EXPECT_NE (std::find (points.begin(), points.end(), stepEnd), points.end()) << stepEnd;

    // Nothing lies between 0.2 and 1, so no denoising was reported. A run with a denoiser has its
    // own points there and passes 0.95 before the end.
    EXPECT_EQ (points[points.size() - 2], 0.2f);
    EXPECT_EQ (points.back(), 1.0f);
    EXPECT_TRUE (window->getStatusNotice().startsWith ("Denoiser unavailable: room tone only. No DeepFilterNet3 models found (looked in "))
        << window->getStatusNotice();
    EXPECT_TRUE (window->isRecordingProcessed());
    EXPECT_TRUE (window->processedToggle.isEnabled());
    EXPECT_TRUE (window->exportButton.isEnabled());
    // The recording counts as processed although there is no denoised signal. Code that reads the
    // processed buffer has to check its length and not rely on that state alone.
    EXPECT_EQ (window->getProcessedBuffer().getNumSamples(), 0);
    EXPECT_EQ (window->getRoomToneBuffer().getNumChannels(), 2);
    // 120 * 16000 = 1920000 frames, at the recording's own rate.
    EXPECT_EQ (window->getRoomToneBuffer().getNumSamples(), 120 * 16000);

    // Exporting both writes no clean file: there is no denoised signal to write.
    AudioLabContent::exportMode = AudioLabContent::exportBoth;
    window->exportThreeTracks();
    ASSERT_TRUE (window.waitForJobs());
    const auto folder = source.getParentDirectory();
    EXPECT_FALSE (folder.getChildFile ("take_clean.wav").exists());
    const auto roomTone = test::WavFileContents::read (folder.getChildFile ("take_roomtone.wav"));
    EXPECT_TRUE (roomTone.readable);
    EXPECT_EQ (roomTone.samples.getNumSamples(), 120 * 16000);
    // One export opens its folder once, however many files it wrote.
    EXPECT_EQ (window.revealed.size(), 1);

    // Clean only: nothing to write, and the window says so.
    AudioLabContent::exportMode = AudioLabContent::exportCleanOnly;
    window->exportThreeTracks();
    // Checked straight after the call, with no messages dispatched: an export with nothing to
    // write does not begin at all.
    EXPECT_FALSE (window->isExportRunning());
    EXPECT_EQ (window->getStatusNotice(), AudioLabContent::kNothingToExportText);
    EXPECT_FALSE (folder.getChildFile ("take_clean.wav").exists());
    // The export mode is static, so it goes back to the value the other tests start from.
    AudioLabContent::exportMode = AudioLabContent::exportBoth;
}

// Without a usable denoiser a run makes the room tone only, and the window's own status says why.
TEST_F (AudioLabContentTest, TheStatusSaysWhyTheDenoiserCannotRun)
{
    test::TemporaryFolder temp;
    const auto corrupt = temp.getChildFile ("corrupt");
    // A complete copy with one file spoilt: the folder is found and the remaining models are good,
    // so the cause has to name enc.onnx itself.
    ASSERT_TRUE (juce::File (ORBANTIS_DENOISER_MODELS_DIR).copyDirectoryTo (corrupt));
    ASSERT_TRUE (corrupt.getChildFile ("enc.onnx").replaceWithText ("not a model"));

    struct Case
    {
        const char* name;
        juce::File models;
        // The start of the reason only. What follows it, such as the rest of the loader's message,
        // is not compared.
        juce::String cause;
    };
    const Case cases[] = {
        { "missing folder", temp.getChildFile ("no_models"),
          "No DeepFilterNet3 models found (looked in " + temp.getChildFile ("no_models").getFullPathName() },
        { "corrupt model", corrupt, "Could not load model enc.onnx: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioLabWindow window (c.models, {});
        EXPECT_FALSE (window->isDenoiserReady());
        // The fault is known as soon as the window opens, but the status stays empty until a run
        // is affected by it.
        EXPECT_EQ (window->getStatusNotice(), "");

        window.import ("take.wav", makeNoise (1, 9600), 48000.0);
        window->processAudio();
        ASSERT_TRUE (window.waitForJobs());
        // The fixed text, a full stop and the cause. Only the beginning of the status is compared
        // with it.
        const auto expected = juce::String (AudioLabContent::kRoomToneOnlyText) + ". " + c.cause;
        EXPECT_TRUE (window->getStatusNotice().startsWith (expected)) << window->getStatusNotice();
    }
}

TEST_F (AudioLabContentTest, ProcessWithoutARecordingDoesNothing)
{
    AudioLabWindow window (test::noModels(), {});
    window->processAudio();
    EXPECT_FALSE (window->isJobRunning());
    // An empty list of points shows that no run was begun, whereas one that began and ended at
    // once would have left at least a point.
    EXPECT_TRUE (window->getLastRunReport().progressPoints.empty());
}

// Keeps busy, while it lives, the stacks of ended threads that the C library holds for the next
// threads (the import's worker left one), so that a new thread needs new address space.
class CachedThreadStacksInUse
{
public:
    // Each thread takes a stack, a cached one where it fits, and holds it by waiting for the
    // event.
    CachedThreadStacksInUse()
    {
        for (auto& thread : threads)
            thread = std::thread ([this] { release.wait(); });
    }

    // The signal has to come before the joins: the threads wait without a timeout, and joining
    // first would hang.
    ~CachedThreadStacksInUse()
    {
        release.signal();

        for (auto& thread : threads)
            thread.join();
    }

private:
    // Constructed with manual reset, so one signal lets all eight threads go. An event that resets
    // itself would wake one and leave the others waiting.
    juce::WaitableEvent release { true };
    std::array<std::thread, 8> threads;  // more than the C library's cache holds of default stacks
};

// Makes the start of a thread fail for real by leaving no address space for its stack, first for a
// run and then for an export. Each time the window must say so and be usable again.
TEST_F (AudioLabContentTest, AWorkerThatCannotStartLeavesTheControlsUsable)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("take.wav", makeNoise (2, 9600), 48000.0);
    // The import's worker must have ended first. Only then has its stack gone back to the cache,
    // where the threads below can take it.
    ASSERT_TRUE (test::waitUntil ([&] { return window->getStoppingWorkerCount() == 0; }));

    {
        // The order matters. The threads need room to start, so they come before the limit; at the
        // end of the scope the limit, declared last, is lifted first.
        const CachedThreadStacksInUse stacks;
        const test::ScopedAddressSpaceLimit noRoomForAThread;
        window->processAudio();
    }

    // No messages are dispatched before this check: the failed start is handled within
    // processAudio itself.
    EXPECT_EQ (window->getStatusNotice(), "Could not start the processing thread.");
    EXPECT_FALSE (window->isJobRunning());
    EXPECT_TRUE (window->processButton.isEnabled());
    EXPECT_TRUE (window->importButton.isEnabled());
    EXPECT_EQ (window->progress.load(), 0.0f);

    // With room again, the run goes; then the export worker meets the same shortage.
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());
    EXPECT_TRUE (window->getStatusNotice().startsWith (AudioLabContent::kRoomToneOnlyText)) << window->getStatusNotice();
    // The run has left a worker too, whose stack must be back in the cache before the shortage is
    // set up again.
    ASSERT_TRUE (test::waitUntil ([&] { return window->getStoppingWorkerCount() == 0; }));

    {
        const CachedThreadStacksInUse stacks;
        const test::ScopedAddressSpaceLimit noRoomForAThread;
        window->exportThreeTracks();
    }

    EXPECT_EQ (window->getStatusNotice(), "Could not start the processing thread.");
    EXPECT_FALSE (window->isExportRunning());
    EXPECT_TRUE (window->exportButton.isEnabled());
    // Nothing was exported, so no folder may be opened.
    EXPECT_TRUE (window.revealed.isEmpty());
}

// Stand-in models whose mask is too short: every channel comes back unprocessed, and the status
// names them.
TEST_F (AudioLabContentTest, ChannelsTheDenoiserCouldNotProcessAreNamed)
{
    // These models load without an error, as the assert on the denoiser shows; their fault appears
    // only while a channel is being processed.
    const juce::File shortMask (juce::String (ORBANTIS_STUB_MODELS_DIR) + "/short_mask");
    struct Case { int channels; const char* status; };
    // One and two channels cover the singular and the plural wording. Channels are counted from 1
    // in the text.
    const Case cases[] = {
        { 1, "Ready to export (channel 1 not denoised)" },
        { 2, "Ready to export (channels 1, 2 not denoised)" },
    };

    for (const auto& c : cases)
    {
        AudioLabWindow window (shortMask, {});
        ASSERT_TRUE (window->isDenoiserReady());
        window.import ("take.wav", makeNoise (c.channels, 9600), 48000.0);
        window->processAudio();
        ASSERT_TRUE (window.waitForJobs());
        EXPECT_EQ (window->getStatusNotice(), c.status);
    }
}

// Has no members of its own; the separate name sets the tests that run the real models apart from
// the others.
class AudioLabRealModelsTest : public AudioLabContentTest
{
};

// Looks at the window at three moments: while the run goes, through its list of progress points,
// and after its completion has been applied.
TEST_F (AudioLabRealModelsTest, AFullRunReportsItsProgressAndEndsReadyToExport)
{
    AudioLabWindow window (test::realModels(), {});
    ASSERT_TRUE (window->isDenoiserReady());
    const auto speech = test::makeNoisySpeech (48000.0, 2);
    window.import ("speech.wav", speech.noisy, 48000.0);

    window->processAudio();

    // While the run goes, nothing may replace what it reads or writes.
    EXPECT_FALSE (window->importButton.isEnabled());
    EXPECT_FALSE (window->processButton.isEnabled());
    EXPECT_FALSE (window->exportButton.isEnabled());
    EXPECT_TRUE (window->isTimerRunning());
    // Calls the import directly, past the disabled button, so the refusal has to come from the
    // import itself. The job must still be running afterwards.
    window.importFile (window.work.getChildFile ("speech.wav"));
    EXPECT_TRUE (window->isJobRunning());
    ASSERT_TRUE (window.waitForJobs());

    const auto& points = window->getLastRunReport().progressPoints;
    // Seven is the least possible: 0, 0.1, 0.15, 0.2, one point of the denoising, 0.95 and 1.
    ASSERT_GE (points.size(), 7u);
    const auto denoisingBegins = std::find (points.begin(), points.end(), 0.2f);
    ASSERT_NE (denoisingBegins, points.end()) << "the room tone's share ends at 0.2";
    EXPECT_EQ (points.front(), 0.0f);
    EXPECT_EQ (points[points.size() - 2], 0.95f);
    EXPECT_EQ (points.back(), 1.0f);

    // Covers the points strictly between 0.2 and the closing pair 0.95 and 1. With nine points and
    // 0.2 at index 3, i runs over 4, 5 and 6. Writing i + 2 < size keeps the unsigned arithmetic
    // from going below zero.
    for (auto i = static_cast<size_t> (denoisingBegins - points.begin()) + 1; i + 2 < points.size(); ++i)
    {
        EXPECT_GT (points[i], points[i - 1]);
        EXPECT_LT (points[i], 0.95f);
    }

    EXPECT_TRUE (window->isRecordingProcessed());
    EXPECT_TRUE (OrbantisLookAndFeel::spectroProcessed);
    EXPECT_TRUE (window->processedToggle.isEnabled());
    EXPECT_TRUE (window->exportButton.isEnabled());
    EXPECT_TRUE (window->processButton.isEnabled());
    EXPECT_EQ (window->getStatusNotice(), "Ready to export");
    EXPECT_EQ (window->getProcessedBuffer().getNumChannels(), 2);
    EXPECT_EQ (window->getProcessedBuffer().getNumSamples(), speech.noisy.getNumSamples());
    // The default length of 30 s: 30 * 48000 = 1440000 frames.
    EXPECT_EQ (window->getRoomToneBuffer().getNumSamples(), 30 * 48000);
    EXPECT_FALSE (window->isTimerRunning());

    // The noise-only start is much quieter in the result.
    EXPECT_LT (test::rmsDb (window->getProcessedBuffer().getReadPointer (0), 0, speech.voiceBegin),
               test::rmsDb (speech.noisy.getReadPointer (0), 0, speech.voiceBegin) - 15.0);
}

// A full run comes first, then one with channel 1 soloed. The second must replace the processed
// buffer as a whole while keeping channel 0 bit for bit, and must not touch the room tone.
TEST_F (AudioLabRealModelsTest, ARerunOfOneChannelLeavesTheOtherAndTheRoomToneAlone)
{
    AudioLabWindow window (test::realModels(), {});
    const auto speech = test::makeNoisySpeech (48000.0, 2);
    window.import ("speech.wav", speech.noisy, 48000.0);

    // A solo before the first full run still makes a full run.
    window->mouseDown (mouseAt (*window, { 300.0f, kViewTop + 300.0f }, kRightClick));
    ASSERT_EQ (window->getSoloChannel(), 1);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());
    // A reference into the window's last report; it is used up before the next run begins. The
    // point 0.15 belongs to the room tone's steps and so proves that the tone was made in spite of
    // the solo.
    const auto& fullRunPoints = window->getLastRunReport().progressPoints;
    ASSERT_NE (std::find (fullRunPoints.begin(), fullRunPoints.end(), 0.15f), fullRunPoints.end()) << "a run with room tone";

    const auto* processedObjectBefore = &window->getProcessedBuffer();
    // Both a pointer and a copy are needed: the pointer shows whether the object was exchanged,
    // and the copy keeps the samples for comparison after that. The old pointer is only compared,
    // never read through.
    const juce::AudioBuffer<float> processedBefore (*processedObjectBefore);
    const auto* roomToneBefore = &window->getRoomToneBuffer();
    const juce::AudioBuffer<float> roomToneCopy (*roomToneBefore);

    window->processAudio();
    EXPECT_FALSE (window->processButton.isEnabled());
    ASSERT_TRUE (window.waitForJobs());

    const auto& points = window->getLastRunReport().progressPoints;
    EXPECT_EQ (points.front(), 0.0f);
    EXPECT_EQ (points.back(), 1.0f);

    const auto& processed = window->getProcessedBuffer();
    EXPECT_NE (&processed, processedObjectBefore) << "the re-run's result is swapped in";
    ASSERT_EQ (processed.getNumSamples(), processedBefore.getNumSamples());
    // Bytes are compared, not values within a tolerance: the channel without the solo has to be
    // carried over and not computed again with a nearly equal result.
    EXPECT_EQ (std::memcmp (processed.getReadPointer (0), processedBefore.getReadPointer (0),
                            sizeof (float) * static_cast<size_t> (processed.getNumSamples())),
               0);
    // Here the object must be the same one. The comparison after it reads channel 1, the soloed
    // one, which a re-run would be most likely to change.
    EXPECT_EQ (&window->getRoomToneBuffer(), roomToneBefore);
    EXPECT_EQ (std::memcmp (window->getRoomToneBuffer().getReadPointer (1), roomToneCopy.getReadPointer (1),
                            sizeof (float) * static_cast<size_t> (roomToneCopy.getNumSamples())),
               0);
    EXPECT_TRUE (window->isRecordingProcessed());
    EXPECT_EQ (window->getStatusNotice(), "Ready to export");
}

// The window is held by a pointer so that it can be destroyed in the middle of a run. Both the
// wait for the worker and the late completion message are put to the test.
TEST_F (AudioLabRealModelsTest, ClosingTheWindowDuringARunWaitsAndAppliesNothing)
{
    auto window = std::make_unique<AudioLabWindow> (test::realModels(), juce::File());
    window->import ("speech.wav", test::makeNoisySpeech (48000.0, 2).noisy, 48000.0);
    (*window)->processAudio();
    ASSERT_TRUE ((*window)->isJobRunning());

    // The destructor runs while the job is going, as the assert above has shown.
    window.reset();

    // The run's completion is still in the queue; it must find the window gone.
    test::dispatchMessagesUntil ([] { return false; }, 300);
    // Applying a finished run would set this flag, so it is the trace that a late completion would
    // leave.
    EXPECT_FALSE (OrbantisLookAndFeel::spectroProcessed);
}

// A float WAV file with NaN and infinite samples: the result is finite and the status counts them.
TEST_F (AudioLabRealModelsTest, InvalidSamplesAreTakenAsSilenceAndCounted)
{
    AudioLabWindow window (test::realModels(), {});
    auto speech = test::makeNoisySpeech (48000.0, 2);
    // One bad sample in channel 0 and two in channel 1 make the 3 of the status: the count goes
    // over all channels. NaN and both infinities are covered.
    speech.noisy.setSample (0, 48000, std::numeric_limits<float>::quiet_NaN());
    speech.noisy.setSample (1, 96000, std::numeric_limits<float>::infinity());
    speech.noisy.setSample (1, 96001, -std::numeric_limits<float>::infinity());

    const auto file = window.work.getChildFile ("float.wav");
    {
        juce::WavAudioFormat wav;
        // With 32 bits this format writes floating-point samples, which can hold NaN and infinity;
        // integer samples could not. The scope closes the file before it is imported.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (speech.noisy, 0, speech.noisy.getNumSamples()));
    }

    window.importFile (file);
    // The import leaves the recording as it is, so the silence has to be put in later, by the run
    // and again by the export, which reads the same recording.
    ASSERT_TRUE (std::isnan (window->getOriginalBuffer().getSample (0, 48000))) << "the decoder keeps the bad sample";
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());

    EXPECT_EQ (window->getStatusNotice(), "Ready to export (3 invalid samples taken as silence)");
    const auto& processed = window->getProcessedBuffer();

    // Every sample is checked, not only the three bad places, because a single NaN inside a filter
    // or a model could spread over what follows it.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < processed.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (processed.getSample (ch, i))) << "channel " << ch << ", sample " << i;

    // The clean file blends the recording in: its bad samples are silence there too.
    window->exportThreeTracks();
    ASSERT_TRUE (window.waitForJobs());
    const auto clean = test::WavFileContents::read (window.work.getChildFile ("float_clean.wav"));
    ASSERT_TRUE (clean.readable);
    // The slider is still at 0.85. The recording's share would be 0.15 * NaN, which is NaN; taken
    // as silence it adds 0, and 0.85 of the processed sample remains.
    const float expected = 0.85f * processed.getSample (0, 48000);
    EXPECT_NEAR (clean.samples.getSample (0, 48000), expected, test::kOne24BitStep);
}

// A run's progress moves with the work, chunk by chunk, and names what it is doing.
TEST_F (AudioLabRealModelsTest, ProgressRisesChunkByChunkAndNamesEachPhase)
{
    AudioLabWindow window (test::realModels(), {});
    const auto speech = test::makeNoisySpeech (48000.0, 2);
    // The same speech five times in a row, long enough for the denoiser to work in several chunks
    // per channel and so to report in between.
    juce::AudioBuffer<float> recording (2, 5 * speech.noisy.getNumSamples());

    for (int part = 0; part < 5; ++part)
        for (int ch = 0; ch < 2; ++ch)
            recording.copyFrom (ch, part * speech.noisy.getNumSamples(), speech.noisy, ch, 0, speech.noisy.getNumSamples());

    window.import ("speech.wav", recording, 48000.0);
    // The phase text belongs to a running job: empty before the run and, as checked at the end,
    // empty again after it.
    EXPECT_EQ (window->getPhaseText(), "");
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());

    // 30 s of stereo: the room tone's analysis and synthesis move the first fifth block by block
    // (about 1400 frames each), then the denoiser's six chunks a channel, each stored as it ends.
    const auto& report = window->getLastRunReport();
    const auto& points = report.progressPoints;
    // Counts the points above 0 up to and including 0.2, the room tone's share. Three bare step
    // ends would not reach 20, so the steps must report from within.
    const auto roomToneSteps = std::count_if (points.begin(), points.end(), [] (float p) { return p > 0.0f && p <= 0.2f; });
    EXPECT_GE (roomToneSteps, 20);
    // Two channels of six chunks could give 12 points and more; 8 leaves some margin but is far
    // above what one report per channel would make.
    EXPECT_GE (std::count_if (points.begin(), points.end(), [] (float p) { return p > 0.2f; }), 8);
    EXPECT_TRUE (std::is_sorted (points.begin(), points.end()));

    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_LE (points[i] - points[i - 1], 0.2f) << "no step jumps more than a fifth; from " << points[i - 1];

    // The whole list is compared, so each phase has to appear once, in this order, with no entry
    // between.
    EXPECT_EQ (report.phases, (juce::StringArray { "Room tone", "Denoising channel 1 of 2", "Denoising channel 2 of 2" }));
    EXPECT_EQ (window->getPhaseText(), "");
}

// "Processed" shows the denoised signal in every view: the pictures of the view area differ.
TEST_F (AudioLabRealModelsTest, ProcessedShowsTheDenoisedSignalInEveryView)
{
    AudioLabWindow window (test::realModels(), {});
    const auto speech = test::makeNoisySpeech (48000.0, 1);
    window.import ("speech.wav", speech.noisy, 48000.0);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());

    const auto viewArea = juce::Rectangle<int> (4, static_cast<int> (kViewTop), 672, static_cast<int> (kViewHeight));
    // Sets the toggle and takes the picture in one step. The notification is synchronous, so the
    // view has already changed when it is painted.
    const auto picture = [&window, viewArea] (bool processed)
    {
        window->processedToggle.setToggleState (processed, juce::sendNotificationSync);
        return window->createComponentSnapshot (viewArea);
    };

    // The order ends with the spectrogram and starts with the waveform, so each toggle really
    // switches the view; the fresh window showed the holo view.
    for (auto* toggle : { &window->waveformToggle, &window->holoPsrToggle, &window->spectroToggle })
    {
        SCOPED_TRACE (toggle->getButtonText());
        toggle->setToggleState (true, juce::sendNotificationSync);
        const auto input = picture (false);
        const auto processed = picture (true);
        int differing = 0;

        // Pixels are counted one by one, because a moved label or a changed button colour would
        // also make two pictures unequal.
        for (int y = 0; y < input.getHeight(); ++y)
            for (int x = 0; x < input.getWidth(); ++x)
                differing += input.getPixelAt (x, y) != processed.getPixelAt (x, y) ? 1 : 0;

        // More than a hundredth of 672 * 410 = 275520 pixels, that is at least 2756, must differ.
        EXPECT_GT (differing, input.getWidth() * input.getHeight() / 100);
        EXPECT_EQ (picture (false).getPixelAt (300, 200), input.getPixelAt (300, 200)) << "switched off, the input returns";
    }
}

// Export: names, channels, the blend, modes, folders, free names and a failing write.
class AudioLabExportTest : public AudioLabRealModelsTest
{
protected:
    // Each test starts with a finished run of a stereo recording at 44100 Hz and a recordings
    // folder that is still empty, so the file counts in the tests begin at zero.
    void SetUp() override
    {
        AudioLabRealModelsTest::SetUp();

        // A skip in the base's set-up ends only that function. Without this return the rest would
        // go on and run the models all the same.
        if (IsSkipped())
            return;

        AudioLabContent::exportMode = AudioLabContent::exportBoth;
        recordings = work.getChildFile ("recordings");
        ASSERT_TRUE (recordings.createDirectory());
        // The window gets the folder when it is made; the window without one is tried in a test of
        // its own.
        window = std::make_unique<AudioLabWindow> (test::realModels(), recordings);
        speech = test::makeNoisySpeech (44100.0, 2);
        source = (*window).import ("take.wav", speech.noisy, 44100.0);
        (*window)->processAudio();
        ASSERT_TRUE (window->waitForJobs());
        ASSERT_TRUE ((*window)->isRecordingProcessed());
    }

    // The window goes before the base is torn down and before the temporary folder, a member, is
    // removed, so it is not left with a folder that no longer exists.
    void TearDown() override
    {
        AudioLabContent::exportMode = AudioLabContent::exportBoth;
        window.reset();
        AudioLabRealModelsTest::TearDown();
    }

    // The first star reaches through the pointer to the window helper, the second through the
    // helper to the content.
    AudioLabContent& lab() { return **window; }

    // Starts an export and waits for it. The button is checked right after the start, when the
    // worker has been launched but its completion has not been dispatched. The result says whether
    // the wait succeeded, not whether the files were written.
    bool exportNow()
    {
        lab().exportThreeTracks();
        EXPECT_FALSE (lab().exportButton.isEnabled());
        return window->waitForJobs();
    }

    // Declared before the window and therefore destroyed after it.
    test::TemporaryFolder work;
    juce::File recordings, source;
    test::NoisySpeech speech;
    std::unique_ptr<AudioLabWindow> window;
};

TEST_F (AudioLabExportTest, ASoloedChannelExportsOneChannelFilesOfTheBlend)
{
    // y 86 is in the upper lane, channel 0. File names count from 1, hence take_ch1.
    lab().mouseDown (mouseAt (lab(), { 300.0f, kViewTop + 10.0f }, kRightClick));
    ASSERT_EQ (lab().getSoloChannel(), 0);
    lab().denoiseSlider.setValue (0.3, juce::sendNotificationSync);

    ASSERT_TRUE (exportNow());

    const auto clean = test::WavFileContents::read (recordings.getChildFile ("take_ch1_clean.wav"));
    const auto roomTone = test::WavFileContents::read (recordings.getChildFile ("take_ch1_roomtone.wav"));

    for (const auto* file : { &clean, &roomTone })
    {
        ASSERT_TRUE (file->readable);
        EXPECT_EQ (file->numChannels, 1);
        EXPECT_EQ (file->bitsPerSample, 24);
        EXPECT_EQ (file->sampleRate, 44100.0);
    }

    const auto& recording = lab().getOriginalBuffer();
    const auto& processed = lab().getProcessedBuffer();
    ASSERT_EQ (clean.samples.getNumSamples(), recording.getNumSamples());
    float largestError = 0.0f;
    float largestDifference = 0.0f;

    // The expected sample is p * 0.3 + r * 0.7, worked out here from the two buffers. With p = 0
    // and r = 0.1 the file has to hold 0.07.
    for (int i = 0; i < recording.getNumSamples(); ++i)
    {
        const float r = recording.getSample (0, i);
        const float p = processed.getSample (0, i);
        largestError = std::max (largestError, std::abs (clean.samples.getSample (0, i) - (p * 0.3f + r * 0.7f)));
        largestDifference = std::max (largestDifference, std::abs (p - r));
    }

    // The file stores 24-bit integers, so one step of that format is allowed for rounding.
    EXPECT_LE (largestError, test::kOne24BitStep);
    // If the denoised signal equalled the recording, any slider value would give the same file and
    // the comparison above would prove nothing.
    EXPECT_GT (largestDifference, 0.01f) << "the blend must differ from the recording";
    EXPECT_EQ (roomTone.samples.getNumSamples(), lab().getRoomToneBuffer().getNumSamples());
    EXPECT_EQ (window->revealed, juce::Array<juce::File> { recordings });
    EXPECT_TRUE (lab().exportButton.isEnabled());
}

// Three exports into one folder: room tone alone, then both files twice. Names, statuses, file
// count and the bytes of the oldest file show that no export replaces an earlier one.
TEST_F (AudioLabExportTest, ModesChooseTheFilesAndALaterExportTakesFreeNames)
{
    AudioLabContent::exportMode = AudioLabContent::exportRoomToneOnly;
    ASSERT_TRUE (exportNow());
    EXPECT_EQ (test::countFolderEntries (recordings), 1);
    EXPECT_TRUE (recordings.getChildFile ("take_roomtone.wav").existsAsFile());
    EXPECT_EQ (lab().getStatusNotice(), "Exported take_roomtone.wav");
    // The first file's bytes are kept, so an overwrite would show even if the names and the number
    // of files came out right.
    juce::MemoryBlock firstRoomTone;
    ASSERT_TRUE (recordings.getChildFile ("take_roomtone.wav").loadFileAsData (firstRoomTone));

    // Two exports of both in a row: four more files, none replaced.
    AudioLabContent::exportMode = AudioLabContent::exportBoth;
    lab().denoiseSlider.setValue (1.0, juce::sendNotificationSync);
    ASSERT_TRUE (exportNow());
    // The free name is looked for per file and not per export: take_clean.wav is still unused and
    // gets no number, while the room tone already needs _2.
    EXPECT_EQ (lab().getStatusNotice(), "Exported take_clean.wav, take_roomtone_2.wav");
    const auto first = test::WavFileContents::read (recordings.getChildFile ("take_clean.wav"));
    ASSERT_TRUE (first.readable);
    EXPECT_EQ (first.numChannels, 2);

    lab().denoiseSlider.setValue (0.0, juce::sendNotificationSync);
    ASSERT_TRUE (exportNow());
    EXPECT_EQ (lab().getStatusNotice(), "Exported take_clean_2.wav, take_roomtone_3.wav");
    const auto second = test::WavFileContents::read (recordings.getChildFile ("take_clean_2.wav"));
    ASSERT_TRUE (second.readable);
    // 1 + 2 + 2 = 5 files.
    EXPECT_EQ (test::countFolderEntries (recordings), 5) << "nothing is replaced";
    juce::MemoryBlock roomToneAfter;
    ASSERT_TRUE (recordings.getChildFile ("take_roomtone.wav").loadFileAsData (roomToneAfter));
    EXPECT_EQ (roomToneAfter, firstRoomTone);

    // At 0 the clean file is the recording; at 1 it was the denoised signal.
    const int i = speech.voiceBegin / 2;
    EXPECT_NEAR (second.samples.getSample (1, i), lab().getOriginalBuffer().getSample (1, i), test::kOne24BitStep);
    EXPECT_NEAR (first.samples.getSample (1, i), lab().getProcessedBuffer().getSample (1, i), test::kOne24BitStep);
    EXPECT_EQ (window->revealed.size(), 3);
}

TEST_F (AudioLabExportTest, WithoutARecordingFolderTheFilesGoBesideTheSource)
{
    // The empty file given in place of a folder means that no recording folder is set. The
    // fixture's own window has one, so a second window is needed.
    AudioLabWindow besideSource (test::realModels(), juce::File());
    const auto file = besideSource.import ("take.wav", speech.noisy, 44100.0);
    besideSource->processAudio();
    ASSERT_TRUE (besideSource.waitForJobs());
    besideSource->exportThreeTracks();
    ASSERT_TRUE (besideSource.waitForJobs());

    EXPECT_TRUE (file.getSiblingFile ("take_clean.wav").existsAsFile());
    EXPECT_TRUE (file.getSiblingFile ("take_roomtone.wav").existsAsFile());
    // The folder that is opened follows the files: it is the source's folder here.
    EXPECT_EQ (besideSource.revealed, juce::Array<juce::File> { file.getParentDirectory() });
}

// An export without a limit succeeds first, then one fails half-way. The failure must harm neither
// the files already there nor leave a part of its own behind.
TEST_F (AudioLabExportTest, AFailingWriteKeepsTheEarlierFilesAndRevealsNothing)
{
    ASSERT_TRUE (exportNow());
    const auto cleanFile = recordings.getChildFile ("take_clean.wav");
    juce::MemoryBlock before;
    ASSERT_TRUE (cleanFile.loadFileAsData (before));

    lab().denoiseSlider.setValue (0.5, juce::sendNotificationSync);
    {
        // 24-bit stereo takes 6 bytes a frame, so 64 KiB hold about 10900 frames, roughly a
        // quarter of a second. The wait is inside the scope, because the files are written by the
        // worker and the limit has to last until it is done.
        const test::ScopedFileSizeLimit limit (64 * 1024);
        lab().exportThreeTracks();
        ASSERT_TRUE (window->waitForJobs());
    }

    // The failed file is named with the free name it was to have, take_clean_2.wav, since the
    // first export already took the plain one.
    EXPECT_EQ (lab().getStatusNotice(), "Export failed: take_clean_2.wav");
    juce::MemoryBlock after;
    ASSERT_TRUE (cleanFile.loadFileAsData (after));
    EXPECT_EQ (after, before);
    // The one entry comes from the first export.
    EXPECT_EQ (window->revealed.size(), 1);
    EXPECT_EQ (test::countFolderEntries (recordings), 2) << "no unfinished file is left behind";
    EXPECT_TRUE (lab().exportButton.isEnabled());
}
} // namespace
} // namespace orbantis
