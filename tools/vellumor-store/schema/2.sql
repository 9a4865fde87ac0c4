-- Version 2: properties stored once per distinct value.
--
-- A stream restates the same node or topic with the same properties over and
-- over (a node that comes back, a topic whose endpoint list flips between a
-- few states): parsing each restatement into jsonb, and keeping a copy of it
-- in every record and every keyframe entry, was most of what ingest and
-- graph_at cost. Records and keyframe entries now name their properties by
-- id; vellumor.record is a view that puts the jsonb back, so what people query
-- keeps its columns.

-- Each distinct properties value once. Its id is the first 16 bytes of the
-- SHA-256 of the JSON text vellumor-store writes for it (properties_id.hpp):
-- only the store makes ids.
CREATE TABLE vellumor.properties (
  id uuid PRIMARY KEY,
  value jsonb NOT NULL
);

-- The records of a version-1 database: their properties moved into
-- vellumor.properties. The text the store hashed is gone with version 1, so
-- these few are named by a hash of jsonb's text of them instead; a value met
-- again after the upgrade is stored once more under the store's id.
INSERT INTO vellumor.properties (id, value)
  SELECT DISTINCT encode(substring(sha256(convert_to(r.properties::text, 'UTF8')) FOR 16), 'hex')::uuid, r.properties
  FROM vellumor.record r WHERE r.properties IS NOT NULL
  ON CONFLICT DO NOTHING;
ALTER TABLE vellumor.record RENAME TO record_row;
ALTER TABLE vellumor.record_row ALTER COLUMN properties TYPE uuid
  USING encode(substring(sha256(convert_to(properties::text, 'UTF8')) FOR 16), 'hex')::uuid;
ALTER TABLE vellumor.record_row RENAME COLUMN properties TO properties_id;

-- Keyframe entries likewise. They lose their own id (the state is grouped by
-- entry now) and the foreign key to their keyframe, which cost a lookup for
-- every entry written; drop_before deletes them with their keyframe.
INSERT INTO vellumor.properties (id, value)
  SELECT DISTINCT encode(substring(sha256(convert_to(e.properties::text, 'UTF8')) FOR 16), 'hex')::uuid, e.properties
  FROM vellumor.keyframe_entry e
  ON CONFLICT DO NOTHING;
ALTER TABLE vellumor.keyframe_entry
  DROP COLUMN id,
  DROP CONSTRAINT keyframe_entry_stream_id_seq_fkey,
  ALTER COLUMN properties TYPE uuid USING encode(substring(sha256(convert_to(properties::text, 'UTF8')) FOR 16), 'hex')::uuid;
ALTER TABLE vellumor.keyframe_entry RENAME COLUMN properties TO properties_id;
