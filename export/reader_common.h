// What the picture readers share: the clauses they give as reasons, and
// the largest picture they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/frame.h"

namespace tavrin::picture_reading {

// The most pixels a picture read may have: 64 Mi, as much as the readers
// before allowed. A picture file is small; its pixels need not be.
inline constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 26;

// Sets `reason` to "it is not a <FORMAT> picture that can be read (<why>)".
std::nullopt_t unreadable(std::string* reason, std::string_view format, std::string_view why);

// Sets `reason` to "it is cut short (<have> of the <due> bytes its header
// promises)".
std::nullopt_t cutShort(std::string* reason, std::size_t have, std::uint64_t due);

// Checks a size from a header: positive, and not more than kMostPixels.
// The why for unreadable() when it is not; empty when it is.
std::string sizeProblem(std::int64_t width, std::int64_t height);

}  // namespace tavrin::picture_reading
