#include "platform/MediaAudioDecoder.h"

#include "platform/ContainerFileEnd.h"
#include "platform/OggFileEnd.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace orbantis::platform
{
namespace
{
// FFmpeg's libraries are opened on the first decoder's open rather than linked: they and the
// codec libraries they pull in are most of what the program would otherwise load at its start,
// before its first window. The functions used here are looked up in them under their own
// names, which hide the headers' declarations within this namespace.
#define ORBANTIS_FFMPEG_FUNCTIONS(X) \
    X (avutil, av_log_set_callback) \
    X (avutil, av_log_format_line2) \
    X (avutil, av_dict_set) \
    X (avutil, av_dict_get) \
    X (avutil, av_dict_free) \
    X (avutil, av_channel_layout_default) \
    X (avutil, av_channel_layout_copy) \
    X (avutil, av_channel_layout_compare) \
    X (avutil, av_channel_layout_uninit) \
    X (avutil, av_rescale_q) \
    X (avutil, av_frame_alloc) \
    X (avutil, av_frame_unref) \
    X (avutil, av_frame_free) \
    X (swresample, swr_alloc_set_opts2) \
    X (swresample, swr_init) \
    X (swresample, swr_get_out_samples) \
    X (swresample, swr_convert) \
    X (swresample, swr_free) \
    X (avcodec, av_packet_alloc) \
    X (avcodec, av_packet_unref) \
    X (avcodec, av_packet_free) \
    X (avcodec, avcodec_find_decoder) \
    X (avcodec, avcodec_alloc_context3) \
    X (avcodec, avcodec_parameters_to_context) \
    X (avcodec, avcodec_open2) \
    X (avcodec, avcodec_send_packet) \
    X (avcodec, avcodec_receive_frame) \
    X (avcodec, avcodec_free_context) \
    X (avformat, av_probe_input_format3) \
    X (avformat, avformat_open_input) \
    X (avformat, avformat_find_stream_info) \
    X (avformat, avformat_close_input) \
    X (avformat, av_read_frame) \
    X (avformat, avformat_index_get_entries_count) \
    X (avformat, avformat_index_get_entry)

#define ORBANTIS_DECLARE_FFMPEG_FUNCTION(library, name) decltype (&::name) name = nullptr;
ORBANTIS_FFMPEG_FUNCTIONS (ORBANTIS_DECLARE_FFMPEG_FUNCTION)
#undef ORBANTIS_DECLARE_FFMPEG_FUNCTION

// Opens the libraries of the versions the headers describe (each library's own dependencies
// first) and looks the functions up, once per process. Returns an empty text, or why not.
const juce::String& loadLibraries()
{
    static const juce::String error = []() -> juce::String
    {
        struct Library
        {
            const char* name;
            void* handle;
        };

        Library libraries[] = { { "libavutil.so." AV_STRINGIFY (LIBAVUTIL_VERSION_MAJOR), nullptr },
                                { "libswresample.so." AV_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR), nullptr },
                                { "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR), nullptr },
                                { "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR), nullptr } };

        for (auto& library : libraries)
            if ((library.handle = dlopen (library.name, RTLD_NOW | RTLD_LOCAL)) == nullptr)
                return "FFmpeg's library " + juce::String (library.name) + " could not be loaded: " + juce::String (dlerror());

        const auto handleOf = [&libraries] (const char* library)
        {
            const auto prefix = "lib" + juce::String (library) + ".so.";

            for (const auto& l : libraries)
                if (juce::String (l.name).startsWith (prefix))
                    return l.handle;

            return static_cast<void*> (nullptr);
        };
        juce::StringArray missing;

#define ORBANTIS_LOOK_UP_FFMPEG_FUNCTION(library, name) \
        if ((name = reinterpret_cast<decltype (name)> (dlsym (handleOf (#library), #name))) == nullptr) \
            missing.add (#name);
        ORBANTIS_FFMPEG_FUNCTIONS (ORBANTIS_LOOK_UP_FFMPEG_FUNCTION)
#undef ORBANTIS_LOOK_UP_FFMPEG_FUNCTION

        return missing.isEmpty() ? juce::String() : "FFmpeg's libraries lack " + missing.joinIntoString (", ");
    }();

    return error;
}

#undef ORBANTIS_FFMPEG_FUNCTIONS

// Container formats a media file may use: audio files and the containers video files commonly
// come in, whose audio the extractor takes. A name matches any demuxer that lists it.
constexpr const char* kAllowedContainers = "mov,mp3,aac,caf,ogg,flac,wav,w64,aiff,matroska,avi,mpegts,flv,asf,mpeg,mxf,rm,dv";

// The common file extensions of the video containers among them: mov (MP4, QuickTime, 3GPP,
// F4V), matroska (Matroska, WebM), avi, mpegts (transport streams), ogg (Ogg video), flv (Flash
// video), asf (Windows Media video), mpeg (MPEG program streams: MPEG-1/2 files and DVD VOBs),
// mxf, rm (RealMedia) and dv.
constexpr const char* kVideoExtensions[] = { "mp4", "mov", "m4v", "3gp", "3g2", "f4v", "mkv", "webm", "avi", "ts", "m2ts",
                                             "mts", "ogv", "flv", "wmv", "asf", "mpg", "mpeg", "mpe", "m2p", "vob", "mxf",
                                             "rm", "rmvb", "dv" };

// Only plain local files: keeps playlist-like containers from opening other files or URLs.
constexpr const char* kAllowedProtocols = "file";

// Whether the file's first bytes are those of one of the containers above, by their content
// alone (its name counts for nothing): a file that begins as a media file of a kind the
// decoder takes, whatever follows.
bool beginsAsAllowedContainer (const juce::File& file)
{
    constexpr int probeBytes = 1 << 16;
    juce::MemoryBlock head;
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    head.setSize (static_cast<size_t> (probeBytes + AVPROBE_PADDING_SIZE), true);
    const int read = stream.read (head.getData(), probeBytes);

    if (read <= 0)
        return false;

    AVProbeData probe {};
    probe.filename = "";
    probe.buf = static_cast<unsigned char*> (head.getData());
    probe.buf_size = read;
    int score = 0;
    const auto* format = av_probe_input_format3 (&probe, 1, &score);

    if (format == nullptr || score <= AVPROBE_SCORE_RETRY)
        return false;

    const auto allowed = juce::StringArray::fromTokens (kAllowedContainers, ",", {});

    for (const auto& name : juce::StringArray::fromTokens (format->name, ",", {}))
        if (allowed.contains (name))
            return true;

    return false;
}

void writeDiagnostic (const juce::String& text)
{
    std::fprintf (stderr, "MediaAudioDecoder: %s\n", text.toRawUTF8());
    std::fflush (stderr);
}

// FFmpeg's own chatter (warnings about damaged frames and the like) is dropped; only fatal
// messages come through, as single prefixed lines.
void filterLibraryLog (void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_FATAL)
        return;

    char line[1024] = {};
    int printPrefix = 1;
    av_log_format_line2 (context, level, format, arguments, line, static_cast<int> (sizeof (line)), &printPrefix);
    writeDiagnostic (juce::String::fromUTF8 (line).trimEnd());
}

void installLogFilter()
{
    static std::once_flag installed;
    std::call_once (installed, [] { av_log_set_callback (filterLibraryLog); });
}
} // namespace

juce::String MediaAudioDecoder::getVideoFilePatterns()
{
    juce::StringArray patterns;

    for (const auto* extension : kVideoExtensions)
        patterns.add ("*." + juce::String (extension));

    return patterns.joinIntoString (";");
}

struct MediaAudioDecoder::Session
{
    ~Session()
    {
        swr_free (&resampler);
        av_channel_layout_uninit (&outputLayout);
        av_channel_layout_uninit (&resamplerInputLayout);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }

    bool configureResampler (const AVFrame& input)
    {
        AVChannelLayout inputLayout {};

        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default (&inputLayout, input.ch_layout.nb_channels);
        else if (av_channel_layout_copy (&inputLayout, &input.ch_layout) < 0)
            return false;

        const int inputRate = input.sample_rate > 0 ? input.sample_rate : codec->sample_rate;

        if (resampler != nullptr && inputRate == resamplerInputRate && input.format == resamplerInputFormat
            && av_channel_layout_compare (&inputLayout, &resamplerInputLayout) == 0)
        {
            av_channel_layout_uninit (&inputLayout);
            return true;
        }

        swr_free (&resampler);
        av_channel_layout_uninit (&resamplerInputLayout);
        resamplerInputLayout = inputLayout;
        resamplerInputRate = inputRate;
        resamplerInputFormat = input.format;

        return swr_alloc_set_opts2 (&resampler, &outputLayout, AV_SAMPLE_FMT_FLT, sampleRate,
                                    &resamplerInputLayout, static_cast<AVSampleFormat> (input.format), inputRate,
                                    0, nullptr) >= 0
            && swr_init (resampler) >= 0;
    }

    // Converts samples (or, with no frame, what the resampler still holds) and appends
    // them to the output; for a track whose container declares where it ends (trackEndFrames),
    // nothing past that end.
    bool appendConverted (const AVFrame* input, std::vector<float>& output)
    {
        if (resampler == nullptr)
            return true;

        const int inputFrames = input != nullptr ? input->nb_samples : 0;
        const int capacity = swr_get_out_samples (resampler, inputFrames);

        if (capacity <= 0)
            return capacity == 0;

        const size_t previousSize = output.size();
        output.resize (previousSize + static_cast<size_t> (capacity) * static_cast<size_t> (numChannels));
        auto* destination = reinterpret_cast<uint8_t*> (output.data() + previousSize);
        const auto** source = input != nullptr ? const_cast<const uint8_t**> (input->extended_data) : nullptr;
        const int produced = swr_convert (resampler, &destination, capacity, source, inputFrames);

        if (produced < 0)
        {
            output.resize (previousSize);
            return false;
        }

        std::int64_t frames = produced;

        if (trackEndFrames >= 0)
            frames = std::max<std::int64_t> (std::min (frames, trackEndFrames - framesDelivered), 0);

        framesDelivered += frames;
        output.resize (previousSize + static_cast<size_t> (frames) * static_cast<size_t> (numChannels));
        return true;
    }

    juce::String path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int sampleRate = 0;
    int numChannels = 0;
    AVChannelLayout outputLayout {};
    AVChannelLayout resamplerInputLayout {};
    int resamplerInputRate = 0;
    int resamplerInputFormat = -1;
    int audioStreamCount = 0;
    int audioStreamNumber = 0;  // of the stream read, counting the file's audio streams from 1
    bool streamMarkedDefault = false;
    std::int64_t declaredFrames = -1;
    std::int64_t promisedFrames = -1;
    std::int64_t trackEndFrames = -1;  // where the container says the track's audio ends; -1: no cut
    std::int64_t framesDelivered = 0;
    bool inputFinished = false;
    bool outputFinished = false;
    bool readingFailed = false;   // the container's reader stopped on an error, not at its end
    bool lastPacketCorrupt = false;  // the stream's last packet, as the reader flagged it (one cut short)
    bool lastFrameCorrupt = false;   // the last decoded frame, as the codec flagged it (one it found incomplete)
    bool endedEarly = false;
    int skippedPackets = 0;
    ContainerFileEnd containerEnd;  // what the container's structure says of the file's end

    // How many frames fewer than the container declares a whole stream of this codec may
    // decode to: none for lossless codecs, whose stream header counts every frame; two codec
    // frames for lossy ones, whose declared length may count the encoder's delay and padding
    // that the decoder drops (an MP3's Xing header does).
    std::int64_t declaredLengthSlackFrames() const
    {
        const auto id = codec->codec_id;
        const bool lossless = id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_ALAC || id == AV_CODEC_ID_WAVPACK
                              || id == AV_CODEC_ID_TTA || (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT);
        return lossless ? 0 : 2 * std::max (codec->frame_size, 1152);
    }

    bool isContainer (const char* name) const { return juce::StringArray::fromTokens (format->iformat->name, ",", {}).contains (name); }
    bool isOggContainer() const { return isContainer ("ogg"); }

    // The containers whose own structure says where their bytes end.
    std::optional<ContainerKind> getContainerKind() const
    {
        if (isContainer ("matroska")) return ContainerKind::matroska;
        if (isContainer ("avi"))      return ContainerKind::avi;
        if (isContainer ("asf"))      return ContainerKind::asf;
        if (isContainer ("flv"))      return ContainerKind::flashVideo;
        if (isContainer ("mpegts"))   return ContainerKind::mpegTransportStream;
        if (isContainer ("mpeg"))     return ContainerKind::mpegProgramStream;
        if (isContainer ("dv"))       return ContainerKind::dv;
        if (isContainer ("rm"))       return ContainerKind::realMedia;
        if (isContainer ("mov"))      return ContainerKind::isoMedia;
        return std::nullopt;
    }

    // The audio stream a player plays: the first the file marks as default, else its first.
    // Every other stream is skipped by the reader.
    void chooseAudioStream()
    {
        int first = -1;

        for (unsigned int i = 0; i < format->nb_streams; ++i)
        {
            const auto* stream = format->streams[i];

            if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;

            ++audioStreamCount;

            if (first < 0)
                first = static_cast<int> (i);

            if (! streamMarkedDefault && (stream->disposition & AV_DISPOSITION_DEFAULT) != 0)
            {
                streamMarkedDefault = true;
                streamIndex = static_cast<int> (i);
                audioStreamNumber = audioStreamCount;
            }
        }

        if (! streamMarkedDefault && first >= 0)
        {
            streamIndex = first;
            audioStreamNumber = 1;
        }

        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (static_cast<int> (i) != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;
    }

    std::int64_t secondsToFrames (double seconds) const { return static_cast<std::int64_t> (std::llround (seconds * sampleRate)); }

    // The length a cut file's header still promises, for the message that says it is cut: the
    // stream's declared length; an AVI stream's header length where the reader measured its
    // index instead; a Matroska track's duration tag, else the segment's duration; a Flash
    // video's metadata's duration; a fragmented MP4's movie extends header's. An Ogg stream's
    // is read from its last whole page and an MPEG stream's from its last timestamps, which a
    // cut moves, so they have none; nor has a length estimated from the bit rate, a Flash video
    // whose metadata declares none (the reader takes its last tag's timestamp instead), a
    // fragmented MP4 whose movie extends header declares none (the reader adds up the fragments
    // it finds, the one a cut falls in whole), or an AVI written as a stream or a RealMedia
    // stream written live or never closed, whose lengths are placeholders.
    std::int64_t readPromisedFrames (const AVStream& stream) const
    {
        if (isOggContainer() || format->duration_estimation_method == AVFMT_DURATION_FROM_PTS
            || format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || containerEnd.lengthsUnwritten)
            return -1;

        if (isContainer ("flv") || containerEnd.fragmented)
            return containerEnd.declaredSeconds > 0.0 ? secondsToFrames (containerEnd.declaredSeconds) : -1;

        if (isContainer ("avi") && stream.nb_frames > 0)
            return std::max (declaredFrames, av_rescale_q (stream.nb_frames, stream.time_base, AVRational { 1, sampleRate }));

        if (declaredFrames < 0 && isContainer ("matroska"))
            if (const auto* tag = av_dict_get (stream.metadata, "DURATION", nullptr, 0); tag != nullptr)
            {
                const auto parts = juce::StringArray::fromTokens (tag->value, ":", {});

                if (parts.size() == 3)
                    return secondsToFrames (parts[0].getDoubleValue() * 3600.0 + parts[1].getDoubleValue() * 60.0 + parts[2].getDoubleValue());
            }

        if (declaredFrames < 0 && isContainer ("matroska") && format->duration > 0)
            return secondsToFrames (static_cast<double> (format->duration) / AV_TIME_BASE);

        return declaredFrames;
    }

    // Decides endedEarly once the stream is finished: the reader or the codec found the last
    // packet or frame cut (a cut on a boundary of the container's packets, inside a codec frame
    // that spans them), the container's structure ends past the file, or fewer frames came out
    // than it declares. A Windows Media header's play length is only approximate (it counts
    // whole packets, beyond the last sample), so there it is the file's size that tells a cut.
    // An MPEG stream declares no length: the reader takes one from the timestamps of the file's
    // last packets, which a cut moves with it, so it tells no cut, and it may run past the audio
    // by up to a packet (a DVD LPCM packet is dated by the first of the encoder's frames that
    // begins in it, while it begins with the end of the frame before).
    void judgeEnd()
    {
        if (readingFailed || lastPacketCorrupt || lastFrameCorrupt || containerEnd.endsEarly)
            endedEarly = true;
        else if (isOggContainer())
            endedEarly = oggFileEndsEarly (juce::File (path));
        else
            endedEarly = getContainerKind() != ContainerKind::asf && format->duration_estimation_method != AVFMT_DURATION_FROM_PTS
                         && declaredFrames >= 0 && declaredFrames - framesDelivered > declaredLengthSlackFrames();
    }

    // Whether any packet of the stream lies within the file's bytes, by the reader's index of
    // it: an MP4 cut before its first audio sample (a fragmented one before its first audio
    // fragment) has none; its index is empty or points past the file's end.
    bool indexesAPacketInTheFile (AVStream& stream) const
    {
        const auto fileSize = juce::File (path).getSize();
        const int entries = avformat_index_get_entries_count (&stream);

        for (int i = 0; i < entries; ++i)
            if (const auto* entry = avformat_index_get_entry (&stream, i); entry != nullptr && entry->pos + entry->size <= fileSize)
                return true;

        return false;
    }

    // Whether a packet read from the file comes from beyond its last whole DV frame: the
    // reader fills a partial frame's missing bytes with the frame before it, so its audio is
    // not the source's.
    bool isBeyondTheWholeFrames (const AVPacket& read) const
    {
        return containerEnd.wholeFramesEnd >= 0 && read.pos >= containerEnd.wholeFramesEnd;
    }
};

MediaAudioDecoder::MediaAudioDecoder() = default;
MediaAudioDecoder::~MediaAudioDecoder() = default;

void MediaAudioDecoder::close()
{
    session.reset();
}

double MediaAudioDecoder::getSampleRate() const noexcept { return session != nullptr ? session->sampleRate : 0.0; }
int MediaAudioDecoder::getNumChannels() const noexcept { return session != nullptr ? session->numChannels : 0; }
std::int64_t MediaAudioDecoder::getDeclaredLengthInFrames() const noexcept { return session != nullptr ? session->declaredFrames : -1; }
bool MediaAudioDecoder::endedEarly() const noexcept { return session != nullptr && session->endedEarly; }

std::int64_t MediaAudioDecoder::getPromisedLengthInFrames() const noexcept { return session != nullptr ? session->promisedFrames : -1; }
int MediaAudioDecoder::getAudioStreamCount() const noexcept { return session != nullptr ? session->audioStreamCount : 0; }
int MediaAudioDecoder::getAudioStreamNumber() const noexcept { return session != nullptr ? session->audioStreamNumber : 0; }
bool MediaAudioDecoder::isAudioStreamMarkedDefault() const noexcept { return session != nullptr && session->streamMarkedDefault; }

bool MediaAudioDecoder::open (const juce::File& file, juce::String& error)
{
    close();

    if (const auto& unavailable = loadLibraries(); unavailable.isNotEmpty())
    {
        writeDiagnostic (unavailable);
        error = kUnreadableFileError;
        return false;
    }

    installLogFilter();

    if (! file.existsAsFile())
    {
        error = kUnreadableFileError;
        return false;
    }

    auto fresh = std::make_unique<Session>();
    fresh->path = file.getFullPathName();

    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", kAllowedProtocols, 0);
    av_dict_set (&options, "format_whitelist", kAllowedContainers, 0);
    const auto url = "file:" + fresh->path;
    const int opened = avformat_open_input (&fresh->format, url.toRawUTF8(), nullptr, &options);
    av_dict_free (&options);

    if (opened < 0 || avformat_find_stream_info (fresh->format, nullptr) < 0)
    {
        // A file that begins as a media file but whose header or index cannot be read is cut
        // or damaged (an M4A copy that stopped before its index), not of an unknown kind.
        error = beginsAsAllowedContainer (file) ? kDamagedFileError : kUnreadableFileError;
        return false;
    }

    fresh->chooseAudioStream();

    if (fresh->streamIndex < 0)
    {
        error = kNoAudioStreamError;
        return false;
    }

    auto* stream = fresh->format->streams[fresh->streamIndex];

    if (fresh->isContainer ("mov") && ! fresh->indexesAPacketInTheFile (*stream))
    {
        error = kDamagedFileError;
        return false;
    }

    if (const auto kind = fresh->getContainerKind(); kind.has_value())
        fresh->containerEnd = readContainerFileEnd (file, *kind);

    const auto* decoder = avcodec_find_decoder (stream->codecpar->codec_id);

    if (decoder == nullptr || (fresh->codec = avcodec_alloc_context3 (decoder)) == nullptr
        || avcodec_parameters_to_context (fresh->codec, stream->codecpar) < 0)
    {
        error = kUnsupportedCodecError;
        return false;
    }

    fresh->codec->pkt_timebase = stream->time_base;

    // A codec that is known but whose setup in the file does not open (an Ogg file cut inside
    // its Vorbis headers) or gives no rate or channels: the file is cut or damaged.
    if (avcodec_open2 (fresh->codec, decoder, nullptr) < 0
        || fresh->codec->sample_rate <= 0 || fresh->codec->ch_layout.nb_channels <= 0)
    {
        error = kDamagedFileError;
        return false;
    }

    fresh->sampleRate = fresh->codec->sample_rate;
    fresh->numChannels = fresh->codec->ch_layout.nb_channels;
    av_channel_layout_default (&fresh->outputLayout, fresh->numChannels);

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
        && fresh->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && ! fresh->containerEnd.lengthsUnwritten)
        fresh->declaredFrames = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, fresh->sampleRate });

    fresh->promisedFrames = fresh->readPromisedFrames (*stream);

    // The codec's priming and padding are dropped by the libraries where the container says how
    // much there is (an MP3's LAME header, Ogg granule positions, Matroska's discard padding,
    // an MP4 edit list's start). An MP4 or QuickTime track's declared length is the one end
    // they leave: its edit list says where the audio stops and the encoder's padding begins.
    // Any other declared length is a reading of timestamps or a header's estimate (an MPEG
    // programme stream's falls short of its last audio frame) and never cuts what decodes.
    if (fresh->isContainer ("mov"))
        fresh->trackEndFrames = fresh->declaredFrames;

    fresh->packet = av_packet_alloc();
    fresh->frame = av_frame_alloc();

    if (fresh->packet == nullptr || fresh->frame == nullptr)
    {
        error = kDecodingFailedError;
        return false;
    }

    session = std::move (fresh);
    return true;
}

bool MediaAudioDecoder::readNextChunk (std::vector<float>& interleaved, juce::String& error)
{
    interleaved.clear();

    if (session == nullptr)
    {
        error = kDecodingFailedError;
        return false;
    }

    auto& s = *session;

    while (! s.outputFinished)
    {
        const int received = avcodec_receive_frame (s.codec, s.frame);

        if (received == 0)
        {
            s.lastFrameCorrupt = (s.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || s.frame->decode_error_flags != 0;
            const bool converted = s.configureResampler (*s.frame) && s.appendConverted (s.frame, interleaved);
            av_frame_unref (s.frame);

            if (! converted)
            {
                error = kDecodingFailedError;
                return false;
            }

            if (! interleaved.empty())
                return true;

            continue;
        }

        if (received == AVERROR_EOF)
        {
            s.outputFinished = true;

            if (! s.appendConverted (nullptr, interleaved))
            {
                error = kDecodingFailedError;
                return false;
            }

            if (s.skippedPackets > 0)
                writeDiagnostic ("skipped " + juce::String (s.skippedPackets) + " damaged packets in " + s.path);

            s.judgeEnd();

            return true;
        }

        if (received == AVERROR_INVALIDDATA)
        {
            ++s.skippedPackets;
            continue;
        }

        if (received != AVERROR (EAGAIN) || s.inputFinished)
        {
            if (received == AVERROR (EAGAIN))
            {
                s.outputFinished = true;
                s.judgeEnd();
                return true;
            }


            error = kDecodingFailedError;
            return false;
        }

        // The decoder wants more input.
        const int read = av_read_frame (s.format, s.packet);

        if (read < 0)
        {
            if (read != AVERROR_EOF)
            {
                writeDiagnostic ("reading stopped early (error " + juce::String (read) + ") in " + s.path);
                s.readingFailed = true;
            }

            s.inputFinished = true;
            avcodec_send_packet (s.codec, nullptr);
            continue;
        }

        if (s.packet->stream_index == s.streamIndex && ! s.isBeyondTheWholeFrames (*s.packet))
        {
            s.lastPacketCorrupt = (s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
            const int sent = avcodec_send_packet (s.codec, s.packet);

            if (sent == AVERROR_INVALIDDATA)
            {
                ++s.skippedPackets;
            }
            else if (sent < 0 && sent != AVERROR (EAGAIN))
            {
                av_packet_unref (s.packet);
                error = kDecodingFailedError;
                return false;
            }
        }

        av_packet_unref (s.packet);
    }

    return true;
}
} // namespace orbantis::platform
