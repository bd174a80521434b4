#include "audio_doctor/engine/BoundedJson.h"

namespace orbantis::audio_doctor
{
bool jsonNestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return false;
}

juce::var parseBoundedJson (const juce::String& text)
{
    if (jsonNestsDeeperThan (text, kMaxJsonNestingDepth))
        return {};

    return juce::JSON::parse (text);
}
} // namespace orbantis::audio_doctor
