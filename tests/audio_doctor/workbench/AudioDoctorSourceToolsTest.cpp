// The four source tools: DRY import, the signal generator, the audio editor and bus routing,
// each with what it does to the routes, the displayed slots and the WET results.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "support/CutAudioFiles.h"
#include "support/WavFileContents.h"

#include <limits>

namespace orbantis::test
{
namespace
{
using Routes = Content::BusRoutingComponent::Routes;
using Slots = std::array<Content::SourceSlot, 3>;

// Every WET slot and render reference filled, as after three renders.
void fillWets (Content& content)
{
    // The loop counts render slots 0 to 2. The source array also holds the DRY slots, so its index
    // goes through wetSlotOf, while the references and the rendered flags take the render slot
    // directly.
    for (int slot = 0; slot < 3; ++slot)
    {
        content.sourceAssets[(size_t) Content::wetSlotOf (slot)] = makeAsset ("wet", 0.05);
        content.renderReferenceAssets[(size_t) slot] = makeAsset ("reference", 0.05);
        content.wetRendered[(size_t) slot] = true;
    }
}

// Gives one character for each WET slot in the order A, B, C: the last letter of its label when an
// asset is held, a dash when not. "A-C" therefore means that WET B alone is gone. Render
// references and rendered flags are not looked at here, so tests check those on their own.
juce::String wetsLeft (const Content& content)
{
    juce::String left;

    for (const auto slot : { Content::wetA, Content::wetB, Content::wetC })
        left << (content.sourceAssets[(size_t) slot] != nullptr ? Content::sourceSlotLabel (slot).getLastCharacters (1) : "-");

    return left;
}

// A click on a toggling button, delivered at once.
void clickToggle (juce::Button& button)
{
    // The synchronous notification runs the button's handlers before this call returns, so a test
    // can check the result on the next line. A handler may set the toggle back, so the state
    // afterwards need not be the flipped one.
    button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
}

// Both a null window and a content component of another type end as a null pointer, so one
// expectation covers the two. The reference belongs to the window's content and must not be used
// once the window is gone.
template <typename Component, typename Window>
Component& contentOf (const std::unique_ptr<Window>& window)
{
    auto* component = window != nullptr ? dynamic_cast<Component*> (window->getContentComponent()) : nullptr;
    EXPECT_NE (component, nullptr);
    return *component;
}

juce::File writeWav (const juce::File& file, int samples, double rate = 48000.0)
{
    juce::String error;
    // The writer fills the error text on failure, and it is streamed into the test message to show
    // the cause.
    EXPECT_TRUE (audio_doctor::writeAudioFile (file, makeNoise (2, samples, 0.25f, 5), rate, error)) << error;
    return file;
}
} // namespace

//==============================================================================
TEST (AudioDoctorBusRouting, ControlledRoutingKeepsTheFirstRoutedSourceOfEachRow)
{
    // Rows are render slots, columns are DRY A to DRY C. Row 0 keeps DRY B as its first routed
    // source, row 1 has no source and falls back to DRY A, and row 2 keeps DRY A out of three.
    const Routes mixed { { { false, true, true }, { false, false, false }, { true, true, true } } };
    const Routes controlled { { { false, true, false }, { true, false, false }, { true, false, false } } };

    auto reduced = mixed;
    Content::BusRoutingComponent::reduceToControlled (reduced);
    EXPECT_EQ (reduced, controlled);

    // The content's matrix, and the window's copy when its mode combo changes.
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // The matrix and the mode are set before the window opens, because the window takes its own
    // copy of the routes and sets its toggles from it.
    content.renderRoutes = mixed;
    content.mixedRouting = true;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.05);
    content.openBusRoutingWindow();
    auto& routing = contentOf<Content::BusRoutingComponent> (content.busWindow);
    // The toggles lie in one flat array, indexed as row * 3 + source. Indexes 1 and 2 are thus DRY
    // B and DRY C of the first row, both on in the mixed matrix.
    EXPECT_TRUE (routing.routeButtons[1].getToggleState() && routing.routeButtons[2].getToggleState());

    // Id 1 is Controlled and id 2 is Mix. The window's copy, its toggles and the content's matrix
    // must all end up reduced, or the window would show routes that differ from those rendered.
    routing.modeCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (routing.routes, controlled);
    EXPECT_FALSE (routing.routeButtons[2].getToggleState());
    EXPECT_EQ (content.renderRoutes, controlled);
    EXPECT_FALSE (content.mixedRouting);
    EXPECT_EQ (fixture.status(), "Bus routing mode: Controlled. Each WET renders one DRY source.");

    // Going back to Mix does not bring the dropped routes back: the reduced matrix stays as the
    // starting point for adding sources.
    routing.modeCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (content.mixedRouting);
    EXPECT_EQ (content.renderRoutes, controlled);
    EXPECT_EQ (fixture.status(), "Bus routing mode: Mix. Multiple DRY sources are summed before rendering.");
}

TEST (AudioDoctorBusRouting, WhatEachChangeDropsAndReports)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.05);
    fillWets (content);
    content.openBusRoutingWindow();
    auto& routing = contentOf<Content::BusRoutingComponent> (content.busWindow);
    int routeCalls = 0;
    // The content's handler is copied before the member is overwritten, and the wrapper holds that
    // copy by value. Calls are counted this way while the content still receives them.
    const auto contentHandler = routing.onRouteChanged;
    routing.onRouteChanged = [&routeCalls, contentHandler] (Content::PluginSlot slot, int source, bool enabled)
    {
        ++routeCalls;
        contentHandler (slot, source, enabled);
    };

    // Controlled: a click on a row's active toggle leaves it on and sends nothing.
    clickToggle (routing.routeButtons[0]);
    EXPECT_TRUE (routing.routeButtons[0].getToggleState());
    EXPECT_EQ (routeCalls, 0);
    EXPECT_EQ (wetsLeft (content), "ABC");

    // Another toggle moves the route and drops only that slot's WET.
    clickToggle (routing.routeButtons[3 + 2]);
    EXPECT_EQ (content.renderRoutes[1], (std::array<bool, 3> { false, false, true }));
    EXPECT_FALSE (routing.routeButtons[3].getToggleState());
    EXPECT_EQ (fixture.status(), "Render B route -> DRY C");
    EXPECT_EQ (wetsLeft (content), "A-C");
    EXPECT_NE (content.renderReferenceAssets[0], nullptr);
    EXPECT_EQ (content.renderReferenceAssets[1], nullptr);

    // A mode switch drops all three, even when the matrix stays.
    routing.modeCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (wetsLeft (content), "---");
    EXPECT_FALSE (content.wetRendered[0] || content.wetRendered[2]);

    // Mix: routes add up; a row may end with none.
    fillWets (content);
    // Render B already takes DRY C, so adding DRY A gives two sources. The status lists them in
    // slot order and not in the order of the clicks.
    clickToggle (routing.routeButtons[3]);
    EXPECT_EQ (fixture.status(), "Render B route -> DRY A+DRY C");
    EXPECT_EQ (wetsLeft (content), "A-C");
    // Switching off index 3 and then index 5 removes DRY A and DRY C in turn. Unlike in Controlled
    // mode, the last active toggle stays off.
    clickToggle (routing.routeButtons[3]);
    clickToggle (routing.routeButtons[5]);
    EXPECT_EQ (fixture.status(), "Render B route -> none");

    // Display slots drop nothing; an id outside WET A … WET C's reads DRY A.
    fillWets (content);
    // Combo ids 4, 5 and 6 stand for WET A, WET B and WET C. The combo index counts from 0 while
    // the status counts from 1, so displayCombos[2] reports as Display 3.
    routing.displayCombos[2].setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (fixture.status(), "Display 3 -> WET C");
    routing.displayCombos[2].setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (content.displaySlots[2], Content::wetB);
    EXPECT_EQ (fixture.status(), "Display 3 -> WET B");
    EXPECT_EQ (wetsLeft (content), "ABC");
    routing.displayCombos[0].setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (fixture.status(), "Display 1 -> WET A");
    content.busDisplaySlotChanged (3, Content::wetC); // no fourth display slot
    EXPECT_EQ (fixture.status(), "Display 1 -> WET A");

    // A route source beyond DRY C changes nothing but still reports.
    content.busRouteChanged (Content::pluginA, 3, true);
    EXPECT_EQ (fixture.status(), "Render A route -> DRY A");
    EXPECT_EQ (wetsLeft (content), "ABC");
}

TEST (AudioDoctorBusRouting, EveryClickOnBusGivesANewWindow)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.openBusRoutingWindow();
    // A SafePointer turns null when its component is deleted. Comparing raw addresses would not
    // do, since the new window could be placed at the address of the old one.
    juce::Component::SafePointer<juce::Component> first (content.busWindow.get());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (content.busWindow->getName(), "AUDIO DOCTOR BUS ROUTING");

    // triggerClick posts a message, and a disabled button ignores it. The button is therefore
    // enabled first, and the message loop has to run before the first window can go.
    content.busButton.setEnabled (true);
    content.busButton.triggerClick();
    EXPECT_TRUE (dispatchMessagesUntil ([&first] { return first == nullptr; }));
    ASSERT_NE (content.busWindow, nullptr);
    EXPECT_EQ (content.busWindow->getWidth(), 960);
    EXPECT_EQ (content.busWindow->getHeight(), 560);
    EXPECT_TRUE (content.busWindow->isUsingNativeTitleBar());

    // The close button posts the close; the window then goes.
    content.busWindow->closeButtonPressed();
    EXPECT_NE (content.busWindow, nullptr);
    EXPECT_TRUE (dispatchMessagesUntil ([&content] { return content.busWindow == nullptr; }));
}

//==============================================================================
TEST (AudioDoctorAudioEdit, TheEditorsControls)
{
    auto asset = makeAsset ("kick", 2.0);
    // The summary's duration is set by hand to agree with the two seconds of audio, as this test
    // does not call refreshAnalysis itself.
    asset->analysisSummary.durationSeconds = 2.0;
    juce::var sent;
    // The callback just stores the edit, so this test sees what the editor sends without any edit
    // being applied.
    Content::AudioEditComponent editor (Content::dryB, *asset, [&sent] (Content::SourceSlot, const juce::var& edit) { sent = edit; });
    editor.setSize (900, 420);

    // Nothing changed: the whole length, no fades, snapping on, in this order.
    editor.send();
    ASSERT_TRUE (sent.isObject());
    const auto& properties = sent.getDynamicObject()->getProperties();
    // Comparing the one-line JSON text fixes the order of the properties as well as their values.
    EXPECT_EQ (juce::JSON::toString (sent, true),
               "{\"trimStartS\": 0.0, \"trimEndS\": 2.0, \"fadeInMs\": 0.0, \"fadeOutMs\": 0.0, \"snapToZeroCrossing\": true}");
    EXPECT_EQ (properties.size(), 5);

    // One key press with the playhead it starts from and the trim range expected afterwards.
    struct Case
    {
        const char* what;
        double playhead;
        char key;
        double trimStart, trimEnd;
    };

    // The trim range may become empty but never inverted in these cases. S at 0.2 s with the trim
    // start at 0.5 s puts the end on 0.5, and A at 1.5 s stops at the trim end, 1.0. Beyond the
    // audio, 3.0 is held to the length of 2.0 s and -1.0 to zero. Upper and lower case keys act
    // alike.
    for (const auto& c : std::vector<Case> { { "S before the trim start", 0.2, 's', 0.5, 0.5 },
                                             { "A after the trim end", 1.5, 'a', 1.0, 1.0 },
                                             { "S beyond the end", 3.0, 'S', 0.5, 2.0 },
                                             { "A below zero", -1.0, 'A', 0.0, 1.0 } })
    {
        // The first letter of the description selects the starting range: 0.5 to 1.5 s for S, 0 to
        // 1.0 s for A. A new case must keep to that pattern.
        editor.trimStart = c.what[0] == 'S' ? 0.5 : 0.0;
        editor.trimEnd = c.what[0] == 'S' ? 1.5 : 1.0;
        editor.playhead = c.playhead;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (c.key, 0, (juce::juce_wchar) c.key))) << c.what;
        EXPECT_DOUBLE_EQ (editor.trimStart, c.trimStart) << c.what;
        EXPECT_DOUBLE_EQ (editor.trimEnd, c.trimEnd) << c.what;
    }

    // D and F set the fades to the 8 and 35 ms shown in the footer. X returns false, which tells
    // JUCE the key was not used. The trim range in the footer is the one the last case above left
    // behind.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('d', 0, 'd')));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('f', 0, 'f')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x', 0, 'x')));
    EXPECT_EQ (editor.footerText(), "trim 0.000s -> 1.000s | fade 8 / 35 ms | A trim head, S trim tail, D fade in, F fade out");

    // A drag from right to left leaves an ordered selection and the playhead where it ended.
    const auto inner = editor.innerArea();
    editor.mouseDown (mouseEventAt (editor, { inner.getX() + inner.getWidth() * 0.75f, inner.getCentreY() }));
    editor.mouseDrag (mouseEventAt (editor, { inner.getX() + inner.getWidth() * 0.25f, inner.getCentreY() }));
    editor.mouseUp (mouseEventAt (editor, { inner.getX() + inner.getWidth() * 0.25f, inner.getCentreY() }));
    EXPECT_NEAR (editor.selectionStart, 0.5, 1.0e-3);
    EXPECT_NEAR (editor.selectionEnd, 1.5, 1.0e-3);
    EXPECT_NEAR (editor.playhead, 0.5, 1.0e-3);
    EXPECT_FALSE (editor.dragging);

    // Play from beyond the trim end: the first tick puts the playhead on the trim start.
    editor.trimStart = 0.25;
    editor.playhead = 1.8;
    editor.togglePlay();
    EXPECT_EQ (editor.playButton.getButtonText(), "Pause");
    EXPECT_TRUE (dispatchMessagesUntil ([&editor] { return ! editor.playing; }));
    EXPECT_DOUBLE_EQ (editor.playhead, 0.25);
    EXPECT_EQ (editor.playButton.getButtonText(), "Play");
}

TEST (AudioDoctorAudioEdit, TheEditMenuListsTheDrySlots)
{
    WorkbenchFixture fixture;
    fixture.content->sourceAssets[Content::dryA] = makeAsset ("kick", 0.05);
    const auto menu = fixture.content->makeEditAudioMenu();
    juce::StringArray items;

    // The menu is flattened to text, so ids, order, separator and enabled state are compared in
    // one go. DRY ids start at 201 and WET ids at 211, and a DRY slot without an asset is listed
    // but off.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSeparator ? "---" : juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (off)"));
    }

    EXPECT_EQ (items.joinIntoString ("|"), "201 DRY A  kick|202 DRY B  empty (off)|203 DRY C  empty (off)|---"
                                           "|211 WET A editing disabled in MVP (off)|212 WET B editing disabled in MVP (off)"
                                           "|213 WET C editing disabled in MVP (off)");
}

TEST (AudioDoctorAudioEdit, SendAppliesTheEditAndDropsTheWets)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("kick", 1.0);
    content.sourceAssets[Content::dryB] = makeAsset ("snare", 1.0);
    // The editor opened below is built from this asset, so its analysis is brought up to date
    // first.
    audio_doctor::refreshAnalysis (*content.sourceAssets[Content::dryB]);
    fillWets (content);
    // Render B and the display slots get values other than their defaults. A reset to defaults
    // would otherwise look the same as leaving them alone.
    content.renderRoutes[1] = { false, true, false };
    content.displaySlots = { Content::dryB, Content::wetB, Content::dryA };

    content.openAudioEditWindow (Content::dryB);
    ASSERT_NE (content.editWindow, nullptr);
    EXPECT_EQ (content.editWindow->getName(), "DRY B Editor");
    auto& editor = contentOf<Content::AudioEditComponent> (content.editWindow);
    // Trimming the head at 0.25 s leaves 0.75 s of one second, which is 36000 samples at 48 kHz.
    // Snapping to a zero crossing may move the cut a little, hence the tolerance of 100 samples
    // below.
    editor.playhead = 0.25;
    editor.trimHeadAtPlayhead();
    editor.send();

    EXPECT_EQ (fixture.status(), "DRY B edited and sent back. Render Plugin A/B/C again for fresh WET analysis.");
    const auto& edited = *content.sourceAssets[Content::dryB];
    EXPECT_NEAR (edited.buffer.getNumSamples(), 36000, 100);
    // The slot's source path now points at the newly written file in the derived folder under the
    // recordings.
    const juce::File derived (edited.sourcePath);
    EXPECT_EQ (derived.getParentDirectory(), fixture.recordings.getChildFile ("AudioDoctor_Editor_Derived"));
    EXPECT_TRUE (derived.existsAsFile());
    EXPECT_EQ (wetsLeft (content), "---");
    EXPECT_EQ (content.renderRoutes[1], (std::array<bool, 3> { false, true, false }));
    EXPECT_EQ (content.displaySlots, (Slots { Content::dryB, Content::wetB, Content::dryA }));
    // The close is awaited through the message loop, as send() runs inside the editor that the
    // window owns. The editor reference is dead after this line.
    EXPECT_TRUE (dispatchMessagesUntil ([&content] { return content.editWindow == nullptr; }));
}

TEST (AudioDoctorAudioEdit, AFailedWriteShowsTheWritersTextAndChangesNothing)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // A plain file occupies the path of the derived folder, so the folder cannot be created and
    // the write fails, whatever rights the user running the test has.
    ASSERT_TRUE (fixture.recordings.getChildFile ("AudioDoctor_Editor_Derived").replaceWithText ("not a folder"));
    content.sourceAssets[Content::dryA] = makeAsset ("kick", 1.0);
    fillWets (content);
    const auto samples = content.sourceAssets[Content::dryA]->buffer.getNumSamples();

    content.openAudioEditWindow (Content::dryA);
    auto& editor = contentOf<Content::AudioEditComponent> (content.editWindow);
    // The edit would halve the audio, so an unchanged sample count further down proves that
    // nothing was applied.
    editor.playhead = 0.5;
    editor.trimHeadAtPlayhead();
    editor.send();

    EXPECT_TRUE (fixture.status().startsWith ("Could not ")) << fixture.status();
    EXPECT_TRUE (fixture.status().contains ("AudioDoctor_Editor_Derived")) << fixture.status();
    EXPECT_EQ (content.sourceAssets[Content::dryA]->buffer.getNumSamples(), samples);
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "kick");
    EXPECT_EQ (wetsLeft (content), "ABC");
    // The editor closes after a failed write too, leaving the status text to tell the user.
    EXPECT_TRUE (dispatchMessagesUntil ([&content] { return content.editWindow == nullptr; }));
}

//==============================================================================
TEST (AudioDoctorGenerateSignal, EachTypeShowsItsParameters)
{
    // The combo id of a signal type, the type name its spec must carry and the labels expected on
    // screen, in row order.
    struct Case
    {
        int id;
        const char* type;
        const char* shown;
    };

    const std::vector<Case> cases {
        { 1, "sine", "Level,Duration,Frequency,Phase,Seed" },
        { 2, "harmonic_series", "Level,Duration,Frequency,Phase,Harmonics,Rolloff,Seed" },
        { 3, "white_noise", "Level,Duration,Seed" },
        { 4, "pink_noise", "Level,Duration,Seed" },
        { 5, "impulse", "Level,Duration,Seed" },
        { 6, "click", "Level,Duration,Seed" },
        { 7, "transient_burst", "Level,Duration,Body Hz,Bright Hz,Seed" },
        { 8, "sweep", "Level,Duration,Start Hz,End Hz,Phase,Seed" },
        { 9, "charge_riser", "Level,Duration,Start Hz,End Hz,Harmonics,Rolloff,Seed" },
        { 10, "shot_impact", "Level,Duration,Body Hz,Bright Hz,Seed" },
        { 11, "tail_decay", "Level,Duration,Fund Hz,Seed" },
        { 12, "cst_event", "Level,Duration,Start Hz,End Hz,Seed" },
        { 13, "harmonic_fusion_test", "Level,Duration,Fund A,Fund B,Harmonics,Rolloff,Seed" },
        { 14, "band_limited_noise", "Level,Duration,Low Hz,High Hz,Seed" },
    };

    Content::GenerateSignalComponent dialog (false, nullptr, nullptr);
    EXPECT_EQ (dialog.typeCombo.getText(), "Impulse");
    EXPECT_EQ (dialog.getWidth(), 760);
    EXPECT_EQ (dialog.getHeight(), 720);

    // The order of this array is the order of the rows from top to bottom, and both the joined
    // text and the position check below depend on it.
    const std::array<juce::Label*, 9> labels { &dialog.levelLabel, &dialog.durationLabel, &dialog.frequencyLabel,
                                               &dialog.startLabel, &dialog.endLabel, &dialog.phaseLabel,
                                               &dialog.harmonicsLabel, &dialog.rolloffLabel, &dialog.seedLabel };

    for (const auto& c : cases)
    {
        const auto id = c.id;
        dialog.typeCombo.setSelectedId (id, juce::sendNotificationSync);
        juce::StringArray shown;
        int lastBottom = 0;

        for (auto* label : labels)
        {
            // isVisible reads the component's own flag, so the dialog need not be on screen for
            // this to work.
            if (! label->isVisible())
                continue;

            shown.add (label->getText());
            // A row may start exactly where the last one ended, but not above it. Hidden rows are
            // skipped without touching lastBottom.
            EXPECT_GT (label->getY(), lastBottom - 1) << id; // rows close up in order
            lastBottom = label->getBottom();
        }

        // Labels change their text with the type, as with Start Hz, Body Hz and Low Hz, so the
        // text is compared and not just which rows are visible.
        EXPECT_EQ (shown.joinIntoString (","), c.shown) << id;
        EXPECT_EQ (dialog.makeSpec().type, c.type) << id;
        EXPECT_TRUE (dialog.invertToggle.isVisible());
    }
}

TEST (AudioDoctorGenerateSignal, TheSpecTakesTheSlidersIntoTheSharedFields)
{
    Content::GenerateSignalComponent dialog (true, nullptr, nullptr);
    dialog.frequencySlider.setValue (440.0);
    dialog.startSlider.setValue (300.0);
    dialog.endSlider.setValue (6000.0);
    dialog.harmonicsSlider.setValue (7.0);
    dialog.seedSlider.setValue (17.0);
    dialog.invertToggle.setToggleState (true, juce::dontSendNotification);

    // For band-limited noise the start and end sliders each feed two fields: 300 Hz becomes both
    // startHz and noiseBandLowHz, and 6000 Hz both endHz and noiseBandHighHz.
    dialog.typeCombo.setSelectedId (14, juce::sendNotificationSync);
    auto spec = dialog.makeSpec();
    EXPECT_EQ (spec.type, "band_limited_noise");
    EXPECT_EQ (spec.preset, "thesis_default");
    EXPECT_DOUBLE_EQ (spec.startHz, 300.0);
    EXPECT_DOUBLE_EQ (spec.noiseBandLowHz, 300.0);
    EXPECT_DOUBLE_EQ (spec.endHz, 6000.0);
    EXPECT_DOUBLE_EQ (spec.noiseBandHighHz, 6000.0);
    EXPECT_TRUE (spec.invert);
    EXPECT_EQ (spec.seed, 17);

    // The fusion test takes its first fundamental from the frequency slider and its second from
    // the end slider, which gives 440 and 6000 Hz. The start slider's 300 Hz plays no part in
    // either.
    dialog.typeCombo.setSelectedId (13, juce::sendNotificationSync);
    spec = dialog.makeSpec();
    EXPECT_EQ (spec.type, "harmonic_fusion_test");
    EXPECT_DOUBLE_EQ (spec.fundamentalAHz, 440.0);
    EXPECT_DOUBLE_EQ (spec.frequencyHz, 440.0);
    EXPECT_DOUBLE_EQ (spec.fundamentalBHz, 6000.0);
    EXPECT_EQ (spec.harmonicCount, 7);
    EXPECT_DOUBLE_EQ (spec.shotTimeSec, 0.82);
    EXPECT_DOUBLE_EQ (spec.tailStartSec, 0.92);

    // The event's stages follow its duration.
    dialog.typeCombo.setSelectedId (12, juce::sendNotificationSync);

    // The shot comes at 0.38 of the duration: 0.76 s for 2 s and 0.038 s for 0.1 s. The tail
    // starts at 0.44 of 2 s, which is 0.88 s, but for 0.1 s that share would give 0.044 s and 0.05
    // s is expected, so very short events do not follow the plain proportion.
    for (const auto& [seconds, shot, tail] : std::vector<std::tuple<double, double, double>> { { 2.0, 0.76, 0.88 }, { 0.1, 0.038, 0.05 } })
    {
        dialog.durationSlider.setValue (seconds);
        spec = dialog.makeSpec();
        EXPECT_NEAR (spec.shotTimeSec, shot, 1.0e-9) << seconds;
        EXPECT_NEAR (spec.tailStartSec, tail, 1.0e-9) << seconds;
    }

    dialog.busCombo.setSelectedId (3, juce::dontSendNotification);
    EXPECT_EQ (dialog.targetSlot(), Content::dryC);
    // Id 0 clears the combo's selection. The text shown then and the slot used must agree, and
    // both are DRY A.
    dialog.busCombo.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (dialog.busCombo.getTextWhenNothingSelected(), "DRY A");
    EXPECT_EQ (dialog.targetSlot(), Content::dryA);
}

TEST (AudioDoctorGenerateSignal, AGeneratedSignalTakesItsSlotAndEveryRoute)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("kick", 0.05);
    content.sourceAssets[Content::dryB] = makeAsset ("snare", 0.05);
    fillWets (content);
    content.mixedRouting = true;

    content.showGenerateMenu();
    ASSERT_NE (content.generateWindow, nullptr);
    auto* window = content.generateWindow.get();
    EXPECT_EQ (window->getName(), "AUDIO DOCTOR GENERATE");
    // A second request keeps the open dialog and its settings, unlike the bus button, which
    // replaces its window.
    content.showGenerateMenu();
    EXPECT_EQ (content.generateWindow.get(), window); // one window only

    auto& dialog = contentOf<Content::GenerateSignalComponent> (content.generateWindow);
    dialog.typeCombo.setSelectedId (1, juce::sendNotificationSync);
    dialog.durationSlider.setValue (0.2);
    dialog.busCombo.setSelectedId (3, juce::sendNotificationSync);
    // The click is posted, so the signal is made and the window closed while the message loop
    // runs. The dialog reference must not be used after the wait.
    dialog.generateButton.triggerClick();
    EXPECT_TRUE (dispatchMessagesUntil ([&content] { return content.generateWindow == nullptr; }));

    const auto* generated = content.sourceAssets[Content::dryC].get();
    ASSERT_NE (generated, nullptr);
    EXPECT_EQ (generated->sourcePath, "generated:sine:thesis_default");
    // 0.2 s at 48 kHz is 9600 samples, with one sample allowed for rounding.
    EXPECT_NEAR (generated->buffer.getNumSamples(), 9600, 1);
    EXPECT_EQ (fixture.status(), "Generated DRY C: " + generated->name);
    EXPECT_EQ (wetsLeft (content), "---");
    EXPECT_TRUE (content.mixedRouting);

    // The new signal becomes the single source of all three rows, even in Mix mode and with DRY A
    // and DRY B loaded.
    for (const auto& row : content.renderRoutes)
        EXPECT_EQ (row, (std::array<bool, 3> { false, false, true }));

    EXPECT_EQ (content.displaySlots, (Slots { Content::dryA, Content::dryB, Content::dryC }));
}

//==============================================================================
TEST (AudioDoctorDryImport, CompletionRoutesDisplaysAndDropsWets)
{
    // The DRY slots filled beforehand, the slot imported into, and the routes and display slots
    // expected once the import is complete.
    struct Case
    {
        const char* what;
        std::vector<Content::SourceSlot> loaded;
        Content::SourceSlot imported;
        Routes routesBefore;
        Routes routesAfter;
        Slots display;
    };

    // This matrix differs from all those onlyTo can build, so both untouched and overwritten
    // routes can be told apart.
    const Routes elsewhere { { { false, true, false }, { false, false, true }, { true, true, false } } };
    // Builds a matrix in which all three rows take the one given DRY source.
    const auto onlyTo = [] (int dry)
    {
        Routes routes;

        for (auto& row : routes)
            row = { dry == 0, dry == 1, dry == 2 };

        return routes;
    };

    // In these cases an import into DRY A takes all routes, and one into DRY B or DRY C does so
    // when DRY A is empty; otherwise the routes stay. The display lists the loaded DRY slots in
    // order and fills up with WET slots from WET A on. With DRY A and DRY C loaded that gives DRY
    // A, DRY C, WET A.
    const std::vector<Case> cases {
        { "DRY A routes every slot to it", { Content::dryB }, Content::dryA, elsewhere, onlyTo (0),
          { Content::dryA, Content::dryB, Content::wetA } },
        { "DRY B beside a loaded DRY A leaves the routes", { Content::dryA }, Content::dryB, elsewhere, elsewhere,
          { Content::dryA, Content::dryB, Content::wetA } },
        { "DRY B without DRY A takes every route", {}, Content::dryB, elsewhere, onlyTo (1),
          { Content::dryB, Content::wetA, Content::wetB } },
        { "only DRY C", {}, Content::dryC, onlyTo (0), onlyTo (2), { Content::dryC, Content::wetA, Content::wetB } },
        { "DRY A and DRY C", { Content::dryA }, Content::dryC, onlyTo (0), onlyTo (0),
          { Content::dryA, Content::dryC, Content::wetA } },
        { "three DRY sources", { Content::dryA, Content::dryC }, Content::dryB, onlyTo (2), onlyTo (2),
          { Content::dryA, Content::dryB, Content::dryC } },
    };

    TemporaryFolder folder;
    // The file sits in a subfolder so that the import folder checked below has a value of its own.
    const auto kick = writeWav (folder.getChildFile ("drums/kick.wav"), 4800);

    for (const auto& c : cases)
    {
        // A new fixture for each case keeps assets, routes and the status from carrying over.
        WorkbenchFixture fixture;
        auto& content = *fixture.content;

        for (const auto slot : c.loaded)
            content.sourceAssets[(size_t) slot] = makeAsset ("earlier", 0.05);

        fillWets (content);
        content.renderRoutes = c.routesBefore;
        content.mixedRouting = true;

        content.completeDryImport (c.imported, kick);
        EXPECT_EQ (fixture.status(), Content::sourceSlotLabel (c.imported) + " loaded: kick.wav") << c.what;
        EXPECT_EQ (content.sourceAssets[(size_t) c.imported]->sourcePath, kick.getFullPathName()) << c.what;
        EXPECT_EQ (content.renderRoutes, c.routesAfter) << c.what;
        EXPECT_EQ (content.displaySlots, c.display) << c.what;
        EXPECT_EQ (wetsLeft (content), "---") << c.what;
        EXPECT_FALSE (content.wetRendered[1]) << c.what;
        EXPECT_TRUE (content.mixedRouting) << c.what;
        EXPECT_EQ (content.importFolder, kick.getParentDirectory()) << c.what;
        EXPECT_TRUE (content.editButton.isEnabled() && content.previewSoloButtons[(size_t) c.imported].isEnabled()) << c.what;
    }
}

TEST (AudioDoctorDryImport, InvalidSamplesOfTheFileAreSilenceAndTheStatusCountsThem)
{
    TemporaryFolder folder;
    auto buffer = makeNoise (2, 4800, 0.25f, 9, true);
    // The two bad samples lie in different channels and at different positions, so the count of 2
    // in the status is one of samples over both channels.
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 200, std::numeric_limits<float>::infinity());
    const auto file = folder.getChildFile ("damaged.wav");
    ASSERT_TRUE (writeFloatWavAsIs (file, buffer, 48000.0));

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.completeDryImport (Content::dryA, file);
    EXPECT_EQ (fixture.status(), "DRY A loaded: damaged.wav (2 invalid samples taken as silence)");

    const auto* dry = content.sourceAssets[Content::dryA].get();
    ASSERT_NE (dry, nullptr);
    EXPECT_EQ (dry->buffer.getSample (0, 100), 0.0f);
    EXPECT_EQ (dry->buffer.getSample (1, 200), 0.0f);
    // The left sample beside the infinity keeps its value: a bad sample is silenced alone, not
    // together with the other channel.
    EXPECT_EQ (dry->buffer.getSample (0, 200), buffer.getSample (0, 200));
    // An amplitude of 0.25 is about -12.04 dB, so a peak above -12 dB would mean that an invalid
    // value had entered the analysis. A NaN would likewise spread through the sums behind the RMS
    // and crest values.
    EXPECT_LE (dry->analysisSummary.peakDb, -12.0f);
    EXPECT_TRUE (std::isfinite (dry->analysisSummary.rmsDb) && std::isfinite (dry->analysisSummary.crestDb));
}

TEST (AudioDoctorDryImport, ACutFileLoadsAsFarAsItGoesAndTheStatusSaysSo)
{
    TemporaryFolder folder;
    const auto whole = CutAudioFiles::encodeSine (folder.getFolder(), "sine.ogg", { "-c:a", "libvorbis" });
    const auto cut = CutAudioFiles::cutCopy (whole, "cut.ogg", 0.5);
    // The expected length comes from FFmpeg decoding the same cut file, so the test does not
    // depend on a fixed sample count.
    const auto reference = CutAudioFiles::decodedByFfmpeg (cut);
    ASSERT_TRUE (reference.readable);

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.completeDryImport (Content::dryA, cut);
    const auto* dry = content.sourceAssets[Content::dryA].get();
    ASSERT_NE (dry, nullptr);
    EXPECT_EQ (dry->buffer.getNumSamples(), reference.samples.getNumSamples());
    // The length in the status is the sample count over 48000 with three decimals, so 24000
    // samples would read 0.500 s.
    EXPECT_EQ (fixture.status(), "DRY A loaded: cut.ogg (ends early: it is cut short after "
                                     + juce::String (reference.samples.getNumSamples() / 48000.0, 3) + " s of audio)");
}

TEST (AudioDoctorDryImport, AFailedOrCancelledImportChangesNothingButTheStartFolder)
{
    TemporaryFolder folder;
    const auto unreadable = folder.getChildFile ("notes/bad.wav");
    unreadable.getParentDirectory().createDirectory();
    // The name ends in .wav but the content is plain text, so the import gets as far as reading
    // the file and fails there.
    ASSERT_TRUE (unreadable.replaceWithText ("not audio"));

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("kick", 0.05);
    // Keeping the address shows later that the very same asset is still in the slot, and not an
    // equal one loaded again.
    const auto* kept = content.sourceAssets[Content::dryA].get();
    fillWets (content);
    content.renderRoutes[2] = { false, true, false };
    const auto routes = content.renderRoutes;
    const auto display = content.displaySlots;
    const auto startFolder = content.importFolder;

    // An empty file stands for a cancelled file chooser. The status still shows its opening text
    // and the start folder stays.
    content.completeDryImport (Content::dryA, {});
    EXPECT_EQ (content.importFolder, startFolder);
    EXPECT_EQ (fixture.status(), "Load Dry audio, generate a signal, or choose an LV2/VST3 plugin.");

    // The folder is remembered even though the load fails, so the next chooser opens where the
    // user last picked a file. Asset, WETs, routes and display slots stay as they were.
    content.completeDryImport (Content::dryA, unreadable);
    EXPECT_EQ (fixture.status(), "Unsupported or unreadable audio file.");
    EXPECT_EQ (content.sourceAssets[Content::dryA].get(), kept);
    EXPECT_EQ (wetsLeft (content), "ABC");
    EXPECT_EQ (content.renderRoutes, routes);
    EXPECT_EQ (content.displaySlots, display);
    EXPECT_EQ (content.importFolder, unreadable.getParentDirectory());
}
} // namespace orbantis::test
