-- The graph: tenants, their systems, automations, fields and the edges between
-- them, with coverage and saved assessments.
CREATE TABLE IF NOT EXISTS schema_version (
  version    INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL
);

CREATE TABLE tenant (
  id         TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE system (
  id          TEXT PRIMARY KEY,
  tenant_id   TEXT NOT NULL,
  kind        TEXT NOT NULL,
  name        TEXT NOT NULL,
  config_json TEXT
);
CREATE INDEX system_by_tenant ON system (tenant_id, kind, name);

CREATE TABLE automation (
  id             TEXT PRIMARY KEY,
  tenant_id      TEXT NOT NULL,
  system_id      TEXT NOT NULL REFERENCES system(id),
  external_id    TEXT NOT NULL,
  name           TEXT NOT NULL,
  status         TEXT NOT NULL,
  trigger_kind   TEXT NOT NULL,
  trigger_source TEXT,
  schedule       TEXT,
  owner          TEXT,
  source_ref     TEXT,
  description    TEXT,
  method         TEXT NOT NULL,
  confidence     TEXT NOT NULL,
  first_seen     TEXT NOT NULL,
  last_seen      TEXT NOT NULL,
  last_run       TEXT,
  retired_at     TEXT
);
CREATE INDEX automation_by_system ON automation (system_id);
CREATE INDEX automation_by_tenant ON automation (tenant_id, system_id);

CREATE TABLE datapoint (
  id           TEXT PRIMARY KEY,
  tenant_id    TEXT NOT NULL,
  ref          TEXT NOT NULL,
  namespace    TEXT NOT NULL,
  object_path  TEXT NOT NULL,
  name         TEXT NOT NULL,
  label        TEXT,
  kind         TEXT,
  canonical_id TEXT,
  is_standard  INTEGER NOT NULL DEFAULT 0,
  first_seen   TEXT NOT NULL,
  last_seen    TEXT NOT NULL
);
CREATE UNIQUE INDEX datapoint_by_ref ON datapoint (tenant_id, ref);

CREATE TABLE edge (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id     TEXT NOT NULL,
  automation_id TEXT NOT NULL REFERENCES automation(id),
  datapoint_id  TEXT NOT NULL REFERENCES datapoint(id),
  direction     TEXT NOT NULL,
  evidence      TEXT,
  method        TEXT NOT NULL,
  confidence    TEXT NOT NULL,
  review_state  TEXT NOT NULL,
  first_seen    TEXT NOT NULL,
  last_seen     TEXT NOT NULL,
  reviewed_at   TEXT,
  UNIQUE (tenant_id, automation_id, datapoint_id, direction)
);
CREATE INDEX edge_by_datapoint ON edge (tenant_id, datapoint_id, direction);

CREATE TABLE edge_value (
  tenant_id  TEXT NOT NULL,
  edge_id    INTEGER NOT NULL REFERENCES edge(id) ON DELETE CASCADE,
  value_type TEXT NOT NULL,
  value      TEXT NOT NULL DEFAULT '',
  source_ref TEXT,
  evidence   TEXT,
  first_seen TEXT NOT NULL,
  last_seen  TEXT NOT NULL,
  PRIMARY KEY (tenant_id, edge_id, value_type, value)
);
-- Cascading deletes look children up by edge alone.
CREATE INDEX edge_value_by_edge ON edge_value (edge_id);

CREATE TABLE coverage (
  tenant_id    TEXT NOT NULL,
  system_id    TEXT NOT NULL REFERENCES system(id),
  total_known  INTEGER NOT NULL,
  n_declared   INTEGER NOT NULL DEFAULT 0,
  n_api        INTEGER NOT NULL DEFAULT 0,
  n_parsed     INTEGER NOT NULL DEFAULT 0,
  n_inferred   INTEGER NOT NULL DEFAULT 0,
  completeness TEXT NOT NULL,
  checked_at   TEXT NOT NULL,
  PRIMARY KEY (tenant_id, system_id)
);

CREATE TABLE assessment (
  id                TEXT PRIMARY KEY,
  tenant_id         TEXT NOT NULL,
  created_at        TEXT NOT NULL,
  title             TEXT NOT NULL,
  proposal_json     TEXT NOT NULL,
  findings_json     TEXT NOT NULL,
  brief_md          TEXT,
  graph_digest      TEXT NOT NULL DEFAULT '',
  knowledge_version TEXT NOT NULL DEFAULT '',
  coverage_json     TEXT NOT NULL
);
CREATE INDEX assessment_by_tenant ON assessment (tenant_id, created_at);
