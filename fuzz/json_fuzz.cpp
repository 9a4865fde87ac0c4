// encode_json on records of every kind and content. Whatever the bytes of its
// strings, a record is one line: no byte below 0x20 appears raw. With valid
// UTF-8 strings (as the agent always hands over) the line is JSON that a real
// parser reads back to exactly the record, and it is byte for byte the compact
// text that parser writes for that record.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "encode/json.hpp"
#include "fuzz_check.hpp"
#include "record_builder.hpp"
#include "support/json_reference.hpp"

namespace {

using nlohmann::ordered_json;
using namespace vellumor;

void check_one_line(const std::string& text) {
  FUZZ_CHECK(!text.empty() && text.front() == '{' && text.back() == '}');
  FUZZ_CHECK(
      std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    FuzzedDataProvider in(data, size);
    const EventRecord raw = fuzz::RecordBuilder(in, false).record();
    std::string text;
    encode_json(raw, text);
    check_one_line(text);
  }
  FuzzedDataProvider in(data, size);
  const EventRecord record = fuzz::RecordBuilder(in, true).record();
  std::string text = "prefix kept";
  encode_json(record, text);
  FUZZ_CHECK(text.starts_with("prefix kept"));
  text.erase(0, std::string_view("prefix kept").size());
  check_one_line(text);

  const ordered_json parsed = ordered_json::parse(text, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  const ordered_json expected = testing_support::reference_json(record);
  FUZZ_CHECK(parsed == expected);
  FUZZ_CHECK(text == expected.dump());
  return 0;
}
