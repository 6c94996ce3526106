#pragma once
// The entry that keeps the signed-in session between runs, reached by a
// service and an account name. On Linux it is an item of the Secret Service
// (the desktop's keyring). Where there is none, every call fails and the
// session lasts this run only: it is never written to a plain file.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/account/service_error.hpp"

namespace lv::account {

struct CredentialEntry {
  std::string service;  // the application identifier
  std::string account;  // "supabase-session:{host}" or "supabase-session"
  friend bool operator==(const CredentialEntry&, const CredentialEntry&) = default;
};

// The entry of an account service: its host names the account, so builds
// pointed at different services keep different sessions.
CredentialEntry credential_entry(const std::optional<AccountsConfig>& accounts, std::string_view service);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, nothing when there is no entry, or the error text
  // ("credential store unavailable: {}", "cannot read from the credential
  // store: {}").
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  // Replaces (or adds) the entry: "cannot write to the credential store: {}".
  virtual std::expected<void, std::string> write(std::string_view secret) = 0;
  // Removes the entry; a missing one counts as removed: "cannot remove the
  // credential: {}".
  virtual std::expected<void, std::string> remove() = 0;
};

// The Secret Service entry.
std::shared_ptr<CredentialStore> secret_service_store(CredentialEntry entry);

}  // namespace lv::account
