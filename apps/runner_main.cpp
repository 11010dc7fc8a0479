/*
 * Turns the command line into options and runs them, exiting with 2 on bad options and 0 after
 * help.
 */
#include <iostream>

#include "apps/runner.h"

int main(int argc, char** argv) {
    runner::Options options;
    if (auto e = runner::ParseOptions(argc, argv, options); !e.empty()) {
        std::cerr << e << "\n\n" << runner::Usage();
        return 2;
    }
    if (options.help) {
        std::cout << runner::Usage();
        return 0;
    }
    return runner::Run(options, std::cout, std::cerr);
}
