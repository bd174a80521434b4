#pragma once

namespace orbantis
{
// The Audio Lab window's content. For now it holds only the export choice that every Audio Lab
// window shares, which the application's Audio Lab menu sets and ticks; the window content
// (import, denoising, room tone, preview and export) joins this class later.
class AudioLabContent
{
public:
    static constexpr int exportBoth = 1;          // the clean signal and the room tone
    static constexpr int exportCleanOnly = 2;
    static constexpr int exportRoomToneOnly = 3;

    // One of the three choices above; message thread only, not stored between runs.
    static int exportMode;
};
} // namespace orbantis
