// Start to first painted frame, as a user sees it: starts a program and prints the milliseconds
// from its exec to the moment its first window is mapped and that window's centre pixel has
// changed from what it showed when mapped (the program painted it).
//   first-frame <timeout seconds> <program> [argument...]
// It leaves the program running and prints "<ms to mapped> <ms to painted> <pid>"; it exits
// with 1 when no window of the program was painted in time.
// Built by bench/app/cpu-load.sh with the system's C compiler (cc first-frame.c -lX11).
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

static long windowPid (Display* d, Window w, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;

    if (XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != NULL && count == 1 && format == 32)
        pid = (long) *(unsigned long*) data;

    if (data != NULL)
        XFree (data);

    return pid;
}

static int ignoreErrors (Display* d, XErrorEvent* e)
{
    (void) d;
    (void) e;
    return 0;
}

// The program's viewable window among w and its descendants (a window manager's frame holds it,
// openbox's two levels deep).
static Window findProgramWindow (Display* d, Window w, Atom pidAtom, long pid, int depth)
{
    XWindowAttributes a;

    if (! XGetWindowAttributes (d, w, &a) || a.map_state != IsViewable)
        return 0;

    if (windowPid (d, w, pidAtom) == pid)
        return w;

    if (depth == 0)
        return 0;

    Window root, parent, *children = NULL;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (d, w, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findProgramWindow (d, children[i], pidAtom, pid, depth - 1);

    if (children != NULL)
        XFree (children);

    return found;
}

static int centrePixel (Display* d, Window root, int x, int y, unsigned long* pixel)
{
    XImage* image = XGetImage (d, root, x, y, 1, 1, AllPlanes, ZPixmap);

    if (image == NULL)
        return 0;

    *pixel = XGetPixel (image, 0, 0);
    XDestroyImage (image);
    return 1;
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf (stderr, "usage: first-frame <timeout seconds> <program> [argument...]\n");
        return 2;
    }

    Display* d = XOpenDisplay (NULL);

    if (d == NULL)
    {
        fprintf (stderr, "first-frame: no X display\n");
        return 2;
    }

    XSetErrorHandler (ignoreErrors);
    const Window root = DefaultRootWindow (d);
    const Atom pidAtom = XInternAtom (d, "_NET_WM_PID", False);
    const double limit = atof (argv[1]) * 1000.0;

    const double start = nowMs();
    const pid_t pid = fork();

    if (pid == 0)
    {
        // The program's output goes where this tool's errors go, never into its result.
        dup2 (2, 1);
        setsid();
        execvp (argv[2], argv + 2);
        _exit (127);
    }

    double mappedAt = -1.0;
    Window window = 0;
    int cx = 0, cy = 0;
    unsigned long mappedPixel = 0, pixel = 0;

    while (nowMs() - start < limit)
    {
        if (window == 0)
        {
            window = findProgramWindow (d, root, pidAtom, (long) pid, 4);

            if (window != 0)
            {
                mappedAt = nowMs();
                XWindowAttributes a;
                Window child;
                XGetWindowAttributes (d, window, &a);
                XTranslateCoordinates (d, window, root, a.width / 2, a.height / 2, &cx, &cy, &child);

                if (! centrePixel (d, root, cx, cy, &mappedPixel))
                    window = 0;
            }
        }
        else if (centrePixel (d, root, cx, cy, &pixel) && pixel != mappedPixel)
        {
            printf ("%.0f %.0f %d\n", mappedAt - start, nowMs() - start, (int) pid);
            return 0;
        }

        usleep (1000);
    }

    printf ("- - %d\n", (int) pid);
    return 1;
}
