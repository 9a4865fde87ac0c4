/*
 * Lists the sources of a database as JSON and hands out a view of each by name. check comes first,
 * since it sets schema_version_ and stored_problems_, which decide how graphs are read and where
 * problem counts come from. Those counts are read from the database where it stores them, and
 * otherwise from a SourceView per source, which problem_counts finds or has view_of make. mutex_
 * guards the maps of views and the use counter, and is let go while the database is asked.
 */
#include "db_sources.hpp"

#include "json_text.hpp"
#include "sql_time.hpp"
#include "stored_kind.hpp"

namespace vellumor {
namespace {

// Views of sources kept at once: each holds a few graphs, megabytes for a large one.
constexpr std::size_t kKeptViews = 8;

// The first schema version that names properties by id (vellumor.state_ids).
constexpr int kPropertiesById = 2;

// The text goes out without quotes, so it must be a number as the database prints it.
void number_or_null(const std::optional<std::string>& value, std::string& out) {
  out += value ? *value : std::string("null");
}

}  // namespace

Status<std::string> DbSources::check() {
  auto rows = pool_.run([](Connection& connection) -> Result<Rows, DbError> {
    // A query that names a missing table fails as a whole. to_regclass gives null for one instead,
    // so a database without history can be told from one that cannot be read.
    auto made = connection.query("SELECT to_regclass('vellumor.schema_version') IS NOT NULL");
    if (!made || made->empty() || (*made)[0][0] != "t") return made;
    // Stored problems go by the function until the schema version that adds them exists.
    return connection.query(
        "SELECT true, max(version), to_regprocedure('vellumor.problems_at(text, timestamptz)') IS NOT NULL "
        "FROM vellumor.schema_version");
  });
  if (!rows) return Unexpected{"cannot read the database: " + rows.error().message};
  // When the first query's answer was passed on, the row has one column only, hence the test on
  // its size.
  stored_problems_ = !rows->empty() && rows->front().size() > 2 && (*rows)[0][2] == "t";
  // max gives null for an empty table, so a schema without a version is refused here too.
  if (rows->empty() || (*rows)[0][0] != "t" || rows->front().size() < 2 || !(*rows)[0][1])
    return Unexpected{
        std::string("the database holds no vellumor history (vellumor-store makes it when it first stores)")};
  auto version = integer_at((*rows)[0], 1);
  if (!version) return Unexpected{"cannot read the database's schema version: " + version.error().message};
  schema_version_ = static_cast<int>(*version);
  return {};
}

// Two queries joined here by name: the totals of each source, then the graph at the end of its
// latest stream. If a query here fails the whole answer is a 503, while a count that
// problem_counts cannot get is only null.
Answer DbSources::sources_json() {
  auto rows = pool_.run([](Connection& connection) {
    return connection.query("SELECT source, " + ms_from_timestamptz("first_ts") + ", " +
                            ms_from_timestamptz("last_ts") +
                            ", records, streams FROM vellumor.sources ORDER BY source COLLATE \"C\"");
  });
  if (!rows) return Answer{503, error_json("the database: " + rows.error().message)};
  // The graph now, as its latest stream left it, and when that stream last changed it.
  const std::string state = schema_version_ >= kPropertiesById ? "vellumor.state_ids" : "vellumor.state_at";
  // The latest stream is the one with the highest id, and its record count serves as the seq to
  // read the state at. A source without a stream gives no row here and gets null for these values
  // below. The left join keeps a source whose latest stream has no record with a kind above 0;
  // only its last change is null.
  auto now = pool_.run([&state](Connection& connection) {
    return connection.query(
        "SELECT so.name, c.nodes, c.topics, " + ms_from_timestamptz("changed.ts") +
        " FROM vellumor.source so"
        " CROSS JOIN LATERAL (SELECT st.id, st.records FROM vellumor.stream st WHERE st.source_id = so.id"
        "                     ORDER BY st.id DESC LIMIT 1) latest"
        " CROSS JOIN LATERAL (SELECT count(*) FILTER (WHERE s.kind = " +
        std::to_string(kStoredNode) +
        ") AS nodes,"
        "                            count(*) FILTER (WHERE s.kind = " +
        std::to_string(kStoredTopic) +
        ") AS topics"
        "                     FROM " +
        state +
        "(latest.id, latest.records) s) c"
        " LEFT JOIN LATERAL (SELECT r.ts FROM vellumor.record r WHERE r.stream_id = latest.id AND r.kind > 0"
        "                    ORDER BY r.seq DESC LIMIT 1) changed ON true");
  });
  if (!now) return Answer{503, error_json("the database: " + now.error().message)};
  // The pointers lead into `now`, which is not touched again before the answer is made.
  std::map<std::string, const Row*> graphs;
  for (const Row& row : *now) graphs.emplace(row[0].value_or(""), &row);
  // Stays without a value when the database keeps no problems; the loop then asks problem_counts.
  std::optional<std::map<std::string, std::array<std::size_t, 3>>> stored;
  if (stored_problems_) {
    auto counts = stored_counts();
    if (!counts) return Answer{503, error_json(counts.error())};
    stored = std::move(*counts);
  }
  std::string out = "{\"sources\":[";
  for (const Row& row : *rows) {
    const std::string name = row[0].value_or("");
    // The text ends in "[" only before the first source, so each later one gets a comma.
    if (out.back() != '[') out += ',';
    out += "{\"name\":";
    json_string(name, out);
    out += ",\"first_ts\":";
    number_or_null(row[1], out);
    out += ",\"last_ts\":";
    number_or_null(row[2], out);
    out += ",\"records\":";
    number_or_null(row[3], out);
    out += ",\"streams\":";
    number_or_null(row[4], out);
    const auto graph = graphs.find(name);
    const Row* counts = graph != graphs.end() ? graph->second : nullptr;
    out += ",\"nodes\":";
    number_or_null(counts ? (*counts)[1] : std::nullopt, out);
    out += ",\"topics\":";
    number_or_null(counts ? (*counts)[2] : std::nullopt, out);
    out += ",\"last_change\":";
    number_or_null(counts ? (*counts)[3] : std::nullopt, out);
    out += ",\"problems\":";
    if (stored) {
      const auto kept = stored->find(name);
      // A source missing from the stored counts has no open problem: it shows zeros, not null.
      const std::array<std::size_t, 3> none{};
      const auto& c = kept != stored->end() ? kept->second : none;
      out += "{\"error\":" + std::to_string(c[2]) + ",\"warning\":" + std::to_string(c[1]) +
             ",\"info\":" + std::to_string(c[0]) + '}';
    } else {
      problem_counts(name, out);
    }
    out += '}';
  }
  out += "]}";
  return Answer{200, out};
}

Result<std::map<std::string, std::array<std::size_t, 3>>, std::string> DbSources::stored_counts() {
  auto rows = pool_.run([](Connection& connection) {
    return connection.query(
        "SELECT source, severity, count(*) FROM vellumor.problems WHERE ended IS NULL GROUP BY source, "
        "severity");
  });
  if (!rows) return Unexpected{"the database: " + rows.error().message};
  std::map<std::string, std::array<std::size_t, 3>> counts;
  for (const Row& row : *rows) {
    const auto severity = parse_severity(row[1].value_or(""));
    // A severity this program does not know is left out of the counts rather than failing the
    // list.
    if (!severity) continue;
    // A new entry starts with three zeros, so severities without a row stay 0. The place is the
    // severity's own value: one row of 3 warnings gives 0, 3, 0.
    counts[row[0].value_or("")][static_cast<std::size_t>(*severity)] =
        static_cast<std::size_t>(std::stoull(row[2].value_or("0")));
  }
  return counts;
}

// watched_ holds its views apart from views_, which drops the least used. Without it, a list of
// more than eight sources would make views and read their indexes again on each call.
void DbSources::problem_counts(const std::string& name, std::string& out) {
  std::shared_ptr<SourceView> view;
  {
    std::lock_guard lock(mutex_);
    if (auto found = watched_.find(name); found != watched_.end()) view = found->second;
  }
  if (!view) {
    auto made = view_of(name);
    if (!made) {
      out += "null";
      return;
    }
    view = *made;
    std::lock_guard lock(mutex_);
    // If another thread put one in meanwhile, that one stays, and this call counts with its own.
    watched_.emplace(name, view);
  }
  auto counts = view->problems.counts_now();
  if (!counts) {
    out += "null";
    return;
  }
  out += "{\"error\":" + std::to_string((*counts)[2]) + ",\"warning\":" + std::to_string((*counts)[1]) +
         ",\"info\":" + std::to_string((*counts)[0]) + '}';
}

// The lock is held for the lookup and again for the insertion, not for the queries between, so a
// slow new source does not hold up requests for known ones.
Result<std::shared_ptr<SourceView>, Answer> DbSources::view_of(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = views_.find(name); found != views_.end()) {
      // uses_ only grows and so serves as a clock: the smallest number marks the view unused for
      // longest.
      found->second.used = ++uses_;
      return found->second.view;
    }
  }
  auto rows = pool_.run([&name](Connection& connection) {
    return connection.query("SELECT id FROM vellumor.source WHERE name = $1", {name});
  });
  if (!rows) return Unexpected{Answer{503, error_json("the database: " + rows.error().message)}};
  if (rows->empty()) return Unexpected{Answer{404, error_json("no source named " + name)}};
  auto made = std::make_shared<SourceView>(pool_, schema_version_ >= kPropertiesById, name,
                                           (*rows)[0][0].value_or(""), health_, stored_problems_);
  // Its index is read before anyone asks for a cycle.
  if (auto read = made->history.refresh([&made] { return made->view.lock(); }); !read)
    return Unexpected{Answer{503, error_json(read.error())}};
  std::lock_guard lock(mutex_);
  // Two threads may have made the same view; the first one in is kept, and both return it.
  auto [kept, fresh] = views_.try_emplace(name, Kept{made, 0});
  kept->second.used = ++uses_;
  // A call adds at most one view, so dropping one is enough. With uses 5, 9 and 7 the first goes.
  // The view just asked for has the highest number and cannot be the one dropped, so `kept` stays
  // valid.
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
