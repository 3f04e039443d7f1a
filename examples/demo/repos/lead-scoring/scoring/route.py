"""Assigns an owner to every contact whose lead_score crossed the threshold."""

THRESHOLD = 80


def route(contact, owners):
    if contact["lead_score"] < THRESHOLD:
        return None
    owner = owners.next_available()
    return {"hubspot_owner_id": owner.id, "lifecyclestage": "salesqualifiedlead"}
