-- The platform's property group of a field, filed from its property listing.
ALTER TABLE datapoint ADD COLUMN group_key TEXT;
ALTER TABLE datapoint ADD COLUMN group_label TEXT;
