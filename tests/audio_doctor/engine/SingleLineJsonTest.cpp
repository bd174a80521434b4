// The manifests' JSON text: the framework's single-line form, with doubles that read back
// exactly.
#include "audio_doctor/engine/SingleLineJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace orbantis::audio_doctor
{
namespace
{
TEST (SingleLineJson, WritesTheFrameworksFormForEverythingButDoubles)
{
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("text", juce::String (juce::CharPointer_UTF8 ("quote \" slash \\ line\r\n tab\t \xe4\xb8\xad")));
    inner->setProperty ("empty", juce::Array<juce::var>());
    inner->setProperty ("nested", juce::var (new juce::DynamicObject()));

    auto* root = new juce::DynamicObject();
    // The var shares ownership of the object rather than copying it, so properties set on root
    // afterwards still appear in the document, and the object is freed with it.
    const juce::var document (root);
    root->setProperty ("int", 42);
    root->setProperty ("int64", (juce::int64) 1234567890123);
    root->setProperty ("flags", juce::Array<juce::var> { true, false, juce::var() });
    root->setProperty ("inner", juce::var (inner));
    root->setProperty ("key \"quoted\"", "value");

    // Compared with the framework's own one-line output, so escapes, empty containers and key
    // order must match it character for character.
    EXPECT_EQ (toSingleLineJson (document), juce::JSON::toString (document, true));
}

TEST (SingleLineJson, DoublesReadBackAsTheSameDouble)
{
    // Whole numbers keep a ".0" so that they still read as doubles. Widened values need many
    // digits: -3.1f is not the double -3.1, and the shorter text would read back as a different
    // number.
    const std::pair<double, const char*> cases[] = {
        { 48000.0, "48000.0" },
        { 0.0, "0.0" },
        { -2.5, "-2.5" },
        { (double) -3.1f, "-3.0999999046325684" },
        { (double) 0.3f, "0.30000001192092896" },
        { 0.125, "0.125" },
        { 1.0e-6, "1e-06" },
        { 1.0e20, "1e+20" },
        { -117773440341319352320.0, "-1.1777344034131935e+20" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatJsonDouble (value), text);

    // Every single-precision value widened to double, read back by the standard reader and
    // by the framework's.
    std::mt19937 random (7);

    for (int i = 0; i < 20000; ++i)
    {
        // Random bits taken as a float reach both signs and the whole exponent range, tiny values
        // included, which evenly spread numbers would hardly do. The fixed seed makes a failure
        // repeatable.
        const auto bits = (std::uint32_t) random();
        float single = 0.0f;
        std::memcpy (&single, &bits, sizeof (single));

        // Infinities and NaNs are skipped here, as JSON has no number for them; the array below
        // expects null instead.
        if (! std::isfinite (single))
            continue;

        const auto text = formatJsonDouble ((double) single);
        ASSERT_EQ (std::strtod (text.toRawUTF8(), nullptr), (double) single) << text;
        ASSERT_EQ ((double) juce::JSON::parse ("[" + text + "]")[0], (double) single) << text;
    }

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (toSingleLineJson (juce::Array<juce::var> { nan, std::numeric_limits<double>::infinity(), -0.5 }),
               "[null, null, -0.5]");
}
} // namespace
} // namespace orbantis::audio_doctor
