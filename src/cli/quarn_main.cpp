/*
 * Prepares the standard streams, then returns run_cli's result as the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/program_io.h"

int main(int argc, char** argv) {
    quarn::use_plain_standard_streams();
    return quarn::run_cli(quarn::program_arguments(argc, argv), std::cout, std::cerr);
}
