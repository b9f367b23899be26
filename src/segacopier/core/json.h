// JSON as segacopier prints it (info --json): a value built up, then
// written out. Objects and arrays are written either one member a line,
// each level indented by two more blanks, or on one line ({"a": 1, "b": 2});
// strings are made valid UTF-8, and a text that is not UTF-8 is given
// beside it, on the same line, as its exact bytes in hexadecimal.
//
// A value added to an object or an array is written out there and then,
// from the margin; the lines after its first are moved in to where it
// stands when the whole is written. No string holds a line break (they
// are escaped), so every one in the text is a line of the layout. Nothing
// calls itself, however deep the values nest.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace segacopier {

class Json {
 public:
  /// How an object or array is written: a member a line, or all on one.
  enum class Form { lines, one_line };

  /// null.
  Json() = default;

  static Json boolean(bool value);
  template <typename T>
  static Json number(T value) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "a whole number");
    return Json(Kind::scalar, std::to_string(value));
  }
  /// A number written as `figure`, a decimal such as 1.5 (as mbit_text
  /// gives it).
  static Json decimal(const std::string& figure) { return {Kind::scalar, figure}; }
  /// A string of `text`, made valid UTF-8 first.
  static Json string(const std::string& text);
  /// A string of `text`, or null when it is empty.
  static Json string_or_null(const std::string& text);
  static Json object(Form form = Form::lines);
  static Json array(Form form = Form::lines);
  /// An array of strings.
  static Json strings(const std::vector<std::string>& items, Form form = Form::lines);

  /// Adds a member to an object.
  Json& add(const std::string& key, const Json& value);
  /// Adds the member `key`, the string of `raw`; and, when `raw` is not
  /// UTF-8, `key`_hex beside it, on the same line: the exact bytes.
  Json& add_text(const std::string& key, const std::string& raw);
  /// Adds an element to an array.
  Json& push(const Json& value);

  /// The value as JSON text. The lines after the first of a value written
  /// over several lines start with `indent`; its members with two blanks
  /// more.
  [[nodiscard]] std::string text(const std::string& indent = "") const;

 private:
  enum class Kind { scalar, object, array };
  Json(Kind kind, std::string scalar) : kind_(kind), scalar_(std::move(scalar)) {}

  Kind kind_ = Kind::scalar;
  Form form_ = Form::lines;
  std::string scalar_ = "null";    ///< the text of a scalar
  std::vector<std::string> keys_;  ///< of an object's members
  std::vector<bool> beside_;       ///< a member written on the line of the one before it
  /// The text of an object's members or an array's elements, from the
  /// margin.
  std::vector<std::string> values_;
};

}  // namespace segacopier
