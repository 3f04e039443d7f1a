-- Hosted sign-in: which tenants each signed-in user may reach, one row per
-- user and tenant. The web shell reads a user's rows through the platform's
-- REST API with the user's own token, so row-level security must limit the
-- answer to that user's rows. Rows are written outside the program.
CREATE TABLE public.profile (
  user_id    uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  tenant_id  text COLLATE "C" NOT NULL,
  created_at text COLLATE "C" NOT NULL
    DEFAULT (to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS') || '+00:00'),
  PRIMARY KEY (user_id, tenant_id)
);
CREATE INDEX profile_by_tenant ON public.profile (tenant_id);

ALTER TABLE public.profile ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_rows ON public.profile FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()));

REVOKE ALL ON public.profile FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.profile TO authenticated;
