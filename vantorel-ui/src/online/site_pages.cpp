/*
 * Builds the address of a page on the site and hands it to the desktop through xdg-open;
 * open_site_page joins site and path, and open_url checks the address before a process starts and
 * returns failures as text.
 */
#include "vantorel/ui/online/site_pages.hpp"

#include "vantorel/codecs/process.hpp"
#include "vantorel/ui/online/model_fetch.hpp"

namespace vantorel::ui {

std::string_view site_page_path(SitePage page) {
    switch (page) {
        case SitePage::Support: return "/support";
        case SitePage::Privacy: return "/support#privacy";
        case SitePage::Home: break;
    }
    return "";
}

// An empty result means that xdg-open was started, not that a page was shown.
std::optional<std::string> open_url(std::string_view address) {
    const std::string url(address);
    if (!model_fetch::is_allowed_address(url)) return "only https addresses are opened, not " + url;
    auto started = codecs::process::start_detached("xdg-open", {url});
    if (!started) return started.error().cause();
    return std::nullopt;
}

std::expected<void, std::string> open_site_page(std::string_view site, SitePage page) {
    const std::string address = std::string(site) + std::string(site_page_path(page));
    if (auto error = open_url(address)) return std::unexpected("The page " + address + " could not be opened: " + *error);
    return {};
}

}  // namespace vantorel::ui
