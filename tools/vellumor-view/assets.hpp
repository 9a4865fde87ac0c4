#pragma once
// The page's files, built into the program so that it fetches nothing from
// anywhere and cannot lose them (generated from assets/ by embed_assets.cmake).

#include <span>
#include <string_view>

namespace vellumor {

struct Asset {
  std::string_view name;  // "index.html", "main.mjs", ...
  std::string_view type;  // its Content-Type
  std::string_view content;
  std::string_view etag;  // "\"<digest>\"": the version the browser may keep and ask again about
};

std::span<const Asset> assets();

}  // namespace vellumor
