#pragma once
// Small text helpers; ASCII rules only, so results never depend on the locale.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::string Trim(std::string_view text);  // drops ASCII white space at both ends
std::string ToLower(std::string_view text);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool Contains(std::string_view text, std::string_view part);
// Replaces every occurrence, left to right, without rescanning replaced text.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// Keeps empty parts: Split("a,,b", ',') is {"a", "", "b"}; Split("", ',') is {""}.
std::vector<std::string> Split(std::string_view text, char separator);

}  // namespace engine
