-- The schema's functions, types and views as they are now: made again, whole,
-- after the steps of every upgrade (schema.cpp drops the old ones first), so
-- each has one body, here. Changing one is a new version too (a step file that
-- may hold only a comment), so that a database gets it.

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

-- The partition for the month holding `moment` (UTC), made if missing. It runs
-- as the schema's owner, who alone may add a partition: a store's own role
-- needs only EXECUTE on it (allow_store).
CREATE FUNCTION vellumor.ensure_partition(p_moment timestamptz) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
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
CREATE FUNCTION vellumor.state_at(p_stream integer, p_seq bigint)
RETURNS TABLE (kind smallint, name text, namespace text, properties jsonb)
LANGUAGE sql STABLE AS $$
  SELECT s.kind, s.name, s.namespace, p.value
  FROM vellumor.state_ids(p_stream, p_seq) s JOIN vellumor.properties p ON p.id = s.properties_id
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

-- graph_at makes glibc keep what its calls free: one block taken and freed
-- raises the trim threshold to twice the block's size for the backend's life.
-- The block is 16 times the answer (a call's working memory is some 15 times
-- its document), at most just under 32 MB, the most glibc lets the threshold
-- grow to; it is taken again only for a larger answer, so a small graph's
-- first call pays for a small block. lpad's result is sized for the widest
-- character of the server's encoding and written for the characters asked: a
-- quarter of the block (UTF-8) is touched, once. Where the server's
-- environment sets the thresholds itself (MALLOC_TRIM_THRESHOLD_), or the C
-- library is not glibc, this is a spare allocation now and then.
CREATE FUNCTION vellumor.keep_freed_memory(p_bytes bigint) RETURNS void
LANGUAGE plpgsql STRICT AS $$
DECLARE
  v_block integer := least(p_bytes, 32000000);
  v_setting text := current_setting('vellumor.freed_memory_kept', true);
  v_kept integer := 0;
BEGIN
  -- A setting changed by hand to something else than a number is ignored, as
  -- PostgreSQL ignores a bad value of its own settings, with a notice.
  IF v_setting ~ '^\s*[0-9]{1,9}\s*$' THEN
    v_kept := v_setting::integer;
  ELSIF coalesce(v_setting, '') <> '' THEN
    RAISE NOTICE 'vellumor.freed_memory_kept: ignoring %, which is not a number of bytes', quote_literal(v_setting);
  END IF;
  IF v_block > v_kept THEN
    PERFORM length(lpad('', v_block / pg_encoding_max_length(pg_char_to_encoding(current_setting('server_encoding'))),
                        ' '));
    PERFORM set_config('vellumor.freed_memory_kept', v_block::text, false);
  END IF;
END $$;

-- An entry as the document writes it: an array of these becomes an array of
-- objects keyed by the field names, built straight into the document (an
-- object of jsonb_build_object per entry was built and then taken apart again).
CREATE TYPE vellumor.node_entry AS (name text, namespace text, properties jsonb);
CREATE TYPE vellumor.named_entry AS (name text, properties jsonb);

-- The graph after a stream's record seq as vellumor-decode --at prints it:
-- {"ts":T,"nodes":[...],"topics":[...],"services":[...]}, entries sorted by
-- name (nodes by namespace, then name) in byte order.
CREATE FUNCTION vellumor.graph_document(p_stream integer, p_seq bigint, p_ts timestamptz)
RETURNS jsonb
LANGUAGE sql STABLE AS $$
  WITH s AS MATERIALIZED (SELECT * FROM vellumor.state_ids(p_stream, p_seq))
  SELECT jsonb_build_object(
    'ts', (extract(epoch FROM p_ts) * 1000)::bigint,
    'nodes', ARRAY(SELECT ROW(s.name, s.namespace, p.value)::vellumor.node_entry
                   FROM s JOIN vellumor.properties p ON p.id = s.properties_id
                   WHERE s.kind = 1 ORDER BY s.namespace COLLATE "C", s.name COLLATE "C"),
    'topics', ARRAY(SELECT ROW(s.name, p.value)::vellumor.named_entry
                    FROM s JOIN vellumor.properties p ON p.id = s.properties_id
                    WHERE s.kind = 3 ORDER BY s.name COLLATE "C"),
    'services', ARRAY(SELECT ROW(s.name, p.value)::vellumor.named_entry
                      FROM s JOIN vellumor.properties p ON p.id = s.properties_id
                      WHERE s.kind = 5 ORDER BY s.name COLLATE "C"))
$$;

-- The graph of a source at a moment, as vellumor-decode --at prints it for
-- that source's stream; NULL before anything stored. VOLATILE, not STABLE:
-- it changes a setting of its session (keep_freed_memory).
CREATE FUNCTION vellumor.graph_at(p_source text, p_moment timestamptz) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_document jsonb;
BEGIN
  SELECT vellumor.graph_document(a.at_stream, a.at_seq, a.at_ts) INTO v_document
  FROM vellumor.record_at(p_source, p_moment) a;
  PERFORM vellumor.keep_freed_memory(16 * pg_column_size(v_document)::bigint);
  RETURN v_document;
END $$;

-- Keeps a keyframe after record seq of a stream (nothing if one is there).
CREATE FUNCTION vellumor.make_keyframe(p_stream integer, p_seq bigint) RETURNS void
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

-- Drops every monthly partition that ends at or before `cut`. Each stream
-- with records there first gets a keyframe after its last record in the
-- partition (older keyframes go), so graph_at still answers from that moment
-- on. Returns how many partitions went. Properties stay when their records
-- go: they are few (one row per distinct value) and a store may name one
-- again in its next batch without sending it. It runs as the schema's owner,
-- who alone may drop a partition: a store with --retain needs EXECUTE on it
-- (allow_store).
CREATE FUNCTION vellumor.drop_before(p_cut timestamptz) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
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

-- Only the roles allow_store names may run the functions that run as the owner.
REVOKE EXECUTE ON FUNCTION vellumor.ensure_partition(timestamptz), vellumor.drop_before(timestamptz) FROM PUBLIC;

-- What people query.

-- Every record with its properties, as version 1 kept them in this name.
CREATE VIEW vellumor.record AS
  SELECT r.stream_id, r.seq, r.ts, r.kind, r.name, r.namespace, p.value AS properties, r.properties_id
  FROM vellumor.record_row r LEFT JOIN vellumor.properties p ON p.id = r.properties_id;

CREATE VIEW vellumor.records AS
  SELECT so.name AS source, r.ts, k.type, nullif(r.name, '') AS name, nullif(r.namespace, '') AS namespace,
         r.properties, r.stream_id AS stream, r.seq
  FROM vellumor.record r
  JOIN vellumor.record_kind k ON k.kind = r.kind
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

CREATE VIEW vellumor.problems AS
  SELECT so.name AS source, p.code, p.severity, p.subject, p.detail, p.began, p.ended
  FROM vellumor.problem p
  JOIN vellumor.source so ON so.id = p.source_id;

-- The problems of a source standing at a moment (began <= moment < ended),
-- worst first, as vellumor-check --at lists them: the rows of vellumor.problems.
CREATE FUNCTION vellumor.problems_at(p_source text, p_moment timestamptz)
RETURNS TABLE (source text, code text, severity text, subject text, detail jsonb, began timestamptz,
               ended timestamptz)
LANGUAGE sql STABLE AS $$
  SELECT so.name, p.code, p.severity, p.subject, p.detail, p.began, p.ended
  FROM vellumor.source so
  JOIN vellumor.problem p ON p.source_id = so.id
  WHERE so.name = p_source AND p.began <= p_moment AND (p.ended IS NULL OR p.ended > p_moment)
  ORDER BY array_position(ARRAY['error', 'warning', 'info'], p.severity), p.code, p.subject
$$;

-- What a role that does not own the schema needs to store (run by the owner
-- once per role: SELECT vellumor.allow_store('robot7')), and to drop old
-- months with --retain when `p_retain`. Reading (vellumor-view, psql) needs
-- USAGE on the schema and SELECT on its tables and views.
CREATE FUNCTION vellumor.allow_store(p_role regrole, p_retain boolean DEFAULT false) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('GRANT USAGE ON SCHEMA vellumor TO %s', p_role);
  EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA vellumor TO %s', p_role);
  EXECUTE format('GRANT INSERT ON vellumor.source, vellumor.stream, vellumor.record_row, vellumor.keyframe, '
                 'vellumor.keyframe_entry, vellumor.properties TO %s', p_role);
  EXECUTE format('GRANT UPDATE ON vellumor.stream, vellumor.source TO %s', p_role);
  EXECUTE format('GRANT INSERT, UPDATE ON vellumor.problem TO %s', p_role);
  EXECUTE format('GRANT EXECUTE ON FUNCTION vellumor.ensure_partition(timestamptz) TO %s', p_role);
  IF p_retain THEN
    EXECUTE format('GRANT EXECUTE ON FUNCTION vellumor.drop_before(timestamptz) TO %s', p_role);
  END IF;
END $$;
