// NOT BUILT YET: the editor's floating cards and magnetic snapping, snap groups, recall and
// promotion. Until they are, each of these does nothing, so the docked column and the minimal
// strip are the layouts of the meters. The application says so at start-up.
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
} // namespace orbantis
