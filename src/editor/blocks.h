// The block and the place markers: setting, showing and going to the marks, copying, moving
// and deleting the block, and writing it to or reading it from a block file. Each is a handler
// of the command table.
#pragma once

#include "editor/engine.h"

namespace corvane {

void MarkBlockBegin(Engine& e);
void MarkBlockEnd(Engine& e);
void MarkWord(Engine& e);
void ToggleBlockDisplay(Engine& e);
void GotoBlockBegin(Engine& e);
void GotoBlockEnd(Engine& e);

void SetMarker0(Engine& e);
void SetMarker1(Engine& e);
void SetMarker2(Engine& e);
void SetMarker3(Engine& e);
void GotoMarker0(Engine& e);
void GotoMarker1(Engine& e);
void GotoMarker2(Engine& e);
void GotoMarker3(Engine& e);

void CopyBlock(Engine& e);
void MoveBlock(Engine& e);
void DeleteBlock(Engine& e);
void WriteBlock(Engine& e);
void ReadBlock(Engine& e);

}  // namespace corvane
