// Field references and row identifiers. A field's name keeps the platform's
// exact spelling everywhere; the parts the system assigns itself (namespace,
// object path, tenant, system kind) are lower-cased.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"
#include "core/vocab.h"

namespace quorvane::core {

// A reference or identifier that cannot be built; always the caller's fault.
class RefError : public base::InvalidValueError {
 public:
  using base::InvalidValueError::InvalidValueError;
};

// "{namespace}:{object_path}.{name}", free of any tenant.
struct Ref {
  std::string namespace_;  // lower-cased, trimmed
  std::string object_path;  // lower-cased, trimmed; may hold '.'
  std::string name;         // exact spelling; no '.'

  std::string text() const { return namespace_ + ":" + object_path + "." + name; }
  // Reference without its namespace: "contact.lifecyclestage".
  std::string short_name() const { return object_path + "." + name; }
  bool operator==(const Ref&) const = default;
};

// Validates and builds a reference. Throws RefError.
Ref make_ref(std::string_view namespace_, std::string_view object_path, std::string_view name);
// Parses the text form (trimmed first; the namespace must already be lower
// case). Throws RefError.
Ref parse_ref(std::string_view text);

// The tenant part of every identifier: trimmed and lower-cased. Throws RefError.
std::string tenant_part(std::string_view tenant_id);
// Throws RefError when the slug of `value` is empty.
std::string slug(std::string_view value);

// "{tenant}|{ref}"; `ref` is used as given.
std::string datapoint_id(std::string_view tenant_id, std::string_view ref);
std::string datapoint_id(std::string_view tenant_id, const Ref& ref);
// "{tenant}|{kind}|{slug of name}".
std::string system_id(std::string_view tenant_id, std::string_view kind, std::string_view name);
std::string system_id(std::string_view tenant_id, SystemKind kind, std::string_view name);
// "{system id}|{slug of local id}".
std::string automation_id(std::string_view tenant_id, std::string_view system_kind,
                          std::string_view system_name, std::string_view local_id);
std::string automation_id(std::string_view tenant_id, SystemKind system_kind,
                          std::string_view system_name, std::string_view local_id);

}  // namespace quorvane::core
