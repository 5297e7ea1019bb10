// What the stream of frames says, with numbered places (fillText).
#pragma once

namespace tavrin::text {

// A count of frames (frameCount).
inline constexpr char kOneFrame[] = "1 frame";
inline constexpr char kFrames[] = "%1 frames";

// Opening. %1: the file's name, %2: the reason.
inline constexpr char kStreamNoName[] = "the stream needs a file's name, or - for standard output";
inline constexpr char kStreamCannotOpen[] = "the stream cannot go to %1: %2";
inline constexpr char kStreamNotAFile[] =
    "the stream cannot go to %1: it is %2; give a file's name, a named pipe's, or - for standard output";
inline constexpr char kStreamLinkNowhere[] =
    "the stream cannot go to %1: it is a symbolic link that leads nowhere (%2); give the file's own name";
inline constexpr char kStreamLinkToOther[] =
    "the stream cannot go to %1: it is a symbolic link to %2; give a file's name, a named pipe's, or - for "
    "standard output";
inline constexpr char kStreamWaitInterrupted[] = "interrupted while it waited for a program to open the named pipe";
// A named pipe the window would have to wait on (it must go on answering).
inline constexpr char kStreamNoReader[] = "no program reads the named pipe yet; start the program that reads it first";
inline constexpr char kStreamTerminal[] =
    "the stream cannot go to standard output: it is a terminal, and the stream is binary; send it to a program "
    "(| ffplay -) or to a file (> frames.mkv)";
inline constexpr char kStreamStandardOutput[] = "standard output";

// Writing. %1: the file's name.
inline constexpr char kStreamNotWritten[] = "the stream to %1 could not be written: %2";
// %1: the system's words for EPIPE.
inline constexpr char kStreamReaderGone[] = "the program reading it went away (%1)";
inline constexpr char kStreamGaveUp[] = "stopped while the program reading it took nothing";
// %1: the file, %2: frames waiting, %3: MiB waiting.
inline constexpr char kStreamFellBehind[] =
    "the program reading the stream to %1 fell %2 frames (%3 MiB) behind, more than may wait; no frame is ever "
    "dropped, so the stream ends here";
// %1: the file, %2: frames never written.
inline constexpr char kStreamLeftWaiting[] =
    "the stream to %1 was stopped with %2 frames still waiting for the program reading it";

// Frames refused. %1 x %2: the frame, %3 x %4: the stream's.
inline constexpr char kStreamOtherSize[] =
    "a frame of %1 x %2 pixels cannot join the stream of %3 x %4 frames: every frame of a stream has its first "
    "frame's size";
inline constexpr char kStreamEmptyFrame[] = "a frame of %1 x %2 pixels cannot be streamed";
inline constexpr char kStreamFrameBytes[] = "a frame of %1 x %2 pixels that holds %3 bytes of colours, not %4";
inline constexpr char kStreamWantsJpeg[] = "the stream holds JPEGs as they arrived: a picture cannot join it";
inline constexpr char kStreamWantsPixels[] = "the stream holds pictures: a JPEG cannot join it";
inline constexpr char kStreamNotJpeg[] = "the frame is no JPEG: it does not begin with FF D8";
inline constexpr char kStreamFinished[] = "the stream was finished: no frame can follow";

}  // namespace tavrin::text
