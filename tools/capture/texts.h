// tavrin-capture's own texts, beyond those of the connection, the capture
// and saving. %1, %2, ... as each text names them.
#pragma once

namespace tavrin::text {

// Series file names.
inline constexpr char kNoCounter[] =
    "--output \"%1\" holds no counter: with --count, give a name with one, such as shot-%03d.png, or a folder "
    "that exists";
inline constexpr char kTwoCounters[] = "--output \"%1\" holds more than one counter; one is allowed (%% for a %)";
inline constexpr char kBadCounter[] =
    "--output \"%1\": a counter is %d, with at most a 0 or - and a width of up to 9 (%03d), and %% stands for "
    "a %";

// A series.
inline constexpr char kSeriesCapture[] = "Capture %1 of %2";
inline constexpr char kSeriesCaptureEndless[] = "Capture %1";
inline constexpr char kSeriesSaved[] = "Saved capture %1 to %2";
inline constexpr char kSeriesNotCaptured[] = "Capture %1 failed; nothing was saved for it.";
inline constexpr char kSeriesNotSaved[] = "Capture %1 was not saved: %2";
inline constexpr char kSeriesPortGone[] = "The port is gone, so the series ends.";
// --stream.
inline constexpr char kSeriesStreamed[] = "Streamed capture %1 to %2";
inline constexpr char kSeriesNotStreamed[] = "Capture %1 was not streamed: %2";
inline constexpr char kSeriesNotCapturedStreaming[] = "Capture %1 failed; nothing was streamed for it.";
inline constexpr char kSeriesStreamFailed[] = "The stream failed, so the series ends.";
// %1 the frames, %2 the stream's file (or "standard output").
inline constexpr char kStreamedFrames[] = "Streamed %1 to %2.";
inline constexpr char kStreamedBeforeFailure[] = "Only %1 reached %2 whole before the stream failed.";
// No frame reached the stream. %1 the stream's file (or "standard output").
inline constexpr char kStreamedNoneBeforeFailure[] = "No frame reached %1 whole before the stream failed.";
inline constexpr char kStreamedNone[] = "No frame was streamed to %1.";
inline constexpr char kStreamedNoneFileAsItWas[] = "No frame was streamed; %1 was left as it was.";
inline constexpr char kStreamedNoneNoFile[] = "No frame was streamed; %1 was not made.";
// %2 the system's reason.
inline constexpr char kStreamedNoneEmptyFile[] =
    "No frame was streamed; %1 was made, and is left empty: it could not be removed (%2).";
// A stream's reader that takes nothing holds up the end. %1 the stream's
// file (or "standard output"), %2 the frames ("12 frames", "1 frame").
inline constexpr char kStreamWaitingForReader[] =
    "Waiting for the program reading the stream to %1 to take the last %2; Ctrl+C stops waiting.";
inline constexpr char kStreamWaitingForReaderAgain[] =
    "Waiting for the program reading the stream to %1 to take the last %2; Ctrl+C again stops waiting.";
inline constexpr char kStreamWaiting[] = "Waiting for a program to open the named pipe %1 to read the stream";
inline constexpr char kSeriesStopOnError[] = "--stop-on-error: the series ends at capture %1.";
inline constexpr char kSeriesSummary[] = "Series: %1, %2 saved, %3 failed.";
inline constexpr char kSeriesSummaryFailed[] = "Series: %1, %2 saved, %3 failed (%4).";
// With --expect: %1 the capture's number, %2 the comparison in words.
inline constexpr char kSeriesCompared[] = "Capture %1 %2";
inline constexpr char kSeriesWouldReplaceKept[] = "%1 holds the known-good picture or the mask, which is never written";
inline constexpr char kSeriesAllMatched[] = "All %1 compared pictures match the expected one.";
inline constexpr char kSeriesDiffered[] = "%1 of %2 compared pictures differ from the expected one (%3).";

// One capture.
// %2 x %3: the frame's size (640 x 480 for the default target).
inline constexpr char kSaved[] = "Saved the %2 x %3 screen to %1";
// --save-profile: %1 the profile's summary, %2 the file, %3 the user's profile folder, %4 its name.
inline constexpr char kProfileSaved[] =
    "Saved the target (%1) to %2: take it with --profile %2, or put it into %3 and take it by its name, "
    "--profile %4.";
// With --expect: %1 the comparison in words.
inline constexpr char kCompared[] = "The picture %1";
inline constexpr char kSavedFromRaw[] = "Saved the %3 x %4 screen of %1 to %2";
inline constexpr char kNotCaptured[] = "tavrin-capture: no picture was captured; %1 was not written.";
inline constexpr char kRawKept[] = "Kept the %1 bytes as received in %2";
inline constexpr char kRawKeptBroken[] =
    "Kept the %1 bytes that arrived in %2 (a whole capture is %3; this one stopped there).";
inline constexpr char kRawKeptBrokenJpeg[] = "Kept the %1 bytes that arrived in %2 (the JPEG stopped there).";

// What arrived of a broken capture, as a picture.
inline constexpr char kPartialScreen[] =
    "Saved what arrived to %1: the capture stopped at row %2, column %3 (%4 of %5 screen bytes); what never "
    "came is striped magenta and black.";
inline constexpr char kPartialPalette[] =
    "Saved what arrived to %1: the whole screen came, the palette did not (%2 of %3 bytes).";
inline constexpr char kPartialTooLong[] =
    "Saved what arrived to %1: the screen and the palette came whole, but more bytes followed them.";
// %1 the highest index (255 for indexed8).
inline constexpr char kPartialGrey[] = "Without the palette, each pixel shows its index as a grey (0 black, %1 white).";
inline constexpr char kPartialBottomUp[] = "(Rows count as sent: row 0 is the picture's bottom row.)";

// The named profiles.
inline constexpr char kProfilesHeading[] = "Target profiles (--profile NAME):";
inline constexpr char kProfileBroken[] = "not usable: %1";
// Where the built-in target's file would be named.
inline constexpr char kProfileBuiltIn[] = "built in; the default";
inline constexpr char kProfilesUser[] =
    "Your own profiles go in %1 as NAME.ini (an INI file with a [target] section; its name key, if any, says NAME).";
inline constexpr char kPartialNothing[] = "Nothing arrived, so %1 was not written.";

inline constexpr char kInterrupted[] = "tavrin-capture: interrupted by %1; the port was given back as it was.";
inline constexpr char kInterruptedNoPort[] = "tavrin-capture: interrupted by %1.";
inline constexpr char kInterruptedAfterSavingNoPort[] = "tavrin-capture: interrupted by %1 after %2 was saved.";
// %2 the files saved before the signal came.
inline constexpr char kInterruptedAfterSaving[] =
    "tavrin-capture: interrupted by %1 after %2 was saved; the port was given back as it was.";

// The check's report on what the command saved, and on a port not opened.
inline constexpr char kCheckSaved[] = "saved to %1";
inline constexpr char kCheckNotSaved[] = "%1 was not saved";
// After the report's text, with --expect: %1 the comparison in words.
inline constexpr char kCheckCompared[] = "The captured picture %1.";
inline constexpr char kCheckPortNotOpened[] = "the port could not be opened";

}  // namespace tavrin::text
