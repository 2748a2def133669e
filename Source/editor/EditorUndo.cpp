// Undo and redo of whole-sound snapshots.

#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/TessalyAudioProcessor.h"

TessalyAudioProcessorEditor::MyUndoableAction::MyUndoableAction(TessalyAudioProcessor* processorToUse)
    : processor(processorToUse)
{
}

TessalyAudioProcessorEditor::MyUndoableAction::~MyUndoableAction() = default;

// The snapshot of the sound before the edit; the block is cleared first so no earlier data remains
// in it.
void TessalyAudioProcessorEditor::MyUndoableAction::captureBefore()
{
    beforeState.reset();
    if (processor != nullptr)
        processor->getStateInformation(beforeState);
}

void TessalyAudioProcessorEditor::MyUndoableAction::captureAfter()
{
    afterState.reset();
    if (processor != nullptr)
        processor->getStateInformation(afterState);
}

bool TessalyAudioProcessorEditor::MyUndoableAction::perform()
{
    // The first perform comes from commitUndoAction, right after the edit, so there is nothing to
    // apply.
    if (firstPerform)
    {
        // The processor already holds the state after the edit.
        firstPerform = false;
        return true;
    }
    // Later performs are redos: the snapshot taken at commit time is loaded back.
    if (processor != nullptr)
        processor->setStateInformation(afterState.getData(), (int)afterState.getSize());
    return true;
}

bool TessalyAudioProcessorEditor::MyUndoableAction::undo()
{
    if (processor != nullptr)
        processor->setStateInformation(beforeState.getData(), (int)beforeState.getSize());
    return true;
}

TessalyAudioProcessorEditor::MyUndoableAction* TessalyAudioProcessorEditor::newUndoAction()
{
    // The caller owns the action until it passes it to commitUndoAction; the before snapshot is
    // taken now, before any change.
    auto* action = new MyUndoableAction(&getProcessor());
    action->captureBefore();
    return action;
}

void TessalyAudioProcessorEditor::commitUndoAction(MyUndoableAction* action)
{
    if (action == nullptr)
        return;
    action->captureAfter();
    // A new transaction per commit makes each press and release its own undo step.
    beginNewTransaction();
    perform(action);
    getProcessor().modifiedSinceLoad = true;
    // A new step leaves nothing to redo.
    undoButton->setEnabled(true);
    redoButton->setEnabled(false);
}

void TessalyAudioProcessorEditor::undoClicked()
{
    undo();
    // Undo changes the processor's state behind the controls, so they are read back from it.
    refreshFromProcessor();
    // The step may bring back another preset name: the preset lists show the sound's.
    if (!saveAsActive)
        showSoundInBrowser();
    redoButton->setEnabled(true);
    // Undo stays enabled only while older steps remain.
    undoButton->setEnabled(canUndo());
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::redoClicked()
{
    redo();
    refreshFromProcessor();
    if (!saveAsActive)
        showSoundInBrowser();
    undoButton->setEnabled(true);
    redoButton->setEnabled(canRedo());
    setSaveEnabled(true);
}
