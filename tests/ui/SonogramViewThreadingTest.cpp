// The spectrogram's data thread against the message thread and the audio thread at once: theme
// changes, resizes, setters and paints while the thread draws. Run in the ThreadSanitizer build
// (build-tsan) too, where any unguarded hand-over fails it.
#include "app/core/ProcessorHarness.h"
#include "support/DispatchMessages.h"
#include "ui/DesktopThemes.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/SonogramView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orbantis
{
namespace
{
TEST (SpectrogramThreading, ThemeChangesWhileTheDataThreadDrawsShareOnlyGuardedState)
{
    test::ProcessorHarness harness (48000.0);
    std::atomic<bool> stopAudio { false };
    const auto savedPanel = OrbantisLookAndFeel::bgPanel;

    {
        SpectrogramComponent view (*harness.processor);
        view.setSize (300, 160);

        std::thread audio ([&]
        {
            for (int block = 0; ! stopAudio.load (std::memory_order_acquire); ++block)
            {
                harness.feed (512, harness.sine (700.0 + block % 400, -6.0));
                std::this_thread::sleep_for (std::chrono::milliseconds (10));  // about real time
            }
        });

        juce::Image canvas (juce::Image::ARGB, 300, 160, true);

        for (int round = 0; round < 40; ++round)
        {
            applyDesktopThemeToPalette (round % 16);
            view.refreshAppearance();

            if (round % 7 == 0)
                view.setSize (300 - round % 50, 160 - round % 30);

            if (round % 5 == 0)
                view.setDataColourMap (round % 18);

            if (round % 20 == 0)
                view.setFftSize (round % 40 == 0 ? 1024 : 2048);

            juce::Graphics g (canvas);
            view.paint (g);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        EXPECT_TRUE (test::waitUntil ([&view] { return view.getHistoryRowCount() > 0; }, 20000));
        stopAudio.store (true, std::memory_order_release);
        audio.join();
    }

    applyDesktopThemeToPalette (0);
    EXPECT_EQ (OrbantisLookAndFeel::bgPanel, savedPanel);
}

// A host that prepares the processor again between blocks (a device restarting at another rate)
// while the data thread turns frames into lines, which places their bins by the prepared rate.
TEST (SpectrogramThreading, PreparingAgainWhileTheDataThreadReadsTheRate)
{
    test::ProcessorHarness harness (48000.0);
    SpectrogramComponent view (*harness.processor);
    view.setSize (300, 160);
    std::atomic<int> preparations { 0 };

    std::thread host ([&]
    {
        for (int block = 0; block < 400; ++block)
        {
            if (block % 40 == 39)
            {
                harness.processor->prepareToPlay (block % 80 == 79 ? 48000.0 : 44100.0, 512);
                preparations.fetch_add (1, std::memory_order_relaxed);
            }

            harness.feed (512, harness.sine (1000.0, -6.0));
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    EXPECT_TRUE (test::waitUntil ([&view] { return view.getHistoryRowCount() > 0; }, 20000));
    host.join();
    EXPECT_EQ (preparations.load(), 10);
    EXPECT_EQ (harness.processor->getCurrentSampleRate(), 48000.0);
}
} // namespace
} // namespace orbantis
