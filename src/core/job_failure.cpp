/*
 * Turns a caught exception into text for the user by rethrowing it and sorting it by type, so the
 * pointer passed in must not be null. failure_line and is_cut_in_failure_line share one limit, so
 * a caller can show the short line and add the whole text only when something was cut off.
 */
#include "core/job_failure.h"

#include <filesystem>

#include "core/text.h"
#include "core/version.h"
#include "platform/folder_protection.h"
#include "platform/utf8_path.h"

namespace quarn {

std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::filesystem::filesystem_error& error) {
        // This handler has to stand before the one for std::exception, its base, which would
        // otherwise take these failures and lose the separate code and path.
        std::string text = error.code().message();
        if (!error.path1().empty()) text += ": " + utf8_of(error.path1());
        return text;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::string folder_protection_text(const std::filesystem::path& folder) {
    return std::string("Windows' Controlled Folder Access (ransomware protection) refused this program's write of ") +
           utf8_of(folder) + ". Allow " + PRODUCT_NAME +
           " in Windows Security: Virus & threat protection, Ransomware protection, Allow an app through Controlled "
           "folder access. Or choose another backup folder.";
}

std::optional<std::string> folder_protection_hint(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::filesystem::filesystem_error& error) {
        if (refused_by_folder_protection(error.code(), error.path1())) return folder_protection_text(error.path1());
    } catch (...) {}
    return std::nullopt;
}

namespace {

constexpr std::size_t FAILURE_LINE_CODE_POINTS = 40;

}  // namespace

std::string failure_line(std::string_view prefix, const std::exception_ptr& failure) {
    return std::string(prefix) + first_code_points(failure_text(failure), FAILURE_LINE_CODE_POINTS);
}

bool is_cut_in_failure_line(std::string_view text) {
    // Sizes are in bytes but the cut counts code points: 40 two-byte letters (80 bytes) come back
    // whole and give false, a 41st gives true.
    return first_code_points(text, FAILURE_LINE_CODE_POINTS).size() < text.size();
}

}  // namespace quarn
