-- Whether every field each automation touches was resolved, and the fields a
-- run knows it could not resolve.
ALTER TABLE coverage ADD COLUMN edge_completeness TEXT NOT NULL DEFAULT 'unknown';

CREATE TABLE field_gap (
  tenant_id   TEXT NOT NULL,
  system_id   TEXT NOT NULL REFERENCES system(id),
  source_key  TEXT NOT NULL,
  namespace   TEXT NOT NULL,
  object_path TEXT NOT NULL DEFAULT '',
  name        TEXT NOT NULL,
  reason      TEXT,
  seen_at     TEXT NOT NULL,
  PRIMARY KEY (tenant_id, system_id, source_key, namespace, object_path, name)
);
