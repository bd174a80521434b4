// Source switches through the routing control while everything that calls the processor is
// alive: the device's callback thread (behind the framework's player), the system-audio pump and
// the capture's tap, with another program's tone playing into the test server. ./test.sh also
// runs this under ThreadSanitizer: the control's preparations and the threads' blocks may share
// only ordered state.
#include "RoutingRig.h"
#include "app/settings/SettingsKeys.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::RoutingRig;

TEST (AudioSourceSwitch, TheControlSwitchesWhileDeviceAndPumpRun)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 30.0);
    ASSERT_TRUE (tone.existsAsFile());
    test::TonePlayer player (tone);

    RoutingRig rig (2);
    rig.writeSetting (settings::standaloneUseSystemAudio.name, false);
    rig.control->setContext (&rig.deviceManager, &rig.settings);
    rig.control->startHardwareAudioInput();
    ASSERT_EQ (rig.control->getStatusText(), "2 INPUTS");

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        rig.chooseSource (RoutingRig::systemAudioId);
        EXPECT_TRUE (rig.statusBecomes ("SYSTEM READY"));

        // Let the pump analyse queued frames while the next switch comes.
        const auto analysed = rig.processor.history.getTotalWritten();
        EXPECT_TRUE (test::waitUntil ([&] { return rig.processor.history.getTotalWritten() > analysed + 4096; }));

        rig.chooseSource (RoutingRig::audioInputId);
        EXPECT_EQ (rig.control->getStatusText(), "2 INPUTS");

        // A quick toggle within the next start.
        rig.chooseSource (RoutingRig::systemAudioId);
        rig.chooseSource (RoutingRig::audioInputId);
        rig.chooseSource (RoutingRig::systemAudioId);
        EXPECT_TRUE (rig.statusBecomes ("SYSTEM READY"));

        rig.chooseSource (RoutingRig::audioInputId);
        const auto fromDevice = rig.processor.history.getTotalWritten();
        EXPECT_TRUE (test::waitUntil ([&] { return rig.processor.history.getTotalWritten() > fromDevice + 4096; }))
            << "the device feeds the processor again";
    }
}
} // namespace
} // namespace orbantis
