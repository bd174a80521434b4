// NOT BUILT YET: the editor's minimal strip (its window, layout, drags, resize and dividers)
// and the desktop theme and data colour map. Until they are, each of these does nothing. The
// application says so at start-up.
#include "editor/StandaloneLumoEditor.h"

namespace orbantis
{
void StandaloneLumoEditor::enterMinimalStrip() {}
void StandaloneLumoEditor::exitMinimalStrip() {}
void StandaloneLumoEditor::layoutMinimalStrip() {}
void StandaloneLumoEditor::stripCardPressed (int, const juce::MouseEvent&) {}
void StandaloneLumoEditor::stripCardDragged (int, const juce::MouseEvent&) {}
void StandaloneLumoEditor::stripCardReleased (int, const juce::MouseEvent&) {}
void StandaloneLumoEditor::stripResizeStarted (juce::Point<int>) {}
void StandaloneLumoEditor::stripResizeDragged (juce::Point<int>) {}
void StandaloneLumoEditor::stripResizeEnded() {}
void StandaloneLumoEditor::dividerDragStarted (int, juce::Point<int>) {}
void StandaloneLumoEditor::dividerDragged (int, juce::Point<int>) {}
void StandaloneLumoEditor::dividerDragEnded (int) {}

void StandaloneLumoEditor::applyMinimalDesktopTheme (int) {}
void StandaloneLumoEditor::applyMinimalDataColourMap (int) {}
} // namespace orbantis
