#pragma once

#include "EditorTestSupport.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "support/DispatchMessages.h"
#include "support/FakeFileManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis::test
{
// A running application object, as the editor finds in the program: the editor reads its
// recording folder from the settings file only inside one. It counts the quit requests.
class TestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "ORBANTIS"; }
    const juce::String getApplicationVersion() override { return "test"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

// An editor whose skills write into a temporary home: the desktop folder is <home>/Desktop and
// does not exist until a skill makes it, the settings file lies in the fixture's settings folder,
// the file manager is a stand-in, and the skills' clock stands at 2 January 2031, 03:04:05.
class SkillEditorTest : public EditorTest
{
protected:
    SkillEditorTest() { home.createDirectory(); }

    void TearDown() override
    {
        EditorTest::TearDown();

        // A skill's message may still be queued for the editor that is gone.
        dispatchMessagesUntil ([] { return false; }, 20);
    }

    StandaloneLumoEditor& makeSkillEditor()
    {
        auto& e = makeEditor();
        e.clock = [this] { return fixedTime; };
        return e;
    }

    // Writes the setting into the settings file on disk, where the editor reads it.
    void writeRecordingFolderSetting (const juce::String& path) const
    {
        juce::PropertiesFile file (SettingsFile::makeOptions());
        file.setValue (settings::recordingDirectory, path);
        ASSERT_TRUE (SettingsFile::save (file));
    }

    juce::File desktop() const { return home.getChildFile ("Desktop"); }

    TestApplication application;
    TemporaryFolder work;
    juce::File home = work.getChildFile ("home"), recordings = work.getChildFile ("recordings");
    ScopedEnvironment homeVariable { "HOME", home.getFullPathName() };
    FakeFileManager fileManager;
    const juce::Time fixedTime { 2031, 0, 2, 3, 4, 5, 0, true };
};
} // namespace orbantis::test
