#include "platform/Lv2WorldGate.h"

#include <lilv/lilv.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

extern "C"
{
int __real_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value);
void __real_lilv_world_free (LilvWorld* world);
int __real_lilv_world_load_bundle (LilvWorld* world, const LilvNode* bundleUri);

int __wrap_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value);
void __wrap_lilv_world_load_all (LilvWorld* world);
void __wrap_lilv_world_free (LilvWorld* world);
int __wrap_lilv_world_load_bundle (LilvWorld* world, const LilvNode* bundleUri);
}

namespace orbantis::platform
{
namespace
{
// lilv's own search path when neither the world nor the environment gives one.
constexpr const char* kDefaultSearchPath = "~/.lv2:/usr/lib/lv2:/usr/local/lib/lv2";

struct GateState
{
    std::mutex mutex;
    std::set<std::string> admitted;                          // resolved bundle locations
    std::map<const LilvWorld*, std::string> searchPaths;     // the path each world was given
    std::map<const LilvWorld*, std::set<std::string>> loaded; // what each world has loaded
    std::map<const LilvWorld*, juce::File> resourceMarks;      // see kResourceFolderMarkPrefix
};

// Never destroyed: a world may load while the process's static objects go.
GateState& state()
{
    static auto* gate = new GateState();
    return *gate;
}

std::string resolvedLocation (const std::string& path)
{
    char* resolved = ::realpath (path.c_str(), nullptr);

    if (resolved == nullptr)
        return {};

    std::string result (resolved);
    std::free (resolved);
    return result;
}

// A folder of the search path, with a leading "~" read as the home folder as lilv does.
std::string expandedFolder (const std::string& folder)
{
    if (folder == "~" || folder.rfind ("~/", 0) == 0)
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString()
             + folder.substr (1);

    return folder;
}

// The entries of a folder (names only; nothing is opened or followed).
std::vector<std::string> entriesOf (const std::string& folder)
{
    std::vector<std::string> names;

    if (auto* directory = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (directory))
        {
            const std::string name (entry->d_name);

            if (name != "." && name != "..")
                names.push_back (name);
        }

        ::closedir (directory);
    }

    return names;
}
// The framework's own resource folder when the bundle lies in it: a folder named "temp_…"
// right in the temporary folder; else none.
juce::File frameworkResourceFolderOf (const LilvNode* bundleUri)
{
    if (bundleUri == nullptr || ! lilv_node_is_uri (bundleUri))
        return {};

    char* path = lilv_file_uri_parse (lilv_node_as_uri (bundleUri), nullptr);

    if (path == nullptr)
        return {};

    const auto bundle = juce::File (juce::String::fromUTF8 (path));
    lilv_free (path);
    const auto folder = bundle.getParentDirectory();

    if (! folder.getFileName().startsWith ("temp_")
        || folder.getParentDirectory() != juce::File::getSpecialLocation (juce::File::tempDirectory))
        return {};

    return folder;
}
} // namespace

void Lv2WorldGate::admit (const juce::File& bundle)
{
    const auto location = resolvedLocation (bundle.getFullPathName().toStdString());

    if (location.empty())
        return;

    auto& gate = state();
    const std::lock_guard<std::mutex> lock (gate.mutex);
    gate.admitted.insert (location);
}

bool Lv2WorldGate::isAdmitted (const juce::File& bundle)
{
    const auto location = resolvedLocation (bundle.getFullPathName().toStdString());
    auto& gate = state();
    const std::lock_guard<std::mutex> lock (gate.mutex);
    return ! location.empty() && gate.admitted.count (location) > 0;
}
} // namespace orbantis::platform

int __wrap_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value)
{
    using namespace orbantis::platform;

    if (world != nullptr && uri != nullptr && std::string (uri) == LILV_OPTION_LV2_PATH && value != nullptr
        && lilv_node_is_string (value))
    {
        auto& gate = state();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.searchPaths[world] = lilv_node_as_string (value);
    }

    return __real_lilv_world_set_option (world, uri, value);
}

// What lilv_world_load_all does, limited to the admitted bundles: every admitted bundle in
// the folders of the world's search path is loaded (once), then the LV2 core's vocabularies
// and plug-in classes of what the world holds are read.
void __wrap_lilv_world_load_all (LilvWorld* world)
{
    using namespace orbantis::platform;

    if (world == nullptr)
        return;

    std::string searchPath;
    {
        auto& gate = state();
        const std::lock_guard<std::mutex> lock (gate.mutex);

        if (const auto found = gate.searchPaths.find (world); found != gate.searchPaths.end())
            searchPath = found->second;
    }

    if (searchPath.empty())
        if (const auto* variable = std::getenv ("LV2_PATH"))
            searchPath = variable;

    if (searchPath.empty())
        searchPath = kDefaultSearchPath;

    for (const auto& folderToken : juce::StringArray::fromTokens (juce::String::fromUTF8 (searchPath.c_str()), ":", {}))
    {
        const auto folder = expandedFolder (folderToken.toStdString());

        if (folder.empty())
            continue;

        for (const auto& name : entriesOf (folder))
        {
            const auto entry = folder + "/" + name;
            const auto location = resolvedLocation (entry);
            bool load = false;
            {
                auto& gate = state();
                const std::lock_guard<std::mutex> lock (gate.mutex);
                load = ! location.empty() && gate.admitted.count (location) > 0
                    && gate.loaded[world].insert (location).second;
            }

            if (! load)
                continue;

            if (auto* bundleUri = lilv_new_file_uri (world, nullptr, (entry + "/").c_str()))
            {
                lilv_world_load_bundle (world, bundleUri);
                lilv_node_free (bundleUri);
            }
        }
    }

    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
}

// A world's records go with it: a later world may be given the same address. The framework
// has removed its resource folder by the time it frees the world, so the mark goes too.
void __wrap_lilv_world_free (LilvWorld* world)
{
    using namespace orbantis::platform;

    juce::File mark;
    {
        auto& gate = state();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.searchPaths.erase (world);
        gate.loaded.erase (world);

        if (const auto found = gate.resourceMarks.find (world); found != gate.resourceMarks.end())
        {
            mark = found->second;
            gate.resourceMarks.erase (found);
        }
    }

    if (mark != juce::File())
        mark.deleteFile();

    __real_lilv_world_free (world);
}

int __wrap_lilv_world_load_bundle (LilvWorld* world, const LilvNode* bundleUri)
{
    using namespace orbantis::platform;

    if (world != nullptr)
    {
        const auto folder = frameworkResourceFolderOf (bundleUri);

        if (folder != juce::File())
        {
            auto& gate = state();
            const std::lock_guard<std::mutex> lock (gate.mutex);

            if (gate.resourceMarks.count (world) == 0)
            {
                const auto mark = folder.getSiblingFile (juce::String (Lv2WorldGate::kResourceFolderMarkPrefix)
                                                         + juce::String ((int) ::getpid()) + "-" + folder.getFileName());

                if (mark.create().wasOk())
                    gate.resourceMarks[world] = mark;
            }
        }
    }

    return __real_lilv_world_load_bundle (world, bundleUri);
}
