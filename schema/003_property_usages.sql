-- Consumer counts from a property export: null means never checked, '{}' checked and none.
ALTER TABLE datapoint ADD COLUMN usages_json TEXT;
ALTER TABLE datapoint ADD COLUMN usages_source TEXT;
ALTER TABLE datapoint ADD COLUMN usages_checked_at TEXT;
