// Reads back the JSON the renderer prints, strictly (RFC 8259: no trailing
// commas, no control characters or bad escapes in strings, valid UTF-8, one
// value and nothing after it but white space), independently of the writer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace miravo::test {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// Keys in the order written, so a test can check it; a repeated key is refused.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
  // null, true/false, a number, a string (UTF-8, escapes decoded), an array,
  // an object.
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>>
      value;

  const JsonArray* Array() const;
  const JsonObject* Object() const;
  const std::string* String() const;
  const double* Number() const;
  const bool* Bool() const;
  // The member `key` of an object; nullptr when absent or no object.
  const JsonValue* Member(const std::string& key) const;
};

// The value of `text`, or nullopt with `error` set when it is no valid JSON.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error = nullptr);

}  // namespace miravo::test
