-- Background jobs of the web shell and the worker, with their logs.
CREATE TABLE job_run (
  tenant_id   TEXT NOT NULL,
  id          TEXT NOT NULL,
  system_id   TEXT,
  title       TEXT NOT NULL,
  status      TEXT NOT NULL,
  started_at  TEXT NOT NULL,
  finished_at TEXT,
  error       TEXT,
  log         TEXT NOT NULL DEFAULT '',
  host        TEXT,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX job_run_by_start ON job_run (tenant_id, started_at);
