// The one error style of the core: a value, or the text of what went wrong.
#pragma once

#include <string>
#include <utility>

template <typename T>
struct Result {
  T value{};
  std::string error;  // empty on success

  bool ok() const { return error.empty(); }
  static Result failure(std::string text) { return {T{}, std::move(text)}; }
};
