// PPM and PGM files read here: a text header, then the samples, as bytes
// (P6, P5) or as decimal text (P3, P2).
#include <cctype>

#include "base/text_format.h"
#include "export/picture_readers.h"
#include "export/reader_common.h"

namespace tavrin {
namespace {

using picture_reading::unreadable;

// Reads the header's and the plain formats' numbers: white space and
// comments (from # to the end of the line) between them.
class Tokens {
public:
    // `at` is the offset of the first byte to read; readNetpbm passes 2 to skip the P and the
    // digit.
    explicit Tokens(std::span<const std::uint8_t> b, std::size_t at) : b_(b), at_(at) {}

    // Gives nullopt when no digit follows or the value passes 0xFFFFFFFF. Testing after every
    // digit keeps v far below the 64-bit limit however long the run of digits is. On success at_
    // rests on the byte just after the last digit, which is where readNetpbm starts looking for
    // raw samples.
    std::optional<std::uint64_t> number()
    {
        skipSpace();
        if (at_ >= b_.size() || !std::isdigit(b_[at_]))
            return std::nullopt;
        std::uint64_t v = 0;
        while (at_ < b_.size() && std::isdigit(b_[at_])) {
            v = v * 10 + std::uint64_t(b_[at_++] - '0');
            if (v > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return v;
    }
    bool atEnd()
    {
        skipSpace();
        return at_ >= b_.size();
    }
    std::size_t at() const { return at_; }

private:
    void skipSpace()
    {
        while (at_ < b_.size()) {
            if (b_[at_] == '#') {
                // Stops on the line end itself, which the next turn of the outer loop skips as
                // white space.
                while (at_ < b_.size() && b_[at_] != '\n' && b_[at_] != '\r')
                    ++at_;
            } else if (std::isspace(b_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
    }

    std::span<const std::uint8_t> b_;
    std::size_t at_;
};

}  // namespace

std::optional<Frame> readNetpbm(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    // Input under two bytes gives a zero kind, which the test below refuses.
    const char kind = bytes.size() >= 2 ? char(bytes[1]) : '\0';
    const bool colour = kind == '3' || kind == '6';
    const bool plain = kind == '2' || kind == '3';
    const std::string_view format = colour ? "PPM" : "PGM";
    if (bytes.size() < 2 || bytes[0] != 'P' || !(colour || kind == '2' || kind == '5'))
        return unreadable(reason, format, "it does not begin with P2, P3, P5 or P6");
    Tokens tokens(bytes, 2);
    // Declarators are initialised from left to right, so the three calls read the numbers in the
    // header's order.
    const std::optional<std::uint64_t> width = tokens.number(), height = tokens.number(), most = tokens.number();
    if (!width || !height || !most)
        return unreadable(reason, format, "its header does not give a width, a height and a largest value");
    // Comes before the frame is allocated and before the numbers are narrowed to int.
    if (const std::string problem = picture_reading::sizeProblem(std::int64_t(*width), std::int64_t(*height));
        !problem.empty())
        return unreadable(reason, format, problem);
    // A largest value of 0 would make scaled divide by zero, and one above 65535 would not fit the
    // two bytes of a raw sample.
    if (*most < 1 || *most > 65535)
        return unreadable(reason, format, fillText("its largest value, %1, is not 1 to 65535", *most));
    Frame frame;
    if (headerOnly) {
        frame.width = int(*width);
        frame.height = int(*height);
        return frame;
    }
    frame = Frame(int(*width), int(*height));
    const std::size_t channels = colour ? 3 : 1;
    const std::size_t samples = frame.pixelCount() * channels;
    // Rounds to the nearest: with a largest value of 31, 12 gives (3060 + 15) / 31 = 99, where
    // plain division gives 98. v must not exceed *most, or the result may not fit a byte.
    const auto scaled = [&](std::uint64_t v) { return std::uint8_t((v * 255 + *most / 2) / *most); };
    // `i` counts samples, not bytes of rgb: a grey sample 4 fills bytes 12, 13 and 14.
    auto store = [&](std::size_t i, std::uint64_t v) {
        if (colour) {
            frame.rgb[i] = scaled(v);
        } else {
            const std::uint8_t grey = scaled(v);
            frame.rgb[3 * i] = frame.rgb[3 * i + 1] = frame.rgb[3 * i + 2] = grey;
        }
    };
    if (plain) {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::optional<std::uint64_t> v = tokens.number();
            if (!v) {
                // A failed number() with nothing but space or comments left means the file ended
                // early; otherwise something unreadable stands in the way.
                if (tokens.atEnd())
                    return unreadable(reason, format,
                                      fillText("it ends after %1 of the %2 values its header promises", i, samples));
                return unreadable(reason, format, "a value is not a number");
            }
            if (*v > *most)
                return unreadable(reason, format, fillText("a value, %1, is above the largest, %2", *v, *most));
            store(i, *v);
        }
        return frame;
    }
    // One white space character ends the header; the samples follow, one
    // byte each, or two (high byte first) above 255.
    const std::size_t start = tokens.at() + 1;
    const std::size_t sampleBytes = *most > 255 ? 2 : 1;
    // For a P6 file with the header "P6 2 2 255" and one white space character, start is 11 and
    // the 12 samples bring due to 23 bytes.
    const std::uint64_t due = std::uint64_t(start) + std::uint64_t(samples) * sampleBytes;
    if (start > bytes.size() || due > bytes.size())
        return picture_reading::cutShort(reason, bytes.size(), due);
    const std::uint8_t* in = bytes.data() + start;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint64_t v = sampleBytes == 2 ? std::uint64_t(in[2 * i] << 8 | in[2 * i + 1]) : in[i];
        // Raw samples above the largest value are lowered to it, while the plain formats refuse
        // them. Unlowered, 200 with a largest of 100 would scale to 510 and wrap to 254.
        store(i, v > *most ? *most : v);
    }
    return frame;
}

}  // namespace tavrin
