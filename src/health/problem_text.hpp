#pragma once
// The words and the JSON of a problem's detail.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// "2026-12-18T10:32:05.120Z"
std::string utc_text(std::uint64_t ms);
// "850 ms", "4.2 s", "12 min 4 s", "3 h 2 min", "2 d 5 h"
std::string span_text(std::uint64_t ms);
// "/a", "/a and /b", "/a, /b and /c", "/a, /b and 3 others"
std::string names_text(const std::vector<std::string>& names);

// A detail object, written member by member: {"message":...,"entities":[...],...}.
class DetailWriter {
 public:
  DetailWriter(std::string_view message, const std::vector<std::string>& entities);
  DetailWriter& string(std::string_view key, std::string_view value);
  DetailWriter& number(std::string_view key, std::uint64_t value);
  DetailWriter& strings(std::string_view key, const std::vector<std::string>& values);
  // A member whose value is JSON text already.
  DetailWriter& json(std::string_view key, std::string_view value);
  std::string finish();

 private:
  void key(std::string_view key);
  std::string out_;
};

void append_json_strings(const std::vector<std::string>& values, std::string& out);

}  // namespace vellumor
