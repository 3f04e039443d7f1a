-- Consumers the graph does not hold as automations (everything but flows,
-- lists and forms), stored once so every reader agrees.
ALTER TABLE datapoint ADD COLUMN external_consumers INTEGER;

UPDATE datapoint
SET external_consumers = (
  SELECT COALESCE(SUM(CAST(j.value AS INTEGER)), 0)
  FROM json_each(datapoint.usages_json) j
  WHERE j.key NOT IN ('flow', 'list', 'form')
)
WHERE usages_json IS NOT NULL;
