-- What a hosted Supabase project provides and the migrations rely on, for a
-- plain PostgreSQL: the auth schema with its users table and uid(), and the
-- three API roles. Run only on a database without an auth schema.
CREATE SCHEMA IF NOT EXISTS auth;

CREATE TABLE IF NOT EXISTS auth.users (
  id         uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  email      text UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now()
);

-- The signed-in user, from the request claims the API gateway sets; null
-- for everyone else.
CREATE OR REPLACE FUNCTION auth.uid() RETURNS uuid
LANGUAGE sql STABLE AS $$
  SELECT nullif(coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                         nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'),
                '')::uuid
$$;

-- Roles belong to the whole cluster, which other databases may be migrating
-- at the same moment: a role created meanwhile is fine.
DO $$
DECLARE
  role_name text;
BEGIN
  FOREACH role_name IN ARRAY ARRAY['anon', 'authenticated', 'service_role'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = role_name) THEN
      BEGIN
        BEGIN
          -- The platform's service role reads past row-level security.
          EXECUTE format('CREATE ROLE %I NOLOGIN' ||
                         CASE WHEN role_name = 'service_role' THEN ' BYPASSRLS' ELSE '' END,
                         role_name);
        EXCEPTION WHEN insufficient_privilege THEN
          EXECUTE format('CREATE ROLE %I NOLOGIN', role_name);
        END;
      EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL;
      END;
    END IF;
  END LOOP;
END
$$;

GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role;
GRANT EXECUTE ON FUNCTION auth.uid() TO anon, authenticated, service_role;
