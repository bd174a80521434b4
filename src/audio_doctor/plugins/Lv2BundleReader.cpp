#include "audio_doctor/plugins/Lv2BundleReader.h"

#include "platform/StaleProcessFolders.h"

#include <lilv/lilv.h>

#include <climits>
#include <map>
#include <memory>
#include <vector>

// The LV2 specifications (lv2core with its plug-in classes and their labels, and the
// extensions) as the framework embeds them for its own LV2 host. The framework's header
// defines its accessor with external linkage, so it is included inside a namespace of ours:
// that gives this file its own copy under its own name, with the framework's very text.
namespace orbantis_lv2_specifications
{
#include <juce_audio_processors/format_types/juce_LV2Resources.h>
} // namespace orbantis_lv2_specifications

namespace kestrin::plugins
{
namespace
{
constexpr int kMaximumClassDepth = 64; // guards the parent walk against a cyclic hierarchy

struct WorldDeleter
{
    void operator() (LilvWorld* world) const noexcept { lilv_world_free (world); }
};

struct NodeDeleter
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

using World = std::unique_ptr<LilvWorld, WorldDeleter>;
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

juce::String textOf (const LilvNode* node)
{
    if (node == nullptr)
        return {};

    const auto* text = lilv_node_as_string (node);
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

Node bundleUriOf (LilvWorld* world, const juce::File& folder)
{
    const auto path = juce::File::addTrailingSeparator (folder.getFullPathName());
    return Node (lilv_new_file_uri (world, nullptr, path.toRawUTF8()));
}

// The framework's specification bundles, written once per process into a private temporary
// folder (lilv reads files only) and removed when the process ends.
class SpecificationBundles
{
public:
    static const SpecificationBundles& get()
    {
        static const SpecificationBundles bundles;
        return bundles;
    }

    juce::Array<juce::File> folders;
    bool complete = false; // every bundle was written

    ~SpecificationBundles() { root.deleteRecursively(); }

private:
    SpecificationBundles()
    {
        if (! root.createDirectory())
            return;

        complete = true;

        for (const auto& bundle : orbantis_lv2_specifications::juce::lv2::Bundle::getAllBundles())
        {
            const auto folder = root.getChildFile (juce::String (bundle.name) + ".lv2");
            auto written = folder.createDirectory().wasOk();

            for (const auto& resource : bundle.contents)
                written = written && folder.getChildFile (resource.name).replaceWithText (resource.contents);

            if (written)
                folders.add (folder);

            complete = complete && written;
        }
    }

    // A name no other process can pick: each process removes its own folder, and the next
    // start removes that of a process that was killed.
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile (orbantis::platform::makeProcessFolderName (
                                    Lv2BundleReader::kSpecificationFolderPrefix));
};

// One bundle's plug-ins in a world of their own, with the specifications loaded so that
// plug-in classes resolve to their labels and parents.
class BundleWorld
{
public:
    BundleWorld (const juce::File& bundle, Lv2BundleReader::Manifests manifests)
    {
        Node generated (lilv_new_bool (world.get(), manifests == Lv2BundleReader::Manifests::includingGenerated));
        lilv_world_set_option (world.get(), LILV_OPTION_DYN_MANIFEST, generated.get());

        for (const auto& specification : SpecificationBundles::get().folders)
            lilv_world_load_bundle (world.get(), bundleUriOf (world.get(), specification).get());

        bundleUri = bundleUriOf (world.get(), bundle);
        lilv_world_load_bundle (world.get(), bundleUri.get());
        lilv_world_load_specifications (world.get());
        lilv_world_load_plugin_classes (world.get());
    }

    // The world's plug-ins that come from the bundle, in the world's (URI) order; a plug-in
    // whose data does not parse or lacks a type, a name or ports is left out.
    std::vector<const LilvPlugin*> pluginsOfBundle() const
    {
        std::vector<const LilvPlugin*> plugins;
        const auto* all = lilv_world_get_all_plugins (world.get());

        LILV_FOREACH (plugins, i, all)
        {
            const auto* plugin = lilv_plugins_get (all, i);

            if (lilv_node_equals (lilv_plugin_get_bundle_uri (plugin), bundleUri.get()) && lilv_plugin_verify (plugin))
                plugins.push_back (plugin);
        }

        return plugins;
    }

    juce::PluginDescription describe (const LilvPlugin* plugin) const
    {
        juce::PluginDescription result;
        const auto uri = textOf (lilv_plugin_get_uri (plugin));
        const Node name (lilv_plugin_get_name (plugin));
        const Node author (lilv_plugin_get_author_name (plugin));

        result.name = textOf (name.get());
        result.descriptiveName = result.name;
        result.manufacturerName = textOf (author.get());
        result.pluginFormatName = juce::LV2PluginFormat::getFormatName();
        result.numInputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audioPort.get(), inputPort.get(), nullptr);
        result.numOutputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audioPort.get(), outputPort.get(), nullptr);

        const auto* pluginClass = lilv_plugin_get_class (plugin);
        result.category = textOf (pluginClass != nullptr ? lilv_plugin_class_get_label (pluginClass) : nullptr);
        result.isInstrument = hasGeneratorClass (pluginClass);

        // The plug-in URI is globally unique, and the framework's hash of it is the id.
        result.fileOrIdentifier = uri;
        result.uniqueId = result.deprecatedUid = juce::DefaultHashFunctions::generateHash (uri, INT_MAX);

        if (auto* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr))
        {
            result.lastFileModTime = juce::File (juce::String::fromUTF8 (bundlePath)).getLastModificationTime();
            lilv_free (bundlePath);
        }

        result.lastInfoUpdateTime = juce::Time::getCurrentTime();
        return result;
    }

    Lv2BundleReader::PortUnits controlPortUnits (const LilvPlugin* plugin) const
    {
        Lv2BundleReader::PortUnits units;
        const auto ports = lilv_plugin_get_num_ports (plugin);

        for (uint32_t index = 0; index < ports; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);

            if (port == nullptr || ! lilv_port_is_a (plugin, port, controlPort.get()) || ! lilv_port_is_a (plugin, port, inputPort.get()))
                continue;

            const Node name (lilv_port_get_name (plugin, port));

            if (name == nullptr)
                continue;

            Lv2BundleReader::PortUnit found;
            found.logarithmic = lilv_port_has_property (plugin, port, logarithmicProperty.get());

            // The unit's own symbol (a plug-in's unit, or a standard one of the LV2 units vocabulary).
            if (const Node unit (lilv_port_get (plugin, port, unitProperty.get())); unit != nullptr)
            {
                const Node symbol (lilv_world_get (world.get(), unit.get(), unitSymbol.get(), nullptr));
                found.symbol = textOf (symbol.get()).trim();

                if (found.symbol.isEmpty() && lilv_node_is_uri (unit.get()))
                    found.symbol = standardUnitSymbol (textOf (unit.get()));
            }

            if (found.symbol.isNotEmpty() || found.logarithmic)
                units[textOf (name.get()).trim()] = found;
        }

        return units;
    }

private:
    // The symbols of the common standard units, for a world whose specifications lack them.
    static juce::String standardUnitSymbol (const juce::String& uri)
    {
        static const std::map<juce::String, juce::String> symbols {
            { "db", "dB" }, { "hz", "Hz" }, { "khz", "kHz" }, { "mhz", "MHz" }, { "ms", "ms" }, { "s", "s" },
            { "min", "min" }, { "pc", "%" }, { "bpm", "BPM" }, { "cent", "ct" }, { "semitone12TET", "semi" },
            { "oct", "oct" }, { "degree", "deg" }, { "m", "m" }, { "cm", "cm" }, { "mm", "mm" }, { "km", "km" },
        };

        if (! uri.startsWith (kUnitsNamespace))
            return {};

        const auto found = symbols.find (uri.fromFirstOccurrenceOf ("#", false, false));
        return found != symbols.end() ? found->second : juce::String();
    }

    static constexpr const char* kUnitsNamespace = "http://lv2plug.in/ns/extensions/units#";

    // True when the class, or one of its ancestors, is lv2core's generator class.
    bool hasGeneratorClass (const LilvPluginClass* pluginClass) const
    {
        const auto* classes = lilv_world_get_plugin_classes (world.get());

        for (int depth = 0; pluginClass != nullptr && depth < kMaximumClassDepth; ++depth)
        {
            if (lilv_node_equals (lilv_plugin_class_get_uri (pluginClass), generatorPlugin.get()))
                return true;

            const auto* parent = lilv_plugin_class_get_parent_uri (pluginClass);
            pluginClass = parent != nullptr ? lilv_plugin_classes_get_by_uri (classes, parent) : nullptr;
        }

        return false;
    }

    World world { lilv_world_new() };
    Node bundleUri;
    const Node audioPort { lilv_new_uri (world.get(), LV2_CORE__AudioPort) };
    const Node inputPort { lilv_new_uri (world.get(), LV2_CORE__InputPort) };
    const Node outputPort { lilv_new_uri (world.get(), LV2_CORE__OutputPort) };
    const Node generatorPlugin { lilv_new_uri (world.get(), LV2_CORE__GeneratorPlugin) };
    const Node controlPort { lilv_new_uri (world.get(), LV2_CORE__ControlPort) };
    const Node unitProperty { lilv_new_uri (world.get(), "http://lv2plug.in/ns/extensions/units#unit") };
    const Node unitSymbol { lilv_new_uri (world.get(), "http://lv2plug.in/ns/extensions/units#symbol") };
    const Node logarithmicProperty { lilv_new_uri (world.get(), "http://lv2plug.in/ns/ext/port-props#logarithmic") };
};
} // namespace

bool Lv2BundleReader::prepareCoreBundles()
{
    return SpecificationBundles::get().complete;
}

std::vector<juce::PluginDescription> Lv2BundleReader::describePlugins (const juce::File& bundle, Manifests manifests,
                                                                       std::map<juce::String, PortUnits>* units)
{
    std::vector<juce::PluginDescription> descriptions;

    if (! bundle.isDirectory())
        return descriptions;

    const BundleWorld world (bundle, manifests);
    const auto plugins = world.pluginsOfBundle();

    for (const auto* plugin : plugins)
    {
        auto description = world.describe (plugin);
        description.hasSharedContainer = plugins.size() > 1;
        descriptions.push_back (description);

        if (units != nullptr)
            (*units)[description.fileOrIdentifier] = world.controlPortUnits (plugin);
    }

    return descriptions;
}
} // namespace kestrin::plugins
