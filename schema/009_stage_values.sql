-- Ordered value domains of state fields, and every write placed on them.
CREATE TABLE datapoint_option (
  tenant_id    TEXT NOT NULL,
  datapoint_id TEXT NOT NULL REFERENCES datapoint(id),
  group_key    TEXT NOT NULL DEFAULT '',
  group_label  TEXT,
  value        TEXT NOT NULL,
  label        TEXT,
  ordinal      INTEGER NOT NULL,
  is_terminal  INTEGER NOT NULL DEFAULT 0,
  first_seen   TEXT NOT NULL,
  last_seen    TEXT NOT NULL,
  PRIMARY KEY (tenant_id, datapoint_id, group_key, value)
);
CREATE INDEX datapoint_option_by_value ON datapoint_option (tenant_id, datapoint_id, value);

CREATE VIEW v_stage_writes AS
SELECT e.tenant_id, d.ref AS datapoint_ref, a.id AS automation_id, a.name AS automation_name,
       s.kind AS system_kind, s.name AS system_name, a.input_capture,
       v.value_type, v.value, v.source_ref, o.group_key, o.ordinal, o.label AS value_label
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN system s ON s.id = a.system_id
JOIN datapoint d ON d.id = e.datapoint_id
LEFT JOIN edge_value v ON v.tenant_id = e.tenant_id AND v.edge_id = e.id
LEFT JOIN datapoint_option o
  ON o.tenant_id = e.tenant_id AND o.datapoint_id = e.datapoint_id
 AND v.value_type = 'static' AND o.value = v.value
WHERE e.direction = 'write' AND e.review_state <> 'rejected' AND a.retired_at IS NULL;
