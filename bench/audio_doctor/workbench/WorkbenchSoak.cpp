// A long workbench session in one process: a project with x42's equaliser, x42's digital peak
// limiter and LSP's stereo compressor chained in plug-in slot A, opened again and again. Each
// round opens the project, opens and closes the own editor of each of the inserts, renders the
// chain and saves the project over itself, and prints what the process then holds: resident
// memory, the part of it the heap has handed out (malloc's in-use bytes; what the heap keeps
// for later shows in the resident memory only), file descriptors, connections to the X server
// and threads; and what each step changed. An editor's columns compare the moment after it
// closed with the moment before it opened. The summary gives the growth a round from round 5
// on, and the editors after the first round that left descriptors or X connections behind.
//
// It needs a display with a window manager (workbench-soak.sh beside this file starts a private
// one) and Debian's x42-plugins and lsp-plugins-lv2.
//   orbantis_audio_doctor_workbench_soak [rounds (30)] [milliseconds each editor stays open (1500)]
//       [--plugins=x42-eq,x42-dpl,lsp-comp] [--steps=open,editors,render,save]
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "platform/FreedMemory.h"
#include "support/DispatchMessages.h"
#include "support/OpenHandles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <malloc.h>

namespace
{
using orbantis::test::dispatchMessagesUntil;
using orbantis::test::OpenHandles;

// One row of the table that --plugins picks from. The label is what the option is matched against,
// main requires the bundle to be a directory, and the URI selects the one plug-in inside it. The
// pointers refer to string literals, so rows can be copied freely.
struct SoakPlugin
{
    const char* label;
    const char* bundle;
    const char* uri;
};

// The order here is the default order in the chain. parseOptions spells the labels out by hand in
// its error text, so a new row needs its label added there as well.
const SoakPlugin kPlugins[] {
    { "x42-eq", "/usr/lib/lv2/fil4.lv2", "http://gareus.org/oss/lv2/fil4#stereo" },
    { "x42-dpl", "/usr/lib/lv2/dpl.lv2", "http://gareus.org/oss/lv2/dpl#stereo" },
    { "lsp-comp", "/usr/lib/lv2/lsp-plugins.lv2", "http://lsp-plug.in/plugins/lv2/compressor_stereo" },
};

// A round number counted from 1, so the first round in the fit sits at ends[4].
constexpr int kSettlingRounds = 5;

// What the process holds at one moment.
struct Footprint
{
    double residentMegabytes = 0.0;
    double heapMegabytes = 0.0;
    int threads = 0;
    OpenHandles handles;

    static Footprint now()
    {
        // The status stream stays open until the return. If the handle listing below includes its
        // descriptor, it does so in each snapshot alike, and the differences between snapshots
        // don't show it.
        Footprint footprint;
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
        {
            // The kernel gives this figure in kB. Six characters skip the "VmRSS:" prefix, and
            // stod passes over the leading blanks and stops at the unit: 204800 kB becomes 200.0.
            if (line.rfind ("VmRSS:", 0) == 0)
                footprint.residentMegabytes = std::stod (line.substr (6)) / 1024.0;
            else if (line.rfind ("Threads:", 0) == 0)
                footprint.threads = std::stoi (line.substr (8));
        }

        // Blocks that malloc maps directly, as it does for large buffers, are counted in hblkhd
        // and not in uordblks, so both are added. mallinfo2 has size_t fields, which don't wrap at
        // 2 GB as the int fields of mallinfo can.
        const auto heap = ::mallinfo2();
        footprint.heapMegabytes = (double) (heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
        footprint.handles = OpenHandles::ofThisProcess();
        return footprint;
    }

    // Signed, because runRound subtracts two of these and the difference may be negative.
    int descriptors() const { return (int) handles.fileDescriptors.size(); }
};

struct SoakOptions
{
    int rounds = 30;
    int editorMilliseconds = 1500;
    // The position in this list is the insert's index in slot A: --plugins=lsp-comp,x42-eq puts
    // the compressor at insert 0 and the equaliser at insert 1.
    std::vector<SoakPlugin> plugins { std::begin (kPlugins), std::end (kPlugins) };
    // Only membership counts, not order: with --steps=save,open a round still opens first and
    // saves last.
    juce::StringArray steps { "open", "editors", "render", "save" };
};

// Stereo white noise between -0.25 and 0.25 from a fixed seed, so that runs compare on the same
// samples. Five seconds make 240000 samples a channel.
std::unique_ptr<orbantis::audio_doctor::Asset> makeNoiseAsset (double seconds)
{
    auto asset = std::make_unique<orbantis::audio_doctor::Asset>();
    asset->name = "Noise";
    asset->sourcePath = "/sources/noise.wav";
    asset->sampleRate = 48000.0;
    asset->buffer.setSize (2, (int) (seconds * asset->sampleRate));
    juce::Random random (5);

    for (int channel = 0; channel < 2; ++channel)
        for (int index = 0; index < asset->buffer.getNumSamples(); ++index)
            asset->buffer.setSample (channel, index, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

    // Comes after the fill, since the analysis has to describe the finished samples.
    orbantis::audio_doctor::refreshAnalysis (*asset);
    return asset;
}

void dispatchMessagesFor (int milliseconds)
{
    // The condition is never met, so the time limit alone ends the wait. Messages keep running
    // meanwhile, which a plain sleep would prevent: editors can paint, and deferred clean-up can
    // take place before the next snapshot.
    dispatchMessagesUntil ([] { return false; }, milliseconds);
}

// Tells a plug-in's own editor from JUCE's generic one. It is also false when there is no window,
// no chrome component in it or no editor in the chrome, so editorsNotOwn counts those cases too.
bool showsOwnEditor (const AudioDoctorContent& content)
{
    const auto* window = content.pluginEditorWindows[(size_t) AudioDoctorContent::pluginA].get();
    const auto* chrome = window != nullptr ? dynamic_cast<const AudioDoctorContent::PluginEditorChromeComponent*> (window->getContentComponent())
                                           : nullptr;
    return chrome != nullptr && chrome->editor != nullptr
           && dynamic_cast<const juce::GenericAudioProcessorEditor*> (chrome->editor.get()) == nullptr;
}

// Change in resident memory, then in heap, as to minus from with an explicit sign. From 200.0 and
// 90.0 MB to 203.5 and 89.9 MB it gives +3.5 and -0.1.
juce::String megabytes (const Footprint& from, const Footprint& to)
{
    return juce::String::formatted ("%+6.1f %+6.1f", to.residentMegabytes - from.residentMegabytes, to.heapMegabytes - from.heapMegabytes);
}

// Holds the workbench, its window and the footprint at the end of each completed round. run is
// meant to be called once per object, because the footprints and editor counters add up and are
// not reset.
class Soak
{
public:
    Soak (const SoakOptions& soakOptions, const juce::File& soakFolder)
        : options (soakOptions), folder (soakFolder), content (soakFolder, nullptr)
    {
        content.fileManagerLauncher = "true";
        content.setSize (1200, 800);
        window.setUsingNativeTitleBar (true);
        // The window must not delete the content, which is a member of this class. The second
        // argument makes the window take the content's size, so setSize comes before it.
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
    }

    // A plug-in's editor has to be deleted before the plug-in instance it belongs to, so the
    // window is closed while content is still whole.
    ~Soak() { content.closePluginEditorWindow (AudioDoctorContent::pluginA); }

    // False with the error when the soak could not go on.
    bool run (juce::String& error)
    {
        // The chain needs a source to render, and the project needs one to save.
        content.sourceAssets[AudioDoctorContent::dryA] = makeNoiseAsset (5.0);

        for (int insert = 0; insert < (int) options.plugins.size(); ++insert)
        {
            const auto& plugin = options.plugins[(size_t) insert];
            auto* host = content.getOrCreateHostForInsert (AudioDoctorContent::pluginA, insert);

            // The test for null comes first, so a missing host ends the run with the same message,
            // only without a loader's reason in it.
            if (host == nullptr || ! host->loadPluginFromFile (juce::File (plugin.bundle), error, nullptr, plugin.uri))
            {
                error = juce::String (plugin.label) + " did not load: " + error;
                return false;
            }
        }

        // The hosts were loaded directly, so the label and the buttons are brought up to date by
        // hand.
        content.refreshPluginSlotLabel();
        content.updateButtonStates();

        // Writes the package that the first round opens. It comes before the start snapshot, so
        // its cost belongs to the baseline, and with the save step left out all rounds open this
        // same package.
        if (! content.writeProjectPackage (package, error))
            return false;

        printHeader();
        // The baseline is printed but not added to ends, so it has no part in the fitted growth.
        const auto start = Footprint::now();
        std::printf ("%5s %7.1f %6.1f %4d %4d %7d\n", "start", start.residentMegabytes, start.heapMegabytes, start.descriptors(),
                     start.handles.xServerConnections, start.threads);
        // Flushed row by row, so that output sent to a file can be followed during a long run and
        // the finished rows survive a plug-in crashing the process.
        std::fflush (stdout);

        for (int round = 1; round <= options.rounds; ++round)
            if (! runRound (round, error))
                return false;

        printSummary();
        return true;
    }

private:
    bool does (const char* step) const { return options.steps.contains (step); }

    void printHeader() const
    {
        std::printf ("%d rounds of: %s; %d ms each editor stays open\n", options.rounds,
                     options.steps.joinIntoString (", ").toRawUTF8(), options.editorMilliseconds);
        std::printf ("RSS: resident memory, heap: malloc's bytes in use (MB); fd: descriptors; X: X server connections; threads\n");
        std::printf ("round     RSS   heap   fd    X threads |  open RSS/heap |");

        for (const auto& plugin : options.plugins)
            std::printf (" %-8s RSS/heap fd  X |", plugin.label);

        std::printf (" render RSS/heap | save RSS/heap\n");
    }

    // Takes a snapshot between the steps and prints what each one changed. The steps dispatch
    // messages for a moment before the next snapshot, so that work they left queued is charged to
    // them and not to the step after. A step left out shows about zero, since its two snapshots
    // follow each other directly.
    bool runRound (int round, juce::String& error)
    {
        const auto roundStart = Footprint::now();

        if (does ("open"))
        {
            // A false result without an error text does not end the round here; the check of the
            // inserts below decides.
            if (! content.loadProjectPackage (package, error) && error.isNotEmpty())
                return false;

            // The inserts can be judged only once the load checks are over. If the wait runs out
            // first, the loop below reports the insert that is missing.
            dispatchMessagesUntil ([this] { return ! content.isWaitingForPluginLoadChecks(); });

            for (int insert = 0; insert < (int) options.plugins.size(); ++insert)
            {
                if (! content.isInsertLoaded (AudioDoctorContent::pluginA, insert))
                {
                    error = juce::String (options.plugins[(size_t) insert].label) + " is not loaded after the open: "
                            + content.statusLabel.getText();
                    return false;
                }
            }

            dispatchMessagesFor (200);
        }

        const auto opened = Footprint::now();
        juce::String editorColumns;

        for (int insert = 0; insert < (int) options.plugins.size(); ++insert)
        {
            if (! does ("editors"))
            {
                editorColumns << juce::String::repeatedString (" ", 27) << "|";
                continue;
            }

            // Taken afresh for each insert, so that a column holds the change from its own editor
            // only.
            const auto before = Footprint::now();
            content.showPluginEditor (AudioDoctorContent::pluginA, insert);

            // Looked at before any messages are dispatched here, and counted from round 1 on,
            // unlike the two counters below.
            if (! showsOwnEditor (content))
                ++editorsNotOwn;

            dispatchMessagesFor (options.editorMilliseconds);
            content.closePluginEditorWindow (AudioDoctorContent::pluginA);
            // Gives the closed editor time to finish its teardown before it is measured.
            dispatchMessagesFor (300);
            const auto after = Footprint::now();
            const auto leftDescriptors = after.descriptors() - before.descriptors();
            const auto leftConnections = after.handles.xServerConnections - before.handles.xServerConnections;
            // Round 1 is left out because a first opening may set up things that a library keeps
            // for the life of the process. Three plug-ins over 30 rounds give 29 × 3 = 87 editors.
            editorsOpened += round > 1 ? 1 : 0;

            // Any difference counts, a drop as well as a rise.
            if ((leftDescriptors != 0 || leftConnections != 0) && round > 1)
                ++editorsThatLeftHandles;

            editorColumns << juce::String::formatted ("   %s %+2d %+2d |", megabytes (before, after).toRawUTF8(), leftDescriptors,
                                                      leftConnections);
        }

        const auto rendering = Footprint::now();

        if (does ("render"))
        {
            content.renderWetWithPluginChain (AudioDoctorContent::pluginA);
            // Waits up to five minutes with messages running. The flag only tells that the render
            // has stopped, so success is read from wetRendered afterwards.
            dispatchMessagesUntil ([this] { return ! content.renderInProgress.load(); }, 300000);

            if (! content.wetRendered[(size_t) AudioDoctorContent::pluginA])
            {
                error = "the render failed: " + content.statusLabel.getText();
                return false;
            }

            dispatchMessagesFor (200);
        }

        const auto saving = Footprint::now();

        if (does ("save"))
        {
            // Overwrites the package, so the next round opens what this one saved and anything
            // that builds up in the document carries over.
            if (! content.writeProjectPackage (package, error))
                return false;

            dispatchMessagesFor (200);
        }

        const auto end = Footprint::now();
        std::printf ("%5d %7.1f %6.1f %4d %4d %7d |  %s |%s   %s |  %s\n", round, end.residentMegabytes, end.heapMegabytes,
                     end.descriptors(), end.handles.xServerConnections, end.threads, megabytes (roundStart, opened).toRawUTF8(),
                     editorColumns.toRawUTF8(), megabytes (rendering, saving).toRawUTF8(), megabytes (saving, end).toRawUTF8());
        std::fflush (stdout);
        // Round n is stored at index n - 1, which growthPerRound relies on.
        ends.push_back (end);
        return true;
    }

    // The growth a round from the settling round on: the slope of a straight line fitted to the
    // rounds' ends, so that one round's swing weighs little.
    double growthPerRound (double Footprint::* measure) const
    {
        // Needs at least kSettlingRounds entries, or the unsigned subtraction below would wrap;
        // printSummary makes sure of that. With 30 rounds the fit covers indices 4 to 29, 26
        // points.
        const auto first = (size_t) kSettlingRounds - 1;
        const auto count = (double) (ends.size() - first);
        double meanRound = 0.0, meanValue = 0.0;

        for (auto i = first; i < ends.size(); ++i)
        {
            meanRound += (double) i / count;
            meanValue += ends[i].*measure / count;
        }

        // Least squares: the slope is covariance over variance. For 200, 202 and 204 MB at indices
        // 4, 5 and 6 the means are 5 and 202, the sums are 4 and 2, and the growth is 2 MB a
        // round. Both sums lack the division by the count, which would cancel out.
        double covariance = 0.0, variance = 0.0;

        for (auto i = first; i < ends.size(); ++i)
        {
            covariance += ((double) i - meanRound) * (ends[i].*measure - meanValue);
            variance += ((double) i - meanRound) * ((double) i - meanRound);
        }

        // The variance is zero when there is a single point, which has no slope.
        return variance > 0.0 ? covariance / variance : 0.0;
    }

    void printSummary() const
    {
        // Takes six rounds or more, which gives the line at least two points. Shorter runs print
        // only the editor counts.
        if ((int) ends.size() > kSettlingRounds)
            std::printf ("from round %d to %d: RSS %+.2f MB a round (%.1f MB to %.1f MB), heap %+.2f MB a round\n",
                         kSettlingRounds, (int) ends.size(), growthPerRound (&Footprint::residentMegabytes),
                         ends[kSettlingRounds - 1].residentMegabytes, ends.back().residentMegabytes,
                         growthPerRound (&Footprint::heapMegabytes));

        std::printf ("editors after round 1 that left descriptors or X connections behind: %d of %d\n", editorsThatLeftHandles,
                     editorsOpened);

        if (editorsNotOwn > 0)
            std::printf ("editors shown as the generic editor (their own did not open): %d\n", editorsNotOwn);
    }

    // A reference, so the options must outlive the soak; main declares them before it.
    const SoakOptions& options;
    const juce::File folder;
    // Built from folder, which therefore has to be declared above it.
    const juce::File package = folder.getChildFile ("Soak.clz");
    AudioDoctorContent content;
    // Declared after content, so it is destroyed first and doesn't outlast the component it shows.
    juce::DocumentWindow window { "Workbench soak", juce::Colours::black, juce::DocumentWindow::allButtons };
    std::vector<Footprint> ends;
    int editorsOpened = 0;
    int editorsThatLeftHandles = 0;
    int editorsNotOwn = 0;
};

// False with the error for an argument it does not take.
bool parseOptions (int argc, char** argv, SoakOptions& options, juce::String& error)
{
    // Bare numbers are taken in order, wherever they stand among the options: "20 500" means 20
    // rounds and 500 ms. A third one is refused as unknown.
    int positional = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--plugins="))
        {
            // The list given replaces the default chain. A label named twice puts that plug-in in
            // the chain twice, and an empty list is caught by the check at the end.
            options.plugins.clear();

            for (const auto& label : juce::StringArray::fromTokens (argument.fromFirstOccurrenceOf ("=", false, false), ",", {}))
            {
                const auto* found = std::find_if (std::begin (kPlugins), std::end (kPlugins),
                                                  [&label] (const SoakPlugin& plugin) { return label == plugin.label; });

                if (found == std::end (kPlugins))
                {
                    error = "no plug-in " + label + " (x42-eq, x42-dpl, lsp-comp)";
                    return false;
                }

                options.plugins.push_back (*found);
            }
        }
        else if (argument.startsWith ("--steps="))
        {
            options.steps = juce::StringArray::fromTokens (argument.fromFirstOccurrenceOf ("=", false, false), ",", {});
        }
        else if (argument.containsOnly ("0123456789") && argument.isNotEmpty() && positional < 2)
        {
            (positional++ == 0 ? options.rounds : options.editorMilliseconds) = argument.getIntValue();
        }
        else
        {
            error = "unknown argument " + argument;
            return false;
        }
    }

    // Catches what the parsing lets through: "--plugins=" with nothing after it, and 0 as the
    // number of rounds.
    if (options.plugins.empty() || options.rounds < 1)
    {
        error = "needs at least one plug-in and one round";
        return false;
    }

    return true;
}
} // namespace

// Exits with 0 when all rounds completed, 1 when the soak stopped with an error, and 2 when the
// arguments are wrong or a bundle isn't installed.
int main (int argc, char** argv)
{
    // As the application does at its start.
    orbantis::platform::FreedMemory::shareFewArenas();
    juce::ScopedJuceInitialiser_GUI framework;

    // The catalogue and the render start this program as their child: answer that, never run again.
    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (argc, argv))
        return *exitCode;

    SoakOptions options;
    juce::String error;

    if (! parseOptions (argc, argv, options, error))
    {
        std::fprintf (stderr, "workbench soak: %s\n", error.toRawUTF8());
        return 2;
    }

    // Checked before the temporary folder exists, so there is nothing to remove on this way out.
    for (const auto& plugin : options.plugins)
    {
        if (! juce::File (plugin.bundle).isDirectory())
        {
            std::fprintf (stderr, "workbench soak: needs %s (Debian's x42-plugins and lsp-plugins-lv2)\n", plugin.bundle);
            return 2;
        }
    }

    const auto folder = juce::File::createTempFile ("workbench-soak");
    // createTempFile only picks an unused name, so the folder has to be made here.
    folder.createDirectory();
    bool completed = false;

    {
        // The inner scope destroys the workbench, its window and its plug-ins before their folder
        // is deleted below.
        Soak soak (options, folder);
        completed = soak.run (error);
    }

    folder.deleteRecursively();

    if (! completed)
        std::fprintf (stderr, "workbench soak: %s\n", error.toRawUTF8());

    return completed ? 0 : 1;
}
