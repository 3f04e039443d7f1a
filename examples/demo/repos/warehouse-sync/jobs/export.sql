-- Nightly copy of the CRM's scoring into the marts.
INSERT INTO marts.contact_scores (contact_id, score, stage)
SELECT id, lead_score, lifecyclestage
FROM crm.contacts;
