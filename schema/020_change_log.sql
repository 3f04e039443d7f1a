-- One row per difference between two collects; rows are only ever appended.
CREATE TABLE change_log (
  tenant_id    TEXT NOT NULL,
  id           TEXT NOT NULL,
  at           TEXT NOT NULL,
  system_id    TEXT,
  subject_kind TEXT NOT NULL,
  subject_id   TEXT NOT NULL,
  subject_name TEXT NOT NULL,
  kind         TEXT NOT NULL,
  field_ref    TEXT,
  before       TEXT,
  after        TEXT,
  detail       TEXT NOT NULL,
  n_writers    INTEGER,
  n_readers    INTEGER,
  n_consumers  INTEGER,
  n_systems    INTEGER,
  n_named      INTEGER,
  PRIMARY KEY (tenant_id, id)
);
CREATE INDEX change_log_by_time ON change_log (tenant_id, at, id);
CREATE INDEX change_log_by_field ON change_log (tenant_id, field_ref, at);
