-- Cached positions of drawn nodes; never deleted, so a node that returns keeps its place.
CREATE TABLE layout (
  tenant_id  TEXT NOT NULL,
  view       TEXT NOT NULL,
  node_id    TEXT NOT NULL,
  x          REAL NOT NULL,
  y          REAL NOT NULL,
  z          REAL NOT NULL,
  first_seen TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (tenant_id, view, node_id)
);
