// Writes the operations that the page's bridge object offers, with their arguments' kinds, and the
// settings with the values each takes, as JSON
// into the file named by its one argument: the page tests' stand-in bridge reads them from there
// instead of keeping a copy of its own.
#include <fstream>
#include <iostream>

#include "app/bridge.h"
#include "core/settings_table.h"
#include "shell/page_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quarn_bridge_operations FILE\n";
        return 2;
    }
    quarn::Json table = quarn::bridge_operation_table();
    table["operations"].push_back(quarn::Json{{"name", quarn::DRAG_REQUEST}, {"arguments", quarn::Json::array()}});
    // The settings with their defaults and the values each takes, for the stand-in's save_config.
    table["settings"] = quarn::settings_table_json();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << table.dump(2) << '\n';
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
