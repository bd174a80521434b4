#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// True when the text's bytes are UTF-8 as a file manager or Python reads it: no stray or
// missing continuation bytes, no overlong forms, no UTF-16 surrogates, nothing past U+10FFFF.
// The framework's own check lets surrogates through.
inline bool isStrictUtf8 (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());

    while (*bytes != 0)
    {
        const auto lead = *bytes++;
        const int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : -1;

        if (extra < 0)
            return false;

        juce::uint32 c = lead & (0x7fu >> extra);

        for (int i = 0; i < extra; ++i, ++bytes)
        {
            if ((*bytes & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (*bytes & 0x3fu);
        }

        constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

        if (c < smallest[extra] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;
    }

    return true;
}
} // namespace orbantis::test
