-- Automations that record what someone typed (forms) write without deciding.
ALTER TABLE automation ADD COLUMN input_capture INTEGER NOT NULL DEFAULT 0;

CREATE VIEW v_deciding_writers_per_datapoint AS
SELECT e.tenant_id, e.datapoint_id, d.ref AS datapoint_ref,
       COUNT(DISTINCT e.automation_id) AS n_writers
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN datapoint d ON d.id = e.datapoint_id
WHERE e.direction = 'write' AND e.review_state <> 'rejected' AND a.retired_at IS NULL
  AND a.input_capture = 0
GROUP BY e.tenant_id, e.datapoint_id, d.ref;
