-- Version 1: every record of every source, and keyframes of each stream's graph.
-- Each step of the schema holds what its version changes in the tables; the
-- functions, types and views are functions.sql's, made again after every
-- upgrade (schema.cpp).

-- A robot (or whatever one agent watches), by the name its store gives.
CREATE TABLE vellumor.source (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE
);

-- One stream of records: one run of the agent's file (or of what came in on
-- standard input), known by its first record, so that storing it again, in
-- either format, finds it. Streams of a source are numbered as they arrive.
CREATE TABLE vellumor.stream (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  source_id integer NOT NULL REFERENCES vellumor.source,
  first_record_sha256 bytea NOT NULL,
  records bigint NOT NULL DEFAULT 0,  -- stored so far: the next record is number records + 1
  dropped bigint NOT NULL DEFAULT 0,  -- of those, dropped with their partition
  first_ts timestamptz,
  last_ts timestamptz,
  ts_ordered boolean NOT NULL DEFAULT true,  -- false once the clock stepped back inside it
  stored_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (source_id, first_record_sha256)
);

-- Every record, one partition a month (vellumor.record_YYYYMM): old months go
-- whole. kind: see vellumor.record_kind. namespace is '' for everything but
-- nodes, name '' for pings, properties NULL but for added.
CREATE TABLE vellumor.record (
  stream_id integer NOT NULL,
  seq bigint NOT NULL,  -- the record's number in its stream, from 1
  ts timestamptz NOT NULL,
  kind smallint NOT NULL,
  name text NOT NULL,
  namespace text NOT NULL,
  properties jsonb
) PARTITION BY RANGE (ts);
CREATE INDEX record_stream_seq ON vellumor.record (stream_id, seq);
CREATE INDEX record_stream_ts ON vellumor.record (stream_id, ts);

-- The whole graph of a stream after record seq, one row per entry; kind is
-- the entry's added kind (node, topic or service added).
CREATE TABLE vellumor.keyframe (
  stream_id integer NOT NULL REFERENCES vellumor.stream ON DELETE CASCADE,
  seq bigint NOT NULL,
  ts timestamptz NOT NULL,
  PRIMARY KEY (stream_id, seq)
);
CREATE TABLE vellumor.keyframe_entry (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  stream_id integer NOT NULL,
  seq bigint NOT NULL,
  kind smallint NOT NULL,
  name text NOT NULL,
  namespace text NOT NULL,
  properties jsonb NOT NULL,
  FOREIGN KEY (stream_id, seq) REFERENCES vellumor.keyframe ON DELETE CASCADE
);
CREATE INDEX keyframe_entry_stream_seq ON vellumor.keyframe_entry (stream_id, seq);
