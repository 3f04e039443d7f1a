"""Field names the scoring job writes back to the CRM."""

WRITE_SCORE = "lead_score"
WRITE_STAGE = "lifecyclestage"

READ_EMAIL = "email"
READ_VISITS = "num_visits"
