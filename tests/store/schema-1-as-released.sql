-- The vellumor schema, version 1: every record of every source, keyframes of
-- each stream's graph, and the SQL people query them with. vellumor-store
-- applies it in one transaction (schema.cpp).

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
-- whole. kind: 0 ping, 1 node_added, 2 node_removed, 3 topic_added,
-- 4 topic_removed, 5 service_added, 6 service_removed. namespace is '' for
-- everything but nodes, name '' for pings, properties NULL but for added.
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
-- the entry's added kind (1 node, 3 topic, 5 service).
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

-- The stream whose first record is first_record (its JSON line), made if new;
-- its id and how many of its records are stored.
CREATE FUNCTION vellumor.open_stream(p_source text, p_first_record text)
RETURNS TABLE (stream_id integer, records bigint)
LANGUAGE plpgsql AS $$
DECLARE
  v_source integer;
  v_hash bytea := sha256(convert_to(p_first_record, 'UTF8'));
BEGIN
  INSERT INTO vellumor.source (name) VALUES (p_source) ON CONFLICT (name) DO NOTHING;
  SELECT s.id INTO v_source FROM vellumor.source s WHERE s.name = p_source;
  INSERT INTO vellumor.stream (source_id, first_record_sha256) VALUES (v_source, v_hash)
    ON CONFLICT ON CONSTRAINT stream_source_id_first_record_sha256_key DO NOTHING;
  RETURN QUERY SELECT s.id, s.records FROM vellumor.stream s
    WHERE s.source_id = v_source AND s.first_record_sha256 = v_hash;
END $$;

-- The partition for the month holding `moment` (UTC), made if missing.
CREATE FUNCTION vellumor.ensure_partition(p_moment timestamptz) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_month timestamp := date_trunc('month', p_moment AT TIME ZONE 'UTC');
  v_name text := 'record_' || to_char(v_month, 'YYYYMM');
BEGIN
  IF to_regclass('vellumor.' || v_name) IS NOT NULL THEN RETURN; END IF;
  PERFORM pg_advisory_xact_lock(hashtext('vellumor.record partitions'));
  IF to_regclass('vellumor.' || v_name) IS NOT NULL THEN RETURN; END IF;
  EXECUTE format('CREATE TABLE vellumor.%I PARTITION OF vellumor.record FOR VALUES FROM (%L) TO (%L)', v_name,
                 v_month AT TIME ZONE 'UTC', (v_month + interval '1 month') AT TIME ZONE 'UTC');
END $$;

-- The graph of a stream after its record seq: the keyframe at or before it,
-- with the last record of each entry after it applied. Only narrow rows are
-- grouped; the properties of each entry's last word are fetched once, a
-- record's within the moments its entry's records span (so only the
-- partitions of those moments are searched).
CREATE FUNCTION vellumor.state_at(p_stream integer, p_seq bigint)
RETURNS TABLE (kind smallint, name text, namespace text, properties jsonb)
LANGUAGE sql STABLE AS $$
  WITH keyframe AS (
    SELECT k.seq FROM vellumor.keyframe k
    WHERE k.stream_id = p_stream AND k.seq <= p_seq
    ORDER BY k.seq DESC LIMIT 1
  ), latest AS (
    SELECT c.entry_kind, max(c.seq) AS seq, max(c.entry_id) AS entry_id, min(c.ts) AS first_ts, max(c.ts) AS last_ts
    FROM (
      SELECT e.kind AS entry_kind, e.namespace, e.name, 0::bigint AS seq, e.id AS entry_id, NULL::timestamptz AS ts
      FROM vellumor.keyframe_entry e JOIN keyframe k ON e.stream_id = p_stream AND e.seq = k.seq
      UNION ALL
      SELECT ((r.kind + 1) / 2 * 2 - 1)::smallint, r.namespace, r.name, r.seq, NULL, r.ts
      FROM vellumor.record r
      WHERE r.stream_id = p_stream AND r.kind > 0 AND r.seq <= p_seq
        AND r.seq > coalesce((SELECT keyframe.seq FROM keyframe), 0)
    ) c
    GROUP BY c.entry_kind, c.namespace, c.name
  )
  SELECT e.kind, e.name, e.namespace, e.properties
  FROM latest l JOIN vellumor.keyframe_entry e ON e.id = l.entry_id
  WHERE l.seq = 0
  UNION ALL
  SELECT r.kind, r.name, r.namespace, r.properties
  FROM latest l JOIN vellumor.record r
    ON r.stream_id = p_stream AND r.seq = l.seq AND r.ts BETWEEN l.first_ts AND l.last_ts
  WHERE l.seq > 0 AND r.kind = l.entry_kind
$$;

-- The record a question about `moment` is answered after: among the source's
-- streams that began at or before it (those that also run past it first, then
-- the latest to arrive), the last record in stream order at or before it, or
-- the keyframe a cut of old partitions left.
CREATE FUNCTION vellumor.record_at(p_source text, p_moment timestamptz)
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
        (SELECT r.seq, r.ts FROM vellumor.record r WHERE r.stream_id = s.id AND r.ts <= p_moment
         ORDER BY r.ts DESC, r.seq DESC LIMIT 1)
        UNION ALL
        (SELECT k.seq, k.ts FROM vellumor.keyframe k WHERE k.stream_id = s.id AND k.ts <= p_moment
         ORDER BY k.seq DESC LIMIT 1)) c
      ORDER BY c.seq DESC LIMIT 1;
    ELSE
      RETURN QUERY SELECT s.id, c.seq, c.ts FROM (
        (SELECT r.seq, r.ts FROM vellumor.record r WHERE r.stream_id = s.id AND r.ts <= p_moment
         ORDER BY r.seq DESC LIMIT 1)
        UNION ALL
        (SELECT k.seq, k.ts FROM vellumor.keyframe k WHERE k.stream_id = s.id AND k.ts <= p_moment
         ORDER BY k.seq DESC LIMIT 1)) c
      ORDER BY c.seq DESC LIMIT 1;
    END IF;
    IF FOUND THEN RETURN; END IF;
  END LOOP;
END $$;

-- The graph after a stream's record seq as vellumor-decode --at prints it:
-- {"ts":T,"nodes":[...],"topics":[...],"services":[...]}, entries sorted by
-- name (nodes by namespace, then name) in byte order.
CREATE FUNCTION vellumor.graph_document(p_stream integer, p_seq bigint, p_ts timestamptz) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH s AS MATERIALIZED (SELECT * FROM vellumor.state_at(p_stream, p_seq))
  SELECT jsonb_build_object(
    'ts', (extract(epoch FROM p_ts) * 1000)::bigint,
    'nodes', coalesce((SELECT jsonb_agg(jsonb_build_object('name', s.name, 'namespace', s.namespace,
                                                           'properties', s.properties)
                                        ORDER BY s.namespace COLLATE "C", s.name COLLATE "C")
                       FROM s WHERE s.kind = 1), '[]'::jsonb),
    'topics', coalesce((SELECT jsonb_agg(jsonb_build_object('name', s.name, 'properties', s.properties)
                                         ORDER BY s.name COLLATE "C")
                        FROM s WHERE s.kind = 3), '[]'::jsonb),
    'services', coalesce((SELECT jsonb_agg(jsonb_build_object('name', s.name, 'properties', s.properties)
                                           ORDER BY s.name COLLATE "C")
                          FROM s WHERE s.kind = 5), '[]'::jsonb))
$$;

-- The graph of a source at a moment, as vellumor-decode --at prints it for
-- that source's stream; NULL before anything stored.
CREATE FUNCTION vellumor.graph_at(p_source text, p_moment timestamptz) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT vellumor.graph_document(a.at_stream, a.at_seq, a.at_ts) FROM vellumor.record_at(p_source, p_moment) a
$$;

-- Keeps a keyframe after record seq of a stream (nothing if one is there).
CREATE FUNCTION vellumor.make_keyframe(p_stream integer, p_seq bigint) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_ts timestamptz;
BEGIN
  IF EXISTS (SELECT 1 FROM vellumor.keyframe k WHERE k.stream_id = p_stream AND k.seq = p_seq) THEN RETURN; END IF;
  SELECT r.ts INTO v_ts FROM vellumor.record r WHERE r.stream_id = p_stream AND r.seq = p_seq;
  -- One statement: the state is read before the new keyframe (still empty) could be taken for it.
  WITH state AS MATERIALIZED (SELECT * FROM vellumor.state_at(p_stream, p_seq)),
       keyframe AS (INSERT INTO vellumor.keyframe (stream_id, seq, ts) VALUES (p_stream, p_seq, v_ts))
  INSERT INTO vellumor.keyframe_entry (stream_id, seq, kind, name, namespace, properties)
    SELECT p_stream, p_seq, s.kind, s.name, s.namespace, s.properties FROM state s;
END $$;

-- Drops every monthly partition that ends at or before `cut`. Each stream
-- with records there first gets a keyframe after its last record in the
-- partition (older keyframes go), so graph_at still answers from that moment
-- on. Returns how many partitions went.
CREATE FUNCTION vellumor.drop_before(p_cut timestamptz) RETURNS integer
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
           WHERE i.inhparent = 'vellumor.record'::regclass AND c.relname ~ '^record_[0-9]{6,}$'
           ORDER BY 2
  LOOP
    EXIT WHEN (p.lower AT TIME ZONE 'UTC' + interval '1 month') AT TIME ZONE 'UTC' > p_cut;
    FOR s IN EXECUTE format('SELECT stream_id, max(seq) AS seq, count(*) AS n FROM vellumor.%I GROUP BY stream_id',
                            p.relname)
    LOOP
      PERFORM vellumor.make_keyframe(s.stream_id, s.seq);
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

-- What people query.

CREATE VIEW vellumor.records AS
  SELECT so.name AS source, r.ts,
         (ARRAY['ping', 'node_added', 'node_removed', 'topic_added', 'topic_removed', 'service_added',
                'service_removed'])[r.kind + 1] AS type,
         nullif(r.name, '') AS name, nullif(r.namespace, '') AS namespace, r.properties,
         r.stream_id AS stream, r.seq
  FROM vellumor.record r
  JOIN vellumor.stream st ON st.id = r.stream_id
  JOIN vellumor.source so ON so.id = st.source_id;

CREATE VIEW vellumor.sources AS
  SELECT so.name AS source, min(st.first_ts) AS first_ts, max(st.last_ts) AS last_ts,
         coalesce(sum(st.records - st.dropped), 0)::bigint AS records, count(st.id) AS streams
  FROM vellumor.source so LEFT JOIN vellumor.stream st ON st.source_id = so.id
  GROUP BY so.id, so.name;

-- Each source's nodes after the last record of its latest stream.
CREATE VIEW vellumor.current_nodes AS
  SELECT so.name AS source, s.name, s.namespace, s.properties
  FROM vellumor.source so
  CROSS JOIN LATERAL (SELECT st.id, st.records FROM vellumor.stream st
                      WHERE st.source_id = so.id ORDER BY st.id DESC LIMIT 1) latest
  CROSS JOIN LATERAL vellumor.state_at(latest.id, latest.records) s
  WHERE s.kind = 1;
