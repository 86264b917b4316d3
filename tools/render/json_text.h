// JSON text for miravo-render's machine-readable output.
#pragma once

#include <string>
#include <string_view>

namespace miravo::render {

// `text` (UTF-8) as a JSON string literal: quotes, backslashes and control
// characters escaped, everything else as it stands.
std::string JsonString(std::string_view text);

}  // namespace miravo::render
