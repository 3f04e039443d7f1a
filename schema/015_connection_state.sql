-- Collect attempts, kept apart from coverage: checked_at says when the picture
-- was last true, these say what has been tried since.
CREATE TABLE connection_state (
  tenant_id            TEXT NOT NULL,
  system_id            TEXT NOT NULL REFERENCES system(id),
  last_attempt_at      TEXT NOT NULL,
  last_success_at      TEXT,
  last_error           TEXT,
  consecutive_failures INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, system_id)
);

DROP VIEW api_v1_coverage;
CREATE VIEW api_v1_coverage AS
SELECT s.tenant_id, s.kind AS system_kind, s.name AS system_name,
       COALESCE(c.total_known, 0) AS total_known,
       COALESCE(c.n_declared, 0) AS n_declared, COALESCE(c.n_api, 0) AS n_api,
       COALESCE(c.n_parsed, 0) AS n_parsed, COALESCE(c.n_inferred, 0) AS n_inferred,
       COALESCE(c.completeness, 'unknown') AS automations_completeness,
       COALESCE(c.edge_completeness, 'unknown') AS edges_completeness,
       CASE WHEN c.completeness = 'complete' AND c.edge_completeness = 'complete'
            THEN 1 ELSE 0 END AS licenses_absence_claims,
       (SELECT COUNT(*) FROM field_gap g
         WHERE g.tenant_id = s.tenant_id AND g.system_id = s.id) AS n_gaps,
       CASE WHEN c.completeness = 'complete'
             AND (c.edge_completeness = 'complete'
                  OR (SELECT COUNT(*) FROM field_gap g
                       WHERE g.tenant_id = s.tenant_id AND g.system_id = s.id) > 0)
            THEN 1 ELSE 0 END AS licenses_absence_claims_except_gaps,
       c.checked_at,
       cs.last_attempt_at, cs.last_success_at, cs.consecutive_failures, cs.last_error
FROM system s
LEFT JOIN coverage c ON c.tenant_id = s.tenant_id AND c.system_id = s.id
LEFT JOIN connection_state cs ON cs.tenant_id = s.tenant_id AND cs.system_id = s.id;
