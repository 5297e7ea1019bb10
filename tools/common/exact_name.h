// Names given on a command line are bytes. Qt carries them as text, which
// holds any valid UTF-8 exactly; other bytes would come back as different
// bytes: a port that cannot be opened, or a picture saved under another
// name (over whatever file has that name). Such names are refused instead.
#pragma once

#include <QString>

namespace tavrin {

// The argument among `argv` whose text is `value`: true when `value` turns
// back into exactly the bytes the user gave.
bool carriedExactly(const QString& value, int argc, char** argv);

}  // namespace tavrin
