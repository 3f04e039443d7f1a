"""Copies the stage of every changed deal from the warehouse into HubSpot.

Example code for ../automation.yaml: its python_constants lint checks that
every PROP_* value below is listed under the automation's `writes`.
"""

# HubSpot deal properties this job writes.
PROP_STAGE = "dealstage"
PROP_NEXT_STEP = "hs_next_step"

SOURCE_QUERY = "SELECT deal_id, stage_id, next_step FROM sales.deals WHERE changed"


def sync(warehouse, hubspot):
    for row in warehouse.query(SOURCE_QUERY):
        hubspot.update_deal(
            row["deal_id"],
            {PROP_STAGE: row["stage_id"], PROP_NEXT_STEP: row["next_step"]},
        )
