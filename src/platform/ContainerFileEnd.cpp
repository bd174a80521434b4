#include "platform/ContainerFileEnd.h"

#include <array>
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

// Matroska: the EBML header, then the segment, whose size (unless a live writer left it
// unknown) says where the file ends.
bool matroskaEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    std::int64_t position = 0;

    // One element's ID (kept with its marker bits) and size; nullopt where none can be read.
    struct Element
    {
        std::uint64_t id = 0;
        std::uint64_t size = 0;
        bool sizeUnknown = false;
        std::int64_t dataStart = 0;
    };

    const auto readElement = [&in, &position]() -> std::optional<Element>
    {
        const auto bytes = readBytes (in, position, 12);
        size_t at = 0;
        Element element;

        const auto readNumber = [&bytes, &at] (bool keepMarker, std::uint64_t& value, bool& allOnes)
        {
            if (at >= bytes.size() || bytes[at] == 0)
                return false;

            int length = 1;

            while ((bytes[at] & (0x80 >> (length - 1))) == 0)
                ++length;

            if (length > 8 || at + static_cast<size_t> (length) > bytes.size())
                return false;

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

        if (! readNumber (true, element.id, unused) || ! readNumber (false, element.size, element.sizeUnknown))
            return std::nullopt;

        element.dataStart = position + static_cast<std::int64_t> (at);
        return element;
    };

    constexpr std::uint64_t ebmlHeaderId = 0x1A45DFA3;
    constexpr std::uint64_t segmentId = 0x18538067;
    const auto header = readElement();

    if (! header || header->id != ebmlHeaderId || header->sizeUnknown)
        return false;

    position = header->dataStart + static_cast<std::int64_t> (header->size);
    const auto segment = readElement();

    if (! segment || segment->id != segmentId || segment->sizeUnknown)
        return false;

    return segment->dataStart + static_cast<std::int64_t> (segment->size) > fileSize;
}

// AVI: one RIFF chunk after the other (OpenDML files larger than a gigabyte have several),
// each with its size.
bool aviEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    std::int64_t position = 0;

    while (position + 8 <= fileSize)
    {
        const auto bytes = readBytes (in, position, 8);

        if (bytes.size() < 8 || std::memcmp (bytes.data(), "RIFF", 4) != 0)
            return false;

        const auto size = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (bytes.data() + 4));

        if (position + 8 + size > fileSize)
            return true;

        position += 8 + size + (size & 1);
    }

    return false;
}

// Windows Media: the header's file properties give the file's size and the data object its
// own, both invalid in a broadcast stream.
bool asfEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    static constexpr std::array<unsigned char, 16> headerGuid { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
    static constexpr std::array<unsigned char, 16> filePropertiesGuid { 0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                                        0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65 };
    static constexpr std::array<unsigned char, 16> dataGuid { 0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };
    constexpr int objectHeaderBytes = 24;
    constexpr int headerObjectBytes = 30;
    constexpr int filePropertiesBytes = 104;
    constexpr std::uint32_t broadcastFlag = 1;

    const auto head = readBytes (in, 0, headerObjectBytes);

    if (head.size() < static_cast<size_t> (headerObjectBytes) || std::memcmp (head.data(), headerGuid.data(), 16) != 0)
        return false;

    const auto headerSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (head.data() + 16));

    if (headerSize < headerObjectBytes || headerSize > fileSize)
        return false;

    std::int64_t position = headerObjectBytes;

    while (position + objectHeaderBytes <= headerSize)
    {
        const auto object = readBytes (in, position, filePropertiesBytes);

        if (object.size() < static_cast<size_t> (objectHeaderBytes))
            return false;

        const auto objectSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (object.data() + 16));

        if (objectSize < objectHeaderBytes)
            return false;

        if (std::memcmp (object.data(), filePropertiesGuid.data(), 16) == 0)
        {
            if (object.size() < static_cast<size_t> (filePropertiesBytes))
                return false;

            const auto declaredFileSize = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (object.data() + 40));
            const auto flags = juce::ByteOrder::littleEndianInt (object.data() + 88);

            if ((flags & broadcastFlag) != 0)
                return false;

            if (declaredFileSize > fileSize)
                return true;

            const auto data = readBytes (in, headerSize, objectHeaderBytes);

            if (data.size() < static_cast<size_t> (objectHeaderBytes) || std::memcmp (data.data(), dataGuid.data(), 16) != 0)
                return false;

            return headerSize + static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt64 (data.data() + 16)) > fileSize;
        }

        position += objectSize;
    }

    return false;
}

// Flash video: tags of 11 header bytes and their data, each followed by its whole size. A
// whole file's last four bytes give its last tag's size; when they do not, the tags are walked
// from the start.
bool flashVideoEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr int tagHeaderBytes = 11;
    const auto head = readBytes (in, 0, 9);

    if (head.size() < 9 || std::memcmp (head.data(), "FLV", 3) != 0)
        return false;

    const auto firstTag = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (head.data() + 5)) + 4;
    const auto isTagType = [] (unsigned char type) { type &= 0x1F; return type == 8 || type == 9 || type == 18; };

    if (const auto tail = readBytes (in, fileSize - 4, 4); tail.size() == 4)
    {
        const auto lastTagSize = static_cast<std::int64_t> (juce::ByteOrder::bigEndianInt (tail.data()));
        const auto lastTag = fileSize - 4 - lastTagSize;

        if (lastTagSize >= tagHeaderBytes && lastTag >= firstTag)
            if (const auto tag = readBytes (in, lastTag, tagHeaderBytes); tag.size() == static_cast<size_t> (tagHeaderBytes)
                    && isTagType (tag[0]) && flashTagDataSize (tag.data()) + tagHeaderBytes == lastTagSize)
                return false;
    }

    std::int64_t position = firstTag;

    while (position < fileSize)
    {
        const auto tag = readBytes (in, position, tagHeaderBytes);

        if (tag.size() < static_cast<size_t> (tagHeaderBytes))
            return true;

        if (! isTagType (tag[0]))
            return false;

        position += tagHeaderBytes + flashTagDataSize (tag.data()) + 4;
    }

    return position > fileSize;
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
// ends inside a packet, or on a packet boundary inside a stream's last PES packet.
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

// MPEG programme streams: packs, each a pack header followed by packets with their lengths,
// and perhaps an end code. Walked from one of the last pack headers to the file's end.
bool programStreamEndsEarly (juce::FileInputStream& in, std::int64_t fileSize)
{
    constexpr std::int64_t tailBytes = 1 << 18;
    constexpr int packHeadersTried = 16;
    const auto tailStart = std::max<std::int64_t> (0, fileSize - tailBytes);
    const auto tail = readBytes (in, tailStart, static_cast<int> (fileSize - tailStart));
    const auto size = static_cast<std::int64_t> (tail.size());

    if (tailStart + size != fileSize)
        return false;

    const auto at = [&tail] (std::int64_t i) { return tail[static_cast<size_t> (i)]; };
    const auto isStartCode = [&] (std::int64_t i) { return i + 3 < size && at (i) == 0 && at (i + 1) == 0 && at (i + 2) == 1; };

    enum class Walk { whole, cut, unknown };

    const auto walkFrom = [&] (std::int64_t position)
    {
        for (;;)
        {
            if (position == size)
                return Walk::whole;

            if (position + 4 > size)
                return Walk::cut;

            if (! isStartCode (position))
                return Walk::unknown;

            const auto code = at (position + 3);
            std::int64_t length = 0;

            if (code == 0xB9)
                return Walk::whole;  // the programme's end code

            if (code == 0xBA)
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

            position += length;

            if (position > size)
                return Walk::cut;
        }
    };

    int tried = 0;

    for (auto position = size - 4; position >= 0 && tried < packHeadersTried; --position)
    {
        if (! isStartCode (position) || at (position + 3) != 0xBA)
            continue;

        ++tried;

        if (const auto walk = walkFrom (position); walk != Walk::unknown)
            return walk == Walk::cut;
    }

    return false;
}
} // namespace

bool fileEndsBeforeItsContainer (const juce::File& file, ContainerKind kind)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    const auto fileSize = in.getTotalLength();

    switch (kind)
    {
        case ContainerKind::matroska:            return matroskaEndsEarly (in, fileSize);
        case ContainerKind::avi:                 return aviEndsEarly (in, fileSize);
        case ContainerKind::asf:                 return asfEndsEarly (in, fileSize);
        case ContainerKind::flashVideo:          return flashVideoEndsEarly (in, fileSize);
        case ContainerKind::mpegTransportStream: return transportStreamEndsEarly (in, fileSize);
        case ContainerKind::mpegProgramStream:   return programStreamEndsEarly (in, fileSize);
    }

    return false;
}
} // namespace orbantis::platform
