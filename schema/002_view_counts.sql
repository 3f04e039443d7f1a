-- Writers and readers per field: live automations only, rejected edges left out.
CREATE VIEW v_writers_per_datapoint AS
SELECT e.tenant_id, e.datapoint_id, d.ref AS datapoint_ref,
       COUNT(DISTINCT e.automation_id) AS n_writers
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN datapoint d ON d.id = e.datapoint_id
WHERE e.direction = 'write' AND e.review_state <> 'rejected' AND a.retired_at IS NULL
GROUP BY e.tenant_id, e.datapoint_id, d.ref;

CREATE VIEW v_readers_per_datapoint AS
SELECT e.tenant_id, e.datapoint_id, d.ref AS datapoint_ref,
       COUNT(DISTINCT e.automation_id) AS n_readers
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN datapoint d ON d.id = e.datapoint_id
WHERE e.direction IN ('read', 'trigger_on', 'enroll_on', 'filter_on')
  AND e.review_state <> 'rejected' AND a.retired_at IS NULL
GROUP BY e.tenant_id, e.datapoint_id, d.ref;
