/*
 * Prepares the page the window loads at start-up. prepare_boot_file makes the settings folder,
 * copies the icon, then passes the page's text through themed_page_text and writes the result. A
 * failed icon copy is passed over, while a failed page copy falls back to the original.
 */
#include "shell/boot_page.h"

#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "core/text.h"

namespace quarn {

namespace {

// Every line end (CR LF, CR, LF) as CR LF.
std::string with_crlf_line_ends(std::string_view text) {
    // Unified first, so that only LF is left to expand and an existing CR LF does not become CR CR
    // LF.
    std::string unified = unify_line_ends(text);
    std::string out;
    // Guesses one line end per 32 characters; shorter lines only cost a reallocation.
    out.reserve(unified.size() + unified.size() / 32);
    for (char c : unified) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        // Moves past the match in the source, so inserted text is not searched again; `from` must
        // not be empty, or the search would never advance.
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

std::string window_background(const std::string& theme) { return theme == "dark" ? "#121212" : "#e5e7eb"; }

std::string themed_page_text(std::string_view page, const std::string& theme) {
    if (theme == "light") return with_crlf_line_ends(replace_every(page, DARK_MARKER, LIGHT_MARKER));
    return with_crlf_line_ends(page);
}

std::filesystem::path prepare_boot_file(const std::string& theme, const std::filesystem::path& resource_folder,
                                        const std::filesystem::path& config_dir) {
    const std::filesystem::path page = resource_folder / "index.html";
    const std::filesystem::path icon = resource_folder / "logo.ico";
    const std::filesystem::path boot_page = config_dir / "index_boot.html";
    const std::filesystem::path icon_copy = config_dir / "logo.ico";

    std::filesystem::create_directories(config_dir);  // no fallback: start-up cannot go on without it

    // An older copy stays when this fails; the page refers to the icon only for looks.
    if (auto icon_bytes = read_whole_file(icon)) {
        try {
            atomic_replace_file(icon_copy, *icon_bytes);
        } catch (const std::exception&) {}
    }

    auto page_text = read_whole_file(page);
    // Text that valid_utf8 would alter is not copied: the original page is loaded instead.
    if (!page_text || valid_utf8(*page_text) != *page_text) return page;
    try {
        atomic_replace_file(boot_page, themed_page_text(*page_text, theme));
    } catch (const std::exception&) {
        return page;
    }
    return boot_page;
}

}  // namespace quarn
