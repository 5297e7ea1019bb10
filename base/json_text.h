// A JSON document as the command and the Python module print it: indented
// by four spaces a level, `"name": value`, each member and element on a
// line of its own, an empty array or object still opened and closed on two
// lines ("[\n]"), numbers in their shortest form that reads back the same
// ("0.5", "3", "1e+21"; integers as integers), text in UTF-8 with only
// quotes, backslashes and control characters escaped, and a newline after
// the closing brace. An object's members come in the order the value holds
// them: in name order for nlohmann::json, as inserted for ordered_json.
//
//   std::string text = jsonText(nlohmann::json{{"verdict", "ok"}, {"faults", 0}});
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tavrin {

std::string jsonText(const nlohmann::json& document);
std::string jsonText(const nlohmann::ordered_json& document);

}  // namespace tavrin
