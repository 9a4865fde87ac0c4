-- The vellumor schema, version 3, applied after version 2 in one transaction
-- (schema.cpp): graph_at touches less fresh memory and builds less.
--
-- A graph_at answer holds the whole graph (1.35 MB of JSON for 3,000
-- entries) and its building takes some 20-30 MB of a backend's memory. glibc
-- gives the heap's top back to the system once more than its trim threshold
-- is free, which it sets to twice the largest block it has had to map on its
-- own (mallopt(3), M_MMAP_THRESHOLD) and so here to a few MB: every call
-- faulted its working memory in afresh, and where a page fault is dear (14 µs
-- on a virtual machine) that was more than half of a call. Writing the
-- document as JSON text and parsing it once costs more: the parser copies
-- every string and builds the same tree.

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
BEGIN
  IF v_block > coalesce(nullif(current_setting('vellumor.freed_memory_kept', true), '')::integer, 0) THEN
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

CREATE OR REPLACE FUNCTION vellumor.graph_document(p_stream integer, p_seq bigint, p_ts timestamptz)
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

CREATE OR REPLACE FUNCTION vellumor.graph_at(p_source text, p_moment timestamptz) RETURNS jsonb
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_document jsonb;
BEGIN
  SELECT vellumor.graph_document(a.at_stream, a.at_seq, a.at_ts) INTO v_document
  FROM vellumor.record_at(p_source, p_moment) a;
  PERFORM vellumor.keep_freed_memory(16 * pg_column_size(v_document)::bigint);
  RETURN v_document;
END $$;
