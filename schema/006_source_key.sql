-- The producer that wrote an automation; retirement is confined to it.
ALTER TABLE automation ADD COLUMN source_key TEXT NOT NULL DEFAULT 'unknown';
CREATE INDEX automation_by_source ON automation (system_id, source_key);
