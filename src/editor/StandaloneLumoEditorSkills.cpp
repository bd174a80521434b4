// The skills behind the hover buttons: the settings popup and the "ORBANTIS SETTINGS" dialog,
// Record, Stow, Rewind, Video Extract, the Audio Lab dialog and the Audio Doctor window, and the
// recording folder they all write into.
#include "editor/AudioDoctorWindow.h"
#include "editor/StandaloneLumoEditor.h"

#include "app/core/AudioHistoryBuffer.h"
#include "app/skills/MoreSettingsContent.h"
#include "app/core/RecordingControl.h"
#include "app/settings/SettingsKeys.h"
#include "app/skills/SkillPersistence.h"
#include "app/core/VideoAudioExtractor.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_lab/AudioLabContent.h"
#include "platform/FileManager.h"
#include "platform/FileChooserDialog.h"
#include "platform/MediaAudioDecoder.h"
#include "platform/TransientWindow.h"
#include "platform/WindowFrame.h"
#include "ui/MenuBarSubMenus.h"

namespace orbantis
{
namespace
{
const juce::String kDiagnosticPrefix = "StandaloneLumoEditor: ";

void reveal (const juce::File& target)
{
    platform::FileManager().revealOrReport (target, kDiagnosticPrefix);
}

// A dialog the skills open beside the editor: no native title bar, not resizable, centred
// around the editor, or where the user last moved a dialog of its title while it can still be
// taken there by its title bar; the editor's look-and-feel. It stays non-modal, so the mascot and
// the cards keep working while it is open. Closing it (its button or Escape) hides it and tells
// its owner where the user moved it, if anywhere, and asks it to delete it. The keyboard focus it
// is given goes on to its first control, so that Tab and the arrow keys work from the first key.
class SkillDialogWindow : public juce::DialogWindow,
                          private juce::Timer
{
public:
    // The dialog closed, and where the user moved it since it opened (nothing: left where it opened).
    using ClosedHandler = std::function<void (juce::DialogWindow*, std::optional<juce::Point<int>> movedTo)>;

    SkillDialogWindow (const juce::String& title, std::unique_ptr<juce::Component> content,
                       juce::Component& editor, juce::LookAndFeel& windowLook, std::optional<juce::Point<int>> lastPlace,
                       const juce::Array<juce::Displays::Display>& displays, ClosedHandler onClosed)
        // Escape is taken by the dialog itself (escapeKeyPressed below), not as the close
        // button's shortcut: the framework disables the title bar's buttons until it has seen
        // the window become active, which can come a second after the window manager gave it
        // the focus, and a disabled button would swallow an Escape typed meanwhile.
        : juce::DialogWindow (title, OrbantisLookAndFeel::bgPaper, false, true,
                              juce::Component::getApproximateScaleFactorForComponent (&editor)),
          closed (std::move (onClosed))
    {
        setLookAndFeel (&windowLook);
        content->setLookAndFeel (&windowLook);
        setContentOwned (content.release(), true);
        centreAroundComponent (&editor, getWidth(), getHeight());

        if (lastPlace.has_value() && StandaloneLumoEditor::isTitleBarOnADisplay (getBounds().withPosition (*lastPlace), displays))
            setTopLeftPosition (*lastPlace);

        openedAt = getPosition();
        setResizable (false, false);
        setUsingNativeTitleBar (false);

        // The window itself takes no focus: when the window manager activates it, the framework
        // hands the focus to the first control inside (or back to the one that had it).
        setWantsKeyboardFocus (false);

        // Over an always-on-top main window it must be on top too, or it would open behind it,
        // and stay in front of it when a press on a floating card raises it.
        setAlwaysOnTop (editor.getTopLevelComponent()->isAlwaysOnTop());
        setVisible (true);

        if (! platform::TransientWindow::keepInFrontOf (*this, editor))
            toFront (true);

        unframedUntilMs = juce::Time::getMillisecondCounter() + kUnframedMilliseconds;
        startTimer (kPlaceCheckMilliseconds);
    }

    void closeButtonPressed() override
    {
        // Moved by its title bar or by the window manager: the framework hears of either.
        stopTimer();
        const auto place = getPosition();
        setVisible (false);

        if (closed != nullptr)
            closed (this, place != openedAt ? std::optional<juce::Point<int>> (place) : std::nullopt);
    }

    bool escapeKeyPressed() override
    {
        closeButtonPressed();
        return true;
    }

private:
    static constexpr int kPlaceCheckMilliseconds = 50;
    static constexpr juce::uint32 kUnframedMilliseconds = 30000;

    // Until the window manager has framed it where it was put, or a press on it may start a
    // drag: a manager may frame a window it maps anew elsewhere (openbox: at the screen's corner).
    void timerCallback() override
    {
        const auto frame = platform::WindowFrame::find (*this);
        const bool unframedTooLong = ! frame.has_value() && (std::int32_t) (juce::Time::getMillisecondCounter() - unframedUntilMs) >= 0;

        if (unframedTooLong || isMouseButtonDown (true) || (frame.has_value() && frame->getTopLeft() == openedAt && getPosition() == openedAt))
            stopTimer();
        else if (frame.has_value() && getPosition() != openedAt)
            setTopLeftPosition (openedAt);
        else if (frame.has_value() && frame->getTopLeft() != openedAt)
            platform::WindowFrame::moveTo (*this, openedAt);
    }

    ClosedHandler closed;
    juce::Point<int> openedAt;
    juce::uint32 unframedUntilMs = 0;
};
} // namespace

//==============================================================================
void StandaloneLumoEditor::handleSkillClick (SkillID skill)
{
    switch (skill)
    {
        case SkillID::Settings:
            showSettingsMenu (getSettingsMenuAnchor());
            resetHoverButtons();
            break;

        case SkillID::Record:
            toggleRecording();
            resetHoverButtons();
            break;

        case SkillID::Stow:
            // Nothing to put away while only the mascot shows; the buttons stay as they are.
            if (mode != EditorMode::Idle)
            {
                stowCards();
                resetHoverButtons();
            }
            break;

        case SkillID::Rewind:
            handleRewindButtonClick();
            break;

        case SkillID::VideoExtract:
            handleVideoExtractClick();
            break;

        case SkillID::AudioLab:
            resetHoverButtons();
            openAudioLabDialog();
            break;

        case SkillID::AudioDoctor:
            resetHoverButtons();
            openAudioDoctorDialog();
            break;
    }
}

void StandaloneLumoEditor::resetHoverButtons()
{
    hoverButtonsState = 3;
    hoverButtonsProgress = 1.0f;
    hoveredButton = -1;
}

//==============================================================================
// Settings

juce::Point<int> StandaloneLumoEditor::getSettingsMenuAnchor() const
{
    juce::Point<int> anchor (-62, 60);

    if (mascot != nullptr)
    {
        const auto area = getMascotBody();
        const auto s = getFaceUnit (area);
        anchor = { (int) (area.getCentreX() - 0.6f * s - 62.0f), (int) (area.getCentreY() + 1.2f * s + 60.0f) };
    }

    return localPointToGlobal (anchor);
}

juce::PopupMenu StandaloneLumoEditor::makeSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSectionHeader ("Interface");
    menu.addItem (kMinimalStripModeItemId, "Minimal Strip Mode", true, minimalModeEnabled);
    menu.addSeparator();
    menu.addSectionHeader ("Settings");
    menu.addItem (kAudioInputSettingsItemId, "Audio Input Settings...", ! audioProcessor.useSystemAudio.load(), false);
    menu.addItem (kSkillsSettingsItemId, "Skills...");
    menu.addSeparator();
    menu.addItem (kQuitItemId, "Quit ORBANTIS");

    // The desktop may have no menu bar and no tray: the application's menus are always here too.
    if (auto* menuBar = MenuBarSubMenus::applicationModel())
    {
        menu.addSeparator();
        MenuBarSubMenus::appendTo (menu, *menuBar);
    }

    return menu;
}

void StandaloneLumoEditor::showSettingsMenu (juce::Point<int> screenAnchor)
{
    const juce::WeakReference<StandaloneLumoEditor> editor (this);

    makeSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenAnchor.x - 1, screenAnchor.y, 2, 2 }),
                                      [editor] (int itemId)
                                      {
                                          if (editor != nullptr)
                                              editor->settingsMenuItemChosen (itemId);
                                      });
}

void StandaloneLumoEditor::settingsMenuItemChosen (int itemId)
{
    switch (itemId)
    {
        case kMinimalStripModeItemId:
            setMinimalModeEnabled (! minimalModeEnabled);
            break;

        case kAudioInputSettingsItemId:
            openMoreSettingsDialog (false, nullptr);
            break;

        case kSkillsSettingsItemId:
            openMoreSettingsDialog (true, nullptr);
            break;

        case kQuitItemId:
            if (auto* application = juce::JUCEApplication::getInstance())
                application->systemRequestedQuit();
            break;

        default:
            break;
    }
}

void StandaloneLumoEditor::openMoreSettingsDialog (bool openSkillsTab, juce::Component*)
{
    // The Audio Input tab sets up the hardware input, so it is left out while system audio is
    // the source, and without a device manager to set up.
    auto* deviceManager = audioProcessor.useSystemAudio.load() ? nullptr : audioProcessor.deviceManager;
    auto content = std::make_unique<MoreSettingsContent> (deviceManager, skillLoadout);

    const juce::WeakReference<StandaloneLumoEditor> editor (this);
    content->getSkillTree().onLoadoutChanged = [editor] (const SkillLoadout& loadout)
    {
        if (editor != nullptr)
            editor->skillLoadoutChanged (loadout);
    };

    content->showTab (openSkillsTab);
    showSkillDialog ("ORBANTIS SETTINGS", std::move (content));
}

void StandaloneLumoEditor::skillLoadoutChanged (const SkillLoadout& loadout)
{
    skillLoadout = loadout;

    // Without the settings object (before the main window hands it over) the change lasts
    // until the editor goes.
    if (propertiesFile != nullptr)
        SkillPersistence::storeLoadout (*propertiesFile, loadout);

    repaint();
}

void StandaloneLumoEditor::showSkillDialog (const juce::String& title, std::unique_ptr<juce::Component> content)
{
    const juce::WeakReference<StandaloneLumoEditor> editor (this);
    const auto lastPlace = skillDialogPlaces.find (title);

    skillDialogs.push_back (std::make_unique<SkillDialogWindow> (
        title, std::move (content), *this, lookAndFeel,
        lastPlace != skillDialogPlaces.end() ? std::optional<juce::Point<int>> (lastPlace->second) : std::nullopt,
        displaySource(),
        [editor, title] (juce::DialogWindow* closed, std::optional<juce::Point<int>> movedTo)
        {
            if (editor != nullptr && movedTo.has_value())
                editor->skillDialogPlaces[title] = *movedTo;

            // Deleted from a message of its own: the close button is still inside its click.
            juce::MessageManager::callAsync ([editor, closed]
            {
                if (editor != nullptr)
                    editor->closeSkillDialog (closed);
            });
        }));
}

bool StandaloneLumoEditor::isTitleBarOnADisplay (juce::Rectangle<int> bounds, const juce::Array<juce::Displays::Display>& displays)
{
    // The strip along the top by which the window is moved: most of it on one user area.
    constexpr int kTitleBarHeight = 30;
    const auto titleBar = bounds.withHeight (juce::jmin (kTitleBarHeight, bounds.getHeight()));

    for (const auto& display : displays)
    {
        const auto onDisplay = display.userArea.getIntersection (titleBar);

        if (! bounds.isEmpty() && onDisplay.getHeight() == titleBar.getHeight() && onDisplay.getWidth() * 2 >= titleBar.getWidth())
            return true;
    }

    return false;
}

void StandaloneLumoEditor::closeSkillDialog (juce::DialogWindow* dialog)
{
    skillDialogs.erase (std::remove_if (skillDialogs.begin(), skillDialogs.end(),
                                        [dialog] (const auto& open) { return open.get() == dialog; }),
                        skillDialogs.end());
}

//==============================================================================
// Record

void StandaloneLumoEditor::toggleRecording()
{
    if (RecordingControl::isRecording (audioProcessor))
    {
        RecordingControl::stop (audioProcessor);
        recordingActive = false;
        showRecordingNoticeIfAny();
        return;
    }

    recordingActive = RecordingControl::start (audioProcessor, getRecordingDirectory(), clock());
}

//==============================================================================
// Stow

void StandaloneLumoEditor::releaseFromSnapGroup (int index)
{
    cardGroupId[(size_t) index] = -1;

    if (auto* card = cards[(size_t) index].get())
        card->grouped = false;
}

void StandaloneLumoEditor::releaseAllSnapGroups()
{
    for (const auto& group : snapGroups)
        for (const int member : group.members)
            if (member >= 0 && member < kNumModules)
                releaseFromSnapGroup (member);

    snapGroups.clear();
}

void StandaloneLumoEditor::stowCards()
{
    enum class Kind { none, docked, floatingExpanded, floatingCollapsed };
    std::array<Kind, kNumModules> kinds {};
    bool anyDockedOrCollapsed = false, anyFloatingExpanded = false;

    for (int i = 0; i < kNumModules; ++i)
    {
        const auto* card = cards[(size_t) i].get();

        if (cardStowed[(size_t) i] || card == nullptr || ! card->isVisible())
            continue;

        auto& kind = kinds[(size_t) i];
        kind = ! cardFloating[(size_t) i] ? Kind::docked : card->isExpanded() ? Kind::floatingExpanded : Kind::floatingCollapsed;
        anyDockedOrCollapsed = anyDockedOrCollapsed || kind != Kind::floatingExpanded;
        anyFloatingExpanded = anyFloatingExpanded || kind == Kind::floatingExpanded;
    }

    if (anyDockedOrCollapsed)
    {
        {
            const juce::ScopedValueSetter<bool> suppress (suppressCardHeightRelayout, true);

            // Collapsed members leave their groups; a group left with one card dissolves.
            for (auto& group : snapGroups)
            {
                for (auto member = group.members.begin(); member != group.members.end();)
                {
                    const int index = *member;

                    if (index < 0 || index >= kNumModules
                        || (cards[(size_t) index] != nullptr && cards[(size_t) index]->isExpanded()))
                    {
                        ++member;
                        continue;
                    }

                    releaseFromSnapGroup (index);
                    group.offsets.erase (index);
                    group.edges.erase (std::remove_if (group.edges.begin(), group.edges.end(), [index] (const SnapEdge& edge)
                                                       { return edge.first == index || edge.second == index; }),
                                       group.edges.end());
                    member = group.members.erase (member);
                }
            }

            snapGroups.erase (std::remove_if (snapGroups.begin(), snapGroups.end(), [this] (const SnapGroup& group)
                              {
                                  if (group.members.size() >= 2)
                                      return false;

                                  for (const int member : group.members)
                                      if (member >= 0 && member < kNumModules)
                                          releaseFromSnapGroup (member);

                                  return true;
                              }),
                              snapGroups.end());
        }

        for (int i = 0; i < kNumModules; ++i)
        {
            const auto kind = kinds[(size_t) i];

            if (kind == Kind::none || kind == Kind::floatingExpanded)
                continue;

            if (kind == Kind::docked)
                cards[(size_t) i]->setExpanded (false, false);

            cardStowed[(size_t) i] = true;
            triggerShatterVFX (i);
        }

        expandWindowForShatter();
        return;
    }

    const juce::ScopedValueSetter<bool> suppress (suppressCardHeightRelayout, true);
    releaseAllSnapGroups();

    if (! anyFloatingExpanded)
        return;

    // Only expanded floating cards: they all go back into the docked column.
    for (int i = 0; i < kNumModules; ++i)
    {
        if (kinds[(size_t) i] != Kind::floatingExpanded)
            continue;

        auto& card = *cards[(size_t) i];
        card.setExpanded (false, false);
        card.stowed = true;
        card.userContentWidth = -1;
        card.userContentHeight = -1;
        cardFloating[(size_t) i] = false;
        cardGroupId[(size_t) i] = -1;
    }

    mode = EditorMode::Settle;
    introTick = 0;
}

bool StandaloneLumoEditor::putAwayOnClose()
{
    if (mascot != nullptr && mascot->closeShownResults())
        return true;

    switch (mode)
    {
        case EditorMode::Idle:
        case EditorMode::MinimalStrip: // the strip is a window of its own, with its own close
            return false;

        case EditorMode::DockedColumn:
        case EditorMode::Floating:
            for (int i = 0; i < kNumModules; ++i)
            {
                if (const auto* card = cards[(size_t) i].get(); card != nullptr && card->isVisible() && ! cardStowed[(size_t) i])
                {
                    stowCards();
                    return true;
                }
            }

            return false; // every card stowed: the mascot stands alone

        case EditorMode::OrbSpawn:
        case EditorMode::OrbHold:
        case EditorMode::Spiral:
        case EditorMode::FadeIn:
        case EditorMode::Settle:
        case EditorMode::Recall:
            return true;
    }

    return false;
}

//==============================================================================
// Rewind

void StandaloneLumoEditor::handleRewindButtonClick()
{
    auto folder = getRecordingDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    // Copies the newest audio and writes it on the history's export thread, after any earlier
    // export has finished.
    audioProcessor.history.exportLastSeconds (audioProcessor.rewindSeconds,
                                              folder.getChildFile ("Rewind_" + clock().formatted ("%Y-%m-%d_%H%M%S") + ".wav"));

    if (mascot != nullptr)
        mascot->beginRewindSave();

    resetHoverButtons();

    const juce::WeakReference<StandaloneLumoEditor> editor (this);
    juce::Timer::callAfterDelay (kRewindRevealDelayMs, [editor]
    {
        if (editor == nullptr)
            return;

        if (const auto recordings = editor->getRecordingDirectory(); recordings.isDirectory())
            reveal (recordings);
    });
}

//==============================================================================
// Video Extract

void StandaloneLumoEditor::handleVideoExtractClick()
{
    resetHoverButtons();

    const juce::WeakReference<StandaloneLumoEditor> editor (this);
    // Every video container whose audio the extractor reads.
    videoFileChooser = platform::FileChooserDialog::open ({ platform::FileChooserDialog::Mode::openFile, "Select Video File",
                                                            juce::File(), platform::MediaAudioDecoder::getVideoFilePatterns(),
                                                            false, this },
                                                          [editor] (const juce::Array<juce::File>& chosen)
                                                          {
                                                              if (editor != nullptr)
                                                                  editor->extractVideoAudio (chosen[0]);
                                                          });
}

void StandaloneLumoEditor::extractVideoAudio (const juce::File& video)
{
    if (video == juce::File() || ! video.existsAsFile())
        return;

    if (mascot != nullptr)
        mascot->beginExtract();

    const auto folder = getRecordingDirectory();
    const auto name = video.getFileNameWithoutExtension();
    auto output = folder.getChildFile ("Extract_" + name + ".wav");

    if (output.exists())
        output = folder.getChildFile ("Extract_" + name + "_" + clock().formatted ("%H%M%S") + ".wav");

    // The extractor writes the next free name when this one is taken too (the same video twice
    // in one second); nothing already there is touched.
    const auto written = std::make_shared<juce::File>();
    const juce::WeakReference<StandaloneLumoEditor> editor (this);

    *written = VideoAudioExtractor::extractAudio (video, output, [editor, written, video] (bool succeeded, const juce::String& message)
    {
        if (editor == nullptr)
            return;

        if (editor->mascot != nullptr)
            editor->mascot->endExtract();

        if (succeeded && written->existsAsFile())
            reveal (*written);

        if (! succeeded)
            editor->showVideoExtractNotice (juce::MessageBoxIconType::WarningIcon,
                                            "The audio of " + video.getFileName() + " could not be extracted. " + message);
        else if (message.isNotEmpty())
            editor->showVideoExtractNotice (juce::MessageBoxIconType::InfoIcon, "The audio of " + video.getFileName()
                                                                                    + " was written to " + written->getFileName()
                                                                                    + ". " + message);
    });
}

namespace
{
// A message box centred on the display, not on the editor, which may stand at a screen's edge,
// kept in front of the editor's window and above every other window: the Audio Doctor window,
// kept in front of the editor too and often covering the display's middle, would hide it.
void showNoticeBox (juce::Component& editor, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (text)
                                      .withButton ("OK"),
                                  nullptr);

    if (auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        box->setAlwaysOnTop (true);

    if (auto* window = editor.getTopLevelComponent())
        platform::TransientWindow::keepNewestModalInFrontOf (*window);
}
} // namespace

void StandaloneLumoEditor::showRecordingNoticeIfAny()
{
    if (const auto text = RecordingControl::takeNotice (audioProcessor); text.isNotEmpty())
        showNoticeBox (*this, juce::MessageBoxIconType::WarningIcon, "Recording", text);
}

void StandaloneLumoEditor::showVideoExtractNotice (juce::MessageBoxIconType icon, const juce::String& text)
{
    // A failed extraction says so on screen, with its cause, and one that wrote less than a
    // whole copy of the file's only track (a cut video, another of its streams) says what it
    // wrote: nothing else would show it.
    showNoticeBox (*this, icon, "Video Extract", text);
}

//==============================================================================
// Audio Lab and Audio Doctor

void StandaloneLumoEditor::openAudioLabDialog()
{
    auto content = std::make_unique<AudioLabContent> (getRecordingDirectory(), audioProcessor.deviceManager);
    content->setSize (kAudioLabWidth, kAudioLabHeight);
    showSkillDialog ("AUDIO LAB", std::move (content));
}

void StandaloneLumoEditor::openAudioDoctorDialog()
{
    // In front of the editor's window, also when that one stays on top of all others and a press
    // on a floating card raises it, as the skill dialogs are.
    const auto showInFront = [this] (juce::Component& window)
    {
        window.setVisible (true);

        if (! platform::TransientWindow::keepInFrontOf (window, *this))
            window.toFront (true);
    };

    // Shown again where it was, unless that place left the screen; the bounds are given again
    // once it is shown, so that a window manager that places a window it maps anew keeps it there.
    if (audioDoctorWindow != nullptr)
    {
        auto& window = *audioDoctorWindow;
        const auto bounds = AudioDoctorWindow::getReopenBounds (window.getBounds(), *this, displaySource());
        window.setBounds (bounds);
        showInFront (window);
        window.setBounds (bounds);
        return;
    }

    const auto recordings = getRecordingDirectory();
    auto content = makeAudioDoctorContent != nullptr ? makeAudioDoctorContent (recordings)
                                                     : std::make_unique<AudioDoctorContent> (recordings, nullptr);

    auto window = std::make_unique<AudioDoctorWindow> (std::move (content), lookAndFeel, getTopLevelComponent()->isAlwaysOnTop());
    window->setBounds (AudioDoctorWindow::getCentredVisibleBounds (*this, displaySource(), AudioDoctorWindow::kPreferredWidth,
                                                                   AudioDoctorWindow::kPreferredHeight));
    showInFront (*window);
    audioDoctorWindow = std::move (window);
}

//==============================================================================
// The recording folder

juce::File StandaloneLumoEditor::getRecordingDirectory() const
{
    // Outside the application (a host of its own) there is no settings file of ours.
    if (juce::JUCEApplication::getInstance() == nullptr)
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    return readRecordingDirectory (SkillPersistence::getSettingsFile());
}

juce::File StandaloneLumoEditor::readRecordingDirectory (const juce::File& settingsFile)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    if (! settingsFile.existsAsFile())
        return desktop;

    // Read from the file each time, so that a folder chosen in the menu counts at once.
    const auto root = juce::XmlDocument::parse (settingsFile);

    if (root == nullptr)
        return desktop;

    auto path = root->getStringAttribute (settings::recordingDirectory);

    if (path.isEmpty())
        if (const auto* value = root->getChildByAttribute ("name", settings::recordingDirectory))
            path = value->getStringAttribute ("val");

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).isDirectory())
        return desktop;

    return juce::File (path);
}
} // namespace orbantis
