#include "platform/PreviewPlaybackStream.h"

#include "platform/PulseMainloopLock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orbantis::platform
{
namespace
{
constexpr int kChannels = OwnPlaybackHistory::kChannels;
constexpr int kOpenTimeoutMs = 5000;
constexpr const char* kClientName = "ORBANTIS";
constexpr const char* kStreamName = "ORBANTIS preview";
} // namespace

// The server connection, the stream and the frames' way to it; everything here runs on the
// mainloop's thread or with its lock held.
struct PreviewPlaybackStream::Connection
{
    explicit Connection (PreviewPlaybackStream& ownerToTell) : owner (ownerToTell) {}

    PreviewPlaybackStream& owner;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* retry = nullptr;
    pa_sample_spec spec {};
    bool failed = false;  // the connection or the stream failed: made anew on the next retry
    bool ready = false;
    juce::String error;

    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> block;
    std::vector<float> interleaved;
    std::vector<std::int16_t> sixteenBit;
    std::shared_ptr<OwnPlaybackHistory> history;
    int pendingFrom = 0;  // the rendered block's frames from here on are not yet written
    pa_usec_t timingAskedAt = 0;

    static constexpr pa_usec_t kTimingIntervalUs = 100000;
    static constexpr double kLeadInSeconds = 0.2;

    bool start()
    {
        mainloop = pa_threaded_mainloop_new();

        if (mainloop == nullptr)
            return false;

        api = pa_threaded_mainloop_get_api (mainloop);

        if (pa_threaded_mainloop_start (mainloop) < 0)
            return false;

        const PulseMainloopLock lock (mainloop);
        connect();
        timeval when {};
        pa_gettimeofday (&when);
        pa_timeval_add (&when, (pa_usec_t) kReconnectIntervalMs * 1000);
        retry = api->time_new (api, &when, retryTicked, this);
        return true;
    }

    void end()
    {
        if (mainloop == nullptr)
            return;

        {
            const PulseMainloopLock lock (mainloop);

            if (retry != nullptr)
                api->time_free (retry);

            retry = nullptr;
            disconnect();
        }

        pa_threaded_mainloop_stop (mainloop);
        pa_threaded_mainloop_free (mainloop);
        mainloop = nullptr;
    }

    void connect()
    {
        failed = false;
        auto* properties = pa_proplist_new();
        pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, kClientName);
        context = pa_context_new_with_proplist (api, kClientName, properties);
        pa_proplist_free (properties);

        if (context == nullptr)
        {
            fail ("the sound server's library could not make a connection");
            return;
        }

        pa_context_set_state_callback (context, contextStateChanged, this);

        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            fail (juce::String ("no sound server: ") + pa_strerror (pa_context_errno (context)));
    }

    void disconnect()
    {
        ready = false;
        dropStream();

        if (context != nullptr)
        {
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
    }

    // The stream leaves the server (what it queued and the server had not played yet with it).
    void dropStream()
    {
        if (history != nullptr)
        {
            OwnPlaybackHistory::unlist (history.get());
            history.reset();
        }

        if (stream != nullptr)
        {
            pa_stream_set_state_callback (stream, nullptr, nullptr);
            pa_stream_set_write_callback (stream, nullptr, nullptr);
            pa_stream_set_moved_callback (stream, nullptr, nullptr);
            pa_stream_set_underflow_callback (stream, nullptr, nullptr);

            if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
                pa_stream_disconnect (stream);

            pa_stream_unref (stream);
            stream = nullptr;
        }
    }

    void fail (const juce::String& why)
    {
        failed = true;
        error = why;
        pa_threaded_mainloop_signal (mainloop, 0);
    }

    // The default sink's format and rate, then a stream in them on it.
    static void contextStateChanged (pa_context* c, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);
        const auto state = pa_context_get_state (c);

        if (state == PA_CONTEXT_READY)
        {
            // A new default sink is followed (see sinkInfoArrived).
            pa_context_set_subscribe_callback (c, serverEvent, &self);

            if (auto* operation = pa_context_subscribe (c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref (operation);

            if (auto* operation = pa_context_get_server_info (c, serverInfoArrived, &self))
                pa_operation_unref (operation);
            else
                self.fail ("the sound server did not answer");
        }
        else if (! PA_CONTEXT_IS_GOOD (state))
        {
            self.fail (juce::String ("lost the sound server: ") + pa_strerror (pa_context_errno (c)));
        }
    }

    static void serverInfoArrived (pa_context* c, const pa_server_info* server, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if (server == nullptr || server->default_sink_name == nullptr)
        {
            self.fail ("the sound server has no default sink");
            return;
        }

        if (auto* operation = pa_context_get_sink_info_by_name (c, server->default_sink_name, sinkInfoArrived, &self))
            pa_operation_unref (operation);
        else
            self.fail ("the sound server did not answer");
    }

    static void sinkInfoArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if (endOfList != 0 || sink == nullptr)
        {
            if (self.stream == nullptr && ! self.failed)
                self.fail ("the sound server's default sink went away");

            return;
        }

        if (self.stream == nullptr)
        {
            self.makeStream (sink->sample_spec);
        }
        else if (const auto wanted = specFor (sink->sample_spec); wanted.format != self.spec.format || wanted.rate != self.spec.rate)
        {
            // The default sink now runs in another format or rate: a stream that stayed in the old
            // ones would be converted by the server, and could no longer be taken out of what the
            // sink plays. It is made anew in the new sink's, and what it had queued is dropped.
            self.dropStream();
            self.makeStream (sink->sample_spec);
        }
    }

    // The server changed (its default sink, perhaps): the default sink is looked at again.
    static void serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER || self.stream == nullptr)
            return;

        if (auto* operation = pa_context_get_server_info (c, serverInfoArrived, &self))
            pa_operation_unref (operation);
    }

    // The stream's format and rate on a sink of this format and rate: the sink's own (float for
    // any format but 16-bit).
    static pa_sample_spec specFor (const pa_sample_spec& sinkSpec)
    {
        pa_sample_spec wanted {};
        wanted.format = sinkSpec.format == PA_SAMPLE_S16NE ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
        wanted.rate = sinkSpec.rate;
        wanted.channels = (std::uint8_t) kChannels;
        return wanted;
    }

    void makeStream (const pa_sample_spec& sinkSpec)
    {
        spec = specFor (sinkSpec);
        pa_channel_map map;
        pa_channel_map_init_stereo (&map);
        stream = pa_stream_new (context, kStreamName, &spec, &map);

        if (stream == nullptr)
        {
            fail (juce::String ("the sound server refused a stream: ") + pa_strerror (pa_context_errno (context)));
            return;
        }

        const auto frameBytes = (std::uint32_t) pa_frame_size (&spec);
        const auto blockBytes = (std::uint32_t) owner.blockFrames * frameBytes;
        // No pre-buffering: a stream that runs dry plays silence in the frames' place and goes on
        // at the same pace, dropping what comes too late, so that each of its frames lands at the
        // same distance from its first one for the stream's whole life. It starts once the first
        // frames are queued (corked until then).
        const pa_buffer_attr attributes { (std::uint32_t) -1, blockBytes * (std::uint32_t) kQueuedBlocks, 0, blockBytes,
                                          (std::uint32_t) -1 };
        pa_stream_set_state_callback (stream, streamStateChanged, this);
        pa_stream_set_write_callback (stream, streamWritable, this);
        pa_stream_set_moved_callback (stream, streamBroke, this);
        pa_stream_set_underflow_callback (stream, streamRanDry, this);
        const auto flags = PA_STREAM_START_CORKED;

        // No device named: the server plays it on the default sink and moves it with it.
        if (pa_stream_connect_playback (stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            fail (juce::String ("the sound server refused a stream: ") + pa_strerror (pa_context_errno (context)));
    }

    static void streamStateChanged (pa_stream* s, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);
        const auto state = pa_stream_get_state (s);

        if (state == PA_STREAM_READY)
        {
            self.history = std::make_shared<OwnPlaybackHistory> ((double) self.spec.rate);
            self.pendingFrom = self.block.getNumSamples();
            self.history->setServerIndex (pa_stream_get_index (s));
            OwnPlaybackHistory::list (self.history);
            self.ready = true;
            self.announceRate();
            pa_threaded_mainloop_signal (self.mainloop, 0);
        }
        else if (! PA_STREAM_IS_GOOD (state))
        {
            self.fail (juce::String ("the sound server ended the stream: ") + pa_strerror (pa_context_errno (self.context)));
        }
    }

    // Ran dry: the sink played silence in the place of the frames after those written; those may
    // land later than the ones before.
    static void streamRanDry (pa_stream*, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if (self.history != nullptr && self.history->framesWritten() > 0)
        {
            self.history->noteRunDry (self.history->framesWritten());
            self.history->noteBreak();
        }
    }

    // A stream made anew at another rate (the default sink's, or the server's after it came
    // back): what plays on the device is told, as a device that stops and starts again at it.
    // (On the stream's thread, where the device's callback is also called.)
    void announceRate()
    {
        const auto rate = (double) spec.rate;

        if (owner.sampleRate.exchange (rate) == rate || callback == nullptr || ! owner.opened)
            return;

        callback->audioDeviceStopped();
        callback->audioDeviceAboutToStart (&owner);
    }

    // Moved to another sink: its frames land elsewhere from now on.
    static void streamBroke (pa_stream*, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if (self.history != nullptr)
            self.history->noteBreak();
    }

    // Hands the server whole blocks as long as it has room for them.
    static void streamWritable (pa_stream* s, size_t, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);
        const auto frames = self.block.getNumSamples();
        const auto frameBytes = pa_frame_size (&self.spec);

        // As much as the server has room for: a block is rendered when the one before has gone
        // (the server may take less than a block at a time).
        while (self.history != nullptr)
        {
            const auto writable = pa_stream_writable_size (s);

            if (writable == (size_t) -1 || writable < frameBytes)
                break;

            if (self.pendingFrom >= frames)
            {
                self.renderBlock();

                if (self.spec.format == PA_SAMPLE_S16NE)
                {
                    for (size_t i = 0; i < self.interleaved.size(); ++i)
                    {
                        const auto value = (std::int16_t) std::lrint (juce::jlimit (-32768.0f, 32767.0f, self.interleaved[i] * 32768.0f));
                        self.sixteenBit[i] = value;
                        self.interleaved[i] = (float) value / 32768.0f;  // as the sink takes it
                    }
                }

                self.history->append (self.interleaved.data(), frames);
                self.pendingFrom = 0;
            }

            const auto count = std::min ((size_t) (frames - self.pendingFrom), writable / frameBytes);
            const void* data = self.spec.format == PA_SAMPLE_S16NE
                                   ? static_cast<const void*> (self.sixteenBit.data() + (size_t) self.pendingFrom * kChannels)
                                   : static_cast<const void*> (self.interleaved.data() + (size_t) self.pendingFrom * kChannels);

            if (pa_stream_write (s, data, count * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                break;

            self.pendingFrom += (int) count;

            // When the server had them: the tap takes frames the sink was sure to have out whole.
            timeval now {};
            self.history->noteHandedOver (self.history->framesWritten() - (frames - self.pendingFrom),
                                          (std::int64_t) pa_timeval_load (pa_gettimeofday (&now)));
        }

        if (pa_stream_is_corked (s) == 1 && self.history != nullptr && self.history->framesWritten() > 0)
            if (auto* operation = pa_stream_cork (s, 0, nullptr, nullptr))
                pa_operation_unref (operation);

        // The server's timing, asked again now and then: the tap finds our frames near where it
        // puts them.
        const auto now = pa_rtclock_now();

        if (now - self.timingAskedAt >= kTimingIntervalUs)
        {
            self.timingAskedAt = now;

            if (auto* operation = pa_stream_update_timing_info (s, timingArrived, &self))
                pa_operation_unref (operation);
        }
    }

    // Only a stream that plays says by its timing where its frames go.
    static void timingArrived (pa_stream* s, int success, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);
        const auto* timing = success != 0 ? pa_stream_get_timing_info (s) : nullptr;

        if (timing != nullptr && timing->read_index_corrupt == 0 && timing->playing != 0 && self.history != nullptr)
            self.history->noteServerTiming (timing->read_index / (std::int64_t) pa_frame_size (&self.spec),
                                            (std::int64_t) pa_timeval_load (&timing->timestamp));
    }

    void renderBlock()
    {
        const auto frames = block.getNumSamples();

        // The stream's first frames (a fifth of a second) are silence: a sink that rewinds to mix a
        // new stream in leaves the frames it rewound over out of its monitor, and the sound that
        // follows then reaches the monitor from its start, where the tap finds it.
        if (callback != nullptr && history->framesWritten() >= (std::int64_t) (kLeadInSeconds * spec.rate))
        {
            block.clear();
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), kChannels, frames, {});
        }
        else
        {
            block.clear();
        }

        const float* left = block.getReadPointer (0);
        const float* right = block.getReadPointer (1);

        for (int i = 0; i < frames; ++i)
        {
            interleaved[(size_t) i * 2] = left[i];
            interleaved[(size_t) i * 2 + 1] = right[i];
        }
    }

    // A connection or stream that failed is made anew: the server may be back.
    static void retryTicked (pa_mainloop_api* a, pa_time_event* event, const struct timeval*, void* userData)
    {
        auto& self = *static_cast<Connection*> (userData);

        if (self.failed && self.owner.opened)
        {
            self.disconnect();
            self.connect();
        }

        timeval when {};
        pa_gettimeofday (&when);
        pa_timeval_add (&when, (pa_usec_t) kReconnectIntervalMs * 1000);
        a->time_restart (event, &when);
    }
};

PreviewPlaybackStream::PreviewPlaybackStream() : juce::AudioIODevice (kDeviceName, kTypeName) {}

PreviewPlaybackStream::~PreviewPlaybackStream()
{
    close();
}

juce::Array<double> PreviewPlaybackStream::getAvailableSampleRates()
{
    if (const auto rate = sampleRate.load(); rate > 0.0)
        return { rate };

    return { 44100.0, 48000.0, 88200.0, 96000.0 };
}

juce::Array<int> PreviewPlaybackStream::getAvailableBufferSizes()
{
    return { 256, 512, 1024, 2048, 4096 };
}

int PreviewPlaybackStream::getDefaultBufferSize()
{
    return 2048;
}

juce::String PreviewPlaybackStream::open (const juce::BigInteger&, const juce::BigInteger&, double, int bufferSizeSamples)
{
    close();
    blockFrames = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    sampleRate.store (0.0);
    connection = std::make_unique<Connection> (*this);
    auto& c = *connection;
    c.block.setSize (kChannels, blockFrames);
    c.interleaved.assign ((size_t) blockFrames * kChannels, 0.0f);
    c.sixteenBit.assign ((size_t) blockFrames * kChannels, 0);

    if (! c.start())
    {
        lastError = "the sound server's library could not start";
        connection.reset();
        return lastError;
    }

    {
        const PulseMainloopLock lock (c.mainloop);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + kOpenTimeoutMs;

        while (! c.ready && ! c.failed && juce::Time::getMillisecondCounterHiRes() < deadline)
            pa_threaded_mainloop_wait (c.mainloop);

        lastError = c.ready ? juce::String() : c.failed ? c.error : juce::String ("the sound server did not answer in time");

        if (c.ready)
        {
            sampleRate.store ((double) c.spec.rate);
            opened = true;
        }
    }

    if (! opened)
    {
        c.end();
        connection.reset();
    }

    return lastError;
}

void PreviewPlaybackStream::close()
{
    stop();
    opened = false;

    if (connection != nullptr)
    {
        connection->end();
        connection.reset();
    }
}

bool PreviewPlaybackStream::isOpen()
{
    return opened;
}

void PreviewPlaybackStream::start (juce::AudioIODeviceCallback* callback)
{
    if (! opened || callback == nullptr)
        return;

    stop();
    callback->audioDeviceAboutToStart (this);
    const PulseMainloopLock lock (connection->mainloop);
    connection->callback = callback;
}

void PreviewPlaybackStream::stop()
{
    if (connection == nullptr || connection->mainloop == nullptr)
        return;

    juce::AudioIODeviceCallback* was = nullptr;

    {
        const PulseMainloopLock lock (connection->mainloop);
        was = std::exchange (connection->callback, nullptr);
    }

    if (was != nullptr)
        was->audioDeviceStopped();
}

bool PreviewPlaybackStream::isPlaying()
{
    if (connection == nullptr || connection->mainloop == nullptr)
        return false;

    const PulseMainloopLock lock (connection->mainloop);
    return connection->callback != nullptr;
}

int PreviewPlaybackStream::getCurrentBitDepth()
{
    return connection != nullptr && connection->spec.format == PA_SAMPLE_S16NE ? 16 : 32;
}

juce::BigInteger PreviewPlaybackStream::getActiveOutputChannels() const
{
    juce::BigInteger channels;

    if (opened)
        channels.setRange (0, kChannels, true);

    return channels;
}

std::shared_ptr<OwnPlaybackHistory> PreviewPlaybackStream::getHistory() const
{
    if (connection == nullptr || connection->mainloop == nullptr)
        return nullptr;

    const PulseMainloopLock lock (connection->mainloop);
    return connection->history;
}
} // namespace orbantis::platform
