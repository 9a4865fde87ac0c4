/*
 * Moves a stream of records from a file or standard input into the database. ship reads chunks
 * into buffer_, consume cuts records from it, take gives each to the batch and a copy to the
 * checker, and flush commits both in one transaction. The first record of a file opens its stream,
 * so batch_ is empty until then. The stream's record count is committed with the rows, which lets
 * flush tell after a broken connection whether a batch landed. Outcome::Stop passes up through the
 * callers and ends as exit status 1.
 */
#include "shipper.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "encode/json.hpp"
#include "sql_time.hpp"
#include "util/utf8.hpp"

namespace vellumor {
namespace {

constexpr std::chrono::hours kRetainEvery{1};

void say(const std::string& text) { std::fprintf(stderr, "vellumor-store: %s\n", text.c_str()); }

std::string ms_param(std::uint64_t ms) { return std::to_string(ms); }

std::string ms_sql(int param) { return timestamptz_from_ms("$" + std::to_string(param)); }

// With lock, the row stays locked until the transaction ends, so the count cannot change between
// write_batch's comparison and its update. flush asks without lock, outside a transaction.
Result<std::uint64_t, DbError> stored_records(Connection& c, std::int32_t stream, bool lock) {
  auto rows =
      c.query(std::string("SELECT records FROM vellumor.stream WHERE id = $1") + (lock ? " FOR UPDATE" : ""),
              {std::to_string(stream)});
  if (!rows) return Unexpected{rows.error()};
  if (rows->empty() || !(*rows)[0][0])
    return Unexpected{DbError{"the stream's row is gone from vellumor.stream", "", false}};
  auto records = integer_at((*rows)[0], 0);
  if (!records) return Unexpected{records.error()};
  return static_cast<std::uint64_t>(*records);
}

// The batch's new properties, those another store sent meanwhile left as they are.
Status<DbError> add_properties(Connection& c, const std::vector<NewProperties>& added) {
  // Each row takes two parameters, so a statement carries at most 2,000, well under the 65,535
  // PostgreSQL's protocol allows. 2,500 values go out as 1,000, 1,000 and 500.
  constexpr std::size_t kRowsAStatement = 1000;
  std::vector<std::string> params;
  for (std::size_t first = 0; first < added.size(); first += kRowsAStatement) {
    const std::size_t end = std::min(added.size(), first + kRowsAStatement);
    std::string sql = "INSERT INTO vellumor.properties (id, value) VALUES ";
    params.clear();
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) sql += ',';
      // Numbers follow from the parameters gathered so far: the first row uses $1 and $2, the
      // second $3 and $4. Clearing params for each statement starts them at $1 again.
      sql += "($" + std::to_string(params.size() + 1) + "::uuid,$" + std::to_string(params.size() + 2) +
             "::jsonb)";
      params.push_back(to_hex(added[i].id));
      params.push_back(added[i].json);
    }
    sql += " ON CONFLICT DO NOTHING";
    if (auto inserted = c.query_all(sql, params); !inserted) return Unexpected{inserted.error()};
  }
  return {};
}

// Writes the batch and the checker's rows. An error may return with the transaction still open:
// flush, the caller, rolls it back or recovers the connection.
Status<DbError> write_batch(Connection& c, StreamBatch& batch, const StreamChecker& checker) {
  // Comes before BEGIN, so each call commits by itself, and it runs again whenever flush retries
  // the batch.
  for (std::uint64_t month : batch.months()) {
    auto made = c.query("SELECT vellumor.ensure_partition(" + ms_sql(1) + ")", {ms_param(month)});
    if (!made) return Unexpected{made.error()};
  }
  if (auto begun = c.exec("BEGIN"); !begun) return begun;
  auto stored = stored_records(c, batch.stream_id(), true);
  if (!stored) return Unexpected{stored.error()};
  // The batch numbers its rows on from batch.stored(). Any other count means those numbers no
  // longer continue the stream, so nothing is written. The error is not transient, which makes
  // flush stop instead of retrying.
  if (*stored != batch.stored()) {
    return Unexpected{DbError{"another vellumor-store is storing this stream (the database holds " +
                                  std::to_string(*stored) + " of its records where this one expected " +
                                  std::to_string(batch.stored()) + ")",
                              "", false}};
  }
  if (checker.has_rows()) {
    auto written = c.query(upsert_problems_sql(), {std::to_string(checker.source_id()), checker.rows_json()});
    if (!written) return Unexpected{written.error()};
  }
  std::optional<std::string> checked_to;
  if (checker.checked_to()) checked_to = ms_param(*checker.checked_to());
  // Only a view into checked_to, which therefore has to live until the last query below.
  const auto checked_param =
      checked_to ? std::optional<std::string_view>(*checked_to) : std::optional<std::string_view>();
  if (batch.empty()) {
    // Problems alone: time went on while the stream was quiet.
    auto updated = c.query("UPDATE vellumor.stream SET checked_to = " + ms_sql(2) + " WHERE id = $1",
                           {std::to_string(batch.stream_id()), checked_param});
    if (!updated) return Unexpected{updated.error()};
    return c.exec("COMMIT");
  }
  // Values go in before the rows that name them by id; other sessions see both together at COMMIT.
  if (auto added = add_properties(c, batch.new_properties()); !added) return added;
  if (auto copied =
          c.copy("COPY vellumor.record_row (stream_id, seq, ts, kind, name, namespace, properties_id) "
                 "FROM STDIN (FORMAT binary)",
                 batch.record_rows());
      !copied) {
    return copied;
  }
  if (batch.has_keyframes()) {
    if (auto copied = c.copy("COPY vellumor.keyframe (stream_id, seq, ts) FROM STDIN (FORMAT binary)",
                             batch.keyframe_rows());
        !copied) {
      return copied;
    }
    if (auto copied =
            c.copy("COPY vellumor.keyframe_entry (stream_id, seq, kind, name, namespace, properties_id) "
                   "FROM STDIN (FORMAT binary)",
                   batch.keyframe_entry_rows());
        !copied) {
      return copied;
    }
  }
  // PostgreSQL's least and greatest pass over NULL, so a stream without times yet takes those of
  // this batch. ts_ordered can only go from true to false: one batch out of order settles it for
  // the whole stream.
  auto updated =
      c.query("UPDATE vellumor.stream SET records = $2, first_ts = least(first_ts, " + ms_sql(3) +
                  "), last_ts = greatest(last_ts, " + ms_sql(4) +
                  "), ts_ordered = ts_ordered AND $5, checked_to = " + ms_sql(6) + " WHERE id = $1",
              {std::to_string(batch.stream_id()), std::to_string(batch.last_seq()), ms_param(batch.min_ts()),
               ms_param(batch.max_ts()), batch.ordered() ? "true" : "false", checked_param});
  if (!updated) return Unexpected{updated.error()};
  return c.exec("COMMIT");
}

}  // namespace

Shipper::Shipper(Database& db, const StoreArguments& args, ShipperTuning tuning)
    : db_(db), args_(args), tuning_(tuning), checker_(args.health) {}

// Deals with pending problems and retention before any input is opened. A file that cannot be
// opened ends the run, unless it is followed: then it is tried again every tuning_.poll, with one
// message for the whole wait.
int Shipper::run() {
  if (fill_pending_problems() == Outcome::Stop) return 1;
  retain_if_due();
  if (args_.file == "-") {
    InputFile input = InputFile::standard_input();
    return ship(input);
  }
  for (bool waiting = false;;) {
    auto input = InputFile::open(args_.file);
    if (input) return ship(*input);
    if (!args_.follow) {
      say(input.error());
      return 1;
    }
    if (!waiting) say(input.error() + ": waiting for it to appear");
    waiting = true;
    std::this_thread::sleep_for(tuning_.poll);
  }
}

// Returns 0 only at the end of an input that is not followed; a followed one leaves this loop only
// on a failure.
int Shipper::ship(InputFile& input) {
  std::vector<char> chunk(1 << 20);
  start_file();
  for (;;) {
    retain_if_due();
    auto got = input.read(chunk);
    if (!got) {
      (void)flush();
      // The flush before this saved the records already taken; its result does not matter, as the
      // status is 1 either way.
      say(got.error());
      return 1;
    }
    if (*got > 0) {
      grew_ = std::chrono::steady_clock::now();
      buffer_.append(chunk.data(), *got);
      // With false, a record whose end has not arrived stays in buffer_ for the next chunk to
      // complete.
      if (consume(false) == Outcome::Stop) return 1;
      continue;
    }
    if (!args_.follow) {
      if (consume(true) == Outcome::Stop) return 1;
      // After the last record and before the last flush, so that any rows the checker still
      // produces are written too.
      checker_.finish();
      return flush() == Outcome::Stop ? 1 : 0;
    }
    // Without a batch no stream is open to check. Once there is one, bytes have been read, so
    // grew_ holds a real time.
    if (batch_) {
      checker_.quiet_for(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - grew_));
    }
    // A batch need not be full here: whenever a followed file stops growing, what was gathered is
    // committed.
    if (flush() == Outcome::Stop) return 1;
    if (!input.replaced()) {
      std::this_thread::sleep_for(tuning_.poll);
      continue;
    }
    // Rotated: what the old file still holds, then its end, then the new file from its start.
    while ((got = input.read(chunk)) && *got > 0) {
      buffer_.append(chunk.data(), *got);
      if (consume(false) == Outcome::Stop) return 1;
    }
    if (consume(true) == Outcome::Stop) return 1;
    checker_.finish();
    if (flush() == Outcome::Stop) return 1;
    say(input.name() + " was rotated: storing its new file");
    // The old file may be moved away before the new one exists, so a failed open is tried again.
    for (;;) {
      auto next = InputFile::open(args_.file);
      if (next) {
        input = std::move(*next);
        break;
      }
      std::this_thread::sleep_for(tuning_.poll);
    }
    start_file();
  }
}

// Forgets all that belongs to one file; without a batch, the next record opens a stream anew.
// Records not yet committed would be lost with batch_, so ship flushes before it comes here for a
// rotated file. known_properties_ stays, as its ids belong to the database and not to a file.
void Shipper::start_file() {
  buffer_.clear();
  consumed_ = 0;
  buffer_offset_ = 0;
  format_ = StreamFormat::Undecided;
  records_read_ = 0;
  batch_.reset();
}

Shipper::Outcome Shipper::consume(bool at_end) {
  if (format_ == StreamFormat::Undecided) format_ = detect_format(buffer_, at_end);
  // Too few bytes to tell the format: they stay in buffer_ and are looked at again with the next
  // chunk.
  if (format_ == StreamFormat::Undecided) return Outcome::Going;
  while (consumed_ < buffer_.size()) {
    RecordStep step = reader_.read(std::string_view(buffer_).substr(consumed_), format_, at_end);
    // The position in the whole file, for messages: with 1,000,000 bytes already erased and 250
    // consumed in the buffer, the record starts at 1,000,250.
    const std::uint64_t offset = buffer_offset_ + consumed_;
    if (step.kind == RecordStep::NeedMore) break;
    if (step.kind == RecordStep::Blank) {
      consumed_ += step.next;
      continue;
    }
    // A cut stream is no failure: the rest is thrown away and Going returned, so the records
    // before it are still flushed by ship.
    if (step.kind == RecordStep::Torn) {
      say(args_.file + ": record " + std::to_string(records_read_ + 1) + " at byte offset " +
          std::to_string(offset + step.fault_offset) + ": " + escape_for_display(step.message) +
          " (the stream was cut: stored up to the record before it)");
      consumed_ = buffer_.size();
      break;
    }
    if (step.kind == RecordStep::Bad) return stop(offset + step.fault_offset, step.message);
    if (take(std::move(*step.record), offset) == Outcome::Stop) return Outcome::Stop;
    consumed_ += step.next;
    // take has succeeded, so batch_ is set, even if this was the file's first record.
    if (batch_->full() && flush() == Outcome::Stop) return Outcome::Stop;
  }
  // Erased once a call and not once a record, since each erase moves the remaining bytes to the
  // front. buffer_offset_ grows by the same amount, which keeps it the file position of
  // buffer_[0].
  buffer_.erase(0, consumed_);
  buffer_offset_ += consumed_;
  consumed_ = 0;
  return Outcome::Going;
}

Shipper::Outcome Shipper::take(EventRecord&& record, std::uint64_t offset) {
  if (!batch_ && open_stream(record) == Outcome::Stop) return Outcome::Stop;
  ++records_read_;
  EventRecord checked = record;  // the checks keep a graph of their own
  if (auto problem = batch_->take(std::move(record))) {
    // Taken back because stop adds one to name the refused record. If the third record is refused,
    // the count returns to 2 and the message says 3.
    --records_read_;
    return stop(offset, *problem);
  }
  // Reached only by records the batch accepted, among them those it skipped as already stored.
  checker_.apply(std::move(checked));
  return Outcome::Going;
}

Shipper::Outcome Shipper::stop(std::uint64_t offset, const std::string& message) {
  // What came before the bad record is stored; the decoder's rule: nothing after it is read.
  const Outcome flushed = flush();
  // The flush may have failed and said so itself; only when it went well does the message claim
  // that the earlier records are stored.
  say(args_.file + ": record " + std::to_string(records_read_ + 1) + " at byte offset " +
      std::to_string(offset) + ": " + escape_for_display(message) +
      (flushed == Outcome::Going ? " (stored up to the record before it)" : ""));
  return Outcome::Stop;
}

// Gives the database the source and the first record as JSON, and gets back the stream's id and
// how many of its records are stored. With 5,000 stored, the batch counts the first 5,000 records
// without writing them and stores from the 5,001st on.
Shipper::Outcome Shipper::open_stream(const EventRecord& first) {
  std::string line;
  encode_json(first, line);
  using Opened = Result<std::pair<std::int32_t, std::uint64_t>, DbError>;
  auto opened = db_.run<std::pair<std::int32_t, std::uint64_t>>([&](Connection& c) {
    auto rows = c.query("SELECT stream_id, records FROM vellumor.open_stream($1, $2)", {args_.source, line});
    if (!rows) return Opened(Unexpected{rows.error()});
    if (rows->empty()) return Opened(Unexpected{DbError{"vellumor.open_stream gave no stream", "", false}});
    auto id = integer_at((*rows)[0], 0);
    if (!id) return Opened(Unexpected{id.error()});
    auto records = integer_at((*rows)[0], 1);
    if (!records) return Opened(Unexpected{records.error()});
    const auto stream_id = static_cast<std::int32_t>(*id);
    const auto stored = static_cast<std::uint64_t>(*records);
    // Inside the same db_.run call, so an error from the checker counts as a failure to open the
    // stream and no batch is made.
    if (auto checking = checker_.open(c, stream_id, stored); !checking)
      return Opened(Unexpected{checking.error()});
    return Opened(std::pair{stream_id, stored});
  });
  if (!opened) {
    say("the database refused the stream: " + opened.error().message);
    return Outcome::Stop;
  }
  // The batch refers to known_properties_ itself, so values committed from an earlier file of this
  // run are not sent again.
  batch_.emplace(opened->first, opened->second, tuning_.spacing, known_properties_, tuning_.limits);
  return Outcome::Going;
}

// Tries until the batch is committed or an error is not transient. batch_ and checker_ keep their
// rows until committed() is called on them, so a retry writes the same ones.
Shipper::Outcome Shipper::flush() {
  if (!batch_ || (batch_->empty() && !checker_.has_rows())) return Outcome::Going;
  for (;;) {
    auto written = write_batch(db_.connection(), *batch_, checker_);
    if (written) {
      db_.settled();
      batch_->committed();
      checker_.committed();
      return Outcome::Going;
    }
    if (!written.error().transient) {
      // A refused statement leaves the transaction open; on a broken connection there is nothing
      // to send a ROLLBACK to.
      if (db_.connection().ok()) (void)db_.connection().exec("ROLLBACK");
      say("the database refused the records: " + escape_for_display(written.error().message));
      return Outcome::Stop;
    }
    db_.recover(written.error());
    // Problems alone are written again: their rows are upserts.
    if (batch_->empty()) continue;
    // The commit may have landed before the connection broke: the stream's count says.
    // Not through db_.run, whose success would make the next wait short again: the pause grows
    // until a batch is committed.
    auto stored = stored_records(db_.connection(), batch_->stream_id(), false);
    while (!stored && stored.error().transient) {
      db_.recover(stored.error());
      stored = stored_records(db_.connection(), batch_->stream_id(), false);
    }
    if (!stored) {
      say("the database refused: " + escape_for_display(stored.error().message));
      return Outcome::Stop;
    }
    // Say the batch went from 5,000 stored records to 6,000. A count of 6,000 means the commit
    // landed, 5,000 that it did not and the loop writes again, and anything else that another
    // store wrote.
    if (*stored == batch_->last_seq()) {
      batch_->committed();
      checker_.committed();
      return Outcome::Going;
    }
    if (*stored != batch_->stored()) {
      say("another vellumor-store is storing this stream: stopping");
      return Outcome::Stop;
    }
  }
}

// Goes through the marked sources in order of id. The first one that fails stops the whole run
// before any input is read.
Shipper::Outcome Shipper::fill_pending_problems() {
  auto pending = db_.run<Rows>([](Connection& c) {
    return c.query("SELECT id FROM vellumor.source WHERE problems_pending ORDER BY id");
  });
  if (!pending) {
    say("the database refused: " + escape_for_display(pending.error().message));
    return Outcome::Stop;
  }
  for (const Row& row : *pending) {
    const std::string id = row[0].value_or("0");
    // One transaction a source; a store that starts meanwhile waits on the source's row, then skips it.
    auto filled = db_.run<bool>([&](Connection& c) -> Result<bool, DbError> {
      if (auto begun = c.exec("BEGIN"); !begun) return Unexpected{begun.error()};
      auto still = c.query("SELECT problems_pending FROM vellumor.source WHERE id = $1 FOR UPDATE", {id});
      if (!still) return Unexpected{still.error()};
      // Asked again under the row lock, because the list above was read without one and another
      // store may have done this source since.
      if (!still->empty() && (*still)[0][0] == "t") {
        if (auto found = StreamChecker::fill(c, static_cast<std::int32_t>(std::stol(id)), args_.health);
            !found)
          return Unexpected{found.error()};
        // In the same transaction as the problems found: if it fails, the source stays marked and
        // a later start tries it again.
        auto marked = c.query("UPDATE vellumor.source SET problems_pending = false WHERE id = $1", {id});
        if (!marked) return Unexpected{marked.error()};
      }
      if (auto done = c.exec("COMMIT"); !done) return Unexpected{done.error()};
      return true;
    });
    if (!filled) {
      if (db_.connection().ok()) (void)db_.connection().exec("ROLLBACK");
      say("finding the problems of a source stored before: " + escape_for_display(filled.error().message));
      return Outcome::Stop;
    }
  }
  return Outcome::Going;
}

// The first call runs at once, as retained_ is still empty; after that at most one an hour does.
// Does nothing without --retain.
void Shipper::retain_if_due() {
  if (!args_.retain_days) return;
  const auto now = std::chrono::steady_clock::now();
  if (retained_ && now - *retained_ < kRetainEvery) return;
  // Set before the attempt, so a refused drop is not repeated on every pass of the loop in ship
  // but an hour later. Such a failure is only reported; storing goes on.
  retained_ = now;
  auto dropped = db_.run<Rows>([this](Connection& c) {
    return c.query("SELECT vellumor.drop_before(now() - make_interval(days => $1::integer))",
                   {std::to_string(*args_.retain_days)});
  });
  if (!dropped) {
    say("--retain: the database refused: " + escape_for_display(dropped.error().message));
    return;
  }
  const std::string count = (*dropped)[0][0].value_or("0");
  if (count != "0")
    say("--retain " + std::to_string(*args_.retain_days) + ": dropped " + count + " month(s) of records");
}

}  // namespace vellumor
