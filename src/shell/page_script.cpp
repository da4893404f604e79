#include "shell/page_script.h"

#include "app/bridge.h"
#include "core/json.h"

namespace quarn {

std::string script_string_literal(std::string_view text) {
    // Invalid UTF-8 must not make a status line throw: replace it instead.
    std::string literal = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    // U+2028 and U+2029 end a line in older script engines; escape them as well.
    static constexpr std::string_view line_separator = "\xE2\x80\xA8";
    static constexpr std::string_view paragraph_separator = "\xE2\x80\xA9";
    std::string out;
    out.reserve(literal.size());
    // Goes byte by byte: a separator's three bytes become six characters, and the rest is copied
    // as it is. A quoted a, U+2028, b grows from 7 bytes to 10.
    for (std::size_t i = 0; i < literal.size();) {
        std::string_view rest(literal.data() + i, literal.size() - i);
        if (rest.starts_with(line_separator)) {
            out += "\\u2028";
            i += 3;
        } else if (rest.starts_with(paragraph_separator)) {
            out += "\\u2029";
            i += 3;
        } else {
            out += literal[i++];
        }
    }
    return out;
}

std::string status_script(std::string_view message, std::string_view color_token) {
    std::string color = "var(" + std::string(color_token) + ")";
    return "updateUIStatus(" + script_string_literal(message) + ", " + script_string_literal(color) + ")";
}

namespace {

const char* outcome_name(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::succeeded: return "succeeded";
        case JobOutcome::failed: return "failed";
        case JobOutcome::refused: return "refused";
    }
    // A value that matches no case is told as a failure, so the page still gets a word it knows.
    return "failed";
}

}  // namespace

std::string job_started_script(std::string_view kind, std::string_view subject) {
    return "jobStarted(" + script_string_literal(kind) + ", " + script_string_literal(subject) + ")";
}

std::string job_ended_script(std::string_view kind, std::string_view subject, JobOutcome outcome,
                             std::string_view detail) {
    return "jobEnded(" + script_string_literal(kind) + ", " + script_string_literal(subject) + ", " +
           script_string_literal(outcome_name(outcome)) + ", " + script_string_literal(detail) + ")";
}

std::string progress_script(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    Json numbers = Json::object();
    numbers["bytes_done"] = figures.bytes_done;
    numbers["bytes_total"] = figures.bytes_total;
    numbers["files_done"] = figures.files_done;
    numbers["files_total"] = figures.files_total;
    // The object is not quoted: JSON is a valid script expression, so the page receives an object
    // and need not parse a string.
    return "jobProgress(" + script_string_literal(kind) + ", " + script_string_literal(subject) + ", " +
           numbers.dump() + ")";
}

// The name goes in unescaped, so it must be a plain function name and not outside text.
std::string page_call_script(std::string_view function_name) { return std::string(function_name) + "()"; }

std::string bridge_method_names() {
    Json names = Json::array();
    for (const auto& name : bridge_operation_names()) {
        // A leading underscore keeps an operation out of the page's list.
        if (!name.starts_with("_")) names.push_back(name);
    }
    names.push_back(DRAG_REQUEST);
    return names.dump();
}

}  // namespace quarn
