// The mascot's intake of audio files: a drag from a file manager, its chooser's pick, the
// measuring thread and its results handed back to the mascot. The state, the tick and the mouse
// live in HoloLumoComponent.cpp, the drawing in the files beside it.
#include "editor/HoloLumoComponent.h"

#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <utility>

namespace orbantis
{
void HoloLumoComponent::openAudioFileChooser()
{
    // If the chooser reports back after this component is deleted, the safe pointer reads null and
    // the choice is dropped; a captured raw pointer would dangle.
    juce::Component::SafePointer<HoloLumoComponent> safeThis (this);
    audioFileChooser = platform::FileChooserDialog::open ({ platform::FileChooserDialog::Mode::openFiles, chooserTitle,
                                                            juce::File(), chooserPatterns, false, this },
                                                          [safeThis] (const juce::Array<juce::File>& chosen)
                                                          {
                                                              if (safeThis != nullptr)
                                                                  safeThis->audioFilesChosen (chosen);
                                                          });
}

// Judges by name alone and does not open the file. Folders fail existsAsFile(), and the extension
// is lowered first because the list lookup is case-sensitive: "Kick.WAV" passes as ".wav".
bool HoloLumoComponent::isSupportedAudioFile (const juce::File& file)
{
    static const juce::StringArray extensions { ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg", ".m4a", ".caf" };
    return file.existsAsFile() && extensions.contains (file.getFileExtension().toLowerCase());
}

// Keeps the order of the input and drops unsupported files and repeated paths. Paths are compared
// without regard to case, so a.wav, notes.txt, A.WAV, b.flac in one folder comes back as a.wav,
// b.flac. Filtering a filtered list again changes nothing unless a file has vanished meanwhile, so
// the later stages can repeat the call.
juce::Array<juce::File> HoloLumoComponent::collectSupportedAudioFiles (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> supported;
    juce::StringArray seenPaths;

    for (const auto& file : files)
    {
        // The limit counts accepted files, so unsupported ones and repeats do not use up places.
        if (supported.size() >= maxDroppedFiles)
            break;

        if (! isSupportedAudioFile (file))
            continue;

        const auto key = file.getFullPathName().toLowerCase();

        if (seenPaths.contains (key))
            continue;

        seenPaths.add (key);
        supported.add (file);
    }

    return supported;
}

bool HoloLumoComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable file is enough to accept the drag; the others are filtered out at the drop. The
    // absolute-path test comes first because juce::File expects an absolute path and asserts on
    // others in debug builds.
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path) && isSupportedAudioFile (juce::File (path)))
            return true;

    return false;
}

void HoloLumoComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    wakeTick();

    fileDragHover = true;
    repaint();
}

void HoloLumoComponent::fileDragExit (const juce::StringArray&)
{
    wakeTick();

    fileDragHover = false;
    repaint();
}

void HoloLumoComponent::filesDropped (const juce::StringArray& paths, int, int)
{
    wakeTick();

    // Cleared before the lock is checked, so that a refused drop does not leave the hover state
    // on.
    fileDragHover = false;

    if (inputLocked)
        return;

    juce::Array<juce::File> files;

    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));

    queueOrStartAnalysis (collectSupportedAudioFiles (files));
}

void HoloLumoComponent::audioFilesChosen (const juce::Array<juce::File>& files)
{
    queueOrStartAnalysis (collectSupportedAudioFiles (files));
}

// Entry point shared by drops and the chooser. From the idle or results mode the mascot has to
// flip first, so the files wait in queuedFiles and pendingMode names what follows the flip; from
// any other mode the analysis starts at once. A list with nothing usable leaves the current state
// as it was.
void HoloLumoComponent::queueOrStartAnalysis (const juce::Array<juce::File>& dropped)
{
    const auto files = collectSupportedAudioFiles (dropped);

    if (files.isEmpty())
        return;

    // Has to run before the reset below, which clears hasResults and with it the evidence that a
    // bubble was open.
    if ((mode == modeResults || mode == modeClosingResults) && hasResults && onResultsBubbleClosed)
        onResultsBubbleClosed();

    // Also empties queuedFiles, so the new files may be stored only after this call.
    resetAnalysisState();

    if (mode == modeIdle || mode == modeResults)
    {
        queuedFiles = files;
        flipTarget = 1.0f;
        mode = modeFlipping;
        pendingMode = modeAnalysing;
        return;
    }

    startAnalysis (files);
}

// Replaces whatever is being measured. The old thread is stopped first, then the reset moves the
// generation on, and only then is the new thread built, because it takes the current generation as
// its ticket for delivering results.
void HoloLumoComponent::startAnalysis (const juce::Array<juce::File>& requested)
{
    // A separate list, so it survives the reset below emptying queuedFiles even when the caller
    // passed that very array.
    const auto files = collectSupportedAudioFiles (requested);

    if (files.isEmpty())
        return;

    stopAnalysisThread (replaceStopTimeoutMs);
    resetAnalysisState();
    mode = modeAnalysing;
    flipProgress = flipTarget = 1.0f;
    analysisPhase = 0.0f;
    visorPower = 1.0f;
    bubbleAlpha = 1.0f;

    analysisThread = std::make_unique<AnalysisThread> (files, juce::WeakReference<HoloLumoComponent> (this),
                                                       analysisGeneration);
    analysisThread->startThread();
}

bool HoloLumoComponent::isAnalysisRunning() const
{
    // Threads set aside in finishingAnalysisThreads do not count, even while they are still
    // running.
    return analysisThread != nullptr && analysisThread->isThreadRunning();
}

// The thread is asked to exit and woken, then given the time the caller allows. It looks for
// the request between chunks, so it normally ends well within that; one that is still reading
// is never killed (that could leave a decoder half-way) but set aside until it ends. Its results
// are dropped in any case: the generation moves on with the caller's reset.
void HoloLumoComponent::stopAnalysisThread (int timeoutMs)
{
    if (analysisThread == nullptr)
        return;

    analysisThread->signalThreadShouldExit();
    analysisThread->notify();

    if (! analysisThread->waitForThreadToExit (timeoutMs))
    {
        writeDiagnosticLine ("HoloLumo: the analysis thread did not stop within " + juce::String (timeoutMs)
                             + " ms; it is left to finish on its own");
        // The move leaves analysisThread null, so the reset below does nothing on this path. On
        // the normal path it deletes a thread that has already ended, as the thread's destructor
        // demands.
        finishingAnalysisThreads.push_back (std::move (analysisThread));
    }

    analysisThread.reset();
}

// Deletes the set-aside threads that have ended since. Those still running stay in the list, since
// destroying a running thread would trip the destructor's assertion.
void HoloLumoComponent::reapFinishedAnalysisThreads()
{
    finishingAnalysisThreads.erase (std::remove_if (finishingAnalysisThreads.begin(), finishingAnalysisThreads.end(),
                                                    [] (const auto& thread) { return ! thread->isThreadRunning(); }),
                                    finishingAnalysisThreads.end());
}

// Forgets results and queued files but leaves the mode, the flip and the thread alone. The new
// generation number is what makes a batch still under way worthless.
void HoloLumoComponent::resetAnalysisState()
{
    ++analysisGeneration;
    resultSummary = {};
    results.clear();
    queuedFiles.clear();
    hasResults = false;
    resultsScroll = resultsMaxScroll = 0.0f;
}

void HoloLumoComponent::receiveBatchResults (std::uint64_t generation, std::vector<LumoBatchAnalysisItem> items)
{
    wakeTick();

    // A batch started as generation 4 is ignored once a reset has made the current number 5, even
    // if its message was already in the queue.
    if (generation != analysisGeneration)
        return;

    results = std::move (items);
    resultSummary = {};

    // The summary is taken from the first valid item, not merged over the batch; without a valid
    // item it keeps its default values.
    for (const auto& item : results)
    {
        if (! item.valid)
            continue;

        resultSummary = { item.peakDb, item.maxMomentaryLufs, item.maxShortTermLufs,
                          item.integratedLufs, item.centreLufs, item.numChannels };
        break;
    }

    hasResults = ! results.empty();

    // Looks at the whole batch, unlike the summary: with peaks of -1.2 and 0.3 dB the summary
    // holds -1.2, yet the burst still starts. Invalid items are skipped before their peak is read.
    if (std::any_of (results.begin(), results.end(), [] (const auto& item) { return item.valid && item.peakDb >= 0.0f; }))
        startOverloadBurst();

    // Flips back to the front, with the results mode to follow; onResultsBubbleShown fires now,
    // while the mode is still modeFlipping.
    flipTarget = 0.0f;
    mode = modeFlipping;
    pendingMode = modeResults;

    if (onResultsBubbleShown)
        onResultsBubbleShown();
}

//==============================================================================
HoloLumoComponent::AnalysisThread::AnalysisThread (juce::Array<juce::File> filesToMeasure,
                                                   juce::WeakReference<HoloLumoComponent> mascot,
                                                   std::uint64_t runGeneration)
    : juce::Thread (analysisThreadName), files (std::move (filesToMeasure)), owner (std::move (mascot)),
      generation (runGeneration)
{
}

HoloLumoComponent::AnalysisThread::~AnalysisThread()
{
    // The owner only deletes a thread that has ended (see stopAnalysisThread).
    jassert (! isThreadRunning());
}

// Runs on the background thread and does not touch the mascot there. Files are measured in order
// and delivered together at the end.
void HoloLumoComponent::AnalysisThread::run()
{
    std::vector<LumoBatchAnalysisItem> items;
    const auto shouldStop = [this] { return threadShouldExit(); };

    for (const auto& file : files)
    {
        auto item = lumo_analysis::measureFile (file, shouldStop);

        // An empty result abandons the whole batch, including the files already measured.
        if (! item.has_value())
            return;

        items.push_back (std::move (*item));
    }

    // getInstance() would create a manager if there were none, which must not happen from this
    // thread while the application shuts down.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->hasStopMessageBeenSent())
        return;

    // Captures copies instead of this, because the thread object may be deleted before the message
    // is handled. The lambda is mutable so that the items can be moved out again.
    juce::MessageManager::callAsync ([mascot = owner, runGeneration = generation, measured = std::move (items)]() mutable
                                     { callbackBatchResults (mascot, runGeneration, std::move (measured)); });
}

void HoloLumoComponent::AnalysisThread::callbackBatchResults (juce::WeakReference<HoloLumoComponent> mascot,
                                                              std::uint64_t runGeneration,
                                                              std::vector<LumoBatchAnalysisItem> items)
{
    // Runs on the message thread; the weak reference reads null if the mascot has been deleted,
    // and the results are then discarded.
    if (auto* component = mascot.get())
        component->receiveBatchResults (runGeneration, std::move (items));
}
} // namespace orbantis
