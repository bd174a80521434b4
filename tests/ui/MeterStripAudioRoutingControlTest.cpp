// The routing control on a real AudioDeviceManager with the framework's player, the processor,
// the system-audio pump and the private PulseAudio server that ctest starts for these tests
// (tests/support/pulse-test-server.sh). The server's null sink's monitor is its default source,
// so a tone played with paplay reaches SYSTEM AUDIO through the capture and AUDIO INPUT through
// ALSA's pulse device. The control's 500 ms timer is ticked by hand.
#include "RoutingRig.h"
#include "app/settings/SettingsKeys.h"
#include "support/DispatchMessages.h"
#include "support/PulseTestServer.h"
#include "support/WavFileContents.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace orbantis
{
namespace
{
using test::RoutingRig;
using State = SystemAudioCapture::State;

// Short names for the two entries of the source box; their values come from the rig, so the tests
// select by the same ids as the control.
constexpr int systemAudioId = RoutingRig::systemAudioId, audioInputId = RoutingRig::audioInputId;

//==============================================================================
TEST (MeterStripAudioRoutingControl, RestoresTrimMasksAndSourceFromTheSettings)
{
    struct Case
    {
        const char* what;
        juce::var trim, left, right;
        // False passes a null settings pointer although the values have still been written. The
        // last case stores a trim of 12 and expects 0, which shows that nothing was read.
        bool withSettings = true;
        float expectedTrim;
        // The left mask sits in the low byte and the right mask in the next one, with bit 0 for
        // channel 1. A left mask of 2 and a right mask of 1 therefore make 0x0102.
        int expectedMasks;
    };

    // A stored right mask of 0 copies the left one, but a right mask emptied by the channel limit
    // becomes channel 2. With two channels 0x105 keeps bit 0 and gives 1, while 0x0c has no bit
    // left and gives 2, so 0x0201 is expected. Negative masks count as 0 before that: the left
    // becomes 1 and the right copies it, which makes 0x0101.
    const Case cases[] = {
        { "saved values", -3.5, 2, 1, true, -3.5f, 0x0102 },
        { "a right mask of 0 takes the left's", 0.0, 2, 0, true, 0.0f, 0x0202 },
        { "a left mask of 0 becomes channel 1", 0.0, 0, 2, true, 0.0f, 0x0201 },
        { "negative masks count as 0", 0.0, -5, -1, true, 0.0f, 0x0101 },
        { "a trim of 40 dB is restored as 24", 40.0, 1, 2, true, 24.0f, 0x0201 },
        { "channels beyond the two of no device are dropped", -30.0, 0x105, 0x0c, true, -24.0f, 0x0201 },
        { "without settings the defaults apply", 12.0, 2, 2, false, 0.0f, 0x0201 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case keeps the settings and processor values of one case out of the
        // next.
        RoutingRig rig;
        // False is the opposite of the default, so the check of useSystemAudio below can tell a
        // value that was read from one that was left alone.
        rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
        rig.writeSetting (settings::standaloneInputTrimDb.name, c.trim);
        rig.writeSetting (settings::standaloneLeftRouteMask.name, c.left);
        rig.writeSetting (settings::standaloneRightRouteMask.name, c.right);

        // The null device manager leaves no device to count channels from, and the masks are then
        // held to two channels.
        rig.control->setContext (nullptr, c.withSettings ? &rig.settings : nullptr);

        EXPECT_FLOAT_EQ (rig.processor.inputTrimDb.load(), c.expectedTrim);
        EXPECT_EQ (rig.processor.routingMasks.load(), c.expectedMasks);

        if (c.withSettings)
        {
            // The corrected masks must also be stored again: 0x105 is written before the call and
            // "1" is expected after it.
            EXPECT_EQ (rig.storedValue (settings::standaloneLeftRouteMask.name), juce::String (c.expectedMasks & 0xff));
            EXPECT_EQ (rig.storedValue (settings::standaloneRightRouteMask.name), juce::String (c.expectedMasks >> 8));
            EXPECT_FALSE (rig.processor.useSystemAudio.load());
        }
        else
        {
            EXPECT_TRUE (rig.processor.useSystemAudio.load()) << "no settings: system audio";
        }
    }
}

// An absent source key is a state of its own: the control must choose system audio and also write
// that choice, so that the next start finds a key.
TEST (MeterStripAudioRoutingControl, AMissingSourceKeyIsWrittenAsSystemAudioAndSaved)
{
    RoutingRig rig;
    rig.writeSetting (settings::standaloneInputTrimDb.name, 0.0);
    // The rig reports an absent key as "<missing>", which keeps it apart from a stored "0".
    ASSERT_EQ (rig.storedValue (settings::standaloneUseSystemAudio.name), "<missing>");

    rig.control->setContext (&rig.deviceManager, &rig.settings);

    EXPECT_EQ (rig.storedValue (settings::standaloneUseSystemAudio.name), "1");
    EXPECT_TRUE (rig.processor.useSystemAudio.load());
    EXPECT_EQ (rig.control->getSourceBox().getSelectedId(), systemAudioId);
}

// Goes from an open hardware device to system audio and checks both ends of the change: the state
// while the capture is still connecting, and the level once it runs.
TEST (MeterStripAudioRoutingControl, SystemAudioClosesTheDeviceAndFollowsAnotherProgramsPlayback)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 20.0);
    ASSERT_TRUE (tone.existsAsFile());

    RoutingRig rig;
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    // Called directly because setContext only queues the hardware start as a message, and this
    // test does not run the message loop before it needs the device.
    rig.control->startHardwareAudioInput();
    ASSERT_NE (rig.deviceManager.getCurrentAudioDevice(), nullptr) << rig.control->getLastHardwareError();

    // A server that answers when the test lets it, so that the start is seen in progress.
    test::SlowTestServer slowServer (rig.temp.getFolder());
    ASSERT_TRUE (slowServer.isListening());

    // The five checks that follow describe the time before the connection is made, so they must
    // stand before release(). The device is already closed then and the choice already stored.
    rig.chooseSource (systemAudioId);
    EXPECT_EQ (rig.control->getStatusText(), "SYSTEM STARTING");
    EXPECT_EQ (rig.deviceManager.getCurrentAudioDevice(), nullptr) << "the hardware device is closed";
    EXPECT_TRUE (rig.control->getRoutingMatrix().isDisabled());
    EXPECT_EQ (rig.storedValue (settings::standaloneUseSystemAudio.name), "1");

    // From here the capture can finish connecting. An earlier release would let the status pass
    // SYSTEM STARTING before it is read.
    slowServer.release();
    EXPECT_TRUE (rig.statusBecomes ("SYSTEM READY"));
    test::TonePlayer player (tone);
    EXPECT_TRUE (rig.peakSettlesAt (-6.0f, 1.0f));
    // If the tone had ended, the peak above could not be taken as the level of a steady signal.
    EXPECT_TRUE (player.isPlaying());
}

// The opposite change: the capture has to come to rest and the device manager has to open an ALSA
// device that hears the same tone.
TEST (MeterStripAudioRoutingControl, AudioInputOpensTheDeviceThroughAlsasPulsePlugin)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 20.0);
    ASSERT_TRUE (tone.existsAsFile());

    RoutingRig rig;
    rig.control->setContext (&rig.deviceManager, &rig.settings); // system audio, the default
    // Setting the context has already made system audio the source, so this choice is a real
    // change and has a capture to stop.
    rig.chooseSource (audioInputId);

    auto* device = rig.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << rig.control->getLastHardwareError();
    EXPECT_EQ (rig.deviceManager.getCurrentAudioDeviceType(), "ALSA");
    EXPECT_FALSE (rig.processor.useSystemAudio.load());
    EXPECT_EQ (rig.capture().getState(), State::idle);
    EXPECT_EQ (rig.storedValue (settings::standaloneUseSystemAudio.name), "0");

    // The expected number is worked out from the device, since the plugin decides how many
    // channels it names. With 32 names the limit gives 8 and "8 INPUTS"; with one it gives "1
    // INPUT".
    const int inputs = juce::jlimit (1, 8, device->getInputChannelNames().size());
    EXPECT_EQ (rig.control->getStatusText(), juce::String (inputs) + (inputs == 1 ? " INPUT" : " INPUTS"));
    EXPECT_EQ (rig.control->getRoutingMatrix().getAvailableChannels(), inputs);

    test::TonePlayer player (tone);
    EXPECT_TRUE (rig.peakSettlesAt (-6.0f, 1.0f));
}

// The hardware input at 44.1 kHz, then SYSTEM AUDIO: the capture runs at the system's rate (the
// test server's sink runs at 48 kHz), and so does a recording made then.
TEST (MeterStripAudioRoutingControl, SystemAudioAfterA44kInputRecordsAtTheSystemsRate)
{
    RoutingRig rig;
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    rig.chooseSource (audioInputId);
    // This is a copy of the setup. The new rate takes effect when it is handed back, and
    // setAudioDeviceSetup returns an empty string on success.
    auto setup = rig.deviceManager.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_EQ (rig.deviceManager.setAudioDeviceSetup (setup, true), juce::String());
    // The test proves something only if the device really left 48 kHz; otherwise the rate expected
    // after the switch would have been there from the start.
    ASSERT_EQ (rig.deviceManager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);

    rig.chooseSource (systemAudioId);
    ASSERT_TRUE (rig.statusBecomes ("SYSTEM READY"));
    // The processor was last prepared for 44100 Hz, so 48000 shows that the capture passed its own
    // rate on.
    EXPECT_EQ (rig.processor.getCurrentSampleRate(), 48000.0);

    const auto file = rig.temp.getChildFile ("system.wav");
    ASSERT_TRUE (rig.processor.recorder.start (file, rig.processor.getCurrentSampleRate(), 0));
    // Gives the capture time to deliver blocks to the recorder before it is stopped.
    juce::Thread::sleep (300);
    ASSERT_TRUE (rig.processor.recorder.stop());
    // The rate is read back from the file. A header left at 44100 over samples taken at 48000
    // would play at 44100 / 48000, about 8 % too slow and too low.
    EXPECT_EQ (test::WavFileContents::read (rig.processor.recorder.lastRecordedFile).sampleRate, 48000.0);
}

// The sound server killed and started again: the status says so, and the capture connects
// again on its own.
TEST (MeterStripAudioRoutingControl, SystemAudioComesBackAfterTheServerRestarts)
{
    // The folder of the client configuration also holds the server's process id, and the same
    // folder goes to the script below so that the new server comes up where the clients look for
    // it.
    const auto serverFolder = test::getTestClientConfig().getParentDirectory();
    const auto pidFile = serverFolder.getChildFile ("server.pid");
    ASSERT_TRUE (pidFile.existsAsFile());

    // The argument is the number of inputs the rig's device offers.
    RoutingRig rig (2);
    rig.control->setContext (&rig.deviceManager, &rig.settings);  // system audio, the default
    ASSERT_TRUE (rig.statusBecomes ("SYSTEM READY"));

    // SIGKILL cannot be caught, so the server gets no chance to say goodbye to its clients.
    ASSERT_EQ (::kill ((pid_t) pidFile.loadFileAsString().trim().getIntValue(), SIGKILL), 0);
    // The loss has to be seen before the restart. Without this wait a status of SYSTEM READY
    // further down could be the one from before the kill.
    EXPECT_TRUE (rig.statusBecomes ("SYSTEM LOST"));

    juce::ChildProcess restart;
    ASSERT_TRUE (restart.start (juce::StringArray { "bash", ORBANTIS_PULSE_TEST_SERVER_SCRIPT, "start", serverFolder.getFullPathName() }));
    // The exit code is meaningful only once the script has ended, and the player below needs a
    // server to connect to.
    restart.waitForProcessToFinish (20000);
    ASSERT_EQ (restart.getExitCode(), 0u);

    const auto tone = test::makeToneFile (rig.temp.getChildFile ("after.wav"), 1000.0, -6.0, 60.0);
    test::TonePlayer player (tone);
    // Sound must arrive again, not just a status: -7 leaves 1 dB below the tone's -6 dB.
    EXPECT_TRUE (test::waitUntil ([&] { return rig.processor.peakLeftDb.load() > -7.0f; }));
    EXPECT_TRUE (rig.statusBecomes ("SYSTEM READY"));
}

// A null device manager is accepted. The start that setContext queues ends in an error text and a
// status instead of a device.
TEST (MeterStripAudioRoutingControl, WithoutADeviceManagerTheInputReportsAnError)
{
    RoutingRig rig;
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (nullptr, &rig.settings);

    // The hardware start comes through an asynchronous message.
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return rig.control->getLastHardwareError().isNotEmpty(); }));
    EXPECT_EQ (rig.control->getLastHardwareError(), "Audio input manager is unavailable.");
    EXPECT_EQ (rig.control->getStatusText(), "INPUT ERROR");
}

// The capture fails on its own thread of events, but the control acts on it in its timer callback.
// The test separates the two by waiting for the state first and ticking afterwards.
TEST (MeterStripAudioRoutingControl, AFailedCaptureFallsBackToTheHardwareInputOnTheNextTick)
{
    RoutingRig rig (2);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, true);

    {
        // The server has to be out of reach just while the capture starts. Once the state is
        // failed, the scope can end before the tick.
        const test::ScopedAbsentServer absent (rig.temp.getFolder());
        rig.control->setContext (&rig.deviceManager, &rig.settings);
        // Watches the capture itself rather than the status, so the control has not reacted yet
        // when the scope closes.
        ASSERT_TRUE (test::waitUntil ([&] { return rig.capture().getState() == State::failed; }));
    }

    // This one tick has to do the whole fallback: show the error, set the latch, turn
    // useSystemAudio off, open the device and move the source box.
    rig.control->timerCallback();

    EXPECT_EQ (rig.control->getStatusText(), "SYSTEM ERROR");
    EXPECT_TRUE (rig.control->hasSystemAudioFailed());
    EXPECT_FALSE (rig.processor.useSystemAudio.load());
    ASSERT_NE (rig.deviceManager.getCurrentAudioDevice(), nullptr) << "the hardware input was opened";
    EXPECT_EQ (rig.control->getSourceBox().getSelectedId(), audioInputId);
    EXPECT_EQ (rig.storedValue (settings::standaloneUseSystemAudio.name), "1") << "the next start tries again";

    // Choosing AUDIO INPUT clears the latch and shows the device.
    rig.chooseSource (systemAudioId);
    // After the fallback the box already stood on AUDIO INPUT, so choosing it is a change only
    // because SYSTEM AUDIO was chosen just before.
    rig.chooseSource (audioInputId);
    EXPECT_EQ (rig.control->getStatusText(), "2 INPUTS");
}

// Covers a stop that is requested and withdrawn while the start is still blocked in its
// connection. Neither the old stop nor the device opened in between may survive the last choice.
TEST (MeterStripAudioRoutingControl, AQuickToggleDuringTheStartEndsWithARunningCapture)
{
    RoutingRig rig (2);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    rig.control->startHardwareAudioInput();

    // A server that answers the capture when the test lets it keeps the start in progress meanwhile.
    test::SlowTestServer slowServer (rig.temp.getFolder());
    ASSERT_TRUE (slowServer.isListening());

    rig.chooseSource (systemAudioId);
    // Waits until the start has reached the server; a toggle before that would meet a start that
    // has not begun to connect.
    ASSERT_TRUE (test::waitUntil ([&] { return slowServer.getConnectionsAccepted() > 0; })) << "the start is connecting";
    rig.chooseSource (audioInputId); // asks the start to undo itself, and opens the input again
    // The stop was only requested: the capture remains in its start as long as the server holds
    // back its answer, while the device is open again already.
    ASSERT_EQ (rig.capture().getState(), State::starting);
    ASSERT_NE (rig.deviceManager.getCurrentAudioDevice(), nullptr);
    rig.chooseSource (systemAudioId); // takes the stop back

    slowServer.release();
    EXPECT_TRUE (rig.statusBecomes ("SYSTEM READY"));
    // Leaves time for a stop that was not fully withdrawn to take effect, and the tick lets the
    // control notice it. The checks below would then find a capture that is no longer running.
    juce::Thread::sleep (100);
    rig.control->timerCallback();
    EXPECT_EQ (rig.capture().getState(), State::running);
    EXPECT_EQ (rig.control->getStatusText(), "SYSTEM READY");
    EXPECT_TRUE (rig.processor.useSystemAudio.load());
    EXPECT_EQ (rig.deviceManager.getCurrentAudioDevice(), nullptr) << "the input opened meanwhile is closed again";
}

// The status must follow a capture that went through its whole start without a tick in between.
TEST (MeterStripAudioRoutingControl, TheTimerFollowsAStartBegunBetweenTwoTicks)
{
    RoutingRig rig (2);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    rig.control->startHardwareAudioInput();

    // Waits on the capture's state alone and does not call timerCallback, so the control still
    // shows what it knew before.
    const auto runningWithoutATick = [&]
    { return test::waitUntil ([&] { return rig.capture().getState() == State::running; }); };

    rig.chooseSource (systemAudioId);
    ASSERT_TRUE (runningWithoutATick());
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getStatusText(), "SYSTEM READY");

    // Away and back before the next tick: the capture is running again when the timer looks.
    rig.chooseSource (audioInputId);
    rig.chooseSource (systemAudioId);
    ASSERT_TRUE (runningWithoutATick());
    // The previous tick also saw a running capture. A timer that merely compared states from tick
    // to tick would find no change here and leave the starting status in place.
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getStatusText(), "SYSTEM READY");
}

//==============================================================================
TEST (MeterStripAudioRoutingControl, ShowsTheDevicesInputCountUpToEightColumns)
{
    struct Case
    {
        int inputs;
        const char* status;
        // The number of matrix columns in use, then the expected left and right masks.
        int columns, left, right;
    };

    // With one input both sides listen to channel 1, since there is no second channel for the
    // right. Twelve inputs are cut to the eight that the matrix and an eight-bit mask can hold.
    const Case cases[] = {
        { 1, "1 INPUT", 1, 1, 1 },
        { 2, "2 INPUTS", 2, 1, 2 },
        { 12, "8 INPUTS", 8, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputs);
        RoutingRig rig (c.inputs);
        rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
        rig.control->setContext (&rig.deviceManager, &rig.settings);
        // Here the device comes from the start that setContext queues, so messages are dispatched
        // until it is open.
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return rig.deviceManager.getCurrentAudioDevice() != nullptr; }));

        const auto& matrix = rig.control->getRoutingMatrix();
        EXPECT_EQ (rig.control->getStatusText(), c.status);
        EXPECT_EQ (matrix.getAvailableChannels(), c.columns);
        EXPECT_EQ (matrix.leftMask, c.left);
        EXPECT_EQ (matrix.rightMask, c.right);
        // Two inputs give 1 | (2 << 8) = 0x0201, and one input gives 0x0101.
        EXPECT_EQ (rig.processor.routingMasks.load(), c.left | (c.right << 8));
    }
}

// Clicks go through the matrix as a user makes them, and each accepted one is followed to the
// processor and the settings.
TEST (MeterStripAudioRoutingControl, MatrixClicksChangeOnlyWhatTheyMayAndPersistIt)
{
    RoutingRig rig (4);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    rig.control->startHardwareAudioInput();
    ASSERT_EQ (rig.control->getStatusText(), "4 INPUTS");

    auto& matrix = rig.control->getRoutingMatrix();
    matrix.setBounds (0, 0, 178, 53); // label 18, columns 20 wide; header 13, rows 20 high
    // The centre of a cell: 18 + 10 = 28 across and 13 + 10 = 23 down for the first, then 20 px
    // per step. Column 2 of row 0 is at (68, 23).
    const auto cell = [] (int column, int row) { return juce::Point<float> (28.0f + 20.0f * (float) column, 23.0f + 20.0f * (float) row); };
    int reports = 0;
    // The control's own callback is kept and called from the counting one. Replacing it outright
    // would cut the matrix off from the processor and the settings.
    const auto onRoutes = matrix.onRoutesChanged;
    matrix.onRoutesChanged = [&] (juce::uint32 left, juce::uint32 right)
    {
        ++reports;
        onRoutes (left, right);
    };

    // A side must keep at least one channel, so its last lit cell cannot be switched off and no
    // report is made.
    test::click (matrix, cell (0, 0)); // L's only lit cell
    test::click (matrix, cell (5, 1)); // beyond the device's four inputs
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (rig.processor.routingMasks.load(), 0x0201);

    test::click (matrix, cell (2, 0)); // L: channels 1 and 3
    test::click (matrix, cell (3, 1)); // R: channels 2 and 4
    test::click (matrix, cell (1, 1)); // R: channel 4 only
    EXPECT_EQ (reports, 3);
    // Left is 1 + 4 = 5. Right goes from 2 to 2 + 8 = 10 and back to 8 when channel 2 is switched
    // off, which gives 0x0805.
    EXPECT_EQ (rig.processor.routingMasks.load(), 0x0805);
    EXPECT_EQ (rig.storedValue (settings::standaloneLeftRouteMask.name), "5");
    EXPECT_EQ (rig.storedValue (settings::standaloneRightRouteMask.name), "8");

    // While system audio is the source the matrix shows L = 1 and R = 2 and takes no clicks.
    rig.chooseSource (systemAudioId);
    EXPECT_TRUE (matrix.isDisabled());
    // These are display values. The user's 5 and 8 stay in the processor, as the last check shows.
    EXPECT_EQ (matrix.leftMask, 1);
    EXPECT_EQ (matrix.rightMask, 2);
    test::click (matrix, cell (1, 0));
    EXPECT_EQ (reports, 3);
    EXPECT_EQ (rig.processor.routingMasks.load(), 0x0805) << "the processor's masks are left alone";
}

TEST (MeterStripAudioRoutingControl, TrimIsClampedStoredAndResetByDoubleClick)
{
    RoutingRig rig (2);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);

    auto& trim = rig.control->getTrimSlider().slider;
    // The synchronous notification runs the slider's callback before setValue returns, so the
    // processor and the settings can be read at once.
    trim.setValue (-7.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rig.processor.inputTrimDb.load(), -7.5f);
    EXPECT_EQ (rig.storedValue (settings::standaloneInputTrimDb.name), "-7.5");
    EXPECT_EQ (trim.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (trim.getTextFromValue (-7.5), "-7.5 dB");
}

TEST (MeterStripAudioRoutingControl, NarrowBoundsGiveEveryChildAnEmptyArea)
{
    RoutingRig rig (2);
    // Margins of 8 px at the sides and 6 px above and below would leave 12 - 16 = -4 by 10 - 12 =
    // -2, and the children must get empty areas rather than negative ones.
    rig.control->setBounds (0, 0, 12, 10);

    for (auto* child : rig.control->getChildren())
        EXPECT_TRUE (child->getBounds().isEmpty()) << child->getName();

    // The size the settings panel gives this control at 1000 px. Across, 8 + 93 + 12 + 68 + 12 +
    // 125 + 8 makes 326; the trim slider's height is 120 less 6 at either end.
    rig.control->setBounds (0, 0, 326, 120);
    EXPECT_EQ (rig.control->getSourceBox().getBounds(), juce::Rectangle<int> (8, 26, 93, 28));
    EXPECT_EQ (rig.control->getTrimSlider().getBounds(), juce::Rectangle<int> (113, 6, 68, 108));
    EXPECT_EQ (rig.control->getRoutingMatrix().getBounds(), juce::Rectangle<int> (193, 26, 125, 88));
}
} // namespace
} // namespace orbantis
