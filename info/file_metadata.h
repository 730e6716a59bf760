// The per-file facts of a viewer window: size, time and the information texts.
#pragma once

struct ViewerState;

// Clears the facts of the previous file (engine name and status text among
// them) and reads the new file's size and last-write time.
void ResetFileMetadata(ViewerState* state);
// Facts of a file that is not a raster image, read at once on the UI thread.
void GatherFileMetadata(ViewerState* state);
