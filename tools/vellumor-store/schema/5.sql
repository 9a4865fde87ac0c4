-- Version 5: the graph's problems, as vellumor-check finds them, kept with
-- their beginning and end (vellumor.problems, problems_at in functions.sql).

-- One problem of a source: code and severity as vellumor-check spells them,
-- the subject it names, the detail (its sentence in "message", the entries it
-- names, the values involved), and when it began and ended (NULL while it
-- stands). The store writes each in the transaction of the records that made
-- it begin or end; a problem is one row however often it is written, by its
-- source, code, subject and beginning.
CREATE TABLE vellumor.problem (
  source_id integer NOT NULL REFERENCES vellumor.source,
  code text NOT NULL,
  severity text NOT NULL CHECK (severity IN ('info', 'warning', 'error')),
  subject text NOT NULL,
  detail jsonb NOT NULL,
  began timestamptz NOT NULL,
  ended timestamptz,
  PRIMARY KEY (source_id, code, subject, began)
);
CREATE INDEX problem_standing ON vellumor.problem (source_id, severity) WHERE ended IS NULL;
CREATE INDEX problem_began ON vellumor.problem (began);

-- The moment the checks were brought to after the stream's last stored record
-- (the records' time moved on while the stream was quiet, or its end was
-- reached), NULL when nothing moved it past that record: a store that starts
-- again replays the stream to the same place.
ALTER TABLE vellumor.stream ADD COLUMN checked_to timestamptz;

-- Sources stored before this version: their problems are found by the next
-- store that connects, which runs the checks over their records.
ALTER TABLE vellumor.source ADD COLUMN problems_pending boolean NOT NULL DEFAULT true;
ALTER TABLE vellumor.source ALTER COLUMN problems_pending SET DEFAULT false;

-- The roles allow_store let store before may write the problems too.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT DISTINCT a.grantee FROM pg_class c, aclexplode(c.relacl) a
           WHERE c.oid = 'vellumor.stream'::regclass AND a.privilege_type = 'INSERT' AND a.grantee <> c.relowner
  LOOP
    EXECUTE format('GRANT SELECT, INSERT, UPDATE ON vellumor.problem TO %s', r.grantee::regrole);
    EXECUTE format('GRANT UPDATE ON vellumor.source TO %s', r.grantee::regrole);
  END LOOP;
END $$;
