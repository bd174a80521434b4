#include "platform/OggFileEnd.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace orbantis::platform
{
namespace
{
constexpr int kPageHeaderBytes = 27;
constexpr int kSegmentCountOffset = 26;
constexpr int kHeaderTypeOffset = 5;
constexpr unsigned char kEndOfStreamFlag = 0x04;
constexpr int kReadBufferBytes = 1 << 16;
} // namespace

bool oggFileEndsEarly (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return false;

    // Page headers are read a few hundred bytes at a time: through a buffer, not a call each.
    juce::BufferedInputStream in (stream.release(), kReadBufferBytes, true);

    const auto fileSize = in.getTotalLength();
    std::int64_t position = 0;
    bool lastPageClosesItsStream = false;

    while (position < fileSize)
    {
        unsigned char header[kPageHeaderBytes] {};
        unsigned char segments[255] {};

        if (! in.setPosition (position))
            return false;

        const auto headerRead = in.read (header, kPageHeaderBytes);

        // The first page must be one: anything else is no Ogg file.
        if (headerRead >= 4 && std::memcmp (header, "OggS", 4) != 0)
            return false;

        if (headerRead < kPageHeaderBytes)
            return position > 0;  // an Ogg file that ends inside a page header

        const int segmentCount = header[kSegmentCountOffset];

        if (in.read (segments, segmentCount) != segmentCount)
            return true;

        std::int64_t bodyBytes = 0;

        for (int i = 0; i < segmentCount; ++i)
            bodyBytes += segments[i];

        position += kPageHeaderBytes + segmentCount + bodyBytes;

        if (position > fileSize)
            return true;  // the last page's body is cut

        lastPageClosesItsStream = (header[kHeaderTypeOffset] & kEndOfStreamFlag) != 0;
    }

    return position > 0 && ! lastPageClosesItsStream;
}
} // namespace orbantis::platform
