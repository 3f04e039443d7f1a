/*
 * Builds and validates field references and the pipe-joined row identifiers made from them.
 * parse_ref only splits the text form at its first colon and last dot and checks the namespace's
 * characters; make_ref then does the content checks. Every identifier builder sends the tenant
 * through tenant_part and free-text names through slug, so ids of one tenant share one normalized
 * prefix.
 */
#include "core/ref.h"

#include "base/text.h"

namespace quorvane::core {

using base::quoted;

Ref make_ref(std::string_view namespace_, std::string_view object_path, std::string_view name) {
  // Namespace and object path are trimmed and lower-cased, the name is kept as given: (" CRM ",
  // "Contact", "LifecycleStage") gives crm, contact, LifecycleStage.
  Ref ref{base::lower(base::trim(namespace_)), base::lower(base::trim(object_path)),
          std::string(name)};
  // Pointers into `ref`, so the checks see the normalized values; the labels only name the part in
  // the error.
  const std::pair<const char*, const std::string*> parts[] = {
      {"namespace", &ref.namespace_}, {"object_path", &ref.object_path}, {"name", &ref.name}};
  for (const auto& [label, part] : parts) {
    if (part->empty()) throw RefError(std::string(label) + " must not be empty");
    // '|' is refused because it separates the parts of every identifier built below.
    if (base::contains_space(*part) || part->find('|') != std::string::npos)
      throw RefError(std::string(label) + " must not contain whitespace or '|': " + quoted(*part));
  }
  if (ref.object_path.find(':') != std::string::npos || ref.name.find(':') != std::string::npos)
    throw RefError("only the namespace separator may contain ':'");
  // parse_ref splits at the last dot, so only the object path may hold dots:
  // "crm:deal.stage.label" gives object path "deal.stage" and name "label".
  if (ref.name.find('.') != std::string::npos)
    throw RefError("name must not contain '.': " + quoted(ref.name));
  return ref;
}

Ref parse_ref(std::string_view text) {
  std::string t = base::trim(text);
  size_t colon = t.find(':');
  // The colon must exist and must be neither the first nor the last character.
  bool ok = colon != std::string::npos && colon > 0 && colon + 1 < t.size();
  // Namespace characters are checked, not lower-cased, so "CRM:contact.x" is refused here.
  for (size_t i = 0; ok && i < colon; ++i) {
    char c = t[i];
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (!ok) throw RefError("not a datapoint ref: " + quoted(t));
  std::string rest = t.substr(colon + 1);
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) throw RefError("ref needs an object path and a name: " + quoted(t));
  return make_ref(t.substr(0, colon), rest.substr(0, dot), rest.substr(dot + 1));
}

std::string tenant_part(std::string_view tenant_id) {
  std::string t = base::lower(base::trim(tenant_id));
  if (t.empty() || base::contains_space(t) || t.find('|') != std::string::npos)
    throw RefError("bad tenant id: " + quoted(tenant_id));
  return t;
}

// Lower-cases, then collapses each run of characters other than a-z, 0-9, '.' and '_' into one
// '-': "  My Portal! " becomes "my-portal-", then "my-portal" once the edge dashes are cut.
std::string slug(std::string_view value) {
  std::string t = base::lower(base::trim(value));
  std::string out;
  bool in_run = false;
  // A '-' joins the run around it, so "my--portal" and "My Portal" slug alike.
  for (char c : t) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (keep) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
  }
  size_t b = out.find_first_not_of('-');
  // Nothing but dashes (for example "!!!") or empty input leaves no slug.
  if (b == std::string::npos) throw RefError("cannot slug: " + quoted(value));
  size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

// The ref text is neither parsed nor checked here; only the tenant is normalized.
std::string datapoint_id(std::string_view tenant_id, std::string_view ref) {
  return tenant_part(tenant_id) + "|" + std::string(ref);
}

std::string datapoint_id(std::string_view tenant_id, const Ref& ref) {
  return datapoint_id(tenant_id, ref.text());
}

// The kind is lower-cased but not slugged, unlike the name.
std::string system_id(std::string_view tenant_id, std::string_view kind, std::string_view name) {
  return tenant_part(tenant_id) + "|" + base::lower(kind) + "|" + slug(name);
}

std::string system_id(std::string_view tenant_id, SystemKind kind, std::string_view name) {
  return system_id(tenant_id, to_text(kind), name);
}

std::string automation_id(std::string_view tenant_id, std::string_view system_kind,
                          std::string_view system_name, std::string_view local_id) {
  return system_id(tenant_id, system_kind, system_name) + "|" + slug(local_id);
}

std::string automation_id(std::string_view tenant_id, SystemKind system_kind,
                          std::string_view system_name, std::string_view local_id) {
  return automation_id(tenant_id, to_text(system_kind), system_name, local_id);
}

}  // namespace quorvane::core
