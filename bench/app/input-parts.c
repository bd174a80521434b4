// What a window takes presses on, as the X server holds it: the connected parts of the window's
// input region (X Shape), one line "<x> <y> <width> <height>" each in screen coordinates, the
// enclosing rectangle of each part, top to bottom and left to right. The application sets that
// region to what its editor draws and takes presses on (its mascot, each card, the bubble), so
// each card shows as a part of its own where it is drawn.
//   input-parts <window id>
// Exits with 1 when the window or the Shape extension is not there.
// Built by bench/app/cpu-load.sh with the system's C compiler (cc input-parts.c -lX11 -lXext).
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct
{
    int left, top, right, bottom; // right and bottom exclusive
} Box;

static int parent[65536];

static int findRoot (int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];

    return i;
}

// Overlapping or sharing an edge (not only a corner).
static int touching (const XRectangle* a, const XRectangle* b)
{
    const int ax1 = a->x + a->width, ay1 = a->y + a->height, bx1 = b->x + b->width, by1 = b->y + b->height;
    const int overlapX = (a->x < bx1 && b->x < ax1), overlapY = (a->y < by1 && b->y < ay1);
    const int meetX = (a->x == bx1 || b->x == ax1), meetY = (a->y == by1 || b->y == ay1);
    return (overlapX && overlapY) || (overlapX && meetY) || (overlapY && meetX);
}

static int byPlace (const void* a, const void* b)
{
    const Box* p = a;
    const Box* q = b;
    return p->top != q->top ? p->top - q->top : p->left - q->left;
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: input-parts <window id>\n");
        return 2;
    }

    Display* d = XOpenDisplay (NULL);
    int eventBase, errorBase;

    if (d == NULL || ! XShapeQueryExtension (d, &eventBase, &errorBase))
        return 1;

    const Window w = (Window) strtoul (argv[1], NULL, 0);
    Window child;
    int originX, originY;

    if (! XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &originX, &originY, &child))
        return 1;

    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles (d, w, ShapeInput, &count, &ordering);

    if (count > (int) (sizeof (parent) / sizeof (parent[0])))
        count = (int) (sizeof (parent) / sizeof (parent[0]));

    for (int i = 0; i < count; ++i)
        parent[i] = i;

    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (touching (&r[i], &r[j]))
                parent[findRoot (i)] = findRoot (j);

    Box* boxes = calloc ((size_t) (count > 0 ? count : 1), sizeof (Box));
    int* boxOfRoot = malloc ((size_t) (count > 0 ? count : 1) * sizeof (int));
    int numBoxes = 0;

    for (int i = 0; i < count; ++i)
        boxOfRoot[i] = -1;

    for (int i = 0; i < count; ++i)
    {
        const int root = findRoot (i);
        const Box own = { r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height };

        if (boxOfRoot[root] < 0)
        {
            boxOfRoot[root] = numBoxes;
            boxes[numBoxes++] = own;
            continue;
        }

        Box* b = &boxes[boxOfRoot[root]];
        b->left = own.left < b->left ? own.left : b->left;
        b->top = own.top < b->top ? own.top : b->top;
        b->right = own.right > b->right ? own.right : b->right;
        b->bottom = own.bottom > b->bottom ? own.bottom : b->bottom;
    }

    qsort (boxes, (size_t) numBoxes, sizeof (Box), byPlace);

    for (int i = 0; i < numBoxes; ++i)
        printf ("%d %d %d %d\n", originX + boxes[i].left, originY + boxes[i].top, boxes[i].right - boxes[i].left,
                boxes[i].bottom - boxes[i].top);

    if (r != NULL)
        XFree (r);

    free (boxes);
    free (boxOfRoot);
    XCloseDisplay (d);
    return 0;
}
