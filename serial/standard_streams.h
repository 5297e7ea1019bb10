// Standard input, output and error, made safe to rely on before anything
// else is opened. A program started with one of them closed (`<&- >&-
// 2>&-`) would otherwise get that number for the next file it opens, such
// as its serial port, and its status lines would go down the serial line.
#pragma once

namespace tavrin {

struct StandardStreams {
    // Which of descriptors 0, 1 and 2 were closed at start: they now lead
    // to /dev/null, so nothing written to them is kept.
    bool closed[3] = {false, false, false};
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it
// first thing in main(). When not even /dev/null opens, the descriptor is
// taken by a descriptor that refuses every write, so the number is never
// handed out.
StandardStreams ensureStandardStreams();

}  // namespace tavrin
