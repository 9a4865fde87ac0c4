-- Version 4: the record kinds as a table; the functions a store that does not
-- own the schema needs run as the owner (functions.sql, allow_store); graph_at
-- no longer declared STABLE.

-- A record's kind as stored (vellumor.record_row.kind), with its type as the
-- agent's records spell it: the position of the record's event in the
-- program's list of kinds (tools/pg/stored_kind.hpp), which the tests hold to this.
CREATE TABLE vellumor.record_kind (
  kind smallint PRIMARY KEY,
  type text NOT NULL UNIQUE
);
INSERT INTO vellumor.record_kind VALUES
  (0, 'ping'), (1, 'node_added'), (2, 'node_removed'), (3, 'topic_added'), (4, 'topic_removed'),
  (5, 'service_added'), (6, 'service_removed');
