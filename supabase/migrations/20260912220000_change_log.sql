-- The change log (the table comes with the schema; rows are only ever
-- appended): its indexes, and reading by signed-in users of the row's tenant.
CREATE INDEX change_log_by_time ON public.change_log (tenant_id, at, id);
CREATE INDEX change_log_by_field ON public.change_log (tenant_id, field_ref, at);

ALTER TABLE public.change_log ENABLE ROW LEVEL SECURITY;
CREATE POLICY tenant_read ON public.change_log FOR SELECT TO authenticated
  USING (tenant_id IN (SELECT quorvane_private.visible_tenants()));
GRANT SELECT ON public.change_log TO authenticated;
