#include "audio_lab/AudioLabContent.h"

namespace orbantis
{
int AudioLabContent::exportMode = AudioLabContent::exportBoth;
} // namespace orbantis
