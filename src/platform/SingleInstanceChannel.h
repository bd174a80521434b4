#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
// The per-user channel through which a second launch of the desktop application hands
// its command line (and the folder it was started in) to the instance that is already
// running. The running instance listens; a later launch forwards and ends.
//
// Linux form: a Unix-domain socket in a private folder (mode 0700) under
// $XDG_RUNTIME_DIR, or under the temporary folder when that is not set. Only one
// listener per folder: it holds an exclusive lock on a file next to the socket for as
// long as it listens. Connections from another user are refused by their peer
// credentials even if the folder's mode were loosened.
//
// Used by the application object at start-up, when it quits and in tests.
class SingleInstanceChannel
{
public:
    // What a second launch sends: its command line and the folder its relative paths
    // are relative to.
    struct Launch
    {
        juce::String commandLine;
        juce::File workingFolder;
    };

    // A channel in the default per-user folder, named after the application.
    explicit SingleInstanceChannel (const juce::String& applicationName);

    // A channel in the given folder (created private when missing).
    SingleInstanceChannel (const juce::String& applicationName, const juce::File& folder);

    ~SingleInstanceChannel();

    // The default folder: $XDG_RUNTIME_DIR/<name> when that variable holds an absolute
    // path, else <temporary folder>/<name>-<uid>.
    static juce::File getDefaultFolder (const juce::String& applicationName);

    juce::File getFolder() const;
    juce::File getSocketFile() const;

    // Starts listening on a thread of its own. False with the error text when another
    // listener holds the channel or the socket cannot be made. Forwarded launches reach
    // onLaunchReceived on the message thread.
    bool startListening (juce::String& error);
    void stopListening();
    bool isListening() const noexcept;

    // Hands a launch to the listening instance; true once it has confirmed receipt.
    bool forward (const Launch& launch, juce::String& error) const;

    // True when the error of a failed startListening means that another instance listens.
    static bool isHeldByAnotherListener (const juce::String& error);

    std::function<void (const Launch&)> onLaunchReceived;

private:
    class Listener;

    juce::String name;
    juce::File folder;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceChannel)
};
} // namespace orbantis::platform
