#include "audio_doctor/engine/BoundedJson.h"

#include <string>
#include <unordered_set>
#include <vector>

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

bool jsonHasTooManyMembers (const juce::String& text, int maxMembersPerObject, int maxDistinctNames)
{
    // Per open container: its member count, or -1 for an array. A string read where an object
    // expects a name (after "{" or ",") is a member name.
    std::vector<int> members;
    bool expectingName = false;
    std::unordered_set<std::u32string> names;
    std::u32string name;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"' || c == '\'')
        {
            const bool isName = expectingName && ! members.empty() && members.back() >= 0;
            name.clear();

            while (! p.isEmpty())
            {
                auto d = p.getAndAdvance();

                if (d == c)
                    break;

                if (d == '\\' && ! p.isEmpty())
                {
                    if (isName)
                        name.push_back (static_cast<char32_t> (d));

                    d = p.getAndAdvance();
                }

                if (isName)
                    name.push_back (static_cast<char32_t> (d));
            }

            if (isName)
            {
                expectingName = false;

                if (++members.back() > maxMembersPerObject)
                    return true;

                if (names.insert (name).second && static_cast<int> (names.size()) > maxDistinctNames)
                    return true;
            }
        }
        else if (c == '{')
        {
            members.push_back (0);
            expectingName = true;
        }
        else if (c == '[')
        {
            members.push_back (-1);
            expectingName = false;
        }
        else if ((c == '}' || c == ']') && ! members.empty())
        {
            members.pop_back();
            expectingName = false;
        }
        else if (c == ',')
        {
            expectingName = ! members.empty() && members.back() >= 0;
        }
    }

    return false;
}

juce::var parseBoundedJson (const juce::String& text)
{
    if (jsonNestsDeeperThan (text, kMaxJsonNestingDepth)
        || jsonHasTooManyMembers (text, kMaxJsonMembersPerObject, kMaxJsonDistinctNames))
        return {};

    return juce::JSON::parse (text);
}
} // namespace orbantis::audio_doctor
