// The target check's fixed texts: what each check found, and for a warning
// or a fault the likely cause. Figures come in as %1, %2, ... in the order
// each text names them.
#pragma once

namespace tavrin::text {

// The four words a check's verdict can take. "skipped" means that nothing was judged, so it is
// neither a pass nor a fault. The texts are inline, so the whole program shares one copy of each
// however many sources include this header.
inline constexpr char kVerdictOk[] = "ok";
inline constexpr char kVerdictWarning[] = "warning";
inline constexpr char kVerdictFault[] = "fault";
inline constexpr char kVerdictSkipped[] = "skipped";

// Where a byte is: in the screen, and in the palette.
inline constexpr char kAtScreen[] = "row %1, column %2";
// A place is a text within a text: it fills the bracket in "before byte %2 (%3)" or "at byte %1
// (%2)". Its %1 and %2 are its own, so its figures go in before the place itself goes into the
// longer text.
inline constexpr char kAtPalette[] = "entry %1, byte %2";

inline constexpr char kNotAsked[] = "not asked for: the exchange had stopped before";
inline constexpr char kRequestNotSent[] = "the request could not be sent";

// Bytes of an answer.
inline constexpr char kBytesFinding[] = "%1 of %2 bytes";
// %2 the line ("3,000,000 baud, 8N1"), %3 the request ("0x35").
inline constexpr char kCauseNothingCame[] =
    "Nothing came within %1 s of the request. Check that the target is powered and connected (its "
    "transmit line to the adapter's receive line), that it sends at %2, and that it answers "
    "request %3.";
// Points to the first-byte check instead of giving the cause again, so that one silent target does
// not read as two separate troubles.
inline constexpr char kCauseSeeFirstByte[] = "Nothing came: see the first byte.";
// For silence in mid-answer that ended too late: the %4 bytes came after the capture had given up.
// This is what tells a pausing target from one that has stopped, which gets kCauseStoppedSending,
// and the remedies differ: a longer silence limit helps here but not there.
inline constexpr char kCausePausedThenWent[] =
    "The line stayed silent longer than the %1 s silence limit before byte %2 (%3), and %4 more bytes came "
    "after the capture had given up: the target pauses in mid-answer. Find what holds its sender up there, "
    "or allow a longer silence (--silence).";
// %3 is the number of bytes missing, not the number that came: an answer of 1,000 bytes that ends
// after byte 900 is 100 bytes short.
inline constexpr char kCauseStoppedSending[] =
    "The target stopped after byte %1 (%2) and sent nothing more: its answer is %3 bytes short. Check what "
    "ends its answer (a counter, a last address).";
inline constexpr char kCauseLineErrorStop[] = "A line error stopped the capture at byte %1 (%2): see the line errors.";
inline constexpr char kCauseHungUp[] =
    "The port hung up at byte %1 (%2): the device went away (cable, adapter, target reset).";
inline constexpr char kCauseReadFailed[] = "Reading the port failed at byte %1 (%2).";
inline constexpr char kCauseNotSent[] =
    "The request could not be sent. Check the cable and the port's flow control (RTS/CTS).";
// The time limit comes first here, so the byte and its place are %2 and %3, not %1 and %2 as in
// the causes for a hang-up or a failed read.
inline constexpr char kCauseDeadline[] =
    "The capture's %1 s time limit passed at byte %2 (%3): the target sends too slowly, or keeps pausing.";
inline constexpr char kCauseInterrupted[] = "The check was interrupted at byte %1 (%2).";

// Time from the request to the first byte.
inline constexpr char kFirstByteFinding[] = "%1 ms after the request";
inline constexpr char kFirstByteNone[] = "none came";
// With no request there is no moment to measure from, so a streaming target gets this text in
// place of a time.
inline constexpr char kFirstByteStreamed[] = "not judged: the target sends unasked";
// The units differ within this text: %1 is in milliseconds, %2 in seconds.
inline constexpr char kCauseSlowStart[] =
    "The target takes longer than %1 ms to start answering. A capture waits up to %2 s (the first-byte "
    "wait) for the first byte, so this works, but every capture waits that long.";

// Throughput.
inline constexpr char kRateFinding[] = "%1 bytes a second, %2% of the line rate";
// Gives no percentage, unlike kRateFinding: a share above 100% would describe the buffer that
// handed the bytes over, not the pace of the target. In kRateFinding the sign after %2 is a plain
// percent sign and must survive the filling in.
inline constexpr char kRateFaster[] =
    "%1 bytes a second: faster than the line carries, so the bytes were held and handed over together "
    "(a pseudo-terminal, or an adapter's buffer)";
// The 0.1 s is part of the wording, not a figure, so it has to be kept in step by hand with the
// limit the check applies. At 300,000 bytes a second, 0.1 s is 30,000 bytes.
inline constexpr char kRateTooFew[] = "not judged: %1 bytes are too few (%2 are enough, or 0.1 s of them)";
// %1 is the time at the measured rate, %2 the time at the full line rate. A 307,200-byte answer at
// 150,000 bytes a second takes about 2.05 s, instead of 1.02 s on a line that carries 300,000.
inline constexpr char kCauseSlowRate[] =
    "The target leaves the line idle between bytes: a whole answer takes %1 s instead of %2 s. Send the "
    "bytes back to back (check the sender's ready handshake and its clock divider).";
// Here %2 is the capture's time limit, not the ideal time as in kCauseSlowRate. At such a rate the
// capture ends before the answer does, so this is more than lost time.
inline constexpr char kCauseTooSlowRate[] =
    "At this rate a whole answer takes %1 s, more than the %2 s a capture allows (--timeout). Send the "
    "bytes back to back (check the sender's ready handshake and its clock divider).";

// Gaps between bytes. One as long as the interval time-out is a pause: a
// warning, since a capture reads on over it. Only silence for the whole
// silence limit stops a capture.
inline constexpr char kGapFinding[] = "longest %1 ms, before byte %2 (%3)";
// Two different reasons for having no gap to show: here there were no bytes at all, while
// kGapOnePiece is for bytes that came with no gap seen between them.
inline constexpr char kGapNone[] = "no bytes to judge by";
inline constexpr char kGapOnePiece[] = "none: the answer came in one piece";
// %1 how many, %2 the interval time-out (ms), %3 the list of kPauseItem.
inline constexpr char kPauseFinding[] = "%1 pause of %2 ms or more: %3";
// Same figures in the same order as kPauseFinding; just the noun changes, so the choice between
// them depends on whether %1 is 1.
inline constexpr char kPausesFinding[] = "%1 pauses of %2 ms or more: %3";
inline constexpr char kPauseItem[] = "%1 ms before byte %2 (%3)";
inline constexpr char kPauseGaveUp[] = "%1 ms before byte %2 (%3), when the capture gave up";
// Ends a list that names some of the pauses: with 12 pauses and 3 of them named, %1 is 9.
inline constexpr char kPausesMore[] = "and %1 more";
inline constexpr char kCausePauses[] =
    "The target pauses in mid-answer for %1 ms or more. The picture is right (a capture reads on over a "
    "pause of up to %2 s), but each pause costs every capture its length. Find what holds the target's "
    "sender up (a busy memory port, a refresh, a wait for blanking).";
// The counterpart of kCausePauses: there the capture read on and the picture is right, here the
// silence reached the limit and ended the capture.
inline constexpr char kCauseGapOverLimit[] =
    "Silent for the whole %1 s silence limit: a capture stops there. Find what holds the target's sender up "
    "(a busy memory port, a refresh, a wait for blanking), or allow a longer silence (--silence).";

// The sync marker before the screen. %1 the marker, %2 bytes before it.
inline constexpr char kSyncFound[] = "%1 found after %2 other bytes";
// %2 counts the bytes searched here. In kSyncFound it is the bytes skipped before the marker, and
// in kSyncInside a position within the frame.
inline constexpr char kSyncNotFound[] = "%1 not found among %2 bytes";
inline constexpr char kSyncNotReached[] = "%1: nothing came to look in";
inline constexpr char kSyncInside[] = "%1 is also at byte %2 of the frame";
inline constexpr char kCauseSyncInside[] =
    "The frame holds its own sync marker (%1). While the screen does not change, a capture can meet the frame at "
    "that copy instead, and the picture, shifted, would look whole. Give the target a marker its pictures never hold "
    "(a longer one), or frames that carry their length.";
// %1 is the sum of both parts in the bracket: a frame of 307,200 bytes and 64 KiB (65,536) make
// 372,736. The 64 KiB is fixed wording and must agree with the limit the search uses.
inline constexpr char kCauseNoSync[] =
    "The marker did not come among the %1 bytes that may precede it (a whole frame and 64 KiB). Check the "
    "profile's sync bytes, and the target's line rate and format.";
inline constexpr char kCauseNoSyncShort[] = "The sync marker never came: see the sync check.";
// No palette, or one that comes with the screen. %1 the pixel format.
inline constexpr char kNoPalette[] = "none: a %1 frame has no palette";
inline constexpr char kPaletteWithScreen[] = "it comes in the screen's answer: judged with it";
// %1 the palette format.
inline constexpr char kNoFourthByte[] = "none: a %1 palette entry has no fourth byte";

// Bytes after an answer.
inline constexpr char kAfterNothing[] = "nothing more after the answer";
inline constexpr char kAfterSome[] = "%1 more after the answer's %2 bytes";
inline constexpr char kAfterNotWhole[] = "the answer did not come whole";
// A streaming target: what came between the frame and the next marker (%1 bytes, %2 the marker).
inline constexpr char kAfterNextFrame[] = "the next frame's sync marker %1 at once";
// The one text of this group that takes a byte count, so the marker moves to %2. In the texts
// around it, which give no count, the marker is %1.
inline constexpr char kAfterBeforeNextFrame[] = "%1 bytes, then the next frame's sync marker %2";
inline constexpr char kAfterNoNextSync[] = "no next frame's sync marker %1 came";
inline constexpr char kAfterNotNextSync[] = "neither the next frame's sync marker %1 nor a quiet line";
inline constexpr char kCauseTorn[] =
    "The frame's last byte was not followed by the next frame's sync marker or a quiet line, so the frame is "
    "not what the target sent: bytes were lost on the way (the host fell behind and the line or the driver "
    "dropped them), or the target's frames are not the size the profile says (check the profile's size and "
    "format). A capture refuses such a frame.";
inline constexpr char kCauseBetweenFrames[] =
    "%1 bytes came between the frame's end and the next marker: noise between frames, or frames longer than "
    "the profile says. If the picture looks shifted, check the profile's size and format.";
inline constexpr char kCauseNoNextSync[] =
    "The target sent no next frame within the %1 s silence limit, or not after a marker: check that it "
    "streams on.";
inline constexpr char kCauseTwice[] = "As many as a whole answer: the target answers each request twice.";
// The request is one byte, so an echo shifts everything by one: of an answer of 1,000 bytes, byte
// 1 is the echo, bytes 2 to 1,000 are the first 999 real ones, and the last real byte turns up as
// an extra.
inline constexpr char kCauseEcho[] =
    "The answer began with %1, the request itself: something sends the request back (the target's "
    "receive line looped to its transmit line, or an adapter's echo), and the whole answer is one byte late.";
inline constexpr char kCauseTooLong[] =
    "The target sends more than %1 bytes for this request, or sends something unasked right after it. Check "
    "what ends its answer (a counter, a last address).";

// Line errors.
inline constexpr char kLineErrorsNone[] = "none";
inline constexpr char kLineErrorsCounted[] = "%1 framing, %2 parity, %3 overrun, %4 break";
// Says that an error happened but not which kind, for want of counts. kCauseLineErrorUncounted
// goes with it and therefore names all three kinds.
inline constexpr char kLineErrorsStopped[] = "a line error stopped the capture";
inline constexpr char kLineErrorsUnseen[] =
    "cannot be seen on this port: it keeps no line-error counters (a pseudo-terminal keeps none)";
// %1 the line rate, %2 a common clock (MHz) that divides to it only
// approximately, %3/%4/%5 the divider just above, the rate it gives and how
// far off (%), %6/%7/%8 the same for the divider just below.
inline constexpr char kCauseFraming[] =
    "Framing errors: the bytes are garbled, the target's bit rate is off. Its baud divider must make %1 baud "
    "from its clock; a %2 MHz clock divides to it only approximately (by %3: %4 baud, %5% slow; by %6: %7, "
    "%8% fast). Check the divider, or clock the sender from a frequency that divides evenly.";
// %1 the line format.
inline constexpr char kCauseParity[] = "Parity errors: the line is %1, so the target must send no parity bit.";
// %2 "even" or "odd".
inline constexpr char kCauseParityBit[] =
    "Parity errors: the line is %1, so the target must send an %2 parity bit with every byte. Check its parity "
    "setting, and the cable.";
// Unlike framing and parity errors, an overrun is a loss on the receiving side, so the advice is
// about the adapter and not the target's settings.
inline constexpr char kCauseOverrun[] =
    "Overruns: bytes came faster than the adapter or its driver took them, and some were lost. Try another "
    "adapter or port.";
inline constexpr char kCauseBreak[] =
    "A break: the target's transmit line was held low for a whole byte or more (a reset, or a line not "
    "driven).";
inline constexpr char kCauseLineErrorUncounted[] =
    "Framing, parity or overrun: check that the target sends at %1, and check the cable.";

// The frame.
inline constexpr char kEntriesFinding[] = "%1 of %2 entries in use";
// The count in use is written out as 1, so %1 is the total here, which is %2 in kEntriesFinding.
inline constexpr char kEntriesOne[] = "1 of %1 entries in use: every pixel is index %2";
inline constexpr char kCauseOneEntry[] =
    "The whole screen is one colour index: a blank screen, or the target sends its video memory before "
    "anything is drawn into it.";
inline constexpr char kScreenNotWhole[] = "the screen did not come whole";
inline constexpr char kPaletteNotWhole[] = "the palette did not come whole";
inline constexpr char kFourthZero[] = "zero in every entry";
// The text supplies the 0x, so %4 is bare hex digits. The request in kCauseNothingCame is the
// other way round: its figure brings its own 0x.
inline constexpr char kFourthNonZero[] = "not zero in %1 of %2 entries (the first: entry %3, 0x%4)";
inline constexpr char kCauseFourth[] =
    "Tavrin ignores this byte, so the colours are right if each entry is blue, green, red, unused. If they "
    "look wrong, the target may send red first, or entries of another size.";
inline constexpr char kBlackNone[] = "none of the entries in use is black";
inline constexpr char kBlackSome[] = "%1 of the %2 entries in use black (%3)";
// Speaks of several because a single black entry is ordinary in a palette. When all the entries in
// use are black, kCauseAllBlack fits instead.
inline constexpr char kCauseSomeBlack[] =
    "Several black entries in use usually mean part of the palette was never loaded (palette memory "
    "cleared at reset), or the screen indexes the wrong part of it.";
inline constexpr char kCauseAllBlack[] =
    "Every entry the screen uses is black, so the picture is black: the palette was not loaded, or is read "
    "from the wrong place.";

// The report: its heading, the line for a group skipped alike, the verdict.
// %1 the port, %2 the line ("3,000,000 baud, 8N1"), %3 bytes a second, %4 the profile's name.
inline constexpr char kCheckHeading[] = "Target check on %1 at %2 (%3 bytes a second)";
// The numbers start again at %1 here; they do not carry on from the heading's. In the heading,
// 3,000,000 baud with 8N1 gives 300,000 bytes a second, as each byte costs ten bits with its start
// and stop bits.
inline constexpr char kCheckProfile[] = "Target: %1, %2";
inline constexpr char kCheckAllSkipped[] = "all";
inline constexpr char kCheckVerdict[] = "Verdict: %1 (faults: %2, warnings: %3)";

}  // namespace tavrin::text
