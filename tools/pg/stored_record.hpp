#pragma once
// A record as the database keeps it, read back: the row's kind, name,
// namespace and properties (JSON text, NULL but for the kinds that add an
// entry), built straight into the record. vellumor-view and vellumor-check
// both read stored records so.

#include <cstddef>
#include <cstdint>
#include <string>

#include "diff/event.hpp"
#include "pg.hpp"

namespace vellumor {

// The record whose kind, name, namespace and properties are the columns
// `first` to `first + 3` of `row`, at moment `ts`; the problem when they are
// no record (an unknown kind, properties that do not read back).
Result<EventRecord, std::string> stored_record(const Row& row, std::size_t first, std::uint64_t ts);

}  // namespace vellumor
