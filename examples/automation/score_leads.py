"""Scores a contact when a form is submitted.

Example code for ../automation.yaml: its names_in_source lint checks that every
field the automation declares still occurs in this file.
"""


def handle(event, hubspot, sheet):
    if event["recent_conversion_event_name"] is None:
        return
    contact = hubspot.get_contact(event["contact_id"], ["email", "lifecyclestage"])
    if contact["lifecyclestage"] != "lead":
        return
    score = 10 if contact["email"].endswith(".com") else 5
    hubspot.update_contact(contact["id"], {"hs_lead_status": "OPEN" if score > 5 else "NEW"})
    sheet.append_row({"Email": contact["email"], "Lead Score": score})
