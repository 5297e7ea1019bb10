// Names given on a command line or by a caller are bytes, and everything
// below the command carries them as UTF-8 text: the reports, the JSON
// documents and the file names all say them in UTF-8. A name that is not
// valid UTF-8 would come out as other bytes in a report, or not at all in
// JSON, so it is refused instead, with a way round it.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Whether `value`, as a program holds it, is exactly the bytes the user
// gave among `argv` ("--output=NAME" as well as "--output NAME"), and valid
// UTF-8. A program that decoded its arguments into another text type
// checks here that the decoding kept every byte.
bool carriedExactly(std::string_view value, int argc, char** argv);

// The usage error a name that is not valid UTF-8 gets (isValidUtf8 of
// base/utf8.h tells), the name shown with U+FFFD for each bad byte.
std::string notUtf8Refusal(std::string_view name);

}  // namespace tavrin
