/*
 * Builds the shell context from fixed settings and checks what comes out: the window, the policy
 * texts, the error texts and the addresses the URL opener accepts. build_shell_context gives
 * either a context or an error text, so the first two tests assert which one they hold before
 * reading it. The opener test then works on the finished context alone.
 */
#include "bindings/desktop-plugin/setup/shell_context.hpp"

#include <gtest/gtest.h>

namespace lv::setup {
namespace {

// The product site ends in a slash here, yet the opener test expects the address without it to
// pass too.
ContextSettings settings() {
  return {"Lumovessa", "0.5.2", "org.example.test", "https://lumovessa.app/", "avatars.example.com", false};
}

TEST(ShellContext, WindowAndPolicy) {
  const auto context = build_shell_context(settings());
  // ASSERT ends the test on failure, since every check below dereferences the context.
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->product_name, "Lumovessa");
  EXPECT_EQ(context->version, "0.5.2");
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.page, "index.html");
  EXPECT_EQ(context->window.title, "Lumovessa");
  EXPECT_EQ(context->window.width, 1472);
  EXPECT_EQ(context->window.height, 900);
  EXPECT_EQ(context->window.min_width, 960);
  EXPECT_EQ(context->window.min_height, 600);
  EXPECT_TRUE(context->window.resizable);
  EXPECT_EQ(context->deep_link_scheme, "lumovessa");
  // The build's own settings make a well-formed context.
  EXPECT_TRUE(build_shell_context().has_value());
  // The whole text is compared, so a reordered directive fails as well. The one avatar host
  // appears twice: as itself and as a wildcard for its subdomains.
  EXPECT_EQ(csp_text(*context),
            "default-src 'self'; img-src 'self' data: blob: https://avatars.example.com https://*.avatars.example.com; "
            "style-src 'self' 'unsafe-inline'; connect-src 'self' kmesh: http://kmesh.localhost; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // A meta element cannot carry frame-ancestors.
  EXPECT_EQ(csp_meta_text(*context), csp_text(*context).substr(0, csp_text(*context).find("; frame-ancestors")));
}

TEST(ShellContext, MalformedBuildSettingsStopTheStart) {
  struct Case {
    ContextSettings s;
    const char* error;
  };
  // Each row spoils a single field and keeps the others well formed, so the error can come only
  // from that field.
  const Case cases[] = {
      {{"L", "1", "id", "http://lumovessa.app", "a.example.com", false}, "malformed product site `http://lumovessa.app`"},
      {{"L", "1", "id", "https://", "a.example.com", false}, "malformed product site `https://`"},
      {{"L", "1", "id", "https://lumovessa.app", "a.example.com/x", false}, "malformed avatar host `a.example.com/x`"},
      {{"L", "1", "", "https://lumovessa.app", "a.example.com", false}, "empty application identifier"},
      {{"", "1", "id", "https://lumovessa.app", "a.example.com", false}, "empty product name or version"},
  };
  for (const Case& c : cases) {
    const auto context = build_shell_context(c.s);
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error(), c.error);
  }
}

TEST(ShellContext, UrlOpenerReachesOnlyTheProductSite) {
  const auto context = *build_shell_context(settings());
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://lumovessa.app", true},
      {"https://lumovessa.app/", true},
      {"https://lumovessa.app/docs/start?x=1", true},
      {"https://lumovessa.app#pricing", true},
      {"https://lumovessa.app.evil.example", false},
      {"https://lumovessa.app@evil.example/", false},
      {"https://lumovessa.apps/", false},
      {"http://lumovessa.app/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Names the address in a failure message, as all rows share one check.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_opener_allows(context, c.url), c.allowed);
  }
}

}  // namespace
}  // namespace lv::setup
