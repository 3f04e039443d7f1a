// The program's two roots. Every path is computed from one of them; no
// component derives a path from where its own code lives.
//
// resources: read-only files shipped with the program (schema/, supabase/,
//   knowledge/, templates, assets, examples/). A binary run from an install
//   prefix (one whose ../share/quorvane holds schema/) is an installed build
//   and reads them there; any other binary is a development build and reads
//   the checkout it was built from.
// home: what the user makes (tenants/). QUORVANE_HOME when set; else the
//   checkout root in development; else the platform's application-data folder.
#pragma once

#include <string>

namespace quorvane::base {

bool is_installed_build();
// Resources root; never created.
std::string resources();
// Home root; created with its parents when it comes from QUORVANE_HOME or the
// application-data folder. Throws std::runtime_error when it cannot be created.
std::string home();
// `~` or `~/...` expanded to the user's home directory; anything else as given.
std::string expand_user(const std::string& path);

}  // namespace quorvane::base
