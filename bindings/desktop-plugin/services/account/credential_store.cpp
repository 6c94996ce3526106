/*
 * Keeps one secret text in the desktop keyring through libsecret, found by a service and an
 * account attribute. Reading, writing and removing first check that the Secret Service can be
 * reached, then make one blocking call with the same schema and attribute pair, which is how a
 * later read or removal finds what a write stored. Failures come back as text for the caller to
 * report.
 */
#include "bindings/desktop-plugin/services/account/credential_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "bindings/desktop-plugin/services/account/http_client.hpp"

namespace lv::account {
namespace {

// Both attributes are strings, and the null name ends the list. The name and value pairs passed by
// the calls below must match these names and types, and a null pointer closes them.
const SecretSchema* session_schema() {
  static const SecretSchema schema = {
      "org.lumovessa.Session",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of `error`: the message is copied before the release, so the caller must not use
// the pointer again.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(CredentialEntry entry) : entry_(std::move(entry)) {}

  std::expected<std::optional<std::string>, std::string> read() override {
    if (auto open = open_service(); !open) return std::unexpected(open.error());
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(session_schema(), nullptr, &error, "service", entry_.service.c_str(),
                                                "account", entry_.account.c_str(), nullptr);
    if (error) return std::unexpected(fmt::format("cannot read from the credential store: {}", take_error(error)));
    // Null without an error means that no item matches, which is an empty optional and not a
    // failure.
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> text(secret);
    // libsecret allocated this text, so its own function must free it; `text` is already a
    // separate copy.
    secret_password_free(secret);
    return text;
  }

  std::expected<void, std::string> write(std::string_view secret) override {
    if (auto open = open_service(); !open) return std::unexpected(open.error());
    GError* error = nullptr;
    // libsecret needs a terminated string, which a string_view does not promise.
    const std::string text(secret);
    // The label is only what keyring programs display; lookups go by the attributes.
    const std::string label = fmt::format("{} ({})", entry_.service, entry_.account);
    if (!secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                    &error, "service", entry_.service.c_str(), "account", entry_.account.c_str(),
                                    nullptr))
      return std::unexpected(fmt::format("cannot write to the credential store: {}", take_error(error)));
    return {};
  }

  std::expected<void, std::string> remove() override {
    if (auto open = open_service(); !open) return std::unexpected(open.error());
    GError* error = nullptr;
    // False without an error: there was nothing to remove.
    secret_password_clear_sync(session_schema(), nullptr, &error, "service", entry_.service.c_str(), "account",
                               entry_.account.c_str(), nullptr);
    if (error) return std::unexpected(fmt::format("cannot remove the credential: {}", take_error(error)));
    return {};
  }

 private:
  // Reaching the service at all; its failure is the store being unavailable.
  static std::expected<void, std::string> open_service() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return std::unexpected(fmt::format("credential store unavailable: {}", take_error(error)));
    // The call hands over a reference, which is dropped at once because only reachability matters
    // here.
    g_object_unref(service);
    return {};
  }

  CredentialEntry entry_;
};

}  // namespace

CredentialEntry credential_entry(const std::optional<AccountsConfig>& accounts, std::string_view service) {
  CredentialEntry entry{std::string(service), "supabase-session"};
  if (accounts) {
    // A host of "db.example" gives "supabase-session:db.example"; port and path do not count. An
    // address that cannot be parsed keeps the plain name, as do missing settings.
    if (const auto parts = parse_http_url(accounts->url)) entry.account = "supabase-session:" + parts->host;
  }
  return entry;
}

std::shared_ptr<CredentialStore> secret_service_store(CredentialEntry entry) {
  return std::make_shared<SecretServiceStore>(std::move(entry));
}

}  // namespace lv::account
