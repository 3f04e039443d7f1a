-- Background jobs of the web shell and the worker (the table comes with the
-- schema): its index, and reading by signed-in users of the job's tenant.
CREATE INDEX job_run_by_start ON public.job_run (tenant_id, started_at);

ALTER TABLE public.job_run ENABLE ROW LEVEL SECURITY;
CREATE POLICY tenant_read ON public.job_run FOR SELECT TO authenticated
  USING (tenant_id IN (SELECT quorvane_private.visible_tenants()));
GRANT SELECT ON public.job_run TO authenticated;
