// NOT BUILT YET: the editor's floating cards and magnetic snapping, snap groups, recall and
// promotion, the minimal strip (its window, layout, drags, resize and dividers), and the desktop
// theme and data colour map. Until
// they are, each of these does nothing, so the docked column is the one layout of the meters.
// The application says so at start-up.
#include "editor/StandaloneLumoEditor.h"

namespace orbantis
{
void StandaloneLumoEditor::layoutFloating() {}
void StandaloneLumoEditor::cardDragStarted (int, const juce::MouseEvent&) {}
void StandaloneLumoEditor::cardDragged (int, const juce::MouseEvent&) {}
void StandaloneLumoEditor::cardDragEnded (int, const juce::MouseEvent&) {}

void StandaloneLumoEditor::relayoutGroupForCardImpl (int, std::array<bool, kNumModules>&) {}
void StandaloneLumoEditor::resolveGlobalCollisions() {}
void StandaloneLumoEditor::validateGroupAlignments() {}
void StandaloneLumoEditor::detachCardFromGroup (int) {}
juce::Point<int> StandaloneLumoEditor::constrainCardSize (int, int width, int height) { return { width, height }; }
void StandaloneLumoEditor::cardResizing (int, int, int) {}
void StandaloneLumoEditor::cardResizeEnded (int, int, int) {}

void StandaloneLumoEditor::triggerRecall() {}
void StandaloneLumoEditor::triggerSelectiveRecall() {}
void StandaloneLumoEditor::promoteSettledToFloating() {}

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
