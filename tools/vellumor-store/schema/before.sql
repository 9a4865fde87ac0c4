-- Run first in every upgrade: the functions, types and views of the version
-- before go (functions.sql makes this version's), their grants kept for
-- after.sql to give again.
CREATE TEMP TABLE vellumor_grants ON COMMIT DROP AS
  SELECT 'FUNCTION ' || p.oid::regprocedure::text AS object, a.grantee, a.privilege_type
  FROM pg_proc p, aclexplode(p.proacl) a
  WHERE p.pronamespace = 'vellumor'::regnamespace AND a.grantee <> p.proowner
  UNION ALL
  SELECT 'TABLE ' || c.oid::regclass::text, a.grantee, a.privilege_type
  FROM pg_class c, aclexplode(c.relacl) a
  WHERE c.relnamespace = 'vellumor'::regnamespace AND c.relkind = 'v' AND a.grantee <> c.relowner;

-- Each kind in one statement, which may drop objects that depend on each other.
DO $$
DECLARE
  v_list text;
BEGIN
  SELECT string_agg(c.oid::regclass::text, ', ') INTO v_list
  FROM pg_class c WHERE c.relnamespace = 'vellumor'::regnamespace AND c.relkind = 'v';
  IF v_list IS NOT NULL THEN EXECUTE 'DROP VIEW ' || v_list; END IF;
  SELECT string_agg(p.oid::regprocedure::text, ', ') INTO v_list
  FROM pg_proc p WHERE p.pronamespace = 'vellumor'::regnamespace;
  IF v_list IS NOT NULL THEN EXECUTE 'DROP FUNCTION ' || v_list; END IF;
  SELECT string_agg(t.oid::regtype::text, ', ') INTO v_list
  FROM pg_type t JOIN pg_class c ON c.oid = t.typrelid
  WHERE t.typnamespace = 'vellumor'::regnamespace AND c.relkind = 'c';
  IF v_list IS NOT NULL THEN EXECUTE 'DROP TYPE ' || v_list; END IF;
END $$;
