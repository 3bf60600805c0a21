#pragma once

// The product site's web pages, opened in the user's browser.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ui {

// The site's pages, each a path after the site address.
enum class SitePage : std::uint8_t { Home, Support, Privacy };
std::string_view site_page_path(SitePage page);

// Asks the system's URL handler (xdg-open, the address as its one argument, not waited for) to
// open an https address, or an http one on 127.0.0.1, localhost or [::1]; any other is refused.
// The error text, or none once it started.
std::optional<std::string> open_url(std::string_view address);
// The page under the site address; "The page … could not be opened: …" on failure.
std::expected<void, std::string> open_site_page(std::string_view site, SitePage page);

}  // namespace vantorel::ui
