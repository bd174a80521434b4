#include "platform/ContainerFileEnd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace orbantis::platform
{
namespace
{
// The bytes of the file from position on, as many as it has up to count.
std::vector<unsigned char> readBytes (juce::FileInputStream& in, std::int64_t position, int count)
{
    std::vector<unsigned char> bytes (static_cast<size_t> (std::max (count, 0)));

    if (! in.setPosition (position))
        return {};

    const auto read = in.read (bytes.data(), count);
    bytes.resize (static_cast<size_t> (std::max (read, 0)));
    return bytes;
}

// A Flash video tag's data size: the three bytes after its type byte.
std::int64_t flashTagDataSize (const unsigned char* tag)
{
    return static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (tag) & 0xFFFFFFu);
}

// One Matroska element's ID (kept with its marker bits) and size.
struct MatroskaElement
{
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    bool sizeUnknown = false;
    std::int64_t dataStart = 0;
};

enum class ElementRead
{
    read,
    cut,       // the file ends inside the element's ID or size
    unreadable
};

ElementRead readMatroskaElement (juce::FileInputStream& in, std::int64_t position, MatroskaElement& element)
{
    constexpr size_t longestHeader = 12;  // a 4-byte ID and an 8-byte size
    const auto bytes = readBytes (in, position, static_cast<int> (longestHeader));
    size_t at = 0;
    bool ranOut = false;

    const auto readNumber = [&bytes, &at, &ranOut] (bool keepMarker, std::uint64_t& value, bool& allOnes)
    {
        if (at >= bytes.size())
            return ! (ranOut = true);

        if (bytes[at] == 0)
            return false;

        int length = 1;

        while ((bytes[at] & (0x80 >> (length - 1))) == 0)
            ++length;

        if (at + static_cast<size_t> (length) > bytes.size())
            return ! (ranOut = bytes.size() < longestHeader);

        value = keepMarker ? bytes[at] : (bytes[at] & (0xFFu >> length));
        allOnes = value == (0xFFu >> length);

        for (int i = 1; i < length; ++i)
        {
            allOnes = allOnes && bytes[at + static_cast<size_t> (i)] == 0xFF;
            value = (value << 8) | bytes[at + static_cast<size_t> (i)];
        }

        at += static_cast<size_t> (length);
        return true;
    };

    bool unused = false;
    element = {};

    if (! readNumber (true, element.id, unused) || ! readNumber (false, element.size, element.sizeUnknown))
        return ranOut ? ElementRead::cut : ElementRead::unreadable;

    element.dataStart = position + static_cast<std::int64_t> (at);
    return ElementRead::read;
}

// Matroska: the EBML header, then the segment, whose size says where the file ends. A writer
// that could not go back (a stream to a pipe, a recorder killed before it closed the file)
// leaves the segment's size unknown, and perhaps its clusters' too: then the segment's elements
// are walked to the file's end, entering a cluster of unknown size to walk its blocks, and one
// that runs past the end (a cluster, or the last block) tells the cut. A segment of unknown
// size that begins with room left void was being written to a file and never closed: a writer
// that can go back (ffmpeg's) keeps that room for the seek head it writes as it closes the
// file and fills in the segment's size; a stream's writer begins with its seek head or its
// segment information.
bool matroskaEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr std::uint64_t ebmlHeaderId = 0x1A45DFA3;
    constexpr std::uint64_t segmentId = 0x18538067;
    constexpr std::uint64_t clusterId = 0x1F43B675;
    constexpr std::uint64_t voidId = 0xEC;
    MatroskaElement header, segment;

    if (readMatroskaElement (in, 0, header) != ElementRead::read || header.id != ebmlHeaderId || header.sizeUnknown)
        return false;

    const auto segmentStart = header.dataStart + static_cast<std::int64_t> (header.size);

    if (readMatroskaElement (in, segmentStart, segment) != ElementRead::read || segment.id != segmentId)
        return false;

    if (! segment.sizeUnknown)
        return segment.dataStart + static_cast<std::int64_t> (segment.size) > fileSize;

    for (auto position = segment.dataStart; position < fileSize;)
    {
        MatroskaElement element;

        if (const auto read = readMatroskaElement (in, position, element); read != ElementRead::read)
            return read == ElementRead::cut;

        if (position == segment.dataStart && element.id == voidId)
            return true;

        if (element.sizeUnknown)
        {
            if (element.id != clusterId)
                return false;

            position = element.dataStart;
            continue;
        }

        if (element.dataStart + static_cast<std::int64_t> (element.size) > fileSize)
            return true;

        position = element.dataStart + static_cast<std::int64_t> (element.size);
    }

    return false;
}

// An AVI's size that its writer never filled in: a stream written to a pipe leaves its RIFF
// and 'movi' sizes at all ones (some writers at 0) and its headers' lengths at placeholders.
bool isUnwrittenRiffSize (std::uint32_t size)
{
    return size == 0xFFFFFFFFu || size == 0;
}

// The chunks of an AVI whose RIFF size was never written, walked from position to the file's
// end: each gives its size, and a list of unwritten size is entered. True when one runs past
// the file's end; false when they end with it or something other than a chunk is found.
bool aviChunksEndEarly (juce::FileInputStream& in, std::int64_t position, std::int64_t fileSize)
{
    constexpr int chunkHeaderBytes = 8;
    constexpr int listHeaderBytes = 12;  // and the list's type

    while (position < fileSize)
    {
        const auto bytes = readBytes (in, position, chunkHeaderBytes);

        if (bytes.size() < static_cast<size_t> (chunkHeaderBytes))
            return true;

        if (! std::all_of (bytes.begin(), bytes.begin() + 4, [] (unsigned char c) { return c >= 0x20 && c < 0x7F; }))
            return false;

        const auto size = juce::ByteOrder::littleEndianInt (bytes.data() + 4);
        const bool isList = std::memcmp (bytes.data(), "LIST", 4) == 0 || std::memcmp (bytes.data(), "RIFF", 4) == 0;

        if (isList && isUnwrittenRiffSize (size))
        {
            if (position + listHeaderBytes > fileSize)
                return true;

            position += listHeaderBytes;
            continue;
        }

        if (position + chunkHeaderBytes + static_cast<std::int64_t> (size) > fileSize)
            return true;

        position += chunkHeaderBytes + static_cast<std::int64_t> (size) + (size & 1);
    }

    return false;
}

// Whether an AVI's header list ('hdrl', the first list after the RIFF header) holds room left
// as junk: a writer that goes back to its header as it closes the file (ffmpeg's) keeps it for
// the OpenDML index and header it fills in then; a stream's writer cannot use it and keeps none.
bool aviHeaderReservesRoom (juce::FileInputStream& in)
{
    constexpr int riffHeaderBytes = 12;
    constexpr int headerBytesRead = 1 << 16;
    const auto header = readBytes (in, riffHeaderBytes, headerBytesRead);

    if (header.size() < 12 || std::memcmp (header.data(), "LIST", 4) != 0 || std::memcmp (header.data() + 8, "hdrl", 4) != 0)
        return false;

    const auto listEnd = std::min (8 + static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (header.data() + 4)),
                                   static_cast<std::int64_t> (header.size()));

    // Its chunks, and those of the stream lists inside it.
    for (std::int64_t position = 12; position + 8 <= listEnd;)
    {
        const auto* chunk = header.data() + position;
        const auto size = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (chunk + 4));

        if (std::memcmp (chunk, "JUNK", 4) == 0)
            return true;

        position += std::memcmp (chunk, "LIST", 4) == 0 ? 12 : 8 + size + (size & 1);
    }

    return false;
}

// AVI: one RIFF chunk after the other (OpenDML files larger than a gigabyte have several),
// each with its size; a stream written to a pipe, with its sizes unwritten, is judged by its
// chunks. One whose sizes are unwritten while its header keeps room for what a writer fills in
// as it closes the file was being written to a file and never closed, as a recorder killed
// before it closed the file leaves it.
ContainerFileEnd aviEnd (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr int riffHeaderBytes = 12;
    std::int64_t position = 0;
    ContainerFileEnd end;

    while (position + 8 <= fileSize)
    {
        const auto bytes = readBytes (in, position, 8);

        if (bytes.size() < 8 || std::memcmp (bytes.data(), "RIFF", 4) != 0)
            return end;

        const auto size = juce::ByteOrder::littleEndianInt (bytes.data() + 4);

        if (isUnwrittenRiffSize (size))
        {
            end.lengthsUnwritten = true;
            end.endsEarly = (position == 0 && aviHeaderReservesRoom (in)) || aviChunksEndEarly (in, position + riffHeaderBytes, fileSize);
            return end;
        }

        if (position + 8 + static_cast<std::int64_t> (size) > fileSize)
        {
            end.endsEarly = true;
            return end;
        }

        position += 8 + static_cast<std::int64_t> (size) + (size & 1);
    }

    return end;
}

// Windows Media objects: a GUID, then the object's size in 8 bytes.
using AsfGuid = std::array<unsigned char, 16>;
constexpr AsfGuid kAsfHeaderGuid { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
constexpr AsfGuid kAsfFilePropertiesGuid { 0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65 };
constexpr AsfGuid kAsfDataGuid { 0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
constexpr AsfGuid kAsfSimpleIndexGuid { 0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB };
constexpr AsfGuid kAsfIndexGuid { 0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE };
constexpr int kAsfObjectHeaderBytes = 24;

// Whether the bytes from position on are what follows the data packets of a Windows Media
// stream, up to the file's end: index objects, and the chunk with which ffmpeg's writer marks a
// stream's end when it writes to a pipe ("$E", its length, and that many bytes); and if so,
// whether that chunk is among them. Nothing at all is no mark.
std::optional<bool> asfTrailerMarksTheEnd (juce::FileInputStream& in, std::int64_t position, std::int64_t fileSize)
{
    constexpr int chunkHeaderBytes = 4;
    bool marked = false;

    while (position < fileSize)
    {
        const auto head = readBytes (in, position, kAsfObjectHeaderBytes);

        if (head.size() >= static_cast<size_t> (chunkHeaderBytes) && head[0] == '$' && head[1] == 'E')
        {
            position += chunkHeaderBytes + juce::ByteOrder::littleEndianShort (head.data() + 2);
            marked = true;
            continue;
        }

        if (head.size() < static_cast<size_t> (kAsfObjectHeaderBytes)
            || (std::memcmp (head.data(), kAsfSimpleIndexGuid.data(), 16) != 0 && std::memcmp (head.data(), kAsfIndexGuid.data(), 16) != 0))
            return std::nullopt;

        const auto objectSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (head.data() + 16));

        if (objectSize < kAsfObjectHeaderBytes)
            return std::nullopt;

        position += objectSize;
    }

    return position == fileSize ? std::optional<bool> (marked) : std::nullopt;
}

// Whether a Windows Media header is ffmpeg's writer's: it names it ("Lavf…", as the encoding
// settings of its extended content description, in UTF-16), or, told to leave its name out
// (bit-exact), it still leaves its file ID all zero, where other writers give each file a
// GUID of its own.
bool asfHeaderIsFfmpegs (juce::FileInputStream& in, std::int64_t headerSize, const std::vector<unsigned char>& fileProperties)
{
    constexpr std::int64_t headerBytesRead = 1 << 16;
    constexpr std::ptrdiff_t fileIdStart = 24;
    static constexpr unsigned char name[] = { 'L', 0, 'a', 0, 'v', 0, 'f', 0 };
    const auto header = readBytes (in, 0, static_cast<int> (std::min (headerSize, headerBytesRead)));
    const auto fileId = fileProperties.begin() + fileIdStart;
    return std::search (header.begin(), header.end(), std::begin (name), std::end (name)) != header.end()
           || std::all_of (fileId, fileId + 16, [] (unsigned char b) { return b == 0; });
}

// Windows Media: the header's file properties give the file's size and the data object its
// own. A header that is not a broadcast's but gives no file size, or a data object that counts
// no packets while packets follow it, was never filled in: its writer goes back to it as it
// closes the file, as a recorder killed before that leaves it. A broadcast stream (one written
// to a pipe) gives neither, but its data packets all have the one size its header gives: one
// that ends inside a packet is cut. One that ends between two packets is cut when its header is
// ffmpeg's writer's, which marks a stream's end; a stream of another writer may end there.
bool asfEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr int headerObjectBytes = 30;
    constexpr int dataObjectBytes = 50;
    constexpr int filePropertiesBytes = 104;
    constexpr std::uint32_t broadcastFlag = 1;

    const auto head = readBytes (in, 0, headerObjectBytes);

    if (head.size() < static_cast<size_t> (headerObjectBytes) || std::memcmp (head.data(), kAsfHeaderGuid.data(), 16) != 0)
        return false;

    const auto headerSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (head.data() + 16));

    if (headerSize < headerObjectBytes || headerSize > fileSize)
        return false;

    std::int64_t position = headerObjectBytes;

    while (position + kAsfObjectHeaderBytes <= headerSize)
    {
        const auto object = readBytes (in, position, filePropertiesBytes);

        if (object.size() < static_cast<size_t> (kAsfObjectHeaderBytes))
            return false;

        const auto objectSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (object.data() + 16));

        if (objectSize < kAsfObjectHeaderBytes)
            return false;

        if (std::memcmp (object.data(), kAsfFilePropertiesGuid.data(), 16) == 0)
        {
            if (object.size() < static_cast<size_t> (filePropertiesBytes))
                return false;

            const auto declaredFileSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (object.data() + 40));
            const auto flags = juce::ByteOrder::littleEndianInt (object.data() + 88);
            const auto minimumPacketBytes = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (object.data() + 92));
            const auto maximumPacketBytes = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (object.data() + 96));

            if ((flags & broadcastFlag) == 0 && (declaredFileSize > fileSize || declaredFileSize == 0))
                return true;

            const auto data = readBytes (in, headerSize, kAsfObjectHeaderBytes);

            if (data.size() < static_cast<size_t> (kAsfObjectHeaderBytes) || std::memcmp (data.data(), kAsfDataGuid.data(), 16) != 0)
                return headerSize + kAsfObjectHeaderBytes > fileSize && (flags & broadcastFlag) != 0;

            if ((flags & broadcastFlag) == 0)
            {
                const auto dataSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (data.data() + 16));
                return headerSize + dataSize > fileSize || (dataSize <= dataObjectBytes && headerSize + dataObjectBytes < fileSize);
            }

            if (minimumPacketBytes != maximumPacketBytes || minimumPacketBytes <= 0)
                return false;

            const auto packetsStart = headerSize + dataObjectBytes;

            if (packetsStart > fileSize)
                return true;

            // The packets are stepped over by their size up to what follows them: index objects
            // (an entry of a few bytes a second) and the end's mark, looked for at the start of
            // each packet of the file's last bytes.
            constexpr std::int64_t trailerBytes = 1 << 24;

            for (auto packet = packetsStart; packet <= fileSize; packet += minimumPacketBytes)
            {
                if (packet + trailerBytes >= fileSize)
                    if (const auto marked = asfTrailerMarksTheEnd (in, packet, fileSize); marked.has_value())
                        return ! *marked && asfHeaderIsFfmpegs (in, headerSize, object);

                if (packet + minimumPacketBytes > fileSize)
                    return true;
            }

            return false;
        }

        position += objectSize;
    }

    return false;
}

// Flash video: tags of 11 header bytes and their data, each followed by its whole size.
constexpr int kFlashTagHeaderBytes = 11;

bool isFlashTagType (unsigned char type)
{
    type &= 0x1F;
    return type == 8 || type == 9 || type == 18;
}

bool isFlashAudioOrVideoTag (unsigned char type)
{
    return (type & 0x1F) == 8 || (type & 0x1F) == 9;
}

// A tag's timestamp in milliseconds: three bytes, and a fourth above them.
std::int64_t flashTagMilliseconds (const unsigned char* tag)
{
    return static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (tag + 3) & 0xFFFFFFu) | (static_cast<std::int64_t> (tag[7]) << 24);
}

// The duration the file's metadata (its first tag, an "onMetaData" script) declares, in
// seconds; -1 where it declares none: no such tag or key, or 0, which a writer that could not go
// back to fill it in leaves.
double flashVideoDeclaredSeconds (juce::FileInputStream& in, std::int64_t firstTag)
{
    constexpr int metadataBytesRead = 1 << 16;  // the duration comes among the first keys
    static constexpr unsigned char scriptName[] = { 0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a' };
    static constexpr unsigned char durationKey[] = { 0x00, 0x08, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0x00 };  // then a double
    const auto tag = readBytes (in, firstTag, kFlashTagHeaderBytes);

    if (tag.size() < static_cast<size_t> (kFlashTagHeaderBytes) || (tag[0] & 0x1F) != 18)
        return -1.0;

    const auto data = readBytes (in, firstTag + kFlashTagHeaderBytes,
                                 static_cast<int> (std::min<std::int64_t> (flashTagDataSize (tag.data()), metadataBytesRead)));

    if (data.size() < sizeof (scriptName) || ! std::equal (std::begin (scriptName), std::end (scriptName), data.begin()))
        return -1.0;

    const auto key = std::search (data.begin(), data.end(), std::begin (durationKey), std::end (durationKey));

    if (std::distance (key, data.end()) < static_cast<std::ptrdiff_t> (sizeof (durationKey) + sizeof (double)))
        return -1.0;

    const auto bits = juce::ByteOrder::bigEndianInt64 (&*key + sizeof (durationKey));
    double seconds = 0.0;
    std::memcpy (&seconds, &bits, sizeof (seconds));
    return std::isfinite (seconds) && seconds > 0.0 ? seconds : -1.0;
}

// Whether the audio and video tags end well before the duration the metadata declares, the
// file's last tags walked back from its end through the sizes that follow them: a copy cut
// just after a tag's size, whose bytes end as a whole file's do. The tags' last timestamp,
// counted from their first, may fall short of the duration by the length of a last frame,
// which no tag gives: by at most twice the longest step between two tags of one stream.
bool flashTagsEndBeforeDeclaredDuration (juce::FileInputStream& in, std::int64_t firstTag, std::int64_t fileSize,
                                         double declaredSeconds)
{
    constexpr int tagsWalked = 64;
    constexpr std::int64_t roundingMilliseconds = 50;
    std::optional<std::int64_t> firstMilliseconds;

    for (auto position = firstTag; position < fileSize && ! firstMilliseconds.has_value();)
    {
        const auto tag = readBytes (in, position, kFlashTagHeaderBytes);

        if (tag.size() < static_cast<size_t> (kFlashTagHeaderBytes) || ! isFlashTagType (tag[0]))
            return false;

        if (isFlashAudioOrVideoTag (tag[0]))
            firstMilliseconds = flashTagMilliseconds (tag.data());

        position += kFlashTagHeaderBytes + flashTagDataSize (tag.data()) + 4;
    }

    if (! firstMilliseconds.has_value())
        return false;

    std::int64_t lastMilliseconds = *firstMilliseconds;
    std::int64_t longestStep = 0;
    std::map<int, std::int64_t> laterMilliseconds;  // of each stream's tag seen last (walking back)
    auto end = fileSize;

    for (int walked = 0; walked < tagsWalked && end - 4 > firstTag; ++walked)
    {
        const auto size = readBytes (in, end - 4, 4);

        if (size.size() < 4)
            break;

        const auto tagStart = end - 4 - static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (size.data()));
        const auto tag = readBytes (in, tagStart, kFlashTagHeaderBytes);

        if (tagStart < firstTag || tag.size() < static_cast<size_t> (kFlashTagHeaderBytes) || ! isFlashTagType (tag[0])
            || tagStart + kFlashTagHeaderBytes + flashTagDataSize (tag.data()) != end - 4)
            break;

        if (isFlashAudioOrVideoTag (tag[0]))
        {
            const auto milliseconds = flashTagMilliseconds (tag.data());
            const int stream = tag[0] & 0x1F;
            lastMilliseconds = std::max (lastMilliseconds, milliseconds);

            if (const auto later = laterMilliseconds.find (stream); later != laterMilliseconds.end())
                longestStep = std::max (longestStep, later->second - milliseconds);

            laterMilliseconds[stream] = milliseconds;
        }

        end = tagStart;
    }

    const auto heldMilliseconds = lastMilliseconds - *firstMilliseconds;
    return declaredSeconds * 1000.0 > static_cast<double> (heldMilliseconds + 2 * longestStep + roundingMilliseconds);
}

// A whole file's last four bytes give its last tag's size; when they do not, the tags are
// walked from the start. A file that ends on a tag's end is judged by the duration its
// metadata declares.
ContainerFileEnd flashVideoEnd (juce::FileInputStream& in, std::int64_t fileSize)
{
    const auto head = readBytes (in, 0, 9);
    ContainerFileEnd end;

    if (head.size() < 9 || std::memcmp (head.data(), "FLV", 3) != 0)
        return end;

    const auto firstTag = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (head.data() + 5)) + 4;
    end.declaredSeconds = flashVideoDeclaredSeconds (in, firstTag);

    if (const auto tail = readBytes (in, fileSize - 4, 4); tail.size() == 4)
    {
        const auto lastTagSize = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (tail.data()));
        const auto lastTag = fileSize - 4 - lastTagSize;

        if (lastTagSize >= kFlashTagHeaderBytes && lastTag >= firstTag)
            if (const auto tag = readBytes (in, lastTag, kFlashTagHeaderBytes); tag.size() == static_cast<size_t> (kFlashTagHeaderBytes)
                    && isFlashTagType (tag[0]) && flashTagDataSize (tag.data()) + kFlashTagHeaderBytes == lastTagSize)
            {
                end.endsEarly = end.declaredSeconds > 0.0
                                && flashTagsEndBeforeDeclaredDuration (in, firstTag, fileSize, end.declaredSeconds);
                return end;
            }
    }

    std::int64_t position = firstTag;

    while (position < fileSize)
    {
        const auto tag = readBytes (in, position, kFlashTagHeaderBytes);

        if (tag.size() < static_cast<size_t> (kFlashTagHeaderBytes))
        {
            end.endsEarly = true;
            return end;
        }

        if (! isFlashTagType (tag[0]))
            return end;

        position += kFlashTagHeaderBytes + flashTagDataSize (tag.data()) + 4;
    }

    end.endsEarly = position > fileSize;
    return end;
}

// Whether the last PES packet of any stream in the transport stream packets of the tail (each
// packetBytes long, its 188 bytes from timeCodeBytes on) holds fewer bytes than its header's
// length says. Audio PES packets give their length; video ones mostly give none (0) and are
// not judged.
bool lastPesPacketIsCut (const std::vector<unsigned char>& tail, int packetBytes, int timeCodeBytes)
{
    constexpr int tsPacketBytes = 188;
    constexpr int pesHeaderBytes = 6;

    struct Pes
    {
        std::int64_t expected = 0;  // 0: no length given
        std::int64_t collected = 0;
    };

    std::map<int, Pes> streams;

    for (size_t unit = 0; unit + static_cast<size_t> (packetBytes) <= tail.size(); unit += static_cast<size_t> (packetBytes))
    {
        const auto* packet = tail.data() + unit + timeCodeBytes;

        if (packet[0] != 0x47)
            return false;

        const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
        const bool unitStart = (packet[1] & 0x40) != 0;
        const int adaptation = (packet[3] >> 4) & 0x03;

        if ((adaptation & 0x01) == 0)
            continue;  // no payload

        const int payloadStart = 4 + ((adaptation & 0x02) != 0 ? 1 + packet[4] : 0);

        if (payloadStart >= tsPacketBytes)
            continue;

        const auto* payload = packet + payloadStart;
        const int payloadBytes = tsPacketBytes - payloadStart;

        if (unitStart)
        {
            if (payloadBytes >= pesHeaderBytes && payload[0] == 0 && payload[1] == 0 && payload[2] == 1)
                streams[pid] = { pesHeaderBytes + ((std::int64_t) payload[4] << 8 | payload[5]), payloadBytes };
            else
                streams.erase (pid);  // a table, not a PES packet
        }
        else if (const auto found = streams.find (pid); found != streams.end())
        {
            found->second.collected += payloadBytes;
        }
    }

    for (const auto& [pid, pes] : streams)
        if (pes.expected > pesHeaderBytes && pes.collected < pes.expected)
            return true;

    return false;
}

// MPEG transport streams: packets of 188 bytes (192 with a time code before each, as M2TS
// files have; 204 with error-correction bytes after), each beginning with the sync byte. A cut
// ends inside a packet, or on a packet boundary inside a stream's last PES packet. The format
// declares no length and marks no end, so a cut after the last packet of a PES packet of every
// stream whose PES packets give their length cannot be told from a whole stream.
bool transportStreamEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr unsigned char syncByte = 0x47;
    constexpr int packetsChecked = 5;
    constexpr std::int64_t tailPackets = 2048;  // beyond the longest PES packet (64 kB) and its neighbours' packets
    const auto head = readBytes (in, 0, 204 * (packetsChecked + 1));

    for (const int packetBytes : { 188, 192, 204 })
        for (int first = 0; first < packetBytes; ++first)
        {
            bool synchronised = true;

            for (int packet = 0; packet < packetsChecked && synchronised; ++packet)
            {
                const auto at = static_cast<size_t> (first + packet * packetBytes);
                synchronised = at < head.size() && head[at] == syncByte;
            }

            if (! synchronised)
                continue;

            const int timeCodeBytes = packetBytes == 192 ? 4 : 0;
            const auto firstUnit = static_cast<std::int64_t> ((first + packetBytes - timeCodeBytes) % packetBytes);

            if ((fileSize - firstUnit) % packetBytes != 0)
                return true;

            const auto tailStart = std::max (firstUnit, fileSize - tailPackets * packetBytes);
            return lastPesPacketIsCut (readBytes (in, tailStart, static_cast<int> (fileSize - tailStart)), packetBytes, timeCodeBytes);
        }

    return false;
}

// Whether the bytes hold the navigation packs of an authored DVD-Video title: a DSI packet
// (private stream 2, 1 018 bytes, sub-stream 1) whose addresses and search data are filled in.
// An encoder that writes the DVD form (ffmpeg's) leaves them zero for the authoring tool.
bool holdsAuthoredDvdNavigation (const std::vector<unsigned char>& bytes)
{
    static constexpr unsigned char dsiHeader[] = { 0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01 };
    constexpr std::ptrdiff_t dsiBytes = 1017;  // after the sub-stream number

    for (auto found = bytes.begin();
         (found = std::search (found, bytes.end(), std::begin (dsiHeader), std::end (dsiHeader))) != bytes.end(); ++found)
    {
        const auto data = found + static_cast<std::ptrdiff_t> (sizeof (dsiHeader));

        if (std::distance (data, bytes.end()) >= dsiBytes && std::any_of (data, data + dsiBytes, [] (unsigned char b) { return b != 0; }))
            return true;
    }

    return false;
}

// MPEG programme streams: packs, each a pack header followed by packets with their lengths,
// and an end code, which the standard requires after the last pack. Walked from one of the last
// pack headers to the file's end: a file that ends inside a pack or a packet is cut. One that
// ends on a packet's end is whole when it ends with the end code, or with a padding packet, as
// a writer that leaves the end code out (ffmpeg's) fills its last pack; it is cut when its last
// packet is one of data, as a copy or a recorder killed before it closed the stream leaves it.
// An authored DVD-Video's title is split into VOB files between any two of its packs, so a VOB
// that holds its navigation packs is not judged there. A cut just after a padding packet (a
// writer pads a pack where one of its streams ends) cannot be told from a whole file.
bool programStreamEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr std::int64_t tailBytes = 1 << 18;
    constexpr int headBytes = 1 << 21;  // beyond a DVD's longest VOB unit (1 s at 10.08 Mbit/s), from one navigation pack to the next
    constexpr int packHeadersTried = 16;
    constexpr unsigned char packStartCode = 0xBA;
    constexpr unsigned char paddingStreamId = 0xBE;
    constexpr unsigned char endCode = 0xB9;
    const auto tailStart = std::max<std::int64_t> (0, fileSize - tailBytes);
    const auto tail = readBytes (in, tailStart, static_cast<int> (fileSize - tailStart));
    const auto size = static_cast<std::int64_t> (tail.size());

    if (tailStart + size != fileSize)
        return false;

    const auto at = [&tail] (std::int64_t i) { return tail[static_cast<size_t> (i)]; };
    const auto isStartCode = [&] (std::int64_t i) { return i + 3 < size && at (i) == 0 && at (i + 1) == 0 && at (i + 2) == 1; };

    enum class Walk { whole, afterData, cut, unknown };

    const auto walkFrom = [&] (std::int64_t position)
    {
        unsigned char last = packStartCode;

        for (;;)
        {
            if (position == size)
                return last == paddingStreamId ? Walk::whole : Walk::afterData;

            if (position + 4 > size)
                return Walk::cut;

            if (! isStartCode (position))
                return Walk::unknown;

            const auto code = at (position + 3);
            std::int64_t length = 0;

            if (code == endCode)
                return Walk::whole;

            if (code == packStartCode)
            {
                if (position + 14 > size)
                    return Walk::cut;

                if ((at (position + 4) & 0xC0) == 0x40)
                    length = 14 + (at (position + 13) & 0x07);  // MPEG-2
                else if ((at (position + 4) & 0xF0) == 0x20)
                    length = 12;                                 // MPEG-1
                else
                    return Walk::unknown;
            }
            else if (code >= 0xBB)
            {
                if (position + 6 > size)
                    return Walk::cut;

                length = 6 + ((std::int64_t) at (position + 4) << 8 | at (position + 5));
            }
            else
            {
                return Walk::unknown;
            }

            last = code;
            position += length;

            if (position > size)
                return Walk::cut;
        }
    };

    int tried = 0;

    for (auto position = size - 4; position >= 0 && tried < packHeadersTried; --position)
    {
        if (! isStartCode (position) || at (position + 3) != packStartCode)
            continue;

        ++tried;

        switch (walkFrom (position))
        {
            case Walk::unknown:   continue;
            case Walk::whole:     return false;
            case Walk::cut:       return true;
            case Walk::afterData: return ! holdsAuthoredDvdNavigation (readBytes (in, 0, headBytes))
                                         && ! holdsAuthoredDvdNavigation (tail);
        }
    }

    return false;
}

// One MP4 box's type and size (0: up to the file's end, as its last box may say), and where
// its contents begin; false for bytes that are no box header.
struct Mp4Box
{
    char type[4] {};
    std::int64_t size = 0;
    std::int64_t dataStart = 0;
};

bool readMp4Box (juce::FileInputStream& in, std::int64_t position, std::int64_t fileSize, Mp4Box& box)
{
    const auto bytes = readBytes (in, position, 16);

    if (bytes.size() < 8 || ! std::all_of (bytes.begin() + 4, bytes.begin() + 8, [] (unsigned char c) { return c >= 0x20 && c < 0x7F; }))
        return false;

    std::memcpy (box.type, bytes.data() + 4, 4);
    box.size = juce::ByteOrder::bigEndianInt (bytes.data());
    box.dataStart = position + 8;

    if (box.size == 1)
    {
        if (bytes.size() < 16)
            return false;

        box.size = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt64 (bytes.data() + 8));
        box.dataStart += 8;
    }
    else if (box.size == 0)
    {
        box.size = fileSize - position;
    }

    return box.size >= box.dataStart - position;
}

bool isMp4BoxType (const Mp4Box& box, const char* type) { return std::memcmp (box.type, type, 4) == 0; }

// The fragmented MP4 a writer makes when it cannot go back to its header (a stream to a pipe, a
// recorder that may be stopped at any time): a movie header without samples whose movie extends
// box ('mvex') says fragments follow, then fragments ('moof' and 'mdat'), and at the end, by
// ffmpeg's writer, the fragment index ('mfra'). Its top-level boxes are walked to the file's end:
// one that runs past it is cut. One that ends between two fragments is cut when its writer is
// ffmpeg's, which closes a fragmented file with its index; other writers leave that optional
// index out, and segmented files (DASH, with segment indexes, 'sidx') have none, so those are
// not judged there. The movie extends header, where there is one, declares the whole movie's
// duration.
//
// ffmpeg's writer names itself in the movie's metadata ("Lavf…", as the encoding tool of an
// MP4 or the software of a QuickTime movie); told to leave its name out (bit-exact), it still
// gives the file type's minor version as 512 and names its sound track's handler
// "SoundHandler".
ContainerFileEnd fragmentedMp4End (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr int movieHeaderBytesRead = 1 << 20;
    constexpr std::uint32_t ffmpegMinorVersion = 0x200;
    static constexpr char ffmpegWriterName[] = "Lavf";
    static constexpr char ffmpegSoundHandlerName[] = "SoundHandler";
    ContainerFileEnd end;
    std::vector<unsigned char> movie;
    std::uint32_t minorVersion = 0;
    bool segmented = false;
    Mp4Box box;
    Mp4Box last;

    for (std::int64_t position = 0; position < fileSize; position += box.size)
    {
        if (! readMp4Box (in, position, fileSize, box))
            return end;

        if (isMp4BoxType (box, "moov"))
            movie = readBytes (in, box.dataStart, static_cast<int> (std::min<std::int64_t> (box.size, movieHeaderBytesRead)));

        if (position == 0 && isMp4BoxType (box, "ftyp"))
            if (const auto type = readBytes (in, box.dataStart, 8); type.size() == 8)
                minorVersion = juce::ByteOrder::bigEndianInt (type.data() + 4);

        segmented = segmented || isMp4BoxType (box, "sidx") || isMp4BoxType (box, "styp");
        last = box;

        if (position + box.size > fileSize)
        {
            end.endsEarly = true;
            break;
        }
    }

    const auto findText = [&movie] (auto from, const char* text, size_t length)
    { return std::search (from, movie.end(), text, text + length, [] (unsigned char a, char b) { return a == (unsigned char) b; }); };
    const auto find = [&movie, &findText] (const char* type) { return findText (movie.begin(), type, 4); };

    if (movie.empty() || find ("mvex") == movie.end())
        return {};

    end.fragmented = true;

    // 'mvhd': version, flags, two times, then its time scale; 'mehd': version, flags, then the duration.
    if (const auto header = find ("mvhd"), extends = find ("mehd"); header != movie.end() && extends != movie.end())
    {
        const auto* h = &*header + 4;
        const auto* e = &*extends + 4;
        const auto available = [&movie] (const unsigned char* from, std::ptrdiff_t count) { return from + count <= movie.data() + movie.size(); };
        const bool longHeader = available (h, 1) && h[0] == 1;
        const auto* scale = h + (longHeader ? 20 : 12);
        const bool longExtends = available (e, 1) && e[0] == 1;

        if (available (scale, 4) && available (e, longExtends ? 12 : 8))
        {
            const auto timeScale = juce::ByteOrder::bigEndianInt (scale);
            const auto duration = longExtends ? juce::ByteOrder::bigEndianInt64 (e + 4) : juce::ByteOrder::bigEndianInt (e + 4);

            if (timeScale > 0 && duration > 0)
                end.declaredSeconds = static_cast<double> (duration) / timeScale;
        }
    }

    if (! end.endsEarly && ! segmented && ! isMp4BoxType (last, "mfra"))
    {
        const auto namesFfmpeg = [&] (const char* tag)
        {
            const auto writer = find (tag);
            return writer != movie.end() && std::distance (writer, findText (writer, ffmpegWriterName, 4)) <= 24;
        };
        const bool unnamedFfmpeg = minorVersion == ffmpegMinorVersion
                                   && findText (movie.begin(), ffmpegSoundHandlerName, sizeof (ffmpegSoundHandlerName) - 1) != movie.end();
        end.endsEarly = namesFfmpeg ("\xA9too") || namesFfmpeg ("\xA9swr") || unnamedFfmpeg;
    }

    return end;
}

// RealMedia: a file header, then chunks each with its size: the properties ('PROP', with the
// file's packet count and its flags), the content description, a media header ('MDPR') for
// each stream with its duration, then the data ('DATA') with its packets, each giving its
// length. A stream written live (to a pipe, its live broadcast flag set) counts no packets, and
// its media headers give an hour as their duration, a placeholder; so does a file whose
// writer fills its header in as it closes it, until then. Such a file's header counting no
// packets while the live flag is clear was never filled in: a recorder killed before it closed
// it. A live stream's packets are walked to the file's end: one that runs past it is cut; one
// that ends between two packets cannot be told from a whole stream.
ContainerFileEnd realMediaEnd (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr int chunkHeaderBytes = 10;  // type, size and version
    constexpr int propertiesBytes = chunkHeaderBytes + 40;
    constexpr int dataHeaderBytes = 18;
    constexpr int packetHeaderBytes = 12;
    constexpr std::uint32_t liveBroadcastFlag = 4;
    ContainerFileEnd end;
    const auto head = readBytes (in, 0, chunkHeaderBytes);

    if (head.size() < static_cast<size_t> (chunkHeaderBytes) || std::memcmp (head.data(), ".RMF", 4) != 0)
        return end;

    std::optional<bool> live;
    bool counted = false;

    for (auto position = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (head.data() + 4)); position + chunkHeaderBytes <= fileSize;)
    {
        const auto chunk = readBytes (in, position, propertiesBytes);
        const auto size = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (chunk.data() + 4));

        if (std::memcmp (chunk.data(), "PROP", 4) == 0 && chunk.size() == static_cast<size_t> (propertiesBytes))
        {
            live = (juce::ByteOrder::bigEndianShort (chunk.data() + propertiesBytes - 2) & liveBroadcastFlag) != 0;
            counted = juce::ByteOrder::bigEndianInt (chunk.data() + chunkHeaderBytes + 16) > 0;
        }

        if (std::memcmp (chunk.data(), "DATA", 4) == 0)
        {
            if (! live.has_value() || counted)
                return end;

            end.lengthsUnwritten = true;

            if (! *live)
            {
                end.endsEarly = true;
                return end;
            }

            for (auto packet = position + dataHeaderBytes; packet < fileSize;)
            {
                const auto header = readBytes (in, packet, 4);

                if (header.size() < 4)
                {
                    end.endsEarly = true;
                    return end;
                }

                const auto length = juce::ByteOrder::bigEndianShort (header.data() + 2);

                if (length < packetHeaderBytes)
                    return end;  // the end's mark, or what follows the packets

                if (packet + length > fileSize)
                {
                    end.endsEarly = true;
                    return end;
                }

                packet += length;
            }

            return end;
        }

        if (size < chunkHeaderBytes)
            return end;

        position += size;
    }

    return end;
}

// DV: frames of one size, 120 000 bytes for 525-line (NTSC) video and 144 000 for 625-line
// (PAL) at 25 Mbit/s, twice or four times that at 50 and 100 Mbit/s, each beginning with the
// header block of its first channel. A file that does not end on a frame's end is cut.
ContainerFileEnd dvEnd (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr std::int64_t frameBytes525 = 120000;
    constexpr std::int64_t frameBytes625 = 144000;
    constexpr int headerBytes = 4;
    const auto isFrameStart = [] (const std::vector<unsigned char>& block)
    { return block.size() >= headerBytes && block[0] == 0x1F && block[1] == 0x07 && block[2] == 0x00 && (block[3] & 0x7F) == 0x3F; };

    ContainerFileEnd end;
    const auto first = readBytes (in, 0, headerBytes);

    if (! isFrameStart (first))
        return end;

    const auto channelBytes = (first[3] & 0x80) != 0 ? frameBytes625 : frameBytes525;
    std::int64_t frameBytes = 0;

    for (const int channels : { 1, 2, 4 })
    {
        const auto next = channels * channelBytes;

        if (next + headerBytes > fileSize)
            break;

        if (isFrameStart (readBytes (in, next, headerBytes)))
        {
            frameBytes = next;
            break;
        }
    }

    if (frameBytes == 0)
    {
        if (fileSize >= channelBytes)
            return end;  // one frame of unknown size, or no DV after the first

        frameBytes = channelBytes;  // less than any frame
    }

    if (fileSize % frameBytes != 0)
    {
        end.endsEarly = true;
        end.wholeFramesEnd = fileSize - fileSize % frameBytes;
    }

    return end;
}
} // namespace

ContainerFileEnd readContainerFileEnd (const juce::File& file, ContainerKind kind)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto fileSize = in.getTotalLength();
    const auto endsEarly = [] (bool early) { ContainerFileEnd end; end.endsEarly = early; return end; };

    switch (kind)
    {
        case ContainerKind::matroska:            return endsEarly (matroskaEndsEarly (in, fileSize));
        case ContainerKind::avi:                 return aviEnd (in, fileSize);
        case ContainerKind::asf:                 return endsEarly (asfEndsEarly (in, fileSize));
        case ContainerKind::flashVideo:          return flashVideoEnd (in, fileSize);
        case ContainerKind::mpegTransportStream: return endsEarly (transportStreamEndsEarly (in, fileSize));
        case ContainerKind::mpegProgramStream:   return endsEarly (programStreamEndsEarly (in, fileSize));
        case ContainerKind::dv:                  return dvEnd (in, fileSize);
        case ContainerKind::realMedia:           return realMediaEnd (in, fileSize);
        case ContainerKind::isoMedia:            return fragmentedMp4End (in, fileSize);
    }

    return {};
}
} // namespace orbantis::platform
