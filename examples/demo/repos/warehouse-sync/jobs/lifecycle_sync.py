"""Pushes the warehouse's view of each contact's stage back to the CRM."""


def run(warehouse, crm):
    for row in warehouse.query("SELECT contact_id, score FROM marts.contact_scores"):
        stage = "customer" if row["score"] >= 95 else "lead"
        crm.update_contact(row["contact_id"], {"lifecyclestage": stage})
