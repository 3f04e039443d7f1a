-- Values on condition edges: what an automation tests a field against, with
-- the condition's operator (empty text on writes).
ALTER TABLE edge_value ADD COLUMN operator TEXT NOT NULL DEFAULT '';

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
