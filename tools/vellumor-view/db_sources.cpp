#include "db_sources.hpp"

#include "json_text.hpp"

namespace vellumor {
namespace {

// Views of sources kept at once: each holds a few graphs, megabytes for a large one.
constexpr std::size_t kKeptViews = 8;

constexpr std::string_view kMs = "(extract(epoch FROM %) * 1000)::bigint";

std::string ms_of(std::string_view column) {
  std::string sql(kMs);
  sql.replace(sql.find('%'), 1, column);
  return sql;
}

void number_or_null(const std::optional<std::string>& value, std::string& out) {
  out += value ? *value : std::string("null");
}

}  // namespace

Status<std::string> DbSources::check() {
  auto rows = pool_.run([](Connection& connection) {
    return connection.query(
        "SELECT to_regclass('vellumor.sources') IS NOT NULL, "
        "to_regprocedure('vellumor.state_ids(integer, bigint)') IS NOT NULL");
  });
  if (!rows) return Unexpected{"cannot read the database: " + rows.error().message};
  properties_by_id_ = !rows->empty() && (*rows)[0][1] == "t";
  if (rows->empty() || (*rows)[0][0] != "t")
    return Unexpected{
        std::string("the database holds no vellumor history (vellumor-store makes it when it first stores)")};
  return {};
}

Answer DbSources::sources_json() {
  auto rows = pool_.run([](Connection& connection) {
    return connection.query("SELECT source, " + ms_of("first_ts") + ", " + ms_of("last_ts") +
                            ", records, streams FROM vellumor.sources ORDER BY source COLLATE \"C\"");
  });
  if (!rows) return Answer{503, error_json("the database: " + rows.error().message)};
  std::string out = "{\"sources\":[";
  for (const Row& row : *rows) {
    if (out.back() != '[') out += ',';
    out += "{\"name\":";
    json_string(row[0].value_or(""), out);
    out += ",\"first_ts\":";
    number_or_null(row[1], out);
    out += ",\"last_ts\":";
    number_or_null(row[2], out);
    out += ",\"records\":";
    number_or_null(row[3], out);
    out += ",\"streams\":";
    number_or_null(row[4], out);
    out += '}';
  }
  out += "]}";
  return Answer{200, out};
}

Result<std::shared_ptr<SourceView>, Answer> DbSources::view_of(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = views_.find(name); found != views_.end()) {
      found->second.used = ++uses_;
      return found->second.view;
    }
  }
  auto rows = pool_.run([&name](Connection& connection) {
    return connection.query("SELECT id FROM vellumor.source WHERE name = $1", {name});
  });
  if (!rows) return Unexpected{Answer{503, error_json("the database: " + rows.error().message)}};
  if (rows->empty()) return Unexpected{Answer{404, error_json("no source named " + name)}};
  auto made = std::make_shared<SourceView>(pool_, properties_by_id_ ? &properties_ : nullptr, name,
                                           (*rows)[0][0].value_or(""));
  {
    // Its index is read before anyone asks for a cycle.
    auto lock = made->view.lock();
    if (auto read = made->history.refresh(); !read) return Unexpected{Answer{503, error_json(read.error())}};
  }
  std::lock_guard lock(mutex_);
  auto [kept, fresh] = views_.try_emplace(name, Kept{made, 0});
  kept->second.used = ++uses_;
  if (views_.size() > kKeptViews) {
    auto oldest = views_.begin();
    for (auto it = views_.begin(); it != views_.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    views_.erase(oldest);  // a request still using it holds it until it ends
  }
  return kept->second.view;
}

}  // namespace vellumor
