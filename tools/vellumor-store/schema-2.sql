-- The vellumor schema, version 2, applied after version 1 in one transaction
-- (schema.cpp): a database filled by a version-1 store is brought up in place.
--
-- Properties are stored once per distinct value. A stream restates the same
-- node or topic with the same properties over and over (a node that comes
-- back, a topic whose endpoint list flips between a few states): parsing each
-- restatement into jsonb, and keeping a copy of it in every record and every
-- keyframe entry, was most of what ingest and graph_at cost. Records and
-- keyframe entries now name their properties by id; vellumor.record is a view
-- that puts the jsonb back, so what people query keeps its columns.

-- Each distinct properties value once. Its id is the first 16 bytes of the
-- SHA-256 of a JSON text of it (the store hashes the text it writes,
-- properties_id below the jsonb's own text), so an id names one value.
CREATE TABLE vellumor.properties (
  id uuid PRIMARY KEY,
  value jsonb NOT NULL
);

CREATE FUNCTION vellumor.properties_id(p_value jsonb) RETURNS uuid
LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT encode(substring(sha256(convert_to(p_value::text, 'UTF8')) FOR 16), 'hex')::uuid
$$;

-- What people query goes first: it names the columns that change type.
DROP VIEW vellumor.current_nodes;
DROP VIEW vellumor.records;

-- The records: their properties moved into vellumor.properties.
INSERT INTO vellumor.properties (id, value)
  SELECT vellumor.properties_id(r.properties), r.properties FROM vellumor.record r WHERE r.properties IS NOT NULL
  ON CONFLICT DO NOTHING;
ALTER TABLE vellumor.record RENAME TO record_row;
ALTER TABLE vellumor.record_row ALTER COLUMN properties TYPE uuid USING vellumor.properties_id(properties);
ALTER TABLE vellumor.record_row RENAME COLUMN properties TO properties_id;

-- Keyframe entries likewise. They lose their own id (the state is grouped by
-- entry now) and the foreign key to their keyframe, which cost a lookup for
-- every entry written; drop_before deletes them with their keyframe.
INSERT INTO vellumor.properties (id, value)
  SELECT vellumor.properties_id(e.properties), e.properties FROM vellumor.keyframe_entry e
  ON CONFLICT DO NOTHING;
ALTER TABLE vellumor.keyframe_entry
  DROP COLUMN id,
  DROP CONSTRAINT keyframe_entry_stream_id_seq_fkey,
  ALTER COLUMN properties TYPE uuid USING vellumor.properties_id(properties);
ALTER TABLE vellumor.keyframe_entry RENAME COLUMN properties TO properties_id;

-- Every record with its properties, as version 1 kept them in this name.
CREATE VIEW vellumor.record AS
  SELECT r.stream_id, r.seq, r.ts, r.kind, r.name, r.namespace, p.value AS properties, r.properties_id
  FROM vellumor.record_row r LEFT JOIN vellumor.properties p ON p.id = r.properties_id;

CREATE OR REPLACE FUNCTION vellumor.ensure_partition(p_moment timestamptz) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_month timestamp := date_trunc('month', p_moment AT TIME ZONE 'UTC');
  v_name text := 'record_' || to_char(v_month, 'YYYYMM');
BEGIN
  IF to_regclass('vellumor.' || v_name) IS NOT NULL THEN RETURN; END IF;
  PERFORM pg_advisory_xact_lock(hashtext('vellumor.record partitions'));
  IF to_regclass('vellumor.' || v_name) IS NOT NULL THEN RETURN; END IF;
  EXECUTE format('CREATE TABLE vellumor.%I PARTITION OF vellumor.record_row FOR VALUES FROM (%L) TO (%L)', v_name,
                 v_month AT TIME ZONE 'UTC', (v_month + interval '1 month') AT TIME ZONE 'UTC');
END $$;

-- The graph of a stream after its record seq, its properties by id: the
-- keyframe at or before it, and for each entry the last record after it
-- (only entries whose last word added them are kept). Rows are grouped by a
-- hash of the entry; each carries its last word as text that sorts in stream
-- order (the seq in 19 digits, the kind, the properties' id), so the group's
-- greatest is its last word: a sort of the rows by name took several times as long.
CREATE FUNCTION vellumor.state_ids(p_stream integer, p_seq bigint)
RETURNS TABLE (kind smallint, name text, namespace text, properties_id uuid)
LANGUAGE sql STABLE AS $$
  WITH keyframe AS MATERIALIZED (
    SELECT coalesce((SELECT k.seq FROM vellumor.keyframe k WHERE k.stream_id = p_stream AND k.seq <= p_seq
                     ORDER BY k.seq DESC LIMIT 1), 0) AS seq
  )
  SELECT substr(l.last, 20, 1)::smallint, l.name, l.namespace, substr(l.last, 21)::uuid
  FROM (
    SELECT c.name, c.namespace, max(c.word COLLATE "C") AS last
    FROM (
      SELECT e.kind AS entry_kind, e.namespace, e.name, repeat('0', 19) || e.kind || e.properties_id::text AS word
      FROM vellumor.keyframe_entry e
      WHERE e.stream_id = p_stream AND e.seq = (SELECT keyframe.seq FROM keyframe)
      UNION ALL
      SELECT (r.kind + 1) / 2 * 2 - 1, r.namespace, r.name,
             lpad(r.seq::text, 19, '0') || r.kind || coalesce(r.properties_id::text, '')
      FROM vellumor.record_row r
      WHERE r.stream_id = p_stream AND r.kind > 0 AND r.seq <= p_seq AND r.seq > (SELECT keyframe.seq FROM keyframe)
    ) c
    GROUP BY c.entry_kind, c.namespace, c.name
  ) l
  WHERE substr(l.last, 20, 1) IN ('1', '3', '5')
$$;

-- The graph of a stream after its record seq, properties as jsonb.
CREATE OR REPLACE FUNCTION vellumor.state_at(p_stream integer, p_seq bigint)
RETURNS TABLE (kind smallint, name text, namespace text, properties jsonb)
LANGUAGE sql STABLE AS $$
  SELECT s.kind, s.name, s.namespace, p.value
  FROM vellumor.state_ids(p_stream, p_seq) s JOIN vellumor.properties p ON p.id = s.properties_id
$$;

CREATE OR REPLACE FUNCTION vellumor.record_at(p_source text, p_moment timestamptz)
RETURNS TABLE (at_stream integer, at_seq bigint, at_ts timestamptz)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  s record;
BEGIN
  FOR s IN SELECT st.id, st.ts_ordered FROM vellumor.stream st JOIN vellumor.source so ON so.id = st.source_id
           WHERE so.name = p_source AND st.first_ts <= p_moment
           ORDER BY (st.last_ts >= p_moment) DESC, st.id DESC
  LOOP
    IF s.ts_ordered THEN
      RETURN QUERY SELECT s.id, c.seq, c.ts FROM (
        (SELECT r.seq, r.ts FROM vellumor.record_row r WHERE r.stream_id = s.id AND r.ts <= p_moment
         ORDER BY r.ts DESC, r.seq DESC LIMIT 1)
        UNION ALL
        (SELECT k.seq, k.ts FROM vellumor.keyframe k WHERE k.stream_id = s.id AND k.ts <= p_moment
         ORDER BY k.seq DESC LIMIT 1)) c
      ORDER BY c.seq DESC LIMIT 1;
    ELSE
      RETURN QUERY SELECT s.id, c.seq, c.ts FROM (
        (SELECT r.seq, r.ts FROM vellumor.record_row r WHERE r.stream_id = s.id AND r.ts <= p_moment
         ORDER BY r.seq DESC LIMIT 1)
        UNION ALL
        (SELECT k.seq, k.ts FROM vellumor.keyframe k WHERE k.stream_id = s.id AND k.ts <= p_moment
         ORDER BY k.seq DESC LIMIT 1)) c
      ORDER BY c.seq DESC LIMIT 1;
    END IF;
    IF FOUND THEN RETURN; END IF;
  END LOOP;
END $$;

-- The document is put together once. jsonb_agg took every entry apart and
-- put it together again, and the object around the arrays did so a third
-- time; arrays of entries (jsonb[]) go into the object in one pass. The
-- narrow rows are sorted before the entries are made, and each array keeps
-- its subquery's order.
CREATE OR REPLACE FUNCTION vellumor.graph_document(p_stream integer, p_seq bigint, p_ts timestamptz)
RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH s AS MATERIALIZED (SELECT * FROM vellumor.state_ids(p_stream, p_seq))
  SELECT jsonb_build_object(
    'ts', (extract(epoch FROM p_ts) * 1000)::bigint,
    'nodes', ARRAY(SELECT jsonb_build_object('name', s.name, 'namespace', s.namespace, 'properties',
                                             (SELECT p.value FROM vellumor.properties p WHERE p.id = s.properties_id))
                   FROM s WHERE s.kind = 1 ORDER BY s.namespace COLLATE "C", s.name COLLATE "C"),
    'topics', ARRAY(SELECT jsonb_build_object('name', s.name, 'properties',
                                              (SELECT p.value FROM vellumor.properties p WHERE p.id = s.properties_id))
                    FROM s WHERE s.kind = 3 ORDER BY s.name COLLATE "C"),
    'services', ARRAY(SELECT jsonb_build_object('name', s.name, 'properties',
                                                (SELECT p.value FROM vellumor.properties p WHERE p.id = s.properties_id))
                      FROM s WHERE s.kind = 5 ORDER BY s.name COLLATE "C"))
$$;

CREATE OR REPLACE FUNCTION vellumor.make_keyframe(p_stream integer, p_seq bigint) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_ts timestamptz;
BEGIN
  IF EXISTS (SELECT 1 FROM vellumor.keyframe k WHERE k.stream_id = p_stream AND k.seq = p_seq) THEN RETURN; END IF;
  SELECT r.ts INTO v_ts FROM vellumor.record_row r WHERE r.stream_id = p_stream AND r.seq = p_seq;
  -- One statement: the state is read before the new keyframe (still empty) could be taken for it.
  WITH state AS MATERIALIZED (SELECT * FROM vellumor.state_ids(p_stream, p_seq)),
       keyframe AS (INSERT INTO vellumor.keyframe (stream_id, seq, ts) VALUES (p_stream, p_seq, v_ts))
  INSERT INTO vellumor.keyframe_entry (stream_id, seq, kind, name, namespace, properties_id)
    SELECT p_stream, p_seq, s.kind, s.name, s.namespace, s.properties_id FROM state s;
END $$;

-- Properties stay when their records go: they are few (one row per distinct
-- value) and a store may name one again in its next batch without sending it.
CREATE OR REPLACE FUNCTION vellumor.drop_before(p_cut timestamptz) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  p record;
  s record;
  v_dropped integer := 0;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('vellumor.record partitions'));
  FOR p IN SELECT c.relname,
                  (to_date(substr(c.relname, 8), 'YYYYMM')::timestamp AT TIME ZONE 'UTC') AS lower
           FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
           WHERE i.inhparent = 'vellumor.record_row'::regclass AND c.relname ~ '^record_[0-9]{6,}$'
           ORDER BY 2
  LOOP
    EXIT WHEN (p.lower AT TIME ZONE 'UTC' + interval '1 month') AT TIME ZONE 'UTC' > p_cut;
    FOR s IN EXECUTE format('SELECT stream_id, max(seq) AS seq, count(*) AS n FROM vellumor.%I GROUP BY stream_id',
                            p.relname)
    LOOP
      PERFORM vellumor.make_keyframe(s.stream_id, s.seq);
      DELETE FROM vellumor.keyframe_entry e WHERE e.stream_id = s.stream_id AND e.seq < s.seq;
      DELETE FROM vellumor.keyframe k WHERE k.stream_id = s.stream_id AND k.seq < s.seq;
      UPDATE vellumor.stream st
        SET dropped = st.dropped + s.n,
            first_ts = greatest(st.first_ts, (SELECT k.ts FROM vellumor.keyframe k
                                              WHERE k.stream_id = s.stream_id AND k.seq = s.seq))
        WHERE st.id = s.stream_id;
    END LOOP;
    EXECUTE format('DROP TABLE vellumor.%I', p.relname);
    v_dropped := v_dropped + 1;
  END LOOP;
  RETURN v_dropped;
END $$;

CREATE VIEW vellumor.records AS
  SELECT so.name AS source, r.ts,
         (ARRAY['ping', 'node_added', 'node_removed', 'topic_added', 'topic_removed', 'service_added',
                'service_removed'])[r.kind + 1] AS type,
         nullif(r.name, '') AS name, nullif(r.namespace, '') AS namespace, r.properties,
         r.stream_id AS stream, r.seq
  FROM vellumor.record r
  JOIN vellumor.stream st ON st.id = r.stream_id
  JOIN vellumor.source so ON so.id = st.source_id;

CREATE VIEW vellumor.current_nodes AS
  SELECT so.name AS source, s.name, s.namespace, s.properties
  FROM vellumor.source so
  CROSS JOIN LATERAL (SELECT st.id, st.records FROM vellumor.stream st
                      WHERE st.source_id = so.id ORDER BY st.id DESC LIMIT 1) latest
  CROSS JOIN LATERAL vellumor.state_at(latest.id, latest.records) s
  WHERE s.kind = 1;
