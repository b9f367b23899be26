/*
 * Builds JSON values and joins them into text. A scalar keeps its finished text, while objects and
 * arrays keep the texts of what was added, so changing a value after adding it has no effect on
 * its container. text() lays those out by form and indentation.
 */
#include "segacopier/core/json.h"

#include <cstddef>

#include "segacopier/core/text.h"

namespace segacopier {
namespace {

// `text` with `indent` after each of its line breaks.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '\n') out += indent;
  }
  return out;
}

}  // namespace

Json Json::boolean(bool value) { return {Kind::scalar, value ? "true" : "false"}; }

Json Json::string(const std::string& text) { return {Kind::scalar, json_string(text)}; }

Json Json::string_or_null(const std::string& text) { return text.empty() ? Json() : string(text); }

Json Json::object(Form form) {
  Json j(Kind::object, "");
  j.form_ = form;
  return j;
}

Json Json::array(Form form) {
  Json j(Kind::array, "");
  j.form_ = form;
  return j;
}

Json Json::strings(const std::vector<std::string>& items, Form form) {
  Json j = array(form);
  for (const std::string& item : items) j.push(string(item));
  return j;
}

Json& Json::add(const std::string& key, const Json& value) {
  keys_.push_back(key);
  // keys_, beside_ and values_ must grow together, because text() reads all three by the same
  // index.
  beside_.push_back(false);
  values_.push_back(value.text());
  return *this;
}

Json& Json::add_text(const std::string& key, const std::string& raw) {
  add(key, string(raw));
  if (!is_utf8(raw)) {
    add(key + "_hex", string(hex_bytes(raw)));
    // add() has just appended false for the hex member, so back() is its flag.
    beside_.back() = true;
  }
  return *this;
}

Json& Json::push(const Json& value) {
  values_.push_back(value.text());
  return *this;
}

std::string Json::text(const std::string& indent) const {
  if (kind_ == Kind::scalar) return scalar_;
  const bool is_object = kind_ == Kind::object;
  const std::string open = is_object ? "{" : "[";
  const std::string close = is_object ? "}" : "]";
  // Empty containers return here, so they print as {} or [] in both forms.
  if (values_.empty()) return open + close;
  const std::string inner = indent + "  ";
  std::string out = open;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (form_ == Form::one_line || (is_object && i > 0 && beside_[i])) {
      if (i > 0) out += ", ";
    } else {
      out += (i == 0 ? "\n" : ",\n") + inner;
    }
    if (is_object) out += json_string(keys_[i]) + ": ";
    // The first line follows the key; only later lines need the indent.
    out += indented(values_[i], inner);
  }
  if (form_ == Form::lines) out += "\n" + indent;
  return out + close;
}

}  // namespace segacopier
