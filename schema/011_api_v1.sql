-- The published contract v1: read-only views over the internal tables. Callers
-- read these; the tables behind them may change with any migration.
CREATE VIEW api_v1_meta AS
SELECT 'v1' AS contract_version,
       'api_v1_automations,api_v1_fields,api_v1_edges,api_v1_edge_values,api_v1_field_options,api_v1_coverage,api_v1_field_gaps' AS views,
       'Read-only views of one tenant''s automation graph. Retired automations are listed with is_live 0 and left out of every count; rejected edges are listed in api_v1_edges and left out of every count. An absence is licensed only where api_v1_coverage says so.' AS description;

CREATE VIEW api_v1_automations AS
SELECT a.tenant_id, a.id AS automation_id, a.external_id, a.name,
       s.kind AS system_kind, s.name AS system_name,
       a.status, a.trigger_kind, a.trigger_source, a.schedule, a.owner, a.source_ref,
       a.description, a.method, a.confidence, a.source_key,
       CASE WHEN a.retired_at IS NULL THEN 1 ELSE 0 END AS is_live,
       a.input_capture, a.first_seen, a.last_seen, a.last_run, a.retired_at
FROM automation a
JOIN system s ON s.id = a.system_id;

CREATE VIEW api_v1_fields AS
SELECT d.tenant_id, d.ref AS field_ref, d.namespace, d.object_path, d.name, d.label, d.kind,
       d.is_standard,
       (SELECT COUNT(DISTINCT e.automation_id) FROM edge e
          JOIN automation a ON a.id = e.automation_id
         WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id AND e.direction = 'write'
           AND e.review_state <> 'rejected' AND a.retired_at IS NULL) AS n_writers,
       (SELECT COUNT(DISTINCT e.automation_id) FROM edge e
          JOIN automation a ON a.id = e.automation_id
         WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id AND e.direction = 'write'
           AND e.review_state <> 'rejected' AND a.retired_at IS NULL
           AND a.input_capture = 0) AS n_deciding_writers,
       (SELECT COUNT(DISTINCT e.automation_id) FROM edge e
          JOIN automation a ON a.id = e.automation_id
         WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id
           AND e.direction IN ('read', 'trigger_on', 'enroll_on', 'filter_on')
           AND e.review_state <> 'rejected' AND a.retired_at IS NULL) AS n_readers,
       d.external_consumers,
       CASE WHEN d.usages_json IS NULL THEN 0 ELSE 1 END AS usages_checked,
       d.usages_checked_at,
       (SELECT COUNT(*) FROM datapoint_option o
         WHERE o.tenant_id = d.tenant_id AND o.datapoint_id = d.id) AS n_options,
       d.first_seen, d.last_seen
FROM datapoint d;

CREATE VIEW api_v1_edges AS
SELECT e.tenant_id, e.id AS edge_id, e.automation_id, a.name AS automation_name,
       s.kind AS system_kind, s.name AS system_name, d.ref AS field_ref, e.direction,
       e.method, e.confidence, e.review_state, e.evidence,
       CASE WHEN a.retired_at IS NULL THEN 1 ELSE 0 END AS is_live,
       a.input_capture, e.first_seen, e.last_seen, e.reviewed_at
FROM edge e
JOIN automation a ON a.id = e.automation_id
JOIN system s ON s.id = a.system_id
JOIN datapoint d ON d.id = e.datapoint_id;

CREATE VIEW api_v1_edge_values AS
SELECT v.tenant_id, e.automation_id, v.edge_id, d.ref AS field_ref, e.direction,
       v.value_type, v.value, v.source_ref, v.operator, v.evidence
FROM edge_value v
JOIN edge e ON e.id = v.edge_id
JOIN datapoint d ON d.id = e.datapoint_id;

CREATE VIEW api_v1_field_options AS
SELECT o.tenant_id, d.ref AS field_ref, o.group_key, o.group_label, o.ordinal, o.value,
       o.label, o.is_terminal
FROM datapoint_option o
JOIN datapoint d ON d.id = o.datapoint_id;

CREATE VIEW api_v1_coverage AS
SELECT c.tenant_id, s.kind AS system_kind, s.name AS system_name, c.total_known,
       c.n_declared, c.n_api, c.n_parsed, c.n_inferred,
       c.completeness AS automations_completeness, c.edge_completeness AS edges_completeness,
       CASE WHEN c.completeness = 'complete' AND c.edge_completeness = 'complete'
            THEN 1 ELSE 0 END AS licenses_absence_claims,
       c.checked_at
FROM coverage c
JOIN system s ON s.id = c.system_id;
