#include "app/core/SystemAudioCapture.h"

#include "platform/DiagnosticLine.h"
#include "platform/SystemAudioTap.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include <unistd.h>

namespace orbantis
{
namespace
{
const juce::String kInfo = "CoreAudioTap: ";
const juce::String kWarning = "CoreAudioTap WARNING: ";
const juce::String kError = "CoreAudioTap ERROR: ";
} // namespace

SystemAudioCapture::Impl::Impl()
    : fifo (std::make_unique<juce::AbstractFifo> (queueFrames)),
      fifoData ((size_t) queueFrames * 2, 0.0f)
{
    ::sem_init (&framesArrived, 0, 0);
}

SystemAudioCapture::Impl::~Impl()
{
    requestStop();
    ::sem_destroy (&framesArrived);
}

//==============================================================================
void SystemAudioCapture::Impl::beginStart (double sampleRate, std::shared_ptr<Impl> self)
{
    auto current = state.load (std::memory_order_acquire);

    if (current == starting || current == running)
        return;

    if (! state.compare_exchange_strong (current, starting))
        return;

    stopRequested.store (false);
    lastStatus = 0;

    std::thread ([sampleRate, keep = std::move (self)]() mutable
                 {
                     keep->runStart (sampleRate);
                     keep.reset();
                 })
        .detach();
}

void SystemAudioCapture::Impl::runStart (double sampleRate)
{
    writeDiagnosticLine (kInfo + "startCaptureAsync called, sr=" + juce::String (sampleRate));

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (stopRequested.load())
        {
            state.store (idle);
            return;
        }
    }

    writeDiagnosticLine (kInfo + "my PID=" + juce::String ((int) ::getpid()) + " (its own playback is left out)");

    {
        const std::lock_guard<std::mutex> lock (mutex);
        tap = std::make_unique<platform::SystemAudioTap>();
        // Frames the analysis had no room for are not analysed (the listener had them all): said
        // once the loss is over, with its size.
        tap->onFrames = [this, lost = (std::int64_t) 0, rate = sampleRate] (const float* interleaved, int numFrames) mutable
        {
            tellListener (interleaved, numFrames);

            if (const int dropped = pushTapFrames (interleaved, numFrames, platform::SystemAudioTap::kChannels); dropped > 0)
            {
                lost += dropped;
            }
            else if (lost > 0)
            {
                writeDiagnosticLine (kWarning + "the analysis fell behind; " + juce::String (lost) + " frames of system audio ("
                                     + juce::String ((double) lost / rate, 3) + " s) were not analysed");
                lost = 0;
            }
        };
        tap->onDiagnostic = [] (bool warning, const juce::String& line)
        { writeDiagnosticLine ((warning ? kWarning : kInfo) + line); };
        tap->onOwnFramesLeftIn = [this] (std::int64_t frames) { ownFramesLeftIn.fetch_add (frames, std::memory_order_acq_rel); };
        tap->onConnectionChanged = [this] (bool connected)
        { serverConnected.store (connected, std::memory_order_release); };
    }

    platform::SystemAudioTap::StartFailure failure;

    if (! tap->start (sampleRate, failure))
    {
        finishFailedStart (failure.status, failure.step, failure.description);
        return;
    }

    captureSampleRate.store (sampleRate, std::memory_order_release);
    const auto server = tap->getServerInfo();
    writeDiagnosticLine (kInfo + "connected to " + server.serverName + " " + server.serverVersion
                         + ", default sink " + server.defaultSink);

    if (server.sinkSampleRate > 0.0)
        systemSampleRate.store (server.sinkSampleRate, std::memory_order_release);

    writeDiagnosticLine (kInfo + "tap format sr=" + juce::String (sampleRate) + " ch="
                         + juce::String (platform::SystemAudioTap::kChannels) + " bitsPerCh=32");

    ioActive.store (true, std::memory_order_release);
    lastStatus = 0;
    state.store (running);
    DBG ("CoreAudioTap: capture started successfully!");

    // A stop asked for while starting, and not taken back since: undo it here (requestStop
    // left it to this thread). A stop that came after `running` has already torn it down, and
    // a later start may own the state by now.
    const std::lock_guard<std::mutex> lock (mutex);

    if (stopRequested.load() && state.load() == running)
    {
        clearTapObjects();
        state.store (idle);
    }
}

void SystemAudioCapture::Impl::finishFailedStart (int status, const juce::String& what, const juce::String& description)
{
    lastStatus = status;
    writeDiagnosticLine (kError + what + " failed, status=" + juce::String (status)
                         + (description.isNotEmpty() ? " (" + description + ")" : juce::String()));

    const std::lock_guard<std::mutex> lock (mutex);
    clearTapObjects();
    state.store (stopRequested.load() ? idle : failed);
}

void SystemAudioCapture::Impl::clearTapObjects()
{
    ioActive.store (false, std::memory_order_release);

    if (tap != nullptr)
    {
        tap->stop();  // ends the tap's thread: nothing is queued after this
        tap.reset();
    }

    serverConnected.store (false, std::memory_order_release);

    discardUpTo.store (framesQueued.load (std::memory_order_acquire), std::memory_order_release);
}

void SystemAudioCapture::Impl::requestStop()
{
    stopRequested.store (true);
    const auto current = state.load();

    if (current == starting)
        return;  // the start thread undoes itself

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (current == running)
            clearTapObjects();

        state.store (idle);
    }

    if (current != idle)
        writeDiagnosticLine (kInfo + "capture stopped");
}

bool SystemAudioCapture::Impl::cancelPendingStop()
{
    // Under the mutex, so that the start thread's own check of the request (and a tear-down)
    // happen wholly before or wholly after this.
    const std::lock_guard<std::mutex> lock (mutex);
    const auto current = state.load();

    if (current != starting && current != running)
        return false;

    stopRequested.store (false);
    return true;
}

//==============================================================================
int SystemAudioCapture::Impl::pushTapFrames (const float* interleaved, int numFrames, int numChannels) noexcept
{
    if (interleaved == nullptr || numFrames < 1 || numChannels < 1 || ! ioActive.load (std::memory_order_acquire))
        return 0;

    const int frames = std::min (fifo->getFreeSpace(), numFrames);

    if (frames <= 0)
        return numFrames;  // a full queue drops what does not fit

    int startIndex1 = 0, blockSize1 = 0, startIndex2 = 0, blockSize2 = 0;
    fifo->prepareToWrite (frames, startIndex1, blockSize1, startIndex2, blockSize2);

    const float* source = interleaved;
    bool sound = false;
    const auto copyRun = [&] (int start, int count)
    {
        float* destination = fifoData.data() + (size_t) start * 2;

        for (int i = 0; i < count; ++i, source += numChannels, destination += 2)
        {
            destination[0] = source[0];
            destination[1] = numChannels > 1 ? source[1] : source[0];
            sound |= (destination[0] != 0.0f) | (destination[1] != 0.0f);
        }
    };

    copyRun (startIndex1, blockSize1);
    copyRun (startIndex2, blockSize2);

    const int written = blockSize1 + blockSize2;
    fifo->finishedWrite (written);
    const auto queued = framesQueued.load (std::memory_order_relaxed) + written;
    framesQueued.store (queued, std::memory_order_release);

    if (sound)
        soundQueuedUpTo.store (queued);

    // Only once the queue holds what the reader waits for (one wake-up per block, not per
    // fragment of the tap), or at the first sound for a reader that asked for it.
    if (const int awaited = framesAwaited.load();
        awaited > 0 && (fifo->getNumReady() >= awaited || (sound && soundAwaited.load()))
            && framesAwaited.exchange (0) > 0)
        ::sem_post (&framesArrived);

    return numFrames - written;
}

void SystemAudioCapture::Impl::waitForFrames (int minFrames, int timeoutMs, bool wakeOnSound) noexcept
{
    // The wish is published before the queue is looked at and the producer looks at it after
    // queueing (both sequentially consistent), so frames or sound queued meanwhile are never
    // missed.
    soundAwaited.store (wakeOnSound);
    framesAwaited.store (std::max (1, minFrames));

    if (fifo->getNumReady() < minFrames && ! (wakeOnSound && isSoundQueued()))
    {
        timespec deadline {};
        ::clock_gettime (CLOCK_MONOTONIC, &deadline);
        const auto nanoseconds = (long long) deadline.tv_nsec + (long long) std::max (0, timeoutMs) * 1000000LL;
        deadline.tv_sec += (time_t) (nanoseconds / 1000000000LL);
        deadline.tv_nsec = (long) (nanoseconds % 1000000000LL);

        while (::sem_clockwait (&framesArrived, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
        {
        }
    }

    framesAwaited.store (0);

    while (::sem_trywait (&framesArrived) == 0)
    {
        // a signal given after an early return is not kept for the next wait
    }
}

bool SystemAudioCapture::Impl::isSoundQueued() const noexcept
{
    return soundQueuedUpTo.load() > framesTaken.load (std::memory_order_relaxed);
}

std::int64_t SystemAudioCapture::Impl::getZeroFramesTaken() const noexcept
{
    return std::max<std::int64_t> (framesTaken.load (std::memory_order_relaxed) - soundQueuedUpTo.load(), 0);
}

void SystemAudioCapture::Impl::wakeReader() noexcept
{
    ::sem_post (&framesArrived);
}

void SystemAudioCapture::Impl::setListener (Listener* newListener) noexcept
{
    // A call that loaded the previous listener has announced itself before it did (both
    // sequentially consistent): it is waited for.
    listener.store (newListener);

    while (listenerCalls.load() > 0)
        std::this_thread::yield();
}

void SystemAudioCapture::Impl::tellListener (const float* interleaved, int numFrames) noexcept
{
    if (interleaved == nullptr || numFrames < 1 || ! ioActive.load (std::memory_order_acquire))
        return;

    listenerCalls.fetch_add (1);

    if (auto* current = listener.load())
        current->systemAudioArrived (interleaved, numFrames);

    listenerCalls.fetch_sub (1);
}

int SystemAudioCapture::Impl::readFrames (float* left, float* right, int maxFrames) noexcept
{
    // Frames left from a capture that has since been torn down are skipped, here, by the
    // queue's only reader.
    auto taken = framesTaken.load (std::memory_order_relaxed);

    if (const auto staleEnd = discardUpTo.exchange (-1, std::memory_order_acq_rel); staleEnd > taken)
    {
        const auto stale = (int) std::min<std::int64_t> (staleEnd - taken, fifo->getNumReady());
        fifo->finishedRead (stale);
        taken += stale;
        framesTaken.store (taken, std::memory_order_relaxed);
    }

    const int frames = std::min (fifo->getNumReady(), std::max (0, maxFrames));

    if (frames <= 0)
        return 0;

    int startIndex1 = 0, blockSize1 = 0, startIndex2 = 0, blockSize2 = 0;
    fifo->prepareToRead (frames, startIndex1, blockSize1, startIndex2, blockSize2);

    const float* data = fifoData.data();
    int out = 0;

    const auto copyRun = [&] (int start, int count)
    {
        const float* frame = data + (size_t) start * 2;

        for (int i = 0; i < count; ++i, ++out, frame += 2)
        {
            left[out] = frame[0];

            if (right != nullptr)
                right[out] = frame[1];
        }
    };

    copyRun (startIndex1, blockSize1);
    copyRun (startIndex2, blockSize2);
    fifo->finishedRead (frames);
    framesTaken.store (taken + frames, std::memory_order_relaxed);
    return frames;
}

//==============================================================================
SystemAudioCapture::SystemAudioCapture()
    : impl (std::make_shared<Impl>())
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    impl->requestStop();
}
} // namespace orbantis
