/*
 * Puts a small X11 window into the desktop's system tray, paints a picture from a callback into it
 * and reports clicks with the icon's place on the screen. The constructor interns the atoms, tries
 * to dock and hooks the connection's file descriptor into JUCE's event loop. From then on
 * dispatchPendingEvents drives everything: a new tray manager leads to docking again, a vanished
 * one to destroying the window, and reparenting, resizing or exposure to a redraw. The nested
 * state holds the connection and the X resources, and a null display or a zero icon window stands
 * for having nothing to show.
 */
#include "platform/SystemTrayIcon.h"

#include "platform/X11Connection.h"

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orbantis::platform
{
namespace
{
constexpr long kSystemTrayRequestDock = 0;
// Sent in the flags word of _XEMBED_INFO: it asks the embedder to map the window, which this code
// does not do itself.
constexpr long kXEmbedMapped = 1;

// Places an 8-bit channel value under a visual's colour mask.
unsigned long channelBits (unsigned int value, unsigned long mask)
{
    // An empty mask has no set bit, so the search for the lowest one below would not end.
    if (mask == 0)
        return 0;

    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;

    int width = 0;
    while (((mask >> (shift + width)) & 1) != 0)
        ++width;

    // Fits the 8 bits to the mask's width by dropping low bits or appending zeros. With green mask
    // 0x07E0, shift is 5 and width 6: value 200 becomes 200 >> 2 = 50, then 50 << 5 = 0x0640.
    const auto scaled = width >= 8 ? (unsigned long) value << (width - 8) : (unsigned long) value >> (8 - width);
    return (scaled << shift) & mask;
}
} // namespace

// The X side of the icon. The connection is declared before display, which is initialised from it,
// and it is destroyed after the destructor's body has run, so destroyIcon still has an open
// display to work with.
struct SystemTrayIcon::State
{
    X11Connection connection;
    Display* display = connection.get();
    std::function<juce::Image (int)> drawIcon;
    juce::String title;

    // Zero means absent: no tray manager, no icon window. The atoms stay zero when there is no
    // display.
    Window root = 0, manager = 0, icon = 0;
    Atom selection = 0, opcode = 0, visualProperty = 0, managerMessage = 0, xembedInfo = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    int width = SystemTrayIcon::minimumSizePixels, height = SystemTrayIcon::minimumSizePixels;
    bool parentRelativeBackground = false;

    ~State()
    {
        destroyIcon();
    }

    // Can be called repeatedly and with a half-filled state: each resource is tested first and its
    // handle zeroed afterwards, so nothing is freed twice and draw() sees that there is no window.
    void destroyIcon()
    {
        if (display == nullptr)
            return;

        if (gc != nullptr)
            XFreeGC (display, gc);

        if (icon != 0)
            XDestroyWindow (display, icon);

        if (colormap != 0)
            XFreeColormap (display, colormap);

        gc = nullptr;
        icon = 0;
        colormap = 0;
        XFlush (display);
    }

    // The tray's announced visual, else a 24-bit TrueColor one, else the screen's default.
    void chooseVisual()
    {
        // The screen's default is set first, so that visual and depth are a valid pair whichever
        // lookup below fails.
        const auto screen = DefaultScreen (display);
        visual = DefaultVisual (display, screen);
        depth = DefaultDepth (display, screen);

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, manager, visualProperty, 0, 1, False, XA_VISUALID, &type, &format, &count,
                                &remaining, &data) == Success
            && data != nullptr && count == 1 && format == 32)
        {
            XVisualInfo wanted {};
            // Xlib hands out format-32 property data as an array of longs, even where a long has
            // 64 bits, hence the cast to unsigned long rather than to a 32-bit type.
            wanted.visualid = (VisualID) *reinterpret_cast<unsigned long*> (data);
            wanted.screen = screen;
            int found = 0;

            if (auto* infos = XGetVisualInfo (display, VisualIDMask | VisualScreenMask, &wanted, &found))
            {
                if (found > 0)
                {
                    visual = infos[0].visual;
                    depth = infos[0].depth;
                }

                XFree (infos);
                XFree (data);
                return;
            }
        }

        // Reached when the property is absent or malformed, or the visual lookup returned nothing;
        // property data that was delivered still has to be freed.
        if (data != nullptr)
            XFree (data);

        XVisualInfo info {};

        if (XMatchVisualInfo (display, screen, 24, TrueColor, &info) != 0)
        {
            visual = info.visual;
            depth = info.depth;
        }
    }

    void createIcon()
    {
        destroyIcon();
        chooseVisual();

        // A window whose visual or depth differs from its parent's needs a colormap of that visual
        // and an explicit border pixel; inheriting them from the root would end in a BadMatch
        // error.
        colormap = XCreateColormap (display, root, visual, AllocNone);
        XSetWindowAttributes attributes {};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        // StructureNotifyMask brings the icon's ReparentNotify and ConfigureNotify, from which the
        // tray's background and the real size are learnt.
        attributes.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
        width = height = SystemTrayIcon::minimumSizePixels;
        parentRelativeBackground = false;

        icon = XCreateWindow (display, root, 0, 0, (unsigned int) width, (unsigned int) height, 0, depth, InputOutput,
                              visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
        gc = XCreateGC (display, icon, 0, nullptr);

        // Two format-32 items, protocol version and flags, held as longs because Xlib reads them
        // that way.
        const long info[] = { 0, kXEmbedMapped };
        XChangeProperty (display, icon, xembedInfo, xembedInfo, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (info), 2);

        const auto titleText = title.toStdString();
        XStoreName (display, icon, titleText.c_str());
        const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
        XChangeProperty (display, icon, XInternAtom (display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (titleText.c_str()), (int) titleText.size());

        XClassHint classHint {};
        // XClassHint wants writable char pointers, so the title is copied into strings that
        // outlive the call.
        std::string resourceName = titleText, resourceClass = titleText;
        classHint.res_name = resourceName.data();
        classHint.res_class = resourceClass.data();
        XSetClassHint (display, icon, &classHint);

        if (auto* hints = XAllocSizeHints())
        {
            hints->flags = PMinSize | PBaseSize;
            hints->min_width = hints->min_height = SystemTrayIcon::minimumSizePixels;
            hints->base_width = hints->base_height = SystemTrayIcon::minimumSizePixels;
            XSetWMNormalHints (display, icon, hints);
            XFree (hints);
        }
    }

    // Looks up the tray's owner afresh and builds a new window for it, so it serves both the first
    // docking and a later tray manager. Without an owner the old icon is removed and manager stays
    // zero until a MANAGER message arrives.
    void dock()
    {
        manager = XGetSelectionOwner (display, selection);

        if (manager == None)
        {
            destroyIcon();
            return;
        }

        // Needed to receive the DestroyNotify that tells of the tray going away.
        XSelectInput (display, manager, StructureNotifyMask);
        createIcon();

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = manager;
        event.xclient.message_type = opcode;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = kSystemTrayRequestDock;
        event.xclient.data.l[2] = (long) icon;
        // With an empty event mask the server sends the message to the client that created the
        // manager window.
        XSendEvent (display, manager, False, NoEventMask, &event);
        XFlush (display);
    }

    // Takes the tray's own background where the icon's parent has the icon's depth.
    void followParent (Window parent)
    {
        XWindowAttributes attributes {};
        // ParentRelative is an error unless both depths are equal. A 32-bit icon keeps the zero
        // background, which is transparent in its alpha channel.
        parentRelativeBackground = parent != root && XGetWindowAttributes (display, parent, &attributes) != 0
                                   && attributes.depth == depth && depth != 32;

        if (parentRelativeBackground)
            XSetWindowBackgroundPixmap (display, icon, ParentRelative);
        else
            XSetWindowBackground (display, icon, 0);
    }

    // Asks the callback for a square picture and paints it centred. Does nothing without a window
    // or a valid picture, leaving what was shown before.
    void draw()
    {
        if (icon == 0 || width <= 0 || height <= 0)
            return;

        const auto side = std::min (width, height);
        auto picture = drawIcon != nullptr ? drawIcon (side) : juce::Image();

        if (! picture.isValid())
            return;

        picture = picture.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        // For a 30 by 24 window side is 24, left 3 and top 0.
        const auto left = (width - side) / 2, top = (height - side) / 2;
        // The callback may return a picture of another size: a larger one is cropped, a smaller
        // one leaves the rest of the square as background.
        const auto shownWidth = std::min (side, pixels.width), shownHeight = std::min (side, pixels.height);

        // Four bytes per pixel match the 32-bit row padding given to XCreateImage. The buffer must
        // come from the C allocator, since XDestroyImage frees it along with the image.
        auto* data = static_cast<char*> (std::calloc ((size_t) shownWidth * (size_t) shownHeight, 4));
        auto* image = XCreateImage (display, visual, (unsigned int) depth, ZPixmap, 0, data, (unsigned int) shownWidth,
                                    (unsigned int) shownHeight, 32, 0);

        if (image == nullptr)
        {
            std::free (data);
            return;
        }

        // Without an alpha channel the transparent pixels are left out, so the tray shows there.
        auto* shown = XCreateRegion();
        const auto withAlpha = depth == 32;

        for (int y = 0; y < shownHeight; ++y)
        {
            for (int x = 0; x < shownWidth; ++x)
            {
                const auto colour = pixels.getPixelColour (x, y); // unpremultiplied
                const auto alpha = colour.getAlpha();
                unsigned long pixel = 0;

                if (withAlpha)
                {
                    // The raw pixel holds the colours already multiplied by alpha, as compositing
                    // of 32-bit windows expects, whereas getPixelColour undoes that. Alpha goes
                    // into the top byte separately, because the visual has no mask for it.
                    const auto* raw = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                    pixel = ((unsigned long) alpha << 24) | channelBits (raw->getRed(), visual->red_mask)
                            | channelBits (raw->getGreen(), visual->green_mask) | channelBits (raw->getBlue(), visual->blue_mask);
                }
                else
                {
                    pixel = channelBits (colour.getRed(), visual->red_mask) | channelBits (colour.getGreen(), visual->green_mask)
                            | channelBits (colour.getBlue(), visual->blue_mask);

                    // A clip region is all or nothing, so half-transparent edges are cut at 128.
                    // Its coordinates are the window's, hence the left and top offsets.
                    if (alpha >= 128)
                    {
                        XRectangle dot { (short) (left + x), (short) (top + y), 1, 1 };
                        XUnionRectWithRegion (&dot, shown, shown);
                    }
                }

                XPutPixel (image, x, y, pixel);
            }
        }

        // Repaints the background first, ignoring the clip, so that pixels left out below show it
        // instead of the previous picture.
        XClearWindow (display, icon);

        if (! withAlpha)
            XSetRegion (display, gc, shown);

        XPutImage (display, icon, gc, image, 0, 0, left, top, (unsigned int) shownWidth, (unsigned int) shownHeight);
        // The region was copied into the GC, which outlives this call; the clip is taken off again
        // before the region is destroyed.
        XSetClipMask (display, gc, None);
        XDestroyRegion (shown);
        XDestroyImage (image);
        XFlush (display);
    }
};

SystemTrayIcon::SystemTrayIcon (std::function<juce::Image (int)> drawIcon, const juce::String& title)
    : state (std::make_unique<State>())
{
    auto& s = *state;
    s.drawIcon = std::move (drawIcon);
    s.title = title;

    // Without a display the object stays inert: the other methods test for this, or return the
    // zero window.
    if (s.display == nullptr)
        return;

    const auto screen = DefaultScreen (s.display);
    s.root = RootWindow (s.display, screen);
    s.selection = XInternAtom (s.display, ("_NET_SYSTEM_TRAY_S" + std::to_string (screen)).c_str(), False);
    s.opcode = XInternAtom (s.display, "_NET_SYSTEM_TRAY_OPCODE", False);
    s.visualProperty = XInternAtom (s.display, "_NET_SYSTEM_TRAY_VISUAL", False);
    s.managerMessage = XInternAtom (s.display, "MANAGER", False);
    s.xembedInfo = XInternAtom (s.display, "_XEMBED_INFO", False);

    // A tray manager that starts later announces itself to the root window.
    XSelectInput (s.display, s.root, StructureNotifyMask);
    s.dock();

    // The callback captures this, so the destructor has to unregister it.
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (s.display), [this] (int) { dispatchPendingEvents(); });
    // Replies read while docking may already have pulled events into Xlib's queue. Those no longer
    // make the descriptor readable, so they are fetched and handled here.
    XSync (s.display, False);
    dispatchPendingEvents();
}

SystemTrayIcon::~SystemTrayIcon()
{
    if (state->display != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (state->display));
}

void SystemTrayIcon::dispatchPendingEvents()
{
    auto& s = *state;

    if (s.display == nullptr)
        return;

    // Drains the queue completely: an event left in Xlib's queue would wait until the server sends
    // something else.
    while (XPending (s.display) > 0)
    {
        XEvent event {};
        XNextEvent (s.display, &event);

        switch (event.type)
        {
            case ClientMessage:
                // The message names the selection that was taken, so managers of other selections
                // are ignored.
                if (event.xclient.window == s.root && event.xclient.message_type == s.managerMessage
                    && (Atom) event.xclient.data.l[1] == s.selection)
                    s.dock();
                break;

            case DestroyNotify:
                if (event.xdestroywindow.window == s.manager && s.manager != 0)
                {
                    // The tray went away: leave no stray window on the desktop.
                    s.manager = 0;
                    s.destroyIcon();
                }
                break;

            case ReparentNotify:
                // The new parent decides whether its background can be used, so that is settled
                // before drawing.
                if (event.xreparent.window == s.icon)
                {
                    s.followParent (event.xreparent.parent);
                    s.draw();
                }
                break;

            case ConfigureNotify:
                if (event.xconfigure.window == s.icon)
                {
                    s.width = event.xconfigure.width;
                    s.height = event.xconfigure.height;
                    s.draw();
                }
                break;

            case Expose:
                // A count above zero announces further expose events of the same series; one
                // redraw after the last is enough.
                if (event.xexpose.window == s.icon && event.xexpose.count == 0)
                    s.draw();
                break;

            case ButtonPress:
                // Every mouse button counts as a click here, including the wheel, which X reports
                // as buttons.
                if (event.xbutton.window == s.icon && onClick != nullptr)
                {
                    onClick (getScreenArea());
                }
                break;

            default:
                break;
        }
    }
}

// Asks the server for the window's current parent: docked means that it is no longer a child of
// the root. This costs a round trip.
bool SystemTrayIcon::isDocked() const
{
    auto& s = *state;

    if (s.display == nullptr || s.icon == 0)
        return false;

    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (s.display, s.icon, &rootReturn, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    return parent != 0 && parent != s.root;
}

unsigned long SystemTrayIcon::getWindowId() const noexcept
{
    return state->icon;
}

juce::Rectangle<int> SystemTrayIcon::getScreenArea() const
{
    auto& s = *state;

    if (s.display == nullptr || s.icon == 0)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's origin to root coordinates, since inside the tray its own position
    // is relative to the parent.
    XTranslateCoordinates (s.display, s.icon, s.root, 0, 0, &x, &y, &child);
    return { x, y, s.width, s.height };
}
} // namespace orbantis::platform
