-- Named gaps: a partial edge picture narrowed to the fields a run could not
-- resolve, so absence claims about every other field can be licensed.
CREATE VIEW api_v1_field_gaps AS
SELECT g.tenant_id, g.namespace, g.object_path, g.name, s.kind AS system_kind,
       s.name AS system_name, g.reason, g.source_key, g.seen_at
FROM field_gap g
JOIN system s ON s.id = g.system_id;

DROP VIEW api_v1_coverage;
CREATE VIEW api_v1_coverage AS
SELECT c.tenant_id, s.kind AS system_kind, s.name AS system_name, c.total_known,
       c.n_declared, c.n_api, c.n_parsed, c.n_inferred,
       c.completeness AS automations_completeness, c.edge_completeness AS edges_completeness,
       CASE WHEN c.completeness = 'complete' AND c.edge_completeness = 'complete'
            THEN 1 ELSE 0 END AS licenses_absence_claims,
       (SELECT COUNT(*) FROM field_gap g
         WHERE g.tenant_id = c.tenant_id AND g.system_id = c.system_id) AS n_gaps,
       CASE WHEN c.completeness = 'complete'
             AND (c.edge_completeness = 'complete'
                  OR (SELECT COUNT(*) FROM field_gap g
                       WHERE g.tenant_id = c.tenant_id AND g.system_id = c.system_id) > 0)
            THEN 1 ELSE 0 END AS licenses_absence_claims_except_gaps,
       c.checked_at
FROM coverage c
JOIN system s ON s.id = c.system_id;
