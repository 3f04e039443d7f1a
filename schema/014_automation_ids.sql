-- Automation ids are keyed by their system ("{system id}|{local id}"), since
-- one portal holds several systems of one kind whose items share integer ids.
-- Rewrites ids of the older "{tenant}|{kind}|{local id}" form, edges included.
BEGIN;
PRAGMA defer_foreign_keys = ON;

CREATE TEMP TABLE automation_id_move AS
SELECT a.id AS old_id,
       s.id || '|' || substr(a.id, length(a.tenant_id || '|' || s.kind || '|') + 1) AS new_id
FROM automation a
JOIN system s ON s.id = a.system_id
WHERE substr(a.id, 1, length(s.id) + 1) <> s.id || '|'
  AND substr(a.id, 1, length(a.tenant_id || '|' || s.kind || '|')) = a.tenant_id || '|' || s.kind || '|';

UPDATE edge SET automation_id = (SELECT new_id FROM automation_id_move WHERE old_id = edge.automation_id)
WHERE automation_id IN (SELECT old_id FROM automation_id_move);
UPDATE automation SET id = (SELECT new_id FROM automation_id_move WHERE old_id = automation.id)
WHERE id IN (SELECT old_id FROM automation_id_move);

DROP TABLE automation_id_move;
COMMIT;
