-- One edge may test a field against the same value with different operators
-- (is, is not): the operator joins the key of an edge value.
DROP VIEW v_stage_writes;
DROP VIEW v_stage_watchers;
DROP VIEW api_v1_edge_values;

CREATE TABLE edge_value_new (
  tenant_id  TEXT NOT NULL,
  edge_id    INTEGER NOT NULL REFERENCES edge(id) ON DELETE CASCADE,
  value_type TEXT NOT NULL,
  value      TEXT NOT NULL DEFAULT '',
  source_ref TEXT,
  operator   TEXT NOT NULL DEFAULT '',
  evidence   TEXT,
  first_seen TEXT NOT NULL,
  last_seen  TEXT NOT NULL,
  PRIMARY KEY (tenant_id, edge_id, value_type, value, operator)
);
INSERT INTO edge_value_new (tenant_id, edge_id, value_type, value, source_ref, operator,
                            evidence, first_seen, last_seen)
SELECT tenant_id, edge_id, value_type, value, source_ref, operator, evidence, first_seen, last_seen
FROM edge_value;
DROP TABLE edge_value;
ALTER TABLE edge_value_new RENAME TO edge_value;
CREATE INDEX edge_value_by_edge ON edge_value (edge_id);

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

CREATE VIEW v_stage_watchers AS
SELECT e.tenant_id, d.ref AS datapoint_ref, a.id AS automation_id, a.name AS automation_name,
       s.kind AS system_kind, s.name AS system_name, a.input_capture, e.direction,
       v.operator, v.value, o.group_key, o.ordinal, o.label AS value_label
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN system s ON s.id = a.system_id
JOIN datapoint d ON d.id = e.datapoint_id
JOIN edge_value v ON v.tenant_id = e.tenant_id AND v.edge_id = e.id
LEFT JOIN datapoint_option o
  ON o.tenant_id = e.tenant_id AND o.datapoint_id = e.datapoint_id
 AND v.value_type = 'static' AND o.value = v.value
WHERE e.direction <> 'write' AND e.review_state <> 'rejected' AND a.retired_at IS NULL;

CREATE VIEW api_v1_edge_values AS
SELECT v.tenant_id, e.automation_id, v.edge_id, d.ref AS field_ref, e.direction,
       v.value_type, v.value, v.source_ref, v.operator, v.evidence
FROM edge_value v
JOIN edge e ON e.id = v.edge_id
JOIN datapoint d ON d.id = e.datapoint_id;
