// One tenant graph store over one connection: a SQLite file (or in-memory
// database) per tenant, or one hosted Postgres database for all tenants. The
// same statement texts run on both. Opening always migrates to the final
// schema. A Store belongs to one thread at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/result.h"
#include "core/vocab.h"

namespace quorvane::core {

// The timestamp every store write uses (UTC, second precision, "+00:00").
std::string now();

// Arguments of upsert_automation. Status, trigger kind and system kind are
// stored as given; method is checked against its vocabulary.
struct AutomationSpec {
  std::string system_kind;
  std::string system_name;
  std::string local_id;
  std::string name;
  std::string method;
  std::string status = "unknown";
  std::string trigger_kind = "unknown";
  std::optional<std::string> trigger_source;
  std::optional<std::string> schedule;
  std::optional<std::string> owner;
  std::optional<std::string> source_ref;
  std::optional<std::string> description;
  std::optional<std::string> external_id;
  std::optional<std::string> last_run;
  std::string source_key = "unknown";
  bool input_capture = false;
};

// One edge of upsert_edges.
struct EdgeSpec {
  std::string automation_id;
  std::string ref;
  std::string direction;
  std::string method;
  std::optional<std::string> evidence;
};

// (automation id, datapoint id, direction): the identity of an edge.
using EdgeTriple = std::tuple<std::string, std::string, std::string>;

// One row of the change log.
struct ChangeRow {
  std::string id;  // empty: 16 random hexadecimal characters are drawn
  std::string at;  // empty: now()
  std::optional<std::string> system_id;
  std::string subject_kind;
  std::string subject_id;
  std::string subject_name;
  std::string kind;
  std::optional<std::string> field_ref;
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::string detail;
  std::optional<int64_t> n_writers, n_readers, n_consumers, n_systems, n_named;
};

// The usages record of one field: whether its consumers were ever checked
// and, if so, what the property export said.
struct Usages {
  bool checked = false;
  std::optional<std::map<std::string, int64_t>> usages;
  std::optional<std::string> source;
  std::optional<std::string> checked_at;
  std::optional<int64_t> external;
};

// Filters of Store::changes.
struct ChangeFilter {
  std::optional<std::string> since;
  std::optional<std::string> kind;
  std::optional<std::string> system_id;
  std::optional<std::string> field_ref;
  int64_t limit = 200;
};

class Store {
 public:
  explicit Store(std::unique_ptr<Connection> conn);
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // --- locating and opening -------------------------------------------------
  static bool is_postgres_url(std::string_view target);
  // A Postgres connection for a Postgres URL, else a SQLite one.
  static std::unique_ptr<Connection> connect(const std::string& target);
  // tenant_dir/quorvane.sqlite, first moving a store left under the former
  // name (with its lock and journal companions) when only that exists.
  static std::string db_path(const std::string& tenant_dir);
  // QUORVANE_DATABASE_URL, absent when unset or empty.
  static std::optional<std::string> hosted_url();
  // The hosted database when configured, else the tenant directory's file.
  static Store at(const std::string& tenant_dir);
  // True when at() would find a store rather than create one.
  static bool available(const std::string& tenant_dir);
  // Where the store lives, fit to print (a hosted URL redacted).
  static std::string target(const std::string& tenant_dir);
  // The URL with its password replaced by "***".
  static std::string db_redact(const std::string& url);
  // An open, migrated store: a SQLite path, a Postgres URL or ":memory:".
  // Throws DatabaseError (the database's own open error for a missing
  // directory, which is never created) or the failing migration's error.
  static Store open(const std::string& target = ":memory:");

  // Brings the schema up to date; returns the highest version known. For
  // SQLite `path` is the database file (its ".lock" companion serialises
  // runs; empty for an in-memory database); `schema_dir` defaults to the
  // resources root's schema/. On Postgres `path` is unused and `schema_dir`
  // defaults to supabase/migrations (see migrate_postgres, core/postgres.h).
  int migrate(const std::string& path, const std::string& schema_dir = "");

  // --- statements -----------------------------------------------------------
  std::string_view dialect() const;
  Cursor execute(std::string_view sql, const Params& params = {});
  std::vector<Row> query(std::string_view sql, const Params& params = {});
  // Runs `work` as one batch of writes (pipelined on Postgres); on failure
  // the transaction is rolled back and the error passed on.
  void batch(const std::function<void()>& work);
  void commit();
  void rollback();
  void close();
  Connection& connection() { return *conn_; }

  // --- writes (the caller commits unless stated) ----------------------------
  std::string upsert_tenant(std::string_view tenant_id, const std::optional<std::string>& name = {});
  std::string upsert_system(std::string_view tenant_id, std::string_view kind, std::string_view name,
                            const std::optional<std::string>& config_json = {});
  // Upserts the system first.
  std::string upsert_automation(std::string_view tenant_id, const AutomationSpec& spec);
  std::string upsert_datapoint(std::string_view tenant_id, std::string_view ref,
                               const std::optional<std::string>& label = {},
                               const std::optional<std::string>& kind = {},
                               const std::optional<std::string>& canonical_id = {},
                               std::optional<bool> is_standard = {},
                               const std::optional<std::string>& group_key = {},
                               const std::optional<std::string>& group_label = {});
  // Files existing datapoints into property groups; never creates one.
  int64_t set_groups(
      std::string_view tenant_id,
      const std::map<std::string, std::pair<std::string, std::optional<std::string>>>& groups);
  // One (datapoint id, edge id) per input, in input order.
  std::vector<std::pair<std::string, int64_t>> upsert_edges(std::string_view tenant_id,
                                                            const std::vector<EdgeSpec>& edges);
  // Replaces every value of the edge; an empty list clears them.
  int64_t set_edge_values(std::string_view tenant_id, int64_t edge_id,
                          const std::vector<EdgeValue>& values);
  // Replaces a field's ordered domain.
  int64_t set_options(std::string_view tenant_id, std::string_view ref,
                      const std::vector<DiscoveredOption>& options);
  std::string set_usages(std::string_view tenant_id, std::string_view ref,
                         const std::map<std::string, int64_t>& usages, std::string_view source,
                         const std::optional<std::string>& label = {},
                         const std::optional<std::string>& kind = {},
                         std::optional<bool> is_standard = {});
  void set_coverage(std::string_view tenant_id, std::string_view system_id, int64_t total_known,
                    std::string_view completeness, std::string_view edge_completeness = "unknown");
  int64_t set_gaps(std::string_view tenant_id, std::string_view system_id,
                   std::string_view source_key, const std::vector<DiscoveredGap>& gaps,
                   bool replace);
  // Commits.
  void record_attempt(std::string_view tenant_id, std::string_view system_id, bool ok,
                      const std::optional<std::string>& error = {}, bool full = false);
  int64_t mark_retired(std::string_view tenant_id, std::string_view system_id,
                       const std::vector<std::string>& seen_ids,
                       const std::optional<std::string>& source_key = {});
  std::vector<std::pair<std::string, int64_t>> retire_system(
      std::string_view tenant_id, std::string_view name,
      const std::optional<std::string>& kind = {});
  int64_t prune_edges(std::string_view tenant_id, const std::vector<std::string>& automation_ids,
                      const std::vector<EdgeTriple>& seen);
  // `report` is a JSON object with optional "proposal", "findings", "coverage".
  std::string save_assessment(std::string_view tenant_id, std::string_view title,
                              const std::string& report_json, std::string_view graph_digest = "",
                              std::string_view knowledge_version = "");
  bool set_narrative(std::string_view tenant_id, std::string_view assessment_id,
                     std::string_view narrative);
  // Commits.
  void save_layout(std::string_view tenant_id, std::string_view view,
                   const std::map<std::string, std::tuple<double, double, double>>& positions);
  void save_job_run(std::string_view tenant_id, std::string_view job_id, std::string_view title,
                    std::string_view status, std::string_view started_at,
                    const std::optional<std::string>& finished_at,
                    const std::optional<std::string>& error, std::string_view log,
                    const std::optional<std::string>& host,
                    const std::optional<std::string>& system_id);
  int64_t save_changes(std::string_view tenant_id, const std::vector<ChangeRow>& rows);

  // --- shared reads: tenant-scoped, one fixed statement each, fixed order -----
  // Edges of live automations not rejected: ref, direction, name,
  // external_id, method, confidence, evidence; by ref, direction, name.
  std::vector<Row> touching(std::string_view tenant_id, const std::optional<std::string>& ref = {},
                            const std::vector<std::string>& directions = {},
                            const std::optional<std::string>& system_name = {});
  // The field's row of v_writers_per_datapoint / v_readers_per_datapoint.
  std::optional<Row> writers(std::string_view tenant_id, std::string_view ref);
  std::optional<Row> readers(std::string_view tenant_id, std::string_view ref);
  // Coverage rows with the system's kind and name, by kind.
  std::vector<Row> coverage(std::string_view tenant_id);
  Usages usages(std::string_view tenant_id, std::string_view ref);
  std::vector<Row> options(std::string_view tenant_id, const std::optional<std::string>& ref = {});
  std::vector<Row> stage_writes(std::string_view tenant_id, const std::vector<std::string>& refs = {});
  std::vector<Row> stage_watchers(std::string_view tenant_id,
                                  const std::vector<std::string>& refs = {});
  std::vector<Row> changes(std::string_view tenant_id, const ChangeFilter& filter = {});
  std::vector<Row> job_runs(std::string_view tenant_id, int64_t limit = 20);
  std::optional<Row> job_run(std::string_view tenant_id, std::string_view job_id);
  std::map<std::string, std::tuple<double, double, double>> load_layout(std::string_view tenant_id,
                                                                        std::string_view view);

  // The automation upsert alone, for a caller that has just upserted the
  // system (`system_id`) and stamps a whole run with one time `ts`.
  std::string upsert_automation_row(const std::string& tenant, const std::string& system_id,
                                    const AutomationSpec& spec, const std::string& ts);

 private:
  std::unique_ptr<Connection> conn_;
};

// The consumer rule: absent when never checked; otherwise the sum of every
// consumer kind's count except flow, list and form.
std::optional<int64_t> external_total(const std::optional<std::map<std::string, int64_t>>& usages);

// "?, ?, ?": `n` positional placeholders for an IN list whose values are bound.
std::string placeholders(size_t n);

// Consumer counts from a stored usages document (JSON object of kind to
// count); anything that is not such an object reads as no counts.
std::map<std::string, int64_t> parse_usages(std::string_view json_text);

// A configured system to declare: kind and name.
struct DeclaredSystem {
  std::string kind;
  std::string name;
};
// Upserts the tenant (with its display name, absent = no opinion) and a system
// row per configured system, then commits. Returns the number declared.
int64_t declare(Store& store, std::string_view tenant_id, const std::vector<DeclaredSystem>& systems,
                const std::optional<std::string>& name = {});

}  // namespace quorvane::core

