// The command line as UTF-8, the one form every layer takes names in. On
// Linux the arguments are the bytes the program was given, as they are. On
// Windows they are taken from the wide command line (the char one is in
// the ANSI code page, which cannot hold every name) and turned into UTF-8;
// an argument that is no well-formed UTF-16 (a lone surrogate, which NTFS
// names may hold) comes out as bytes that are no valid UTF-8 either, so a
// name in it is refused as such rather than replaced by another name.
//
//   int main(int argc, char** argv)
//   {
//       Utf8Arguments args(argc, argv);
//       parse(args.count(), args.values());
#pragma once

#include <string>
#include <vector>

namespace tavrin {

class Utf8Arguments {
public:
    // `argc` and `argv` as main() has them: used as they are on Linux, and
    // on Windows when the wide command line cannot be read.
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int count() const { return int(texts_.size()); }
    // argv-style: count() pointers, then a null pointer. Valid while this
    // object lives.
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// One argument from the wide command line, as UTF-8 (lone surrogates as the
// three bytes a code point in their range would take). Exposed for tests.
std::string utf8FromWideArgument(const wchar_t* text);

}  // namespace tavrin
