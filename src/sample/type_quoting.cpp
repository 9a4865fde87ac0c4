#include "sample/type_quoting.hpp"

#include <utf8proc.h>

#include <cstdio>

namespace vellumor {

namespace {

// The grapheme break class Extend is Grapheme_Extend plus the emoji
// modifiers, which are the only modifier symbols (Sk) in it; a modifier
// belongs to its emoji and is shown as it is.
bool is_grapheme_extend(utf8proc_int32_t code_point) {
  return utf8proc_get_property(code_point)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND &&
         utf8proc_category(code_point) != UTF8PROC_CATEGORY_SK;
}

bool is_invisible_category(utf8proc_int32_t code_point) {
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    case UTF8PROC_CATEGORY_ZS: return code_point != ' ';
    default: return false;
  }
}

bool needs_code_point_escape(utf8proc_int32_t code_point) {
  return is_invisible_category(code_point) || is_grapheme_extend(code_point);
}

void append_code_point_escape(std::string& out, utf8proc_int32_t code_point) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "\\u{%x}", static_cast<unsigned>(code_point));
  out.append(digits, static_cast<std::size_t>(length));
}

// Appends the escape for an ASCII character that has a short one; false if none.
bool append_short_escape(std::string& out, utf8proc_int32_t code_point) {
  switch (code_point) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case '\0': out += "\\0"; return true;
    default: return false;
  }
}

// One character of a type: its escape, or its own UTF-8 bytes.
void append_character(std::string& out, utf8proc_int32_t code_point, std::string_view encoded) {
  if (append_short_escape(out, code_point)) return;
  if (needs_code_point_escape(code_point)) {
    append_code_point_escape(out, code_point);
    return;
  }
  out.append(encoded);
}

}  // namespace

void append_quoted_type(std::string& out, std::string_view type) {
  out += '"';
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(type.data());
  auto left = static_cast<utf8proc_ssize_t>(type.size());
  while (left > 0) {
    utf8proc_int32_t code_point = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &code_point);
    if (length <= 0) {
      // Types arrive repaired; a stray bad byte still shows as U+FFFD.
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      append_character(
          out, code_point,
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    bytes += length;
    left -= length;
  }
  out += '"';
}

void append_type_list(std::string& out, const std::vector<std::string>& types) {
  out += '[';
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted_type(out, types[i]);
  }
  out += ']';
}

}  // namespace vellumor
