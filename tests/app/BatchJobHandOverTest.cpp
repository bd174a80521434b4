// Batch jobs handed to the running application: a job runs the message loop while a plug-in
// editor settles before its render, and a launch handed over or a quit asked for meanwhile
// must wait until the job has ended. (The quit stops this program's message loop, so the test
// runs in a program of its own.)
#include "FixturePlugins.h"
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/plugins/CatalogTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace orbantis
{
namespace
{
TEST (ApplicationBatchJobs, ALaunchAndAQuitArrivingDuringAJobWaitUntilItEnds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs the test display";

    test::TemporaryFolder temp;
    const auto runtime = temp.getChildFile ("runtime");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName() };
    test::ScopedEnvironment runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    kestrin::plugins::test::ScopedCacheFolder cache { temp.getChildFile ("plugin-cache") };

    const auto first = temp.getChildFile ("first.json");
    first.replaceWithText (R"({"sessionId": "first", "generateSignal": {"type": "sine", "seconds": 0.2},
                               "render": {"tailSeconds": 0},
                               "pluginA": {"path": )" + juce::JSON::toString (test::fixtureVst3Bundle().getFullPathName())
                           + R"(, "hostEditorActivation": {"settleMilliseconds": 1500}}})");
    const auto second = temp.getChildFile ("second.json");
    second.replaceWithText (R"({"sessionId": "second", "generateSignal": {}})");

    const auto exports = temp.getChildFile ("AudioDoctor_Job_Exports");
    const auto responseOf = [&exports] (const char* session) { return juce::JSON::parse (exports.getChildFile (session).getChildFile ("response.json")); };

    OrbantisStandaloneApp app;
    bool arrivedDuringFirst = false, secondRanDuringFirst = true, quitDuringFirst = true;

    // Delivered only once the first job runs the message loop, while its editor settles.
    juce::MessageManager::callAsync ([&]
    {
        arrivedDuringFirst = true;
        app.systemRequestedQuit();
        app.anotherInstanceStarted ("--doctor-job " + second.getFullPathName().quoted());
        secondRanDuringFirst = exports.getChildFile ("second").exists();
        quitDuringFirst = juce::MessageManager::getInstance()->hasStopMessageBeenSent();
    });

    app.anotherInstanceStarted ("--doctor-job " + first.getFullPathName().quoted());

    ASSERT_TRUE (arrivedDuringFirst);
    EXPECT_FALSE (secondRanDuringFirst);
    EXPECT_FALSE (quitDuringFirst);

    // The first job's editor settled undisturbed; then the second job ran, then the quit.
    const auto firstResponse = responseOf ("first");
    EXPECT_FALSE (firstResponse["error"].toString().contains ("activation")) << juce::JSON::toString (firstResponse);
    EXPECT_FALSE (firstResponse["error"].toString().startsWith ("Render")) << juce::JSON::toString (firstResponse);
    EXPECT_EQ (responseOf ("second")["sessionId"].toString(), "second");
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}
} // namespace
} // namespace orbantis
