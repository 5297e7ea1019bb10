/*
 * Words the reasons for refusing a picture and returns them through an optional `reason` or, from
 * the size check, as a string.
 */
#include "export/reader_common.h"

#include "base/text_format.h"
#include "serial/port_error.h"

namespace tavrin::picture_reading {

std::nullopt_t unreadable(std::string* reason, std::string_view format, std::string_view why)
{
    if (reason)
        *reason = fillText("it is not a %1 picture that can be read (%2)", format, why);
    // A function returning any std::optional can pass this straight on, so refusing takes one
    // return statement.
    return std::nullopt;
}

std::nullopt_t cutShort(std::string* reason, std::size_t have, std::uint64_t due)
{
    if (reason)
        *reason = fillText("it is cut short (%1 of the %2 bytes its header promises)", withThousandsSeparators(have),
                           withThousandsSeparators(due));
    return std::nullopt;
}

std::string sizeProblem(std::int64_t width, std::int64_t height)
{
    // Must come first: the casts below would turn a negative size into a huge unsigned one.
    if (width <= 0 || height <= 0)
        return fillText("its header gives a size of %1 x %2 pixels", width, height);
    // 8192 x 8192 is exactly the limit and passes; 8192 x 8193 is refused.
    if (std::uint64_t(width) * std::uint64_t(height) > kMostPixels)
        return fillText("it is %1 x %2 pixels, more than the %3 pixels a picture may have here", width, height,
                        withThousandsSeparators(kMostPixels));
    return {};
}

}  // namespace tavrin::picture_reading
