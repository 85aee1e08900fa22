#pragma once
// The end of a reader run inside a frame: the file the frame opened for it is
// closed, and a read that went well still fails when its data may not have
// come whole.

#include <cstdio>

#include "formats/picture_frame.h"

// Closes `file` and returns `result`, or IoError when a Done read's file
// would not close.
inline FrameResult CloseFrameInput(std::FILE* file, FrameResult result) {
  if (std::fclose(file) != 0 && result == frame_result::Done) result = frame_result::IoError;
  return result;
}

// CloseFrameInput for readers that take a short or failed read as the end of
// their data: a Done read is also an IoError when the stream holds an error.
inline FrameResult CloseFrameInputChecked(std::FILE* file, FrameResult result) {
  if (std::ferror(file) != 0 && result == frame_result::Done) result = frame_result::IoError;
  return CloseFrameInput(file, result);
}
