-- Run last in every upgrade: the grants before.sql kept, given again to the
-- functions and views that are still there.
DO $$
DECLARE
  g record;
BEGIN
  FOR g IN SELECT * FROM vellumor_grants LOOP
    BEGIN
      EXECUTE format('GRANT %s ON %s TO %s', g.privilege_type, g.object,
                     CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE g.grantee::regrole::text END);
    EXCEPTION WHEN undefined_function OR undefined_table THEN
      NULL;  -- gone in this version
    END;
  END LOOP;
END $$;
